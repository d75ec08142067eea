#include "Bvh/InplaceBVH.h"

#include "Bvh/RayCastCollector.h"
#include "Serialization/StreamBase.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>

namespace Tarnel
{
namespace
{
// The segment from -> to, as the origin and the inverse direction of its
// parameter t in [0, 1]. A direction component of 0 gets FLT_MAX.
struct Segment
{
    float m_from[3];
    float m_inv[3];
};

Segment makeSegment(const float4& from, const float4& to)
{
    Segment s;
    for (int a = 0; a < 3; ++a)
    {
        const float d = to[a] - from[a];
        s.m_from[a] = from[a];
        s.m_inv[a] = d == 0.f ? FLT_MAX : 1.f / d;
    }
    return s;
}

// Both ends closed: a box touched at t = 0 or t = 1 is entered.
inline bool enters(const InplaceBVH::Node& node, const float from[3], const float inv[3])
{
    float tNear = -FLT_MAX;
    float tFar = FLT_MAX;
    for (int a = 0; a < 3; ++a)
    {
        const float t1 = (node.m_max[a] - from[a]) * inv[a];
        const float t2 = (node.m_min[a] - from[a]) * inv[a];
        tFar = std::min(tFar, std::max(t1, t2));
        tNear = std::max(tNear, std::min(t1, t2));
    }
    return std::max(tNear, 0.f) <= std::min(tFar, 1.f);
}

// Touching boxes overlap.
inline bool overlaps(const InplaceBVH::Node& node, const Aabb& q)
{
    for (int a = 0; a < 3; ++a)
        if (q.m_min[a] > node.m_max[a] || node.m_min[a] > q.m_max[a])
            return false;
    return true;
}

// Walks from node 0 and hands the leaf data of every overlapping leaf to
// take, until take returns false.
template <typename Take>
void walkVolume(const Array<InplaceBVH::Node, 0>& nodes, const Aabb& box, Take take)
{
    const uint64_t count = nodes.getSize();
    uint32_t i = 0;
    while (i != InplaceBVH::kEndMark && i < count)
    {
        const InplaceBVH::Node& node = nodes[i];
        if (!overlaps(node, box))
            i = node.m_next;
        else if (!node.isLeaf())
            i = node.getChild(0);
        else
        {
            if (!take(node.getLeafData()))
                return;
            i = node.m_next;
        }
    }
}

// Reads bytes and tells whether the stream yielded all of them: a reading
// stream's size is its read position, which must advance by the full amount.
bool readAll(StreamBase& stream, void* data, uint64_t bytes)
{
    const unsigned long long before = stream.getSize();
    stream.read(data, bytes);
    return stream.getSize() - before == bytes;
}

constexpr uint64_t kNodeBytes = sizeof(InplaceBVH::Node);
// Nodes read from a stream per step, so that memory follows the bytes the
// stream actually yields rather than the count it claims.
constexpr uint64_t kReadChunk = 16384;
// Stored capacities are held up to twice the node count, or this.
constexpr uint64_t kMinHeldCapacity = 1024;
} // namespace

InplaceBVH::InplaceBVH()
{
    setType(kNodeKind);
}

InplaceBVH::~InplaceBVH()
{
    clear();
}

void InplaceBVH::clear()
{
    m_nodes.clear();
    m_rootKey = -1;
}

unsigned InplaceBVH::reserve(unsigned n, unsigned& flags)
{
    if (n == 0)
        return 0;
    const uint64_t old = m_nodes.getSize();
    const uint64_t count = old + 2 * uint64_t(n) - 1;
    // Node indices are 32-bit and the largest one is the end mark.
    if (count > kEndMark || !m_nodes.setSize(count, true))
        flags |= kReserveFailed;
    return unsigned(old);
}

InplaceBVH::NodeData InplaceBVH::appendLowerReserved(unsigned start, const unsigned* ids, const Aabb* boxes, int n)
{
    NodeData result = {Aabb(), kEndMark};
    if (n <= 0 || !ids || !boxes)
        return result;
    if (uint64_t(start) + 2 * uint64_t(n) - 1 > m_nodes.getSize())
        return result;
    buildImpl(m_nodes.getPtr(), start, ids, boxes, n);
    result.m_box = m_nodes[start].getVolume();
    result.m_root = start;
    return result;
}

InplaceBVH::NodeData InplaceBVH::appendLower(const unsigned* ids, const Aabb* boxes, int n)
{
    if (n <= 0 || !ids || !boxes)
        return {Aabb(), kEndMark};
    unsigned flags = 0;
    const unsigned start = reserve(unsigned(n), flags);
    if (flags & kReserveFailed)
        return {Aabb(), kEndMark};
    return appendLowerReserved(start, ids, boxes, n);
}

void InplaceBVH::buildUpper(const unsigned* ids, const Aabb* boxes, int n)
{
    if (m_rootKey < 0)
    {
        if (m_nodes.getSize() > uint64_t(INT32_MAX))
            return;
        m_rootKey = int32_t(m_nodes.getSize());
    }
    // Drops an upper tree built here before. (Resizing to the same count is
    // skipped: an empty array would give up its storage.)
    if (m_nodes.getSize() != uint64_t(m_rootKey) && !m_nodes.setSize(uint64_t(m_rootKey), true))
        return;
    appendLower(ids, boxes, n);
}

void InplaceBVH::completeBuild()
{
    if (m_rootKey == -1)
        m_rootKey = 0;
}

void InplaceBVH::build(const unsigned* ids, const Aabb* boxes, int n)
{
    if (n <= 0)
        return;
    clear();
    buildUpper(ids, boxes, n);
    completeBuild();
}

Aabb InplaceBVH::getVolume(unsigned index) const
{
    if (index >= m_nodes.getSize())
        return Aabb();
    return m_nodes[index].getVolume();
}

void InplaceBVH::castRay(const float4& from, const float4& to, RayCastCollectorBase* collector, unsigned start) const
{
    const uint64_t count = m_nodes.getSize();
    if (!collector || start >= count)
        return;
    const Segment seg = makeSegment(from, to);
    float inv[3] = {seg.m_inv[0], seg.m_inv[1], seg.m_inv[2]};
    const Node* nodes = m_nodes.getPtr();
    uint32_t i = start;
    while (i != kEndMark && i < count)
    {
        const Node& node = nodes[i];
        if (!enters(node, seg.m_from, inv))
            i = node.m_next;
        else if (!node.isLeaf())
            i = node.getChild(0);
        else
        {
            // Later tests cover only the part [0, r] of the segment.
            const float r = collector->addHit(node.getLeafData());
            for (int a = 0; a < 3; ++a)
                inv[a] = seg.m_inv[a] / r;
            i = node.m_next;
        }
    }
}

void InplaceBVH::castRay(const float4& from, const float4& to, Array<unsigned>& out, unsigned start) const
{
    RayCastCollectorAll collector;
    castRay(from, to, &collector, start);
    const uint64_t hits = collector.m_hits.getSize();
    if (!out.setSize(hits, false))
        return;
    if (hits)
        std::memcpy(out.getPtr(), collector.m_hits.getPtr(), hits * sizeof(unsigned));
}

int InplaceBVH::castRay(const float4& from, const float4& to, unsigned* out, int max, unsigned start) const
{
    if (!out || max <= 0)
        return 0;
    RayCastCollectorFixed collector(out, max);
    castRay(from, to, &collector, start);
    return collector.m_count;
}

void InplaceBVH::queryVolume(const Aabb& box, Array<unsigned>& out) const
{
    walkVolume(m_nodes, box, [&out](unsigned id) {
        out.pushBack(id);
        return true;
    });
}

int InplaceBVH::queryVolume(const Aabb& box, unsigned* out, int max) const
{
    if (!out || max <= 0)
        return 0;
    int n = 0;
    walkVolume(m_nodes, box, [&](unsigned id) {
        out[n++] = id;
        return n < max;
    });
    return n;
}

void InplaceBVH::collectLeaves(Array<const Node*>& out, unsigned start) const
{
    const uint64_t count = m_nodes.getSize();
    uint32_t i = start;
    while (i != kEndMark && i < count)
    {
        const Node& node = m_nodes[i];
        if (node.isLeaf())
        {
            out.pushBack(&node);
            i = node.m_next;
        }
        else
            i = node.getChild(0);
    }
}

void InplaceBVH::serialize(StreamBase& stream) const
{
    const int32_t root = m_rootKey;
    const uint64_t count = m_nodes.getSize();
    const uint64_t capacity = m_nodes.getCapacity();
    stream.write(&root, sizeof(root));
    stream.write(&count, sizeof(count));
    stream.write(&capacity, sizeof(capacity));
    if (count)
        stream.write(m_nodes.getPtr(), count * kNodeBytes);
}

bool InplaceBVH::deserialize(StreamBase& stream)
{
    clear();
    int32_t root = -1;
    uint64_t count = 0;
    uint64_t capacity = 0;
    if (!readAll(stream, &root, sizeof(root)) || !readAll(stream, &count, sizeof(count)) ||
        !readAll(stream, &capacity, sizeof(capacity)))
        return false;

    // Indices are 32-bit and the largest is the end mark; the capacity holds
    // at least the nodes; the root is unset, a node, or where an upper tree
    // would start.
    if (count > kEndMark || capacity < count || capacity > kEndMark || root < -1 || int64_t(root) > int64_t(count))
        return false;

    // The nodes are read in steps into scratch storage, so that a false
    // count costs no more memory than the bytes the stream really holds.
    Array<Node, 0> scratch;
    for (uint64_t done = 0; done < count;)
    {
        const uint64_t step = std::min(kReadChunk, count - done);
        if (!scratch.setSize(done + step, true))
            return false;
        Node* chunk = scratch.getPtr() + done;
        std::memset(static_cast<void*>(chunk), 0, step * kNodeBytes);
        if (!readAll(stream, chunk, step * kNodeBytes))
            return false;
        // Every link points forward and inside the array, so every walk ends.
        for (uint64_t k = 0; k < step; ++k)
        {
            const uint64_t i = done + k;
            const Node& node = chunk[k];
            if (node.m_next != kEndMark && (node.m_next <= i || node.m_next >= count))
                return false;
            if (!node.isLeaf())
                for (int c = 0; c < 2; ++c)
                    if (node.getChild(c) <= i || node.getChild(c) >= count)
                        return false;
        }
        done += step;
    }

    // The stored capacity is held again, so that later appends grow the
    // tree as before; it is a hint, taken up to twice the node count (what
    // growing a tree leaves) so that a stream cannot claim memory far beyond
    // its nodes, and given up for the exact count when it cannot be had.
    // (An empty tree keeps its storage: resizing to 0 would give it up.)
    const uint64_t held = std::min(capacity, std::max<uint64_t>(2 * count, kMinHeldCapacity));
    if (held > m_nodes.getCapacity() && !m_nodes.setSize(held, false) && !m_nodes.setSize(count, false))
        return false;
    if (count == 0)
        m_nodes.clear();
    else
    {
        m_nodes.setSize(count, false);
        std::memcpy(static_cast<void*>(m_nodes.getPtr()), scratch.getPtr(), count * kNodeBytes);
    }
    m_rootKey = root;
    return true;
}
} // namespace Tarnel
