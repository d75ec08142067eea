// libOndrel_Brannox as a host sees it: exactly the C entries are exported,
// and they work when the library is opened at run time by its file name.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <set>
#include <string>
#include <thread>

#include <Ondrel_Brannox.h>

#include "DynamicSymbols.h"

extern "C" {
size_t QndCTensorInfoSize(void);
size_t QndCTensorInfoShapeOffset(void);
size_t QndCEnumSize(void);
int QndCLayoutValue(void);
size_t QndCOpDescSize(void);
size_t QndCOpDescParamsOffset(void);
size_t QndCCustomOpTypeSpecSize(void);
int QndCOpTypeValue(void);
size_t QndCContextParamsSize(void);
int QndCAccessModeValue(void);
}

namespace {

// A C host and the library agree on the records and enumerations.
TEST(QndLibrary, HeaderGivesCAndCppTheSameRecords)
{
    EXPECT_EQ(QndCTensorInfoSize(), sizeof(_qnd_tensor_info));
    EXPECT_EQ(sizeof(_qnd_tensor_info), 28u);
    EXPECT_EQ(QndCTensorInfoShapeOffset(), offsetof(_qnd_tensor_info, shape));
    EXPECT_EQ(QndCEnumSize(), sizeof(_qnd_status));
    EXPECT_EQ(sizeof(_qnd_dtype), 4u);
    EXPECT_EQ(sizeof(_qnd_bool), 4u);
    EXPECT_EQ(QndCLayoutValue(), 251);
    EXPECT_EQ(QndCOpDescSize(), 88u);
    EXPECT_EQ(QndCOpDescParamsOffset(), offsetof(_qnd_op_desc, params));
    EXPECT_EQ(QndCCustomOpTypeSpecSize(), 40u);
    EXPECT_EQ(QndCOpTypeValue(), 1210);
    EXPECT_EQ(QndCContextParamsSize(), sizeof(_qnd_context_params));
    EXPECT_EQ(sizeof(_qnd_context_params), 4u);
    EXPECT_EQ(QndCAccessModeValue(), 320);
    EXPECT_EQ(sizeof(_qnd_access_mode), 4u);
}

TEST(QndLibrary, ExportsExactlyTheEntryTable)
{
#define QND_ENTRY(name) #name,
    const std::set<std::string> expected = {
#include "api/QndEntries.inc"
    };
#undef QND_ENTRY
    // The whole interface: contexts, models, tensors, graphs, operations,
    // errors and logging.
    EXPECT_EQ(expected.size(), 45u);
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
