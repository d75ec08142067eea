// libKaltor64 as a host sees it: the symbols it exports, and an engine failure
// that crosses from the plug-in into the library.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include <EntryTable.h>
#include <Kaltor.h>
#include <TestEngineClient.h>

namespace {

std::set<std::string> ExportedSymbols(const std::string& library)
{
    const std::string command = std::string(NM_PROGRAM) + " -D --defined-only " + library;
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

} // namespace

TEST(KaltorLibrary, ExportsExactlyTheEntryTable)
{
#define KZR_ENTRY(name, ...) #name,
#define KZR_ENTRY_NAME(name) #name,
    const std::set<std::string> expected = {
#include <KzrEntries.inc>
        KZR_OTHER_EXPORTED_ENTRIES(KZR_ENTRY_NAME)};
#undef KZR_ENTRY_NAME
#undef KZR_ENTRY
    EXPECT_EQ(ExportedSymbols(KALTOR64_PATH), expected);
}

TEST(KaltorLibrary, EngineExceptionIsCaughtInTheCoreLibrary)
{
    void* core = dlopen(KALTOR64_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(core, nullptr) << dlerror();
    auto registerPlugin = reinterpret_cast<int (*)(const char*)>(dlsym(core, "kzrRegisterPlugin"));
    auto createContext = reinterpret_cast<decltype(&kzrCreateContext)>(dlsym(core, "kzrCreateContext"));
    ASSERT_TRUE(registerPlugin && createContext);

    TestEngineClient engine(TEST_ENGINE_A);
    engine.Reset();
    const int id = registerPlugin(TEST_ENGINE_A);
    ASSERT_GE(id, 0);
    EXPECT_EQ(registerPlugin(TEST_ENGINE_NO_DELETE), -1);

    engine.SetThrow("Initialize", KZR_ERROR_INVALID_AA_METHOD, "thrown by the engine", 1);
    kzr_context_t context = nullptr;
    EXPECT_EQ(createContext(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, &context),
              KZR_ERROR_INVALID_AA_METHOD);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(engine.GetCreateCount(), 1);
    EXPECT_EQ(engine.GetDeleteCount(), 1);

    // A standard exception from the engine is mapped, not let through.
    engine.SetThrow("GetContextParametersList", -1000, "engine-specific", 1);
    EXPECT_EQ(createContext(KZR_API_VERSION, &id, 1, 0, nullptr, nullptr, &context), -1000);
    EXPECT_EQ(engine.GetLiveCount(), 0);
    dlclose(core);
}
