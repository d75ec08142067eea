#include "kvn/Clew.h"
#include "kvn/DeviceCL.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(Clew, ErrorNames)
{
    const struct
    {
        cl_int code;
        const char* name;
    } cases[] = {
        {0, "CL_SUCCESS"},
        {-5, "CL_OUT_OF_RESOURCES"},
        {-19, "CL_KERNEL_ARG_INFO_NOT_AVAILABLE"},
        {-20, ""},
        {-25, ""},
        {-29, ""},
        {-30, "CL_INVALID_VALUE"},
        {-54, "CL_INVALID_WORK_GROUP_SIZE"},
        {-68, "CL_INVALID_DEVICE_PARTITION_COUNT"},
        {-69, "Unknown OpenCL error"},
        {3, "Unknown OpenCL error"},
        {-1001, "CL_PLATFORM_NOT_FOUND_KHR"},
        {-1000, "Unknown OpenCL error"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(clewErrorString_tarnel(c.code)), c.name) << c.code;
}

TEST(Clew, InitsAreCountedAndTheLastQuitUnloads)
{
    const bool loadedBefore = kvn::DeviceCL::getRefCount() > 0;
    if (!kvn::DeviceCL::init())
    {
        kvn::DeviceCL::quit();
        GTEST_SKIP() << "no OpenCL library on this machine";
    }
    ASSERT_TRUE(kvn::DeviceCL::init());
    EXPECT_NE(__clewGetPlatformIDs, nullptr);
    EXPECT_TRUE(kvn::clew::hasRequiredEntries());
    kvn::DeviceCL::quit();
    EXPECT_TRUE(kvn::clew::isLoaded());
    kvn::DeviceCL::quit();
    EXPECT_EQ(kvn::clew::isLoaded(), loadedBefore);
    // A quit without a matching init changes nothing.
    if (!loadedBefore)
    {
        kvn::DeviceCL::quit();
        EXPECT_EQ(kvn::DeviceCL::getRefCount(), 0);
    }
}

TEST(Clew, LaterNamesAreTriedWhenEarlierOnesDoNotOpen)
{
    if (kvn::clew::isLoaded()) GTEST_SKIP() << "OpenCL is already loaded in this process";
    const char* names[] = {"libKvnNoSuchLibrary.so", "libKvnNoSuchLibrary.so.0", "libOpenCL.so.1"};
    const int used = kvn::clew::loadFirstOf(names, 3);
    if (used < 0) GTEST_SKIP() << "no libOpenCL.so.1 on this machine";
    EXPECT_EQ(used, 2);
    EXPECT_NE(__clewGetDeviceIDs, nullptr);
    EXPECT_EQ(clewExit_tarnel(), 0);
    EXPECT_FALSE(kvn::clew::isLoaded());
    EXPECT_EQ(clewExit_tarnel(), 0); // nothing open any more

    const char* missing[] = {"libKvnNoSuchLibrary.so"};
    EXPECT_EQ(kvn::clew::loadFirstOf(missing, 1), -1);
    EXPECT_FALSE(kvn::clew::isLoaded());
}
} // namespace
