#include "engine/MemoryPool.h"

#include <algorithm>
#include <iterator>

#include "common/Exception.h"

namespace QND {

MemoryPool::MemoryPool(size_t max_size, size_t index)
    : m_chunks{Chunk{0, 0, nullptr}}
    , m_max_size(max_size)
    , m_index(index)
{
}

bool MemoryPool::Allocate(Alloc& alloc, Node&)
{
    const uint64_t n = alloc.aligned_size;
    // A size of 0 marks the open end: an empty range would break the tiling.
    if (n == 0)
        throw Exception() << "Placing an empty allocation: " << alloc;
    auto chunk = std::find_if(m_chunks.begin(), m_chunks.end(),
                              [n](const Chunk& c) { return c.IsFree() && (c.size >= n || c.size == 0); });
    // The open end is always last and free, so a range is always found.
    if (chunk->size == 0 && (chunk->offset > m_max_size || n > m_max_size - chunk->offset))
        return false;

    auto busy = chunk;
    if (chunk->size == n) {
        chunk->alloc = &alloc;
    } else {
        busy = m_chunks.insert(chunk, Chunk{chunk->offset, n, &alloc});
        chunk->offset += n;
        if (chunk->size != 0)
            chunk->size -= n;
    }
    // Grow the map before anything else can be seen, so a failure here
    // leaves the pool as it was.
    try {
        m_busy_chunks.emplace(busy->offset, busy);
    } catch (...) {
        if (busy != chunk) {
            chunk->offset -= n;
            if (chunk->size != 0)
                chunk->size += n;
            m_chunks.erase(busy);
        } else {
            chunk->Free();
        }
        throw;
    }
    m_size = std::max(m_size, m_chunks.back().offset);
    m_in_use += n;
    m_best = std::max(m_best, m_in_use);
    m_worst += n;

    // The reservation is the entry of the node's record: stamp it there.
    alloc.pool = m_index;
    alloc.offset = busy->offset;
    return true;
}

bool MemoryPool::Release(const Alloc& alloc, Node&)
{
    if (alloc.pool != m_index)
        return false;
    const auto found = m_busy_chunks.find(alloc.offset);
    if (found == m_busy_chunks.end())
        throw Exception() << "Releasing an allocation the pool does not hold: " << alloc;
    auto chunk = found->second;
    m_busy_chunks.erase(found);

    if (chunk != m_chunks.begin()) {
        const auto before = std::prev(chunk);
        if (before->IsFree()) {
            chunk->offset = before->offset;
            chunk->size += before->size;
            m_chunks.erase(before);
        }
    }
    const auto after = std::next(chunk);
    if (after != m_chunks.end() && after->IsFree()) {
        chunk->size = after->size == 0 ? 0 : chunk->size + after->size;
        m_chunks.erase(after);
    }
    m_in_use -= alloc.aligned_size;
    chunk->Free();
    return true;
}

} // namespace QND
