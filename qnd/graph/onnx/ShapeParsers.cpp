// Operators that rearrange data without computing on it: Cast, Concat,
// Reshape (Flatten for the shape (0, -1)), Squeeze, Unsqueeze, Transpose,
// DepthToSpace and SpaceToDepth.

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/utils/TensorBytes.h"
#include "common/utils/layout_utils.h"
#include "graph/onnx/AttributeTable.h"
#include "graph/onnx/OperatorFamilies.h"
#include "graph/onnx/OwnParserSupport.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

namespace {

// Squeeze, Unsqueeze and Transpose share this body. They differ in the attribute that holds the
// list, in the record that receives it, and in whether initializers are parsed first.
int ParseAxesOp(ParserContext& ctx, _qnd_op_type type, const char* attribute, bool initializers)
{
    // A local copy, because desc.name holds only a pointer into it. It has to live until
    // CreateOperation has returned.
    const std::string name = ctx.OnnxNodeName();
    if (initializers)
        ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(1);
    uint64_t count = 0;
    // Slots the attribute does not fill stay 0. Since 0 is also a valid axis, num_axes must travel
    // with the list: a perm of 0, 2, 1 gives count 3 and slots 0, 2, 1, 0, 0.
    int32_t values[5] = {};
    Details::FiveSlotAttribute(ctx, attribute, count, values);
    _qnd_op_desc desc{};
    desc.op_type = type;
    desc.name = name.c_str();
    auto fill = [&](auto& record) {
        record.input = GetOp(inputs[0]);
        record.num_axes = count;
        std::copy(std::begin(values), std::end(values), std::begin(record.axes));
    };
    // The record filled has to match op_type. Unsqueeze has no record of its own here and uses the
    // squeeze one.
    if (type == QND_OP_TRANSPOSE)
        fill(desc.params.transpose);
    else
        fill(desc.params.squeeze);
    ctx.CreateOperation(desc);
    return 1;
}

int ParseBlockOp(ParserContext& ctx, _qnd_op_type type)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    const int32_t blockSize = Details::IntAttribute(&ctx.Attr("blocksize"), 0);
    // Stays 0 for DCR, for a missing attribute and for SpaceToDepth, whose "mode" is not looked
    // at. CRD gives 1, and any other text is refused.
    uint32_t mode = 0;
    if (type == QND_OP_DEPTH_TO_SPACE) {
        if (const onnx::AttributeProto* attribute = ctx.AttrOpt("mode")) {
            if (attribute->s() == "CRD")
                mode = 1;
            else if (attribute->s() != "DCR")
                ThrowUnsupportedAttribute(name, ctx.OnnxNodeOpType(), *attribute);
        }
    }
    _qnd_op_desc desc{};
    desc.op_type = type;
    desc.name = name.c_str();
    desc.params.block.input = GetOp(inputs[0]);
    desc.params.block.block_size = static_cast<uint32_t>(blockSize);
    desc.params.block.mode = mode;
    ctx.CreateOperation(desc);
    return 1;
}

} // namespace

int ParseCastOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    const int64_t to = ctx.Attr("to").i();
    // Checked while still 64 bits wide. Narrowed first, 4294967297 would turn into 1 and pass for
    // an ordinary type code.
    if (!std::in_range<int32_t>(to))
        throw Exception() << "Unsupported ONNX data type: " << to;
    CreateCastOp(ctx, name, inputs[0], ToQndDType(static_cast<int32_t>(to)));
    return 1;
}

int ParseConcatOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(-1);
    // Normalised against the inputs' own rank, that of the first input.
    const uint64_t rank = inputs.empty() ? 4 : ctx.Rank(inputs[0]);
    const int axis = NormalizeAxis(Details::IntAttribute(&ctx.Attr("axis"), 0), rank);
    // The concat record takes its axis as an operand, not as a number, so a one-element constant
    // is added to the graph before the concat itself. With rank 4, an axis of -1 is stored as 3.
    const Node* axisNode = Details::CreateInt32Constant(ctx, name + "/axis", {axis});
    std::vector<_qnd_op*> handles;
    handles.reserve(inputs.size());
    for (const Node* input : inputs)
        handles.push_back(GetOp(input));
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_CONCAT;
    desc.name = name.c_str();
    desc.params.concat.num_inputs = handles.size();
    // The record borrows the vector's storage, so handles must neither grow nor go out of scope
    // before CreateOperation returns.
    desc.params.concat.inputs = handles.data();
    desc.params.concat.axis = GetOp(axisNode);
    // Concatenation keeps the number of axes, so the result gets the rank used above. A later
    // operator that asks for its rank can then resolve negative axes.
    ctx.SetRank(ctx.CreateOperation(desc), rank);
    return 1;
}

int ParseReshapeOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(2);
    _qnd_op_desc desc{};
    desc.name = name.c_str();
    bool flatten = false;
    // The values of a shape computed by a Cast cannot be read here, so it goes on as an operand of
    // a plain reshape. A shape from any other source is read as a constant.
    if (inputs[1]->op->Type() != QND_OP_CAST) {
        std::vector<int32_t> shape;
        AssignData(shape, Details::ConstantOf(inputs[1]).data);
        // Exactly (0, -1): keep the first axis, fold the rest. A longer
        // shape with that start keeps more axes and is a true reshape.
        flatten = shape.size() == 2 && shape[0] == 0 && shape[1] == -1;
    }
    // Flatten takes the data input alone, and the shape operand is dropped. For a 2x3x4 input, (0,
    // -1) means 2x12.
    if (flatten) {
        desc.op_type = QND_OP_FLATTEN;
        desc.params.unary.input = GetOp(inputs[0]);
    } else {
        desc.op_type = QND_OP_RESHAPE;
        desc.params.reshape.input = GetOp(inputs[0]);
        desc.params.reshape.shape = GetOp(inputs[1]);
    }
    ctx.CreateOperation(desc);
    return 1;
}

int ParseSqueezeOp(ParserContext& ctx)
{
    return ParseAxesOp(ctx, QND_OP_SQUEEZE, "axes", false);
}

// The only one of the three axis operators that has its initializers parsed before its inputs are
// fetched.
int ParseUnsqueezeOp(ParserContext& ctx)
{
    return ParseAxesOp(ctx, QND_OP_UNSQUEEZE, "axes", true);
}

int ParseTransposeOp(ParserContext& ctx)
{
    return ParseAxesOp(ctx, QND_OP_TRANSPOSE, "perm", false);
}

int ParseDepthToSpaceOp(ParserContext& ctx)
{
    return ParseBlockOp(ctx, QND_OP_DEPTH_TO_SPACE);
}

int ParseSpaceToDepthOp(ParserContext& ctx)
{
    return ParseBlockOp(ctx, QND_OP_SPACE_TO_DEPTH);
}

} // namespace QND::ONNXGraph
