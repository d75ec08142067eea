// libFerrow as a host sees it: the public header gives C and C++ the same
// records, and the library exports exactly its C entries (none of its C++
// types, nor the image codecs compiled into it).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <set>
#include <string>

#include <Ferrow.h>
#include <Ferrow_cl.h>

#include "DynamicSymbols.h"

extern "C" {
size_t FerrowCImageDescSize(void);
size_t FerrowCImageDescTypeOffset(void);
size_t FerrowCImageDescHeightOffset(void);
size_t FerrowCEnumSize(void);
int FerrowCStatusValue(void);
unsigned long long FerrowCApiVersion(void);
}

namespace {

TEST(FerrowLibrary, HeaderGivesCAndCppTheSameRecords)
{
    EXPECT_EQ(FerrowCImageDescSize(), sizeof(fwx_image_desc));
    EXPECT_EQ(sizeof(fwx_image_desc), 28u);
    EXPECT_EQ(FerrowCImageDescTypeOffset(), offsetof(fwx_image_desc, type));
    EXPECT_EQ(offsetof(fwx_image_desc, type), 24u);
    EXPECT_EQ(FerrowCImageDescHeightOffset(), offsetof(fwx_image_desc, height));
    EXPECT_EQ(offsetof(fwx_image_desc, image_width), offsetof(fwx_image_desc, width));
    EXPECT_EQ(FerrowCEnumSize(), sizeof(fwx_image_filter_type));
    EXPECT_EQ(FerrowCStatusValue(), -24);
    EXPECT_EQ(FerrowCApiVersion(), FWX_API_VERSION);
    EXPECT_EQ(FWX_API_VERSION >> 32, 0x01060001u);
}

TEST(FerrowLibrary, ExportsExactlyTheEntryTable)
{
    const std::set<std::string> expected = {
#define FWX_ENTRY(name, parameters, arguments, log) #name,
#define FWX_PLAIN_ENTRY(name) #name,
#include "interface/Entries.inc"
#undef FWX_PLAIN_ENTRY
#undef FWX_ENTRY
    };
    EXPECT_EQ(expected.size(), 51u);
    EXPECT_EQ(DefinedDynamicSymbols(FERROW_PATH, /*demangled=*/false), expected);
}

TEST(FerrowLibrary, OpensAtRunTimeOnItsOwn)
{
    // OpenCL is opened by the device layer when a device is first asked
    // for, never linked: loading the library brings no OpenCL library in.
    // Kept loaded after the close: the OpenMP runtime that the OpenEXR
    // decoder's loops bring along keeps allocations of its start-up, which
    // the leak check would report once the runtime is unmapped.
    void* library = dlopen(FERROW_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
    while (map && map->l_prev)
        map = map->l_prev;
    for (; map; map = map->l_next)
        EXPECT_EQ(std::string(map->l_name).find("libOpenCL"), std::string::npos) << map->l_name;
    EXPECT_EQ(dlclose(library), 0);
}

} // namespace
