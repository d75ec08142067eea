#pragma once

// TarnelNext::MaterialXGraph: what the MaterialX loader reads of a document,
// before any engine node is made: the first node graph (nested graphs
// flattened into it), its nodes by name, the surface shader and the element
// feeding the surface's first input. Kept apart from the node making so that
// the document side can be exercised on its own.
#include <MatxNode.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace TarnelNext
{
struct MaterialXGraph
{
    // Documents larger than this are refused before they are parsed.
    static constexpr size_t kMaxDocumentSize = size_t(64) << 20;

    nodeX m_document;
    std::string m_graphName;
    std::vector<nodeXPtr> m_nodes; // document order
    std::unordered_map<std::string, nodeXPtr> m_byName;
    nodeXPtr m_surface; // the first node of type "surfaceshader"
    nodeXPtr m_root;    // the node connected to the surface's first input

    enum class Status
    {
        Ok,
        Refused,        // too large, invalid, no node graph
        NoSurface,      // no node of type "surfaceshader"
        NotSurface,     // the surface shader is not of category "surface"
        NothingUpstream // nothing connected to the surface's first input
    };

    // Reads xml (raising as the core's reader does for text it cannot
    // parse) and finds the graph's surface and root.
    Status read(const char* xml);

    // Input and (older) parameter children carry the connections.
    static bool isEdgeChild(const nodeX& child) { return child.tag == "input" || child.tag == "parameter"; }
    // The node an edge child connects, or null.
    const nodeX* upstream(const nodeX& edge) const;
    // Whether the elements reachable from the root form a cycle.
    bool hasCycle() const;
};
} // namespace TarnelNext
