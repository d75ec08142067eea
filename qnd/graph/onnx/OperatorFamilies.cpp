#include "graph/onnx/OperatorFamilies.h"

namespace QND::ONNXGraph::Details {

std::vector<uint32_t> PairAttribute(const onnx::AttributeProto& attribute)
{
    std::vector<uint32_t> values = AsVector<uint32_t>(attribute.ints());
    if (values.size() < 2)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Expected at least 2 values in " << attribute.name() << ", got "
                                                 << uint64_t(values.size());
    return values;
}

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
    const auto inputs = ctx.GetInputs(-1);
    if (inputs.size() < 2)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Expected at least 2 inputs, got " << uint64_t(inputs.size())
                                                 << ": " << Join(ctx.OnnxNodeInputsName());
    const std::vector<uint32_t> strides = PairAttribute(ctx.Attr("strides"));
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
    if (inputs.size() == 2)
        return;

    AddForwardedBias(ctx, name, convolution, inputs[2]);
}

const Node* AddForwardedBias(ParserContext& ctx, const std::string& name, const Node* operation, const Node* bias)
{
    const std::string biasName = name + "/BiasAdd";
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_BIAS_ADD;
    desc.name = biasName.c_str();
    desc.params.bias_add.input = GetOp(operation);
    desc.params.bias_add.bias = GetOp(bias);
    const Node* biasNode = ctx.CreateOperation(desc);
    ctx.ForwardNode(operation, biasNode);
    return biasNode;
}

} // namespace QND::ONNXGraph::Details
