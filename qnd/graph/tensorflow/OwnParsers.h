/*
 * Pairs TensorFlow operation names with translator functions in a single X-macro list and expands
 * that list into the function declarations. Code that includes it can expand the same list with a
 * macro of its own, for example to map names to functions, so declarations and such uses cannot
 * drift apart. A new entry needs only its line in the list and a definition in namespace
 * QND::TFGraph with the same signature. The operation name and the function name need not match:
 * "ExpandDims" goes to ParseUnsqueezeOp.
 */
#pragma once

// The TensorFlow operations whose translation does not follow one of the
// families: one translator each, consuming the current node (VariableV2
// also the Assign after it) and returning the number of nodes consumed.

#include "graph/tensorflow/ParserContext.h"

// X(operation name, translator)
#define QND_TF_OWN_PARSERS(X)                                                                                         \
    X("Assign", ParseAssignOp)                                                                                        \
    X("BiasAdd", ParseBiasAddOp)                                                                                      \
    X("ConcatV2", ParseConcatOp)                                                                                      \
    X("Const", ParseConstOp)                                                                                          \
    X("Conv2DTranspose", ParseConvTransposeOp)                                                                        \
    X("ExpandDims", ParseUnsqueezeOp)                                                                                 \
    X("Fill", ParseFillOp)                                                                                            \
    X("FusedBatchNorm", ParseBatchNormOp)                                                                             \
    X("Identity", ParseIdentityOp)                                                                                    \
    X("Pack", ParsePackOp)                                                                                            \
    X("Placeholder", ParsePlaceholderOp)                                                                              \
    X("Relu6", ParseRelu6Op)                                                                                          \
    X("Reshape", ParseReshapeOp)                                                                                      \
    X("Selu", ParseSeluOp)                                                                                            \
    X("Squeeze", ParseSqueezeOp)                                                                                      \
    X("StridedSlice", ParseStridedSliceOp)                                                                            \
    X("Transpose", ParseTransposeOp)                                                                                  \
    X("VariableV2", ParseVariableOp)

namespace QND::TFGraph {

// Drops the operation name and keeps the function, so X("Pack", ParsePackOp) becomes int
// ParsePackOp(ParserContext& ctx); and nothing else.
#define QND_TF_OWN_PARSER_DECLARATION(Operation, Parser) int Parser(ParserContext& ctx);
// Expanded inside the namespace so that the declarations match the definitions there. A function
// listed under two operation names would merely be declared twice, which C++ allows.
QND_TF_OWN_PARSERS(QND_TF_OWN_PARSER_DECLARATION)
#undef QND_TF_OWN_PARSER_DECLARATION

} // namespace QND::TFGraph
