#include "brannox/ops/OwnKernelOps.h"

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "brannox/cpu_ops/HostData.h"
#include "common/utils/Narrow.h"

namespace QND::Brannox {

namespace {

// DATA_TYPE and REQUIRE_FP16 of the input: float16 data runs half-precision
// kernels.
CL::KernelOptions DataTypeOptions(const TensorInfo& input)
{
    CL::KernelOptions options;
    options.Add("DATA_TYPE", input.DataType()).Add("REQUIRE_FP16", input.DataType() == QND_DTYPE_FLOAT16);
    return options;
}

std::vector<unsigned long> NchwDims(const TensorInfo& info)
{
    return info.GetDims<unsigned long>(QND_LAYOUT_NCHW);
}

std::vector<unsigned long> NchwStrides(const TensorInfo& info)
{
    return info.GetStrides<unsigned long>(QND_LAYOUT_NCHW);
}

} // namespace

void DepthToSpaceOp::Init()
{
    m_kernel.reset();
    const TensorInfo& in = GetImpl(m_params.input)->Info();
    in.AssertLayout(QND_LAYOUT_NCHW);
    const uint64_t block = m_params.block_size;
    if (block == 0)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Block size must be positive: " << in;
    const uint64_t square = block * block;
    if (in.Channels() % square != 0)
        throw Exception() << "Channels must be evenly divisible by " << square << ": " << in;
    m_output.SetInfo(TensorInfo(in.DataType(), QND_LAYOUT_NCHW,
                                {uint64_t(in.Batch()), in.Channels() / square, in.Height() * block,
                                 in.Width() * block}));
    m_output.AllocateBuffer(AllocType::kOutput);
    CL::KernelOptions options = DataTypeOptions(in);
    options.Add("IN_SIZES", NchwDims(in))
        .Add("OUT_STRIDES", NchwStrides(m_output.Info()))
        .Add("BLOCK_SIZE", m_params.block_size)
        .Add("CRD_ORDER", m_params.mode == 1);
    m_kernel = std::make_unique<KernelOp>(*m_env, in, CL::kDepthToSpaceNCHWKernel, options);
}

template <class P, bool kNearest>
void ResizeOp<P, kNearest>::Init()
{
    this->m_kernel.reset();
    const TensorInfo& in = GetImpl(this->m_params.input)->Info();
    in.AssertLayout(QND_LAYOUT_NCHW);
    const Tensor& size = AsHostOperand<Tensor>(this->m_params.size);
    size.Info().AssertLayout(QND_LAYOUT_C);
    size.Info().AssertDataType(QND_DTYPE_INT32);
    const std::vector<int32_t> values = GetHostData<int32_t>(size);
    if (values.size() < 2)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Resize size needs at least 2 values, got "
                                                 << uint64_t(values.size());
    uint64_t h_axis = 0, w_axis = 1;
    if (values.size() == 4) {
        const _qnd_data_layout layout = this->m_params.layout;
        if (qnd::GetLayoutNumDims(layout) != 4 || GetLayoutInfo(layout).h_axis == kNoDim ||
            GetLayoutInfo(layout).w_axis == kNoDim)
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Resize size of 4 values in layout " << layout;
        h_axis = GetLayoutInfo(layout).h_axis;
        w_axis = GetLayoutInfo(layout).w_axis;
    }
    if (values.size() == 4) {
        // Only height and width are resampled: the other two sizes must
        // stay the input's.
        const _qnd_data_layout layout = this->m_params.layout;
        const uint64_t n_axis = GetLayoutInfo(layout).n_axis, c_axis = GetLayoutInfo(layout).c_axis;
        if (n_axis == kNoDim || c_axis == kNoDim || values[n_axis] != int32_t(in.Batch()) ||
            values[c_axis] != int32_t(in.Channels()))
            throw Exception(QND_ERROR_BAD_PARAMETER)
                << "Resize changes only height and width, not the batch or channels of " << in;
    }
    const int32_t height = values[h_axis], width = values[w_axis];
    if (height <= 0 || width <= 0)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Resize size must be positive: " << height << " x " << width;
    // The kernel reads and writes the input's data type, so the output
    // takes it too.
    this->m_output.SetInfo(TensorInfo(in.DataType(), QND_LAYOUT_NCHW,
                                      {in.Batch(), in.Channels(), unsigned(height), unsigned(width)}));
    this->m_output.AllocateBuffer(AllocType::kOutput);
    CL::KernelOptions options = DataTypeOptions(in);
    options.Add("IN_SIZES", NchwDims(in)).Add("OUT_SIZES", NchwDims(this->m_output.Info()));
    // A bicubic resize maps asymmetrically unless told otherwise.
    const bool asymmetric = !kNearest && this->m_params.coordinates == QND_RESIZE_COORDINATES_DEFAULT;
    options.Add("COORDINATES", int(asymmetric ? QND_RESIZE_ASYMMETRIC : this->m_params.coordinates));
    if constexpr (kNearest) {
        options.Add("ROUNDING", int(this->m_params.rounding == QND_RESIZE_ROUNDING_DEFAULT
                                        ? QND_RESIZE_ROUND_PREFER_CEIL
                                        : this->m_params.rounding));
    } else {
        // Nine digits give the float back exactly.
        std::ostringstream coefficient;
        coefficient << std::showpoint << std::setprecision(9) << this->m_params.cubic_coeff_a << 'f';
        const std::string text = "(" + coefficient.str() + ")";
        options.Add("CUBIC_A", text.c_str());
    }
    this->m_kernel = std::make_unique<KernelOp>(
        *this->m_env, this->m_output.Info(),
        kNearest ? CL::kResizeNearesNeighborNCHWKernel : CL::kResizeBicubicNCHWKernel, options);
}

template class ResizeOp<ResizeNearestParams, true>;
template class ResizeOp<ResizeBicubicParams, false>;

void SoftplusOp::Init()
{
    m_kernel.reset();
    const TensorInfo& in = GetImpl(m_params.input)->Info();
    in.AssertLayout(QND_LAYOUT_NCHW);
    m_output.SetInfo(in);
    m_output.AllocateBuffer(AllocType::kOutput);
    CL::KernelOptions options = DataTypeOptions(in);
    options.Add("IN_SIZES", NchwDims(in));
    m_kernel = std::make_unique<KernelOp>(*m_env, m_output.Info(), CL::kSoftplusKernel, options);
}

void SliceOp::Init()
{
    m_kernel.reset();
    const TensorInfo& in = GetImpl(m_params.input)->Info();
    // The kernel addresses four axes.
    in.AssertLayout(QND_LAYOUT_NCHW);
    InitSliceOp(m_params, m_output, m_slice);
    // The kernel copies items of the input's type.
    m_output.SetInfo(TensorInfo(in.DataType(), m_output.Info().Layout(), m_output.Info().GetDims()));
    m_output.AllocateBuffer(AllocType::kOutput);
}

void SliceOp::Prepare()
{
    m_kernel.reset();
    const TensorInfo& in = GetImpl(m_params.input)->Info();
    CL::KernelOptions options = DataTypeOptions(in);
    options.Add("IN_STRIDES", NchwStrides(in))
        .Add("OUT_STRIDES", NchwStrides(m_output.Info()))
        .Add("OUT_SIZES", NchwDims(m_output.Info()))
        .Add("SLICE_BEGINS", m_slice.begins)
        .Add("SLICE_STRIDES", m_slice.strides);
    m_kernel = std::make_unique<KernelOp>(*m_env, m_output.Info(), CL::kStridedSliceNCHWKernel, options);
}

TransposeOp::TransposeOp(TransposeParams params, std::shared_ptr<Env> env)
    : TransposeOpBase(std::move(params), std::move(env))
{
}

void TransposeOp::Init()
{
    const Tensor& input = *GetImpl(m_params.input);
    m_output.SetInfo(input.Info());
    m_output.buffer = input.buffer;
    if (m_output.buffer && m_env->MemoryManager())
        m_env->MemoryManager()->Retain(m_output.buffer);
    if (input.Info().DataType() == QND_DTYPE_INT32)
        m_output.host_data = input.host_data;
}

} // namespace QND::Brannox
