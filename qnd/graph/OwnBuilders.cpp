#include "graph/OwnBuilders.h"

#include "common/Assert.h"
#include "common/DataTypes.h"
#include "common/utils/ListUtils.h"
#include "common/utils/layout_utils.h"

namespace QND {

namespace {

// A new record of the builder's type named after the descriptor, its output
// the data type and layout of `from`.
template <class X>
X RecordLike(const _qnd_op_desc& desc, const AbstractNode* from)
{
    X params;
    params.name = GetOpName(desc);
    params.dtype = GetDType(from);
    params.layout = GetLayout(from);
    return params;
}

// The item count of the dimensions, or false when it does not fit 64 bits.
bool CountConstItems(const std::vector<uint32_t>& dims, uint64_t& count)
{
    count = 1;
    for (uint32_t dim : dims)
        if (__builtin_mul_overflow(count, uint64_t(dim), &count))
            return false;
    return true;
}

} // namespace

template <class X>
std::vector<const AbstractNode*> GetAbstractInputs(const AbstractGraph& graph, X& params, _qnd_op* const* handles,
                                                   uint64_t count)
{
    if (count != 0)
        AssertParamNonNull(handles, "inputs");
    std::vector<const AbstractNode*> nodes;
    for (uint64_t i = 0; i < count; ++i) {
        const AbstractNode* node = GetAbstractNode(graph, handles[i]);
        if (params.layout != QND_LAYOUT_UNDEFINED)
            AssertConvertible(params.layout, GetLayout(node));
        params.dtype = GetDType(node);
        params.layout = GetLayout(node);
        nodes.push_back(node);
        params.inputs.push_back(node->GetOutput());
    }
    return nodes;
}

template std::vector<const AbstractNode*> GetAbstractInputs<ConcatParams>(const AbstractGraph&, ConcatParams&,
                                                                           _qnd_op* const*, uint64_t);
template std::vector<const AbstractNode*> GetAbstractInputs<StackParams>(const AbstractGraph&, StackParams&,
                                                                          _qnd_op* const*, uint64_t);
template std::vector<const AbstractNode*> GetAbstractInputs<CustomParams>(const AbstractGraph&, CustomParams&,
                                                                           _qnd_op* const*, uint64_t);

AbstractOp* CreateAssignOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* variable = GetAbstractNode(graph, desc->params.assign.variable);
    const AbstractNode* value = GetAbstractNode(graph, desc->params.assign.value);
    AssertParamsEqual(GetDType(variable), "variable data type", GetDType(value), "value data type");
    auto params = RecordLike<AssignParams>(*desc, variable);
    params.variable = variable->GetOutput();
    params.value = value->GetOutput();
    return AddOperation(graph, {variable, value}, std::move(params));
}

AbstractOp* CreateBatchNormOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_batch_norm_params& norm = desc->params.batch_norm;
    const AbstractNode* input = GetAbstractNode(graph, norm.input);
    const AbstractNode* mean = GetAbstractNode(graph, norm.mean);
    const AbstractNode* variance = GetAbstractNode(graph, norm.variance);
    const AbstractNode* scale = GetAbstractNode(graph, norm.scale);
    const AbstractNode* offset = GetAbstractNode(graph, norm.offset);
    auto params = RecordLike<BatchNormParams>(*desc, input);
    params.input = input->GetOutput();
    params.mean = mean->GetOutput();
    params.variance = variance->GetOutput();
    params.scale = scale->GetOutput();
    params.offset = offset->GetOutput();
    params.epsilon = norm.epsilon;
    return AddOperation(graph, {input, mean, variance, scale, offset}, std::move(params));
}

AbstractOp* CreateBiasAddOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* input = GetAbstractNode(graph, desc->params.bias_add.input);
    const AbstractNode* bias = GetAbstractNode(graph, desc->params.bias_add.bias);
    auto params = RecordLike<BiasAddParams>(*desc, input);
    params.input = input->GetOutput();
    params.bias = bias->GetOutput();
    return AddOperation(graph, {input, bias}, std::move(params));
}

AbstractOp* CreateCast(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* input = GetAbstractNode(graph, desc->params.cast.input);
    auto params = RecordLike<CastParams>(*desc, input);
    params.dtype = desc->params.cast.dtype;
    params.input = input->GetOutput();
    return AddOperation(graph, {input}, std::move(params));
}

