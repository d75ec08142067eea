// The back end's side of the context entries until the OpenCL back end is
// built: no context of the back end can exist, so none is recognised, and
// every operation that would reach the device reports plainly that it is
// not available instead of pretending to succeed.

#include "api/BackEnd.h"

#include "common/Exception.h"

namespace QND::Brannox {

namespace {

[[noreturn]] void NotAvailable()
{
    throw Exception(QND_ERROR_UNSUPPORTED) << "The OpenCL back end is not available in this build";
}

} // namespace

std::unique_ptr<ContextBase> CreateDefaultContext(uint32_t)
{
    NotAvailable();
}

std::unique_ptr<ContextBase> CreateContextFromClQueue(_cl_command_queue*)
{
    NotAvailable();
}

bool IsBackEndContext(ContextBase&)
{
    return false;
}

void CreateTensorFromClBuffer(ContextBase&, _cl_mem*, const _qnd_tensor_info*, _qnd_access_mode, _qnd_tensor**)
{
    NotAvailable();
}

void SetAutoTuningOn(ContextBase&, bool)
{
    NotAvailable();
}

_cl_mem* GetClBuffer(TensorBase&)
{
    NotAvailable();
}

} // namespace QND::Brannox
