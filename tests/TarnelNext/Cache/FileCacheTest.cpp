// The second engine's out-of-core cache on the host: line geometry and its
// refusals, the set hash, the victim rule with its time stamps, the memory
// back end's single and batch loads with their checks, fetch, and the
// destructor's occupancy image.
#include "Gpu/FakeDevices.h"
#include "NextTestSupport.h"

#include "Common/DeviceExt.h"
#include "Common/FileCacheCLUtil.h"
#include "Common/FileCacheMem.h"

#include <Image/ImageIo.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using TarnelNext::FileCache;
using TarnelNext::FileCacheMem;
using TarnelNext::Request;
constexpr uint32_t kNoLine = FileCache::kNoLine;

// A memory-backed cache of `lines` lines of `lineSize` bytes with its block.
struct MemCache
{
    MemCache(uint64_t lines, uint64_t lineSize = 512)
    {
        // The block can be sized only after configure, because the byte count comes from the
        // rounded geometry. The extra byte keeps the vector non-empty whatever that count is.
        EXPECT_TRUE(cache.configure(lines * lineSize, "", lineSize));
        block.assign(cache.getCacheBytes() + 1, 0);
        cache.setCacheStorage(block.data());
    }
    uint64_t setOf(uint32_t texture, uint32_t offset) const
    {
        unsigned long long set, inLine;
        cache.getCacheLine(texture, offset, &set, &inLine);
        return set;
    }
    // The first `count` lines of a texture that fall into `set`.
    std::vector<uint32_t> linesInSet(uint32_t texture, uint64_t set, size_t count) const
    {
        // Line numbers are tried upwards with no regard to the texture's size, so a test that
        // loads these lines needs a texture long enough to contain them.
        std::vector<uint32_t> out;
        for (uint32_t line = 0; out.size() < count; ++line)
            if (setOf(texture, line * cache.getCacheLineSize()) == set) out.push_back(line);
        return out;
    }
    uint32_t batch(const std::vector<Request>& requests)
    {
        // The outputs are preset so that entries the batch does not write can be recognised. Each
        // has room for one entry per request, but results are packed: entry k belongs to the k-th
        // line served, not to request k.
        slots.assign(requests.size(), kNoLine);
        staged.assign(requests.size() * cache.getCacheLineSize(), 0xEE);
        headers.assign(requests.size(), 0);
        return cache.requestBatch(requests.data(), static_cast<int>(requests.size()), slots.data(), staged.data(),
                                  headers.data());
    }

    FileCacheMem cache;
    std::vector<unsigned char> block;
    std::vector<unsigned> slots;
    std::vector<unsigned char> staged;
    std::vector<unsigned long long> headers;
};

std::vector<unsigned char> texture(size_t n, unsigned seed)
{
    // The bytes depend only on position and seed, so a test can compare loaded data with the
    // source. With seed 1, byte 0 is 17 >> 3 = 2 and byte 1 is 148 >> 3 = 18.
    std::vector<unsigned char> t(n);
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<unsigned char>((i * 131 + seed * 17) >> 3);
    return t;
}

