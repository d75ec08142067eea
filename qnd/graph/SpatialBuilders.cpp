/*
 * Turns operator descriptors into graph nodes for resizes, 2-D pooling, global pooling and
 * convolutions. Each builder looks up its input nodes, fills a parameter record X with the name
 * and the first input's data type and layout, copies or refuses the descriptor's settings, then
 * hands the record and the ordered input list to AddOperation. The record lists in the header
 * drive both ends of the code: the asserts at the top check the op type of each record, and the
 * macros at the bottom instantiate the builders.
 */
#include "graph/SpatialBuilders.h"

#include <cmath>
#include <type_traits>


namespace QND {

namespace {

// Expands to one compile-time check per listed record, so a record paired with the wrong
// identifier in the header stops the build instead of creating nodes of another type.
#define QND_SPATIAL_ROW_TYPE(Record, Id)                                                                          \
    static_assert(RecordOpType<Record>::value == QND_OP_##Id, #Record " is listed under another op type");
QND_RESIZE_BUILDER_RECORDS(QND_SPATIAL_ROW_TYPE)
QND_POOLING_BUILDER_RECORDS(QND_SPATIAL_ROW_TYPE)
QND_GLOBAL_POOLING_BUILDER_RECORDS(QND_SPATIAL_ROW_TYPE)
QND_CONV_BUILDER_RECORDS(QND_SPATIAL_ROW_TYPE)
#undef QND_SPATIAL_ROW_TYPE

} // namespace

template <class X>
AbstractOp* CreateResizeOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_resize_2d_params& resize = desc->params.resize_2d;
    const AbstractNode* input = GetAbstractNode(graph, resize.input);
    const AbstractNode* size = GetAbstractNode(graph, resize.size);
    X params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(input);
    params.layout = GetLayout(input);
    params.input = input->GetOutput();
    params.size = size->GetOutput();
    // Both ends are tested because an enum field can hold any integer a caller stores in it. An
    // enumerator added after the last one named here stays refused until the bound is moved.
    if (resize.coordinates < QND_RESIZE_COORDINATES_DEFAULT || resize.coordinates > QND_RESIZE_PYTORCH_HALF_PIXEL)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Unknown resize coordinates: " << int(resize.coordinates);
    if (resize.rounding < QND_RESIZE_ROUNDING_DEFAULT || resize.rounding > QND_RESIZE_CEIL)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Unknown resize rounding: " << int(resize.rounding);
    // This has to precede the zero test below: NaN compares unequal to 0 and would be stored as a
    // coefficient.
    if (!std::isfinite(resize.cubic_coeff_a))
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad cubic coefficient: " << resize.cubic_coeff_a;
    params.coordinates = resize.coordinates;
    params.rounding = resize.rounding;
    // Zero means "not given" and leaves the record's own initial coefficient in place, so a caller
    // cannot ask for exactly 0. A value such as -0.5 replaces it.
    if (resize.cubic_coeff_a != 0.0f)
        params.cubic_coeff_a = resize.cubic_coeff_a;
    return AddOperation(graph, {input, size}, std::move(params));
}

template <class X>
AbstractOp* CreatePoolingOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_pool_2d_params& pool = desc->params.pool_2d;
    const AbstractNode* input = GetAbstractNode(graph, pool.input);
    X params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(input);
    params.layout = GetLayout(input);
    params.ceil_mode = static_cast<uint32_t>(pool.ceil_mode);
    // Any nonzero flag is stored as 1, so 5 and 1 give equal records.
    params.count_include_pad = pool.count_include_pad != 0 ? 1u : 0u;
    params.padding_type = pool.padding_type;
    SetExplicitPads(pool.padding_type, pool.pads_begin, pool.pads_end, params.pads_begin, params.pads_end);
    // Only two zeros count as missing: {0, 0} throws, {0, 3} goes through. The strides below
    // follow the same rule, unlike those of CreateConvOp, where a single zero is refused.
    if (pool.kernel_size[0] == 0 && pool.kernel_size[1] == 0)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Kernel size must be specified.";
    params.kernel_size = PairList(pool.kernel_size);
    if (pool.strides[0] == 0 && pool.strides[1] == 0)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Strides must be specified.";
    params.strides = PairList(pool.strides);
    params.dilations = DilationList(pool.dilations);
    params.input = input->GetOutput();
    return AddOperation(graph, {input}, std::move(params));
}

