// The second engine's form of the device memory pool (the device layer's
// second-engine flavour).
#include "KvnTestSupport.h"
#include "MemManagerTestSupport.h"

#include "kvn/DeviceMemManager.h"
#include "kvn/DeviceHost.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
using kvn::DeviceUtils;
using kvntest::DevicePtr;
using Tarnel::DeviceMemManager;
using Tarnel::MemSegment;

using kvntest::freeSegs;
using kvntest::Segs;
// Checks how the pool hands out, takes back and merges pieces of one device buffer, and how
// resizing treats segments still in use. Tests allocate segments, free them in chosen orders and
// compare the free list, written as offset and size pairs, with the expected one. Memory counted
// per tag shows which buffer the pool owns. The last test runs on a CL device whose memory limit
// is lowered for one call, to make a growth fail.
constexpr uint64_t kMiB = 1048576;

// Stops the build if this file is compiled against the other form of the pool, whose rules these
// tests do not describe.
static_assert(DeviceMemManager::kTracksSegments, "the second engine links the second form");

class DeviceMemManagerNext : public ::testing::Test
{
protected:
    // A fresh device for each test, so the per-tag counts start at zero. Pools are locals of the
    // test bodies and therefore end before the device.
    DevicePtr m_device{DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {})};
};

TEST_F(DeviceMemManagerNext, NewPoolGrowsInMegabyteStepsAndSplitsExactly)
{
    // A new pool already owns 16 bytes; the grow size is a step for later and is not allocated up
    // front.
    DeviceMemManager whole(m_device.get(), 2);
    EXPECT_EQ(whole.getGrowSize(), kMiB);
    EXPECT_EQ(freeSegs(whole), (Segs{{0, 16}}));
    const MemSegment all = whole.allocate(16, 7);
    EXPECT_EQ(all.offset, 0u);
    EXPECT_EQ(all.size, 16u);
    // The second argument of allocate is carried in the segment unchanged.
    EXPECT_EQ(all.value, 7u);
    EXPECT_EQ(whole.getNFreeSegs(), 0);

    DeviceMemManager manager(m_device.get(), 2);
    // 32 bytes do not fit into the first 16. The pool does not grow by itself: it returns an empty
    // segment, and the caller has to resize and try again.
    const MemSegment none = manager.allocate(32, 0);
    EXPECT_EQ(none.buffer, nullptr);
    EXPECT_EQ(none.size, 0u);
    ASSERT_TRUE(manager.resize(kMiB, true));
    EXPECT_EQ(freeSegs(manager), (Segs{{0, kMiB}}));
    // The extra 16 bytes belong to the first pool, which is still alive under the same tag.
    EXPECT_EQ(m_device->getMemoryPerTag(2), static_cast<int64_t>(kMiB) + 16);
    const MemSegment first = manager.allocate(32, 0);
    EXPECT_EQ(first.buffer, manager.getMemPtr());
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(first.size, 32u);
    // No whole-piece rule: 90 of 100 bytes leave a piece of 10.
    DeviceMemManager exact(m_device.get(), 2);
    ASSERT_TRUE(exact.resize(100, false));
    EXPECT_EQ(exact.allocate(90, 0).size, 90u);
    EXPECT_EQ(freeSegs(exact), (Segs{{90, 10}}));
}

TEST_F(DeviceMemManagerNext, NineSegmentsFreedInAnyOrderMergeIntoOnePiece)
{
    // Forward, backward and mixed orders make a freed piece meet a free neighbour after it, before
    // it, or on both sides.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1, 0}, {4, 0, 8, 2, 6, 1, 7, 3, 5}};
    for (const std::vector<int>& order : orders)
    {
        DeviceMemManager manager(m_device.get(), 2);
        ASSERT_TRUE(manager.resize(kMiB, true));
        std::vector<MemSegment> segs;
        for (int i = 0; i < 9; ++i)
        {
            segs.push_back(manager.allocate(32, 0));
            // Each request is cut from the front of the remaining free piece, so the segments lie
            // side by side.
            EXPECT_EQ(segs.back().offset, 32u * i);
        }
        EXPECT_EQ(manager.getNAllocatedSegs(), 9u);
        for (int i : order) manager.free(segs[static_cast<size_t>(i)]);
        // The test makes no gc call before this check, so the pieces must have come together
        // without one.
        EXPECT_EQ(freeSegs(manager), (Segs{{0, kMiB}}));
        EXPECT_EQ(manager.getNAllocatedSegs(), 0u);
    }
}

TEST_F(DeviceMemManagerNext, OnlyHandedOutSegmentsAreTakenBack)
{
    DeviceMemManager manager(m_device.get(), 2);
    ASSERT_TRUE(manager.resize(256, false));
    MemSegment a = manager.allocate(64, 0);
    // free() clears the segment it is given, so a copy is needed to try freeing the same range
    // again.
    const MemSegment copy = a;
    manager.free(a);
    EXPECT_EQ(a.buffer, nullptr);
    // The freed 64 bytes and the remaining 192 touch but stay two pieces until gc() merges them.
    EXPECT_EQ(manager.getNFreeSegs(), 2);
    // Freed twice, or never handed out: ignored, so no piece is free twice.
    MemSegment again = copy;
    manager.free(again);
    // Lies inside the free range from 64 to 256; taking it back would list those bytes twice.
    MemSegment madeUp{manager.getMemPtr(), 128, 64, 0};
    manager.free(madeUp);
    EXPECT_EQ(manager.getNFreeSegs(), 2);
    manager.gc();
    EXPECT_EQ(freeSegs(manager), (Segs{{0, 256}}));
}

