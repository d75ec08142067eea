// The two back ends: cache files on disk (content, batches of direct reads,
// their fallback, deletion, consistency checks, refused paths) and lines
// copied from texture memory.
#include "Cache/FileCacheMem.h"
#include "Texture/TextureTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Tarnel;
using tarneltest::DiskCache;
using tarneltest::expectEngineCode;
using tarneltest::TempDir;

namespace
{
// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The i * 31 part alone repeats every 256 bytes, which would make all 512-byte lines equal. The i
// / 251 part sets neighbouring lines apart: byte 0 is seed, byte 512 is seed + 2, so a swapped
// line shows up in a comparison.
std::vector<uint8_t> pattern(size_t n, int seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 31 + seed + i / 251);
    return v;
}

// Counts the reads of each group of a batch.
class CountingDiskCache : public FileCacheDisk
{
public:
    // Line counts in the order in which the groups were read.
    std::vector<size_t> groups;

protected:
    // Records the size and then forwards, so the data is still really read.
    void readGroup(const LineRead* lines, size_t count, uint8_t* staging, uint64_t* headers) override
    {
        groups.push_back(count);
        FileCacheDisk::readGroup(lines, count, staging, headers);
    }
};

// A 512-aligned staging buffer of n lines.
struct Staging
{
    // aligned_alloc() wants a size that is a multiple of the alignment, which holds for 512-byte
    // lines. The extra 512 bytes leave room for a test to shift the start off its alignment.
    explicit Staging(size_t lines, size_t lineSize = 512)
        : bytes(static_cast<uint8_t*>(std::aligned_alloc(512, lines * lineSize + 512)))
    {
    }
    // Memory from aligned_alloc() has to go back through free(), not delete.
    ~Staging() { std::free(bytes); }
    uint8_t* bytes;
};
} // namespace

TEST(FileCacheDisk, WritesRawDataAndReadsLinesBack)
{
    DiskCache d;
    auto tex = tarneltest::makeFloatTexture(20, 12); // 3840 bytes: 7 lines and a half
    const uint32_t index = d.cache.createDiskCache(tex.get());
    const std::string path = d.dir.str() + "/store/" + FileCache::fileName(tex.get()) + ".tndc";
    EXPECT_EQ(d.cache.getPath(index), path);
    std::vector<uint8_t> raw(tex->getRawSize());
    tex->getRaw(raw.data());
    EXPECT_EQ(fileBytes(path), raw);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (uint32_t off : {0u, 511u, 512u, 2000u, 3839u})
        EXPECT_EQ(*d.cache.fetch(index, off), raw[off]) << off;

    std::vector<uint8_t> whole(raw.size());
    d.cache.loadDiskCache(index, whole.data(), uint32_t(whole.size()));
    EXPECT_EQ(whole, raw);
    // A buffer one byte too small and an index that was never registered both fail with code 3.
    expectEngineCode([&] { d.cache.loadDiskCache(index, whole.data(), uint32_t(whole.size() - 1)); }, 3);
    expectEngineCode([&] { d.cache.loadDiskCache(index + 5, whole.data(), 1); }, 3);

    // Null data records the path and creates no file.
    d.cache.createDiskCache(7, "000000abcdef", nullptr, 0);
    // Registering index 7 directly extends the path list to 8 entries, gaps included.
    EXPECT_EQ(d.cache.getPathCount(), 8u);
    EXPECT_FALSE(std::filesystem::exists(d.dir.str() + "/store/000000abcdef.tndc"));
}

TEST(FileCacheDisk, BatchReadsGroupsOf1536InRequestOrder)
{
    TempDir dir;
    CountingDiskCache cache;
    // One line more than a full group, so that a second group is needed.
    const uint64_t lines = 1537;
    // 16 MiB hold 32768 lines of 512 bytes, far more than the batch, so nothing has to be evicted
    // before the second batch checks that every line is present.
    cache.configure(16 * 1024 * 1024, (dir.str() + "/store").c_str(), 512);
    const auto data = pattern(lines * 512 - 100, 3); // a short last line
    cache.createDiskCache(0, "000000000001", data.data(), data.size());

    std::vector<Request> requests;
    for (uint32_t i = 0; i < lines; ++i)
        requests.push_back({0, i * 512 + (i % 5)});
    requests.insert(requests.begin() + 1, requests[0]); // the same line twice
    Staging staging(lines);
    std::vector<uint32_t> slots(lines + 1, 0xdead);
    std::vector<uint64_t> headers(lines + 1);
    const uint32_t issued = cache.requestBatch(requests.data(), int(requests.size()), slots.data(),
                                               staging.bytes, headers.data());
    // There are 1538 requests, but the repeated line is issued once.
    ASSERT_EQ(issued, lines);
    EXPECT_EQ(cache.groups, (std::vector<size_t>{1536, 1}));
    for (uint32_t i = 0; i < lines; ++i)
    {
        // The last line holds only 412 bytes, 786844 - 786432; what follows them in staging is not
        // compared.
        const size_t n = std::min<size_t>(512, data.size() - i * 512);
        ASSERT_EQ(std::memcmp(staging.bytes + i * 512, data.data() + i * 512, n), 0) << i;
        EXPECT_EQ(headers[i], cache.getHeader(slots[i]));
        EXPECT_TRUE(FileCache::isSame(headers[i], cache.getHeader(0, i * 512)));
    }
    // Everything is present now: a second batch issues nothing.
    EXPECT_EQ(cache.requestBatch(requests.data(), int(requests.size()), slots.data(), staging.bytes,
                                 headers.data()),
              0u);
    EXPECT_EQ(cache.requestBatch(requests.data(), 0, slots.data(), staging.bytes, headers.data()), 0u);
}

