#include "brannox/ops/BinaryOp.h"

#include <algorithm>
#include <vector>

#include "common/Broadcaster.h"
#include "common/Printers.h"

namespace QND::Brannox {

namespace {

// The element expression compiled into the kernel: a is the first input's
// element, b the second's.
template <class P>
const char* OperationMacro();
template <>
const char* OperationMacro<AddParams>() { return "a+b"; }
template <>
const char* OperationMacro<AvgParams>() { return "(a+b)/2"; }
template <>
const char* OperationMacro<DivParams>() { return "a/b"; }
template <>
const char* OperationMacro<MaxParams>() { return "max(a,b)"; }
template <>
const char* OperationMacro<MinParams>() { return "min(a,b)"; }
template <>
const char* OperationMacro<MulParams>() { return "a*b"; }
template <>
const char* OperationMacro<PowParams>() { return "pow(a,b)"; }
template <>
const char* OperationMacro<SubParams>() { return "a-b"; }

// The four N, C, H, W strides at which a kernel finds the items of `info`
// (its real strides, whatever its layout; 0 for a one-item tensor).
std::vector<unsigned int> NchwStridesOf(const TensorInfo& info)
{
    const TensorInfo expanded = ExpandToNchw(info);
    if (expanded.Rank() == 0)
        return {0, 0, 0, 0};
    return expanded.GetStrides();
}

bool HasNoItems(const TensorInfo& info)
{
    const std::vector<unsigned int> dims = info.GetDims();
    return std::find(dims.begin(), dims.end(), 0u) != dims.end();
}

} // namespace

template <class P>
BinaryOp<P>::BinaryOp(P params, std::shared_ptr<Env> env)
    : OperationWithParams<P>(std::move(params), std::move(env))
{
}

template <class P>
void BinaryOp<P>::Init()
{
    const Tensor& first = *GetImpl(this->m_params.input1);
    const Tensor& second = *GetImpl(this->m_params.input2);
    const TensorInfo& a = first.Info();
    const TensorInfo& b = second.Info();
    if (a.DataType() == QND_DTYPE_INT32)
        throw Exception() << "Unsupported data type: " << a.DataType();
    if (a.DataType() != b.DataType())
        throw Exception() << "Input data types mismatch: " << a.DataType() << " and " << b.DataType();
    // An empty input has nothing to read: refused rather than broadcast.
    if (HasNoItems(a) || HasNoItems(b))
        throw Exception() << "Can't broadcast tensors 1:" << a << " 2: " << b << ". Empty tensors have no items";
    const Broadcaster shapes(a, b);

    const _qnd_data_layout layout = a.Rank() > b.Rank() ? a.Layout() : b.Layout();
    this->m_output.SetInfo(TensorInfo(a.DataType(), layout, shapes.GetOutputShape()));

    const Broadcaster expanded(ExpandToNchw(a), ExpandToNchw(b));
    std::vector<unsigned int> dims = expanded.GetOutputShape();
    std::vector<unsigned int> strides_a = expanded.GetStridesA();
    std::vector<unsigned int> strides_b = expanded.GetStridesB();
    if (dims.empty()) {
        // Two one-item inputs: one item computed from item 0 of each.
        dims = {1, 1, 1, 1};
        strides_a = strides_b = {0, 0, 0, 0};
    }
    const TensorInfo kernel_info(a.DataType(), QND_LAYOUT_NCHW, dims);

    this->m_output.AllocateBuffer(AllocType::kOutput);

    CL::KernelOptions options;
    options.Add("OPERATION(a,b)", OperationMacro<P>())
        .Add("DATA_TYPE", kernel_info.DataType())
        .Add("REQUIRE_FP16", kernel_info.DataType() == QND_DTYPE_FLOAT16)
        .Add("DIMS", dims)
        .Add("IN1_STRIDES", strides_a)
        .Add("IN2_STRIDES", strides_b)
        // The output is written where its own layout keeps each item (the
        // dense NCHW strides for a channel-first output).
        .Add("OUT_STRIDES", NchwStridesOf(this->m_output.Info()));
    auto kernel = std::make_unique<KernelOp>(*this->m_env, kernel_info, CL::kBinaryOpKernel, options);
    m_kernel = std::move(kernel);
    m_options = options.Build();
}

template <class P>
void BinaryOp<P>::Run()
{
    if (!m_kernel)
        throw Exception() << "Operation is not initialized: " << this->Name();
    const Tensor& first = *GetImpl(this->m_params.input1);
    const Tensor& second = *GetImpl(this->m_params.input2);
    m_kernel->Run(first.GetBuffer(), second.GetBuffer(), this->m_output.GetBuffer());
}

template class BinaryOp<AddParams>;
template class BinaryOp<AvgParams>;
template class BinaryOp<DivParams>;
template class BinaryOp<MaxParams>;
template class BinaryOp<MinParams>;
template class BinaryOp<MulParams>;
template class BinaryOp<PowParams>;
template class BinaryOp<SubParams>;

} // namespace QND::Brannox