TEST(NextFileCache, GeometryRoundsLinesAndRefusesWhatItCannotHold)
{
    // total and line are the sizes asked for; the other fields are what the cache should make of
    // them.
    struct Case
    {
        unsigned long long total, line;
        uint32_t lineSize;
        uint64_t lines, bytes, sets;
    };
    // The line size is rounded up to a power of two, then the line count is rounded up, and the
    // sets are whole groups of eight lines. For 1000 bytes in 17-byte lines that gives 32-byte
    // lines, 1000 / 32 rounded up to 32 lines, 1024 bytes and 4 sets. For 500-byte lines it gives
    // 2 lines and therefore no set.
    for (const Case& c : {Case{1000, 500, 512, 2, 1024, 0}, Case{4096, 512, 512, 8, 4096, 1},
                          Case{1000, 17, 32, 32, 1024, 4}, Case{134217728, 512, 512, 262144, 134217728, 32768}})
    {
        FileCacheMem cache;
        EXPECT_TRUE(cache.configure(c.total, "", c.line));
        EXPECT_EQ(cache.getCacheLineSize(), c.lineSize) << c.line;
        EXPECT_EQ(cache.getLineCount(), c.lines) << c.total;
        EXPECT_EQ(cache.getCacheBytes(), c.bytes) << c.total;
        EXPECT_EQ(cache.getSetCount(), c.sets) << c.total;
    }
    FileCacheMem cache;
    const std::string fits(511, 'p');
    ASSERT_TRUE(cache.configure(8192, fits.c_str(), 512));
    EXPECT_EQ(std::string(cache.getStoragePath()), fits);
    // Refused: nothing changes.
    const std::string tooLong(512, 'q');
    // Each refused call differs from an accepted one in a single way: a path one character too
    // long, a zero line size, or a total of 5 GiB, which does not fit in 32 bits.
    EXPECT_FALSE(cache.configure(1 << 20, tooLong.c_str(), 512));
    EXPECT_FALSE(cache.configure(1 << 20, "", 0));
    EXPECT_FALSE(cache.configure(5ull << 30, "", 512));
    EXPECT_EQ(cache.getCacheBytes(), 8192u);
    EXPECT_EQ(std::string(cache.getStoragePath()), fits);
}

TEST(NextFileCache, SetHashAndHeaderFollowTheSharedRules)
{
    EXPECT_EQ(Tarnel::oocPrimeHash(0, 0), 19349663u);
    MemCache m(64); // 8 sets
    EXPECT_EQ(m.setOf(0, 0), 7u);
    EXPECT_EQ(m.setOf(0, 511), 7u);
    EXPECT_EQ(m.setOf(3, 5 * 512 + 9), ((3ull * 73856093) ^ (6ull * 19349663)) % 8);
    const unsigned long long h = m.cache.getHeader(5, 3 * 512 + 100);
    // A header holds the line number from bit 36, the texture in bits 8 to 35, and bit 63 as the
    // mark of a used slot. The low byte is left for the time stamp, and the 100 bytes into the
    // line leave no trace.
    EXPECT_EQ(h, (3ull << 36) | (5ull << 8) | (1ull << 63));
    // A texture index beyond 28 bits aliases in the header; stamps are ignored.
    EXPECT_TRUE(FileCache::isSame(h | 0x7F, m.cache.getHeader(5 + (1u << 28), 3 * 512)));
    EXPECT_FALSE(FileCache::isSame(h, m.cache.getHeader(5, 4 * 512)));
}

TEST(NextFileCache, NineLinesOfOneSetServeEightThenTheOldestWayGoes)
{
    MemCache m(64);
    const std::vector<unsigned char> data = texture(512 * 4000, 1);
    ASSERT_TRUE(m.cache.createDiskCache(0ull, "", data.data(), data.size()));
    const std::vector<uint32_t> lines = m.linesInSet(0, 2, 9);
    std::vector<Request> requests;
    for (uint32_t line : lines) requests.push_back({0, line * 512 + 3});
    requests.push_back(requests[1]); // a duplicate finds its line assigned

    // The counter is global and other tests may have moved it, so only the difference counts.
    // Filling empty ways does not raise it; the ninth line, which finds no way to take, does.
    const int evictions = TarnelNext::s_evection.load();
    ASSERT_EQ(m.batch(requests), 8u);
    EXPECT_EQ(TarnelNext::s_evection.load(), evictions + 1);
    for (uint32_t i = 0; i < 8; ++i)
    {
        // A slot number is set * 8 + way, so set 2 fills slots 16 to 23 in request order.
        EXPECT_EQ(m.slots[i], 2 * 8 + i);
        EXPECT_EQ(m.headers[i], m.cache.getHeader(0, lines[i] * 512));
        EXPECT_EQ(0, std::memcmp(&m.staged[i * 512], &data[lines[i] * 512], 512)) << i;
    }
    EXPECT_EQ(m.cache.isAvailable(requests[8]), kNoLine);
    // isAvailable answers with the byte position where the line starts in the cache. The 3 bytes
    // into the line that the request carries are not added.
    EXPECT_EQ(m.cache.isAvailable(requests[3]), (2 * 8 + 3) * 512u);

    // Next pass: the ninth takes way 0 (all equally old, the lower way wins).
    m.cache.stepTimeStamp();
    // Within the first pass all eight ways carried the current stamp and none could be replaced.
    // One step makes them old enough.
    ASSERT_EQ(m.batch({requests[8]}), 1u);
    EXPECT_EQ(m.slots[0], 2 * 8 + 0);
    EXPECT_EQ(m.cache.isAvailable(requests[0]), kNoLine);
    // Hits do not refresh stamps: way 1 is now the oldest.
    m.cache.stepTimeStamp();
    // Way 0 took the ninth line one pass ago, while ways 1 to 7 date from two passes ago. The
    // earlier duplicate request for way 1 did not make it younger.
    EXPECT_EQ(m.cache.getTargetCacheLine(requests[0]), 2 * 8 + 1u);
}

