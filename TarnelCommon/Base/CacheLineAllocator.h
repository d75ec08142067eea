#pragma once

// Heap blocks that start on a 64-byte cache line, for arrays that several
// threads write side by side: a part of whole lines that one thread writes
// then shares no line with its neighbours' parts (malloc's 16-byte alignment
// would let every boundary straddle a line that two threads keep taking from
// each other). Sizes are rounded up to whole lines; tag and line are ignored.
#include "Base/Allocator.h"

#include <cstdint>
#include <cstdlib>

namespace Tarnel
{
class CacheLineAllocator : public AllocatorBase
{
public:
    static constexpr size_t kLineBytes = 64;

    constexpr CacheLineAllocator() = default;

    void* allocate(size_t size, const char*, unsigned) override
    {
        if (size > SIZE_MAX - kLineBytes) return nullptr;
        const size_t rounded = (size + kLineBytes - 1) / kLineBytes * kLineBytes;
        return std::aligned_alloc(kLineBytes, rounded ? rounded : kLineBytes);
    }
    void deallocate(void* p) override { std::free(p); }

    // The allocator holds no state: one shared instance serves every array.
    static CacheLineAllocator& getInstance()
    {
        static CacheLineAllocator s_instance;
        return s_instance;
    }
};
} // namespace Tarnel
