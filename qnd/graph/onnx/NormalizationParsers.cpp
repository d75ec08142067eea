// BatchNormalization (ONNX input order data, scale, offset, mean, variance)
// and LRN; neither applies the schema's default coefficients.

#include "graph/onnx/OperatorFamilies.h"
#include "graph/onnx/OwnParserSupport.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

int ParseBatchNormOp(ParserContext& ctx)
{
    // The record holds only a pointer to these characters, so the string has to live until
    // CreateOperation has run.
    const std::string name = ctx.OnnxNodeName();
    // Comes before GetInputs so that inputs stored as initializers already have their constant
    // nodes when they are looked up.
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(5);
    const float epsilon = Details::FloatAttribute(ctx, "epsilon");
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_BATCH_NORM;
    desc.name = name.c_str();
    _qnd_op_batch_norm_params& norm = desc.params.batch_norm;
    // The record's fields are filled by meaning, not by position: mean and variance come from
    // inputs 3 and 4, scale and offset from 1 and 2.
    norm.input = GetOp(inputs[0]);
    norm.mean = GetOp(inputs[3]);
    norm.variance = GetOp(inputs[4]);
    norm.scale = GetOp(inputs[1]);
    norm.offset = GetOp(inputs[2]);
    norm.epsilon = epsilon;
    ctx.CreateOperation(desc);
    return 1;
}

int ParseLRNOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(1);
    // Attr yields a reference, so the pointer passed on is never null and the fallback of 0 is not
    // used here.
    const int32_t size = Details::IntAttribute(&ctx.Attr("size"), 0);
    const float alpha = Details::FloatAttribute(ctx, "alpha");
    const float beta = Details::FloatAttribute(ctx, "beta");
    const float bias = Details::FloatAttribute(ctx, "bias");
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_LRN;
    desc.name = name.c_str();
    _qnd_op_lrn_params& lrn = desc.params.lrn;
    lrn.input = GetOp(inputs[0]);
    lrn.size = static_cast<uint32_t>(size);
    lrn.alpha = alpha;
    lrn.beta = beta;
    lrn.bias = bias;
    lrn.flag = 1;
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::ONNXGraph
