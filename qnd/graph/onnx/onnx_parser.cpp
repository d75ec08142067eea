#include "graph/onnx/onnx_parser.h"

#include <Ondrel_Brannox.h>

namespace QND::ONNXGraph {

// The translation of ONNX nodes into operations is not part of this
// build yet: every entry reports that plainly instead of returning a graph.
namespace {

[[noreturn]] void NotAvailable()
{
    throw Exception(QND_ERROR_UNSUPPORTED) << "ONNX model import is not available in this build";
}

} // namespace

Graph<AbstractOp> ParseBinaryFile(const char*)
{
    NotAvailable();
}

Graph<AbstractOp> ParseTextFile(const char*)
{
    NotAvailable();
}

Graph<AbstractOp> ParseBuffer(const void*, unsigned long)
{
    NotAvailable();
}

Graph<AbstractOp> ParseString(const std::string&)
{
    NotAvailable();
}

} // namespace QND::ONNXGraph
