#include "Sort/RadixSort.h"

#include "Sort/RadixSortImpl.h"
#include "Base/LogWriter.h"

#include <cstddef>
#include <cstring>

namespace Tarnel
{
namespace
{

constexpr int kDigitBits = 8;
constexpr int kDigitCount = 1 << kDigitBits;
constexpr int kPassCount = 32 / kDigitBits;

inline unsigned keyOf(unsigned k) { return k; }
inline unsigned keyOf(const SortData& r) { return r.m_key; }

// Sorts by the lowest digitLimit bytes of the keys (1 to 4; higher bytes are
// not looked at).
template <typename T>
bool sortRecords(T* data, int n, AllocatorBase& allocator, int digitLimit = kPassCount)
{
    if (n <= 0)
        return true;
    if (data == nullptr)
        return false;

    const size_t count = static_cast<size_t>(n);

    // The digit counts of all four passes come from one read of the input;
    // a permutation never changes how many keys hold a digit. The same read
    // tells whether the keys are already in order.
    unsigned counts[kPassCount][kDigitCount];
    std::memset(counts, 0, sizeof(counts));
    const unsigned keyMask = digitLimit >= kPassCount ? 0xFFFFFFFFu : (1u << (digitLimit * kDigitBits)) - 1;
    bool ascending = true;
    unsigned previous = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned k = keyOf(data[i]) & keyMask;
        ascending &= previous <= k;
        previous = k;
        ++counts[0][k & 0xFF];
        ++counts[1][(k >> 8) & 0xFF];
        ++counts[2][(k >> 16) & 0xFF];
        ++counts[3][k >> 24];
    }
    // A stable sort leaves ordered keys where they are.
    if (ascending)
        return true;

    // A pass whose digit is the same in every key is a stable identity
    // permutation: it is skipped.
    int passes[kPassCount];
    int passCount = 0;
    for (int pass = 0; pass < digitLimit; ++pass)
    {
        const unsigned first = keyOf(data[0]) >> (pass * kDigitBits) & 0xFF;
        if (counts[pass][first] != count)
            passes[passCount++] = pass;
    }

    const size_t bytes = count * sizeof(T);
    T* scratch = static_cast<T*>(allocator.allocate(bytes, "RadixSort", __LINE__));
    if (scratch == nullptr)
    {
        LogWriter::getInstance().print(LOG_ERROR, "RadixSort: scratch allocation of %llu bytes failed\n",
                                       static_cast<unsigned long long>(bytes));
        return false;
    }

    T* src = data;
    T* dst = scratch;
    for (int p = 0; p < passCount; ++p)
    {
        const int pass = passes[p];
        // Exclusive prefix sums: where each digit's run starts. Placing an
        // element bumps its digit's start, so equal digits keep source order.
        unsigned next[kDigitCount];
        unsigned sum = 0;
        for (int d = 0; d < kDigitCount; ++d)
        {
            next[d] = sum;
            sum += counts[pass][d];
        }
        const int shift = pass * kDigitBits;
        for (size_t i = 0; i < count; ++i)
        {
            const unsigned d = (keyOf(src[i]) >> shift) & 0xFF;
            dst[next[d]++] = src[i];
        }
        T* t = src;
        src = dst;
        dst = t;
    }
    // After an odd number of passes the result sits in the scratch array.
    if (src != data)
        std::memcpy(static_cast<void*>(data), src, bytes);

    allocator.deallocate(scratch);
    return true;
}

} // namespace

bool radixSort(SortData* data, int n, AllocatorBase& allocator)
{
    return sortRecords(data, n, allocator);
}

bool radixSort(unsigned* keys, int n, AllocatorBase& allocator)
{
    return sortRecords(keys, n, allocator);
}

bool RadixSort::sort(SortData* data, int n)
{
    return sortRecords(data, n, DefaultAllocator::getInstance());
}

bool RadixSort::sort(SortData* data, int n, unsigned keyBits)
{
    if (keyBits == 0)
        return n <= 0 || data != nullptr;
    const unsigned digits = (keyBits + kDigitBits - 1) / kDigitBits;
    return sortRecords(data, n, DefaultAllocator::getInstance(),
                       digits < unsigned(kPassCount) ? static_cast<int>(digits) : kPassCount);
}

bool RadixSort::sort(unsigned* keys, int n)
{
    return sortRecords(keys, n, DefaultAllocator::getInstance());
}

} // namespace Tarnel
