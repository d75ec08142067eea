// libZephane64 as a host sees it: which symbols it exports, and that it
// loads with every symbol resolved.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

#include "../Kzr/DynamicSymbols.h"

// The library holds the engine's common services and exports nothing yet;
// the two plug-in entries join the export list with the renderer.
TEST(ZephaneLibrary, ExportsNothingBeyondItsEntryList)
{
    EXPECT_EQ(DefinedDynamicSymbols(ZEPHANE64_PATH, false), std::set<std::string>{});
}

TEST(ZephaneLibrary, LoadsWithEverySymbolResolved)
{
    void* library = dlopen(ZEPHANE64_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    dlclose(library);
}
