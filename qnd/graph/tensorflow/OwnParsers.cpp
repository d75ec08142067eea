// The translators with their own reading of inputs and attributes, apart
// from constants, variables and StridedSlice.

#include <climits>
#include <cstdint>

#include "common/utils/ListUtils.h"
#include "graph/tensorflow/OperatorFamilies.h"
#include "graph/tensorflow/OwnParsers.h"

namespace QND::TFGraph {

namespace {

// The required integer attribute "N": a count of inputs.
int InputCount(ParserContext& ctx)
{
    // The upper bound leaves room for one more: ParseConcatOp asks for count + 1 inputs as an int,
    // which would overflow at INT_MAX. A count of zero passes.
    const int64_t count = ctx.Attr("N").i();
    if (count < 0 || count >= INT_MAX)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad N parameter: " << count;
    return static_cast<int>(count);
}

// Collects the handles of the first count inputs, in order. The index is not checked here, so the
// caller must have fetched at least count inputs. ParseConcatOp fetches one more than it passes,
// which keeps the axis tensor out of the list.
std::vector<_qnd_op*> InputOps(const std::vector<const GraphNode<AbstractOp>*>& inputs, size_t count)
{
    std::vector<_qnd_op*> ops;
    ops.reserve(count);
    for (size_t i = 0; i < count; ++i)
        ops.push_back(GetOp(inputs[i]));
    return ops;
}

// Squeeze, Unsqueeze and Transpose share the axes record.
const GraphNode<AbstractOp>* CreateAxesOp(ParserContext& ctx, _qnd_op_type type, const GraphNode<AbstractOp>* input,
                                          const std::vector<int32_t>& axes)
{
    _qnd_op_desc desc{};
    desc.op_type = type;
    // The descriptor borrows this pointer. NodeName refers to the string inside the GraphDef, so
    // it is still valid when CreateOperation reads it.
    desc.name = ctx.NodeName().c_str();
    desc.params.squeeze.input = GetOp(input);
    // More than the record's five values are refused before any write.
    Copy(axes, desc.params.squeeze.axes);
    // A transpose by {0, 2, 3, 1} sets four axes and num_axes 4; an empty list gives num_axes 0.
    desc.params.squeeze.num_axes = axes.size();
    return ctx.CreateOperation(desc);
}

} // namespace

int ParseIdentityOp(ParserContext& ctx)
{
    return ParseUnaryOp<QND_OP_IDENTITY>(ctx);
}

int ParseBiasAddOp(ParserContext& ctx)
{
    // GetInputs throws unless the node lists exactly two inputs, so both indexes below are in
    // range.
    const auto inputs = ctx.GetInputs(2);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_BIAS_ADD;
    desc.name = ctx.NodeName().c_str();
    desc.params.bias_add.input = GetOp(inputs[0]);
    desc.params.bias_add.bias = GetOp(inputs[1]);
    ctx.CreateOperation(desc);
    return 1;
}

int ParseReshapeOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(2);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_RESHAPE;
    desc.name = ctx.NodeName().c_str();
    desc.params.reshape.input = GetOp(inputs[0]);
    // The shape is wired in as an operation and its values are not read here, so this translator
    // does not ask for a constant.
    desc.params.reshape.shape = GetOp(inputs[1]);
    ctx.CreateOperation(desc);
    return 1;
}

// Splits one node into three operations. For a node "act" these are the Relu "act", the constant
// "act/Relu6_const" and the minimum "act/Min". An input of 8 leaves the Relu as 8 and the Min as
// 6; an input of -2 becomes 0 in the Relu and stays 0.
int ParseRelu6Op(ParserContext& ctx)
{
    const std::string& name = ctx.NodeName();
    const auto inputs = ctx.GetInputs(1);
    _qnd_op_desc relu{};
    relu.op_type = QND_OP_RELU;
    relu.name = name.c_str();
    relu.params.unary.input = GetOp(inputs[0]);
    const GraphNode<AbstractOp>* reluNode = ctx.CreateOperation(relu);

    // The constant takes the type of the Relu's output, so both operands of the Min agree, for
    // half floats as well.
    const _qnd_dtype dtype = GetDType(reluNode);
    const GraphNode<AbstractOp>* six =
        CreateConstant(ctx, name + "/Relu6_const", dtype, QND_LAYOUT_SCALAR, {1}, GetBytes<float>({6.0f}, dtype));

    // Held in a variable because the descriptor keeps only a pointer to the characters; a
    // temporary string would be gone before CreateOperation runs.
    const std::string minName = name + "/Min";
    _qnd_op_desc min{};
    min.op_type = QND_OP_MIN;
    min.name = minName.c_str();
    // The Min takes the Relu node directly, not through the forwarding map. The forwarding has to
    // come last, since ForwardNode throws unless both nodes are already registered.
    min.params.binary.input1 = GetOp(reluNode);
    min.params.binary.input2 = GetOp(six);
    const GraphNode<AbstractOp>* minNode = ctx.CreateOperation(min);
    // Readers of the node's name get the clipped value.
    ctx.ForwardNode(reluNode, minNode);
    return 1;
}

