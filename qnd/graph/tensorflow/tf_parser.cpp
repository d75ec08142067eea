// The TensorFlow graph importer: a GraphDef read from a file, a buffer or a
// text, then its nodes translated in file order into a graph of abstract
// operations.

#include "graph/tensorflow/tf_parser.h"

#include <fstream>

#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "graph/ModelFileReading.h"
#include "graph/tensorflow/TfImport.h"

namespace QND::TFGraph {

namespace {

// Text graphs written by TensorFlow carry fields our schema leaves out
// (the function library, debug information); they are skipped.
constexpr bool kSkipUnknownTextFields = true;

Graph<AbstractOp> ParseGraphDef(const tensorflow::GraphDef& graph_def)
{
    if (graph_def.node_size() == 0)
        throw Exception(QND_ERROR_PARSE) << "The graph has no nodes";
    Graph<AbstractOp> graph;
    ParserContext ctx(graph_def, graph);
    while (ctx.NumNodesLeft() > 0) {
        // Every translator consumes its node and at most the nodes left, so
        // the walk always ends.
        const int consumed = ParseNode(ctx);
        if (consumed < 1 || consumed > ctx.NumNodesLeft())
            throw Exception() << "Translator of " << ctx.NodeOpType() << " consumed " << consumed << " of "
                              << ctx.NumNodesLeft() << " nodes left";
        ctx.Advance(consumed);
    }
    return graph;
}

} // namespace

Graph<AbstractOp> ParseBinaryFile(const char* path)
{
    std::ifstream file = OpenModelFile(path);
    tensorflow::GraphDef graph_def;
    if (!graph_def.ParseFromIstream(&file))
        throw Exception(QND_ERROR_PARSE) << "Error reading file: " << path;
    return ParseGraphDef(graph_def);
}

Graph<AbstractOp> ParseTextFile(const char* path)
{
    std::ifstream file = OpenModelFile(path);
    google::protobuf::io::IstreamInputStream stream(&file);
    tensorflow::GraphDef graph_def;
    if (!ParseModelText(&stream, graph_def, kSkipUnknownTextFields))
        throw Exception(QND_ERROR_PARSE) << "Error parsing file data";
    return ParseGraphDef(graph_def);
}

Graph<AbstractOp> ParseString(const std::string& text)
{
    CheckParserSize(text.size());
    google::protobuf::io::ArrayInputStream stream(text.data(), static_cast<int>(text.size()));
    tensorflow::GraphDef graph_def;
    if (!ParseModelText(&stream, graph_def, kSkipUnknownTextFields))
        throw Exception(QND_ERROR_PARSE) << "Error reading text protobuf:\n" << text;
    return ParseGraphDef(graph_def);
}

Graph<AbstractOp> ParseBuffer(const void* data, unsigned long size)
{
    CheckParserSize(size);
    if (data == nullptr && size != 0)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad model buffer";
    tensorflow::GraphDef graph_def;
    if (!graph_def.ParseFromArray(data, static_cast<int>(size)))
        throw Exception(QND_ERROR_PARSE) << "Error parsing buffer data";
    return ParseGraphDef(graph_def);
}

} // namespace QND::TFGraph
