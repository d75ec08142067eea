#include "common/utils/MurmurHash64A.h"

namespace QND {

namespace {

uint64_t LittleEndianWord(const unsigned char* bytes)
{
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | bytes[i];
    return word;
}

} // namespace

uint64_t MurmurHash64A(const void* key, size_t length, uint64_t seed)
{
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    const auto* bytes = static_cast<const unsigned char*>(key);

    uint64_t h = seed ^ (uint64_t(length) * m);
    const size_t words = length / 8;
    for (size_t i = 0; i < words; ++i) {
        uint64_t k = LittleEndianWord(bytes + 8 * i);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const unsigned char* tail = bytes + 8 * words;
    const size_t rest = length & 7;
    if (rest != 0) {
        for (size_t i = rest; i-- > 0;)
            h ^= uint64_t(tail[i]) << (8 * i);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

} // namespace QND
