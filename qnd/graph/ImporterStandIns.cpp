// The entries of the TensorFlow importer until the translation of its nodes
// into operations is built: each reports plainly that the format cannot be
// imported yet instead of returning a graph.

#include <Ondrel_Brannox.h>

#include "graph/tensorflow/tf_parser.h"

namespace QND {

namespace {

[[noreturn]] void NotAvailable(const char* format)
{
    throw Exception(QND_ERROR_UNSUPPORTED) << format << " import is not available in this build";
}

} // namespace

#define QND_IMPORTER_STAND_INS(Namespace, format)                                                                     \
    Graph<AbstractOp> Namespace::ParseBinaryFile(const char*) { NotAvailable(format); }                               \
    Graph<AbstractOp> Namespace::ParseTextFile(const char*) { NotAvailable(format); }                                 \
    Graph<AbstractOp> Namespace::ParseBuffer(const void*, unsigned long) { NotAvailable(format); }                    \
    Graph<AbstractOp> Namespace::ParseString(const std::string&) { NotAvailable(format); }

QND_IMPORTER_STAND_INS(TFGraph, "TensorFlow graph")

#undef QND_IMPORTER_STAND_INS

} // namespace QND
