// Gemm and MatMul, both general matrix products; MatMul has no addend and
// the neutral coefficients.

#include "graph/onnx/OperatorFamilies.h"
#include "graph/onnx/OwnParserSupport.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

// Maps the node onto alpha * A * B + beta * C. With no attributes this is A * B + C with neither
// matrix transposed.
int ParseGemmOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    // Runs before GetInputs because weights and addends are commonly stored as initializers and
    // must be nodes by then.
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(3);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_GEMM;
    desc.name = name.c_str();
    _qnd_op_gemm_params& gemm = desc.params.gemm;
    gemm.input_a = GetOp(inputs[0]);
    gemm.input_b = GetOp(inputs[1]);
    gemm.input_c = GetOp(inputs[2]);
    gemm.alpha = Details::FloatAttribute(ctx, "alpha", 1.0f);
    gemm.beta = Details::FloatAttribute(ctx, "beta", 1.0f);
    gemm.transpose_a = static_cast<uint32_t>(Details::IntAttribute(ctx.AttrOpt("transA"), 0));
    gemm.transpose_b = static_cast<uint32_t>(Details::IntAttribute(ctx.AttrOpt("transB"), 0));
    ctx.CreateOperation(desc);
    return 1;
}

// Reuses the Gemm operation, so a change to how QND_OP_GEMM is handled reaches MatMul too.
int ParseMatMul(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(2);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_GEMM;
    desc.name = name.c_str();
    // input_c and both transpose flags are left as desc{} set them, at zero: no addend and no
    // transposition. The result is 1 * A * B, and beta has nothing to scale.
    _qnd_op_gemm_params& gemm = desc.params.gemm;
    gemm.input_a = GetOp(inputs[0]);
    gemm.input_b = GetOp(inputs[1]);
    gemm.alpha = 1.0f;
    gemm.beta = 1.0f;
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::ONNXGraph
