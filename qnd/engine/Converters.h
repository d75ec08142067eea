#pragma once

// The converters of graph conversion, one per built-in operation type: each
// converts node 0 of the context (or a run of nodes starting there) into
// compute nodes and returns the number of abstract nodes it consumed.
//
// A plain conversion copies node 0's record, points each tensor field that
// names an input at the output of that input's compute node (in the
// record's field order, building the input list on the way) and has the
// factory make the operation under the record's kind, on the host or the
// GPU as the family's rule says.

#include <cstdint>
#include <type_traits>
#include <utility>

#include <Ondrel_Brannox.h>

#include "engine/ConverterContext.h"
#include "graph/Params.h"

namespace QND {

namespace Converters {

// Where a family creates its operations.
enum class CpuRule
{
    Never,       // always on the GPU
    Int32Output, // on the host when the record's output data type is int32
    Always,      // always on the host
};

template <CpuRule kRule>
bool RunsOnCpu(const BasicParams& params)
{
    if constexpr (kRule == CpuRule::Int32Output)
        return params.dtype == QND_DTYPE_INT32;
    else
        return kRule == CpuRule::Always;
}

// Node 0's record copied, the fields that `fields` picks rewired, and the
// operation added; consumes one node.
template <class X, CpuRule kRule, class Fields>
uint64_t ConvertRewired(const ConverterContext& context, Fields fields)
{
    X params = context.GetAbstractParams<X>();
    ComputeInputs inputs;
    for (std::reference_wrapper<const Tensor*> field : fields(params))
        context.Rewire(field.get(), inputs);
    context.AddComputeNode(std::move(inputs), params, RunsOnCpu<kRule>(params));
    return 1;
}

// One input; on the host for int32 output, Shape always.
template <class X>
uint64_t ConvertUnaryOp(const ConverterContext& context)
{
    constexpr CpuRule kRule = std::is_same_v<X, ShapeParams> ? CpuRule::Always : CpuRule::Int32Output;
    return ConvertRewired<X, kRule>(context, [](X& params) -> TensorRefs { return {params.input}; });
}

// First and second input; on the host for int32 output.
template <class X>
uint64_t ConvertBinaryOp(const ConverterContext& context)
{
    return ConvertRewired<X, CpuRule::Int32Output>(
        context, [](X& params) -> TensorRefs { return {params.input1, params.input2}; });
}

// Reductions and poolings: the one input, on the GPU.
template <class X>
uint64_t ConvertReduceOp(const ConverterContext& context)
{
    return ConvertRewired<X, CpuRule::Never>(context, [](X& params) -> TensorRefs { return {params.input}; });
}

template <class X>
uint64_t ConvertPoolingOp(const ConverterContext& context)
{
    return ConvertReduceOp<X>(context);
}

// The input, then the tensor giving the output size; on the GPU.
template <class X>
uint64_t ConvertResizeOp(const ConverterContext& context)
{
    return ConvertRewired<X, CpuRule::Never>(
        context, [](X& params) -> TensorRefs { return {params.input, params.size}; });
}

// Concat and Slice: every tensor the record lists; on the host for int32.
template <class X>
uint64_t ConvertOp(const ConverterContext& context)
{
    return ConvertRewired<X, CpuRule::Int32Output>(context, [](X& params) { return params.GetInputs(); });
}

// Records of their own, each with one converter.
uint64_t ConvertPlaceholderOp(const ConverterContext& context);
uint64_t ConvertConstOp(const ConverterContext& context);
uint64_t ConvertVariableOp(const ConverterContext& context);
uint64_t ConvertAssignOp(const ConverterContext& context);
uint64_t ConvertReshapeOp(const ConverterContext& context);
uint64_t ConvertBiasAddOp(const ConverterContext& context);
uint64_t ConvertBatchNormOp(const ConverterContext& context);
uint64_t ConvertStackOp(const ConverterContext& context);
uint64_t ConvertFillOp(const ConverterContext& context);
uint64_t ConvertSqueezeOp(const ConverterContext& context);
uint64_t ConvertUnsqueezeOp(const ConverterContext& context);
uint64_t ConvertCastOp(const ConverterContext& context);
uint64_t ConvertPadOp(const ConverterContext& context);
uint64_t ConvertLRNOp(const ConverterContext& context);
uint64_t ConvertIdentityOp(const ConverterContext& context);
uint64_t ConvertConv2DTranspose(const ConverterContext& context);
// A registered custom type: every listed input, made by the custom creator
// of node 0's code.
uint64_t ConvertCustomOp(const ConverterContext& context);

// Copies the convolution fields of `source` into `target` (the explicit
// pads only for explicit padding) and points input and weights at the
// outputs of the given compute nodes.
void ConvertConvOpParams(ConvParams& target, const ConvParams& source, const ComputeNode* input,
                         const ComputeNode* filter);

// Conv and Conv2dDepthwise: the fused forms first when the factory offers a
// fused convolution, else the plain one.
template <class X>
uint64_t ConvertConvOp(const ConverterContext& context);

// The converters that look at the nodes after node 0 or split node 0.
uint64_t ConvertGemmOp(const ConverterContext& context);
uint64_t ConvertClipOp(const ConverterContext& context);
uint64_t ConvertMaxOp(const ConverterContext& context);
uint64_t ConvertMinOp(const ConverterContext& context);

} // namespace Converters

} // namespace QND
