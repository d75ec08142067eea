#pragma once

// Shared set-up of the core tests: a fresh plug-in registry and fresh test
// engines for every test, and small readers of context-node properties.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <KzrContext.h>
#include <TestEngineClient.h>

// Whether `text` begins with `prefix`.
inline bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

class KzrTest : public ::testing::Test
{
protected:
    KzrTest()
        : engineA(TEST_ENGINE_A)
        , engineB(TEST_ENGINE_B)
    {
    }

    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
            KzrContext::g_pluginManager.Clear();
        }
        engineA.Reset();
        engineB.Reset();
    }

    void TearDown() override
    {
        for (auto& context : contexts)
            Destroy(context);
        contexts.clear();
        EXPECT_EQ(engineA.GetLiveCount(), 0);
        EXPECT_EQ(engineB.GetLiveCount(), 0);
        std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
        KzrContext::g_pluginManager.Clear();
    }

    // Registers engine A as id 0 and engine B as id 1.
    void RegisterAB()
    {
        ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 0);
        ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_B), 1);
    }

    // Creates a context with `ids`; the test owns it until TearDown.
    KzrContext* CreateContext(std::vector<int> ids, const kzr_context_properties_t* const* properties = nullptr,
                              const char* cachePath = nullptr, unsigned flags = KZR_CREATION_FLAGS_ENABLE_CPU)
    {
        kzr_context_t handle = nullptr;
        const kzr_status status =
            kzrCreateContext(KZR_API_VERSION, ids.data(), ids.size(), flags, properties, cachePath, &handle);
        EXPECT_EQ(status, KZR_SUCCESS);
        if (status != KZR_SUCCESS)
            return nullptr;
        KzrContext* context = reinterpret_cast<SGNode*>(handle)->context;
        contexts.emplace_back(context);
        return context;
    }

    static void Destroy(std::unique_ptr<KzrContext>& context)
    {
        if (context)
            context->DeleteContextNode();
        context.reset();
    }

    template <class T>
    static T& Get(KzrContext* context, uint32_t key)
    {
        return context->GetContextNode()->properties.GetProperty<T>(key);
    }

    static kzr_context_t Handle(KzrContext* context)
    {
        return reinterpret_cast<kzr_context_t>(context->GetContextNode());
    }

    static std::string LastError(KzrContext* context)
    {
        return Get<SGString>(context, KZR_CONTEXT_LAST_ERROR_MESSAGE);
    }

    // Deletes every object left in `context`'s graph but the context node
    // (nodes made by hand that hold a reference to the graph would keep it
    // alive).
    static void DeleteObjectsOf(KzrContext* context)
    {
        const SGraphPtr graph = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH);
        std::vector<SGNode*> objects;
        for (const auto& entry : graph->nodes) {
            if (entry.first != context->GetContextNode())
                objects.push_back(entry.first);
        }
        for (SGNode* object : objects)
            graph->DeleteNode(object);
    }

    // Makes an object node straight through the context's graph (as the
    // creators do), with its unique id, so that the engine's log names it.
    static SGNode* MakeNode(KzrContext* context, NodeTypes type)
    {
        SGraphPtr graph = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH);
        return graph->CreateNode(
            type,
            [&](SGNode* node) {
                node->properties.SetProperty(KZR_OBJECT_UNIQUE_ID, SGUInt(graph->TakeNextUniqueId()));
            },
            context);
    }

    // The engine's log without the change notifications, which every failure
    // sends when it stores the last error.
    static std::vector<std::string> Calls(const TestEngineClient& engine)
    {
        std::vector<std::string> calls;
        for (const std::string& line : engine.Log()) {
            if (line.find(" PropertyChanged ") == std::string::npos)
                calls.push_back(line);
        }
        return calls;
    }

    static std::string IdOf(SGNode* node)
    {
        return std::to_string(node->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID));
    }

    TestEngineClient engineA;
    TestEngineClient engineB;
    std::vector<std::unique_ptr<KzrContext>> contexts;
};
