#pragma once

// Shared pieces of the BVH tests: random boxes, a checker of every structural
// rule of a finished tree, reference hit tests and an in-memory stream.
#include "Bvh/InplaceBVH.h"
#include "Serialization/StreamBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

namespace BvhTest
{
using Tarnel::Aabb;
using Tarnel::float4;
using Tarnel::InplaceBVH;

inline Aabb box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return Aabb({x1, y1, z1, 0.f}, {x0, y0, z0, 0.f});
}

// Boxes scattered in [0, 100]^3 with sizes up to maxSize; w carries a value
// per box so that leaf copies of all four components show.
inline std::vector<Aabb> randomBoxes(int n, std::mt19937& rng, float maxSize = 5.f)
{
    std::uniform_real_distribution<float> pos(0.f, 100.f), size(0.f, maxSize);
    std::vector<Aabb> boxes(n);
    for (int i = 0; i < n; ++i)
    {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        boxes[i] = Aabb({x + size(rng), y + size(rng), z + size(rng), float(i) + 0.5f}, {x, y, z, -float(i)});
    }
    return boxes;
}

// Distinct ids that differ from the primitive indices.
inline std::vector<unsigned> makeIds(int n, unsigned base = 1000)
{
    std::vector<unsigned> ids(n);
    for (int i = 0; i < n; ++i) ids[i] = base + 3u * unsigned(i);
    return ids;
}

inline bool sameFloats(const float4& a, const float4& b) { return std::memcmp(&a, &b, sizeof(float4)) == 0; }

// Checks the tree at root over the n primitives (ids[i], boxes[i]): its nodes
// are root .. root + 2n - 2 in pre-order, first children at index + 1,
// second children after the first child's subtree, next indices as threaded,
// leaves holding one primitive each with its box unchanged, inner boxes the
// union of their children with child 0's w. Returns the tree's depth.
class TreeChecker
{
public:
    TreeChecker(const InplaceBVH& bvh, const unsigned* ids, const Aabb* boxes, int n)
        : m_nodes(bvh.getNodes().getPtr()), m_count(bvh.getNodeCount()), m_boxes(boxes), m_seen(n, false)
    {
        for (int i = 0; i < n; ++i) m_index[ids[i]] = i;
    }

    int check(unsigned root)
    {
        int depth = 0;
        const int leaves = visit(root, InplaceBVH::kEndMark, 1, depth);
        EXPECT_EQ(size_t(leaves), m_seen.size());
        EXPECT_TRUE(std::all_of(m_seen.begin(), m_seen.end(), [](bool s) { return s; }));
        return depth;
    }

private:
    // Returns the number of leaves under i.
    int visit(unsigned i, unsigned expectedNext, int level, int& depth)
    {
        depth = std::max(depth, level);
        if (i >= m_count)
        {
            ADD_FAILURE() << "node index " << i << " beyond " << m_count;
            return 0;
        }
        const InplaceBVH::Node& node = m_nodes[i];
        EXPECT_EQ(node.m_next, expectedNext) << "node " << i;
        if (node.isLeaf())
        {
            const auto it = m_index.find(node.getLeafData());
            if (it == m_index.end())
            {
                ADD_FAILURE() << "leaf " << i << " holds unknown id " << node.getLeafData();
                return 1;
            }
            EXPECT_FALSE(m_seen[it->second]) << "primitive in two leaves";
            m_seen[it->second] = true;
            EXPECT_TRUE(sameFloats(node.m_max, m_boxes[it->second].m_max) &&
                        sameFloats(node.m_min, m_boxes[it->second].m_min))
                << "leaf " << i << " box differs from its primitive's";
            return 1;
        }
        EXPECT_EQ(node.getChild(0), i + 1) << "node " << i;
        if (node.getChild(0) != i + 1) return 0;
        const int m = visit(i + 1, node.getChild(1), level + 1, depth);
        EXPECT_EQ(node.getChild(1), i + 2 * unsigned(m)) << "node " << i;
        if (node.getChild(1) != i + 2 * unsigned(m)) return m;
        const int rest = visit(node.getChild(1), node.m_next, level + 1, depth);
        const InplaceBVH::Node& a = m_nodes[node.getChild(0)];
        const InplaceBVH::Node& b = m_nodes[node.getChild(1)];
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(node.m_max[k], std::max(a.m_max[k], b.m_max[k])) << "node " << i;
            EXPECT_EQ(node.m_min[k], std::min(a.m_min[k], b.m_min[k])) << "node " << i;
        }
        EXPECT_EQ(std::memcmp(&node.m_max.w, &a.m_max.w, sizeof(float)), 0) << "node " << i;
        EXPECT_EQ(std::memcmp(&node.m_min.w, &a.m_min.w, sizeof(float)), 0) << "node " << i;
        return m + rest;
    }

    const InplaceBVH::Node* m_nodes;
    uint64_t m_count;
    const Aabb* m_boxes;
    std::vector<bool> m_seen;
    std::unordered_map<unsigned, int> m_index;
};

// The segment test, written out from its definition: slab parameters per
// axis, the segment [0, 1] closed at both ends; an axis without direction
// uses FLT_MAX as its inverse.
inline bool segmentMeets(const Aabb& b, const float4& from, const float4& to)
{
    float tNear = 0.f, tFar = 1.f;
    for (int a = 0; a < 3; ++a)
    {
        const float d = to[a] - from[a];
        const float inv = d == 0.f ? FLT_MAX : 1.f / d;
        const float t1 = (b.m_max[a] - from[a]) * inv;
        const float t2 = (b.m_min[a] - from[a]) * inv;
        tNear = std::max(tNear, std::min(t1, t2));
        tFar = std::min(tFar, std::max(t1, t2));
    }
    return tNear <= tFar;
}

inline bool boxesOverlap(const Aabb& a, const Aabb& q)
{
    for (int k = 0; k < 3; ++k)
        if (q.m_min[k] > a.m_max[k] || a.m_min[k] > q.m_max[k]) return false;
    return true;
}

// A stream over a byte vector. Its size is its position, as for the engine's
// memory stream. Reads past the end copy what is left and leave the rest of
// the caller's buffer as it was.
class MemoryStream : public Tarnel::StreamBase
{
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    void reset() override { m_pos = 0; }
    void write(const void* data, unsigned long long bytes) override
    {
        const auto* p = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
        m_pos = m_bytes.size();
    }
    void read(void* data, unsigned long long bytes) override
    {
        const unsigned long long left = m_bytes.size() - m_pos;
        const unsigned long long n = std::min(bytes, left);
        if (n) std::memcpy(data, m_bytes.data() + m_pos, n);
        m_pos += n;
    }
    unsigned long long getSize() const override { return m_pos; }
    StreamBase* clone() const override { return new MemoryStream(m_bytes); }

    std::vector<unsigned char> m_bytes;
    size_t m_pos = 0;
};
} // namespace BvhTest
