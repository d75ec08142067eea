// The operation copiers and their table.

#include "graph/OpCopiers.h"

#include <array>
#include <memory>
#include <vector>

#include "common/Exception.h"

namespace QND {

namespace {

using CopyInputs = std::vector<const AbstractNode*>;

// Re-points one tensor slot of a copied record at the target node standing
// for its producer and lists that node as an input; an empty slot stays
// empty and adds nothing.
void Repoint(AbstractGraph& target, const CopyMap* map, const Tensor*& slot, CopyInputs& inputs)
{
    if (!slot)
        return;
    // The look-up goes by the source tensor, so it has to come before the slot is overwritten
    // below.
    const AbstractNode* node = GetCopyNode(target, slot, map);
    inputs.push_back(node);
    // From here on the copied record reads the target's tensor and no longer refers to the source
    // graph through this slot.
    slot = node->GetOutput();
}

template <class X>
const AbstractOp* AddCopy(AbstractGraph& target, X&& params, CopyInputs&& inputs)
{
    // The node holds the operation; the caller gets a plain pointer to it and must not delete it.
    return target.AddNode(std::move(inputs), MakeAbstractOp(std::forward<X>(params)))->op.get();
}

// The record's copy, renamed for the target.
template <class X>
X CopyRecord(const AbstractGraph& target, const AbstractNode* source)
{
    // Taken by value, so that renaming and re-pointing change the copy and leave the source's
    // record as it was.
    X params = source->op->GetParams<X>();
    params.name = CopyName(target, params.name);
    return params;
}

// Copiers of records whose slots are listed here, in record order.
template <class X, class... Slots>
const AbstractOp* CopySlots(AbstractGraph& target, const AbstractNode* source, const CopyMap* map, Slots... slots)
{
    // The fold over the slots runs left to right, so the order in which a copier lists its slots
    // becomes the order of the new node's inputs. All look-ups are done before AddCopy is reached,
    // so a producer that is not found throws while the target is still unchanged.
    X params = CopyRecord<X>(target, source);
    CopyInputs inputs;
    (Repoint(target, map, params.*slots, inputs), ...);
    return AddCopy(target, std::move(params), std::move(inputs));
}

} // namespace

std::string CopyName(const AbstractGraph& target, const std::string& name)
{
    // Slashes already in the name stay: graph G and name block/conv give G/block/conv.
    return GetGraphName(target) + "/" + name;
}

// Copiers call this for each tensor they re-point, so a producer has to be in the target before
// its consumers are copied. With a map the producer's identity decides and names serve only for
// the error text; without one the names alone decide.
const AbstractNode* GetCopyNode(AbstractGraph& target, const Tensor* tensor, const CopyMap* map)
{
    if (!tensor)
        return nullptr;
    const AbstractTensor* produced = AsAbstractTensor(tensor);
    // The producer can only be asked of a tensor that belongs to an abstract operation; for others
    // the cast yields null and there is nothing to match by.
    if (!produced)
        throw Exception() << "Tensor is not an output of a graph operation";
    const AbstractOp* producer = produced->GetOperation();
    if (map) {
        // A miss in the map does not fall back to names, since a node of the same name could stand
        // for a different operation.
        if (const AbstractNode* node = map->Find(producer))
            return node;
        throw Exception() << "Operation not found: " << CopyName(target, producer->Name())
                          << Details::kNodeNotFoundHint;
    }
    // The plain name is tried first because placeholders are copied without the graph prefix. For
    // producer x and target G, a node x wins over a node G/x.
    if (target.DoesNodeExist(producer->Name()))
        return target.GetNode(producer->Name());
    return target.GetNode(CopyName(target, producer->Name()));
}

// The slot is named through X itself, which matters for FlattenParams: its own input hides the
// inherited one, so the slot that is really used gets re-pointed and the inherited one stays null.
template <class X>
const AbstractOp* CopyUnaryOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    return CopySlots<X>(target, source, map, &X::input);
}

template <class X>
const AbstractOp* CopyBinaryOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    // Operand order has to be kept, as Sub, Div or Pow give another result when their inputs are
    // swapped.
    return CopySlots<X>(target, source, map, &X::input1, &X::input2);
}

