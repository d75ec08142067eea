// libFuzzer target: the TensorFlow graph importer on arbitrary bytes. The
// first byte picks the form: even for a binary GraphDef (ParseBuffer), odd
// for a text one (ParseString) of the bytes after it. Every failure must be
// a QND::Exception with a status and a text; a graph that imports holds at
// least one node.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "graph/tensorflow/tf_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool text = (data[0] & 1) != 0;
    try {
        const QND::Graph<QND::AbstractOp> graph =
            text ? QND::TFGraph::ParseString(std::string(reinterpret_cast<const char*>(data + 1), size - 1))
                 : QND::TFGraph::ParseBuffer(data + 1, size - 1);
        if (graph.GetNodes().empty())
            std::abort();
    } catch (const QND::Exception& error) {
        if (error.Status() == QND_OK || std::string(error.what()).empty())
            std::abort();
    } catch (const std::bad_alloc&) {
        // Left to libFuzzer's memory limit.
    }
    return 0;
}
