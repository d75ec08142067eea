#pragma once

// The ONNX operators whose translation does not follow one of the families:
// one parser each, consuming the current node (and possibly more) and
// returning the number of nodes consumed.

#include "graph/onnx/ParserContext.h"

// X(operator name, parser)
#define QND_ONNX_OWN_PARSERS(X)                                                                                       \
    X("BatchNormalization", ParseBatchNormOp)                                                                         \
    X("Cast", ParseCastOp)                                                                                            \
    X("Clip", ParseClipOp)                                                                                            \
    X("Concat", ParseConcatOp)                                                                                        \
    X("Constant", ParseConstantOp)                                                                                    \
    X("ConvTranspose", ParseFusedConvTransposeOp)                                                                     \
    X("DepthToSpace", ParseDepthToSpaceOp)                                                                            \
    X("Elu", ParseEluOp)                                                                                              \
    X("Gemm", ParseGemmOp)                                                                                            \
    X("LeakyRelu", ParseLeakyReluOp)                                                                                  \
    X("LRN", ParseLRNOp)                                                                                              \
    X("MatMul", ParseMatMul)                                                                                          \
    X("Pad", ParsePaddingOp)                                                                                          \
    X("Reshape", ParseReshapeOp)                                                                                      \
    X("Resize", ParseResizeOp)                                                                                        \
    X("Selu", ParseSeluOp)                                                                                            \
    X("Slice", ParseSliceOp)                                                                                          \
    X("SpaceToDepth", ParseSpaceToDepthOp)                                                                            \
    X("Squeeze", ParseSqueezeOp)                                                                                      \
    X("ThresholdedRelu", ParseThresholdedReluOp)                                                                      \
    X("Transpose", ParseTransposeOp)                                                                                  \
    X("Unsqueeze", ParseUnsqueezeOp)                                                                                  \
    X("Upsample", ParseUpsampleOp)

namespace QND::ONNXGraph {

#define QND_ONNX_OWN_PARSER_DECLARATION(Operator, Parser) int Parser(ParserContext& ctx);
QND_ONNX_OWN_PARSERS(QND_ONNX_OWN_PARSER_DECLARATION)
#undef QND_ONNX_OWN_PARSER_DECLARATION

} // namespace QND::ONNXGraph
