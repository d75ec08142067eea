#pragma once

// First-fit placement of reservations inside one future device buffer of
// bounded capacity. Ranges that are given back are reused and merged with
// free neighbours; the figures tell how well the plan packs.

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "engine/Alloc.h"

namespace QND {

class MemoryPool
{
public:
    struct Chunk
    {
        uint64_t offset;
        uint64_t size; // 0: the open end, reaching up to the capacity
        Alloc* alloc;  // null when free

        bool IsFree() const { return alloc == nullptr; }
        void Free() { alloc = nullptr; }
    };

    MemoryPool(size_t max_size, size_t index);

    // Places the reservation (stamping pool and offset into it) at the first
    // free range that can hold it; false, changing nothing, when none can.
    bool Allocate(Alloc& alloc, Node& node);
    // Frees the reservation when this pool holds it; false otherwise.
    bool Release(const Alloc& alloc, Node& node);

    // The bytes the pool's buffer needs.
    size_t Size() const { return m_size; }
    // The peak of bytes occupied at one time.
    size_t BestMemoryInUse() const { return m_best; }
    // The bytes needed if nothing were ever reused.
    size_t WorstMemoryInUse() const { return m_worst; }

    const std::list<Chunk>& Chunks() const { return m_chunks; }

private:
    std::list<Chunk> m_chunks;
    std::unordered_map<uint64_t, std::list<Chunk>::iterator> m_busy_chunks;
    uint64_t m_size = 0;
    uint64_t m_in_use = 0;
    uint64_t m_best = 0;
    uint64_t m_worst = 0;
    uint64_t m_max_size;
    uint64_t m_index;
};

} // namespace QND
