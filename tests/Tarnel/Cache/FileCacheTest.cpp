// The line cache itself: geometry, set selection, headers, stamps, victim
// choice, fetch and registration (through the memory back end, which adds
// nothing to these rules).
#include "Cache/FileCacheMem.h"
#include "Texture/TextureTestSupport.h"

#include <sys/stat.h>

#include <fstream>
#include <set>

using namespace Tarnel;
using tarneltest::TempDir;

namespace
{
struct MemCache
{
    explicit MemCache(uint64_t bytes = 64 * 1024, uint64_t lineSize = 512)
    {
        cache.configure(bytes, "", lineSize);
        storage.resize(cache.getCacheSize());
        cache.setCacheStorage(storage.data());
    }
    FileCacheMem cache;
    std::vector<uint8_t> storage;
};

// Fills every way of the set of r with other lines of file 1000 + way,
// stamped with the given stamps, and returns that set.
uint64_t fillSet(FileCache& c, const Request& r, const uint32_t stamps[4])
{
    uint64_t set, inLine;
    c.getCacheLine(r.m_fileIndex, r.m_offset, &set, &inLine);
    for (uint32_t w = 0; w < 4; ++w)
        c.getHeader(set * 4 + w) = FileCache::kValidBit | (uint64_t(1000 + w) << 8) | stamps[w];
    return set;
}
} // namespace

TEST(FileCache, GeometryFromSizeAndLineSize)
{
    struct Case
    {
        uint64_t bytes, lineSize;
        uint32_t expectLine;
        uint64_t lines, sets, cacheSize;
    } cases[] = {
        {134217728, 512, 512, 262144, 65536, 134217728},
        {1000, 512, 512, 2, 0, 1024},
        {4096, 17, 32, 128, 32, 4096},
        {4096, 16, 16, 256, 64, 4096},
        {4096 + 1, 512, 512, 9, 2, 4608},
    };
    for (const Case& c : cases)
    {
        FileCacheMem cache;
        cache.configure(c.bytes, "", c.lineSize);
        EXPECT_EQ(cache.getCacheLineSize(), c.expectLine) << c.bytes;
        EXPECT_EQ(cache.getLineCount(), c.lines) << c.bytes;
        EXPECT_EQ(cache.getSetCount(), c.sets) << c.bytes;
        EXPECT_EQ(cache.getCacheSize(), c.cacheSize) << c.bytes;
        EXPECT_EQ(cache.getUsedPercent(), 0.f);
    }
}

TEST(FileCache, GoldenSetsAndHeaders)
{
    FileCacheMem cache;
    cache.configure(134217728, "", 512);
    struct Case
    {
        uint64_t file, offset, set, inLine;
    } cases[] = {
        {0, 0, 0, 0}, {1, 0, 53775, 0}, {0, 512, 53319, 0}, {3, 1000, 63478, 488}, {7, 123456789, 708, 277},
    };
    for (const Case& c : cases)
    {
        uint64_t set = 99, inLine = 99;
        cache.getCacheLine(c.file, c.offset, &set, &inLine);
        EXPECT_EQ(set, c.set) << c.file << "/" << c.offset;
        EXPECT_EQ(inLine, c.inLine);
    }
    EXPECT_EQ(FileCache::mix(1), 0xccde22c1faa4d20full);

    cache.setTimeStamp(5);
    EXPECT_EQ(cache.getHeader(3, 1000), 0x8000001000000305ull);
    cache.setTimeStamp(0xff);
    EXPECT_EQ(cache.getHeader(0x1234567, 512ull * 0x9ABCDEF), 0x9abcdef1234567ffull);
    // File-index bits above bit 27 do not reach the header.
    EXPECT_EQ(cache.getHeader(0x1234567 | (1ull << 28), 512), cache.getHeader(0x1234567, 512));
    EXPECT_TRUE(FileCache::isSame(0x8000001000000305ull, 0x8000001000000300ull));
    EXPECT_FALSE(FileCache::isSame(0x8000001000000305ull, 0x8000001000000405ull));
}

TEST(FileCache, TargetLineFillsWaysInOrderAndSkipsPresentLines)
{
    MemCache m;
    FileCache& c = m.cache;
    const Request r{2, 4096};
    uint64_t set, inLine;
    c.getCacheLine(r.m_fileIndex, r.m_offset, &set, &inLine);
    EXPECT_EQ(c.getTargetCacheLine(r), set * 4);
    c.getHeader(set * 4) = FileCache::kValidBit | (77ull << 8);
    c.getHeader(set * 4 + 1) = FileCache::kValidBit | (78ull << 8);
    EXPECT_EQ(c.getTargetCacheLine(r), set * 4 + 2);
    EXPECT_EQ(c.isAvailable(r), FileCache::kNoLine);
    c.getHeader(set * 4 + 2) = c.getHeader(r.m_fileIndex, r.m_offset);
    EXPECT_EQ(c.getTargetCacheLine(r), FileCache::kNoLine);
    EXPECT_EQ(c.isAvailable(r), (set * 4 + 2) * 512);
    // Any byte of the same line hits.
    EXPECT_EQ(c.isAvailable({2, 4096 + 511}), (set * 4 + 2) * 512);
}