TEST(NextFileCache, StampsWrapAt256AndALineOfTheLastPassSurvivesTheWrap)
{
    MemCache m(64);
    // The stamp is one byte, so 256 steps lead back to 0.
    for (int i = 0; i < 256; ++i) m.cache.stepTimeStamp();
    EXPECT_EQ(m.cache.getTimeStamp(), 0u);
    // Fill set 4 by hand with lines stamped 255 (the pass before, seen at 0).
    const std::vector<uint32_t> lines = m.linesInSet(1, 4, 9);
    // Headers are written through the pointer getHeader returns for a slot, with the low byte
    // replaced by the stamp. No texture is registered, since choosing a victim needs the headers
    // alone.
    for (uint32_t way = 0; way < 8; ++way)
        *m.cache.getHeader(4 * 8 + way) = (m.cache.getHeader(1, lines[way] * 512) & ~0xFFull) | 255;
    EXPECT_EQ(m.cache.getTimeStamp(*m.cache.getHeader(32)), 255u);
    const Request ninth{1, lines[8] * 512};
    // At stamp 0 a line stamped 255 still counts as current, so the full set offers no victim.
    EXPECT_EQ(m.cache.getTargetCacheLine(ninth), kNoLine);
    // Stamps 1 to 254 are older than the current pass.
    *m.cache.getHeader(4 * 8 + 5) = (*m.cache.getHeader(4 * 8 + 5) & ~0xFFull) | 200;
    *m.cache.getHeader(4 * 8 + 6) = (*m.cache.getHeader(4 * 8 + 6) & ~0xFFull) | 1;
    EXPECT_EQ(m.cache.getTimeStamp(*m.cache.getHeader(4 * 8 + 6)), 1u);
    // Way 6 with stamp 1 is older than way 5 with stamp 200, and so it goes first although its way
    // number is higher.
    EXPECT_EQ(m.cache.getTargetCacheLine(ninth), 4 * 8 + 6u);
}

TEST(NextFileCache, FetchLoadsWithinThreePassesAndFlushEmptiesEverySlot)
{
    MemCache m(64);
    const std::vector<unsigned char> data = texture(512 * 3000 + 100, 2);
    ASSERT_TRUE(m.cache.createDiskCache(4ull, "", data.data(), data.size()));
    const unsigned char* p = m.cache.fetch(4, 12345);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, data[12345]);
    EXPECT_EQ(m.cache.getLoadCount(), 1);

    // A set full of lines stamped in the current pass 255: the stamp wraps
    // to 0, where they are still current, and a victim comes at stamp 1.
    while (m.cache.getTimeStamp() != 255) m.cache.stepTimeStamp();
    const std::vector<uint32_t> lines = m.linesInSet(4, 1, 9);
    std::vector<Request> fill;
    for (int i = 0; i < 8; ++i) fill.push_back({4, lines[i] * 512});
    ASSERT_EQ(m.batch(fill), 8u);
    p = m.cache.fetch(4, lines[8] * 512 + 7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, data[lines[8] * 512 + 7]);
    // fetch went through passes at stamps 255, 0 and 1 and stepped the stamp after each, which
    // leaves it at 2.
    EXPECT_EQ(m.cache.getTimeStamp(), 2u);
    // The last, short line: only the bytes that exist.
    p = m.cache.fetch(4, 512 * 3000 + 99);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, data.back());

    // Textures that are not there: no line, no hang.
    EXPECT_EQ(m.cache.fetch(9, 0), nullptr);
    EXPECT_EQ(m.cache.fetch(4, data.size() + 512), nullptr);

    EXPECT_GT(m.cache.getUsedPercent(), 0.f);
    m.cache.flush();
    EXPECT_EQ(m.cache.getUsedPercent(), 0.f);
    EXPECT_EQ(m.cache.getLoadCount(), 0);
    for (uint32_t line = 0; line < 3000; ++line)
        ASSERT_EQ(m.cache.isAvailable({4, line * 512}), kNoLine) << line;
}

