// The node schema: one template property set per node type, which
// SceneGraph::CreateNode clones for every new node.
#pragma once

#include "NodeTypes.h"
#include "SGTypes.h"

#include <map>

class ObPropertyFactory {
public:
    using TemplateMap = std::map<NodeTypes, SGPropertySet>;

    // Builds all templates. If that fails (out of memory) the partly built
    // map is destroyed and the error propagates.
    ObPropertyFactory();
    ObPropertyFactory(const ObPropertyFactory&) = delete;
    ObPropertyFactory& operator=(const ObPropertyFactory&) = delete;

    // The template of `type`, or null for a type without one.
    const SGPropertySet* Find(NodeTypes type) const
    {
        auto it = templates.find(type);
        return it == templates.end() ? nullptr : &it->second;
    }

    const TemplateMap& Templates() const { return templates; }

private:
    void InitializeNodeProperties();

    TemplateMap templates;
};
