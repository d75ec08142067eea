#pragma once

// A context on test engine A with one material system, and the readers the
// material tests share.

#include <string>
#include <vector>

#include <Kaltor.h>
#include <SchemaKeys.h>

#include "../KzrTestSupport.h"

class MaterialTest : public KzrTest
{
protected:
    void SetUp() override
    {
        KzrTest::SetUp();
        ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 0);
        context = CreateContext({0});
        ASSERT_NE(context, nullptr);
        system = NewSystem(context);
        ASSERT_NE(system, nullptr);
    }

    // Objects left in a context keep its graph alive (each holds a reference
    // to it), so every test deletes what it made before the context goes.
    void TearDown() override
    {
        for (auto& c : contexts) {
            if (c && c->GetContextNode())
                DeleteObjectsOf(c.get());
        }
        KzrTest::TearDown();
    }

    static kzr_context_t ContextHandle(KzrContext* c) { return reinterpret_cast<kzr_context_t>(c->GetContextNode()); }

    static SGNode* NodeOf(const void* handle) { return static_cast<SGNode*>(const_cast<void*>(handle)); }

    static kzr_material_system_t NewSystem(KzrContext* c)
    {
        kzr_material_system_t made = nullptr;
        EXPECT_EQ(kzrContextCreateMaterialSystem(ContextHandle(c), 0, &made), KZR_SUCCESS);
        return made;
    }

    kzr_material_node_t NewNode(kzr_material_node_type kind, kzr_material_system_t from = nullptr)
    {
        kzr_material_node_t made = nullptr;
        EXPECT_EQ(kzrMaterialSystemCreateNode(from ? from : system, kind, &made), KZR_SUCCESS);
        return made;
    }

    // Makes a node of `type` the way the context's creators do (context,
    // graph and unique id), for kinds whose creators these tests do not use.
    SGNode* MakeObject(NodeTypes type)
    {
        SGNode* contextNode = context->GetContextNode();
        SGraphPtr graph = Get<SGraphPtr>(context, KZR_NODE_SCENE_GRAPH);
        return graph->CreateNode(
            type,
            [&](SGNode* node) {
                node->properties.SetProperty(KZR_NODE_CONTEXT, contextNode);
                node->properties.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(graph));
                node->properties.SetProperty(KZR_OBJECT_UNIQUE_ID, SGUInt(graph->TakeNextUniqueId()));
            },
            context);
    }

    // The last-error text of the test's context, without the decoration the
    // core appends to an exception's message.
    std::string LastMessage() const
    {
        const std::string text = Get<SGString>(context, KZR_CONTEXT_LAST_ERROR_MESSAGE);
        return text.substr(0, text.find("  //// OBEXCEPTION"));
    }

    std::string FullLastError() const { return Get<SGString>(context, KZR_CONTEXT_LAST_ERROR_MESSAGE); }

    static std::string UniqueId(const void* handle)
    {
        return std::to_string(NodeOf(handle)->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID));
    }

    // Engine A's log lines from position `mark` on.
    std::vector<std::string> LogSince(size_t mark) const
    {
        std::vector<std::string> lines = engineA.Log();
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())),
                                        lines.end());
    }

    // The engine's property-changed lines of material nodes from position
    // `mark` on (a failure's last-error text is a change of the context).
    std::vector<std::string> ChangesSince(size_t mark) const
    {
        std::vector<std::string> changes;
        for (const std::string& line : LogSince(mark)) {
            if (line.find(" PropertyChanged type=14 ") != std::string::npos)
                changes.push_back(line);
        }
        return changes;
    }

    KzrContext* context = nullptr;
    kzr_material_system_t system = nullptr;
};
