/*
 * Turns node 0 of the context into a compute node and reports how many abstract nodes that took.
 * Most converters here only pick the tensor fields of their record and leave copying, rewiring and
 * adding to ConvertRewired; the order in which they list the fields becomes the input order of the
 * compute node. A constant is first offered to ConvertLeakyReluSplit, while transposed
 * convolutions and custom operations put their record together themselves. Producers must be
 * converted before their readers, because inputs are looked up in the compute graph.
 */
#include "engine/Converters.h"

#include "engine/OpFusion.h"

namespace QND {

namespace Converters {

uint64_t ConvertPlaceholderOp(const ConverterContext& context)
{
    // The record has no tensor field to redirect, so it goes to the factory without a copy; false
    // asks for the GPU.
    context.AddComputeNode({}, context.GetAbstractParams<PlaceholderParams>(), false);
    return 1;
}

uint64_t ConvertConstOp(const ConverterContext& context)
{
    // A nonzero count means that the constant is already converted along with the nodes counted,
    // so adding it below would make it twice. Zero leaves it to the plain conversion.
    if (const uint64_t consumed = ConvertLeakyReluSplit(context))
        return consumed;
    context.AddComputeNode({}, context.GetAbstractParams<ConstParams>(), false);
    return 1;
}

uint64_t ConvertVariableOp(const ConverterContext& context)
{
    return ConvertRewired<VariableParams, CpuRule::Never>(context, [](VariableParams& params) -> TensorRefs {
        // The initial value is optional, and Rewire treats a null tensor as an internal error, so
        // a variable without one must list no field.
        if (!params.initial_value)
            return {};
        return {params.initial_value};
    });
}

uint64_t ConvertAssignOp(const ConverterContext& context)
{
    return ConvertRewired<AssignParams, CpuRule::Never>(
        context, [](AssignParams& params) -> TensorRefs { return {params.variable, params.value}; });
}

uint64_t ConvertReshapeOp(const ConverterContext& context)
{
    return ConvertRewired<ReshapeParams, CpuRule::Never>(
        context, [](ReshapeParams& params) -> TensorRefs { return {params.input, params.shape}; });
}

uint64_t ConvertBiasAddOp(const ConverterContext& context)
{
    return ConvertRewired<BiasAddParams, CpuRule::Never>(
        context, [](BiasAddParams& params) -> TensorRefs { return {params.input, params.bias}; });
}

uint64_t ConvertBatchNormOp(const ConverterContext& context)
{
    // All five tensors are required: a null one makes Rewire throw.
    return ConvertRewired<BatchNormParams, CpuRule::Never>(context, [](BatchNormParams& params) -> TensorRefs {
        return {params.input, params.mean, params.variance, params.scale, params.offset};
    });
}

uint64_t ConvertStackOp(const ConverterContext& context)
{
    // The references point into the vector of the copied record, so Rewire changes the copy and
    // leaves the abstract node as it was.
    return ConvertRewired<StackParams, CpuRule::Never>(
        context, [](StackParams& params) { return TensorRefs(params.inputs.begin(), params.inputs.end()); });
}

uint64_t ConvertFillOp(const ConverterContext& context)
{
    return ConvertRewired<FillParams, CpuRule::Never>(
        context, [](FillParams& params) -> TensorRefs { return {params.shape, params.value}; });
}

namespace {

// The records converted with their one input on the GPU.
template <class X>
uint64_t ConvertOneInputOnGpu(const ConverterContext& context)
{
    return ConvertRewired<X, CpuRule::Never>(context, [](X& params) -> TensorRefs { return {params.input}; });
}

} // namespace

uint64_t ConvertSqueezeOp(const ConverterContext& context)
{
    return ConvertOneInputOnGpu<SqueezeParams>(context);
}

uint64_t ConvertUnsqueezeOp(const ConverterContext& context)
{
    return ConvertOneInputOnGpu<UnsqueezeParams>(context);
}

uint64_t ConvertCastOp(const ConverterContext& context)
{
    return ConvertOneInputOnGpu<CastParams>(context);
}

uint64_t ConvertPadOp(const ConverterContext& context)
{
    return ConvertOneInputOnGpu<PadParams>(context);
}

uint64_t ConvertLRNOp(const ConverterContext& context)
{
    return ConvertOneInputOnGpu<LRNParams>(context);
}

uint64_t ConvertIdentityOp(const ConverterContext& context)
{
    return ConvertRewired<IdentityParams, CpuRule::Int32Output>(
        context, [](IdentityParams& params) -> TensorRefs { return {params.input}; });
}

void ConvertConvOpParams(ConvParams& target, const ConvParams& source, const ComputeNode* input,
                         const ComputeNode* filter)
{
    // Readers converted later find this compute node by its name, so the name has to carry over.
    target.name = source.name;
    target.dtype = source.dtype;
    target.layout = source.layout;
    target.padding_type = source.padding_type;
    // For any other padding type the target keeps the pads it came with.
    if (source.padding_type == QND_PADDING_EXPLICIT) {
        target.pads_begin = source.pads_begin;
        target.pads_end = source.pads_end;
    }
    target.strides = source.strides;
    target.dilations = source.dilations;
    target.num_groups = source.num_groups;
    target.input = input->GetOutput();
    target.weights = filter->GetOutput();
}

uint64_t ConvertConv2DTranspose(const ConverterContext& context)
{
    const auto& source = context.GetAbstractParams<Conv2DTransposeParams>();
    const ComputeNode* input = context.GetComputeNode(source.input);
    const ComputeNode* filter = context.GetComputeNode(source.weights);
    Conv2DTransposeParams params;
    ConvertConvOpParams(params, source, input, filter);
    // The shared convolution copy does not cover these two fields of the transposed form.
    params.output_shape = source.output_shape;
    params.output_padding = source.output_padding;
    context.AddComputeNode({input, filter}, params, false);
    return 1;
}

uint64_t ConvertCustomOp(const ConverterContext& context)
{
    CustomParams params = context.GetAbstractParams<CustomParams>();
    ComputeInputs inputs;
    for (std::reference_wrapper<const Tensor*> field : params.GetInputs())
        context.Rewire(field.get(), inputs);
    // CustomParams serves every custom type, so the record cannot tell which creator to use; the
    // type code of node 0 does.
    context.AddComputeNode(std::move(inputs), params, context.GetAbstractNode(0)->op->Type());
    return 1;
}

} // namespace Converters

} // namespace QND
