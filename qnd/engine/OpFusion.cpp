/*
 * Matches the abstract nodes at the current conversion position by type and input name, then adds
 * the compute nodes that replace them. The entry points for convolution, matrix multiply, clip,
 * minimum and maximum ask the factory what the back end registers, and use a fused form only if it
 * is there and the pattern fits. Matching is finished before the compute graph or the caller's
 * input list is touched, so a result of 0 lets the caller try its next choice with unchanged
 * state. A fused node takes the name of the last node it replaces, since inputs are looked up by
 * name.
 */
#include "engine/OpFusion.h"

#include <optional>
#include <string>

#include "common/Exception.h"
#include "engine/Converters.h"

namespace QND {

namespace Converters {

namespace {

using AbstractNodePtr = const GraphNode<AbstractOp>*;

const std::string& NameOf(AbstractNodePtr node)
{
    return node->op->Name();
}

_qnd_op_type TypeOf(AbstractNodePtr node)
{
    return node->op->Type();
}

// The slope of a split leaky ReLU: a one-element float constant with
// 0 <= alpha <= 1, for which max(alpha * x, x) is the leaky ReLU. Any
// other constant (a slope above 1, below 0 or not a number, several
// elements, too few bytes) leaves the nodes as they are.
std::optional<float> LeakyReluSlope(AbstractNodePtr constant)
{
    const std::optional<float> alpha = GetSingleFloat(ConverterContext::GetAbstractParams<ConstParams>(constant));
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused too. With alpha 0.2, x = -5 gives max(-1, -5) = -1 and x = 5 gives max(1, 5) = 5, as
    // a leaky ReLU does; with alpha 2, x = 5 would give 10.
    if (!alpha || !(*alpha >= 0.0f && *alpha <= 1.0f))
        return std::nullopt;
    return alpha;
}

// The bias addition folded into a fused convolution: `bias` points at the
// output of the compute node of the BiasAdd's bias, which joins the inputs.
void FuseBias(const ConverterContext& context, FusedConvParams& fused, AbstractNodePtr bias_add,
              ComputeInputs& inputs)
{
    const auto& params = ConverterContext::GetAbstractParams<BiasAddParams>(bias_add);
    // A convolution's output always has its spatial axes: a bias addition
    // producing layout C cannot follow one.
    if (params.layout == QND_LAYOUT_C)
        throw Exception() << "Cannot fuse bias addition " << params.name << " of layout " << params.layout
                          << " into a convolution";
    // The same node is recorded twice: fused.bias gives the operation its tensor, and the entry in
    // inputs gives the graph its edge. It lands after the input and the filter already in the
    // list.
    const ComputeNode* bias = context.GetComputeNode(params.bias);
    fused.bias = bias->GetOutput();
    inputs.push_back(bias);
}

// Copies only the ConvParams part; the bias and the activation keep the defaults of a new
// FusedConvParams until the caller fills them, so a convolution fused with its bias alone leaves
// the activation untouched.
FusedConvParams FusedFrom(const ConvParams& conv)
{
    FusedConvParams fused;
    static_cast<ConvParams&>(fused) = conv;
    return fused;
}

// The constant of a minimum or maximum that becomes a clip bound, and its
// other input.
struct ScalarOperand
{
    AbstractNodePtr scalar = nullptr;
    AbstractNodePtr other = nullptr;
};

// Exactly one of the node's two inputs is scalar: that one (the first when
// both were candidates) and the other.
std::optional<ScalarOperand> SplitScalarOperand(AbstractNodePtr node)
{
    if (node->inputs.size() != 2)
        return std::nullopt;
    const bool first = IsScalar(node->inputs[0]);
    const bool second = IsScalar(node->inputs[1]);
    // Equal flags mean that both inputs are scalar or neither is; in both cases there is no single
    // bound to pick, and the result is empty.
    if (first == second)
        return std::nullopt;
    if (first)
        return ScalarOperand{node->inputs[0], node->inputs[1]};
    return ScalarOperand{node->inputs[1], node->inputs[0]};
}

// Whether any abstract node but `reader` reads the node of that name.
bool HasOtherReaders(const Graph<AbstractOp>& graph, const std::string& name, AbstractNodePtr reader)
{
    // Readers are compared by node address, so a reader that uses the value through two of its
    // inputs still counts as the one expected reader.
    for (const GraphNode<AbstractOp>* consumer : graph.GetNodeOutputs(name))
        if (consumer != reader)
            return true;
    return false;
}

} // namespace

// Copies alpha, and gamma for SELU, out of the activation's own record. The type is passed
// separately and decides which record type is requested, so it has to be the type of that same
// node.
template <class Fused>
void SetActivationParams(const ConverterContext&, Fused& fused, _qnd_op_type type,
                         const GraphNode<AbstractOp>* activation)
{
    ActivationParams& target = fused.activation;
    switch (type) {
    case QND_OP_ELU:
        target.alpha = ConverterContext::GetAbstractParams<EluParams>(activation).alpha;
        break;
    case QND_OP_LEAKY_RELU:
        target.alpha = ConverterContext::GetAbstractParams<LeakyReluParams>(activation).alpha;
        break;
    case QND_OP_SELU: {
        const auto& selu = ConverterContext::GetAbstractParams<SeluParams>(activation);
        target.alpha = selu.alpha;
        target.gamma = selu.gamma;
        break;
    }
    case QND_OP_THRESHOLDED_RELU:
        target.alpha = ConverterContext::GetAbstractParams<ThresholdedReluParams>(activation).alpha;
        break;
    // These activations take no values from their records, so alpha and gamma stay as they were.
    case QND_OP_LOG_SOFTMAX:
    case QND_OP_RELU:
    case QND_OP_SIGMOID:
    case QND_OP_SOFTPLUS:
    case QND_OP_SOFTSIGN:
    case QND_OP_TANH:
        break;
    // An activation that the factory accepts for fusing also needs a case above; without one,
    // conversion stops here instead of running with default parameters.
    default:
        throw Exception() << "Unsupported activation type: " << PrintableOpType(type);
    }
}

// The template's body is visible only in this source file, so each record type used elsewhere
// needs an instantiation here.
template void SetActivationParams<FusedConvParams>(const ConverterContext&, FusedConvParams&, _qnd_op_type,
                                                   const GraphNode<AbstractOp>*);
template void SetActivationParams<FusedGemmParams>(const ConverterContext&, FusedGemmParams&, _qnd_op_type,
                                                   const GraphNode<AbstractOp>*);

// Works on three nodes in a fixed order, Const, Mul, Max, and replaces them with one compute node
// that reads x directly; neither the constant nor the product gets a compute node from here.
uint64_t ConvertLeakyReluSplit(const ConverterContext& context)
{
    if (context.NumNodesLeft() < 3)
        return 0;
    const AbstractNodePtr constant = context.GetAbstractNode(0);
    const AbstractNodePtr mul = context.GetAbstractNode(1);
    const AbstractNodePtr max = context.GetAbstractNode(2);
    if (TypeOf(mul) != QND_OP_MUL || TypeOf(max) != QND_OP_MAX)
        return 0;
    // The operand order is part of the pattern: the constant must be the Mul's input 0, and x its
    // input 1. The size test stands before the first use of inputs[1]. Max must then read the
    // product first and the same x second, otherwise the result would mix two different values.
    if (!IsInputNamed(mul, 0, NameOf(constant)) || mul->inputs.size() < 2 ||
        !IsInputNamed(max, 1, NameOf(mul->inputs[1])) || !IsInputNamed(max, 0, NameOf(mul)))
        return 0;
    const std::optional<float> alpha = LeakyReluSlope(constant);
    if (!alpha)
        return 0;

    const auto& max_params = ConverterContext::GetAbstractParams<MaxParams>(max);
    const ComputeNode* x = context.GetComputeNode(NameOf(mul->inputs[1]));
    // Name, data type and layout come from the Max because its output is the one that later nodes
    // ask for.
    LeakyReluParams params;
    params.name = max_params.name;
    params.dtype = max_params.dtype;
    params.layout = max_params.layout;
    params.input = x->GetOutput();
    params.alpha = *alpha;
    context.AddComputeNode({x}, params, false);
    return 3;
}

// Matches all five nodes before it touches `inputs`. The bias is appended only once success is
// certain, so after a 0 the caller can pass the same list to the next pattern without a stray
// entry.
uint64_t ConvertFusedConvOpWithLeakyReluSplit(const ConverterContext& context, const ConvParams& conv,
                                              ComputeInputs& inputs)
{
    if (context.NumNodesLeft() < 5)
        return 0;
    const AbstractNodePtr node = context.GetAbstractNode(0);
    const AbstractNodePtr bias_add = context.GetAbstractNode(1);
    const AbstractNodePtr constant = context.GetAbstractNode(2);
    const AbstractNodePtr mul = context.GetAbstractNode(3);
    const AbstractNodePtr max = context.GetAbstractNode(4);
    if (TypeOf(bias_add) != QND_OP_BIAS_ADD || TypeOf(constant) != QND_OP_CONST || TypeOf(mul) != QND_OP_MUL ||
        TypeOf(max) != QND_OP_MAX)
        return 0;
    if (!IsInputNamed(bias_add, 0, NameOf(node)) || !IsInputNamed(mul, 0, NameOf(constant)) ||
        !IsInputNamed(mul, 1, NameOf(bias_add)) || !IsInputNamed(max, 0, NameOf(mul)) ||
        !IsInputNamed(max, 1, NameOf(bias_add)))
        return 0;
    const std::optional<float> alpha = LeakyReluSlope(constant);
    if (!alpha)
        return 0;
    // The fused node keeps only the last output: the ones before it must
    // have no readers outside the pattern.
    const Graph<AbstractOp>& graph = context.AbstractGraph();
    if (HasOtherReaders(graph, NameOf(node), bias_add) || HasOtherReaders(graph, NameOf(mul), max))
        return 0;
    // The bias addition has two legitimate readers, the Mul and the Max, so the single-reader
    // helper does not fit here.
    for (const GraphNode<AbstractOp>* consumer : graph.GetNodeOutputs(NameOf(bias_add)))
        if (consumer != mul && consumer != max)
            return 0;

    FusedConvParams fused = FusedFrom(conv);
    fused.name = NameOf(max);
    FuseBias(context, fused, bias_add, inputs);
    fused.activation.type = QND_OP_LEAKY_RELU;
    fused.activation.alpha = *alpha;
    context.AddComputeNode(inputs, fused, false);
    return 5;
}

// Folds in steps: first an optional bias addition, then an optional activation. A node after the
// bias addition that does not qualify is no failure; the fusion then ends with the bias and leaves
// that node for its own conversion.
uint64_t ConvertFusedConvOp(const ConverterContext& context, const ConvParams& conv, ComputeInputs& inputs)
{
    if (context.NumNodesLeft() < 2)
        return 0;
    const OpFactory& factory = context.Factory();
    const AbstractNodePtr node = context.GetAbstractNode(0);
    const AbstractNodePtr next = context.GetAbstractNode(1);
    const _qnd_op_type next_type = TypeOf(next);
    const bool has_bias = next_type == QND_OP_BIAS_ADD;
    // Whatever follows must read the convolution as its input 0; merely standing next to it in
    // node order proves no connection.
    if (!(has_bias || factory.IsRegisteredFuseOp(next_type)) || !IsInputNamed(next, 0, NameOf(node)))
        return 0;
    // The fused node keeps only the last output: the convolution's own
    // must have no other reader (nor the bias addition's, to fuse further).
    const Graph<AbstractOp>& graph = context.AbstractGraph();
    if (HasOtherReaders(graph, NameOf(node), next))
        return 0;

    FusedConvParams fused = FusedFrom(conv);
    // Counts the abstract nodes folded so far, starting with the convolution. Conv, BiasAdd, Relu
    // goes 1, 2, 3; Conv, Relu goes 1, 2; Conv, BiasAdd and an unrelated node stops at 2.
    uint64_t consumed = 1;
    if (has_bias) {
        fused.name = NameOf(next);
        FuseBias(context, fused, next, inputs);
        consumed = 2;
    }
    // With a bias, consumed is 2, so this guarantees that node 2 exists before it is fetched.
    // Without one, consumed is 1 and the check at the top has already ensured a second node.
    if (context.NumNodesLeft() > consumed) {
        const AbstractNodePtr candidate = has_bias ? context.GetAbstractNode(2) : next;
        // Without a bias the candidate is `next`, which has already passed the same three tests:
        // fusable type, input name and no other reader.
        const bool counts = !has_bias || (factory.IsRegisteredFuseOp(TypeOf(candidate)) &&
                                          IsInputNamed(candidate, 0, NameOf(next)) &&
                                          !HasOtherReaders(graph, NameOf(next), candidate));
        if (counts) {
            fused.name = NameOf(candidate);
            fused.activation.type = TypeOf(candidate);
            SetActivationParams(context, fused, TypeOf(candidate), candidate);
            consumed += 1;
        }
    }
    context.AddComputeNode(inputs, fused, false);
    return consumed;
}

// Builds the rewired record and the input list once and offers both to each fusion in turn; the
// unfused convolution is the fallback when the back end has no fused operation or no pattern fits.
template <class X>
uint64_t ConvertConvOp(const ConverterContext& context)
{
    const X& source = context.GetAbstractParams<X>();
    const ComputeNode* input = context.GetComputeNode(source.input);
    const ComputeNode* filter = context.GetComputeNode(source.weights);
    // A copy is changed, while `source` stays as the abstract graph holds it and is still handed
    // to ConvertConvOpParams for reading.
    X params = source;
    ConvertConvOpParams(params, source, input, filter);
    ComputeInputs inputs = {input, filter};
    if (context.Factory().IsRegisteredOp<FusedConvParams>(false)) {
        // The five-node pattern has to be tried first. The shorter one would accept its leading
        // Conv and BiasAdd, return 2 and leave the Const, Mul and Max to be converted separately.
        if (const uint64_t consumed = ConvertFusedConvOpWithLeakyReluSplit(context, params, inputs))
            return consumed;
        if (const uint64_t consumed = ConvertFusedConvOp(context, params, inputs))
            return consumed;
    }
    // Both attempts returned 0, so the list still holds just the input and the filter and can be
    // moved from.
    context.AddComputeNode(std::move(inputs), params, false);
    return 1;
}

template uint64_t ConvertConvOp<ConvParams>(const ConverterContext&);
template uint64_t ConvertConvOp<Conv2DDepthwiseParams>(const ConverterContext&);

// Fuses with a directly following activation if the back end has the fused operation, and
// otherwise adds the plain multiply. Both paths use the same rewired record and inputs.
uint64_t ConvertGemmOp(const ConverterContext& context)
{
    GemmParams params = context.GetAbstractParams<GemmParams>();
    ComputeInputs inputs;
    context.Rewire(params.input_a, inputs);
    context.Rewire(params.input_b, inputs);
    // The third operand is optional; a null pointer must not reach Rewire.
    if (params.input_c)
        context.Rewire(params.input_c, inputs);

    const OpFactory& factory = context.Factory();
    if (context.NumNodesLeft() >= 2 && factory.IsRegisteredOp<FusedGemmParams>(false)) {
        const AbstractNodePtr next = context.GetAbstractNode(1);
        if (factory.IsRegisteredFuseOp(TypeOf(next)) && IsInputNamed(next, 0, NameOf(context.GetAbstractNode(0)))) {
            FusedGemmParams fused;
            // Assigned after the Rewire calls, so the fused record carries the rewired operands
            // and not those of the abstract graph.
            static_cast<GemmParams&>(fused) = params;
            fused.name = NameOf(next);
            fused.activation.type = TypeOf(next);
            SetActivationParams(context, fused, TypeOf(next), next);
            context.AddComputeNode(std::move(inputs), fused, false);
            return 2;
        }
    }
    context.AddComputeNode(std::move(inputs), params, false);
    return 1;
}

uint64_t ConvertClipOp(const ConverterContext& context)
{
    if (!context.Factory().IsRegisteredOp<ClipParams>(false))
        return ConvertDefusedClipOp(context);
    ClipParams params = context.GetAbstractParams<ClipParams>();
    ComputeInputs inputs;
    context.Rewire(params.input, inputs);
    context.AddComputeNode(std::move(inputs), params, false);
    return 1;
}

// Computes max(min(x, clip.max), clip.min). For a clip to [0, 6], x = 8 becomes 6 and stays 6,
// while x = -3 stays -3 and then becomes 0. The result is 1 because a single abstract node is
// consumed, however many compute nodes are made.
uint64_t ConvertDefusedClipOp(const ConverterContext& context)
{
    const auto& clip = context.GetAbstractParams<ClipParams>();
    const std::string& name = clip.name;
    const ComputeNode* x = context.GetComputeNode(clip.input);
    // The helper nodes derive their names from the clip's, which keeps those of two differently
    // named clips apart.
    const ComputeNode* upper = CreateScalarNode(context, name + "/min_c", clip.dtype, clip.max);
    const ComputeNode* lower = CreateScalarNode(context, name + "/max_c", clip.dtype, clip.min);

    MinParams min;
    min.name = name + "/min";
    min.dtype = clip.dtype;
    min.layout = clip.layout;
    min.input1 = x->GetOutput();
    min.input2 = upper->GetOutput();
    const ComputeNode* minimum = context.AddComputeNode({x, upper}, min, false);

    MaxParams max;
    // The last step takes the clip's own name, so nodes that read the clip find this output.
    max.name = name;
    max.dtype = clip.dtype;
    max.layout = clip.layout;
    max.input1 = minimum->GetOutput();
    max.input2 = lower->GetOutput();
    context.AddComputeNode({minimum, lower}, max, false);
    return 1;
}

// Starts at the inner Min or Max, whose scalar constant was converted earlier, and consumes that
// node, the outer constant and the outer operation. Both nestings give the same clip as long as
// the lower bound does not exceed the upper.
uint64_t ConvertFusedClipOp(const ConverterContext& context)
{
    if (context.NumNodesLeft() < 3)
        return 0;
    const AbstractNodePtr first = context.GetAbstractNode(0);
    const AbstractNodePtr between = context.GetAbstractNode(1);
    const AbstractNodePtr last = context.GetAbstractNode(2);
    const _qnd_op_type first_type = TypeOf(first);
    const _qnd_op_type last_type = TypeOf(last);
    if (!((first_type == QND_OP_MIN && last_type == QND_OP_MAX) ||
          (first_type == QND_OP_MAX && last_type == QND_OP_MIN)))
        return 0;
    const std::optional<ScalarOperand> inner = SplitScalarOperand(first);
    const std::optional<ScalarOperand> outer = SplitScalarOperand(last);
    // The outer operation must take its non-scalar input from the inner one; otherwise the two
    // bounds apply to different values.
    if (!inner || !outer || NameOf(outer->other) != NameOf(first))
        return 0;
    // The node between the two is consumed without a compute node of its
    // own: it must be the outer bound itself.
    if (NameOf(between) != NameOf(outer->scalar))
        return 0;

    const std::optional<float> inner_value =
        GetSingleFloat(ConverterContext::GetAbstractParams<ConstParams>(inner->scalar));
    const std::optional<float> outer_value =
        GetSingleFloat(ConverterContext::GetAbstractParams<ConstParams>(outer->scalar));
    if (!inner_value || !outer_value)
        return 0;
    // The Max's constant is the lower bound, the Min's the upper; inverted
    // bounds (or not a number) are no clip: max(min(x, 0), 6) is 6 everywhere.
    const float lower = first_type == QND_OP_MAX ? *inner_value : *outer_value;
    // For Min(x, 6) followed by Max(.., 0), the inner value 6 is the upper bound and the outer
    // value 0 the lower. For Max(x, 0) followed by Min(.., 6) the roles swap, and the bounds are
    // again 0 and 6.
    const float upper = first_type == QND_OP_MIN ? *inner_value : *outer_value;
    if (!(lower <= upper))
        return 0;
    // The inner constant already has a compute node, which the clip makes
    // useless: it is removed, so the rewrite applies only when nothing else
    // reads the constant, abstract or converted.
    const std::string& inner_name = NameOf(inner->scalar);
    const ComputeNode* inner_node = context.GetComputeNode(inner_name);
    // The abstract graph shows readers by node, converted or not, and the compute graph shows
    // operations already built on the constant; both must be free of other users. A compute node
    // with inputs of its own is not a plain leaf and is left alone.
    if (HasOtherReaders(context.AbstractGraph(), inner_name, first) ||
        !context.Compute().GetNodeOutputs(inner_name).empty() || !inner_node->inputs.empty())
        return 0;

    const auto& last_params = last->op->GetBasicParams();
    const ComputeNode* x = context.GetComputeNode(NameOf(inner->other));
    ClipParams clip;
    clip.name = last_params.name;
    clip.dtype = last_params.dtype;
    clip.layout = last_params.layout;
    clip.input = x->GetOutput();
    clip.min = lower;
    clip.max = upper;

    // Removal comes after the last test that can return 0, since a failed match must leave the
    // constant for the ordinary conversion.
    context.Compute().RemoveNode(inner_node);
    context.AddComputeNode({x}, clip, false);
    return 3;
}

// The fused clip is tried only where the back end has a clip; a result of 0 falls through to the
// ordinary two-input conversion.
uint64_t ConvertMaxOp(const ConverterContext& context)
{
    if (context.Factory().IsRegisteredOp<ClipParams>(false))
        if (const uint64_t consumed = ConvertFusedClipOp(context))
            return consumed;
    return ConvertBinaryOp<MaxParams>(context);
}

uint64_t ConvertMinOp(const ConverterContext& context)
{
    if (context.Factory().IsRegisteredOp<ClipParams>(false))
        if (const uint64_t consumed = ConvertFusedClipOp(context))
            return consumed;
    return ConvertBinaryOp<MinParams>(context);
}

} // namespace Converters

} // namespace QND