template <class X>
AbstractOp* CreateGlobalPoolingOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const AbstractNode* input = GetAbstractNode(graph, desc->params.unary.input);
    X params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(input);
    params.layout = GetLayout(input);
    // The descriptor supplies only the input here, so padding and dilations are fixed and no
    // kernel size or strides are written.
    params.padding_type = QND_PADDING_VALID;
    params.dilations = {1, 1};
    params.input = input->GetOutput();
    return AddOperation(graph, {input}, std::move(params));
}

template <class X>
AbstractOp* CreateConvOp(AbstractGraph& graph, const _qnd_op_desc* desc)
{
    const _qnd_op_conv_2d_params& conv = desc->params.conv_2d;
    const AbstractNode* input = GetAbstractNode(graph, conv.input);
    const AbstractNode* weights = GetAbstractNode(graph, conv.weights);
    X params;
    params.name = GetOpName(*desc);
    params.dtype = GetDType(input);
    params.layout = GetLayout(input);
    params.padding_type = conv.padding_type;
    SetExplicitPads(conv.padding_type, conv.pads_begin, conv.pads_end, params.pads_begin, params.pads_end);
    // The output size is divided by each stride.
    if (conv.strides[0] == 0 || conv.strides[1] == 0)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad strides parameter";
    params.strides = PairList(conv.strides);
    // Compiled in for the depthwise record only: 0 and 1 pass and 2 throws, while ConvParams takes
    // any group count.
    if constexpr (std::is_same_v<X, Conv2DDepthwiseParams>) {
        if (conv.num_groups > 1)
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Number of groups must be left 0 or set to 1.";
    }
    params.num_groups = conv.num_groups ? conv.num_groups : 1u;
    params.dilations = DilationList(conv.dilations);
    params.input = input->GetOutput();
    params.weights = weights->GetOutput();
    return AddOperation(graph, {input, weights}, std::move(params));
}

// The templates are defined in this source file, so other files can link only to the instances
// made here. Adding a record to a header list gives it both its instance and its op type check.
#define QND_SPATIAL_INSTANCE(Builder, Record)                                                                     \
    template AbstractOp* Builder<Record>(AbstractGraph&, const _qnd_op_desc*);
#define QND_RESIZE_INSTANCE(Record, Id) QND_SPATIAL_INSTANCE(CreateResizeOp, Record)
#define QND_POOLING_INSTANCE(Record, Id) QND_SPATIAL_INSTANCE(CreatePoolingOp, Record)
#define QND_GLOBAL_POOLING_INSTANCE(Record, Id) QND_SPATIAL_INSTANCE(CreateGlobalPoolingOp, Record)
#define QND_CONV_INSTANCE(Record, Id) QND_SPATIAL_INSTANCE(CreateConvOp, Record)
QND_RESIZE_BUILDER_RECORDS(QND_RESIZE_INSTANCE)
QND_POOLING_BUILDER_RECORDS(QND_POOLING_INSTANCE)
QND_GLOBAL_POOLING_BUILDER_RECORDS(QND_GLOBAL_POOLING_INSTANCE)
QND_CONV_BUILDER_RECORDS(QND_CONV_INSTANCE)
#undef QND_CONV_INSTANCE
#undef QND_GLOBAL_POOLING_INSTANCE
#undef QND_POOLING_INSTANCE
#undef QND_RESIZE_INSTANCE
#undef QND_SPATIAL_INSTANCE

} // namespace QND
