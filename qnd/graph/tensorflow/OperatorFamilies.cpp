/*
 * Turns TensorFlow nodes of the larger operator families into operation records; the templates in
 * the header pass in the operation type. Each translator fetches its inputs, fills a zeroed
 * descriptor from attributes and constant inputs, and creates the operation last, so a node
 * refused on the way adds no operation of its own. Optional attributes that are absent therefore
 * leave zeros in the record. The two convolution translators share one reader for their common
 * fields, and pooling uses the same height and width lookup.
 */
#include "graph/tensorflow/OperatorFamilies.h"

#include "common/Assert.h"
#include "common/utils/ListUtils.h"
#include "common/utils/layout_utils.h"

namespace QND::TFGraph::Details {

namespace {

// Lists such as "strides", "ksize" and "dilations" are read at their NHWC
// positions of height (1) and width (2), whatever "data_format" says.
constexpr size_t kHeightEntry = 1;
constexpr size_t kWidthEntry = 2;

// Picks height and width out of a per-axis list: strides of 1, 2, 3, 1 give the pair 2, 3. The
// array reference makes the compiler reject a field that does not have exactly two entries.
void ReadPair(const tensorflow::AttrValue& value, const char* name, uint32_t (&pair)[2])
{
    const std::vector<uint32_t> values = ToDims<uint32_t>(value);
    pair[0] = ListEntry(values, kHeightEntry, name);
    pair[1] = ListEntry(values, kWidthEntry, name);
}

// The fields Conv and Conv2DTranspose share: padding, strides, dilations
// and the explicit pads (top, bottom, left, right at the NHWC positions of
// height and width).
template <class Record>
void ReadConvFields(ParserContext& ctx, Record& record)
{
    // Read before the pads, because only the explicit type makes "explicit_paddings" count.
    record.padding_type = ParsePadding(ctx.Attr("padding").s());
    ReadPair(ctx.Attr("strides"), "strides", record.strides);
    // Without the attribute the dilations stay at the 0 the caller's empty descriptor gave them,
    // not 1.
    if (const tensorflow::AttrValue* dilations = ctx.AttrOpt("dilations"))
        ReadPair(*dilations, "dilations", record.dilations);
    if (record.padding_type == QND_PADDING_EXPLICIT) {
        // The data format serves only to find how many axes the pad list must cover. The positions
        // read below do not change with it.
        const uint64_t rank = qnd::GetLayoutNumDims(ParseDFormat(ctx.Attr("data_format").s()));
        const std::vector<uint32_t> pads = ToDims<uint32_t>(ctx.Attr("explicit_paddings"));
        // Two entries per axis, so 8 for a four-axis format. This has to come before the fixed
        // indexes 2 to 5. A list of 0, 0, 1, 2, 3, 4, 0, 0 gives pads_begin 1, 3 and pads_end 2,
        // 4.
        AssertParamEqual<unsigned long>(pads.size(), 2 * rank, "explicit_paddings");
        record.pads_begin[0] = pads[2];
        record.pads_end[0] = pads[3];
        record.pads_begin[1] = pads[4];
        record.pads_end[1] = pads[5];
    }
    // Depthwise convolutions get 1 as well; they are told apart by the operation type alone.
    record.num_groups = 1;
}

} // namespace

void ParseReduce(ParserContext& ctx, _qnd_op_type type)
{
    const auto inputs = ctx.GetInputs(2);
    // The axes are copied into the record as numbers, so the second input has to be a constant and
    // does not become an operand.
    const std::vector<int32_t> axes = GetConstData<int32_t>(inputs[1]);
    const tensorflow::AttrValue* keepDims = ctx.AttrOpt("keep_dims");
    _qnd_op_desc desc{};
    desc.op_type = type;
    desc.name = ctx.NodeName().c_str();
    _qnd_op_reduce_params& reduce = desc.params.reduce;
    reduce.input = GetOp(inputs[0]);
    // An absent attribute counts as false, so the reduced axes are dropped.
    reduce.keep_dims = keepDims && keepDims->b() ? 1 : 0;
    // More than the record's five axes are refused before any write.
    Copy(axes, reduce.axes);
    // Tells real axes from unused slots: axes 1 and 2 are stored as 1, 2, 0, 0, 0 with a count of
    // 2.
    reduce.num_axes = axes.size();
    ctx.CreateOperation(desc);
}

void ParsePooling(ParserContext& ctx, _qnd_op_type type)
{
    const auto inputs = ctx.GetInputs(1);
    _qnd_op_desc desc{};
    desc.op_type = type;
    desc.name = ctx.NodeName().c_str();
    _qnd_op_pool_2d_params& pool = desc.params.pool_2d;
    pool.input = GetOp(inputs[0]);
    ReadPair(ctx.Attr("ksize"), "ksize", pool.kernel_size);
    ReadPair(ctx.Attr("strides"), "strides", pool.strides);
    // Explicit padding is passed on with all pads 0.
    pool.padding_type = ParsePadding(ctx.Attr("padding").s());
    ctx.CreateOperation(desc);
}

void ParseConv(ParserContext& ctx, _qnd_op_type type)
{
    const auto inputs = ctx.GetInputs(2);
    _qnd_op_desc desc{};
    desc.op_type = type;
    desc.name = ctx.NodeName().c_str();
    _qnd_op_conv_2d_params& conv = desc.params.conv_2d;
    conv.input = GetOp(inputs[0]);
    conv.weights = GetOp(inputs[1]);
    // Works on a reference into desc, so the fields it sets are already in place when the
    // operation is created.
    ReadConvFields(ctx, conv);
    ctx.CreateOperation(desc);
}

void ParseConvTranspose(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(2);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_CONV_2D_TRANSPOSE;
    desc.name = ctx.NodeName().c_str();
    _qnd_op_conv_2d_transpose_params& conv = desc.params.conv_2d_transpose;
    conv.input = GetOp(inputs[0]);
    conv.weights = GetOp(inputs[1]);
    ReadConvFields(ctx, conv);
    // Height and width are entries 0 and 1 here, unlike the lists that ReadPair takes at 1 and 2.
    // If the attribute is absent, both stay 0.
    if (const tensorflow::AttrValue* shape = ctx.AttrOpt("output_shape")) {
        const std::vector<uint32_t> values = ToDims<uint32_t>(*shape);
        conv.output_shape[0] = ListEntry(values, 0, "output_shape");
        conv.output_shape[1] = ListEntry(values, 1, "output_shape");
    }
    ctx.CreateOperation(desc);
}

void ParseResize(ParserContext& ctx, _qnd_op_type type)
{
    const auto inputs = ctx.GetInputs(2);
    if (ctx.Attr("align_corners").b())
        throw Exception() << "align_corners is unsupported";
    _qnd_op_desc desc{};
    desc.op_type = type;
    desc.name = ctx.NodeName().c_str();
    desc.params.resize_2d.input = GetOp(inputs[0]);
    // The target size stays an operand and is not read here, so it need not be a constant at this
    // point.
    desc.params.resize_2d.size = GetOp(inputs[1]);
    ctx.CreateOperation(desc);
}

void ParsePads(ParserContext& ctx, int num_inputs)
{
    const auto inputs = ctx.GetInputs(num_inputs);
    const std::vector<uint32_t> paddings = GetConstData<uint32_t>(inputs[1]);
    // At most five, the most any layout counts.
    const uint64_t rank = qnd::GetLayoutNumDims(GetLayout(inputs[0]));
    // Guarantees that the loop below stays inside the list, whose highest index used is 2 * rank -
    // 1.
    AssertParamEqual<unsigned long>(paddings.size(), 2 * rank, "num_dims");
    if (const tensorflow::AttrValue* mode = ctx.AttrOpt("mode"); mode && mode->s() == "SYMMETRIC")
        throw Exception(QND_ERROR_BAD_PARAMETER) << "symmetric pad mode is not supported";

    _qnd_op_desc desc{};
    desc.op_type = QND_OP_PAD;
    desc.name = ctx.NodeName().c_str();
    _qnd_op_pad_params& pad = desc.params.pad;
    pad.input = GetOp(inputs[0]);
    // SYMMETRIC was refused above, so a MirrorPad that gets here is taken as reflecting. Pad and
    // PadV2 both fill with a constant.
    pad.mode = ctx.NodeOpType() == "MirrorPad" ? QND_PAD_REFLECT : QND_PAD_CONSTANT;
    // Only PadV2 brings a fill value, read from the first element of its constant third input. Pad
    // keeps the 0 from the empty descriptor.
    if (num_inputs == 3)
        pad.value = ListEntry(GetConstData<float>(inputs[2]), 0, "constant_values");
    pad.num_dims = rank;
    // Splits the (before, after) pairs into two lists. With rank 4, paddings of 0, 0, 1, 2, 3, 4,
    // 0, 0 become begins 0, 1, 3, 0 and ends 0, 2, 4, 0.
    for (uint64_t i = 0; i < rank; ++i) {
        pad.pads_begin[i] = paddings[2 * i];
        pad.pads_end[i] = paddings[2 * i + 1];
    }
    ctx.CreateOperation(desc);
}

} // namespace QND::TFGraph::Details