TEST(FileCache, VictimsByStampIncludingTheWrap)
{
    MemCache m;
    FileCache& c = m.cache;
    const Request r{5, 0};

    // All four stamped now: no victim until the stamp moves on.
    c.setTimeStamp(7);
    const uint32_t now[4] = {7, 7, 7, 7};
    uint64_t set = fillSet(c, r, now);
    EXPECT_EQ(c.getTargetCacheLine(r), FileCache::kNoLine);
    c.stepTimeStamp();
    EXPECT_EQ(c.getTargetCacheLine(r), set * 4);

    // At stamp 255 the step to 0 still finds none (keys 255 against 255).
    c.setTimeStamp(255);
    const uint32_t last[4] = {255, 255, 255, 255};
    fillSet(c, r, last);
    EXPECT_EQ(c.getTargetCacheLine(r), FileCache::kNoLine);
    c.stepTimeStamp();
    EXPECT_EQ(c.getTimeStamp(), 0u);
    EXPECT_EQ(c.getTargetCacheLine(r), FileCache::kNoLine);
    c.stepTimeStamp();
    EXPECT_EQ(c.getTargetCacheLine(r), set * 4);

    // Stamp 3: a way stamped 200 (key 200) goes before one stamped 2 (257).
    c.setTimeStamp(3);
    const uint32_t mixed[4] = {2, 3, 200, 1};
    fillSet(c, r, mixed);
    EXPECT_EQ(c.getTimeStamp(c.getHeader(set * 4 + 2)), 200u);
    EXPECT_EQ(c.getTimeStamp(c.getHeader(set * 4)), 257u);
    EXPECT_EQ(c.getTargetCacheLine(r), set * 4 + 2);
    // A tie keeps the lower way.
    const uint32_t tie[4] = {3, 100, 100, 3};
    fillSet(c, r, tie);
    EXPECT_EQ(c.getTargetCacheLine(r), set * 4 + 1);
}

TEST(FileCache, FetchLoadsAndEvictsAcrossStampSteps)
{
    MemCache m(4 * 512, 512); // one set of four ways
    std::vector<uint8_t> data(8 * 512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + i / 512);
    m.cache.createDiskCache(0, "x", data.data(), data.size());
    for (int pass = 0; pass < 3; ++pass)
        for (uint32_t off : {0u, 700u, 1500u, 2047u, 2100u, 3000u, 4095u, 0u, 513u})
            EXPECT_EQ(*m.cache.fetch(0, off), data[off]) << off;
    EXPECT_FLOAT_EQ(m.cache.getUsedPercent(), 100.f);
    m.cache.flush();
    EXPECT_EQ(m.cache.getUsedPercent(), 0.f);

    // A cache without a set refuses instead of dividing by zero.
    MemCache tiny(1000, 512);
    tarneltest::expectEngineCode([&] { tiny.cache.fetch(0, 0); }, 4);
}

TEST(FileCache, RegistersTexturesWithUniqueNamesAndRunningOffsets)
{
    MemCache m;
    auto a = tarneltest::makeFloatTexture(4, 4);  // 256 bytes
    auto b = tarneltest::makeFloatTexture(8, 4);  // 512 bytes
    EXPECT_EQ(m.cache.createDiskCache(a.get()), 0u);
    EXPECT_EQ(m.cache.createDiskCache(b.get()), 1u);
    EXPECT_EQ(m.cache.getFileOffsets()[1], 256u);
    EXPECT_EQ(m.cache.getTotalFileSize(), 768u);

    // Names: 12 lower-case hex digits, distinct per texture.
    std::set<std::string> names;
    for (int i = 0; i < 100; ++i)
    {
        Texture2DFloat4 t;
        const std::string n = FileCache::fileName(&t);
        EXPECT_EQ(n.size(), 12u);
        EXPECT_EQ(n.find_first_not_of("0123456789abcdef"), std::string::npos);
        names.insert(n);
    }
    EXPECT_EQ(names.size(), 100u);

    // A texture that already has a file index keeps it, writes nothing, and
    // still counts an entry and its size. The list form starts from scratch.
    b->m_cacheFileIndex = 0;
    const TextureBase* list[] = {a.get(), b.get()};
    m.cache.createDiskCache(list, 2);
    EXPECT_EQ(m.cache.getFileOffsets().getSize(), 2u);
    EXPECT_EQ(m.cache.getTotalFileSize(), 768u);
    // File 0 now points at b's data (registered without data: null).
    tarneltest::expectEngineCode([&] { m.cache.fetch(0, 0); }, 3);
    b->m_cacheFileIndex = -1;
}

TEST(FileCache, StorageFolderIsPrivateAndMustBeAFolder)
{
    TempDir dir;
    const std::string store = dir.str() + "/store";
    FileCacheMem cache;
    cache.configure(4096, store.c_str(), 512);
    struct stat st;
    ASSERT_EQ(stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    cache.configure(4096, store.c_str(), 512); // an existing folder is fine

    const std::string file = dir.str() + "/plain";
    std::ofstream(file) << "x";
    FileCacheMem other;
    tarneltest::expectEngineCode([&] { other.configure(4096, file.c_str(), 512); }, 4);
}
