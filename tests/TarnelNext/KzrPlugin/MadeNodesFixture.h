#pragma once

// The context fixture with nodes the test makes in its graph: each is kept
// and deleted, last made first, before the renderer and the context go.
#include "ContextNodeFixture.h"

#include <utility>
#include <vector>

namespace nexttest
{
class MadeNodesFixture : public ContextNodeFixture
{
protected:
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            graph->DeleteNode(*it);
        made.clear();
        ContextNodeFixture::TearDown();
    }
    // Sets a node property, adding it as replaceable when it is missing.
    template <class T>
    static void put(SGNode* n, uint32_t key, T value)
    {
        SGPropertySet& p = n->properties;
        if (p.HasProperty(key))
        {
            p.GetIProperty(key).replaceable = true;
            p.SetProperty(key, std::move(value));
        }
        else
            p.AddProperty(key, std::move(value), true);
    }
    SGNode* create(NodeTypes type, SGraph::InitFunction init = SGraph::InitFunction())
    {
        SGNode* n = graph->CreateNode(type, init, nullptr);
        made.push_back(n);
        return n;
    }
    std::vector<SGNode*> made;
};
} // namespace nexttest
