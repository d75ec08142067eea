#pragma once

#include <cstdint>

namespace Tarnel
{

// One sortable record: a 32-bit key and the 32-bit payload that travels with it.
struct SortData
{
    unsigned m_key;
    unsigned m_value;
};
static_assert(sizeof(SortData) == 8, "SortData is an 8-byte record");

// Stable least-significant-digit radix sort of 32-bit unsigned keys:
// up to four passes over 8-bit digits, ping-ponging between the caller's
// array and one scratch array of the same length. A pass whose digit is the
// same in every key changes nothing and is skipped, and keys already in
// ascending order are left as they are without a scratch array.
class RadixSort
{
public:
    // Both sorts return true once the data is sorted (n <= 0 is an empty
    // range). When the scratch array cannot be allocated, or n > 0 comes with
    // a null array, they leave the data untouched and return false; the
    // allocation failure is also logged under Error.
    static bool sort(SortData* data, int n);
    // The same over the lowest ceil(keyBits / 8) bytes of the keys: one pass
    // per byte (at most four), higher bytes are not looked at, equal low
    // bytes keep their order. keyBits 0 sorts nothing.
    static bool sort(SortData* data, int n, unsigned keyBits);
    static bool sort(unsigned* keys, int n);
};

} // namespace Tarnel
