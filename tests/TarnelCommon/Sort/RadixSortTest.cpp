#include "Sort/RadixSort.h"
#include "Sort/RadixSortImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using Tarnel::RadixSort;
using Tarnel::SortData;

namespace
{

bool sameRecords(const std::vector<SortData>& a, const std::vector<SortData>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SortData)) == 0;
}

std::vector<SortData> stableReference(std::vector<SortData> v)
{
    std::stable_sort(v.begin(), v.end(), [](const SortData& a, const SortData& b) { return a.m_key < b.m_key; });
    return v;
}

// Key generators: full 32-bit range, few distinct keys (long runs of equal
// keys), keys that differ only in the top byte (one pass runs), keys below
// 2^24 (three passes run, so the result comes back from the scratch array),
// and keys at the two ends.
enum class KeyKind { Full, FewDistinct, TopByteOnly, LowThreeBytes, Extremes };

unsigned makeKey(KeyKind kind, std::mt19937& rng)
{
    switch (kind)
    {
    case KeyKind::Full: return static_cast<unsigned>(rng());
    case KeyKind::FewDistinct: return static_cast<unsigned>(rng() % 7) * 0x01010101u;
    case KeyKind::TopByteOnly: return static_cast<unsigned>(rng() & 0xFF000000u);
    case KeyKind::LowThreeBytes: return static_cast<unsigned>(rng() & 0x00FFFFFFu);
    case KeyKind::Extremes: return (rng() & 1) ? 0xFFFFFFFFu : 0u;
    }
    return 0;
}

class RadixSortRecords : public ::testing::TestWithParam<KeyKind>
{
};

} // namespace

