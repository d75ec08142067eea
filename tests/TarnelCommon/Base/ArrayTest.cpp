/*
 * Checks the growth, shrinking, copying and failure behaviour of Array against an allocator the
 * tests can switch to refusing. The arrays of ints draw their storage from one shared
 * SwitchAllocator, which counts live blocks and keeps the last tag. Since that state outlives a
 * test, the fixture's TearDown switches refusal off again and expects a count of zero, so a leak
 * or double free fails the test that caused it.
 */
#include "Base/Array.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Tarnel;

namespace
{
// A heap allocator that can be told to refuse, and remembers the last tag.
class SwitchAllocator : public AllocatorBase
{
public:
    void* allocate(size_t size, const char* tag, unsigned) override
    {
        // Recorded before the refusal check, so a refused request updates the tag too. The tag
        // must not be null, because a std::string is assigned from it.
        m_lastTag = tag;
        if (m_fail) return nullptr;
        ++m_live;
        return std::malloc(size);
    }
    void deallocate(void* p) override
    {
        // Freeing null is allowed and must not lower the count, or an array without storage would
        // unbalance it.
        if (p) --m_live;
        std::free(p);
    }
    static SwitchAllocator& getInstance()
    {
        static SwitchAllocator s;
        return s;
    }

    bool m_fail = false;
    int m_live = 0;
    std::string m_lastTag;
};

template <size_t N>
using TestArray = Array<int, N, SwitchAllocator>;

struct Record
{
    int a;
    float b;
    char c[6];
};

class ArrayTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SwitchAllocator::getInstance().m_fail = false;
        // Arrays local to a test body are already destroyed here, so any block still counted was
        // leaked.
        EXPECT_EQ(SwitchAllocator::getInstance().m_live, 0);
    }
};
} // namespace

TEST_F(ArrayTest, StartsWithItsReserveTakenUnderTheTagArray)
{
    TestArray<128> a;
    EXPECT_EQ(a.getCapacity(), 128u);
    EXPECT_EQ(a.getSize(), 0u);
    EXPECT_EQ(SwitchAllocator::getInstance().m_lastTag, "Array");

    TestArray<0> b;
    EXPECT_EQ(b.getCapacity(), 0u);
    EXPECT_EQ(b.getPtr(), nullptr);

    // Refusal affects only new requests; the block held by the first array can still be freed at
    // the end of the test.
    SwitchAllocator::getInstance().m_fail = true;
    TestArray<128> c;
    EXPECT_EQ(c.getCapacity(), 0u);
    EXPECT_EQ(c.getPtr(), nullptr);
}

TEST_F(ArrayTest, PushBackDoublesWhenFull)
{
    TestArray<128> a;
    for (int i = 0; i < 129; ++i) ASSERT_TRUE(a.pushBack(i));
    EXPECT_EQ(a.getSize(), 129u);
    EXPECT_EQ(a.getCapacity(), 256u);
    for (int i = 0; i < 129; ++i) EXPECT_EQ(a[i], i);

    TestArray<0> b;
    // Capacity after each push: the first takes 0 to 2, the third finds 2 full and makes 4, the
    // fifth makes 8.
    const uint64_t expected[] = {2, 2, 4, 4, 8};
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(b.pushBack(i * 10));
        EXPECT_EQ(b.getCapacity(), expected[i]) << "after push " << i + 1;
    }
    EXPECT_EQ(b[4], 40);
}

TEST_F(ArrayTest, PushingAnOwnElementWhileGrowingCopiesIt)
{
    TestArray<0> a;
    a.pushBack(41);
    a.pushBack(42);
    // The array must be full here, so that the next push replaces the very block its argument
    // lives in.
    ASSERT_EQ(a.getSize(), a.getCapacity());
    ASSERT_TRUE(a.pushBack(a[1]));
    EXPECT_EQ(a[2], 42);
}

TEST_F(ArrayTest, SetSizeGrowsShrinksAndKeeps)
{
    const struct
    {
        uint64_t from, to, capacity;
    } cases[] = {
        {128, 100, 128}, // fits: only the count changes
        {128, 128, 128},
        {128, 129, 256}, // twice the capacity
        {128, 1000, 1000}, // the size asked for when larger
        {128, 0, 1},     // 0 takes storage for one element
    };
    for (const auto& c : cases)
    {
        TestArray<128> a;
        ASSERT_TRUE(a.setSize(c.from));
        for (uint64_t i = 0; i < c.from; ++i) a[i] = static_cast<int>(i * 3);
        EXPECT_TRUE(a.setSize(c.to));
        EXPECT_EQ(a.getSize(), c.to);
        EXPECT_EQ(a.getCapacity(), c.capacity) << c.from << " -> " << c.to;
        for (uint64_t i = 0; i < std::min(c.from, c.to); ++i) ASSERT_EQ(a[i], static_cast<int>(i * 3));
    }

    TestArray<0> b;
    b.pushBack(1);
    b.pushBack(2);
    // Doubling 2 gives only 4, so the requested 5 becomes the capacity.
    EXPECT_TRUE(b.setSize(5, false));
    EXPECT_EQ(b.getCapacity(), 5u);
    EXPECT_EQ(b.getSize(), 5u);
}

TEST_F(ArrayTest, AFailedGrowthKeepsTheOldStorage)
{
    TestArray<0> a;
    for (int i = 0; i < 4; ++i) a.pushBack(i + 100);
    const int* before = a.getPtr();
    SwitchAllocator::getInstance().m_fail = true;

    EXPECT_FALSE(a.pushBack(7));
    EXPECT_FALSE(a.setSize(50));
    EXPECT_EQ(a.getPtr(), before);
    EXPECT_EQ(a.getSize(), 4u);
    EXPECT_EQ(a.getCapacity(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], i + 100);

    // Shrinking to 0 still empties it, with or without new storage.
    EXPECT_FALSE(a.setSize(0));
    // Size 0 asks for a one-element block; when that is refused the call returns false, yet the
    // count drops and the four-element block stays.
    EXPECT_EQ(a.getSize(), 0u);
    EXPECT_EQ(a.getCapacity(), 4u);

    SwitchAllocator::getInstance().m_fail = false;
    EXPECT_TRUE(a.pushBack(9));
    EXPECT_EQ(a[0], 9);
}

TEST_F(ArrayTest, CopiesAreDeepAndMovesTransferStorage)
{
    TestArray<0> a;
    for (int i = 0; i < 3; ++i) a.pushBack(i);
    TestArray<0> copy(a);
    copy[0] = 99;
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(copy.getSize(), 3u);

    TestArray<0> moved(std::move(copy));
    EXPECT_EQ(copy.getPtr(), nullptr);
    EXPECT_EQ(moved[0], 99);

    // The target already owns a block, which must be released; the live count in TearDown would
    // expose it otherwise.
    a = moved;
    EXPECT_EQ(a[0], 99);
    a = std::move(moved);
    EXPECT_EQ(a.getSize(), 3u);
}

TEST_F(ArrayTest, HoldsPlainRecords)
{
    GlobalArray<Record> a;
    EXPECT_EQ(a.getCapacity(), 128u);
    // Five letters and the terminator fill all six chars.
    Record r{5, 2.5f, "abcde"};
    a.pushBack(r);
    EXPECT_EQ(a[0].a, 5);
    EXPECT_STREQ(a[0].c, "abcde");
    int count = 0;
    for (const Record& x : a) count += x.a;
    EXPECT_EQ(count, 5);
    a.popBack();
    EXPECT_TRUE(a.isEmpty());
}
