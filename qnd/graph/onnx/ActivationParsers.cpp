// The activations with attributes: Elu, LeakyRelu, ThresholdedRelu and
// Selu read their coefficients (no schema defaults), Clip its limits from
// attributes or from two constant inputs.

#include "common/utils/TensorBytes.h"
#include "graph/OwnParams.h"
#include "graph/onnx/OwnParserSupport.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

namespace {

// Shared body of the operators whose one coefficient is alpha; they differ only in the op type
// passed in. It always fills params.alpha, so a type that is described by another parameter struct
// must not be sent through here.
int ParseAlphaOp(ParserContext& ctx, _qnd_op_type type)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    const float alpha = Details::FloatAttribute(ctx, "alpha");
    _qnd_op_desc desc{};
    desc.op_type = type;
    // The descriptor only borrows this pointer, so name has to stay alive until CreateOperation
    // has returned.
    desc.name = name.c_str();
    desc.params.alpha.input = GetOp(inputs[0]);
    desc.params.alpha.alpha = alpha;
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace

int ParseEluOp(ParserContext& ctx)
{
    return ParseAlphaOp(ctx, QND_OP_ELU);
}

int ParseLeakyReluOp(ParserContext& ctx)
{
    return ParseAlphaOp(ctx, QND_OP_LEAKY_RELU);
}

int ParseThresholdedReluOp(ParserContext& ctx)
{
    return ParseAlphaOp(ctx, QND_OP_THRESHOLDED_RELU);
}

// Kept apart from ParseAlphaOp because of the second coefficient, gamma, and because it fills
// params.selu instead of params.alpha.
int ParseSeluOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    const float alpha = Details::FloatAttribute(ctx, "alpha");
    const float gamma = Details::FloatAttribute(ctx, "gamma");
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_SELU;
    desc.name = name.c_str();
    desc.params.selu.input = GetOp(inputs[0]);
    desc.params.selu.alpha = alpha;
    desc.params.selu.gamma = gamma;
    ctx.CreateOperation(desc);
    return 1;
}

int ParseClipOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    // Comes before GetInputs because the limits may be initializers, which must exist as constants
    // when the inputs are looked up.
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(-1);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_CLIP;
    desc.name = name.c_str();
    _qnd_op_clip_params& clip = desc.params.clip;
    // One input is the form with both limits as attributes, three inputs the form with the limits
    // as constants. Two inputs, a lower limit alone, match neither branch.
    if (inputs.size() == 1) {
        clip.input = GetOp(inputs[0]);
        clip.min = Details::FloatAttribute(ctx, "min");
        clip.max = Details::FloatAttribute(ctx, "max");
    } else if (inputs.size() == 3) {
        const ConstParams& low = Details::ConstantOf(inputs[1]);
        const ConstParams& high = Details::ConstantOf(inputs[2]);
        clip.input = GetOp(inputs[0]);
        // Each limit is read by its own constant's data type, so the two need not match.
        clip.min = GetFloatScalar(low.data, low.dtype);
        clip.max = GetFloatScalar(high.data, high.dtype);
    }
    // Any other count leaves the record without an input, which the graph
    // builder refuses.
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::ONNXGraph
