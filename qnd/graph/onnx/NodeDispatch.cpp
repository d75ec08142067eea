// The node dispatcher: the parser of each ONNX operator by its exact name,
// and the guard that labels every error with the node it arose in.

#include <exception>
#include <iterator>
#include <map>
#include <new>
#include <string>

#include "graph/onnx/AttributeTable.h"
#include "graph/onnx/OnnxImport.h"
#include "graph/onnx/OperatorFamilies.h"
#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

namespace {

using NodeParser = int (*)(ParserContext&);

// One row of the static table. The names stay plain C strings so that the table is a compile-time
// constant whose length can be asserted; Parsers() copies them into strings for the lookup.
struct ParserEntry
{
    // Matched exactly, case included. It has to be unique in the table, because the map keeps the
    // first entry of a name and drops later ones without an error.
    const char* op_type;
    // Returns the number of nodes consumed, which DispatchNode and ParseNode pass on unchanged.
    NodeParser parser;
};

// Turns each item of the QND_ONNX_OWN_PARSERS list into one row. The comma is part of the
// expansion, so the list needs no separators of its own.
#define QND_ONNX_OWN_PARSER_ENTRY(Operator, Parser) {Operator, &Parser},
// The template argument picks the operation type, so one family parser serves many names. Dropout
// maps to the identity operation and is thus a pass-through.
constexpr ParserEntry kParserEntries[] = {
    // One-input element-wise operators.
    {"Acos", &ParseUnaryOp<QND_OP_ACOS>},
    {"Asin", &ParseUnaryOp<QND_OP_ASIN>},
    {"Atan", &ParseUnaryOp<QND_OP_ATAN>},
    {"Ceil", &ParseUnaryOp<QND_OP_CEIL>},
    {"Cos", &ParseUnaryOp<QND_OP_COS>},
    {"Dropout", &ParseUnaryOp<QND_OP_IDENTITY>},
    {"Exp", &ParseUnaryOp<QND_OP_EXP>},
    {"Flatten", &ParseFlattenOp},
    {"Floor", &ParseUnaryOp<QND_OP_FLOOR>},
    {"Identity", &ParseUnaryOp<QND_OP_IDENTITY>},
    {"Log", &ParseUnaryOp<QND_OP_LOG>},
    {"LogSoftmax", &ParseUnaryOp<QND_OP_LOG_SOFTMAX>},
    {"Neg", &ParseUnaryOp<QND_OP_NEG>},
    {"Not", &ParseUnaryOp<QND_OP_NOT>},
    {"Reciprocal", &ParseUnaryOp<QND_OP_RECIP>},
    {"Relu", &ParseUnaryOp<QND_OP_RELU>},
    {"Shape", &ParseShapeOp},
    {"Sigmoid", &ParseUnaryOp<QND_OP_SIGMOID>},
    {"Sin", &ParseUnaryOp<QND_OP_SIN>},
    {"Softmax", &ParseUnaryOp<QND_OP_SOFTMAX>},
    {"Softplus", &ParseUnaryOp<QND_OP_SOFTPLUS>},
    {"Softsign", &ParseUnaryOp<QND_OP_SOFTSIGN>},
    {"Sqrt", &ParseUnaryOp<QND_OP_SQRT>},
    {"Tan", &ParseUnaryOp<QND_OP_TAN>},
    {"Tanh", &ParseUnaryOp<QND_OP_TANH>},
    // Two-input element-wise operators.
    {"Add", &ParseBinaryOp<QND_OP_ADD>},
    {"And", &ParseBinaryOp<QND_OP_AND>},
    {"Avg", &ParseBinaryOp<QND_OP_AVG>},
    {"Div", &ParseBinaryOp<QND_OP_DIV>},
    {"Equal", &ParseBinaryOp<QND_OP_EQUALS>},
    {"Greater", &ParseBinaryOp<QND_OP_GREATER>},
    {"Less", &ParseBinaryOp<QND_OP_LESS>},
    {"Max", &ParseBinaryOp<QND_OP_MAX>},
    {"Min", &ParseBinaryOp<QND_OP_MIN>},
    {"Mul", &ParseBinaryOp<QND_OP_MUL>},
    {"Or", &ParseBinaryOp<QND_OP_OR>},
    {"ParametrizedRelu", &ParseBinaryOp<QND_OP_PRELU>},
    {"Pow", &ParseBinaryOp<QND_OP_POW>},
    {"Sub", &ParseBinaryOp<QND_OP_SUB>},
    {"Xor", &ParseBinaryOp<QND_OP_XOR>},
    // Reductions.
    {"ArgMax", &ParseReduceOp<QND_OP_REDUCE_ARGMAX>},
    {"ArgMin", &ParseReduceOp<QND_OP_REDUCE_ARGMIN>},
    {"ReduceL1", &ParseReduceOp<QND_OP_REDUCE_L1>},
    {"ReduceL2", &ParseReduceOp<QND_OP_REDUCE_L2>},
    {"ReduceLogSum", &ParseReduceOp<QND_OP_REDUCE_LOGN_ADD>},
    {"ReduceLogSumExp", &ParseReduceOp<QND_OP_REDUCE_LOGN_ADD_EXP>},
    {"ReduceMax", &ParseReduceOp<QND_OP_REDUCE_MAX>},
    {"ReduceMean", &ParseReduceOp<QND_OP_REDUCE_AVG>},
    {"ReduceMin", &ParseReduceOp<QND_OP_REDUCE_MIN>},
    {"ReduceProd", &ParseReduceOp<QND_OP_REDUCE_MUL>},
    {"ReduceSum", &ParseReduceOp<QND_OP_REDUCE_ADD>},
    {"ReduceSumSquare", &ParseReduceOp<QND_OP_REDUCE_ADD_SQUARE>},
    // Pooling and convolution.
    {"AveragePool", &ParsePoolingOp<QND_OP_AVG_POOL>},
    {"MaxPool", &ParsePoolingOp<QND_OP_MAX_POOL>},
    {"GlobalAveragePool", &ParseGlobalPoolingOp<QND_OP_GLOBAL_AVG_POOL>},
    {"Conv", &ParseFusedConvOp<QND_OP_CONV>},
    // Operators with parsers of their own.
    QND_ONNX_OWN_PARSERS(QND_ONNX_OWN_PARSER_ENTRY)
};
#undef QND_ONNX_OWN_PARSER_ENTRY
// 56 rows are written out above, so the list macro has to supply the other 23. Adding or removing
// an operator in either place means changing this number too.
static_assert(std::size(kParserEntries) == 79, "the dispatcher knows 79 operators");

// The lookup map, built from the table on the first call and shared by all later ones.
const std::map<std::string, NodeParser>& Parsers()
{
    // Initialisation of a local static runs once even with concurrent first calls, and the map is
    // const afterwards, so lookups need no lock.
    static const std::map<std::string, NodeParser> kParsers(
        [] {
            std::map<std::string, NodeParser> parsers;
            for (const ParserEntry& entry : kParserEntries)
                parsers.emplace(entry.op_type, entry.parser);
            return parsers;
        }());
    return kParsers;
}

// Finds the parser by the node's operator type and runs it, then checks the node's attributes.
// Errors leave here without the node's label, which ParseNode adds.
int DispatchNode(ParserContext& ctx)
{
    const auto& parsers = Parsers();
    const std::string& type = ctx.OnnxNodeOpType();
    auto found = parsers.find(type);
    if (found == parsers.end())
        throw Exception(QND_ERROR_UNSUPPORTED) << "Not implemented: " << type;
    // The parser runs before the attribute checks, so its own error is the one reported when both
    // would fail. A failing check comes after the parser has already created its operations.
    const int consumed = found->second(ctx);
    CheckNodeAttributes(ctx.OnnxNode());
    CheckAttributeValues(ctx.OnnxNode(), ctx.OnnxNodeName());
    return consumed;
}

} // namespace

int ParseNode(ParserContext& ctx)
{
    // This status stays in force for a standard exception, which carries none of its own.
    _qnd_status status = QND_ERROR_INTERNAL;
    std::string inner;
    // The order of the handlers matters: std::bad_alloc derives from std::exception, so its
    // handler has to stand before the general one or it would be relabelled.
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
    // A node with several outputs fails here again, without the label.
    const std::string name = ctx.OnnxNodeName();
    // A node x of unknown type Foo keeps QND_ERROR_UNSUPPORTED from DispatchNode, and its message
    // gains the prefix "Error parsing x (Foo): ".
    throw Exception(status) << "Error parsing " << name << " (" << ctx.OnnxNodeOpType() << "): " << inner;
}

} // namespace QND::ONNXGraph
