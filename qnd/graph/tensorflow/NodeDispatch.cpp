// The node dispatcher: the translator of each TensorFlow operation by its
// exact name, and the guard that labels every error with the node it arose
// in.

#include <exception>
#include <iterator>
#include <map>
#include <new>
#include <string>

#include "graph/tensorflow/OperatorFamilies.h"
#include "graph/tensorflow/OwnParsers.h"
#include "graph/tensorflow/TfImport.h"

namespace QND::TFGraph {

namespace {

using Translator = int (*)(ParserContext&);

// One row of the dispatch table. Both members are plain pointers, which lets the whole table be a
// compile-time constant.
struct TranslatorEntry
{
    // Matched exactly, including case: a node of type "relu" does not find the row "Relu".
    const char* op;
    Translator translator;
};

// Turns each pair of the QND_TF_OWN_PARSERS list into one table row. The trailing comma belongs to
// the row, so the list itself needs no separators.
#define QND_TF_OWN_PARSER_ENTRY(Operation, Parser) {Operation, &Parser},
// The family templates carry the operation type as a template argument, so every row has the same
// function type. Several names may share a translator, as Add and AddV2 do.
constexpr TranslatorEntry kTranslatorEntries[] = {
    // One-input operations.
    {"Acos", &ParseUnaryOp<QND_OP_ACOS>},
    {"Asin", &ParseUnaryOp<QND_OP_ASIN>},
    {"Atan", &ParseUnaryOp<QND_OP_ATAN>},
    {"Ceil", &ParseUnaryOp<QND_OP_CEIL>},
    {"Cos", &ParseUnaryOp<QND_OP_COS>},
    {"Exp", &ParseUnaryOp<QND_OP_EXP>},
    {"Floor", &ParseUnaryOp<QND_OP_FLOOR>},
    {"LogSoftmax", &ParseUnaryOp<QND_OP_LOG_SOFTMAX>},
    {"Log", &ParseUnaryOp<QND_OP_LOG>},
    {"Neg", &ParseUnaryOp<QND_OP_NEG>},
    {"Logical_not", &ParseUnaryOp<QND_OP_NOT>},
    {"Reciprocal", &ParseUnaryOp<QND_OP_RECIP>},
    {"Relu", &ParseUnaryOp<QND_OP_RELU>},
    {"Rsqrt", &ParseUnaryOp<QND_OP_RSQRT>},
    {"Shape", &ParseUnaryOp<QND_OP_SHAPE>},
    {"Sigmoid", &ParseUnaryOp<QND_OP_SIGMOID>},
    {"Sin", &ParseUnaryOp<QND_OP_SIN>},
    {"Softmax", &ParseUnaryOp<QND_OP_SOFTMAX>},
    {"Softplus", &ParseUnaryOp<QND_OP_SOFTPLUS>},
    {"Softsign", &ParseUnaryOp<QND_OP_SOFTSIGN>},
    {"Sqrt", &ParseUnaryOp<QND_OP_SQRT>},
    {"Tan", &ParseUnaryOp<QND_OP_TAN>},
    {"Tanh", &ParseUnaryOp<QND_OP_TANH>},
    // Two-input operations.
    {"Add", &ParseBinaryOp<QND_OP_ADD>},
    {"AddV2", &ParseBinaryOp<QND_OP_ADD>},
    {"Logical_and", &ParseBinaryOp<QND_OP_AND>},
    {"RealDiv", &ParseBinaryOp<QND_OP_DIV>},
    {"Equal", &ParseBinaryOp<QND_OP_EQUALS>},
    {"Greater", &ParseBinaryOp<QND_OP_GREATER>},
    {"Less", &ParseBinaryOp<QND_OP_LESS>},
    {"Maximum", &ParseBinaryOp<QND_OP_MAX>},
    {"Minimum", &ParseBinaryOp<QND_OP_MIN>},
    {"Mul", &ParseBinaryOp<QND_OP_MUL>},
    {"Logical_or", &ParseBinaryOp<QND_OP_OR>},
    {"ParametrizedRelu", &ParseBinaryOp<QND_OP_PRELU>},
    {"Pow", &ParseBinaryOp<QND_OP_POW>},
    {"Sub", &ParseBinaryOp<QND_OP_SUB>},
    {"Logical_xor", &ParseBinaryOp<QND_OP_XOR>},
    // Reductions over a constant list of axes.
    {"ArgMax", &ParseReduceOp<QND_OP_REDUCE_ARGMAX>},
    {"ArgMin", &ParseReduceOp<QND_OP_REDUCE_ARGMIN>},
    {"Sum", &ParseReduceOp<QND_OP_REDUCE_ADD>},
    {"Mean", &ParseReduceOp<QND_OP_REDUCE_AVG>},
    {"EuclideanNorm", &ParseReduceOp<QND_OP_REDUCE_L2>},
    {"Max", &ParseReduceOp<QND_OP_REDUCE_MAX>},
    {"Min", &ParseReduceOp<QND_OP_REDUCE_MIN>},
    {"Prod", &ParseReduceOp<QND_OP_REDUCE_MUL>},
    // Pooling, convolution, padding and resizing.
    {"AvgPool", &ParsePoolingOp<QND_OP_AVG_POOL>},
    {"MaxPool", &ParsePoolingOp<QND_OP_MAX_POOL>},
    {"Conv2D", &ParseConvOp<QND_OP_CONV>},
    {"DepthwiseConv2dNative", &ParseConvOp<QND_OP_CONV_2D_DEPTHWISE>},
    {"Pad", &ParsePaddingOp<2>},
    {"MirrorPad", &ParsePaddingOp<2>},
    {"PadV2", &ParsePaddingOp<3>},
    {"ResizeNearestNeighbor", &ParseResizeOp<QND_OP_RESIZE_NEAREST>},
    {"ResizeBicubic", &ParseResizeOp<QND_OP_RESIZE_BICUBIC>},
    // One input with an attribute.
    {"DepthToSpace", &ParseBlockOp<QND_OP_DEPTH_TO_SPACE>},
    {"SpaceToDepth", &ParseBlockOp<QND_OP_SPACE_TO_DEPTH>},
    {"Elu", &ParseAlphaOp<QND_OP_ELU>},
    {"LeakyRelu", &ParseAlphaOp<QND_OP_LEAKY_RELU>},
    {"ThresholdedRelu", &ParseAlphaOp<QND_OP_THRESHOLDED_RELU>},
    // Operations with translators of their own.
    QND_TF_OWN_PARSERS(QND_TF_OWN_PARSER_ENTRY)
};
#undef QND_TF_OWN_PARSER_ENTRY
// Adding or removing a row, here or in the QND_TF_OWN_PARSERS list, breaks the build until this
// number is changed along with it. It counts rows, not distinct names.
static_assert(std::size(kTranslatorEntries) == 78, "the dispatcher knows 78 operations");

// Builds the lookup map from the table on the first call and hands out the same map afterwards.
// The language makes the initialisation of a local static run once, even with concurrent first
// calls.
const std::map<std::string, Translator>& Translators()
{
    // The lambda is called on the spot, so the map can be filled in a loop and still be const from
    // then on.
    static const std::map<std::string, Translator> kParsers([] {
        std::map<std::string, Translator> translators;
        // emplace leaves an existing key alone, so if a name were listed twice, the earlier row
        // would win.
        for (const TranslatorEntry& entry : kTranslatorEntries)
            translators.emplace(entry.op, entry.translator);
        return translators;
    }());
    return kParsers;
}

// Looks up the current node's type and passes on the translator's result, the number of nodes it
// consumed. That is 1 for the families and 2 for a Variable, which takes its Assign with it.
int DispatchNode(ParserContext& ctx)
{
    const auto& translators = Translators();
    const std::string& op = ctx.NodeOpType();
    auto found = translators.find(op);
    // Carries its own status, which ParseNode keeps when it adds the node's label.
    if (found == translators.end())
        throw Exception(QND_ERROR_UNSUPPORTED) << "Not implemented: " << op;
    return found->second(ctx);
}

} // namespace

// Runs the translator and rethrows its failures with the node's name and type in front. The
// bad_alloc handler has to precede the one for std::exception, its base class, or running out of
// memory would be relabelled as an internal error.
int ParseNode(ParserContext& ctx)
{
    // Stands for errors that bring no status of their own, such as a std::out_of_range from a
    // container. An Exception replaces it with its own.
    _qnd_status status = QND_ERROR_INTERNAL;
    // Holds a copy of the message, since the caught object is gone once its handler ends and the
    // new error is thrown after that.
    std::string inner;
    try {
        return DispatchNode(ctx);
    } catch (const Exception& error) {
        status = error.Status();
        inner = error.what();
    } catch (const std::bad_alloc&) {
        // Out of memory stays out of memory, unlabelled.
        throw;
    } catch (const std::exception& error) {
        inner = error.what();
    }
    // Reached only after a handler has filled in inner. A node n1 of the unknown type Foo gives
    // "Error parsing n1 (Foo): Not implemented: Foo", with the unsupported status unchanged.
    throw Exception(status) << "Error parsing " << ctx.NodeName() << " (" << ctx.NodeOpType() << "): " << inner;
}

} // namespace QND::TFGraph
