#pragma once

// The post-order walk every optimisation pass runs on (MaterialCompilerImpl::
// rewrite): an explicit stack, each node visited once (a node reached along
// several paths gets the one replacement), and an edge back to a node still
// on the walk's path cut, as such an edge would make the tree a cycle.
#include "Common/LogWriter.h"
#include "Material/MaterialSystem/MaterialCompilerImpl.h"

#include <unordered_map>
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
    // that is not done lies on the current path.
    std::unordered_map<INodeBase*, State> state;
    std::vector<Frame> stack;
    stack.push_back({top, 0});
    state.emplace(top, State{false, nullptr});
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
            auto [it, fresh] = state.emplace(child, State{false, nullptr});
            if (fresh)
            {
                stack.push_back({child, 0});
                descended = true;
                break;
            }
            if (!it->second.m_done)
            {
                logCycleCut(node, f.m_next);
                node->setInput(nullptr, f.m_next);
            }
            else
                node->setInput(it->second.m_result, f.m_next);
        }
        if (descended) continue;
        const bool isTop = stack.size() == 1;
        INodeBase* replacement = (isTop && !visitTop) ? node : visit(node, isTop);
        stack.pop_back();
        if (isTop) return replacement;
        state[node] = State{true, replacement};
        Frame& parent = stack.back();
        parent.m_node->setInput(replacement, parent.m_next);
        ++parent.m_next;
    }
}
} // namespace TarnelNext