TEST_P(RadixSortRecords, MatchesStableSortOnAMillionRecordsWithPayloads)
{
    std::mt19937 rng(1234 + static_cast<int>(GetParam()));
    std::vector<SortData> data(1000000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = {makeKey(GetParam(), rng), static_cast<unsigned>(i)};
    // Both ends of the key range are present, except where the kind keeps
    // a digit constant.
    const unsigned top = GetParam() == KeyKind::LowThreeBytes ? 0x00FFFFFFu : 0xFFFFFFFFu;
    data[17].m_key = top;
    data[999983].m_key = 0;

    const std::vector<SortData> expected = stableReference(data);
    ASSERT_TRUE(RadixSort::sort(data.data(), static_cast<int>(data.size())));
    EXPECT_TRUE(sameRecords(data, expected));
    EXPECT_EQ(data.front().m_key, 0u);
    EXPECT_EQ(data.back().m_key, top);
}

INSTANTIATE_TEST_SUITE_P(KeyDistributions, RadixSortRecords,
                         ::testing::Values(KeyKind::Full, KeyKind::FewDistinct, KeyKind::TopByteOnly,
                                           KeyKind::LowThreeBytes, KeyKind::Extremes));

TEST(RadixSort, KeysAloneMatchStdSort)
{
    std::mt19937 rng(99);
    std::vector<unsigned> keys(1000000);
    for (unsigned& k : keys) k = static_cast<unsigned>(rng());
    keys[5] = 0xFFFFFFFFu;
    keys[6] = 0;
    keys[7] = 0x80000000u; // negative as a signed value: must sort as unsigned
    std::vector<unsigned> expected = keys;
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(RadixSort::sort(keys.data(), static_cast<int>(keys.size())));
    EXPECT_EQ(keys, expected);
}

TEST(RadixSort, SmallInputsAndSortedInputs)
{
    // A single record, two records out of order, an already sorted run and a
    // reversed run.
    std::vector<std::vector<SortData>> cases = {
        {{42, 0}},
        {{0xFFFFFFFFu, 0}, {0, 1}},
        {{0, 0}, {0, 1}, {1, 2}, {256, 3}, {65536, 4}, {0xFFFFFFFFu, 5}},
        {{5, 0}, {4, 1}, {4, 2}, {3, 3}, {1, 4}, {1, 5}, {0, 6}},
    };
    for (auto& c : cases)
    {
        const auto expected = stableReference(c);
        ASSERT_TRUE(RadixSort::sort(c.data(), static_cast<int>(c.size())));
        EXPECT_TRUE(sameRecords(c, expected));
    }
}

TEST(RadixSort, EmptyAndNegativeCountsTouchNothing)
{
    SortData record = {7, 9};
    unsigned key = 3;
    EXPECT_TRUE(RadixSort::sort(&record, 0));
    EXPECT_TRUE(RadixSort::sort(&key, 0));
    EXPECT_TRUE(RadixSort::sort(static_cast<SortData*>(nullptr), 0));
    EXPECT_TRUE(RadixSort::sort(&record, -5));
    EXPECT_EQ(record.m_key, 7u);
    EXPECT_EQ(record.m_value, 9u);
    EXPECT_EQ(key, 3u);
    // A null array with a positive count is refused rather than read.
    EXPECT_FALSE(RadixSort::sort(static_cast<unsigned*>(nullptr), 4));
}

namespace
{
// An allocator whose every request fails.
class RefusingAllocator : public Tarnel::AllocatorBase
{
public:
    void* allocate(size_t, const char*, unsigned) override
    {
        ++m_requests;
        return nullptr;
    }
    void deallocate(void*) override { ++m_releases; }
    int m_requests = 0;
    int m_releases = 0;
};
} // namespace

TEST(RadixSort, FailedScratchAllocationIsReportedAndLeavesDataUntouched)
{
    RefusingAllocator refusing;
    std::vector<SortData> records = {{3, 0}, {1, 1}, {2, 2}};
    const auto before = records;
    EXPECT_FALSE(Tarnel::radixSort(records.data(), 3, refusing));
    EXPECT_TRUE(sameRecords(records, before));

    std::vector<unsigned> keys = {3, 1, 2};
    EXPECT_FALSE(Tarnel::radixSort(keys.data(), 3, refusing));
    EXPECT_EQ(keys, (std::vector<unsigned>{3, 1, 2}));
    EXPECT_EQ(refusing.m_requests, 2);
    EXPECT_EQ(refusing.m_releases, 0);
}

TEST(RadixSort, OrderedInputNeedsNoScratch)
{
    // Ascending keys (equal neighbours included) are already stably sorted:
    // no scratch array is requested, so even a refusing allocator succeeds.
    RefusingAllocator refusing;
    std::vector<SortData> records = {{0, 5}, {0, 1}, {7, 0}, {0xFFFFFFFFu, 2}};
    const auto before = records;
    EXPECT_TRUE(Tarnel::radixSort(records.data(), 4, refusing));
    EXPECT_TRUE(sameRecords(records, before));
    std::vector<unsigned> keys = {1, 2, 2, 300000};
    EXPECT_TRUE(Tarnel::radixSort(keys.data(), 4, refusing));
    EXPECT_EQ(refusing.m_requests, 0);
    // One key out of order needs the sort again.
    keys = {1, 2, 0, 300000};
    EXPECT_FALSE(Tarnel::radixSort(keys.data(), 4, refusing));
    EXPECT_EQ(refusing.m_requests, 1);
}

// With keyBits the sort looks at ceil(keyBits / 8) low bytes: 32 bits sort
// the whole key (four passes), 8 the low byte (one pass), 20 the low three
// bytes (three passes). Bytes above are not looked at, so records that
// differ only there keep their input order, like equal keys.
TEST(RadixSort, KeyBitsChooseHowManyLowBytesOrderTheRecords)
{
    std::mt19937 rng(7);
    std::vector<SortData> input(20000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = {static_cast<unsigned>(rng()), static_cast<unsigned>(i)};
    const struct
    {
        unsigned keyBits;
        unsigned mask;
    } cases[] = {{32, 0xFFFFFFFFu}, {8, 0xFFu}, {20, 0xFFFFFFu}, {1, 0xFFu}, {24, 0xFFFFFFu}, {64, 0xFFFFFFFFu}};
    for (const auto& c : cases)
    {
        std::vector<SortData> data = input;
        std::vector<SortData> expected = input;
        std::stable_sort(expected.begin(), expected.end(), [&](const SortData& a, const SortData& b) {
            return (a.m_key & c.mask) < (b.m_key & c.mask);
        });
        ASSERT_TRUE(RadixSort::sort(data.data(), static_cast<int>(data.size()), c.keyBits));
        EXPECT_TRUE(sameRecords(data, expected)) << c.keyBits;
    }
    // No key bits: nothing is sorted.
    std::vector<SortData> data = input;
    EXPECT_TRUE(RadixSort::sort(data.data(), static_cast<int>(data.size()), 0));
    EXPECT_TRUE(sameRecords(data, input));
}