AbstractOp* CreateClip(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* input = GetAbstractNode(graph, desc->params.clip.input);
    auto params = RecordLike<ClipParams>(*desc, input);
    params.input = input->GetOutput();
    params.min = desc->params.clip.min;
    params.max = desc->params.clip.max;
    return AddOperation(graph, {input}, std::move(params));
}

AbstractOp* CreateConcatOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_concat_params& concat = desc->params.concat;
    ConcatParams params;
    params.name = GetOpName(*desc);
    std::vector<const AbstractNode*> inputs = GetAbstractInputs(graph, params, concat.inputs, concat.num_inputs);
    const AbstractNode* axis = GetAbstractNode(graph, concat.axis);
    params.axis = axis->GetOutput();
    inputs.push_back(axis);
    return AddOperation(graph, std::move(inputs), std::move(params));
}

AbstractOp* CreateConstOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_const_params& constant = desc->params.constant;
    ConstParams params;
    params.name = GetOpName(*desc);
    params.dtype = constant.tensor_info.dtype;
    params.layout = constant.tensor_info.layout;
    for (uint32_t dim : GetDimRange(constant.tensor_info)) {
        if (dim == 0)
            throw Exception(QND_ERROR_BAD_SHAPE) << "Shape has unspecified dimensions: " << constant.tensor_info;
        params.dims.push_back(dim);
    }
    uint64_t items = 0;
    const bool countFits = CountConstItems(params.dims, items);
    uint64_t bytes = 0;
    if (!countFits || (constant.data && __builtin_mul_overflow(DataTypeSize(params.dtype), items, &bytes)))
        throw Exception(QND_ERROR_BAD_SHAPE) << "Shape is too large: " << constant.tensor_info;
    if (constant.data) {
        const auto* first = static_cast<const uint8_t*>(constant.data);
        params.data.assign(first, first + bytes);
    }
    return AddOperation(graph, {}, std::move(params));
}

AbstractOp* CreateConvTransposeOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_conv_2d_transpose_params& conv = desc->params.conv_2d_transpose;
    const AbstractNode* input = GetAbstractNode(graph, conv.input);
    const AbstractNode* weights = GetAbstractNode(graph, conv.weights);
    auto params = RecordLike<Conv2DTransposeParams>(*desc, input);
    params.padding_type = conv.padding_type;
    SetExplicitPads(conv.padding_type, conv.pads_begin, conv.pads_end, params.pads_begin, params.pads_end);
    params.strides = PairList(conv.strides);
    if (conv.output_shape[0] != 0 || conv.output_shape[1] != 0)
        params.output_shape = PairList(conv.output_shape);
    if (conv.output_padding[0] != 0 || conv.output_padding[1] != 0)
        params.output_padding = PairList(conv.output_padding);
    params.num_groups = conv.num_groups != 0 ? conv.num_groups : 1u;
    params.dilations = DilationList(conv.dilations);
    params.input = input->GetOutput();
    params.weights = weights->GetOutput();
    return AddOperation(graph, {input, weights}, std::move(params));
}

AbstractOp* CreateFillOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* shape = GetAbstractNode(graph, desc->params.fill.shape);
    AssertParamEqual(GetDType(shape), QND_DTYPE_INT32, "shape.dtype");
    AssertParamEqual(GetLayout(shape), QND_LAYOUT_C, "shape.layout");
    const AbstractNode* value = GetAbstractNode(graph, desc->params.fill.value);
    AssertParamNotEqual(GetDType(value), QND_DTYPE_INT32, "value.dtype");
    AssertParamEqual(GetLayout(value), QND_LAYOUT_SCALAR, "value.layout");
    FillParams params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(value);
    params.layout = desc->params.fill.layout;
    params.shape = shape->GetOutput();
    params.value = value->GetOutput();
    return AddOperation(graph, {shape, value}, std::move(params));
}

