#pragma once

// The fixture most object tests share: one context on test engine A, objects
// made through the public creators (or straight through the graph for kinds
// whose creators are not under test), and the last error without the
// exception's decoration. Whatever a test leaves is deleted before the
// context, as a host must: a remaining object would keep the graph alive.

#include <array>
#include <string>
#include <vector>

#include "KzrTestSupport.h"

class EngineAContextTest : public KzrTest
{
protected:
    // Runs before the context is created, to adjust what engine A declares.
    virtual void PrepareEngine() {}

    void SetUp() override
    {
        KzrTest::SetUp();
        PrepareEngine();
        ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 0);
        ctx = CreateContext({0});
        ASSERT_NE(ctx, nullptr);
        context = Handle(ctx);
        const SGraphPtr graph = Graph();
        engineCallbacks = {graph->nodeCreatedCallbacks.size(), graph->nodeDeletedCallbacks.size(),
                           graph->propertyChangedCallbacks.size()};
    }

    void TearDown() override
    {
        if (ctx && ctx->GetContextNode()) {
            // The probes a test appended see its locals: they go first.
            const SGraphPtr graph = Graph();
            graph->nodeCreatedCallbacks.resize(engineCallbacks[0]);
            graph->nodeDeletedCallbacks.resize(engineCallbacks[1]);
            graph->propertyChangedCallbacks.resize(engineCallbacks[2]);
            DeleteObjectsOf(ctx);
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

    static SGNode* N(const void* handle) { return static_cast<SGNode*>(const_cast<void*>(handle)); }

    template <class T>
    static T& Prop(const void* handle, uint32_t key)
    {
        return N(handle)->properties.GetProperty<T>(key);
    }

    // A node of `type` made through the graph as the creators make them.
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

    kzr_shape_t MakeInstance(kzr_shape_t base = nullptr)
    {
        kzr_shape_t instance = nullptr;
        EXPECT_EQ(kzrContextCreateInstance(context, base, &instance), KZR_SUCCESS);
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

    KzrContext* ctx = nullptr;
    kzr_context_t context = nullptr;

private:
    std::array<size_t, 3> engineCallbacks{}; // the engines' callbacks: created, deleted, changed
};
