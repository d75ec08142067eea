/*
 * Holds the parsers for Flatten, Shape and the convolution with its optional bias, and the checks
 * they share with the template parsers. Each parser reads the current node from the ParserContext,
 * fills a zeroed operation record and hands it to CreateOperation. The rank of a tensor is tracked
 * in the context apart from its layout, because a tensor can have fewer axes than its layout has
 * slots; Shape and the broadcast check depend on that difference. A convolution's bias becomes an
 * operation of its own, to which the convolution's output is then forwarded.
 */
#include "graph/onnx/OperatorFamilies.h"

#include <algorithm>
#include <sstream>

#include "common/Printers.h"
#include "common/utils/layout_utils.h"
#include "graph/onnx/AttributeTable.h"
#include "graph/onnx/OwnParserSupport.h"

namespace QND::ONNXGraph {

// The axis is validated against the input's rank first and made non-negative afterwards, so the
// record never receives a negative one.
int ParseFlattenOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    const uint64_t rank = ctx.Rank(inputs[0]);
    int32_t axis = Details::IntAttribute(ctx.AttrOpt("axis"), 1);
    // ONNX's range is [-rank, rank]: the second dimension may be empty.
    if (axis < -int64_t(rank) || axis > int64_t(rank))
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Axis value " << axis << " is out of the range: [-" << rank << ", " << rank << "]";
    // For rank 4, -1 becomes 3 and -4 becomes 0.
    if (axis < 0)
        axis += int32_t(rank);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_FLATTEN;
    desc.name = name.c_str();
    desc.params.flatten.input = GetOp(inputs[0]);
    desc.params.flatten.has_axis = 1;
    desc.params.flatten.axis = axis;
    // Flattening gives two dimensions whatever the input's rank, so the rank is recorded for the
    // parsers of later nodes.
    ctx.SetRank(ctx.CreateOperation(desc), 2);
    return 1;
}

// Creates a single shape operation when the whole layout is wanted, else a shape operation
// followed by a slice that keeps the entries [start, end).
int ParseShapeOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    // The input's sizes fill the first slots of its layout, so a part of
    // its own axes is a part of the layout's shape.
    const int64_t rank = int64_t(ctx.Rank(inputs[0]));
    const int64_t slots = int64_t(qnd::GetLayoutNumDims(QND::GetLayout(inputs[0])));
    const onnx::AttributeProto* startAttribute = ctx.AttrOpt("start");
    const onnx::AttributeProto* endAttribute = ctx.AttrOpt("end");
    // Counts a negative bound from the end and then clamps it to [0, rank]. For rank 4, -2 becomes
    // 2, 10 becomes 4, and -9 becomes -5 and then 0.
    auto bound = [rank](const onnx::AttributeProto* attribute, int64_t fallback) {
        if (!attribute)
            return fallback;
        const int64_t value = attribute->i() < 0 ? attribute->i() + rank : attribute->i();
        return std::clamp<int64_t>(value, 0, rank);
    };
    const int64_t start = bound(startAttribute, 0), end = bound(endAttribute, rank);
    // Compared with the slots, not the rank: a tensor of 2 axes in a 4-slot layout has end = 2 and
    // needs the slice to drop the two unused entries.
    if (start == 0 && end == slots) {
        ctx.SetRank(CreateShapeNode(ctx, name, inputs[0]), 1);
        return 1;
    }
    // An empty shape has no tensor to stand for it.
    if (start >= end) {
        // Without either attribute the range is [0, rank), so only an input of rank 0 gets here.
        if (!startAttribute && !endAttribute)
            throw Exception(QND_ERROR_UNSUPPORTED) << "The shape of " << inputs[0]->op->Name() << " has no values";
        // Names "start" as the cause when it is present, otherwise "end".
        ThrowUnsupportedAttribute(name, ctx.OnnxNodeOpType(), startAttribute ? *startAttribute : *endAttribute);
    }
    // The helper takes a derived name because the slice at the end has to carry the node's own
    // name.
    const Node* shape = CreateShapeNode(ctx, name + "/Shape", inputs[0]);
    ctx.SetRank(shape, 1);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_SLICE;
    desc.name = name.c_str();
    _qnd_op_slice_params& slice = desc.params.slice;
    slice.input = GetOp(shape);
    // The cast cannot lose anything, since both bounds were clamped to the rank.
    slice.begin = GetOp(Details::CreateInt32Constant(ctx, name + "/starts", {int32_t(start)}));
    slice.end = GetOp(Details::CreateInt32Constant(ctx, name + "/ends", {int32_t(end)}));
    slice.strides = GetOp(Details::CreateInt32Constant(ctx, name + "/strides", {1}));
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::ONNXGraph