AbstractOp* CreateGemmOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_gemm_params& gemm = desc->params.gemm;
    const AbstractNode* a = GetAbstractNode(graph, gemm.input_a);
    const AbstractNode* b = GetAbstractNode(graph, gemm.input_b);
    GemmParams params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(a);
    params.layout = qnd::GetLayoutNumDims(GetLayout(a)) > qnd::GetLayoutNumDims(GetLayout(b)) ? GetLayout(a)
                                                                                                : GetLayout(b);
    params.input_a = a->GetOutput();
    params.input_b = b->GetOutput();
    std::vector<const AbstractNode*> inputs{a, b};
    if (gemm.input_c) {
        const AbstractNode* c = GetAbstractNode(graph, gemm.input_c);
        params.input_c = c->GetOutput();
        inputs.push_back(c);
    }
    params.alpha = gemm.alpha;
    params.beta = gemm.beta;
    params.transpose_a = gemm.transpose_a != 0;
    params.transpose_b = gemm.transpose_b != 0;
    return AddOperation(graph, std::move(inputs), std::move(params));
}

AbstractOp* CreatePadOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_pad_params& pad = desc->params.pad;
    const AbstractNode* input = GetAbstractNode(graph, pad.input);
    auto params = RecordLike<PadParams>(*desc, input);
    params.mode = pad.mode;
    params.value = pad.value;
    // At most five: no layout counts more, so the arrays always hold them.
    AssertParamEqual(uint64_t(pad.num_dims), qnd::GetLayoutNumDims(params.layout), "num_dims");
    params.pads_begin.assign(pad.pads_begin, pad.pads_begin + pad.num_dims);
    params.pads_end.assign(pad.pads_end, pad.pads_end + pad.num_dims);
    params.input = input->GetOutput();
    return AddOperation(graph, {input}, std::move(params));
}

AbstractOp* CreatePlaceholderOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_tensor_info& info = desc->params.placeholder.tensor_info;
    PlaceholderParams params;
    params.name = GetOpName(*desc);
    params.dtype = info.dtype;
    params.layout = info.layout;
    const auto dims = GetDimRange(info);
    params.dims.assign(dims.begin(), dims.end());
    return AddOperation(graph, {}, std::move(params));
}

AbstractOp* CreateReshapeOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* input = GetAbstractNode(graph, desc->params.reshape.input);
    const AbstractNode* shape = GetAbstractNode(graph, desc->params.reshape.shape);
    auto params = RecordLike<ReshapeParams>(*desc, input);
    params.input = input->GetOutput();
    params.shape = shape->GetOutput();
    params.shape_layout = QND_LAYOUT_UNDEFINED;
    return AddOperation(graph, {input, shape}, std::move(params));
}

AbstractOp* CreateShapeOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* input = GetAbstractNode(graph, desc->params.unary.input);
    ShapeParams params;
    params.name = GetOpName(*desc);
    params.dtype = QND_DTYPE_INT32;
    params.layout = QND_LAYOUT_C;
    params.input = input->GetOutput();
    params.input_layout = GetLayout(input);
    return AddOperation(graph, {input}, std::move(params));
}

AbstractOp* CreateSliceOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_slice_params& slice = desc->params.slice;
    std::vector<const AbstractNode*> inputs;
    const AbstractNode* input = GetAbstractNode(graph, slice.input);
    inputs.push_back(input);
    const AbstractNode* axes = slice.axes ? GetAbstractNode(graph, slice.axes) : nullptr;
    if (axes)
        inputs.push_back(axes);
    const AbstractNode* begin = GetAbstractNode(graph, slice.begin);
    const AbstractNode* end = GetAbstractNode(graph, slice.end);
    const AbstractNode* strides = GetAbstractNode(graph, slice.strides);
    inputs.insert(inputs.end(), {begin, end, strides});
    auto params = RecordLike<SliceParams>(*desc, input);
    params.input = input->GetOutput();
    params.axes = axes ? axes->GetOutput() : nullptr;
    params.begin = begin->GetOutput();
    params.end = end->GetOutput();
    params.strides = strides->GetOutput();
    return AddOperation(graph, std::move(inputs), std::move(params));
}

AbstractOp* CreateStackOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_stack_params& stack = desc->params.stack;
    StackParams params;
    params.name = GetOpName(*desc);
    std::vector<const AbstractNode*> inputs = GetAbstractInputs(graph, params, stack.inputs, stack.num_inputs);
    params.axis = stack.axis;
    return AddOperation(graph, std::move(inputs), std::move(params));
}

AbstractOp* CreateVariableOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* input = GetAbstractNode(graph, desc->params.variable.input);
    auto params = RecordLike<VariableParams>(*desc, input);
    params.initial_value = input->GetOutput();
    return AddOperation(graph, {input}, std::move(params));
}

} // namespace QND
