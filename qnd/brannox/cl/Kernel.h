#pragma once

// An OpenCL kernel with one reference of its own, and its buffer arguments.

#include "brannox/cl/Buffer.h"
#include "brannox/cl/Handle.h"

namespace QND::Brannox::CL {

class Program;

class Kernel
{
public:
    Kernel() = default;
    // The kernel function `name` of a built program.
    Kernel(const Program& program, const char* name);
    Kernel(const Kernel&) = default;
    Kernel(Kernel&&) noexcept = default;
    Kernel& operator=(const Kernel&) = default;
    Kernel& operator=(Kernel&&) noexcept = default;
    virtual ~Kernel() = default;

    operator cl_kernel() const { return m_kernel.Get(); }

    // Sets argument `index` to the buffer, then moves `index` on.
    void AddArg(unsigned int& index, const Buffer& buffer) const;
    // The buffers as arguments 0, 1, 2...
    template <class... Buffers>
    void SetArgs(const Buffers&... buffers) const
    {
        unsigned int index = 0;
        (AddArg(index, buffers), ...);
    }

private:
    Handle<cl_kernel, Call::clRetainKernel, &::clRetainKernel, Call::clReleaseKernel, &::clReleaseKernel> m_kernel;
};

} // namespace QND::Brannox::CL
