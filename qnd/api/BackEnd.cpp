// The back end's side of the context and tensor entries: its two context
// creators put together from the OpenCL layer, and the operations only its
// own contexts and tensors have.

#include "api/BackEnd.h"

#include "api/ContextCreators.h"
#include "brannox/Context.h"
#include "brannox/Tensor.h"
#include "brannox/cl/Devices.h"
#include "brannox/cl/Queue.h"

namespace QND::Brannox {

namespace {

struct OpenClLayer
{
    static CL::Context CreateContext(uint32_t device_idx) { return CL::CreateContext(device_idx); }
    using Queue = CL::Queue;
    using BackEndContext = Brannox::Context;
};

Brannox::Context& BackEndContextOf(ContextBase& context)
{
    return dynamic_cast<Brannox::Context&>(context);
}

} // namespace

std::unique_ptr<ContextBase> CreateDefaultContext(uint32_t device_idx)
{
    return CreateDefaultContextWith<OpenClLayer>(device_idx);
}

std::unique_ptr<ContextBase> CreateContextFromClQueue(_cl_command_queue* queue)
{
    return CreateContextFromClQueueWith<OpenClLayer>(queue);
}

bool IsBackEndContext(ContextBase& context)
{
    return dynamic_cast<Brannox::Context*>(&context) != nullptr;
}

void CreateTensorFromClBuffer(ContextBase& context, _cl_mem* buffer, const _qnd_tensor_info* info,
                              _qnd_access_mode mode, _qnd_tensor** tensor)
{
    BackEndContextOf(context).CreateTensor(buffer, info, mode, tensor);
}

void SetAutoTuningOn(ContextBase& context, bool on)
{
    BackEndContextOf(context).SetAutoTuningOn(on);
}

_cl_mem* GetClBuffer(TensorBase& tensor)
{
    return static_cast<cl_mem>(GetImpl(&tensor)->GetBuffer());
}

} // namespace QND::Brannox
