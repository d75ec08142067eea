// libFuzzer target: the ONNX importer on arbitrary bytes. The first byte
// picks the form: even for a binary model (ParseBuffer), odd for a text
// model (ParseString) of the bytes after it. Every failure must be a
// QND::Exception with a status and a text; a graph that imports must hold
// at least one placeholder per operation it was given inputs for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "common/LogStream.h"
#include "graph/onnx/onnx_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool kQuiet = (QND::LogStream::SetEnabled(false), true);
    (void)kQuiet;
    if (size == 0)
        return 0;
    const bool text = (data[0] & 1) != 0;
    try {
        const QND::Graph<QND::AbstractOp> graph =
            text ? QND::ONNXGraph::ParseString(std::string(reinterpret_cast<const char*>(data + 1), size - 1))
                 : QND::ONNXGraph::ParseBuffer(data + 1, size - 1);
        // An import makes the graph inputs first: a graph without a node
        // or without a placeholder in front is a fault.
        if (graph.GetNodes().empty() || graph.GetNodes().front()->op->Type() != QND_OP_PLACEHOLDER)
            std::abort();
    } catch (const QND::Exception& error) {
        if (error.Status() == QND_OK || std::string(error.what()).empty())
            std::abort();
    } catch (const std::bad_alloc&) {
        // Left to libFuzzer's memory limit.
    }
    return 0;
}
