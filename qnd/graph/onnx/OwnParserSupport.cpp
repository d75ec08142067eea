#include "graph/onnx/OwnParserSupport.h"

#include "common/utils/ListUtils.h"
#include "common/utils/Narrow.h"
#include "common/utils/TensorBytes.h"
#include "graph/OwnParams.h"

namespace QND::ONNXGraph::Details {

const Node* CreateInt32Constant(ParserContext& ctx, const std::string& name, const std::vector<int32_t>& values)
{
    const Bytes bytes = GetBytes<int>(values, QND_DTYPE_INT32);
    return CreateConstant(ctx, name, QND_DTYPE_INT32, QND_LAYOUT_C, {Narrow<unsigned int>(values.size())}, bytes);
}

const ConstParams& ConstantOf(const Node* node)
{
    return node->op->GetParams<ConstParams>();
}

float FloatAttribute(ParserContext& ctx, const std::string& name)
{
    return ctx.Attr(name).f();
}

float FloatAttribute(ParserContext& ctx, const std::string& name, float fallback)
{
    const onnx::AttributeProto* attribute = ctx.AttrOpt(name);
    return attribute ? attribute->f() : fallback;
}

void FiveSlotAttribute(ParserContext& ctx, const std::string& name, uint64_t& count, int32_t (&slots)[5])
{
    const std::vector<int32_t> values = AsVector<int32_t>(ctx.Attr(name).ints());
    Copy(values, slots);
    count = values.size();
}

} // namespace QND::ONNXGraph::Details
