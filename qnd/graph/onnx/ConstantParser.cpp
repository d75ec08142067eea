// The Constant operator: the first value attribute present decides the
// constant, in the order sparse, tensor, float, floats, int, ints, strings.

#include "common/utils/Narrow.h"
#include "common/utils/TensorBytes.h"
#include "graph/onnx/OwnParserSupport.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

int ParseConstantOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    if (ctx.AttrOpt("sparse_value"))
        throw Exception(QND_ERROR_UNSUPPORTED) << "Sparse tensor is not supported";
    if (const onnx::AttributeProto* value = ctx.AttrOpt("value")) {
        ParseConstant(ctx, name, value->t());
        return 1;
    }
    if (const onnx::AttributeProto* value = ctx.AttrOpt("value_float")) {
        CreateConstant(ctx, name, QND_DTYPE_FLOAT32, QND_LAYOUT_SCALAR, {}, std::vector<float>{value->f()});
        return 1;
    }
    if (const onnx::AttributeProto* values = ctx.AttrOpt("value_floats")) {
        const std::vector<float> data(values->floats().begin(), values->floats().end());
        CreateConstant(ctx, name, QND_DTYPE_FLOAT32, QND_LAYOUT_C, {Narrow<unsigned int>(data.size())}, data);
        return 1;
    }
    if (const onnx::AttributeProto* value = ctx.AttrOpt("value_int")) {
        const Bytes bytes = GetBytes<int>({Narrow<int32_t>(value->i())}, QND_DTYPE_INT32);
        CreateConstant(ctx, name, QND_DTYPE_INT32, QND_LAYOUT_SCALAR, {}, bytes);
        return 1;
    }
    if (const onnx::AttributeProto* values = ctx.AttrOpt("value_ints")) {
        Details::CreateInt32Constant(ctx, name, AsVector<int32_t>(values->ints()));
        return 1;
    }
    if (ctx.AttrOpt("value_string") || ctx.AttrOpt("value_strings"))
        throw Exception(QND_ERROR_UNSUPPORTED) << "String tensor is not supported ";
    // Nothing to make: the node cannot be skipped, since its output may be
    // read later.
    throw Exception(QND_ERROR_BAD_PARAMETER) << "Constant has no value attribute";
}

} // namespace QND::ONNXGraph
