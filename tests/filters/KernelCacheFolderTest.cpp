// The image-filter library's form of the device layer keeps compiled kernels
// in a folder private to the user, and trusts cached programs only from a
// folder that is the user's and that nobody else may write to.

#include <gtest/gtest.h>

#include "FilterDeviceSupport.h"
#include "FilterTestSupport.h"

#include <kvn/Flavour.h>
#include <kvn/KernelCache.h>

#include <sys/stat.h>

#include <string>

namespace {

static_assert(kvn::kFlavour == kvn::Flavour::ImageFilter, "the library's tests link its form of the device layer");

mode_t ModeOf(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(FerrowKernelCacheFolder, IsMadePrivateAndTrustedOnlyWhenPrivate)
{
    const TestFolder folder;
    const std::string cache = folder.File("kernelsCache");
    kvn::cachefile::createDirectory(cache);
    EXPECT_EQ(ModeOf(cache), 0700u);
    EXPECT_TRUE(kvn::cachefile::isPrivateDirectory(cache));
    EXPECT_TRUE(kvn::cachefile::isPrivateDirectory(cache + "/"));
    for (mode_t open : {0770, 0707, 0777}) {
        chmod(cache.c_str(), open);
        EXPECT_FALSE(kvn::cachefile::isPrivateDirectory(cache)) << std::oct << open;
    }
    chmod(cache.c_str(), 0755);
    EXPECT_TRUE(kvn::cachefile::isPrivateDirectory(cache));

    const std::string file = folder.File("file");
    std::ofstream(file) << "x";
    EXPECT_FALSE(kvn::cachefile::isPrivateDirectory(file));
    EXPECT_FALSE(kvn::cachefile::isPrivateDirectory(folder.File("missing")));
    EXPECT_FALSE(kvn::cachefile::isPrivateDirectory(""));
}

TEST(FerrowKernelCacheFolder, SomebodyElsesFolderIsNotTrusted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const TestFolder folder;
    const std::string cache = folder.File("theirs");
    kvn::cachefile::createDirectory(cache);
    ASSERT_EQ(chown(cache.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(kvn::cachefile::isPrivateDirectory(cache));
}

TEST(FerrowKernelCacheFolder, DefaultFolderIsTheLibrarysOwn)
{
    EXPECT_STREQ(kvn::kDefaultCacheDirectory, "kernelsCache");
}

// A program built once is loaded from the cache by a second device while
// the folder is private, and built again once others may write to it.
class FerrowKernelCache : public FerrowClFixture {
protected:
    static void CountBuilds(int32_t state, void* builds)
    {
        if (state == 1)
            ++*static_cast<int*>(builds);
    }

    // Builds the kernel on a new device; how many program builds it took.
    int BuildOnNewDevice(const std::string& program)
    {
        kvntest::ScopedEnv gpu("KVN_CPU_AS_GPU", "1");
        int builds = 0;
        kvn::DeviceUtils::Config config = kvntest::gpuConfig(kvn::VENDOR_ALL);
        config.m_buildCallback = &CountBuilds;
        config.m_callbackData = &builds;
        kvntest::DevicePtr fresh(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, config));
        EXPECT_TRUE(fresh && fresh->isValid());
        static const char* const kSource = "__kernel void Fill(__global int* out) { out[get_global_id(0)] = 7; }";
        const char* sources[] = {kSource};
        EXPECT_NE(fresh->getKernel(program.c_str(), "Fill", "", sources, 1, nullptr, 0, true), nullptr);
        return builds;
    }
};

TEST_F(FerrowKernelCache, LoadsOnlyFromAPrivateFolder)
{
    const TestFolder folder;
    const std::string cache = folder.File("kernelsCache");
    // The tests' shared folder comes back however the test ends.
    struct RestoreCacheFolder {
        ~RestoreCacheFolder() { kvn::setCacheDirectory(KVN_TEST_KERNEL_CACHE); }
    } restore;
    kvn::setCacheDirectory(cache);
    const std::string program = folder.File("CacheTrust");
    EXPECT_EQ(BuildOnNewDevice(program), 1);
    EXPECT_EQ(ModeOf(cache), 0700u);
    EXPECT_EQ(BuildOnNewDevice(program), 0);
    chmod(cache.c_str(), 0777);
    EXPECT_EQ(BuildOnNewDevice(program), 1);
}

} // namespace