TEST_F(DeviceMemManagerNext, ResizingBelowTheSizeNeverShrinks)
{
    DeviceMemManager manager(m_device.get(), 2);
    ASSERT_TRUE(manager.resize(256, false));
    MemSegment held = manager.allocate(64, 0);
    for (bool keep : {true, false})
    {
        // A smaller request succeeds without doing anything, with or without keeping the contents,
        // and the held segment stays out of the free list.
        EXPECT_TRUE(manager.resize(100, keep));
        EXPECT_EQ(manager.getMemSize(), 256u);
        EXPECT_EQ(freeSegs(manager), (Segs{{64, 192}}));
    }
    manager.free(held);
    // Nothing handed out: the whole buffer is free again, unmerged pieces
    // or not.
    EXPECT_TRUE(manager.resize(100, true));
    EXPECT_EQ(manager.getMemSize(), 256u);
    EXPECT_EQ(freeSegs(manager), (Segs{{0, 256}}));
    // The same size with contents kept changes nothing.
    MemSegment again = manager.allocate(64, 0);
    EXPECT_TRUE(manager.resize(256, true));
    EXPECT_EQ(freeSegs(manager), (Segs{{64, 192}}));
    manager.free(again);
}

TEST_F(DeviceMemManagerNext, AnAdoptedBufferIsUsedButNotOwned)
{
    kvn::Buffer<char> external;
    external.allocate(m_device.get(), 64, kvn::BufferBase::BUFFER_DEFAULT, 5);
    {
        DeviceMemManager manager(m_device.get(), 2);
        // Adopting a buffer releases the pool's own one but does not touch the free list, which
        // still describes the old 16 bytes until resize rebuilds it.
        manager.setBuffer(&external);
        EXPECT_EQ(m_device->getMemoryPerTag(2), 0); // the owned 16 bytes are gone
        EXPECT_EQ(manager.getMemPtr(), &external);
        EXPECT_EQ(manager.getMemSize(), 64u);
        EXPECT_EQ(freeSegs(manager), (Segs{{0, 16}})); // the free list is the caller's to redo
        // Grows the adopted buffer itself, which is why the external object has 128 bytes after
        // the pool is gone.
        ASSERT_TRUE(manager.resize(128, false));
        EXPECT_EQ(freeSegs(manager), (Segs{{0, 128}}));
    }
    EXPECT_TRUE(external.isAllocated());
    EXPECT_EQ(external.getByteSize(), 128);
}

using DeviceMemManagerNextCL = kvntest::ClFixture;

// The device refuses the larger pool: the old pool, its bytes, its free
// list and its handed-out segments stay, and the call says it failed.
TEST_F(DeviceMemManagerNextCL, FailedGrowthKeepsThePool)
{
    DeviceMemManager manager(m_device.get(), 2);
    ASSERT_TRUE(manager.resize(64, true));
    MemSegment seg = manager.allocate(16, 3);
    // Fifteen characters and the closing zero fill the 16-byte segment, so the bytes read back can
    // be compared as a string.
    const char text[16] = "keep these byte";
    m_device->copyH2D(manager.getMemPtr(), text, 16, seg.offset, nullptr);
    const Segs before = freeSegs(manager);

    const int64_t total = m_device->m_totalMemory;
    // Leaves 128 bytes above the device's reserve, far less than the growth needs. The real limit
    // is restored right after the call so that the later growth can succeed.
    m_device->m_totalMemory = kvn::DeviceCL::kMemoryReserve + 128;
    EXPECT_FALSE(manager.resize(64 + 10 * kMiB, true));
    m_device->m_totalMemory = total;

    EXPECT_EQ(manager.getMemSize(), 64u);
    EXPECT_EQ(freeSegs(manager), before);
    EXPECT_EQ(manager.getNAllocatedSegs(), 1u);
    char out[16] = {};
    m_device->copyD2H(out, manager.getMemPtr(), 16, seg.offset, nullptr);
    m_device->waitForCompletion();
    EXPECT_STREQ(out, text);

    // Room again: the grown pool keeps the bytes and the segment frees.
    ASSERT_TRUE(manager.resize(64 + 10 * kMiB, true));
    m_device->copyD2H(out, manager.getMemPtr(), 16, seg.offset, nullptr);
    m_device->waitForCompletion();
    EXPECT_STREQ(out, text);
    // The segment was handed out before the growth and must still be recognised, since its offset
    // has not changed.
    manager.free(seg);
    manager.gc();
    EXPECT_EQ(freeSegs(manager), (Segs{{0, 64 + 10 * kMiB}}));
}
} // namespace
