#include "Material/GraphMaterialSystem/GraphWalk.h"

#include "Base/Error.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

namespace Tarnel::gm
{
void GraphPath::enter(const ShaderNodeBase* node, uint64_t depth)
{
    if (m_nodes.size() > depth) m_nodes.resize(depth);
    if (std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end())
        ErrorStruct::processError(__FILE__, __LINE__, "0", "material graph has a cycle", 5);
    if (m_nodes.size() >= static_cast<uint64_t>(kMaxGraphDepth))
        ErrorStruct::processError(__FILE__, __LINE__, "0", "material graph too deep", 5);
    m_nodes.push_back(node);
}

namespace
{
// Places are handed out one gap apart, so that nodes can later be moved
// between two others without renumbering.
constexpr int64_t kOrderGap = int64_t(1) << 16;
// Places of new nodes grow from above zero; places below every other are
// taken from below zero. 2^63 / 2^16 places last far beyond any process.
std::atomic<int64_t> s_highOrder{0};
std::atomic<int64_t> s_lowOrder{0};

// Gives the nodes, in the order listed, rising places below every other.
void placeBelowAll(const std::vector<const ShaderNodeBase*>& nodes)
{
    const int64_t span = static_cast<int64_t>(nodes.size()) * kOrderGap;
    const int64_t base = s_lowOrder.fetch_sub(span, std::memory_order_relaxed) - span;
    for (size_t i = 0; i < nodes.size(); ++i) nodes[i]->m_order = base + static_cast<int64_t>(i) * kOrderGap;
}

// Depth-first walk over followed inputs from root, each node once, listing
// the nodes entered after their inputs (so every input comes first).
// stop(input) is asked before an input is entered: a result above zero ends
// the walk (returned true), zero leaves the input out, below zero enters it.
template <class Stop>
bool postOrder(const ShaderNodeBase* root, NodeSet& seen, std::vector<const ShaderNodeBase*>& out, Stop&& stop)
{
    struct Frame
    {
        const ShaderNodeBase* node;
        int next;
    };
    std::vector<Frame> stack;
    if (!seen.insert(root)) return false;
    stack.push_back({root, 0});
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (frame.next == ShaderNodeBase::kSlots)
        {
            out.push_back(frame.node);
            stack.pop_back();
            continue;
        }
        const ShaderNodeBase* input = followedInput(frame.node, frame.next++);
        if (!input) continue;
        const int verdict = stop(input);
        if (verdict > 0) return true;
        if (verdict < 0 && seen.insert(input)) stack.push_back({input, 0});
    }
    return false;
}
} // namespace

int64_t newNodeOrder() { return s_highOrder.fetch_add(kOrderGap, std::memory_order_relaxed) + kOrderGap; }

bool linkClosesCycle(const ShaderNodeBase* parent, const ShaderNodeBase* child)
{
    if (!parent || !child) return false;
    if (child == parent) return true;
    const int64_t bound = parent->m_order;
    if (child->m_order < bound) return false;

    // The nodes child reaches above the parent, inputs first; every path to
    // the parent runs through them. Those at or below it reach nothing
    // above it: the highest of them is the floor the moved nodes go above.
    NodeSet seen;
    std::vector<const ShaderNodeBase*> above;
    bool floored = false;
    int64_t floor = 0;
    const bool cycle = postOrder(child, seen, above, [&](const ShaderNodeBase* input) {
        if (input == parent) return 1;
        if (input->m_order > bound) return -1;
        floor = floored ? std::max(floor, input->m_order) : input->m_order;
        floored = true;
        return 0;
    });
    if (cycle) return true;
    if (!floored)
    {
        placeBelowAll(above);
        return false;
    }
    // Just above the floor, so that the room left below the parent shrinks
    // by little when a chain is linked from its far end.
    const int64_t step = std::min(kOrderGap, (bound - floor) / static_cast<int64_t>(above.size() + 1));
    if (step >= 1)
    {
        for (size_t i = 0; i < above.size(); ++i) above[i]->m_order = floor + static_cast<int64_t>(i + 1) * step;
        return false;
    }
    // No room between floor and parent: everything under child and parent
    // (the new link included) takes new places below every other.
    NodeSet all;
    std::vector<const ShaderNodeBase*> nodes;
    const auto enter = [](const ShaderNodeBase*) { return -1; };
    postOrder(child, all, nodes, enter);
    postOrder(parent, all, nodes, enter);
    placeBelowAll(nodes);
    return false;
}

void reorderGraph(const ShaderNodeBase* const* nodes, uint64_t count)
{
    NodeSet seen;
    std::vector<const ShaderNodeBase*> ordered;
    for (uint64_t i = 0; i < count; ++i)
        if (nodes[i]) postOrder(nodes[i], seen, ordered, [](const ShaderNodeBase*) { return -1; });
    placeBelowAll(ordered);
}

ShaderNodeBase* createShaderNode(uint32_t type)
{
    switch (type)
    {
#define GM_CREATE_CASE(TYPE, CLASS, ...)                                                                          \
    case TYPE: return CLASS::create();
        GM_NODE_CATALOGUE(GM_CREATE_CASE)
#undef GM_CREATE_CASE
    default: return nullptr;
    }
}
} // namespace Tarnel::gm
