// The engine as a host meets it: the built libTarnel64 opened by path, on its
// own and through the core library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

#include <Kaltor.h>
#include <ObRenderer.h>

#include "../Kzr/DynamicSymbols.h"
#include "LoadedLibrary.h"

namespace
{
using Library = tarneltest::LoadedLibrary;

TEST(PluginLoad, ExportsExactlyTheTwoEntries)
{
    const std::set<std::string> expected = {"CreateRendererInstance", "DeleteRendererInstance"};
    EXPECT_EQ(DefinedDynamicSymbols(TARNEL64_PATH, false), expected);
}

TEST(PluginLoad, CreateAndDeleteByPath)
{
    Library engine(TARNEL64_PATH);
    ASSERT_TRUE(engine) << dlerror();
    auto create = engine.get<CreateRendererInstanceFn>("CreateRendererInstance");
    auto destroy = engine.get<DeleteRendererInstanceFn>("DeleteRendererInstance");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    destroy(nullptr);
    ObRenderer* renderer = create();
    ASSERT_NE(renderer, nullptr);
    ParameterDescMap parameters;
    renderer->GetContextParametersList(parameters);
    EXPECT_EQ(parameters.size(), 94u);
    destroy(renderer);
}

// A core entry point looked up by its own name.
#define PL_CORE_ENTRY(core, name) (core).get<decltype(&name)>(#name)

// Registers the engine with the core and makes a CPU context with it.
bool plCreateCpuContext(const Library& core, kzr_context_t& context)
{
    auto registerPlugin = PL_CORE_ENTRY(core, kzrRegisterPlugin);
    auto createContext = PL_CORE_ENTRY(core, kzrCreateContext);
    if (!registerPlugin || !createContext)
        return false;
    const int id = registerPlugin(TARNEL64_PATH);
    return id >= 0 &&
           createContext(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, &context) ==
               KZR_SUCCESS &&
           context != nullptr;
}

TEST(PluginLoad, CoreCreatesAContextWithTheEngine)
{
    Library core(KALTOR64_PATH);
    ASSERT_TRUE(core) << dlerror();
    auto getInfo = PL_CORE_ENTRY(core, kzrContextGetInfo);
    auto deleteObject = PL_CORE_ENTRY(core, kzrObjectDelete);
    auto parameterInfo = PL_CORE_ENTRY(core, kzrContextGetParameterInfo);
    ASSERT_TRUE(getInfo && deleteObject && parameterInfo);
    kzr_context_t context = nullptr;
    ASSERT_TRUE(plCreateCpuContext(core, context));

    // The core lists the engine's parameters in key order.
    uint64_t count = 0;
    EXPECT_EQ(getInfo(context, KZR_CONTEXT_PARAMETER_COUNT, sizeof count, &count, nullptr), KZR_SUCCESS);
    EXPECT_EQ(count, 94u);
    uint32_t first = 0;
    uint32_t last = 0;
    EXPECT_EQ(parameterInfo(context, 0, KZR_PARAMETER_ID, sizeof first, &first, nullptr), KZR_SUCCESS);
    EXPECT_EQ(parameterInfo(context, 93, KZR_PARAMETER_ID, sizeof last, &last, nullptr), KZR_SUCCESS);
    EXPECT_EQ(first, KZR_CONTEXT_ITERATIONS);
    EXPECT_EQ(last, KZR_CONTEXT_PLUGIN_VERSION);

    uint32_t iterations = 0;
    EXPECT_EQ(getInfo(context, KZR_CONTEXT_ITERATIONS, sizeof iterations, &iterations, nullptr), KZR_SUCCESS);
    EXPECT_EQ(iterations, 1u);
    size_t size = 0;
    EXPECT_EQ(getInfo(context, KZR_CONTEXT_CPU_NAME, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_GE(size, 1u);
    uint32_t pluginVersion = 0;
    EXPECT_EQ(getInfo(context, KZR_CONTEXT_PLUGIN_VERSION, sizeof pluginVersion, &pluginVersion, nullptr),
              KZR_SUCCESS);
    EXPECT_NE(pluginVersion, 0u);
    EXPECT_EQ(deleteObject(context), KZR_SUCCESS);
}

// A host drives the engine's context keys, frame-buffer fill and read-back,
// tile checks and resolve through the core, as the sample host does.
TEST(PluginLoad, HostReadsBackThroughTheCore)
{
    Library core(KALTOR64_PATH);
    ASSERT_TRUE(core) << dlerror();
    auto deleteObject = PL_CORE_ENTRY(core, kzrObjectDelete);
    auto set1u = PL_CORE_ENTRY(core, kzrContextSetParameterByKey1u);
    auto createFrameBuffer = PL_CORE_ENTRY(core, kzrContextCreateFrameBuffer);
    auto setAov = PL_CORE_ENTRY(core, kzrContextSetAOV);
    auto fill = PL_CORE_ENTRY(core, kzrFrameBufferFillWithColor);
    auto fbInfo = PL_CORE_ENTRY(core, kzrFrameBufferGetInfo);
    auto renderTile = PL_CORE_ENTRY(core, kzrContextRenderTile);
    auto resolve = PL_CORE_ENTRY(core, kzrContextResolveFrameBuffer);
    ASSERT_TRUE(deleteObject && set1u && createFrameBuffer && setAov && fill && fbInfo && renderTile && resolve);
    kzr_context_t context = nullptr;
    ASSERT_TRUE(plCreateCpuContext(core, context));
    EXPECT_EQ(set1u(context, KZR_CONTEXT_ITERATIONS, 4), KZR_SUCCESS);
    EXPECT_EQ(set1u(context, KZR_CONTEXT_TEXTURE_COMPRESSION, 2), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(set1u(context, KZR_CONTEXT_MATERIAL_STACK_SIZE, 8), KZR_ERROR_INVALID_PARAMETER);

    const kzr_framebuffer_format format{4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc{4, 2};
    kzr_framebuffer_t accumulation = nullptr;
    kzr_framebuffer_t display = nullptr;
    ASSERT_EQ(createFrameBuffer(context, format, &desc, &accumulation), KZR_SUCCESS);
    ASSERT_EQ(createFrameBuffer(context, format, &desc, &display), KZR_SUCCESS);
    EXPECT_EQ(renderTile(context, 0, 4, 0, 2), KZR_ERROR_INVALID_OBJECT);
    ASSERT_EQ(setAov(context, KZR_AOV_COLOR, accumulation), KZR_SUCCESS);
    EXPECT_EQ(renderTile(context, 0, 5, 0, 2), KZR_ERROR_INVALID_PARAMETER);

    EXPECT_EQ(fill(accumulation, 2.0f, 4.0f, 6.0f, 2.0f), KZR_SUCCESS);
    EXPECT_EQ(resolve(context, accumulation, display, 1), KZR_SUCCESS);
    float pixels[8 * 4] = {};
    size_t size = 0;
    EXPECT_EQ(fbInfo(display, KZR_FRAMEBUFFER_DATA, sizeof pixels, pixels, &size), KZR_SUCCESS);
    EXPECT_EQ(size, sizeof pixels);
    EXPECT_FLOAT_EQ(pixels[4 * 7 + 0], 1.0f);
    EXPECT_FLOAT_EQ(pixels[4 * 7 + 2], 3.0f);
    EXPECT_EQ(deleteObject(accumulation), KZR_SUCCESS);
    EXPECT_EQ(deleteObject(display), KZR_SUCCESS);
    EXPECT_EQ(deleteObject(context), KZR_SUCCESS);
}
} // namespace
