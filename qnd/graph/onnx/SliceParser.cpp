// Slice in its two forms: bounds as attributes (made into int32 constants,
// huge ends clamped to the int32 range) or as the five inputs data, starts,
// ends, axes and steps.

#include "graph/onnx/NarrowClip.h"
#include "graph/onnx/OwnParserSupport.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

namespace {

// A bound list the attribute form cannot do without; refused as a bad
// parameter when missing.
std::vector<int32_t> ClippedBounds(ParserContext& ctx, const std::string& name)
{
    const onnx::AttributeProto* attribute = ctx.AttrOpt(name);
    if (attribute == nullptr)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Attribute not found: " << name;
    return AsClippedVector<int32_t>(attribute->ints());
}

} // namespace

int ParseSliceOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(-1);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_SLICE;
    desc.name = name.c_str();
    _qnd_op_slice_params& slice = desc.params.slice;
    if (inputs.size() == 1) {
        const std::vector<int32_t> starts = ClippedBounds(ctx, "starts");
        const std::vector<int32_t> ends = ClippedBounds(ctx, "ends");
        if (starts.size() != ends.size())
            throw Exception() << "Attributes \"starts\" size: " << uint64_t(starts.size()) << " and \"ends\" size: "
                              << uint64_t(ends.size()) << " mismatch.";
        slice.input = GetOp(inputs[0]);
        if (const onnx::AttributeProto* axes = ctx.AttrOpt("axes")) {
            const std::vector<int32_t> values = AsClippedVector<int32_t>(axes->ints());
            slice.axes = GetOp(Details::CreateInt32Constant(ctx, name + "/axes", values));
        }
        slice.begin = GetOp(Details::CreateInt32Constant(ctx, name + "/starts", starts));
        slice.end = GetOp(Details::CreateInt32Constant(ctx, name + "/ends", ends));
        const std::vector<int32_t> ones(starts.size(), 1);
        slice.strides = GetOp(Details::CreateInt32Constant(ctx, name + "/strides", ones));
    } else if (inputs.size() == 5) {
        slice.input = GetOp(inputs[0]);
        slice.begin = GetOp(inputs[1]);
        slice.end = GetOp(inputs[2]);
        slice.axes = GetOp(inputs[3]);
        slice.strides = GetOp(inputs[4]);
    }
    // Any other count leaves the record without operands, which the graph
    // builder refuses.
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace QND::ONNXGraph