template <class X>
const AbstractOp* CopyPoolingOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    return CopySlots<X>(target, source, map, &X::input);
}

template <class X>
const AbstractOp* CopyReduceOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    return CopySlots<X>(target, source, map, &X::input);
}

template <class X>
const AbstractOp* CopyResizeOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    // The size slot comes second; when it is null the node gets the image input alone.
    return CopySlots<X>(target, source, map, &X::input, &X::size);
}

// For records that list their own slots, so the number of inputs may differ from one record to the
// next. Null slots are passed over as in the other copiers.
template <class X>
const AbstractOp* CopyOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    X params = CopyRecord<X>(target, source);
    CopyInputs inputs;
    // The slots are taken from the copy and bound by reference, so Repoint writes into the record
    // that is about to be added.
    for (const Tensor*& slot : params.GetInputs())
        Repoint(target, map, slot, inputs);
    // One record type serves all custom operations, so the type code cannot follow from X and is
    // handed over from the source operation.
    if constexpr (std::is_same_v<X, CustomParams>)
        return target.AddNode(std::move(inputs), MakeAbstractOp(std::move(params), source->op->Type()))->op.get();
    else
        return AddCopy(target, std::move(params), std::move(inputs));
}

const AbstractOp* CopyBatchNormOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    using X = BatchNormParams;
    // With scale and offset null and the others set, the node gets three inputs: input, mean and
    // variance.
    return CopySlots<X>(target, source, map, &X::input, &X::mean, &X::variance, &X::scale, &X::offset);
}

const AbstractOp* CopyBiasAddOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    return CopySlots<BiasAddParams>(target, source, map, &BiasAddParams::input, &BiasAddParams::bias);
}

const AbstractOp* CopyConstOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    // The record's copy owns its own dimensions and data bytes.
    (void)map;
    // A constant reads no tensors, so it needs no look-up and can be copied before anything else.
    return AddCopy(target, CopyRecord<ConstParams>(target, source), CopyInputs());
}

const AbstractOp* CopyPlaceholderOp(AbstractGraph& target, const AbstractNode* source, const CopyMap*)
{
    // A graph input keeps its name.
    PlaceholderParams params = source->op->GetParams<PlaceholderParams>();
    // Keeping the name is what lets GetCopyNode find this node by its plain name when no map is
    // given. CopyRecord would add the prefix, so the record is read directly.
    return AddCopy(target, std::move(params), CopyInputs());
}

const AbstractOp* CopyReshapeOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    // The target shape is a tensor like the input, so its producer has to be copied beforehand
    // too.
    return CopySlots<ReshapeParams>(target, source, map, &ReshapeParams::input, &ReshapeParams::shape);
}

const AbstractOp* CopySliceOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    // The axes slot may be empty: four input nodes then, five otherwise.
    using X = SliceParams;
    // Without axes the inputs are input, begin, end and strides, so a position in the node's input
    // list does not name a fixed slot; the record's own fields do.
    return CopySlots<X>(target, source, map, &X::input, &X::axes, &X::begin, &X::end, &X::strides);
}

const AbstractOp* CopySqueezeOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    return CopySlots<SqueezeParams>(target, source, map, &SqueezeParams::input);
}

// The inputs are a list of any length instead of fixed slots, so the list is rebuilt. An empty
// list gives a node without inputs.
const AbstractOp* CopyStackOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    const StackParams& original = source->op->GetParams<StackParams>();
    StackParams params = original;
    params.name = CopyName(target, params.name);
    // The copied list still points into the source graph. It is emptied here and refilled from the
    // original, which is why the loop walks the original.
    params.inputs.clear();
    params.inputs.reserve(original.inputs.size());
    CopyInputs inputs;
    inputs.reserve(original.inputs.size());
    for (const Tensor* tensor : original.inputs) {
        const AbstractNode* node = GetCopyNode(target, tensor, map);
        // GetCopyNode returns null for a null tensor. Skipping such an entry, as Repoint does,
        // would shift the later inputs to other positions in the stack, so the copy is refused
        // before anything is added.
        if (!node)
            throw Exception() << "Stack input is missing in " << original.name;
        inputs.push_back(node);
        params.inputs.push_back(node->GetOutput());
    }
    return AddCopy(target, std::move(params), std::move(inputs));
}

