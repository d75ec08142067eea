#pragma once

// Shared set-up of the object tests: a context on test engine A, readers of
// the last error, and a recorder of the change notifications the graph sends
// (key and, for list changes, the record's operation and node).

#include <array>
#include <string>
#include <vector>

#include <ChangeRecords.h>
#include <KzrTestSupport.h>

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

class ObjectsTest : public KzrTest
{
protected:
    void SetUp() override
    {
        KzrTest::SetUp();
        DeclareToneMapping(engineA);
        ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 0);
        ctx = CreateContext({0});
        ASSERT_NE(ctx, nullptr);
        context = ContextHandle(ctx);
        const SGraphPtr graph = Graph();
        engineCallbacks = {graph->nodeCreatedCallbacks.size(), graph->nodeDeletedCallbacks.size(),
                           graph->propertyChangedCallbacks.size()};
    }

    // Deletes the objects a test left, as a host does before it deletes the
    // context: a remaining object would keep the graph (and itself) alive.
    void TearDown() override
    {
        if (ctx && ctx->GetContextNode()) {
            // The probes a test appended see its locals: they go first.
            const SGraphPtr graph = Graph();
            graph->nodeCreatedCallbacks.resize(engineCallbacks[0]);
            graph->nodeDeletedCallbacks.resize(engineCallbacks[1]);
            graph->propertyChangedCallbacks.resize(engineCallbacks[2]);
            std::vector<SGNode*> objects;
            for (const auto& [node, owned] : Graph()->nodes) {
                if (node != ctx->GetContextNode())
                    objects.push_back(node);
            }
            for (SGNode* node : objects)
                EXPECT_EQ(kzrObjectDelete(node), KZR_SUCCESS);
        }
        KzrTest::TearDown();
    }

    SGraphPtr Graph() { return Get<SGraphPtr>(ctx, KZR_NODE_SCENE_GRAPH); }

    // The message of the last error without the exception's decoration.
    std::string LastMessage()
    {
        const std::string text = LastErrorText(ctx);
        const size_t mark = text.find("  //// OBEXCEPTION");
        return mark == std::string::npos ? text : text.substr(0, mark);
    }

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

    static SGNode* N(const void* handle) { return static_cast<SGNode*>(const_cast<void*>(handle)); }

    kzr_camera_t MakeCamera()
    {
        kzr_camera_t camera = nullptr;
        EXPECT_EQ(kzrContextCreateCamera(context, &camera), KZR_SUCCESS);
        return camera;
    }

    kzr_scene_t MakeScene()
    {
        kzr_scene_t scene = nullptr;
        EXPECT_EQ(kzrContextCreateScene(context, &scene), KZR_SUCCESS);
        return scene;
    }

    kzr_light_t MakePointLight()
    {
        kzr_light_t light = nullptr;
        EXPECT_EQ(kzrContextCreatePointLight(context, &light), KZR_SUCCESS);
        return light;
    }

    kzr_shape_t MakeInstance()
    {
        kzr_shape_t shape = nullptr;
        EXPECT_EQ(kzrContextCreateInstance(context, nullptr, &shape), KZR_SUCCESS);
        return shape;
    }

    KzrContext* ctx = nullptr;
    kzr_context_t context = nullptr;
    std::vector<Change> changes;
    std::array<size_t, 3> engineCallbacks{}; // the engines' callbacks: created, deleted, changed
};
