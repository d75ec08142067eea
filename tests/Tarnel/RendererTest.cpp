/*
 * Drives Tarnel::Renderer from Initialize to destruction against a hand-built context node, then
 * checks what it wrote to the node's properties and registered in the graph. ContextNode supplies
 * the graph and the settings that Initialize reads, and records change notices. The failure tests
 * vary one input each, such as the sampler, the device flags or a missing property, and check the
 * error reported. The GPU tests set KVN_CPU_AS_GPU before the device layer starts. Log filter, log
 * writer and cache directory belong to the process and not to a renderer, so the last test resets
 * them by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>
#include <PropertyErrors.h>
#include <Util/CpuInfo.h>

#include "Renderer/RenderContextNode.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/BuildInfo.h"
#include "TarnelTestSupport.h"
#include <kvn/Device.h>

namespace
{
// A context node as the core makes it, in a graph of its own.
class ContextNode
{
public:
    // The defaults describe a CPU context that Initialize accepts; tests override just the
    // argument they are about.
    explicit ContextNode(uint32_t flags = KZR_CREATION_FLAGS_ENABLE_CPU, uint32_t sampler = 1)
        : graph(std::make_shared<SGraph>())
        , node(NodeTypes::Context, nullptr)
    {
        SGPropertySet& p = node.properties;
        p.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(graph));
        p.AddProperty(KZR_CONTEXT_CREATION_FLAGS, SGUInt(flags));
        p.AddProperty(KZR_CONTEXT_CACHE_PATH, SGString());
        p.AddProperty(KZR_CONTEXT_CPU_THREAD_LIMIT, SGUInt(4));
        p.AddProperty(KZR_CONTEXT_SAMPLER_TYPE, SGUInt(sampler));
        p.AddProperty(KZR_CONTEXT_COMPILE_CALLBACK_FUNC, static_cast<SGPtr>(nullptr));
        p.AddProperty(KZR_CONTEXT_COMPILE_CALLBACK_DATA, static_cast<SGPtr>(nullptr));
        // The lambda captures this, so a ContextNode must not be copied or moved: the copy's node
        // would keep recording into the original's list.
        node.onPropertyChanged = [this](SGNode*, const SGKey& key, void*) { notified.push_back(key); };
    }

    // A bound renderer holds one entry in each of the three lists, so 3 means registered and 0
    // means fully removed.
    size_t callbackCount() const
    {
        return graph->nodeCreatedCallbacks.size() + graph->nodeDeletedCallbacks.size() +
               graph->propertyChangedCallbacks.size();
    }

    SGraphPtr graph;
    SGNode node;
    std::vector<SGKey> notified;
};

TEST(Renderer, InitializeBindsTheContext)
{
    ContextNode context;
    // A non-string property under the GPU0 name key is replaced by a string.
    context.node.properties.AddProperty(KZR_CONTEXT_GPU0_NAME, SGUInt(5));
    {
        // The inner block ends the renderer's life before the context's, which lets the last check
        // look at the callback lists after its destructor has run.
        Tarnel::Renderer renderer;
        ASSERT_NO_THROW(renderer.Initialize(&context.node));
        EXPECT_EQ(context.graph->nodeCreatedCallbacks.size(), 1u);
        EXPECT_EQ(context.graph->nodeDeletedCallbacks.size(), 1u);
        EXPECT_EQ(context.graph->propertyChangedCallbacks.size(), 1u);
        EXPECT_EQ(renderer.getContextNode(), &context.node);
        ASSERT_NE(renderer.getApi(), nullptr);
        ASSERT_NE(renderer.getRenderContext(), nullptr);
        EXPECT_STREQ(renderer.getRenderContext()->getName(), "context");
        EXPECT_EQ(static_cast<Tarnel::Node*>(renderer.getApi()->getImpl()->getCurrentRenderContext()),
                  renderer.getRenderContext());
        // Without the debug flag the filter is 2; the debug test at the end expects 0x7FFFFFFF.
        EXPECT_EQ(Tarnel::Api::getLogFilter(0xFFFFFFFF), 2u);

        // The expected name is queried on the running machine, so the comparison holds on any CPU.
        char brand[Tarnel::CpuInfo::kBrandStringSize];
        Tarnel::CpuInfo::getCpuInfo(brand);
        EXPECT_EQ(context.node.properties.GetProperty<SGString>(KZR_CONTEXT_CPU_NAME), brand);
        EXPECT_EQ(context.node.properties.GetProperty<SGString>(KZR_CONTEXT_GPU0_NAME), "");
        EXPECT_EQ(context.node.properties.GetProperty<SGString>(KZR_CONTEXT_GPU15_NAME), "");
        // GPU0 is the one name property that was on the node beforehand, and the only one that
        // causes a notice. The CPU and GPU15 names were absent, and appear without one.
        EXPECT_EQ(context.notified, std::vector<SGKey>{KZR_CONTEXT_GPU0_NAME});

        // A second Initialize is refused and changes nothing.
        Tarnel::Node* renderContext = renderer.getRenderContext();
        tarneltest::expectObException([&] { renderer.Initialize(&context.node); }, KZR_ERROR_INVALID_PARAMETER,
                                      "m_nodeRenderContext already exists");
        EXPECT_EQ(renderer.getRenderContext(), renderContext);
        EXPECT_EQ(context.callbackCount(), 3u);

        EXPECT_NO_THROW(renderer.ClearMemory());
        EXPECT_NO_THROW(renderer.Abort());
    }
    // The destroyed renderer left nothing behind in the graph.
    EXPECT_EQ(context.callbackCount(), 0u);
}

TEST(Renderer, OtherListenersSurviveTheRenderersDeletion)
{
    ContextNode context;
    int created = 0;
    SGraph::Callback other;
    other.onNode = [&](SGNode*) { ++created; };
    // This listener is registered ahead of the renderer's, so the renderer must remove its own
    // entry and cannot simply clear the list or drop the first one.
    context.graph->nodeCreatedCallbacks.push_back(other);
    {
        Tarnel::Renderer renderer;
        renderer.Initialize(&context.node);
        EXPECT_EQ(context.graph->nodeCreatedCallbacks.size(), 2u);
    }
    ASSERT_EQ(context.graph->nodeCreatedCallbacks.size(), 1u);
    // The size alone does not tell whose entry survived; calling it and seeing the counter rise
    // does.
    context.graph->nodeCreatedCallbacks[0].onNode(nullptr);
    EXPECT_EQ(created, 1);
}

TEST(Renderer, MissingContextPropertyIsReported)
{
    ContextNode context;
    auto bare = std::make_unique<SGNode>(NodeTypes::Context, nullptr);
    // The node carries only the graph, which is enough for Initialize to register its callbacks
    // before it fails on the first property it cannot find. The context object merely lends its
    // graph here.
    bare->properties.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(context.graph));
    {
        Tarnel::Renderer renderer;
        EXPECT_THROW(renderer.Initialize(bare.get()), ObrinSG::property_not_found_error);
        // The callbacks were registered first and stay until the renderer goes.
        EXPECT_EQ(context.callbackCount(), 3u);
    }
    EXPECT_EQ(context.callbackCount(), 0u);
}

TEST(Renderer, BadSamplerTypeFailsSetUp)
{
    ContextNode context(KZR_CREATION_FLAGS_ENABLE_CPU, 9);
    Tarnel::Renderer renderer;
    tarneltest::expectObException([&] { renderer.Initialize(&context.node); }, KZR_ERROR_INTERNAL_ERROR,
                                  "invalid KZR value");
}

TEST(Renderer, SlotsRefuseBeforeInitialize)
{
    // Slots that need the engine refuse before Initialize instead of crashing
    // or reporting work they did not do.
    Tarnel::Renderer renderer;
    tarneltest::expectObException([&] { renderer.Render(); }, KZR_ERROR_INTERNAL_ERROR,
                                  "TarnelContext: the renderer is not initialized");
    // Both pointers are null, yet the error is about initialization, so that check has to come
    // before the arguments are looked at.
    tarneltest::expectObException([&] { renderer.ResolveComposite(nullptr, nullptr); }, KZR_ERROR_INTERNAL_ERROR,
                                  "TarnelContext: the renderer is not initialized");
}
} // namespace

namespace
{
// Probes the device layer by starting it and shutting it down again, so the renderer under test
// starts it itself. The shutdown runs even when the start failed.
bool openClAvailable()
{
    const bool available = Tarnel::DeviceLayer::init();
    Tarnel::DeviceLayer::quit();
    return available;
}

TEST(Renderer, GpuContextOnPocl)
{
    // Declared first and so destroyed last: the variable covers the probe as well as the whole
    // life of the renderer.
    tarneltest::ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    if (!openClAvailable())
        GTEST_SKIP() << "no OpenCL platform on this machine";
    ContextNode context(KZR_CREATION_FLAGS_ENABLE_GPU0);
    Tarnel::Renderer renderer;
    ASSERT_NO_THROW(renderer.Initialize(&context.node));
    const auto& devices = renderer.getApi()->getImpl()->getDevices();
    ASSERT_EQ(devices.getSize(), 1u);
    ASSERT_NE(devices[0], nullptr);
    // The build stamp names the kernel cache files of the device.
    EXPECT_EQ(static_cast<uint64_t>(devices[0]->m_version), Tarnel::kBuildStamp);
    // The reverse of the CPU context: the GPU name is filled in and the CPU name stays empty,
    // since only the GPU0 flag was given.
    EXPECT_NE(context.node.properties.GetProperty<SGString>(KZR_CONTEXT_GPU0_NAME), "");
    EXPECT_EQ(context.node.properties.GetProperty<SGString>(KZR_CONTEXT_CPU_NAME), "");
}

TEST(Renderer, TwoGpusOnPoclFailSetUp)
{
    tarneltest::ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    if (!openClAvailable())
        GTEST_SKIP() << "no OpenCL platform on this machine";
    ContextNode context(KZR_CREATION_FLAGS_ENABLE_GPU0 | KZR_CREATION_FLAGS_ENABLE_GPU1);
    Tarnel::Renderer renderer;
    tarneltest::expectObException([&] { renderer.Initialize(&context.node); }, KZR_ERROR_UNSUPPORTED,
                                  "TarnelContext: can't create Tarnel object ////", false);
    EXPECT_EQ(renderer.getRenderContext(), nullptr);
}

TEST(Renderer, GlInteropWithoutAGlContextFailsSetUp)
{
    tarneltest::ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    // There is no skip for machines without OpenCL, because the same refusal is expected there.
    ContextNode context(KZR_CREATION_FLAGS_ENABLE_GPU0 | KZR_CREATION_FLAGS_ENABLE_GL_INTEROP);
    Tarnel::Renderer renderer;
    tarneltest::expectObException([&] { renderer.Initialize(&context.node); }, KZR_ERROR_UNSUPPORTED,
                                  "TarnelContext: can't create Tarnel object ////", false);
    EXPECT_EQ(renderer.getApi(), nullptr);
}

TEST(Renderer, DebugFlagLogsIntoTheCacheFolder)
{
    tarneltest::TempDir dir;
    // The cache path property is empty, so the log folder is created as ./cache/ under the current
    // directory. Moving into a temporary folder keeps it out of the working tree. The checks below
    // use EXPECT, since a failing ASSERT would return before the directory is restored.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        ContextNode context(KZR_CREATION_FLAGS_ENABLE_CPU | 0x80000000u);
        Tarnel::Renderer renderer;
        renderer.Initialize(&context.node);
        EXPECT_EQ(Tarnel::Api::getLogFilter(0xFFFFFFFF), 0x7FFFFFFFu);
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "cache"));
        EXPECT_EQ(Tarnel::DeviceLayer::cacheDirectory(), "./cache/");
    }
    // Leaves the temporary folder before dir is destroyed, then resets the process-wide settings
    // so that later tests do not inherit the debug log or its folder.
    std::filesystem::current_path(previous);
    Tarnel::LogWriter::getInstance().reset();
    Tarnel::Api::setLogFilter(0);
    Tarnel::DeviceLayer::setCacheDirectory("cache");
}
} // namespace
