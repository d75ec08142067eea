// libKaltor64 as a host sees it: the symbols it exports, and an engine failure
// that crosses from the plug-in into the library.

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <EntryTable.h>
#include <Kaltor.h>
#include <TestEngineClient.h>

#include "DynamicSymbols.h"

namespace {

// The C++ wrapper classes (namespace kzr) are exported beside the C interface;
// their symbols are checked by the wrapper tests.
bool IsWrapperClassSymbol(const std::string& name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    const bool wrapper = status == 0 && demangled && std::string(demangled).find("kzr::") != std::string::npos;
    std::free(demangled);
    return wrapper;
}

// The member a symbol of the material name tables (KZRStringIDMapper.h)
// defines ("KZRMaterialType_string_to_id", "~KZRStringIDMapper"), or "".
std::string MapperMember(const std::string& name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string member;
    const std::string prefix = "KZRStringIDMapper::";
    if (status == 0 && demangled && std::string(demangled).rfind(prefix, 0) == 0) {
        member = demangled + prefix.size();
        member = member.substr(0, member.find('('));
    }
    std::free(demangled);
    return member;
}

// The dynamic symbols `library` defines, less the wrapper classes; the
// symbols of the material name tables are given by member in `mapper`.
std::set<std::string> ExportedSymbols(const std::string& library, std::set<std::string>& mapper)
{
    std::set<std::string> names;
    for (const std::string& name : DefinedDynamicSymbols(library, /*demangled=*/false)) {
        const std::string member = MapperMember(name);
        if (!member.empty())
            mapper.insert(member);
        else if (!IsWrapperClassSymbol(name))
            names.insert(name);
    }
    return names;
}

} // namespace

// The entries, the legacy `ob` twins named in the table's legacy column and
// the functions outside the table, and nothing else.
TEST(KaltorLibrary, ExportsExactlyTheEntryTable)
{
#define KZR_ENTRY(name, frame, kind, family, legacy, ...) #name, KZR_LEGACY_NAME_##legacy
#define KZR_LEGACY_NAME_OB(legacyName) #legacyName,
#define KZR_LEGACY_NAME_NO_OB
#define KZR_ENTRY_NAME(name) #name,
    const std::set<std::string> expected = {
#include <KzrEntries.inc>
        KZR_OTHER_EXPORTED_ENTRIES(KZR_ENTRY_NAME)};
#undef KZR_ENTRY_NAME
#undef KZR_LEGACY_NAME_NO_OB
#undef KZR_LEGACY_NAME_OB
#undef KZR_ENTRY
    std::set<std::string> mapper;
    EXPECT_EQ(ExportedSymbols(KALTOR64_PATH, mapper), expected);
    // The material name tables, which a host may use: every member.
    const std::set<std::string> mapperMembers = {
        "KZRStringIDMapper", "~KZRStringIDMapper",
        "KZRMaterialInput_id_to_string", "KZRMaterialInput_string_to_id",
        "KZRContextInput_id_to_string", "KZRContextInput_string_to_id",
        "KZRMaterialType_id_to_string", "KZRMaterialType_string_to_id"};
    EXPECT_EQ(mapper, mapperMembers);

    size_t legacy = 0, extension = 0;
    for (const std::string& name : expected) {
        legacy += name.rfind("ob", 0) == 0;
        extension += name.rfind("kzrx", 0) == 0;
    }
    EXPECT_EQ(legacy, 186u);
    EXPECT_EQ(extension, 19u);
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

// A trace folder named by KZRTRACEPATH is opened while the library loads, so
// the trace exists before the first call; tracing then ignores the run-time
// switches.
TEST(KaltorLibrary, TraceFolderFromTheEnvironmentOpensAtLoad)
{
    char folderTemplate[] = "/tmp/kzr_env_trace_XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    ASSERT_EQ(setenv("KZRTRACEPATH", folder.c_str(), 1), 0);
    void* core = dlopen(KALTOR64_PATH, RTLD_NOW | RTLD_LOCAL);
    unsetenv("KZRTRACEPATH");
    ASSERT_NE(core, nullptr) << dlerror();

    const std::string list = "ls -A " + folder;
    FILE* pipe = popen(list.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char name[256] = {};
    const bool hasFiles = std::fgets(name, sizeof name, pipe) != nullptr;
    pclose(pipe);
    EXPECT_TRUE(hasFiles) << "no trace files in " << folder;

    auto setParameter1u =
        reinterpret_cast<decltype(&kzrContextSetParameterByKey1u)>(dlsym(core, "kzrContextSetParameterByKey1u"));
    ASSERT_TRUE(setParameter1u);
    EXPECT_EQ(setParameter1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 0), KZR_SUCCESS);
    dlclose(core);
    const std::string remove = "rm -rf " + folder;
    EXPECT_EQ(std::system(remove.c_str()), 0);
}
