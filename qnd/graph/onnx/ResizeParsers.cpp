// Resize with the output size as its fourth input, and Upsample with whole
// scale factors as an attribute, made into a nearest-neighbour resize to
// the input's shape times the scales.

#include "common/utils/Narrow.h"
#include "graph/onnx/OperatorFamilies.h"
#include "graph/onnx/OwnParserSupport.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

int ParseResizeOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    // Inputs 2 and 3 (region of interest, scales) are not read; a node
    // without the fourth is refused by the look-up, as a bad parameter.
    const auto inputs = ctx.GetInputs(2, {ctx.GetInputName(0), ctx.GetInputName(3)});
    const _qnd_data_layout layout = QND::GetLayout(inputs[1]);
    if (layout != QND_LAYOUT_C)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Unsupported sizes layout: " << layout;
    const _qnd_dtype dtype = QND::GetDType(inputs[1]);
    if (dtype != QND_DTYPE_INT32)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Unsupported sizes dtype: " << dtype;
    // The schema's default mode.
    const onnx::AttributeProto* modeAttribute = ctx.AttrOpt("mode");
    const std::string mode = modeAttribute ? modeAttribute->s() : "nearest";
    _qnd_op_desc desc{};
    if (mode == "cubic")
        desc.op_type = QND_OP_RESIZE_BICUBIC;
    else if (mode == "nearest")
        desc.op_type = QND_OP_RESIZE_NEAREST;
    else
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Unsupported interpolation mode: " << mode;
    desc.name = name.c_str();
    desc.params.resize_2d.input = GetOp(inputs[0]);
    desc.params.resize_2d.size = GetOp(inputs[1]);
    ctx.CreateOperation(desc);
    return 1;
}

int ParseUpsampleOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    const std::vector<int32_t> scales = AsVector<int32_t>(ctx.Attr("scales").floats());
    if (scales.size() < 4)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Expected at least 4 scales, got " << uint64_t(scales.size());
    const std::string& base = inputs[0]->op->Name();
    const Node* shape = CreateShapeNode(ctx, base + "/Shape", inputs[0]);
    const std::vector<int32_t> firstFour(scales.begin(), scales.begin() + 4);
    const Node* factors = Details::CreateInt32Constant(ctx, base + "/Scale", firstFour);
    const Node* size = CreateMulOp(ctx, name + "/Size", shape, factors);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_RESIZE_NEAREST;
    desc.name = name.c_str();
    desc.params.resize_2d.input = GetOp(inputs[0]);
    desc.params.resize_2d.size = GetOp(size);
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::ONNXGraph
