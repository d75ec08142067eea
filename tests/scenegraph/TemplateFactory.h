#pragma once

// A template table for scene graphs made by tests: each test factory derives
// from it and fills `templates` in its constructor with the node types and
// properties it needs.

#include <ObrinSG.h>

#include <map>

struct TemplateFactory {
    const SGPropertySet* Find(NodeTypes t) const
    {
        auto it = templates.find(t);
        return it == templates.end() ? nullptr : &it->second;
    }
    std::map<NodeTypes, SGPropertySet> templates;
};
