// Pad with its pads as an attribute: all begins, then all ends, one of
// each per axis of the input's layout.

#include "common/Assert.h"
#include "common/utils/ListUtils.h"
#include "common/utils/Narrow.h"
#include "common/utils/layout_utils.h"
#include "graph/onnx/OwnParserSupport.h"
#include "graph/onnx/AttributeTable.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

int ParsePaddingOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(1);
    std::vector<uint32_t> pads;
    if (const onnx::AttributeProto* attribute = ctx.AttrOpt("pads"))
        pads = AsVector<uint32_t>(attribute->ints());
    // At most five axes, so the record's slots always hold them.
    const uint64_t rank = qnd::GetLayoutNumDims(QND::GetLayout(inputs[0]));
    AssertParamEqual(uint64_t(pads.size()), 2 * rank, "num_dims");

    uint32_t mode = QND_PAD_CONSTANT;
    if (const onnx::AttributeProto* attribute = ctx.AttrOpt("mode")) {
        if (attribute->s() == "reflect")
            mode = QND_PAD_REFLECT;
        else if (attribute->s() == "edge")
            mode = QND_PAD_EDGE;
        else if (attribute->s() != "constant")
            ThrowUnsupportedAttribute(name, ctx.OnnxNodeOpType(), *attribute);
    }
    const float value = Details::FloatAttribute(ctx, "value", 0.0f);

    _qnd_op_desc desc{};
    desc.op_type = QND_OP_PAD;
    desc.name = name.c_str();
    _qnd_op_pad_params& pad = desc.params.pad;
    pad.input = GetOp(inputs[0]);
    pad.mode = mode;
    pad.value = value;
    pad.num_dims = rank;
    Copy(Range(pads.data(), rank), pad.pads_begin);
    Copy(Range(pads.data() + rank, rank), pad.pads_end);
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::ONNXGraph
