/*
 * Reads a document and finds where translation starts. read flattens the first node graph into
 * m_nodes, indexes the nodes by name, checks the connections and then picks the surface and its
 * root. upstream and hasCycle depend on that index and root, so they are of use only after read.
 */
#include "Material/MaterialSystem/MaterialXGraph.h"

#include <MatxDocumentReader.h>

#include <cstring>
#include <utility>

namespace TarnelNext
{
namespace
{
// Elements of a graph that are no nodes of it.
bool isGraphNode(const nodeX& child)
{
    static const char* const kNotNodes[] = {"input", "output", "parameter", "token", "nodegraph", "backdrop"};
    for (const char* t : kNotNodes)
        if (child.tag == t) return false;
    return true;
}

// The graph's nodes in document order, nested graphs' nodes in place.
void flattenNodes(const nodeX& graph, std::vector<nodeXPtr>& out, int depth)
{
    for (const nodeXPtr& c : graph.children)
    {
        if (!c) continue;
        if (c->tag == "nodegraph")
        {
            // Graphs nested more than 64 levels below the first are left out, which bounds the
            // recursion.
            if (depth < 64) flattenNodes(*c, out, depth + 1);
        }
        else if (isGraphNode(*c))
            out.push_back(c);
    }
}
} // namespace

MaterialXGraph::Status MaterialXGraph::read(const char* xml)
{
    // The scan stops one byte past the limit, so an oversized text is not measured to its end. A
    // text of exactly kMaxDocumentSize bytes is accepted.
    if (!xml || strnlen(xml, kMaxDocumentSize + 1) > kMaxDocumentSize) return Status::Refused;
    ReadMatxDocument(xml, -1, m_document, false);

    const nodeX* graph = nullptr;
    for (const nodeXPtr& c : m_document.children)
        if (c && c->tag == "nodegraph")
        {
            graph = c.get();
            break;
        }
    if (!graph) return Status::Refused;
    m_graphName = graph->name;
    flattenNodes(*graph, m_nodes, 0);

    // Valid: node names present and unique, every connection naming a node
    // of the graph.
    for (const nodeXPtr& n : m_nodes)
        if (n->name.empty() || !m_byName.emplace(n->name, n).second) return Status::Refused;
    for (const nodeXPtr& n : m_nodes)
        for (const nodeXPtr& c : n->children)
            if (c && isEdgeChild(*c) && !c->nodeName.empty() && !m_byName.count(c->nodeName)) return Status::Refused;

    for (const nodeXPtr& n : m_nodes)
        if (n->typeText == "surfaceshader")
        {
            m_surface = n;
            break;
        }
    if (!m_surface) return Status::NoSurface;
    if (m_surface->tag != "surface") return Status::NotSurface;
    for (const nodeXPtr& c : m_surface->children)
        if (c && isEdgeChild(*c))
        {
            // Only the first edge child counts: if it has no connection, later ones are not tried
            // and m_root stays null. The lookup cannot throw, as the name was checked above.
            if (!c->nodeName.empty()) m_root = m_byName.at(c->nodeName);
            break;
        }
    return m_root ? Status::Ok : Status::NothingUpstream;
}

const nodeX* MaterialXGraph::upstream(const nodeX& edge) const
{
    if (!isEdgeChild(edge) || edge.nodeName.empty()) return nullptr;
    const auto it = m_byName.find(edge.nodeName);
    return it == m_byName.end() ? nullptr : it->second.get();
}

// Walks depth first with its own stack, so long chains do not deepen the call stack. Each entry
// holds a node and the index of its next child.
bool MaterialXGraph::hasCycle() const
{
    if (!m_root) return false;
    std::unordered_map<const nodeX*, int> state; // 1 on the path, 2 done
    std::vector<std::pair<const nodeX*, size_t>> stack{{m_root.get(), 0}};
    state[m_root.get()] = 1;
    while (!stack.empty())
    {
        auto& [e, i] = stack.back();
        if (i >= e->children.size())
        {
            state[e] = 2;
            stack.pop_back();
            continue;
        }
        const nodeXPtr& c = e->children[i++];
        const nodeX* u = c ? upstream(*c) : nullptr;
        if (!u) continue;
        // An unseen node reads as 0. If A feeds B and B feeds A, the walk from A marks both 1 and
        // then meets A again: a cycle. A node shared by two branches is 2 by the second visit and
        // passes.
        const int s = state[u];
        if (s == 1) return true;
        if (s == 0)
        {
            state[u] = 1;
            // May move the stack's storage and leave e and i dangling, so the child index is
            // advanced before this and both are fetched anew on the next pass.
            stack.emplace_back(u, 0);
        }
    }
    return false;
}
} // namespace TarnelNext