TEST(NextFileCache, BatchChecksTexturesAndLineStartsAndCopiesShortLines)
{
    MemCache m(64);
    const std::vector<unsigned char> small = texture(1000, 3), other = texture(2048, 4);
    EXPECT_EQ(m.cache.createDiskCache(0, small.data(), 1000u), 0);
    EXPECT_EQ(m.cache.createDiskCache(2, other.data(), 2048u), 2);
    // The form taking an int index returns that index, or -1 on refusal; the form taking a 64-bit
    // index returns a bool.
    EXPECT_EQ(m.cache.createDiskCache(-1, other.data(), 2048u), -1);
    // The index must stay below 2^28 to fit the header's texture field, and the size below 2^32.
    // The array holds only 2048 bytes, so the second call must be refused before the data is read.
    EXPECT_FALSE(m.cache.createDiskCache(1ull << 28, "", other.data(), 2048));
    EXPECT_FALSE(m.cache.createDiskCache(3ull, "", other.data(), 1ull << 32));

    // Texture 1 is a gap, texture 7 was never registered, 1024 is past the
    // end of texture 0: none of them takes a slot.
    const uint32_t served = m.batch({{0, 512}, {0, 1024}, {1, 0}, {2, 1536}, {7, 0}});
    ASSERT_EQ(served, 2u);
    EXPECT_EQ(m.headers[0], m.cache.getHeader(0, 512));
    // Entry 1 belongs to the fourth request, because the two refused requests before it leave no
    // gap in the outputs.
    EXPECT_EQ(m.headers[1], m.cache.getHeader(2, 1536));
    // Line 1 of the 1000-byte texture: 488 bytes, the rest of its staging
    // line untouched.
    EXPECT_EQ(0, std::memcmp(m.staged.data(), &small[512], 488));
    EXPECT_EQ(m.staged[488], 0xEE);
    // Staged lines lie a whole line size apart, even after a short one.
    EXPECT_EQ(0, std::memcmp(&m.staged[512], &other[1536], 512));
    EXPECT_EQ(m.cache.getUsedPercent(), 100.f * 2 / 64);
    // With no requests the vectors are empty and their pointers may be null, so the batch must
    // return before using them.
    EXPECT_EQ(m.batch({}), 0u);
}

TEST(NextFileCache, ACacheWithoutASetMissesEveryLookup)
{
    // Seven lines do not make one set of eight, so the set count is 0. Every lookup has to end
    // before the hash is taken modulo that count.
    MemCache m(7);
    const std::vector<unsigned char> data = texture(4096, 5);
    ASSERT_TRUE(m.cache.createDiskCache(0ull, "", data.data(), data.size()));
    EXPECT_FALSE(m.cache.isUsable());
    EXPECT_EQ(m.cache.isAvailable({0, 0}), kNoLine);
    EXPECT_EQ(m.cache.getTargetCacheLine({0, 0}), kNoLine);
    EXPECT_EQ(m.batch({{0, 0}}), 0u);
    EXPECT_EQ(m.cache.fetch(0, 0), nullptr);
    // A cache that was never configured has no lines either, so the percentage must not divide by
    // its line count.
    FileCacheMem never;
    EXPECT_EQ(never.getUsedPercent(), 0.f);
    EXPECT_EQ(never.fetch(0, 0), nullptr);
}

