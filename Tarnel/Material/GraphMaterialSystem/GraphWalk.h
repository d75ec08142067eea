#pragma once

// Helpers shared by every walk over a material graph. A walk follows the
// slots below getNConnections() that are connectable and non-null.
//
// Links are refused when they would close a cycle (ShaderNodeBase::
// connectInput), but graphs can still arrive from elsewhere (stream records,
// raw slot writes); so walks that keep no visited set track the path they are
// on and fail with code 5 on a cycle or on a graph deeper than kMaxGraphDepth,
// instead of looping or exhausting the stack.
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace Tarnel::gm
{
// Deepest path a walk follows; real materials stay far below it.
constexpr int kMaxGraphDepth = 1024;

// The node in slot i when a walk follows that slot, else null.
inline ShaderNodeBase* followedInput(const ShaderNodeBase* node, int i)
{
    if (i >= node->getNConnections() || !node->connectable(i)) return nullptr;
    return node->getInputNode(i);
}

// A last-in-first-out list of nodes with 64 entries in place, growing on the
// heap only when a walk needs more.
class NodeStack
{
public:
    void push(const ShaderNodeBase* node)
    {
        if (m_size < kInline)
            m_inline[m_size] = node;
        else
            m_spill.push_back(node);
        ++m_size;
    }
    const ShaderNodeBase* pop()
    {
        --m_size;
        if (m_size < kInline) return m_inline[m_size];
        const ShaderNodeBase* node = m_spill.back();
        m_spill.pop_back();
        return node;
    }
    bool empty() const { return m_size == 0; }

private:
    static constexpr uint64_t kInline = 64;
    const ShaderNodeBase* m_inline[kInline];
    std::vector<const ShaderNodeBase*> m_spill;
    uint64_t m_size = 0;
};

// A set of nodes for walks that visit each node once: material graphs are
// small, so the first 32 entries are searched in place and only larger
// graphs move to a hash set.
class NodeSet
{
public:
    // Adds node; false when it was present already.
    bool insert(const ShaderNodeBase* node)
    {
        if (m_spill.empty())
        {
            for (uint32_t i = 0; i < m_size; ++i)
                if (m_inline[i] == node) return false;
            if (m_size < kInline)
            {
                m_inline[m_size++] = node;
                return true;
            }
            m_spill.insert(m_inline, m_inline + m_size);
        }
        return m_spill.insert(node).second;
    }

private:
    static constexpr uint32_t kInline = 32;
    const ShaderNodeBase* m_inline[kInline];
    uint32_t m_size = 0;
    std::unordered_set<const ShaderNodeBase*> m_spill;
};

// The chain of nodes from a walk's root to the node it is at.
class GraphPath
{
public:
    // Cuts the path back to depth entries, then appends node. Fails with
    // code 5 when node is already on the path (a cycle) or the path would
    // pass kMaxGraphDepth.
    void enter(const ShaderNodeBase* node, uint64_t depth);
    // Drops the last entry.
    void leave() { m_nodes.pop_back(); }
    uint64_t depth() const { return m_nodes.size(); }

private:
    std::vector<const ShaderNodeBase*> m_nodes;
};

// Enters a node on a path for one scope of a recursive walk.
class PathScope
{
public:
    PathScope(GraphPath& path, const ShaderNodeBase* node) : m_path(path) { path.enter(node, path.depth()); }
    ~PathScope() { m_path.leave(); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

private:
    GraphPath& m_path;
};

// Links keep the nodes in an order (ShaderNodeBase::m_order) in which every
// followed input stands below the node it feeds, so that a node can only
// reach nodes below it. A link from a node to an input already below it
// can close no cycle and costs nothing; otherwise only the nodes the input
// reaches above the parent are walked and moved below the parent. Linking a
// chain or a tree in the order it was made, from either end, so costs the
// same at any size.

// A place above every node's so far, for a new node.
int64_t newNodeOrder();

// Whether linking child into a followed slot of parent would close a cycle
// (child reaches parent, or is parent). When it would not, the places are
// updated so that the link may be stored.
bool linkClosesCycle(const ShaderNodeBase* parent, const ShaderNodeBase* child);

// New places for count nodes and everything they reach, below every other
// node's, after their links were written without connectInput (a stream).
// A stored cycle keeps no order; walks over it fail on their own.
void reorderGraph(const ShaderNodeBase* const* nodes, uint64_t count);

// A new node of a catalogue type, owned by the caller; null for a type
// without a node class.
ShaderNodeBase* createShaderNode(uint32_t type);
} // namespace Tarnel::gm
