#pragma once

// One launch of one of the back end's own kernels: the kernel built (or
// found) in the environment's program manager for the record's name and
// the options' text, and work sizes fixed from a tensor description. Run
// only sets the buffers as arguments and enqueues.

#include <cstddef>
#include <memory>
#include <vector>

#include "brannox/Env.h"
#include "brannox/Tensor.h"
#include "brannox/cl/Buffer.h"
#include "brannox/cl/Kernel.h"
#include "brannox/cl/KernelInfo.h"
#include "brannox/cl/KernelOptions.h"
#include "common/TensorInfo.h"

namespace QND::Brannox {

class KernelOp
{
public:
    // 1-D kernels: one item per element of `info`, groups of 64. 3-D
    // kernels: `info` must be 4-D; (N * C, H, W) of it in groups of
    // (1, 1, 64). Each global size is rounded up to its group size. The
    // kernels index in 32 bits: 2^31 items or more fail (-170) before
    // anything is built.
    KernelOp(const Env& env, const TensorInfo& info, const CL::KernelInfo& kernel_info,
             const CL::KernelOptions& options);

    void Run(const CL::Buffer& in, const CL::Buffer& out) const;
    void Run(const CL::Buffer& in1, const CL::Buffer& in2, const CL::Buffer& out) const;

    const std::vector<size_t>& GlobalWorkSize() const { return m_global_work_size; }
    const std::vector<size_t>& LocalWorkSize() const { return m_local_work_size; }
    const CL::Kernel& Kernel() const { return m_kernel; }

private:
    const Env& m_env;
    CL::Kernel m_kernel;
    std::vector<size_t> m_global_work_size;
    std::vector<size_t> m_local_work_size;
};

// The largest element count the kernels address.
inline constexpr uint64_t kMaxKernelItems = (uint64_t(1) << 31) - 1;

// A copy of every element of `in` into `out` at the same logical
// (N, C, H, W) position in `out`'s layout, `out_offset` elements further:
// layout conversion, placement into a larger tensor, or both. Empty when
// the two descriptions are equal (the caller copies the buffer itself).
// Tensors of different data types are refused (-170).
std::unique_ptr<KernelOp> CreateTransposeOp(const Env& env, const Tensor& in, const Tensor& out, size_t out_offset);

} // namespace QND::Brannox