TEST(NextFileCache, PrintUsageShowsOneSetALine)
{
    MemCache m(16);
    const std::vector<unsigned char> data = texture(4096, 6);
    ASSERT_TRUE(m.cache.createDiskCache(0ull, "", data.data(), data.size()));
    ASSERT_NE(m.cache.fetch(0, 0), nullptr); // texture 0, line 0: set 19349663 mod 2 = 1
    testing::internal::CaptureStdout();
    m.cache.printUsage();
    // Rows are sets and columns are ways; the loaded line took way 0 of set 1. A space follows
    // each mark, the last one included.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "_ _ _ _ _ _ _ _ \nO _ _ _ _ _ _ _ \n");
}

TEST(NextFileCache, DebugSwitchWritesTheSetOccupancyImage)
{
    nexttest::TempDir dir;
    // The image goes to the working directory, which belongs to the whole process, so the old one
    // is kept for restoring.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    setenv("TNN_DEBUG_OOC", "1", 1);
    {
        // 4096 lines: one row of 512 sets.
        MemCache m(4096, 16);
        // Bit 63 alone marks a slot as used. Set 3 gets 4 of its 8 ways, a share of 0.5, and set
        // 10 gets all of them.
        for (uint32_t way = 0; way < 4; ++way) *m.cache.getHeader(3 * 8 + way) = 1ull << 63;
        for (uint32_t way = 0; way < 8; ++way) *m.cache.getHeader(10 * 8 + way) = 1ull << 63;
    }
    // The cache has been destroyed at the closing brace above, which is when the image is written.
    // The variable and the directory must stay in place until then, and are reset so that later
    // tests do not see them.
    unsetenv("TNN_DEBUG_OOC");
    std::filesystem::current_path(cwd);
    Tarnel::int2 size{0, 0};
    Tarnel::float4* pixels = Tarnel::ImageIo::getInstance()->load(dir.file("fileCache.png").c_str(), size);
    ASSERT_NE(pixels, nullptr);
    // Gives the pixels back to the allocator even when one of the assertions below returns early.
    struct Free
    {
        Tarnel::float4* p;
        ~Free() { Tarnel::DefaultAllocator::getInstance().deallocate(p); }
    } release{pixels};
    ASSERT_EQ(size.x, 512);
    ASSERT_EQ(size.y, 1);
    // Pixel x stands for set x, and each check reads a different colour channel, so the occupancy
    // has to appear in all three.
    EXPECT_NEAR(pixels[3].x, 0.5f, 0.01f);
    EXPECT_NEAR(pixels[10].y, 1.f, 0.01f);
    EXPECT_NEAR(pixels[0].z, 0.f, 0.01f);
}
} // namespace

namespace
{
TEST(NextFileCache, LinesADeviceCannotTakeLeaveTheirSlotsEmptyAndFlagsBeyondItsMemoryAreRefused)
{
    // The device, the cache and the helper are declared in this order so that the helper, which
    // refers to both others, is destroyed first.
    TarnelNext::DeviceExt ext(new nexttest::LimitedHostDevice(1 << 16, nullptr));
    MemCache m(64);
    const std::vector<unsigned char> data = texture(4096, 7);
    ASSERT_TRUE(m.cache.createDiskCache(0ull, "", data.data(), data.size()));
    TarnelNext::FileCacheCLUtil util;
    util.initialize(&ext, &m.cache);
    util.setRequestCap(16);
    EXPECT_EQ(util.getConfig().m_requestCap, 16u);
    // The device has 65536 bytes and one flag takes one byte, so 2^20 flags cannot be allocated
    // while 100 still can.
    EXPECT_FALSE(util.prepare(1 << 20));
    EXPECT_TRUE(util.prepare(100));

    // The host device builds no kernels: nothing reaches it.
    *static_cast<uint32_t*>(util.getRequestCounter()->m_ptr) = 2;
    auto* requests = static_cast<Tarnel::int2*>(util.getRequests()->m_ptr);
    requests[0] = {0, 0};
    requests[1] = {0, 1};
    EXPECT_EQ(util.load(), 0u);
    // The slots chosen for the two lines must be empty again, or a later lookup would report a hit
    // on bytes the device never received. The stamp still steps, because the pass did have
    // requests.
    EXPECT_EQ(m.cache.getUsedPercent(), 0.f);
    EXPECT_EQ(m.cache.getTimeStamp(), 1u);
}
} // namespace
