#pragma once

// An OpenCL buffer or sub-buffer with one reference of its own and its size
// in bytes; empty (null, 0 bytes) when default-made or of 0 bytes.

#include <cstddef>

#include "brannox/cl/Handle.h"

namespace QND::Brannox::CL {

class Context;

class Buffer
{
public:
    Buffer() = default;
    // A new read-write buffer of `n` bytes; none for 0.
    Buffer(const Context& context, size_t n);
    // A read-write view of `n` bytes of `parent` from `offset`; none for 0.
    Buffer(const Buffer& parent, size_t n, size_t offset);
    // Wraps a caller's buffer (retained) and reads its size; null stays
    // empty.
    explicit Buffer(cl_mem buffer);

    Buffer(const Buffer& other) = default;
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(const Buffer& other);
    Buffer& operator=(Buffer&& other) noexcept;

    size_t NumBytes() const { return m_num_bytes; }
    operator cl_mem() const { return m_buffer.Get(); }

private:
    Handle<cl_mem, Call::clRetainMemObject, &::clRetainMemObject, Call::clReleaseMemObject, &::clReleaseMemObject>
        m_buffer;
    size_t m_num_bytes = 0;
};

} // namespace QND::Brannox::CL