int ParseConvTransposeOp(ParserContext& ctx)
{
    Details::ParseConvTranspose(ctx);
    return 1;
}

int ParseBatchNormOp(ParserContext& ctx)
{
    // TensorFlow's order: x, scale, offset, mean, variance.
    const auto inputs = ctx.GetInputs(5);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_BATCH_NORM;
    desc.name = ctx.NodeName().c_str();
    _qnd_op_batch_norm_params& norm = desc.params.batch_norm;
    norm.input = GetOp(inputs[0]);
    norm.mean = GetOp(inputs[3]);
    norm.variance = GetOp(inputs[4]);
    norm.scale = GetOp(inputs[1]);
    norm.offset = GetOp(inputs[2]);
    // There is no default: Attr throws when the node carries no epsilon.
    norm.epsilon = ctx.Attr("epsilon").f();
    ctx.CreateOperation(desc);
    return 1;
}

int ParseSeluOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(1);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_SELU;
    desc.name = ctx.NodeName().c_str();
    desc.params.selu.input = GetOp(inputs[0]);
    desc.params.selu.alpha = ctx.Attr("alpha").f();
    desc.params.selu.gamma = ctx.Attr("gamma").f();
    ctx.CreateOperation(desc);
    return 1;
}

// With N = 3 the node must list four inputs: 0 to 2 are joined and input 3 is the axis.
int ParseConcatOp(ParserContext& ctx)
{
    const int count = InputCount(ctx);
    // The last input is TensorFlow's axis tensor.
    const auto inputs = ctx.GetInputs(count + 1);
    // The descriptor points into this vector, so it must stay alive and keep its size until
    // CreateOperation returns.
    std::vector<_qnd_op*> ops = InputOps(inputs, size_t(count));
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_CONCAT;
    desc.name = ctx.NodeName().c_str();
    desc.params.concat.num_inputs = ops.size();
    desc.params.concat.inputs = ops.data();
    desc.params.concat.axis = GetOp(inputs[size_t(count)]);
    ctx.CreateOperation(desc);
    return 1;
}

int ParsePackOp(ParserContext& ctx)
{
    const int count = InputCount(ctx);
    const auto inputs = ctx.GetInputs(count);
    std::vector<_qnd_op*> ops = InputOps(inputs, size_t(count));
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_STACK;
    desc.name = ctx.NodeName().c_str();
    desc.params.stack.num_inputs = ops.size();
    desc.params.stack.inputs = ops.data();
    // Unlike ParseConcatOp, the axis is an attribute here and not a tensor, so the node lists
    // exactly N inputs.
    desc.params.stack.axis = Narrow<int32_t>(ctx.Attr("axis").i());
    ctx.CreateOperation(desc);
    return 1;
}

int ParseFillOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(2);
    // The value must be a constant.
    GetConstData<uint8_t>(inputs[1]);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_FILL;
    desc.name = ctx.NodeName().c_str();
    desc.params.fill.shape = GetOp(inputs[0]);
    desc.params.fill.value = GetOp(inputs[1]);
    // The output layout stays Undefined, which the graph builder refuses.
    ctx.CreateOperation(desc);
    return 1;
}

int ParseSqueezeOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(1);
    // The axes come from an attribute, which must be present, while the two translators below read
    // them from the second input.
    CreateAxesOp(ctx, QND_OP_SQUEEZE, inputs[0], ToDims<int32_t>(ctx.Attr("squeeze_dims")));
    return 1;
}

int ParseUnsqueezeOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(2);
    // The axis values are needed during the import, so the second input must be a Const node;
    // GetConstData throws for another type.
    CreateAxesOp(ctx, QND_OP_UNSQUEEZE, inputs[0], GetConstData<int32_t>(inputs[1]));
    return 1;
}

int ParseTransposeOp(ParserContext& ctx)
{
    const auto inputs = ctx.GetInputs(2);
    CreateAxesOp(ctx, QND_OP_TRANSPOSE, inputs[0], GetConstData<int32_t>(inputs[1]));
    return 1;
}

} // namespace QND::TFGraph