TEST(FileCacheDisk, DirectReadsFallBackToPlainReads)
{
    // tmpfs refuses direct I/O at open; an unaligned buffer refuses it at
    // the read. Both must still deliver the line.
    std::vector<std::string> roots = {""};
    if (std::filesystem::is_directory("/dev/shm")) roots.push_back("/dev/shm");
    for (const std::string& root : roots)
    {
        std::string base;
        // Declared before the cache, so the folder is removed after the cache is gone.
        std::unique_ptr<TempDir> ownDir;
        if (root.empty())
        {
            ownDir = std::make_unique<TempDir>();
            base = ownDir->str() + "/store";
        }
        else
        {
            // The process id keeps test processes running at the same time out of each other's
            // folder.
            base = root + "/tarnel-ooc-" + std::to_string(getpid());
        }
        {
            // The inner block destroys the cache before remove_all() deletes its folder.
            FileCacheDisk cache;
            cache.configure(64 * 1024, base.c_str(), 512);
            const auto data = pattern(2048, 9);
            cache.createDiskCache(0, "000000000002", data.data(), data.size());
            // Two lines starting at byte 1 reach byte 1025, more than two aligned lines would
            // cover.
            Staging staging(3);
            const Request requests[2] = {{0, 512}, {0, 1536}};
            uint32_t slots[2];
            uint64_t headers[2];
            uint8_t* unaligned = staging.bytes + 1;
            ASSERT_EQ(cache.requestBatch(requests, 2, slots, unaligned, headers), 2u);
            EXPECT_EQ(std::memcmp(unaligned, data.data() + 512, 512), 0) << root;
            EXPECT_EQ(std::memcmp(unaligned + 512, data.data() + 1536, 512), 0) << root;
            // A header of 0 would mark a failed read, so this shows that the fallback counts as
            // success.
            EXPECT_NE(headers[0], 0u);
        }
        if (!root.empty()) std::filesystem::remove_all(base);
    }
}

TEST(FileCacheDisk, DeleteLowersLaterOffsetsAndRemovesTheFile)
{
    DiskCache d;
    std::vector<std::unique_ptr<Texture2D<unsigned char, u8_f4>>> textures;
    for (int w : {8, 16, 24}) // 32, 64 and 96 bytes
    {
        auto t = std::make_unique<Texture2D<unsigned char, u8_f4>>();
        std::vector<unsigned char> px(w * 4, 1);
        ASSERT_EQ(t->load(px.data(), {w, 4}), 0);
        textures.push_back(std::move(t));
    }
    // deleteDiskCache() is given only the texture, so the index has to be stored there first.
    for (auto& t : textures)
        t->m_cacheFileIndex = int32_t(d.cache.createDiskCache(t.get()));
    EXPECT_EQ(d.cache.getTotalFileSize(), 192u);
    const std::string path = d.cache.getPath(1);
    ASSERT_TRUE(std::filesystem::exists(path));

    d.cache.deleteDiskCache(textures[1].get());
    EXPECT_EQ(d.cache.getTotalFileSize(), 128u);
    // The removed file's own entry keeps its start; later files move down.
    EXPECT_EQ(d.cache.getFileOffsets()[0], 0u);
    // The starts were 0, 32 and 96. Removing the 64 bytes of file 1 moves file 2 down to 32, while
    // file 1 keeps its entry.
    EXPECT_EQ(d.cache.getFileOffsets()[1], 32u);
    EXPECT_EQ(d.cache.getFileOffsets()[2], 32u);
    // The path list does not shrink, so the indices held by other textures stay valid.
    EXPECT_EQ(d.cache.getPathCount(), 3u);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(d.cache.getPath(2)));
    // The indices were set by hand and are cleared by hand before the textures are destroyed,
    // which happens before d goes.
    for (auto& t : textures)
        t->m_cacheFileIndex = -1;
}

