#pragma once

// Shared set-up of the light and data-object tests: a context on test engine
// A, objects made through the public creators, readers of the last error and
// of the engine's change log, and a recorder of change notifications.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <ChangeRecords.h>
#include <KzrTestSupport.h>

class ObjectTest : public KzrTest
{
protected:
    void SetUp() override
    {
        KzrTest::SetUp();
        ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 0);
        ctx = CreateContext({0});
        ASSERT_NE(ctx, nullptr);
        context = Handle(ctx);
    }

    // Objects hold their graph: they go before the context, as a host
    // deletes them.
    void TearDown() override
    {
        if (ctx && ctx->GetContextNode()) {
            SGraphPtr graph = Graph();
            std::vector<SGNode*> objects;
            for (const auto& entry : graph->nodes) {
                if (entry.first != ctx->GetContextNode())
                    objects.push_back(entry.first);
            }
            for (SGNode* node : objects)
                graph->DeleteNode(node);
        }
        KzrTest::TearDown();
    }

    SGraphPtr Graph() { return Get<SGraphPtr>(ctx, KZR_NODE_SCENE_GRAPH); }

    // The message of the last error, without the exception's decoration.
    std::string LastMessage()
    {
        const std::string text = Get<SGString>(ctx, KZR_CONTEXT_LAST_ERROR_MESSAGE);
        const size_t mark = text.find("  //// OBEXCEPTION");
        return mark == std::string::npos ? text : text.substr(0, mark);
    }

    // Sets the last error to a marker, to see whether a call touches it.
    void MarkLastError() { Get<SGString>(ctx, KZR_CONTEXT_LAST_ERROR_MESSAGE) = "marker"; }

    kzr_light_t MakeLight(NodeTypes type)
    {
        kzr_light_t light = nullptr;
        kzr_status status = KZR_ERROR_INTERNAL_ERROR;
        switch (type) {
        case NodeTypes::PointLight: status = kzrContextCreatePointLight(context, &light); break;
        case NodeTypes::DirectionalLight: status = kzrContextCreateDirectionalLight(context, &light); break;
        case NodeTypes::SpotLight: status = kzrContextCreateSpotLight(context, &light); break;
        case NodeTypes::EnvironmentLight: status = kzrContextCreateEnvironmentLight(context, &light); break;
        case NodeTypes::SkyLight: status = kzrContextCreateSkyLight(context, &light); break;
        case NodeTypes::IESLight: status = kzrContextCreateIESLight(context, &light); break;
        case NodeTypes::SphereLight: status = kzrContextCreateSphereLight(context, &light); break;
        case NodeTypes::DiskLight: status = kzrContextCreateDiskLight(context, &light); break;
        default: break;
        }
        EXPECT_EQ(status, KZR_SUCCESS);
        return light;
    }

    kzr_shape_t MakeInstance()
    {
        kzr_shape_t instance = nullptr;
        EXPECT_EQ(kzrContextCreateInstance(context, nullptr, &instance), KZR_SUCCESS);
        return instance;
    }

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

    kzr_hetero_volume_t MakeVolume()
    {
        kzr_hetero_volume_t volume = nullptr;
        EXPECT_EQ(kzrContextCreateHeteroVolume(context, &volume), KZR_SUCCESS);
        return volume;
    }

    // A node of `type` made through the graph as the creators make them (for
    // kinds whose creators belong elsewhere: images, material nodes).
    SGNode* MakeNode(NodeTypes type)
    {
        SGraphPtr graph = Graph();
        SGNode* contextNode = ctx->GetContextNode();
        return graph->CreateNode(
            type,
            [&](SGNode* node) {
                node->properties.SetProperty(KZR_NODE_CONTEXT, contextNode);
                node->properties.SetProperty(KZR_OBJECT_UNIQUE_ID, SGUInt(graph->TakeNextUniqueId()));
            },
            ctx);
    }

    template <class T>
    static T& Prop(void* handle, uint32_t key)
    {
        return AsNode(handle)->properties.GetProperty<T>(key);
    }

    // Property-changed lines of the engine's log for `key`.
    int ChangesOf(uint32_t key)
    {
        char mark[32];
        std::snprintf(mark, sizeof mark, " key=0x%X ", key);
        int count = 0;
        for (const std::string& line : engineA.Log()) {
            if (line.find(" PropertyChanged ") != std::string::npos && line.find(mark) != std::string::npos)
                ++count;
        }
        return count;
    }

    // Every property-changed notification from now on, with a copy of the
    // list-change record where one is passed.
    struct Change
    {
        SGNode* node;
        uint32_t key;
        bool hasRecord;
        NodeListChange record;
    };

    void RecordChanges()
    {
        SGraph::Callback callback;
        callback.onProperty = [this](SGNode* node, const uint32_t& key, void* data) {
            if (node->type == NodeTypes::Context)
                return; // last-error texts
            Change change{node, key, data != nullptr, {}};
            if (data)
                std::memcpy(&change.record, data, sizeof change.record);
            changes.push_back(change);
        };
        Graph()->propertyChangedCallbacks.push_back(callback);
    }

    KzrContext* ctx = nullptr;
    kzr_context_t context = nullptr;
    std::vector<Change> changes;
};

// Raw bytes of a value, for comparing query answers.
template <class T>
std::vector<unsigned char> BytesOf(const T& value)
{
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}
