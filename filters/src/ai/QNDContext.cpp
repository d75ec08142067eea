/*
 * Keeps the inference library's handles in shared holders and makes tensors directly over OpenCL
 * memory. Init loads the library and makes the context on the given queue; GetContext runs it when
 * no context is held yet. LoadGraph and CreateModel call through the function table without
 * running Init, so it must come first. Input and output tensors both end in
 * CreateTensorFromMemory, the input possibly by way of a sub-buffer.
 */
#include "ai/QNDContext.h"

#include "ai/QndLoader.h"
#include "engine/Context.h"
#include "interface/Exception.h"

#include <kvn/Buffer.h>
#include <kvn/DeviceCL.h>

#include <Ferrow.h>

namespace fwx::ai
{
namespace
{
// A holder of a non-null handle whose deleter is the release function the
// table holds now; an empty holder for null.
template <class T>
std::shared_ptr<T> QndHolder(T* handle, void (*release)(T*))
{
    // A shared_ptr made from a null pointer and a deleter would still call the deleter, with null.
    if (!handle)
        return std::shared_ptr<T>();
    return std::shared_ptr<T>(handle, release);
}
} // namespace

void RaiseQndError()
{
    const auto lastError = Qnd().qndGetLastError;
    const char* text = lastError ? lastError(nullptr) : nullptr;
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "%s", text ? text : "");
}

void QNDContext::CopyData(std::shared_ptr<_qnd_tensor>, kvn::Buffer<char>*, TransferDirection) {}

std::shared_ptr<_qnd_context> QNDContext::GetContext()
{
    if (!m_context)
        Init();
    // Init can pass a success status that came with a null handle; the holder is then empty and
    // the error is raised here.
    if (!m_context)
        RaiseQndError();
    return m_context;
}

std::shared_ptr<_qnd_graph> QNDContext::LoadGraph(const char* path)
{
    _qnd_graph* graph = nullptr;
    if (Qnd().qndLoadGraph(path, &graph) != QND_OK || !graph)
        RaiseQndError();
    return QndHolder(graph, Qnd().qndReleaseGraph);
}

std::shared_ptr<_qnd_model> QNDContext::CreateModel(std::shared_ptr<_qnd_graph> graph)
{
    _qnd_model* model = nullptr;
    if (Qnd().qndCreateModelFromGraph(m_context.get(), graph.get(), &model) != QND_OK || !model)
        RaiseQndError();
    return QndHolder(model, Qnd().qndReleaseModel);
}

OCLQNDContext::OCLQNDContext(cl_command_queue queue) : m_queue(queue)
{
    // The status is of no use: a queue the retain refuses is refused again
    // by the inference library when it makes its context.
    if (m_queue && __clewRetainCommandQueue) {
        __clewRetainCommandQueue(m_queue);
        m_retained = true;
    }
}

OCLQNDContext::~OCLQNDContext()
{
    // Balances the constructor: a queue that was not retained there must not lose a reference that
    // belongs to someone else.
    if (m_retained && __clewReleaseCommandQueue)
        __clewReleaseCommandQueue(m_queue);
    m_context.reset();
}

void OCLQNDContext::Init()
{
    const int loaded = qndewInit(0);
    if (loaded != 0)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Loading Ondrel failed with error: %d", loaded);
    _qnd_context* handle = nullptr;
    if (Qnd().qndCreateContextFromClQueue(m_queue, &handle) != QND_OK)
        RaiseQndError();
    // Reached only after a success status, so an Init that raises leaves the earlier context in
    // place.
    m_context = QndHolder(handle, Qnd().qndReleaseContext);
}

std::shared_ptr<_qnd_tensor> OCLQNDContext::CreateTensorFromCLBuffer(const _qnd_tensor_info& info,
                                                                     kvn::Buffer<char>* buffer, _qnd_access_mode mode)
{
    if (!buffer || !buffer->getHandle())
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Learned filter pass has no device buffer for its %s tensor",
                  mode == QND_ACCESS_WRITE ? "input" : "output");
    return CreateTensorFromMemory(info, static_cast<cl_mem>(buffer->getHandle()), mode);
}

std::shared_ptr<_qnd_tensor> OCLQNDContext::CreateTensorFromMemory(const _qnd_tensor_info& info, cl_mem memory,
                                                                   _qnd_access_mode mode)
{
    _qnd_tensor* tensor = nullptr;
    const _qnd_status status = Qnd().qndCreateTensorFromClBuffer(GetContext().get(), memory, &info, mode, &tensor);
    if (status != QND_OK || !tensor)
        RaiseQndError();
    return QndHolder(tensor, Qnd().qndReleaseTensor);
}

std::shared_ptr<_qnd_tensor> OCLQNDContext::CreateInputTensor(const _qnd_tensor_info& info, kvn::Buffer<char>* buffer)
{
    // A model input is bound only to memory of exactly its byte size, while
    // the filter's planar buffers only grow and hold at least three planes:
    // a larger buffer goes over as a sub-buffer of its first bytes.
    const uint64_t bytes = GetByteCount(info);
    // For a float16 NCHW input of 1x1x480x640, bytes is 614400: a three-plane buffer of 1843200
    // bytes is cut down below, while one of exactly 614400 is passed whole. A missing buffer also
    // takes this branch, to be refused in the call, as does a description whose size comes out as
    // 0.
    if (!buffer || !buffer->getHandle() || bytes == 0 || uint64_t(buffer->getByteSize()) <= bytes)
        return CreateTensorFromCLBuffer(info, buffer, QND_ACCESS_WRITE);
    // The release function is checked before anything is made, because the sub-buffer could not be
    // given back without it.
    if (!__clewCreateSubBuffer || !__clewReleaseMemObject)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "The OpenCL library cannot make sub-buffers for a learned filter's input");
    // An origin of 0 meets the alignment OpenCL demands of sub-buffers on any device, and the
    // flags of 0 in the call below let the sub-buffer inherit the parent's access flags.
    const cl_buffer_region region{0, size_t(bytes)};
    cl_int status = CL_SUCCESS;
    cl_mem memory = __clewCreateSubBuffer(static_cast<cl_mem>(buffer->getHandle()), 0, CL_BUFFER_CREATE_TYPE_REGION,
                                          &region, &status);
    if (status != CL_SUCCESS || !memory)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Sub-buffer of %llu bytes for a learned filter's input failed: %d",
                  static_cast<unsigned long long>(bytes), int(status));
    // The tensor keeps its own reference to the memory.
    const std::unique_ptr<_cl_mem, decltype(__clewReleaseMemObject)> held(memory, __clewReleaseMemObject);
    // The local holder drops the creation reference on return and also when this call raises.
    return CreateTensorFromMemory(info, memory, QND_ACCESS_WRITE);
}

std::shared_ptr<_qnd_tensor> OCLQNDContext::CreateOutputTensor(const _qnd_tensor_info& info, kvn::Buffer<char>* buffer)
{
    // The buffer goes over whole even when it is larger than the output; only inputs are cut to
    // size.
    return CreateTensorFromCLBuffer(info, buffer, QND_ACCESS_READ);
}

OCLQNDContext* CreateQNDContext(fwx::Context* context)
{
    kvn::Device* device = context ? context->GetDevice() : nullptr;
    // The type test has to come before the cast, which is valid only for an OpenCL device.
    if (!device || device->m_type != kvn::DEVICE_TYPE_CL || !static_cast<kvn::DeviceCL*>(device)->m_commandQueue)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Learned filters need an OpenCL device");
    return new OCLQNDContext(static_cast<kvn::DeviceCL*>(device)->m_commandQueue);
}
} // namespace fwx::ai
