/*
 * Checks the manager that hands out pieces of one device buffer and keeps a list of the free ones.
 * Allocation takes from the free list, free puts a segment back, gc orders the list and joins
 * neighbours, and resize replaces or extends the buffer behind it. Most cases compare the free
 * list as pairs of offset and size after each step. The host device serves for the bookkeeping,
 * and the last case uses an OpenCL device whose memory limit is lowered to make growth fail.
 */
#include "KvnTestSupport.h"
#include "MemManagerTestSupport.h"

#include "kvn/DeviceMemManager.h"
#include "kvn/DeviceHost.h"

#include <vector>

namespace
{
using kvn::DeviceUtils;
using kvntest::DevicePtr;
using Tarnel::DeviceMemManager;
using Tarnel::MemSegment;

using kvntest::freeSegs;
using kvntest::Segs;

static_assert(!DeviceMemManager::kTracksSegments, "the first engine's layer links the first form");

class DeviceMemManagerTest : public ::testing::Test
{
protected:
    DevicePtr m_device{DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {})};
};

TEST_F(DeviceMemManagerTest, StartsWithSixteenFreeBytesCountedUnderItsType)
{
    // The second argument is the tag under which the device counts the manager's memory, so the
    // same 16 bytes appear in getMemoryPerTag(3).
    DeviceMemManager manager(m_device.get(), 3);
    EXPECT_EQ(manager.getMemSize(), 16u);
    EXPECT_EQ(freeSegs(manager), (Segs{{0, 16}}));
    EXPECT_EQ(m_device->getMemoryPerTag(3), 16);
    ASSERT_NE(manager.getMemPtr(), nullptr);
}

TEST_F(DeviceMemManagerTest, FirstFitTakesWholeSegmentsOrSplits)
{
    DeviceMemManager manager(m_device.get(), 3);
    ASSERT_TRUE(manager.resize(100, false));
    // The request with a fifth added is 108, more than the segment's 100, so the caller gets all
    // 100 bytes and no small remainder is left in the list.
    const MemSegment whole = manager.allocate(90, 7); // 90 x 1.2 > 100
    EXPECT_EQ(whole.buffer, manager.getMemPtr());
    EXPECT_EQ(whole.offset, 0u);
    EXPECT_EQ(whole.size, 100u);
    EXPECT_EQ(whole.value, 7u);
    EXPECT_EQ(manager.getNFreeSegs(), 0);
    // With nothing free, allocation reports failure through a null buffer and a size of 0, so
    // callers must look at the segment before using it.
    const MemSegment none = manager.allocate(1, 0);
    EXPECT_EQ(none.buffer, nullptr);
    EXPECT_EQ(none.size, 0u);

    DeviceMemManager other(m_device.get(), 3);
    ASSERT_TRUE(other.resize(100, false));
    // 80 x 1.2 is 96, which fits in 100, so the segment is split and its last 20 bytes stay free.
    const MemSegment split = other.allocate(80, 0);
    EXPECT_EQ(split.offset, 0u);
    EXPECT_EQ(split.size, 80u);
    EXPECT_EQ(freeSegs(other), (Segs{{80, 20}}));
}

TEST_F(DeviceMemManagerTest, FreeAndGcMergeTouchingSegments)
{
    DeviceMemManager manager(m_device.get(), 3);
    ASSERT_TRUE(manager.resize(64, false));
    MemSegment a = manager.allocate(16, 0), b = manager.allocate(16, 0), c = manager.allocate(16, 0);
    EXPECT_EQ(freeSegs(manager), (Segs{{48, 16}}));
    // The segment is taken by reference and emptied, which is what makes a second free of the same
    // variable harmless.
    manager.free(b);
    EXPECT_EQ(b.buffer, nullptr);
    EXPECT_EQ(b.size, 0u);
    manager.free(a);
    // The freed pieces at 0 and 16 touch and become one of 32 bytes. The piece at 48 stays apart
    // because c still holds 32 to 48.
    manager.gc();
    EXPECT_EQ(freeSegs(manager), (Segs{{0, 32}, {48, 16}}));
    manager.free(c);
    manager.gc();
    EXPECT_EQ(freeSegs(manager), (Segs{{0, 64}}));
    manager.free(c); // an emptied segment is ignored
    EXPECT_EQ(manager.getNFreeSegs(), 1);
}

TEST_F(DeviceMemManagerTest, EveryTenthFreeMerges)
{
    DeviceMemManager manager(m_device.get(), 3);
    ASSERT_TRUE(manager.resize(160, false));
    std::vector<MemSegment> segs;
    // Ten pieces of 16 use up all 160 bytes, so the list holds nothing but what the loop below
    // puts back.
    for (int i = 0; i < 10; ++i) segs.push_back(manager.allocate(16, 0));
    for (int i = 0; i < 9; ++i) manager.free(segs[static_cast<size_t>(i)]);
    // Nine touching segments are still nine entries: free by itself does not join them, and the
    // tenth call does so without gc being asked for.
    EXPECT_EQ(manager.getNFreeSegs(), 9);
    manager.free(segs[9]);
    EXPECT_EQ(freeSegs(manager), (Segs{{0, 160}}));
}

