#pragma once

// The post-order walk every optimisation pass runs on (MaterialCompilerImpl::
// rewrite): an explicit stack, each node visited once (a node reached along
// several paths gets the one replacement), and an edge back to a node still
// on the walk's path cut, as such an edge would make the tree a cycle.
#include "Common/LogWriter.h"
#include "Material/MaterialSystem/MaterialCompilerImpl.h"

#include <vector>

namespace TarnelNext
{
void logCycleCut(const INodeBase* node, int input);

template <class Visit>
INodeBase* MaterialCompilerImpl::rewrite(INodeBase* top, bool visitTop, Visit&& visit)
{
    if (!top) return nullptr;
    struct State
    {
        bool m_done;
        INodeBase* m_result;
    };
    struct Frame
    {
        INodeBase* m_node;
        int m_next;
    };
    // A node is entered when pushed and done when popped, so an entered node
    // that is not done lies on the current path. States are indexed by the
    // nodes' serials; nodes a visit adds are never walked.
    struct Entry
    {
        bool m_entered = false;
        State m_state{false, nullptr};
    };
    std::vector<Entry> state(m_nodes.getSize());
    auto slot = [&state](INodeBase* n) -> Entry& {
        if (n->m_serial >= state.size()) state.resize(n->m_serial + 1);
        return state[n->m_serial];
    };
    std::vector<Frame> stack;
    stack.push_back({top, 0});
    slot(top).m_entered = true;
    for (;;)
    {
        Frame& f = stack.back();
        INodeBase* node = f.m_node;
        const int n = node->getNInputs();
        bool descended = false;
        for (; f.m_next < n; ++f.m_next)
        {
            INodeBase* child = node->getInput(f.m_next);
            if (!child) continue;
            Entry& e = slot(child);
            if (!e.m_entered)
            {
                e.m_entered = true;
                stack.push_back({child, 0});
                descended = true;
                break;
            }
            if (!e.m_state.m_done)
            {
                logCycleCut(node, f.m_next);
                node->setInput(nullptr, f.m_next);
            }
            else
                node->setInput(e.m_state.m_result, f.m_next);
        }
        if (descended) continue;
        const bool isTop = stack.size() == 1;
        INodeBase* replacement = (isTop && !visitTop) ? node : visit(node, isTop);
        stack.pop_back();
        if (isTop) return replacement;
        slot(node).m_state = State{true, replacement};
        Frame& parent = stack.back();
        parent.m_node->setInput(replacement, parent.m_next);
        ++parent.m_next;
    }
}
} // namespace TarnelNext
