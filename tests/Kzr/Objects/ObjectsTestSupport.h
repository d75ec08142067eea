#pragma once

// Shared set-up of the object tests: a context on test engine A, readers of
// the last error, and a recorder of the change notifications the graph sends
// (key and, for list changes, the record's operation and node).

#include <array>
#include <string>
#include <vector>

#include <ChangeRecords.h>
#include "../EngineAContextTest.h"

// The property `key` of the object behind `handle`, as type T.
template <class T>
T& Prop(const void* handle, uint32_t key)
{
    return static_cast<SGNode*>(const_cast<void*>(handle))->properties.GetProperty<T>(key);
}

inline kzr_context_t ContextHandle(KzrContext* context)
{
    return reinterpret_cast<kzr_context_t>(context->GetContextNode());
}

inline std::string LastErrorText(KzrContext* context)
{
    return context->GetContextNode()->properties.GetProperty<SGString>(KZR_CONTEXT_LAST_ERROR_MESSAGE);
}

inline std::string UniqueIdText(SGNode* node)
{
    return std::to_string(node->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID));
}

// Adds the tone-mapping type, which attaching a post effect passes on, to
// the engine's usual parameters.
inline void DeclareToneMapping(TestEngineClient& engine)
{
    const SGUInt one = 1, none = 0;
    const float gamma = 2.2f;
    engine.ClearParameters();
    engine.DeclareParameter(KZR_CONTEXT_ITERATIONS, KZR_PARAMETER_TYPE_UINT, "iterations", &one, sizeof one, nullptr);
    engine.DeclareParameter(KZR_CONTEXT_DISPLAY_GAMMA, KZR_PARAMETER_TYPE_FLOAT, "gamma", &gamma, sizeof gamma, nullptr);
    engine.DeclareParameter(KZR_CONTEXT_LAST_ERROR_MESSAGE, KZR_PARAMETER_TYPE_STRING, "last error", nullptr, 0, "");
    engine.DeclareParameter(KZR_CONTEXT_TONE_MAPPING_TYPE, KZR_PARAMETER_TYPE_UINT, "tone mapping", &none, sizeof none,
                            nullptr);
}

class ObjectsTest : public EngineAContextTest
{
protected:
    void PrepareEngine() override { DeclareToneMapping(engineA); }

public:
    // One notification seen by the recorder.
    struct Change
    {
        SGNode* node;
        uint32_t key;
        int32_t op;      // -1 unless the data is a NodeListChange
        SGNode* member;  // the record's node, or null
        bool operator==(const Change&) const = default;
    };

protected:
    // Appends a property-changed callback that records every notification on
    // nodes of `type`; list keys of scenes are read as NodeListChange records.
    void RecordChanges(NodeTypes type)
    {
        SGraph::Callback recorder;
        recorder.nodeTypes = {type};
        recorder.onProperty = [this](SGNode* node, const uint32_t& key, void* data) {
            Change change{node, key, -1, nullptr};
            if (data && node->type == NodeTypes::Scene) {
                const auto* record = static_cast<const NodeListChange*>(data);
                change.op = record->op;
                change.member = record->node;
            }
            changes.push_back(change);
        };
        Graph()->propertyChangedCallbacks.push_back(recorder);
    }

    std::vector<uint32_t> ChangedKeys() const
    {
        std::vector<uint32_t> keys;
        for (const Change& c : changes)
            keys.push_back(c.key);
        return keys;
    }

    kzr_light_t MakePointLight() { return MakeLight(NodeTypes::PointLight); }

    std::vector<Change> changes;
};