TEST_F(DeviceMemManagerTest, GcOrdersByTheFullOffset)
{
    // Offsets beyond 4 GiB share their low 32 bits with small ones; the free
    // list must still order and merge by the whole offset. Only the records
    // are made here, no memory behind them.
    DeviceMemManager manager(m_device.get(), 3);
    // Takes the 16 bytes the manager starts with, so the list is empty before the made-up records
    // go in.
    manager.allocate(16, 0);
    constexpr uint64_t k4G = 1ull << 32;
    // Given out of order on purpose. The low halves are 16, 16 and 0, so a comparison of 32 bits
    // would put k4G first and see the other two as equal.
    for (uint64_t offset : {k4G + 16, uint64_t{16}, k4G})
    {
        MemSegment s{manager.getMemPtr(), offset, 16, 0};
        manager.free(s);
    }
    manager.gc();
    // k4G and k4G + 16 touch and join into 32 bytes, while the segment at 16 stays alone.
    EXPECT_EQ(freeSegs(manager), (Segs{{16, 16}, {k4G, 32}}));
}

TEST_F(DeviceMemManagerTest, GrowWithKeepAddsTheTailAndKeepsData)
{
    DeviceMemManager manager(m_device.get(), 3);
    MemSegment first = manager.allocate(8, 0); // [0, 8)
    MemSegment second = manager.allocate(8, 0); // [8, 16), the rest
    const char text[8] = {'d', 'e', 'v', 'i', 'c', 'e', 'm', 'm'};
    m_device->copyH2D(manager.getMemPtr(), text, 8, second.offset, nullptr);
    manager.free(second); // a free segment ending at 16

    // The new tail from 16 to 32 joins the free piece from 8 to 16, giving one segment of 24 bytes
    // at 8.
    ASSERT_TRUE(manager.resize(32, true));
    EXPECT_EQ(manager.getMemSize(), 32u);
    EXPECT_EQ(freeSegs(manager), (Segs{{8, 24}}));
    EXPECT_EQ(m_device->getMemoryPerTag(3), 32);
    char out[8] = {};
    // The bytes are read from a segment that was already freed: growth carries over the old
    // contents whether or not they are still allocated.
    m_device->copyD2H(out, manager.getMemPtr(), 8, 8, nullptr);
    EXPECT_EQ(std::string(out, 8), std::string(text, 8));
    (void)first;

    // A keep-resize that does not grow is refused and changes nothing.
    EXPECT_FALSE(manager.resize(32, true));
    EXPECT_FALSE(manager.resize(8, true));
    EXPECT_EQ(freeSegs(manager), (Segs{{8, 24}}));

    // Without keep the whole buffer is free again, and it never shrinks.
    EXPECT_TRUE(manager.resize(8, false));
    EXPECT_EQ(manager.getMemSize(), 32u);
    EXPECT_EQ(freeSegs(manager), (Segs{{0, 32}}));
}

using DeviceMemManagerCL = kvntest::ClFixture;

TEST_F(DeviceMemManagerCL, FailedGrowthKeepsTheOldMemory)
{
    DeviceMemManager manager(m_device.get(), 3);
    const MemSegment seg = manager.allocate(16, 0);
    // Fifteen letters and the terminator fill the 16 bytes exactly, so the result can be compared
    // as a string.
    const char text[16] = "keep these byte";
    m_device->copyH2D(manager.getMemPtr(), text, 16, seg.offset, nullptr);
    const void* handle = manager.getMemPtr()->getHandle();

    const int64_t total = m_device->m_totalMemory;
    // Leaves 64 bytes above the reserve, far too few for the 10 MiB of growth, so the resize has
    // to fail.
    m_device->m_totalMemory = kvn::DeviceCL::kMemoryReserve + 64;
    EXPECT_FALSE(manager.resize(16 + 10485760, true));
    // Put back at once, since the second resize below needs the real limit to succeed.
    m_device->m_totalMemory = total;

    EXPECT_EQ(manager.getMemPtr()->getHandle(), handle);
    EXPECT_EQ(manager.getMemSize(), 16u);
    // A failed growth must not leave its tail in the free list, or later allocations would point
    // past the end of the buffer.
    EXPECT_EQ(manager.getNFreeSegs(), 0);
    EXPECT_EQ(m_device->getMemoryPerTag(3), 16);
    char out[16] = {};
    m_device->copyD2H(out, manager.getMemPtr(), 16, 0, nullptr);
    // The copy must be finished before the array is read on the next line.
    m_device->waitForCompletion();
    EXPECT_STREQ(out, text);

    ASSERT_TRUE(manager.resize(16 + 10485760, true)); // room again: the tail is free
    EXPECT_EQ(freeSegs(manager), (Segs{{16, 10485760}}));
    m_device->copyD2H(out, manager.getMemPtr(), 16, 0, nullptr);
    m_device->waitForCompletion();
    EXPECT_STREQ(out, text);
}
} // namespace
