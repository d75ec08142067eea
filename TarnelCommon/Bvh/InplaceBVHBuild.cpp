// Construction of one tree: binned surface-area or midpoint splits down to
// single primitives, then next indices and inner boxes.
#include "Bvh/InplaceBVH.h"

#include "Base/Allocator.h"
#include "Base/LogWriter.h"

#include <algorithm>
#include <cfloat>

namespace Tarnel
{
namespace
{
// Centroid spreads below this are treated as a point, for the surface-area
// test and per binning axis (2^-23).
constexpr float kMinExtent = 1.1920929e-7f;
// Midpoint splits along an axis shorter than this split by count instead.
constexpr float kMinMidpointExtent = 1.1920929e-5f;
constexpr int kBins = InplaceBVH::kBinCount;

struct Point3
{
    float v[3];
};

inline Point3 centroid(const Aabb& b)
{
    return {{(b.m_max.x + b.m_min.x) * 0.5f, (b.m_max.y + b.m_min.y) * 0.5f, (b.m_max.z + b.m_min.z) * 0.5f}};
}

inline void growPoint(Aabb& bounds, const Point3& p)
{
    for (int a = 0; a < 3; ++a)
    {
        bounds.m_max[a] = std::max(bounds.m_max[a], p.v[a]);
        bounds.m_min[a] = std::min(bounds.m_min[a], p.v[a]);
    }
}

inline void growBox(Aabb& bounds, const Aabb& b)
{
    for (int a = 0; a < 3; ++a)
    {
        bounds.m_max[a] = std::max(bounds.m_max[a], b.m_max[a]);
        bounds.m_min[a] = std::min(bounds.m_min[a], b.m_min[a]);
    }
}

// 2 (dx dy + dy dz + dz dx); not finite for an empty box.
inline float area(const Aabb& b)
{
    const float dx = b.m_max.x - b.m_min.x;
    const float dy = b.m_max.y - b.m_min.y;
    const float dz = b.m_max.z - b.m_min.z;
    return 2.f * (dx * dy + dy * dz + dz * dx);
}

// Reorders p[0 .. count - 1] so that centroids below pos on the axis come
// first and returns their number; each part's centroids grow its bounds.
// Entries that compare neither way (not a number) are placed as they come.
int partition(int axis, float pos, const Aabb* boxes, unsigned* p, int count, Aabb& outFirst, Aabb& outSecond)
{
    int left = 0;
    int right = count - 1;
    for (;;)
    {
        while (left <= right)
        {
            const Point3 c = centroid(boxes[p[right]]);
            if (!(c.v[axis] >= pos))
                break;
            growPoint(outSecond, c);
            --right;
        }
        while (left <= right)
        {
            const Point3 c = centroid(boxes[p[left]]);
            if (!(c.v[axis] < pos))
                break;
            growPoint(outFirst, c);
            ++left;
        }
        if (left > right)
            break;
        if (left == right)
        {
            growPoint(outSecond, centroid(boxes[p[right]]));
            break;
        }
        std::swap(p[left], p[right]);
        growPoint(outFirst, centroid(boxes[p[left]]));
        growPoint(outSecond, centroid(boxes[p[right]]));
        ++left;
        --right;
    }
    return left;
}

// First half by count, order unchanged.
int splitByCount(const Aabb* boxes, const unsigned* p, int count, Aabb& outFirst, Aabb& outSecond)
{
    const int m = count / 2;
    for (int k = 0; k < count; ++k)
        growPoint(k < m ? outFirst : outSecond, centroid(boxes[p[k]]));
    return m;
}

struct Bin
{
    Aabb m_box;
    int m_count = 0;
};

// The cheapest binned surface-area split of p[0 .. count - 1]; returns the
// size of the first part after partitioning, or -1 when no candidate split
// exists (each part empty, a non-finite cost, or positions that collapse onto
// the minimum).
int binnedSplit(const Aabb& cb, const Aabb* boxes, unsigned* p, int count, Aabb& outFirst, Aabb& outSecond)
{
    float minC[3], extent[3], scale[3];
    bool use[3];
    for (int a = 0; a < 3; ++a)
    {
        minC[a] = cb.m_min[a];
        extent[a] = cb.m_max[a] - cb.m_min[a];
        use[a] = !(extent[a] < kMinExtent);
        scale[a] = float(kBins) * (1.f / extent[a]);
    }

    Bin bins[3][kBins];
    for (int k = 0; k < count; ++k)
    {
        const Aabb& b = boxes[p[k]];
        const Point3 c = centroid(b);
        for (int a = 0; a < 3; ++a)
        {
            if (!use[a])
                continue;
            const float f = (c.v[a] - minC[a]) * scale[a];
            // Truncation toward zero, clamped to the bins; also keeps values
            // that are not a number (or too large for int) away from the cast.
            const int bin = f > 0.f ? (f < float(kBins) ? int(f) : kBins - 1) : 0;
            Bin& target = bins[a][std::min(bin, kBins - 1)];
            growBox(target.m_box, b);
            ++target.m_count;
        }
    }

    const float parentArea = area(cb);
    float bestCost = FLT_MAX;
    int bestAxis = -1;
    float bestPos = 0.f;
    for (int a = 0; a < 3; ++a)
    {
        if (!use[a])
            continue;
        // suffix[l] covers bins l .. 31.
        Aabb suffix[kBins];
        int suffixCount[kBins];
        suffix[kBins - 1] = bins[a][kBins - 1].m_box;
        suffixCount[kBins - 1] = bins[a][kBins - 1].m_count;
        for (int l = kBins - 2; l >= 0; --l)
        {
            suffix[l] = suffix[l + 1];
            growBox(suffix[l], bins[a][l].m_box);
            suffixCount[l] = suffixCount[l + 1] + bins[a][l].m_count;
        }
        Aabb prefix;
        int prefixCount = 0;
        for (int l = 1; l < kBins; ++l)
        {
            growBox(prefix, bins[a][l - 1].m_box);
            prefixCount += bins[a][l - 1].m_count;
            // A split with an empty side has no finite cost.
            if (prefixCount == 0 || suffixCount[l] == 0)
                continue;
            const float cost =
                (area(suffix[l]) * float(suffixCount[l]) + area(prefix) * float(prefixCount)) / parentArea + 1.f;
            if (!(cost < bestCost))
                continue;
            const float pos = minC[a] + float(l) * (1.f / float(kBins)) * extent[a];
            if (pos == minC[a])
                continue;
            bestCost = cost;
            bestAxis = a;
            bestPos = pos;
        }
    }
    if (bestAxis < 0)
        return -1;
    return partition(bestAxis, bestPos, boxes, p, count, outFirst, outSecond);
}

int midpointSplit(const Aabb& cb, const Aabb* boxes, unsigned* p, int count, Aabb& outFirst, Aabb& outSecond)
{
    const float extent[3] = {cb.m_max.x - cb.m_min.x, cb.m_max.y - cb.m_min.y, cb.m_max.z - cb.m_min.z};
    int axis = 0;
    if (extent[1] > extent[axis])
        axis = 1;
    if (extent[2] > extent[axis])
        axis = 2;
    const float pos = (cb.m_max[axis] + cb.m_min[axis]) * 0.5f;
    if (extent[axis] < kMinMidpointExtent || pos == cb.m_max[axis] || pos == cb.m_min[axis])
        return splitByCount(boxes, p, count, outFirst, outSecond);
    const int m = partition(axis, pos, boxes, p, count, outFirst, outSecond);
    if (m > 0 && m < count)
        return m;
    // Only bounds that do not hold every centroid (values that are not a
    // number) get here; a count split still yields two non-empty parts.
    outFirst = Aabb();
    outSecond = Aabb();
    return splitByCount(boxes, p, count, outFirst, outSecond);
}

inline void makeLeaf(InplaceBVH::Node& node, const Aabb& box, unsigned id)
{
    node.m_max = box.m_max;
    node.m_min = box.m_min;
    node.setLeafData(id);
    node.m_reserved = 0;
}

// Lays out the tree over the primitives perm[0 .. n - 1] (the identity when
// perm is null, split by count) at nodes[start ...]. A node's children are at
// known places (first child at node + 1, second after the first child's
// 2m - 1 nodes), so the ranges are independent and are taken from a small
// explicit stack: the larger part waits while the smaller is split, which
// keeps the stack within log2(n) entries whatever the shape of the tree.
void buildTree(InplaceBVH::Node* nodes, unsigned start, const unsigned* ids, const Aabb* boxes, int n,
               unsigned* perm, const Aabb& centroidBounds)
{
    struct Range
    {
        unsigned m_node;
        unsigned m_first;
        int m_count;
        Aabb m_bounds;
    };
    constexpr int kStackSize = 64;
    Range stack[kStackSize];
    int top = 0;

    auto primitive = [perm](unsigned k) { return perm ? perm[k] : k; };
    Range cur = {start, 0, n, centroidBounds};
    for (;;)
    {
        Aabb firstBounds, secondBounds;
        const int m = perm ? InplaceBVH::splitNode(cur.m_bounds, cur.m_first, boxes, perm, cur.m_count, firstBounds,
                                                   secondBounds)
                           : cur.m_count / 2;
        const unsigned child0 = cur.m_node + 1;
        const unsigned child1 = cur.m_node + 2 * unsigned(m);
        InplaceBVH::Node& node = nodes[cur.m_node];
        node.setChild(0, child0);
        node.setChild(1, child1);
        node.m_reserved = 0;

        const Range a = {child0, cur.m_first, m, firstBounds};
        const Range b = {child1, cur.m_first + unsigned(m), cur.m_count - m, secondBounds};
        if (a.m_count == 1)
        {
            const unsigned id = primitive(a.m_first);
            makeLeaf(nodes[a.m_node], boxes[id], ids[id]);
        }
        if (b.m_count == 1)
        {
            const unsigned id = primitive(b.m_first);
            makeLeaf(nodes[b.m_node], boxes[id], ids[id]);
        }
        const bool splitA = a.m_count > 1;
        const bool splitB = b.m_count > 1;
        if (splitA && splitB)
        {
            const bool aSmaller = a.m_count <= b.m_count;
            if (top == kStackSize)
                break; // cannot happen: the stack holds log2(n) entries
            stack[top++] = aSmaller ? b : a;
            cur = aSmaller ? a : b;
        }
        else if (splitA)
            cur = a;
        else if (splitB)
            cur = b;
        else if (top > 0)
            cur = stack[--top];
        else
            break;
    }
}
} // namespace

int InplaceBVH::splitNode(const Aabb& centroidBounds, unsigned first, const Aabb* boxes, unsigned* perm, int count,
                          Aabb& outFirstBounds, Aabb& outSecondBounds)
{
    outFirstBounds = Aabb();
    outSecondBounds = Aabb();
    unsigned* p = perm + first;
    if (count == 2)
    {
        growPoint(outFirstBounds, centroid(boxes[p[0]]));
        growPoint(outSecondBounds, centroid(boxes[p[1]]));
        return 1;
    }
    if (count >= kMinBinnedCount && area(centroidBounds) > kMinExtent)
    {
        const int m = binnedSplit(centroidBounds, boxes, p, count, outFirstBounds, outSecondBounds);
        if (m > 0 && m < count)
            return m;
        LogWriter::getInstance().print(LOG_DEBUG, "fallback to median split (%d leaves)\n", count);
        outFirstBounds = Aabb();
        outSecondBounds = Aabb();
    }
    return midpointSplit(centroidBounds, boxes, p, count, outFirstBounds, outSecondBounds);
}

void InplaceBVH::setNextPtrAndVolume(Node* nodes, unsigned root, unsigned next)
{
    // The subtree is the contiguous run from root to its last node in
    // pre-order, reached through second children.
    unsigned last = root;
    while (!nodes[last].isLeaf())
        last = nodes[last].getChild(1);

    // Parents come before their children: next indices flow downwards...
    nodes[root].m_next = next;
    for (unsigned i = root; i <= last; ++i)
    {
        const Node& node = nodes[i];
        if (node.isLeaf())
            continue;
        nodes[node.getChild(0)].m_next = node.getChild(1);
        nodes[node.getChild(1)].m_next = node.m_next;
    }
    // ...and boxes upwards. An inner box keeps child 0's w components.
    for (unsigned i = last + 1; i-- > root;)
    {
        Node& node = nodes[i];
        if (node.isLeaf())
            continue;
        const Node& c0 = nodes[node.getChild(0)];
        const Node& c1 = nodes[node.getChild(1)];
        node.m_max = c0.m_max;
        node.m_min = c0.m_min;
        for (int a = 0; a < 3; ++a)
        {
            node.m_max[a] = std::max(node.m_max[a], c1.m_max[a]);
            node.m_min[a] = std::min(node.m_min[a], c1.m_min[a]);
        }
    }
}

void InplaceBVH::buildImpl(Node* nodes, unsigned start, const unsigned* ids, const Aabb* boxes, int n)
{
    if (n <= 0)
        return;
    if (n == 1)
    {
        makeLeaf(nodes[start], boxes[0], ids[0]);
        nodes[start].m_next = kEndMark;
        return;
    }

    DefaultAllocator& allocator = DefaultAllocator::getInstance();
    unsigned* perm = static_cast<unsigned*>(allocator.allocate(size_t(n) * sizeof(unsigned), "InplaceBVH", __LINE__));
    Aabb centroidBounds;
    if (perm)
    {
        for (int k = 0; k < n; ++k)
        {
            perm[k] = unsigned(k);
            growPoint(centroidBounds, centroid(boxes[k]));
        }
    }
    else
    {
        // Without room to reorder, the primitives stay in input order and
        // every range is halved by count: a valid, if slower, tree.
        LogWriter::getInstance().print(LOG_ERROR, "InplaceBVH: no memory to sort %d primitives, splitting by count\n",
                                       n);
    }
    buildTree(nodes, start, ids, boxes, n, perm, centroidBounds);
    setNextPtrAndVolume(nodes, start, kEndMark);
    if (perm)
        allocator.deallocate(perm);
}
} // namespace Tarnel
