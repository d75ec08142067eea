/*
 * Checks how DataBuffer::get turns raw 32-bit words into float4 elements, and how
 * DataBufferManager keeps buffers as a set with shared ownership and change notices. The fill
 * helper writes layout and bytes directly into the buffer's fields, so get is tested on its own.
 */
#include "DataBuffer/DataBuffer.h"
#include "DataBuffer/DataBufferManager.h"

#include "Notify/Observer.h"
#include "Scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Tarnel;

namespace
{
// T must be four bytes wide and match the given element type, because sizes are computed as four
// bytes per word.
template <typename T>
void fill(DataBuffer& b, const std::vector<T>& words, int components, DataBufferType type)
{
    b.m_components = components;
    b.m_elementType = type;
    b.m_bytes.setSize(words.size() * 4);
    std::memcpy(b.m_bytes.getPtr(), words.data(), words.size() * 4);
}

// Counts the notices of an observable.
class Listener : public Observer
{
public:
    void notify(unsigned kind) override { m_kinds.push_back(kind); }
    std::vector<unsigned> m_kinds;
};
} // namespace

TEST(DataBuffer, ElementsByComponentCount)
{
    DataBuffer f;
    EXPECT_EQ(f.getType(), NODE_DATA_BUFFER);
    fill<float>(f, {1, 2, 3, 4, 5, 6}, 3, DATA_BUFFER_FLOAT32);
    float4 e = f.get(1);
    EXPECT_EQ(e.x, 4.f);
    EXPECT_EQ(e.y, 5.f);
    EXPECT_EQ(e.z, 6.f);
    EXPECT_EQ(e.w, 0.f);

    DataBuffer i;
    fill<int32_t>(i, {7, -2}, 1, DATA_BUFFER_INT32);
    e = i.get(1);
    EXPECT_EQ(e.x, -2.f);
    EXPECT_EQ(e.y, 0.f);

    DataBuffer wide;
    fill<float>(wide, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5, DATA_BUFFER_FLOAT32);
    // Element 1 starts at word 5, giving 6 to 9; the fifth component, 10, has no lane in a float4.
    e = wide.get(1);
    EXPECT_EQ(e.x, 6.f);
    EXPECT_EQ(e.w, 9.f);
}

TEST(DataBuffer, PaddingAndIndicesOutsideTheBytes)
{
    DataBuffer pair;
    fill<float>(pair, {1, 2, 3, 4, 5}, 2, DATA_BUFFER_FLOAT32); // 2.5 elements
    float4 e = pair.get(1);
    EXPECT_EQ(e.x, 3.f);
    EXPECT_EQ(e.y, 4.f);
    EXPECT_EQ(e.z, 0.f);
    EXPECT_EQ(e.w, 0.f);
    // Elements are 8 bytes, so ~0 / 8 starts at byte 2^64 - 8 and its end wraps to 0. A bounds
    // check on the end offset alone would let it through.
    for (uint64_t index : {uint64_t{2}, uint64_t{1000}, ~uint64_t{0}, ~uint64_t{0} / 8})
    {
        e = pair.get(index); // past the last whole element: zero, no read
        EXPECT_EQ(e.x, 0.f) << index;
        EXPECT_EQ(e.y, 0.f) << index;
    }
    DataBuffer none;
    fill<float>(none, {9}, 0, DATA_BUFFER_FLOAT32);
    EXPECT_EQ(none.get(0).x, 0.f);
    DataBuffer empty;
    EXPECT_EQ(empty.get(0).x, 0.f);
}

TEST(DataBufferManager, MembershipNoticesAndRelease)
{
    int destroyed = 0;
    auto* manager = new DataBufferManager;
    Listener listener;
    manager->addObserver(&listener);
    auto* a = new TarnelTest::Counted<DataBuffer>(&destroyed);
    auto* b = new TarnelTest::Counted<DataBuffer>(&destroyed);
    b->addReference(); // someone else also holds b

    manager->pushBack(a);
    manager->pushBack(a);
    manager->pushBack(b);
    EXPECT_EQ(manager->getSize(), 2u);
    // The repeated push of a adds no member but still sends a notice, as does removing a buffer
    // that was never in the set.
    EXPECT_EQ(listener.m_kinds, (std::vector<unsigned>{0x100, 0x100, 0x100}));

    DataBuffer stranger;
    manager->remove(&stranger);
    EXPECT_EQ(listener.m_kinds.size(), 4u);

    Array<const DataBuffer*, 128> all;
    // Seeded with a foreign entry to show that getAll replaces the array's content and does not
    // append.
    all.pushBack(&stranger);
    manager->getAll(all);
    ASSERT_EQ(all.getSize(), 2u);
    EXPECT_LT(all[0], all[1]); // ascending addresses

    manager->deleteObserver(&listener);
    manager->removeReference();
    EXPECT_EQ(destroyed, 1); // a had only the manager
    // A count of 0 means one holder is left, so the next removeReference destroys b.
    EXPECT_EQ(b->getRefCount(), 0);
    b->removeReference();
    EXPECT_EQ(destroyed, 2);

    DataBufferManager empty;
    empty.getAll(all);
    EXPECT_EQ(all.getSize(), 0u);
}
