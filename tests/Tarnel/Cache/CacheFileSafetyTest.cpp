// Cache folders and files that others could reach: a folder that is not
// private is not used, a file of another user is never read, and files are
// written under a fresh name and renamed into place.
#include "Cache/CacheFileIo.h"
#include "Cache/FileCacheMem.h"
#include "Texture/TextureTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Tarnel;
using tarneltest::TempDir;

namespace
{
// The owner every test gives a file or folder of "another user".
constexpr uid_t kNobody = 65534;

bool canChangeOwners() { return ::geteuid() == 0; }

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(CacheFileSafety, OnlyAPrivateFolderOfThisUserIsUsed)
{
    struct Case
    {
        const char* name;
        mode_t mode;
        bool otherOwner;
        bool used;
    };
    const Case cases[] = {
        {"private", 0700, false, true},
        {"readable by others", 0755, false, true},
        {"group-writable", 0775, false, false},
        {"writable by all", 0777, false, false},
        {"sticky but writable by all", 01777, false, false},
        {"another user's", 0700, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && !canChangeOwners())
            continue; // changing a folder's owner needs root
        TempDir dir;
        const std::string store = dir.str() + "/store";
        ASSERT_EQ(::mkdir(store.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(store.c_str(), c.mode), 0);
        if (c.otherOwner)
        {
            ASSERT_EQ(::chown(store.c_str(), kNobody, kNobody), 0);
        }

        FileCacheDisk disk;
        disk.configure(4096, store.c_str(), 512);
        EXPECT_EQ(disk.getStoragePath().empty(), !c.used);
        FileCacheMem memory;
        memory.configure(4096, store.c_str(), 512);
        EXPECT_EQ(memory.getStoragePath().empty(), !c.used);

        // A texture handed to a cache without a folder keeps its texels.
        std::vector<uint8_t> lines(disk.getCacheSize());
        disk.setCacheStorage(lines.data());
        auto tex = tarneltest::makeFloatTexture(4, 4);
        tex->setTexCache(&disk);
        EXPECT_EQ(tex->isSwappedOut(), c.used);
        tarneltest::expectF4(tex->get(2, 3, 0), tarneltest::testTexel(2, 3));
        tex->setTexCache(nullptr);
        EXPECT_TRUE(std::filesystem::is_empty(store)) << "files left behind";
    }
}

TEST(CacheFileSafety, AFileOfAnotherUserIsNeverRead)
{
    if (!canChangeOwners())
        GTEST_SKIP() << "changing a file's owner needs root";
    tarneltest::DiskCache d(4 * 512, 512);
    const std::vector<uint8_t> data(1024, 7);
    d.cache.createDiskCache(0, "000000000001", data.data(), data.size());
    const std::string path = d.cache.getPath(0);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);

    errno = 0;
    EXPECT_EQ(CacheFileIo::openRead(path.c_str(), false), -1);
    EXPECT_EQ(errno, EPERM);
    tarneltest::expectEngineCode([&] { d.cache.fetch(0, 0); }, 3);
    std::vector<uint8_t> whole(data.size());
    tarneltest::expectEngineCode([&] { d.cache.loadDiskCache(0, whole.data(), uint32_t(whole.size())); }, 3);
    EXPECT_EQ(d.cache.getUsedPercent(), 0.f);
}

TEST(CacheFileSafety, WritingReplacesAPlantedFileAndLeavesNoTemporaryFile)
{
    tarneltest::DiskCache d(4 * 512, 512);
    const std::string store = d.dir.str() + "/store";
    const std::string path = store + "/000000000002.tndc";
    std::ofstream(path) << "planted";
    if (canChangeOwners())
    {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }

    const std::vector<uint8_t> data(700, 9);
    d.cache.createDiskCache(0, "000000000002", data.data(), data.size());
    EXPECT_EQ(readAll(path), std::string(700, '\x09'));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*d.cache.fetch(0, 699), 9);

    // A write that cannot complete (the name is a folder) leaves nothing.
    ASSERT_EQ(::mkdir((store + "/000000000003.tndc").c_str(), 0700), 0);
    tarneltest::expectEngineCode([&] { d.cache.createDiskCache(1, "000000000003", data.data(), data.size()); }, 3);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store))
    {
        ++entries;
        EXPECT_EQ(entry.path().extension(), ".tndc") << entry.path();
    }
    EXPECT_EQ(entries, 2u);
}

TEST(CacheFileSafety, APlantedFifoIsRefusedWithoutWaiting)
{
    tarneltest::DiskCache d(4 * 512, 512);
    const std::string path = d.dir.str() + "/store/000000000004.tndc";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Registered without data: the file is expected to exist already.
    d.cache.createDiskCache(0, "000000000004", nullptr, 0);
    tarneltest::expectEngineCode([&] { d.cache.fetch(0, 0); }, 3);
}
