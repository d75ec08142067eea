// The node schema: one template property set per node type, which
// SceneGraph::CreateNode clones for every new node.
#pragma once

#include "NodeTypes.h"
#include "SGTypes.h"

#include <array>
#include <cstddef>
#include <map>

class ObPropertyFactory {
public:
    // Node type values are below this.
    static constexpr size_t kTypeValues = static_cast<size_t>(NodeTypes::DiskLight) + 1;

    using TemplateMap = std::map<NodeTypes, SGPropertySet>;

    // Builds all templates. If that fails (out of memory) the partly built
    // map is destroyed and the error propagates.
    ObPropertyFactory();
    ObPropertyFactory(const ObPropertyFactory&) = delete;
    ObPropertyFactory& operator=(const ObPropertyFactory&) = delete;

    // The template of `type`, or null for a type without one: one indexed
    // load, since every node creation asks.
    const SGPropertySet* Find(NodeTypes type) const
    {
        const size_t i = static_cast<size_t>(type);
        return i < byType.size() ? byType[i] : nullptr;
    }

    const TemplateMap& Templates() const { return templates; }

private:
    void InitializeNodeProperties();

    TemplateMap templates;
    // The map's templates by type value (null for a value without one). The
    // map never changes after construction, so its elements stay put.
    std::array<const SGPropertySet*, kTypeValues> byType{};
};
