// libZephane64 as a host sees it: which symbols it exports, that it loads
// with every symbol resolved, and its delete entry's null rule.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

#include <ObRenderer.h>

#include "../Kzr/DynamicSymbols.h"

TEST(ZephaneLibrary, ExportsExactlyThePluginEntriesAndTheMaterialUtilities)
{
    EXPECT_EQ(DefinedDynamicSymbols(ZEPHANE64_PATH, true),
              (std::set<std::string>{
                  "CreateRendererInstance", "DeleteRendererInstance",
                  "TarnelNext::MaterialUtils::getClosuresVolume(void const*, TarnelNext::ShaderInputs const&, "
                  "TarnelNext::MaterialUtils::Buffers*, TarnelNext::ClosureParams*, int)",
                  "TarnelNext::MaterialUtils::eval(TarnelNext::ClosureParams const&, TarnelNext::ShaderInputs const&, "
                  "float*)",
                  "TarnelNext::MaterialUtils::sample(TarnelNext::ClosureParams const&, TarnelNext::ShaderInputs "
                  "const&, float const*, Tarnel::float4&, float&)",
                  "TarnelNext::MaterialUtils::pdf(TarnelNext::ClosureParams const&, TarnelNext::ShaderInputs const&)",
              }));
}

TEST(ZephaneLibrary, LoadsWithEverySymbolResolved)
{
    void* library = dlopen(ZEPHANE64_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<CreateRendererInstanceFn>(dlsym(library, "CreateRendererInstance"));
    auto destroy = reinterpret_cast<DeleteRendererInstanceFn>(dlsym(library, "DeleteRendererInstance"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    destroy(nullptr);
    // A renderer that was never initialised goes as it came.
    destroy(create());
    dlclose(library);
}
