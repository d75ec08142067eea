// libOndrel_Brannox as a host sees it: exactly the C entries are exported,
// and they work when the library is opened at run time by its file name.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>
#include <thread>

#include <Ondrel_Brannox.h>

#include "DynamicSymbols.h"

namespace {

TEST(QndLibrary, ExportsExactlyTheEntryTable)
{
#define QND_ENTRY(name) #name,
    const std::set<std::string> expected = {
#include "api/QndEntries.inc"
    };
#undef QND_ENTRY
    EXPECT_EQ(DefinedDynamicSymbols(ONDREL_BRANNOX_PATH, /*demangled=*/false), expected);
}

TEST(QndLibrary, EntriesWorkWhenOpenedAtRunTime)
{
    void* library = dlopen(ONDREL_BRANNOX_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getLastError = reinterpret_cast<decltype(&qndGetLastError)>(dlsym(library, "qndGetLastError"));
    auto setLogging = reinterpret_cast<decltype(&qndSetLoggingEnabled)>(dlsym(library, "qndSetLoggingEnabled"));
    ASSERT_TRUE(getLastError && setLogging);

    std::string text = "unset";
    size_t size = 42;
    std::thread([&] {
        const char* last = getLastError(&size);
        text = last ? last : "null";
    }).join();
    EXPECT_EQ(text, "");
    EXPECT_EQ(size, 0u);
    setLogging(QND_FALSE);
    setLogging(QND_TRUE);
    dlclose(library);
}

} // namespace
