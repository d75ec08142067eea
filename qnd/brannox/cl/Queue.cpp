#include "brannox/cl/Queue.h"

namespace QND::Brannox::CL {

Queue::Queue(const Context& context)
{
    const cl_device_id device = context.GetDevices().at(0);
    cl_int status = CL_SUCCESS;
    cl_command_queue queue = QND_CL(clCreateCommandQueue, context, device, 0, &status);
    CheckStatus("clCreateCommandQueue", status);
    m_queue = decltype(m_queue)::Adopt(queue);
}

Queue::Queue(cl_command_queue queue)
    : m_queue(decltype(m_queue)::Wrap(queue))
{
}

Context Queue::GetContext() const
{
    cl_context context = nullptr;
    CheckStatus("clGetCommandQueueInfo",
                QND_CL(clGetCommandQueueInfo, m_queue.Get(), CL_QUEUE_CONTEXT, sizeof context, &context, nullptr));
    return Context(context);
}

void* Queue::MapBuffer(const Buffer& buffer, cl_map_flags flags) const
{
    cl_int status = CL_SUCCESS;
    void* mapped = QND_CL(clEnqueueMapBuffer, m_queue.Get(), buffer, CL_FALSE, flags, 0, buffer.NumBytes(), 0,
                          nullptr, nullptr, &status);
    CheckStatus("clEnqueueMapBuffer", status);
    return mapped;
}

void Queue::UnmapBuffer(const Buffer& buffer, void* mapped) const
{
    CheckStatus("clEnqueueUnmapMemObject",
                QND_CL(clEnqueueUnmapMemObject, m_queue.Get(), buffer, mapped, 0, nullptr, nullptr));
}

void Queue::CopyBuffer(const Buffer& src, const Buffer& dst) const
{
    CopyBuffer(src, dst, src.NumBytes());
}

void Queue::CopyBuffer(const Buffer& src, const Buffer& dst, size_t n) const
{
    CheckStatus("clEnqueueCopyBuffer",
                QND_CL(clEnqueueCopyBuffer, m_queue.Get(), src, dst, 0, 0, n, 0, nullptr, nullptr));
}

void Queue::WriteBuffer(const Buffer& dst, const void* src) const
{
    CheckStatus("clEnqueueWriteBuffer", QND_CL(clEnqueueWriteBuffer, m_queue.Get(), dst, CL_FALSE, 0,
                                               dst.NumBytes(), src, 0, nullptr, nullptr));
}

void Queue::WriteBuffer(const Buffer& dst, const std::vector<unsigned char>& src) const
{
    // Reading past the vector's end would copy foreign memory to the device.
    if (src.size() < dst.NumBytes())
        CheckStatus("clEnqueueWriteBuffer", CL_INVALID_VALUE);
    WriteBuffer(dst, static_cast<const void*>(src.data()));
}

void Queue::WriteBuffer(const Buffer& dst, const void* src, size_t n) const
{
    if (n > dst.NumBytes())
        CheckStatus("clEnqueueWriteBuffer", CL_INVALID_VALUE);
    CheckStatus("clEnqueueWriteBuffer",
                QND_CL(clEnqueueWriteBuffer, m_queue.Get(), dst, CL_FALSE, 0, n, src, 0, nullptr, nullptr));
}

void Queue::EnqueueKernel(const Kernel& kernel, const std::vector<size_t>& global,
                          const std::vector<size_t>& local) const
{
    // OpenCL reads as many local sizes as there are global ones.
    if (!local.empty() && local.size() != global.size())
        CheckStatus("clEnqueueNDRangeKernel", CL_INVALID_WORK_DIMENSION);
    CheckStatus("clEnqueueNDRangeKernel",
                QND_CL(clEnqueueNDRangeKernel, m_queue.Get(), kernel, cl_uint(global.size()), nullptr, global.data(),
                       local.empty() ? nullptr : local.data(), 0, nullptr, nullptr));
}

void Queue::Finish() const
{
    CheckStatus("clFinish", QND_CL(clFinish, m_queue.Get()));
}

void Queue::Flush() const
{
    CheckStatus("clFlush", QND_CL(clFlush, m_queue.Get()));
}

} // namespace QND::Brannox::CL
