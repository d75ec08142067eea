// The operators with parsers of their own until their translations are
// built: each reports its operator as not implemented, as the dispatcher
// does for an operator it does not know.

#include "graph/onnx/OwnParsers.h"

namespace QND::ONNXGraph {

#define QND_ONNX_OWN_PARSER_STAND_IN(Operator, Parser)                                                                \
    int Parser(ParserContext&)                                                                                        \
    {                                                                                                                 \
        throw Exception(QND_ERROR_UNSUPPORTED) << "Not implemented: " << Operator;                                   \
    }
QND_ONNX_OWN_PARSERS(QND_ONNX_OWN_PARSER_STAND_IN)
#undef QND_ONNX_OWN_PARSER_STAND_IN

} // namespace QND::ONNXGraph
