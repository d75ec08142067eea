// Resize with the output size as its fourth input, and Upsample with whole
// scale factors as an attribute, made into a nearest-neighbour resize to
// the input's shape times the scales.

#include <cmath>

#include "common/utils/Narrow.h"
#include "graph/onnx/AttributeTable.h"
#include "graph/onnx/OperatorFamilies.h"
#include "graph/onnx/OwnParserSupport.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

namespace {

template <class T>
struct Choice
{
    const char* text;
    T value;
};

// The value of a string attribute among its choices; the fallback when
// absent, refused when it is none of them.
template <class T, size_t N>
T Choose(ParserContext& ctx, const std::string& node, const char* name, const Choice<T> (&choices)[N], T fallback)
{
    const onnx::AttributeProto* attribute = ctx.AttrOpt(name);
    if (!attribute)
        return fallback;
    for (const Choice<T>& choice : choices)
        if (attribute->s() == choice.text)
            return choice.value;
    ThrowUnsupportedAttribute(node, ctx.OnnxNodeOpType(), *attribute);
}

constexpr Choice<_qnd_resize_coordinates> kCoordinates[] = {
    {"half_pixel", QND_RESIZE_HALF_PIXEL},
    {"asymmetric", QND_RESIZE_ASYMMETRIC},
    {"align_corners", QND_RESIZE_ALIGN_CORNERS},
    {"pytorch_half_pixel", QND_RESIZE_PYTORCH_HALF_PIXEL},
};

constexpr Choice<_qnd_resize_rounding> kRoundings[] = {
    {"round_prefer_floor", QND_RESIZE_ROUND_PREFER_FLOOR},
    {"round_prefer_ceil", QND_RESIZE_ROUND_PREFER_CEIL},
    {"floor", QND_RESIZE_FLOOR},
    {"ceil", QND_RESIZE_CEIL},
};

} // namespace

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
    _qnd_op_resize_2d_params& resize = desc.params.resize_2d;
    resize.input = GetOp(inputs[0]);
    resize.size = GetOp(inputs[1]);
    // ONNX's defaults: half-pixel centres, ties to the lower cell, the
    // cubic coefficient -0.75.
    resize.coordinates = Choose(ctx, name, "coordinate_transformation_mode", kCoordinates, QND_RESIZE_HALF_PIXEL);
    if (desc.op_type == QND_OP_RESIZE_NEAREST)
        resize.rounding = Choose(ctx, name, "nearest_mode", kRoundings, QND_RESIZE_ROUND_PREFER_FLOOR);
    if (const onnx::AttributeProto* coefficient = ctx.AttrOpt("cubic_coeff_a")) {
        // The record reads 0 as the default; a kernel of coefficient 0 is
        // not offered.
        if (coefficient->f() == 0.0f || !std::isfinite(coefficient->f()))
            ThrowUnsupportedAttribute(name, ctx.OnnxNodeOpType(), *coefficient);
        resize.cubic_coeff_a = coefficient->f();
    }
    ctx.CreateOperation(desc);
    return 1;
}

int ParseUpsampleOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    if (const onnx::AttributeProto* mode = ctx.AttrOpt("mode"))
        if (mode->s() != "nearest")
            ThrowUnsupportedAttribute(name, ctx.OnnxNodeOpType(), *mode);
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
    // Upsampling repeats each input cell: output x reads floor(x / scale).
    desc.params.resize_2d.coordinates = QND_RESIZE_ASYMMETRIC;
    desc.params.resize_2d.rounding = QND_RESIZE_FLOOR;
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::ONNXGraph