const AbstractOp* CopyUnsqueezeOp(AbstractGraph& target, const AbstractNode* source, const CopyMap* map)
{
    return CopySlots<UnsqueezeParams>(target, source, map, &UnsqueezeParams::input);
}

// The table below has no entry for custom types, so nothing else here would instantiate this
// copier, and callers that see only the header's declaration could not link to it.
template const AbstractOp* CopyOp<CustomParams>(AbstractGraph&, const AbstractNode*, const CopyMap*);

namespace {

// The array's size is written out: an entry beyond 83 does not compile, while a size larger than
// the list would leave pairs with a null copier at the end. The record type in each row must be
// the one that operations of that code hold, since GetParams checks it.
constexpr std::array<std::pair<_qnd_op_type, Copier>, 83> kCopierTable{{
    {QND_OP_ABS, &CopyUnaryOp<AbsParams>},
    {QND_OP_ACOS, &CopyUnaryOp<AcosParams>},
    {QND_OP_ASIN, &CopyUnaryOp<AsinParams>},
    {QND_OP_ATAN, &CopyUnaryOp<AtanParams>},
    {QND_OP_CAST, &CopyUnaryOp<CastParams>},
    {QND_OP_CEIL, &CopyUnaryOp<CeilParams>},
    {QND_OP_CLIP, &CopyUnaryOp<ClipParams>},
    {QND_OP_COS, &CopyUnaryOp<CosParams>},
    {QND_OP_DEPTH_TO_SPACE, &CopyUnaryOp<DepthToSpaceParams>},
    {QND_OP_ELU, &CopyUnaryOp<EluParams>},
    {QND_OP_EXP, &CopyUnaryOp<ExpParams>},
    {QND_OP_FLATTEN, &CopyUnaryOp<FlattenParams>},
    {QND_OP_FLOOR, &CopyUnaryOp<FloorParams>},
    {QND_OP_IDENTITY, &CopyUnaryOp<IdentityParams>},
    {QND_OP_LEAKY_RELU, &CopyUnaryOp<LeakyReluParams>},
    {QND_OP_LRN, &CopyUnaryOp<LRNParams>},
    {QND_OP_LOG_SOFTMAX, &CopyUnaryOp<LogSoftmaxParams>},
    {QND_OP_LOG, &CopyUnaryOp<LogParams>},
    {QND_OP_NEG, &CopyUnaryOp<NegParams>},
    {QND_OP_NOT, &CopyUnaryOp<NotParams>},
    {QND_OP_RECIP, &CopyUnaryOp<RecipParams>},
    {QND_OP_RELU, &CopyUnaryOp<ReluParams>},
    {QND_OP_RSQRT, &CopyUnaryOp<RsqrtParams>},
    {QND_OP_SELU, &CopyUnaryOp<SeluParams>},
    {QND_OP_SHAPE, &CopyUnaryOp<ShapeParams>},
    {QND_OP_SIGMOID, &CopyUnaryOp<SigmoidParams>},
    {QND_OP_SIN, &CopyUnaryOp<SinParams>},
    {QND_OP_SOFTMAX, &CopyUnaryOp<SoftmaxParams>},
    {QND_OP_SOFTPLUS, &CopyUnaryOp<SoftplusParams>},
    {QND_OP_SOFTSIGN, &CopyUnaryOp<SoftsignParams>},
    {QND_OP_SPACE_TO_DEPTH, &CopyUnaryOp<SpaceToDepthParams>},
    {QND_OP_SQRT, &CopyUnaryOp<SqrtParams>},
    {QND_OP_TAN, &CopyUnaryOp<TanParams>},
    {QND_OP_TANH, &CopyUnaryOp<TanhParams>},
    {QND_OP_THRESHOLDED_RELU, &CopyUnaryOp<ThresholdedReluParams>},
    {QND_OP_TRANSPOSE, &CopyUnaryOp<TransposeParams>},

    {QND_OP_ADD, &CopyBinaryOp<AddParams>},
    {QND_OP_AND, &CopyBinaryOp<AndParams>},
    {QND_OP_AVG, &CopyBinaryOp<AvgParams>},
    {QND_OP_DIV, &CopyBinaryOp<DivParams>},
    {QND_OP_EQUALS, &CopyBinaryOp<EqualsParams>},
    {QND_OP_GREATER, &CopyBinaryOp<GreaterParams>},
    {QND_OP_LESS, &CopyBinaryOp<LessParams>},
    {QND_OP_MAX, &CopyBinaryOp<MaxParams>},
    {QND_OP_MIN, &CopyBinaryOp<MinParams>},
    {QND_OP_MUL, &CopyBinaryOp<MulParams>},
    {QND_OP_OR, &CopyBinaryOp<OrParams>},
    {QND_OP_PRELU, &CopyBinaryOp<PReluParams>},
    {QND_OP_POW, &CopyBinaryOp<PowParams>},
    {QND_OP_SUB, &CopyBinaryOp<SubParams>},
    {QND_OP_XOR, &CopyBinaryOp<XorParams>},

    {QND_OP_AVG_POOL, &CopyPoolingOp<AvgPoolParams>},
    {QND_OP_GLOBAL_AVG_POOL, &CopyPoolingOp<GlobalAvgPoolParams>},
    {QND_OP_MAX_POOL, &CopyPoolingOp<MaxPoolParams>},

    {QND_OP_REDUCE_ADD, &CopyReduceOp<ReduceAddParams>},
    {QND_OP_REDUCE_ADD_SQUARE, &CopyReduceOp<ReduceAddSquareParams>},
    {QND_OP_REDUCE_ARGMAX, &CopyReduceOp<ReduceArgmaxParams>},
    {QND_OP_REDUCE_ARGMIN, &CopyReduceOp<ReduceArgminParams>},
    {QND_OP_REDUCE_AVG, &CopyReduceOp<ReduceAvgParams>},
    {QND_OP_REDUCE_L1, &CopyReduceOp<ReduceL1Params>},
    {QND_OP_REDUCE_L2, &CopyReduceOp<ReduceL2Params>},
    {QND_OP_REDUCE_LOGN_ADD, &CopyReduceOp<ReduceLognAddParams>},
    {QND_OP_REDUCE_LOGN_ADD_EXP, &CopyReduceOp<ReduceLognAddExpParams>},
    {QND_OP_REDUCE_MAX, &CopyReduceOp<ReduceMaxParams>},
    {QND_OP_REDUCE_MIN, &CopyReduceOp<ReduceMinParams>},
    {QND_OP_REDUCE_MUL, &CopyReduceOp<ReduceMulParams>},

    {QND_OP_RESIZE_NEAREST, &CopyResizeOp<ResizeNearestParams>},
    {QND_OP_RESIZE_BICUBIC, &CopyResizeOp<ResizeBicubicParams>},

    {QND_OP_CONCAT, &CopyOp<ConcatParams>},
    {QND_OP_CONV, &CopyOp<ConvParams>},
    {QND_OP_CONV_2D_DEPTHWISE, &CopyOp<Conv2DDepthwiseParams>},
    {QND_OP_CONV_2D_TRANSPOSE, &CopyOp<Conv2DTransposeParams>},
    {QND_OP_GEMM, &CopyOp<GemmParams>},
    {QND_OP_PAD, &CopyOp<PadParams>},

    {QND_OP_BATCH_NORM, &CopyBatchNormOp},
    {QND_OP_BIAS_ADD, &CopyBiasAddOp},
    {QND_OP_CONST, &CopyConstOp},
    {QND_OP_PLACEHOLDER, &CopyPlaceholderOp},
    {QND_OP_RESHAPE, &CopyReshapeOp},
    {QND_OP_SLICE, &CopySliceOp},
    {QND_OP_SQUEEZE, &CopySqueezeOp},
    {QND_OP_STACK, &CopyStackOp},
    {QND_OP_UNSQUEEZE, &CopyUnsqueezeOp},
}};

} // namespace

std::span<const std::pair<_qnd_op_type, Copier>> CopierTable()
{
    // The table is a constant with static lifetime, so the span stays valid for the whole run.
    return kCopierTable;
}

} // namespace QND
