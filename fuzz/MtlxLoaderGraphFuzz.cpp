// libFuzzer target: the document side of the second engine's MaterialX
// loader: the core's reader in its text-only value mode, the first node
// graph flattened and validated, the surface and its root found, and the
// cycle check and connection look-ups the walk makes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Material/MaterialSystem/MaterialXGraph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TarnelNext::MaterialXGraph graph;
    try {
        if (graph.read(text.c_str()) != TarnelNext::MaterialXGraph::Status::Ok)
            return 0;
    } catch (kzr_status) {
        return 0; // text the reader cannot parse
    }
    (void)graph.hasCycle();
    size_t edges = 0;
    for (const nodeXPtr& n : graph.m_nodes)
        for (const nodeXPtr& c : n->children)
            if (c && graph.upstream(*c))
                ++edges;
    volatile size_t sink = edges;
    (void)sink;
    return 0;
}
