#include "engine/ConvertGraph.h"

#include <exception>
#include <unordered_map>

#include "common/Exception.h"
#include "engine/Converters.h"

namespace QND {

namespace {

using namespace Converters;

using Converter = uint64_t (*)(const ConverterContext&);

// The converter of every built-in operation type, made on first use.
const std::unordered_map<_qnd_op_type, Converter>& GetConverters()
{
    static const std::unordered_map<_qnd_op_type, Converter> kConverters = {
        // One input; int32 output on the host, Shape always.
        {QND_OP_ABS, &ConvertUnaryOp<AbsParams>},
        {QND_OP_ACOS, &ConvertUnaryOp<AcosParams>},
        {QND_OP_ASIN, &ConvertUnaryOp<AsinParams>},
        {QND_OP_ATAN, &ConvertUnaryOp<AtanParams>},
        {QND_OP_CEIL, &ConvertUnaryOp<CeilParams>},
        {QND_OP_COS, &ConvertUnaryOp<CosParams>},
        {QND_OP_DEPTH_TO_SPACE, &ConvertUnaryOp<DepthToSpaceParams>},
        {QND_OP_ELU, &ConvertUnaryOp<EluParams>},
        {QND_OP_EXP, &ConvertUnaryOp<ExpParams>},
        {QND_OP_FLATTEN, &ConvertUnaryOp<FlattenParams>},
        {QND_OP_FLOOR, &ConvertUnaryOp<FloorParams>},
        {QND_OP_LEAKY_RELU, &ConvertUnaryOp<LeakyReluParams>},
        {QND_OP_LOG_SOFTMAX, &ConvertUnaryOp<LogSoftmaxParams>},
        {QND_OP_LOG, &ConvertUnaryOp<LogParams>},
        {QND_OP_NEG, &ConvertUnaryOp<NegParams>},
        {QND_OP_NOT, &ConvertUnaryOp<NotParams>},
        {QND_OP_RECIP, &ConvertUnaryOp<RecipParams>},
        {QND_OP_RELU, &ConvertUnaryOp<ReluParams>},
        {QND_OP_RELU6, &ConvertUnaryOp<Relu6Params>},
        {QND_OP_RSQRT, &ConvertUnaryOp<RsqrtParams>},
        {QND_OP_SELU, &ConvertUnaryOp<SeluParams>},
        {QND_OP_SHAPE, &ConvertUnaryOp<ShapeParams>},
        {QND_OP_SIGMOID, &ConvertUnaryOp<SigmoidParams>},
        {QND_OP_SIN, &ConvertUnaryOp<SinParams>},
        {QND_OP_SOFTMAX, &ConvertUnaryOp<SoftmaxParams>},
        {QND_OP_SOFTPLUS, &ConvertUnaryOp<SoftplusParams>},
        {QND_OP_SOFTSIGN, &ConvertUnaryOp<SoftsignParams>},
        {QND_OP_SPACE_TO_DEPTH, &ConvertUnaryOp<SpaceToDepthParams>},
        {QND_OP_SQRT, &ConvertUnaryOp<SqrtParams>},
        {QND_OP_TAN, &ConvertUnaryOp<TanParams>},
        {QND_OP_TANH, &ConvertUnaryOp<TanhParams>},
        {QND_OP_THRESHOLDED_RELU, &ConvertUnaryOp<ThresholdedReluParams>},
        {QND_OP_TRANSPOSE, &ConvertUnaryOp<TransposeParams>},
        // Two inputs; int32 output on the host.
        {QND_OP_ADD, &ConvertBinaryOp<AddParams>},
        {QND_OP_AND, &ConvertBinaryOp<AndParams>},
        {QND_OP_AVG, &ConvertBinaryOp<AvgParams>},
        {QND_OP_DIV, &ConvertBinaryOp<DivParams>},
        {QND_OP_EQUALS, &ConvertBinaryOp<EqualsParams>},
        {QND_OP_GREATER, &ConvertBinaryOp<GreaterParams>},
        {QND_OP_LESS, &ConvertBinaryOp<LessParams>},
        {QND_OP_MUL, &ConvertBinaryOp<MulParams>},
        {QND_OP_OR, &ConvertBinaryOp<OrParams>},
        {QND_OP_PRELU, &ConvertBinaryOp<PReluParams>},
        {QND_OP_POW, &ConvertBinaryOp<PowParams>},
        {QND_OP_SUB, &ConvertBinaryOp<SubParams>},
        {QND_OP_XOR, &ConvertBinaryOp<XorParams>},
        {QND_OP_MAX, &ConvertMaxOp},
        {QND_OP_MIN, &ConvertMinOp},
        // Reductions, poolings and resizes, on the GPU.
        {QND_OP_REDUCE_ADD, &ConvertReduceOp<ReduceAddParams>},
        {QND_OP_REDUCE_ADD_SQUARE, &ConvertReduceOp<ReduceAddSquareParams>},
        {QND_OP_REDUCE_ARGMAX, &ConvertReduceOp<ReduceArgmaxParams>},
        {QND_OP_REDUCE_ARGMIN, &ConvertReduceOp<ReduceArgminParams>},
        {QND_OP_REDUCE_AVG, &ConvertReduceOp<ReduceAvgParams>},
        {QND_OP_REDUCE_L1, &ConvertReduceOp<ReduceL1Params>},
        {QND_OP_REDUCE_L2, &ConvertReduceOp<ReduceL2Params>},
        {QND_OP_REDUCE_LOGN_ADD, &ConvertReduceOp<ReduceLognAddParams>},
        {QND_OP_REDUCE_LOGN_ADD_EXP, &ConvertReduceOp<ReduceLognAddExpParams>},
        {QND_OP_REDUCE_MAX, &ConvertReduceOp<ReduceMaxParams>},
        {QND_OP_REDUCE_MIN, &ConvertReduceOp<ReduceMinParams>},
        {QND_OP_REDUCE_MUL, &ConvertReduceOp<ReduceMulParams>},
        {QND_OP_AVG_POOL, &ConvertPoolingOp<AvgPoolParams>},
        {QND_OP_GLOBAL_AVG_POOL, &ConvertPoolingOp<GlobalAvgPoolParams>},
        {QND_OP_MAX_POOL, &ConvertPoolingOp<MaxPoolParams>},
        {QND_OP_RESIZE_NEAREST, &ConvertResizeOp<ResizeNearestParams>},
        {QND_OP_RESIZE_BICUBIC, &ConvertResizeOp<ResizeBicubicParams>},
        // Every listed input; int32 output on the host.
        {QND_OP_CONCAT, &ConvertOp<ConcatParams>},
        {QND_OP_SLICE, &ConvertOp<SliceParams>},
        // Convolutions, fused with what follows when the factory can.
        {QND_OP_CONV, &ConvertConvOp<ConvParams>},
        {QND_OP_CONV_2D_DEPTHWISE, &ConvertConvOp<Conv2DDepthwiseParams>},
        {QND_OP_CONV_2D_TRANSPOSE, &ConvertConv2DTranspose},
        // Records of their own.
        {QND_OP_PLACEHOLDER, &ConvertPlaceholderOp},
        {QND_OP_CONST, &ConvertConstOp},
        {QND_OP_VARIABLE, &ConvertVariableOp},
        {QND_OP_ASSIGN, &ConvertAssignOp},
        {QND_OP_RESHAPE, &ConvertReshapeOp},
        {QND_OP_BIAS_ADD, &ConvertBiasAddOp},
        {QND_OP_BATCH_NORM, &ConvertBatchNormOp},
        {QND_OP_STACK, &ConvertStackOp},
        {QND_OP_FILL, &ConvertFillOp},
        {QND_OP_SQUEEZE, &ConvertSqueezeOp},
        {QND_OP_UNSQUEEZE, &ConvertUnsqueezeOp},
        {QND_OP_CAST, &ConvertCastOp},
        {QND_OP_PAD, &ConvertPadOp},
        {QND_OP_LRN, &ConvertLRNOp},
        {QND_OP_IDENTITY, &ConvertIdentityOp},
        {QND_OP_GEMM, &ConvertGemmOp},
        {QND_OP_CLIP, &ConvertClipOp},
    };
    return kConverters;
}

} // namespace

uint64_t ConvertNode(const ConverterContext& context)
{
    const _qnd_op_type type = context.GetAbstractNode(0)->op->Type();
    const auto& converters = GetConverters();
    if (const auto found = converters.find(type); found != converters.end())
        return found->second(context);
    if (context.Factory().IsRegisteredCustomOp(type))
        return ConvertCustomOp(context);
    throw Exception() << "Unsupported operation type: " << PrintableOpType(type);
}

ComputeGraph ConvertGraph(const Graph<AbstractOp>& graph, const OpFactory& factory)
{
    ComputeGraph compute_graph;
    ConverterContext context(factory, graph, compute_graph);
    while (context.NumNodesLeft() > 0) {
        uint64_t consumed = 0;
        try {
            consumed = ConvertNode(context);
            if (consumed == 0 || consumed > context.NumNodesLeft())
                throw Exception() << "Conversion consumed " << consumed << " of " << context.NumNodesLeft()
                                  << " nodes";
        } catch (const std::exception& e) {
            const AbstractOp& op = *context.GetAbstractNode(0)->op;
            throw Exception() << "Cannot create " << op.Name() << ":" << op.TypeString() << ": " << e.what();
        }
        context.Advance(consumed);
    }
    for (const auto& [from, to] : graph.ForwardedNames())
        compute_graph.ForwardName(from, to);
    return compute_graph;
}

} // namespace QND
