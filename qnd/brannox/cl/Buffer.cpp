/*
 * Creates, views or wraps OpenCL memory objects and keeps the byte size beside the reference. New
 * buffers and sub-buffers arrive with a reference that is adopted, while a caller's buffer is
 * wrapped with one of its own.
 */
#include "brannox/cl/Buffer.h"

#include <utility>

#include "brannox/cl/Context.h"

namespace QND::Brannox::CL {

Buffer::Buffer(const Context& context, size_t n)
{
    // OpenCL refuses a buffer of size 0, so an empty request makes no call and stays null with 0
    // bytes.
    if (n == 0)
        return;
    cl_int status = CL_SUCCESS;
    cl_mem buffer = QND_CL(clCreateBuffer, context, CL_MEM_READ_WRITE, n, nullptr, &status);
    CheckStatus("clCreateBuffer", status);
    // Adopted only once the status is checked; the size is set last, so it is nonzero only beside
    // a real buffer.
    m_buffer = decltype(m_buffer)::Adopt(buffer);
    m_num_bytes = n;
}

Buffer::Buffer(const Buffer& parent, size_t n, size_t offset)
{
    if (n == 0)
        return;
    // The region is origin first, then size, the reverse of this constructor's parameters. OpenCL
    // wants the origin aligned to the device's base address alignment and a parent that is not
    // itself a sub-buffer.
    const cl_buffer_region region{offset, n};
    cl_int status = CL_SUCCESS;
    cl_mem buffer = QND_CL(clCreateSubBuffer, parent, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region,
                           &status);
    CheckStatus("clCreateSubBuffer", status);
    m_buffer = decltype(m_buffer)::Adopt(buffer);
    m_num_bytes = n;
}

Buffer::Buffer(cl_mem buffer)
    : m_buffer(decltype(m_buffer)::Wrap(buffer))
{
    if (buffer)
        CheckStatus("clGetMemObjectInfo",
                    QND_CL(clGetMemObjectInfo, buffer, CL_MEM_SIZE, sizeof m_num_bytes, &m_num_bytes, nullptr));
}

Buffer::Buffer(Buffer&& other) noexcept
    : m_buffer(std::move(other.m_buffer))
    , m_num_bytes(std::exchange(other.m_num_bytes, 0))
{
}

Buffer& Buffer::operator=(const Buffer& other)
{
    if (this != &other) {
        m_buffer = other.m_buffer;
        m_num_bytes = other.m_num_bytes;
    }
    return *this;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    if (this != &other) {
        m_buffer = std::move(other.m_buffer);
        m_num_bytes = std::exchange(other.m_num_bytes, 0);
    }
    return *this;
}

} // namespace QND::Brannox::CL
