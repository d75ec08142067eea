#pragma once

// The state of the out-of-core caster: the pools of a triangle caster (here
// holding only the top-level BVH and the mesh lights' faces and vertices),
// the shape table and instance map of the latest compile, the geometry
// cache with its page list and residency map, the per-slot hit buffer and
// the per-pass flag buffers.
#include "RayCast/RayCastImpl.h"

#include <Profiling/ProfData.h>

#include <kvn/Buffer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace TarnelNext
{
class ShapeBase;

class RayCastOocImpl
{
public:
    enum PageKind : u32
    {
        PAGE_BVH = 1,
        PAGE_GEOMETRY = 2,
    };
    enum Residency : u32
    {
        RESIDENT_BVH = 1,
        RESIDENT_GEOMETRY = 2,
    };
    struct Page
    {
        uint64_t m_offset; // bytes from the start of the cache
        u32 m_size;        // bytes, a multiple of 16
        u32 m_node;        // transform-node index
        u32 m_kind;        // PageKind
    };
    // Hit buffer and flag buffers at creation.
    static constexpr int64_t kInitialHits = 32;
    static constexpr int64_t kInitialFlags = 32;

    RayCastOocImpl(const kvn::Device* device, uint64_t cacheBytes);
    ~RayCastOocImpl();
    RayCastOocImpl(const RayCastOocImpl&) = delete;
    RayCastOocImpl& operator=(const RayCastOocImpl&) = delete;

    // The end of the newest page, 0 when the list is empty.
    uint64_t usage() const { return m_pages.empty() ? 0 : m_pages.back().m_offset + m_pages.back().m_size; }

    // Pools, segment maps, root word and compile options.
    RayCastImpl m_core;
    u32 m_nodeCount = 0;
    std::vector<const ShapeBase*> m_shapes;
    std::multimap<u32, u32> m_instances;
    uint64_t m_cacheSize = 0;
    kvn::Buffer<char> m_cache;
    kvn::Buffer<Hit> m_hits;
    kvn::Buffer<u8> m_requests;
    kvn::Buffer<u8> m_processed;
    kvn::Buffer<u8> m_completed;
    Tarnel::ProfData* m_prof = nullptr;
    // Pages from the oldest to the newest. Flushing removes all of them, so
    // the ring of kMaxPages records never wraps; the records are made as
    // pages are placed instead of all at once.
    std::vector<Page> m_pages;
    std::unordered_map<u32, u32> m_residency;
    // Set by a placement that found no room; consumed by the next pass.
    bool m_outOfCache = false;
    // Statistics of the latest cast: bytes copied into the cache, nodes
    // placed, traversal and fill passes run.
    uint64_t m_uploadedBytes = 0;
    u32 m_placedNodes = 0;
    int m_traversalPasses = 0;
    int m_fillPasses = 0;
};
} // namespace TarnelNext
