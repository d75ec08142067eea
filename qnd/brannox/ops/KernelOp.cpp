#include "brannox/ops/KernelOp.h"

#include <string>

#include "common/Exception.h"
#include "common/Printers.h"
#include "common/PromoteToRank4.h"

namespace QND::Brannox {

namespace {

constexpr size_t kGroupSize = 64;

void AssertIndexable(uint64_t items, const TensorInfo& info)
{
    if (items > kMaxKernelItems)
        throw Exception() << "Tensor too large for a kernel with 32-bit indices: " << items << " items, " << info;
}

} // namespace

KernelOp::KernelOp(const Env& env, const TensorInfo& info, const CL::KernelInfo& kernel_info,
                   const CL::KernelOptions& options)
    : m_env(env)
{
    AssertIndexable(info.NumItems(), info);
    const std::string text = options.Build();
    m_kernel = m_env.Programs()->BuildKernel(kernel_info.name, kernel_info.source, text);
    if (kernel_info.num_dims == 1) {
        m_global_work_size = {size_t(info.NumItems())};
        m_local_work_size = {kGroupSize};
    } else if (kernel_info.num_dims == 3) {
        if (info.Rank() != 4)
            throw Exception() << "Internal error: expected tensor (1, ?, ?, ?), got: " << info;
        const std::vector<size_t> dims = info.GetDims<size_t>(QND_LAYOUT_NCHW);
        m_global_work_size = {dims[0] * dims[1], dims[2], dims[3]};
        m_local_work_size = {1, 1, kGroupSize};
    } else {
        throw Exception() << "Internal error: unsupported num_dims: " << kernel_info.num_dims;
    }
    for (size_t i = 0; i < m_global_work_size.size(); ++i) {
        const size_t local = m_local_work_size[i];
        m_global_work_size[i] = (m_global_work_size[i] + local - 1) / local * local;
    }
}

void KernelOp::Run(const CL::Buffer& in, const CL::Buffer& out) const
{
    m_env.Queue().RunKernel(m_kernel, m_global_work_size, m_local_work_size, in, out);
}

void KernelOp::Run(const CL::Buffer& in1, const CL::Buffer& in2, const CL::Buffer& out) const
{
    m_env.Queue().RunKernel(m_kernel, m_global_work_size, m_local_work_size, in1, in2, out);
}

std::unique_ptr<KernelOp> CreateTransposeOp(const Env& env, const Tensor& in, const Tensor& out, size_t out_offset)
{
    if (in.Info() == out.Info())
        return nullptr;
    // One DATA_TYPE serves both buffers: other item sizes would address
    // past the output.
    if (in.Info().DataType() != out.Info().DataType())
        throw Exception() << "Transpose between data types: " << in.Info() << " to " << out.Info();
    const TensorInfo in4 = PromoteToRank4(in.Info());
    const TensorInfo out4 = PromoteToRank4(out.Info());
    // The output is addressed up to its last element, offset included.
    AssertIndexable(out4.NumItems(), out4);
    AssertIndexable(uint64_t(out_offset), out4);
    CL::KernelOptions options;
    options.Add("DATA_TYPE", in4.DataType())
        .Add("REQUIRE_FP16", in4.DataType() == QND_DTYPE_FLOAT16)
        .Add("DIMS", in4.GetDims<unsigned int>(QND_LAYOUT_NCHW))
        .Add("IN_STRIDES", in4.GetStrides<unsigned int>(QND_LAYOUT_NCHW))
        .Add("IN_OFFSET", 0)
        .Add("OUT_STRIDES", out4.GetStrides<unsigned int>(QND_LAYOUT_NCHW))
        .Add("OUT_OFFSET", static_cast<unsigned long>(out_offset));
    return std::make_unique<KernelOp>(env, in4, CL::kTranspose4DKernel, options);
}

} // namespace QND::Brannox
