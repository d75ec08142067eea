// The engine as a host meets it: the built libTarnel64 opened by path, on its
// own and through the core library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

#include <Kaltor.h>
#include <ObRenderer.h>

#include "../Kzr/DynamicSymbols.h"
#include "SharedLibrary.h"

namespace
{
using Library = tarneltest::SharedLibrary;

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

TEST(PluginLoad, CoreCreatesAContextWithTheEngine)
{
    Library core(KALTOR64_PATH);
    ASSERT_TRUE(core) << dlerror();
    auto registerPlugin = core.get<decltype(&kzrRegisterPlugin)>("kzrRegisterPlugin");
    auto createContext = core.get<decltype(&kzrCreateContext)>("kzrCreateContext");
    auto getInfo = core.get<decltype(&kzrContextGetInfo)>("kzrContextGetInfo");
    auto deleteObject = core.get<decltype(&kzrObjectDelete)>("kzrObjectDelete");
    auto parameterInfo = core.get<decltype(&kzrContextGetParameterInfo)>("kzrContextGetParameterInfo");
    ASSERT_TRUE(registerPlugin && createContext && getInfo && deleteObject && parameterInfo);

    const int id = registerPlugin(TARNEL64_PATH);
    ASSERT_GE(id, 0);
    kzr_context_t context = nullptr;
    ASSERT_EQ(createContext(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, &context),
              KZR_SUCCESS);
    ASSERT_NE(context, nullptr);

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
} // namespace