namespace QND::ONNXGraph::Details {

// Longer lists pass, and the callers read just the first two entries, which is why two is the
// minimum here.
std::vector<uint32_t> PairAttribute(const onnx::AttributeProto& attribute)
{
    std::vector<uint32_t> values = AsVector<uint32_t>(attribute.ints());
    if (values.size() < 2)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Expected at least 2 values in " << attribute.name() << ", got "
                                                 << uint64_t(values.size());
    return values;
}

// Throws for a pair of operands that would be lined up differently from ONNX, and returns quietly
// otherwise. ParseBinaryOp calls it before it creates the operation.
void CheckBroadcastRanks(const ParserContext& ctx, const Node* first, const Node* second)
{
    const auto slots = [](const Node* node) { return qnd::GetLayoutNumDims(QND::GetLayout(node)); };
    // Rank throws for a node whose rank is not recorded; that is turned into false here, so such a
    // pair passes without a check.
    const auto known = [&](const Node* node, uint64_t& rank) {
        try {
            rank = ctx.Rank(node);
            return true;
        } catch (const Exception&) {
            return false;
        }
    };
    uint64_t a = 0, b = 0;
    // Equal ranks need no alignment, and a rank of 0 is a scalar, which fits anything.
    if (!known(first, a) || !known(second, b) || a == b || std::min(a, b) == 0)
        return;
    // The back end lines operands up by their axes' names, ONNX by their
    // last axes: the two agree when the smaller operand's axes are the
    // larger one's last (C against NC, CHW against NCHW, not C against NCHW,
    // where ONNX pairs the values with the widths).
    const auto lettersOf = [](const Node* node) {
        std::ostringstream text;
        text << QND::GetLayout(node);
        return text.str();
    };
    // The names of the axes are taken from the printed form of the layout, so this test depends on
    // how layouts are printed.
    const std::string small = lettersOf(a < b ? first : second), large = lettersOf(a < b ? second : first);
    // For CHW against NCHW the comparison starts at 4 - 3 = 1 and finds "CHW". For C against NCHW
    // it starts at 3 and finds "W", which differs. The size test comes first because the unsigned
    // difference would wrap.
    const bool trailing = large.size() >= small.size() && large.compare(large.size() - small.size(), small.size(),
                                                                         small) == 0;
    // Both operands also have to fill their layouts; a tensor of 3 axes held in a 4-slot layout is
    // refused even if the letters match.
    if (a == slots(first) && b == slots(second) && trailing)
        return;
    throw Exception(QND_ERROR_UNSUPPORTED) << "Broadcasting " << first->op->Name() << " of " << a << " axes with "
                                           << second->op->Name() << " of " << b << " axes is not supported";
}

std::vector<uint32_t> PairAttribute(const onnx::AttributeProto* attribute, uint32_t fallback)
{
    return attribute ? PairAttribute(*attribute) : std::vector<uint32_t>{fallback, fallback};
}

// Meant for explicit padding only, because ParsePaddings leaves both lists empty for the other
// kinds and they would fail here.
void CheckPairPads(const std::vector<unsigned>& pads_begin, const std::vector<unsigned>& pads_end)
{
    if (pads_begin.size() < 2 || pads_end.size() < 2)
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Expected pads for at least 2 spatial axes, got " << uint64_t(pads_begin.size());
}

void ParseFusedConv(ParserContext& ctx, _qnd_op_type type)
{
    const std::string name = ctx.OnnxNodeName();
    ParseInitializers(ctx);
    // The bias is optional, so no fixed count is requested and the minimum of two is tested below.
    const auto inputs = ctx.GetInputs(-1);
    if (inputs.size() < 2)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Expected at least 2 inputs, got " << uint64_t(inputs.size())
                                                 << ": " << Join(ctx.OnnxNodeInputsName());
    const std::vector<uint32_t> strides = PairAttribute(ctx.AttrOpt("strides"), 1);
    const onnx::AttributeProto* dilations = ctx.AttrOpt("dilations");
    const int32_t groups = IntAttribute(ctx.AttrOpt("group"), 1);
    _qnd_padding_type padding = QND_PADDING_EXPLICIT;
    std::vector<unsigned> padsBegin, padsEnd;
    ParsePaddings(ctx, QND::GetLayout(inputs[0]), padding, padsBegin, padsEnd);

    _qnd_op_desc desc{};
    desc.op_type = type;
    desc.name = name.c_str();
    _qnd_op_conv_2d_params& conv = desc.params.conv_2d;
    conv.input = GetOp(inputs[0]);
    conv.weights = GetOp(inputs[1]);
    conv.padding_type = padding;
    conv.strides[0] = strides[0];
    conv.strides[1] = strides[1];
    // Without the attribute the record keeps the zeros it was initialised with.
    if (dilations) {
        const std::vector<uint32_t> values = PairAttribute(*dilations);
        conv.dilations[0] = values[0];
        conv.dilations[1] = values[1];
    }
    if (padding == QND_PADDING_EXPLICIT) {
        CheckPairPads(padsBegin, padsEnd);
        conv.pads_begin[0] = padsBegin[0];
        conv.pads_begin[1] = padsBegin[1];
        conv.pads_end[0] = padsEnd[0];
        conv.pads_end[1] = padsEnd[1];
    }
    conv.num_groups = static_cast<uint32_t>(groups);
    const Node* convolution = ctx.CreateOperation(desc);
    // Without a bias the convolution itself is the node's result, and nothing has to be forwarded.
    if (inputs.size() == 2)
        return;

    AddForwardedBias(ctx, name, convolution, inputs[2]);
}

// Takes the operation's own node as input and returns the new bias node.
const Node* AddForwardedBias(ParserContext& ctx, const std::string& name, const Node* operation, const Node* bias)
{
    const std::string biasName = name + "/BiasAdd";
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_BIAS_ADD;
    desc.name = biasName.c_str();
    desc.params.bias_add.input = GetOp(operation);
    desc.params.bias_add.bias = GetOp(bias);
    const Node* biasNode = ctx.CreateOperation(desc);
    // Comes last because it needs the finished bias node. From here on, whoever asks for the
    // operation's output gets the sum with the bias.
    ctx.ForwardNode(operation, biasNode);
    return biasNode;
}

} // namespace QND::ONNXGraph::Details
