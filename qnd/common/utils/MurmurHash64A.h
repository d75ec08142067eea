#pragma once

// MurmurHash64A, the 64-bit variant of MurmurHash2 for 64-bit machines:
// eight bytes at a time as little-endian words, then the tail.

#include <cstddef>
#include <cstdint>

namespace QND {

uint64_t MurmurHash64A(const void* key, size_t length, uint64_t seed);

} // namespace QND