TEST(FileCacheDisk, RefusesEmptyPathsAndSymbolicLinks)
{
    FileCacheDisk cache;
    expectEngineCode([&] { cache.configure(4096, "", 512); }, 4);
    uint8_t byte = 1;
    // The refused configure() left no folder, so creating a file fails with the same code.
    expectEngineCode([&] { cache.createDiskCache(0, "000000000003", &byte, 1); }, 4);

    // A link planted where the cache file goes is not followed: the file is
    // written under a fresh name and renamed over the link, and the link's
    // target is untouched.
    DiskCache d;
    auto tex = tarneltest::makeFloatTexture(4, 4);
    const std::string target = d.dir.str() + "/target";
    std::ofstream(target) << "keep";
    const std::string link = d.dir.str() + "/store/" + FileCache::fileName(tex.get()) + ".tndc";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    tex->setTexCache(&d.cache);
    EXPECT_TRUE(tex->isSwappedOut());
    EXPECT_EQ(fileBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    struct stat st;
    // lstat() examines the name itself; stat() would follow a link and report its target as a
    // regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    tarneltest::expectF4(tex->get(1, 2, 0), tarneltest::testTexel(1, 2));
    // Detached while the cache is still alive.
    tex->setTexCache(nullptr);
}

TEST(FileCacheDisk, AFailedReadLeavesNoHeader)
{
    DiskCache d(4 * 512, 512);
    const auto data = pattern(1024, 1);
    d.cache.createDiskCache(0, "000000000004", data.data(), data.size());
    // The file vanishes behind the cache's back, so its path is still registered but opening it
    // fails.
    std::filesystem::remove(d.cache.getPath(0));
    expectEngineCode([&] { d.cache.fetch(0, 0); }, 3);
    // The failed line must not stay marked as present, or the next fetch would return bytes that
    // were never read.
    EXPECT_EQ(d.cache.getUsedPercent(), 0.f);

    Staging staging(2);
    const Request requests[2] = {{0, 0}, {0, 512}};
    uint32_t slots[2];
    // Preset to 1 so that the zeros below prove the batch wrote them.
    uint64_t headers[2] = {1, 1};
    // Unlike fetch(), a batch does not throw on a failed read. It still counts both lines as
    // issued and reports each failure through a zero header, so callers have to check the headers.
    EXPECT_EQ(d.cache.requestBatch(requests, 2, slots, staging.bytes, headers), 2u);
    EXPECT_EQ(headers[0], 0u);
    EXPECT_EQ(headers[1], 0u);
    EXPECT_EQ(d.cache.getUsedPercent(), 0.f);
}

TEST(FileCacheMem, CopiesLinesAndTheShortLastLine)
{
    FileCacheMem cache;
    // The memory back end takes an empty path, which the disk back end refuses.
    cache.configure(64 * 1024, "", 512);
    std::vector<uint8_t> storage(cache.getCacheSize(), 0xEE);
    cache.setCacheStorage(storage.data());
    const auto data = pattern(1000, 5);
    EXPECT_EQ(cache.createDiskCache(0, "unused", data.data(), data.size()), 1000u);

    std::vector<uint8_t> staging(3 * 512, 0xCC);
    const Request requests[3] = {{0, 600}, {0, 0}, {0, 700}};
    uint32_t slots[3];
    uint64_t headers[3];
    ASSERT_EQ(cache.requestBatch(requests, 3, slots, staging.data(), headers), 2u);
    EXPECT_EQ(std::memcmp(staging.data(), data.data() + 512, 488), 0);
    EXPECT_EQ(staging[488], 0xCC); // the rest of the short line is not written
    EXPECT_EQ(std::memcmp(staging.data() + 512, data.data(), 512), 0);
    EXPECT_EQ(storage[0], 0xEE); // batches do not touch the host lines

    // The batch bypassed the host lines, so fetch() is tried on a second cache that has not yet
    // seen these lines.
    FileCacheMem other;
    other.configure(64 * 1024, "", 512);
    other.setCacheStorage(storage.data());
    other.createDiskCache(0, "unused", data.data(), data.size());
    EXPECT_EQ(*other.fetch(0, 999), data[999]);
    EXPECT_EQ(*other.fetch(0, 3), data[3]);
    expectEngineCode([&] { other.fetch(0, 1024); }, 3); // beyond the data
}
