/*
 * Checks the bookkeeping of MemCheckAllocator: each block costs the requested size plus 40 bytes,
 * and that sum feeds the current usage, the peak and the markers. The tests read the raw block to
 * confirm its layout, which is a header at the start, then padding, then the start address stored
 * just before the aligned user area. Usage and peak belong to one allocator object, while the uid
 * counter is shared by all of them.
 */
#include "Base/MemCheckAllocator.h"

#include "TestSupport.h"

#include <cstring>
#include <vector>

using namespace Tarnel;
using TarnelTest::LogFixture;

namespace
{
// Repeats the allocator's header layout for memcpy: with 8-byte pointers it takes 8 + 4 + 2 + 2 =
// 16 bytes. Order and widths have to change together with the allocator's.
struct Header
{
    const char* tag;
    uint32_t total;
    uint16_t uid;
    uint16_t check;
};

const unsigned char* blockStart(void* user)
{
    // The padding varies from block to block, so the start cannot be computed from the user
    // pointer; it is read from the 8 bytes before it.
    uintptr_t start;
    std::memcpy(&start, static_cast<char*>(user) - 8, sizeof(start));
    return reinterpret_cast<const unsigned char*>(start);
}
} // namespace

TEST(DefaultAllocatorTest, IsOneProcessWideHeapAllocator)
{
    DefaultAllocator& a = DefaultAllocator::getInstance();
    EXPECT_EQ(&a, &DefaultAllocator::s_ma);
    void* p = a.allocate(64, "Test", __LINE__);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xab, 64);
    a.deallocate(p);
    a.deallocate(nullptr);
}

using MemCheckAllocatorTest = LogFixture;

TEST_F(MemCheckAllocatorTest, BlocksCarryTheHeaderAndCountTheirFullSize)
{
    MemCheckAllocator a;
    static const char* tag = "Lut";
    // Read before allocating, because the block takes the current value and then advances the
    // counter.
    const uint32_t uid = MemCheckAllocator::s_uid.load();
    void* p = a.allocate(100, tag, 7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemCheckAllocator::headerSize(), 16u);
    EXPECT_EQ(a.getCurrentUsage(), 140);
    EXPECT_FALSE(a.checkConsistency());

    Header h;
    const unsigned char* start = blockStart(p);
    std::memcpy(&h, start, sizeof(h));
    // Compares addresses, not text: the header keeps the caller's pointer, so a tag string has to
    // live as long as its block.
    EXPECT_EQ(h.tag, tag);
    EXPECT_EQ(h.total, 140u);
    // The header has room for the low 16 bits only, so uids repeat after 65536 blocks.
    EXPECT_EQ(h.uid, static_cast<uint16_t>(uid));
    EXPECT_EQ(h.check, 0xC0DE);
    EXPECT_EQ(MemCheckAllocator::s_uid.load(), uid + 1);
    // The user area lies in the block, at the first multiple of 16 at or above start + 24.
    const uintptr_t user = reinterpret_cast<uintptr_t>(p);
    const uintptr_t s = reinterpret_cast<uintptr_t>(start);
    EXPECT_GE(user, s + 24);
    EXPECT_LT(user, s + 24 + 16);
    // 24 bytes of header and back pointer plus at most 15 of padding put the user area at offset
    // 39 or lower, and 39 + 100 still fits in 140.
    EXPECT_LE(user + 100, s + 140);
    std::memset(p, 0x5a, 100);

    a.deallocate(p);
    EXPECT_EQ(a.getCurrentUsage(), 0);
    EXPECT_TRUE(a.checkConsistency());
}

TEST_F(MemCheckAllocatorTest, UserPointersAre16ByteAligned)
{
    MemCheckAllocator a;
    std::vector<void*> blocks;
    int64_t expected = 0;
    // Sizes 0, 7, ... 294 cover every remainder modulo 16. The 43 blocks ask for 6321 bytes and
    // add 43 * 40 = 1720, so usage ends at 8041; even the empty request costs 40.
    for (size_t size = 0; size < 300; size += 7)
    {
        void* p = a.allocate(size, "Array", 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        std::memset(p, 1, size);
        blocks.push_back(p);
        expected += static_cast<int64_t>(size + 40);
    }
    EXPECT_EQ(a.getCurrentUsage(), expected);
    EXPECT_EQ(a.getPeakUsage(), expected);
    for (void* p : blocks) a.deallocate(p);
    EXPECT_TRUE(a.checkConsistency());
    EXPECT_EQ(a.getPeakUsage(), expected);
}

TEST_F(MemCheckAllocatorTest, MarkersCompareUsage)
{
    openLog();
    MemCheckAllocator a;
    const AllocatorBase::Marker before = a.getMarker();
    EXPECT_TRUE(a.checkError(before, a.getMarker()));
    EXPECT_EQ(logText(), "");

    void* p = a.allocate(10, "x", 1);
    EXPECT_FALSE(a.checkError(before, a.getMarker()));
    // Usage of the two markers in the order passed: 0, then 10 + 40 = 50.
    EXPECT_EQ(logText(), " Base:\tMemCheckAllocator::checkError 0, 50\n");
    a.deallocate(p);
    EXPECT_TRUE(a.checkError(before, a.getMarker()));
}

TEST_F(MemCheckAllocatorTest, StatisticsPrintDecimalKiloOrMegabytes)
{
    // Megabytes start above 1000000, not at it. 999999 is 999.999KB, which rounds to 1000.00.
    const struct
    {
        size_t peak;
        const char* line;
    } cases[] = {
        {2500000, "Max Memory Usage: 2.50MB\n"},
        {999999, "Max Memory Usage: 1000.00KB\n"},
        {1000000, "Max Memory Usage: 1000.00KB\n"},
        {40, "Max Memory Usage: 0.04KB\n"},
    };
    for (const auto& c : cases)
    {
        MemCheckAllocator a;
        // Subtracting the overhead makes the peak land exactly on the case's number; the case of
        // 40 requests zero bytes.
        void* p = a.allocate(c.peak - MemCheckAllocator::kOverhead, "big", 1);
        ASSERT_NE(p, nullptr);
        a.deallocate(p);
        EXPECT_EQ(a.getPeakUsage(), static_cast<int64_t>(c.peak));
        testing::internal::CaptureStdout();
        a.printStatistics();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

TEST_F(MemCheckAllocatorTest, AFailedAllocationIsLoggedAndCountsNothing)
{
    openLog();
    MemCheckAllocator a;
    // Beyond the 32-bit size field, and beyond any heap.
    for (size_t size : {size_t(1) << 32, SIZE_MAX - 8})
    {
        EXPECT_EQ(a.allocate(size, "huge", 1), nullptr);
        EXPECT_EQ(a.getCurrentUsage(), 0);
        EXPECT_EQ(a.getPeakUsage(), 0);
    }
    // 2^32 bytes are 4096 units of 2^20: this message counts in binary megabytes, unlike
    // printStatistics.
    EXPECT_NE(logText().find(" Base:\tMemory Allocation Error (4096.00MB allocation)\n"),
              std::string::npos);
}
