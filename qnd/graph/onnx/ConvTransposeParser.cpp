// The transposed 2-D convolution, with its optional bias as a separate
// addition that later consumers of the node's output are forwarded to.

#include "common/utils/ListUtils.h"
#include "graph/onnx/OperatorFamilies.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

namespace {

// The first two entries of an optional pair attribute, (0, 0) without it.
void OptionalPair(ParserContext& ctx, const std::string& name, uint32_t (&pair)[2])
{
    // Nothing is written when the attribute is absent: the pair keeps the zeros it got from desc{}
    // in the caller.
    if (const onnx::AttributeProto* attribute = ctx.AttrOpt(name)) {
        const std::vector<uint32_t> values = Details::PairAttribute(*attribute);
        pair[0] = values[0];
        pair[1] = values[1];
    }
}

} // namespace

// Builds the convolution from the first two inputs, then adds a third, if there is one, as a bias
// in a separate operation.
int ParseFusedConvTransposeOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(-1);
    if (inputs.size() < 2)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Expected at least 2 inputs, got " << uint64_t(inputs.size())
                                                 << ": " << Join(ctx.OnnxNodeInputsName());
    // Without the attribute both strides are 1, whereas dilations go through OptionalPair and are
    // left at 0.
    const std::vector<uint32_t> strides = Details::PairAttribute(ctx.AttrOpt("strides"), 1);
    _qnd_padding_type padding = QND_PADDING_EXPLICIT;
    std::vector<unsigned> padsBegin, padsEnd;
    ParsePaddings(ctx, QND::GetLayout(inputs[0]), padding, padsBegin, padsEnd);

    _qnd_op_desc desc{};
    desc.op_type = QND_OP_CONV_2D_TRANSPOSE;
    desc.name = name.c_str();
    _qnd_op_conv_2d_transpose_params& conv = desc.params.conv_2d_transpose;
    conv.input = GetOp(inputs[0]);
    conv.weights = GetOp(inputs[1]);
    conv.padding_type = padding;
    conv.strides[0] = strides[0];
    conv.strides[1] = strides[1];
    OptionalPair(ctx, "dilations", conv.dilations);
    // Pads are copied only for explicit padding; for other kinds they stay 0 in the descriptor.
    // The check has to run before the entries are indexed, because both lists are read at
    // positions 0 and 1.
    if (padding == QND_PADDING_EXPLICIT) {
        Details::CheckPairPads(padsBegin, padsEnd);
        conv.pads_begin[0] = padsBegin[0];
        conv.pads_begin[1] = padsBegin[1];
        conv.pads_end[0] = padsEnd[0];
        conv.pads_end[1] = padsEnd[1];
    }
    conv.num_groups = static_cast<uint32_t>(Details::IntAttribute(ctx.AttrOpt("group"), 1));
    OptionalPair(ctx, "output_shape", conv.output_shape);
    OptionalPair(ctx, "output_padding", conv.output_padding);
    const Node* convolution = ctx.CreateOperation(desc);
    // Fewer than two inputs were refused above, so any count other than 2 means inputs[2] exists.
    // The convolution is created first because the addition takes it as an operand.
    if (inputs.size() != 2)
        Details::AddForwardedBias(ctx, name, convolution, inputs[2]);
    return 1;
}

} // namespace QND::ONNXGraph
