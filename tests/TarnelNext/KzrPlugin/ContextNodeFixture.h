#pragma once

// A core context node as the core makes it, without the core library: a
// scene graph with the node schema, and the context properties the renderer
// reads. The renderer under test is initialised on it; tearing down deletes
// the renderer first and the node afterwards, the order the core uses.
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrBackendTarnelNextImpl.h"
#include "Core/KzrPlugin/RendererNext.h"
#include "Core/RenderContext.h"
#include "NextTestSupport.h"

#include <ObException.h>
#include <ObrinSG.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nexttest
{
class ContextNodeFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        renderer.reset();
        if (graph && node)
            graph->DeleteNode(node);
        node = nullptr;
    }

    template <class T>
    void store(SGKey key, T value)
    {
        if (node->properties.HasProperty(key))
            node->properties.SetProperty(key, std::move(value));
        else
            node->properties.AddProperty(key, std::move(value));
    }

    // A context node with the creation flags, then an initialised renderer.
    void initialize(uint32_t creationFlags, uint32_t threadLimit = 128)
    {
        graph = std::make_shared<SGraph>();
        node = graph->CreateNode(NodeTypes::Context, SGraph::InitFunction(), nullptr);
        store(KZR_NODE_SCENE_GRAPH, SGraphPtr(graph));
        store(KZR_CONTEXT_CREATION_FLAGS, SGUInt(creationFlags));
        store(KZR_CONTEXT_CACHE_PATH, SGString(cache.file("cache/")));
        store(KZR_CONTEXT_CPU_THREAD_LIMIT, SGUInt(threadLimit));
        store(KZR_CONTEXT_GPUINTEGRATOR, SGString());
        store(KZR_CONTEXT_SCENE, static_cast<SGNode*>(nullptr));
        store(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder());
        renderer = std::make_unique<RendererTarnelNext::RendererNext>();
        renderer->Initialize(node);
    }

    TarnelNext::KzrBackendTarnelNext& facade()
    {
        return static_cast<TarnelNext::KzrBackendTarnelNext&>(*renderer->GetBackend());
    }
    TarnelNext::RenderContext& renderContext()
    {
        return *static_cast<TarnelNext::RenderContext*>(RendererTarnelNext::handleOf(node));
    }
    TarnelNext::Options& options() { return renderContext().getOptions(); }

    TempDir cache;
    SGraphPtr graph;
    SGNode* node = nullptr;
    std::unique_ptr<RendererTarnelNext::RendererNext> renderer;
};

inline std::pair<int, std::string> failure(int code, const char* message)
{
    return {code, message};
}

// Runs call and returns the ObException it raises (code 0: none).
template <class Call>
std::pair<int, std::string> obFailure(Call&& call)
{
    try
    {
        call();
    }
    catch (const ObException& e)
    {
        return {e.GetErrorCode(), e.what()};
    }
    return {0, ""};
}
} // namespace nexttest
