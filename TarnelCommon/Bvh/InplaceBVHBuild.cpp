// Construction of one tree: binned surface-area or midpoint splits down to
// single primitives, then next indices and inner boxes.
#include "Bvh/InplaceBVH.h"

#include "Base/Allocator.h"
#include "Base/LogWriter.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <immintrin.h>
#include <omp.h>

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

// Views of the primitives of a build, so that one split code serves all: a
// caller's boxes through a permutation of their indices (splitNode, and the
// build when memory is short), the caller's boxes in input order, and the
// build's own compact records, which it reorders in place so that every pass
// reads memory in order. minOf and maxOf give x, y, z and one more lane that
// is carried along, cleared before any arithmetic and never used.
struct PermutedPrims
{
    const Aabb* m_boxes;
    unsigned* m_perm;

    const float* minOf(int k) const { return &m_boxes[m_perm[k]].m_min.x; }
    const float* maxOf(int k) const { return &m_boxes[m_perm[k]].m_max.x; }
    unsigned primitive(int k) const { return m_perm[k]; }
    unsigned idOf(int k, const unsigned* ids) const { return ids[m_perm[k]]; }
    void swap(int a, int b) const { std::swap(m_perm[a], m_perm[b]); }
    PermutedPrims from(int first) const { return {m_boxes, m_perm + first}; }
};

// The caller's boxes in input order, for a build without memory to reorder.
struct InputPrims
{
    const Aabb* m_boxes;
    int m_first;

    const float* minOf(int k) const { return &m_boxes[m_first + k].m_min.x; }
    const float* maxOf(int k) const { return &m_boxes[m_first + k].m_max.x; }
    unsigned primitive(int k) const { return unsigned(m_first + k); }
    unsigned idOf(int k, const unsigned* ids) const { return ids[m_first + k]; }
    InputPrims from(int first) const { return {m_boxes, m_first + first}; }
};

// A primitive's corners with its index and id in the fourth lanes.
struct alignas(16) BuildPrim
{
    float m_min[3];
    unsigned m_index;
    float m_max[3];
    unsigned m_id;
};
static_assert(sizeof(BuildPrim) == 32);

struct RecordPrims
{
    BuildPrim* m_prims;

    const float* minOf(int k) const { return m_prims[k].m_min; }
    const float* maxOf(int k) const { return m_prims[k].m_max; }
    unsigned primitive(int k) const { return m_prims[k].m_index; }
    unsigned idOf(int k, const unsigned*) const { return m_prims[k].m_id; }
    void swap(int a, int b) const { std::swap(m_prims[a], m_prims[b]); }
    RecordPrims from(int first) const { return {m_prims + first}; }
};

template <typename Prims>
inline Point3 centroid(const Prims& prims, int k)
{
    const float* mn = prims.minOf(k);
    const float* mx = prims.maxOf(k);
    return {{(mx[0] + mn[0]) * 0.5f, (mx[1] + mn[1]) * 0.5f, (mx[2] + mn[2]) * 0.5f}};
}

inline void growPoint(Aabb& bounds, const Point3& p)
{
    for (int a = 0; a < 3; ++a)
    {
        bounds.m_max[a] = std::max(bounds.m_max[a], p.v[a]);
        bounds.m_min[a] = std::min(bounds.m_min[a], p.v[a]);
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

// area() of the box with corners lo and hi held in x, y, z lanes, with the
// same operations in the same order.
inline float area4(__m128 lo, __m128 hi)
{
    const __m128 d = _mm_sub_ps(hi, lo);
    // dx dy, dy dz, dz dx
    const __m128 p = _mm_mul_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1)));
    const float xy = _mm_cvtss_f32(p);
    const float yz = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    const float zx = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)));
    return 2.f * (xy + yz + zx);
}

// Centroid bounds gathered four lanes at a time.
struct Bounds4
{
    __m128 m_min = _mm_set1_ps(FLT_MAX);
    __m128 m_max = _mm_set1_ps(-FLT_MAX);

    void grow(__m128 c)
    {
        m_min = _mm_min_ps(m_min, c);
        m_max = _mm_max_ps(m_max, c);
    }
    // Adds bounds gathered after these.
    void append(const Bounds4& later)
    {
        m_min = _mm_min_ps(m_min, later.m_min);
        m_max = _mm_max_ps(m_max, later.m_max);
    }
    // Adds these bounds to a box, x, y, z only.
    void addTo(Aabb& box) const
    {
        alignas(16) float mn[4], mx[4];
        _mm_store_ps(mn, m_min);
        _mm_store_ps(mx, m_max);
        for (int a = 0; a < 3; ++a)
        {
            box.m_max[a] = std::max(box.m_max[a], mx[a]);
            box.m_min[a] = std::min(box.m_min[a], mn[a]);
        }
    }
};

// A primitive's corner with x, y and z and a zero fourth lane. The fourth
// lane holds the record's index or id, whose bits read as a float are mostly
// subnormal: arithmetic on them takes a slow microcode path on many
// processors, so it is cleared before any. The other lanes are unchanged.
inline __m128 xyz(const float* corner)
{
    return _mm_and_ps(_mm_loadu_ps(corner), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
}

template <typename Prims>
inline __m128 centroid4(const Prims& prims, int k)
{
    return _mm_mul_ps(_mm_add_ps(xyz(prims.maxOf(k)), xyz(prims.minOf(k))), _mm_set1_ps(0.5f));
}

template <int Axis>
inline float lane(__m128 v)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(Axis, Axis, Axis, Axis)));
}

// Reorders the count primitives so that centroids below pos on the axis come
// first and returns their number; each part's centroids grow its bounds.
// Entries that compare neither way (not a number) are placed as they come.
template <int Axis, typename Prims>
int partitionOn(float pos, const Prims& prims, int count, Aabb& outFirst, Aabb& outSecond)
{
    Bounds4 first, second;
    int left = 0;
    int right = count - 1;
    for (;;)
    {
        while (left <= right)
        {
            const __m128 c = centroid4(prims, right);
            if (!(lane<Axis>(c) >= pos))
                break;
            second.grow(c);
            --right;
        }
        while (left <= right)
        {
            const __m128 c = centroid4(prims, left);
            if (!(lane<Axis>(c) < pos))
                break;
            first.grow(c);
            ++left;
        }
        if (left > right)
            break;
        if (left == right)
        {
            second.grow(centroid4(prims, right));
            break;
        }
        prims.swap(left, right);
        first.grow(centroid4(prims, left));
        second.grow(centroid4(prims, right));
        ++left;
        --right;
    }
    first.addTo(outFirst);
    second.addTo(outSecond);
    return left;
}

template <typename Prims>
int partition(int axis, float pos, const Prims& prims, int count, Aabb& outFirst, Aabb& outSecond)
{
    switch (axis)
    {
    case 0: return partitionOn<0>(pos, prims, count, outFirst, outSecond);
    case 1: return partitionOn<1>(pos, prims, count, outFirst, outSecond);
    default: return partitionOn<2>(pos, prims, count, outFirst, outSecond);
    }
}

// First half by count, order unchanged.
template <typename Prims>
int splitByCount(const Prims& prims, int count, Aabb& outFirst, Aabb& outSecond)
{
    const int m = count / 2;
    for (int k = 0; k < count; ++k)
        growPoint(k < m ? outFirst : outSecond, centroid(prims, k));
    return m;
}

// The bins of one axis set: per axis and bin the box of the primitives
// (their full boxes) whose centroids fall in it, and their number.
struct BinSet
{
    // A bin's corners side by side, so that one address reaches both.
    struct Box
    {
        __m128 m_min;
        __m128 m_max;
    };
    Box m_box[3][kBins];
    int m_count[3][kBins] = {};

    BinSet()
    {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < kBins; ++b)
                m_box[a][b] = {_mm_set1_ps(FLT_MAX), _mm_set1_ps(-FLT_MAX)};
    }

    // Bins the primitives begin .. end - 1 on the axes in use.
    template <typename Prims>
    void add(const Prims& primsIn, int begin, int end, __m128 lowest, __m128 scales, const bool useIn[3])
    {
        // Local copies: the stores into the bins (vector types, which may
        // alias anything) would otherwise make every step read them again.
        const Prims prims = primsIn;
        const bool use[3] = {useIn[0], useIn[1], useIn[2]};
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 zero = _mm_setzero_ps();
        const __m128 lastBin = _mm_set1_ps(float(kBins - 1));
        for (int k = begin; k < end; ++k)
        {
            const __m128 lo = xyz(prims.minOf(k));
            const __m128 hi = xyz(prims.maxOf(k));
            const __m128 f = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(hi, lo), half), lowest), scales);
            // Truncation toward zero, clamped to the bins; the first clamp
            // also sends values that are not a number to bin 0.
            alignas(16) int32_t bins4[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(bins4),
                            _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, zero), lastBin)));
            for (int a = 0; a < 3; ++a)
            {
                if (!use[a])
                    continue;
                Box& box = m_box[a][bins4[a]];
                box.m_min = _mm_min_ps(box.m_min, lo);
                box.m_max = _mm_max_ps(box.m_max, hi);
                ++m_count[a][bins4[a]];
            }
        }
    }

    // Adds the bins of the primitives that follow these ones. For corners
    // that are numbers this gives the bits that binning them all in one
    // pass gives: min_ps keeps the later of two equal values (the signed
    // zeros), and so does this fold, however the primitives are grouped.
    void append(const BinSet& later)
    {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < kBins; ++b)
            {
                m_box[a][b].m_min = _mm_min_ps(m_box[a][b].m_min, later.m_box[a][b].m_min);
                m_box[a][b].m_max = _mm_max_ps(m_box[a][b].m_max, later.m_box[a][b].m_max);
                m_count[a][b] += later.m_count[a][b];
            }
    }
};

// The binning and the partition of one large range on every thread of the
// build's team, called from inside one of its tasks. A pass cuts the range
// into blocks and combines their results in block order, so that it ends as
// the serial pass does: the same bins, the same first-part size and the same
// order of the primitives (the pairs that the serial scan from both ends
// swaps are found by rank and swapped here too). Only for ranges whose
// corners and centroids are all numbers; the serial passes place a
// not-a-number where they meet it. Without memory for the blocks' results a
// pass runs serially.
template <typename Prims>
struct ParallelPasses
{
    static constexpr int kMinBlock = 16384;
    static constexpr int kMaxBlocks = 256;

    static int blockCount(int count)
    {
        return std::max(1, std::min(kMaxBlocks, (count + kMinBlock - 1) / kMinBlock));
    }

    void bin(BinSet& bins, const Prims& prims, int count, __m128 lowest, __m128 scales, const bool use[3]) const
    {
        const int blocks = blockCount(count);
        const int size = (count + blocks - 1) / blocks;
        std::unique_ptr<BinSet[]> parts(new (std::nothrow) BinSet[size_t(blocks)]);
        if (!parts)
        {
            bins.add(prims, 0, count, lowest, scales, use);
            return;
        }
        BinSet* out = parts.get();
        // (Each task gets its own copy of the pointers and the view.)
#pragma omp taskloop grainsize(1)
        for (int b = 0; b < blocks; ++b)
            out[b].add(prims, b * size, std::min(count, (b + 1) * size), lowest, scales, use);
        for (int b = 0; b < blocks; ++b)
            bins.append(out[b]);
    }

    int partition(int axis, float pos, const Prims& prims, int count, Aabb& outFirst, Aabb& outSecond) const
    {
        switch (axis)
        {
        case 0: return partitionOn<0>(pos, prims, count, outFirst, outSecond);
        case 1: return partitionOn<1>(pos, prims, count, outFirst, outSecond);
        default: return partitionOn<2>(pos, prims, count, outFirst, outSecond);
        }
    }

private:
    struct Block
    {
        Bounds4 m_first;
        Bounds4 m_second;
        int m_below = 0;     // centroids below the position
        int m_front = 0;     // entries before the first part's end that belong after it
        int m_frontRank = 0; // rank of its first such entry, counted from the front
        int m_back = 0;      // entries from the first part's end on that belong before it
        int m_backRank = 0;  // rank of its last such entry, counted from the back
    };

    template <int Axis>
    int partitionOn(float pos, const Prims& prims, int count, Aabb& outFirst, Aabb& outSecond) const
    {
        const int blocks = blockCount(count);
        const int size = (count + blocks - 1) / blocks;
        std::unique_ptr<Block[]> parts(new (std::nothrow) Block[size_t(blocks)]);
        if (!parts)
            return Tarnel::partitionOn<Axis>(pos, prims, count, outFirst, outSecond);
        Block* out = parts.get();
#pragma omp taskloop grainsize(1)
        for (int b = 0; b < blocks; ++b)
        {
            Block& block = out[b];
            const int end = std::min(count, (b + 1) * size);
            for (int k = b * size; k < end; ++k)
            {
                const __m128 c = centroid4(prims, k);
                if (lane<Axis>(c) < pos)
                {
                    ++block.m_below;
                    block.m_first.grow(c);
                }
                else
                    block.m_second.grow(c);
            }
        }
        int m = 0;
        for (int b = 0; b < blocks; ++b)
            m += out[b].m_below;

        // The serial scan stops from the front at every entry of [0, m) that
        // belongs to the second part and from the back at every entry of
        // [m, count) that belongs to the first, and swaps the i-th of the one
        // kind (from the front) with the i-th of the other (from the back).
        // The block holding index m counts its entries before m once more.
        const int straddle = m / size;
        int straddleBelow = 0;
        if (m < count)
            for (int k = straddle * size; k < m; ++k)
                straddleBelow += lane<Axis>(centroid4(prims, k)) < pos;
        int front = 0;
        for (int b = 0; b < blocks; ++b)
        {
            const int begin = b * size, end = std::min(count, begin + size);
            Block& block = out[b];
            if (end <= m)
                block.m_front = (end - begin) - block.m_below;
            else if (begin < m)
            {
                block.m_front = (m - begin) - straddleBelow;
                block.m_back = block.m_below - straddleBelow;
            }
            else
                block.m_back = block.m_below;
            block.m_frontRank = front;
            front += block.m_front;
        }
        int back = 0;
        for (int b = blocks; b-- > 0;)
        {
            out[b].m_backRank = back;
            back += out[b].m_back;
        }
        if (front > 0)
        {
            // front == back: both count the entries that change sides.
            std::unique_ptr<unsigned[]> backEntries(new (std::nothrow) unsigned[size_t(back)]);
            if (!backEntries)
                return Tarnel::partitionOn<Axis>(pos, prims, count, outFirst, outSecond);
            unsigned* entries = backEntries.get();
#pragma omp taskloop grainsize(1)
            for (int b = 0; b < blocks; ++b)
            {
                const int begin = std::max(b * size, m);
                int rank = out[b].m_backRank;
                for (int k = std::min(count, (b + 1) * size); k-- > begin;)
                    if (lane<Axis>(centroid4(prims, k)) < pos)
                        entries[rank++] = unsigned(k);
            }
#pragma omp taskloop grainsize(1)
            for (int b = 0; b < blocks; ++b)
            {
                const int end = std::min(std::min(count, (b + 1) * size), m);
                int rank = out[b].m_frontRank;
                for (int k = b * size; k < end; ++k)
                    if (!(lane<Axis>(centroid4(prims, k)) < pos))
                        prims.swap(k, int(entries[rank++]));
            }
        }
        Bounds4 first, second;
        for (int b = 0; b < blocks; ++b)
        {
            first.append(out[b].m_first);
            second.append(out[b].m_second);
        }
        first.addTo(outFirst);
        second.addTo(outSecond);
        return m;
    }
};

// The cheapest binned surface-area split; returns the size of the first part
// after partitioning, or -1 when no candidate split exists (each part empty,
// a non-finite cost, or positions that collapse onto the minimum).
template <typename Prims>
int binnedSplit(const Aabb& cb, const Prims& prims, int count, Aabb& outFirst, Aabb& outSecond,
                const ParallelPasses<Prims>* passes)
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

    // Four lanes at a time: x, y, z and a cleared fourth lane.
    const __m128 lowest = _mm_setr_ps(minC[0], minC[1], minC[2], 0.f);
    const __m128 scales = _mm_setr_ps(scale[0], scale[1], scale[2], 0.f);
    BinSet bins;
    if (passes)
        passes->bin(bins, prims, count, lowest, scales, use);
    else
        bins.add(prims, 0, count, lowest, scales, use);
    const auto& binBox = bins.m_box;
    const auto& binCount = bins.m_count;
    // The sweep over the split positions between bins, in registers. A part's
    // box grows bin by bin as std::min / std::max would grow it (max_ps(bin,
    // part) is std::max(part, bin) in every case, not-a-number and signed
    // zeros included) and each area is area()'s arithmetic in area()'s order,
    // so every cost, and with it every choice, is the same as a scalar sweep
    // over Aabb bins would give.
    const float parentArea = area(cb);
    float bestCost = FLT_MAX;
    int bestAxis = -1;
    float bestPos = 0.f;
    for (int a = 0; a < 3; ++a)
    {
        if (!use[a])
            continue;
        // suffixArea[l] and suffixCount[l] cover bins l .. 31.
        float suffixArea[kBins];
        int suffixCount[kBins];
        __m128 lo = binBox[a][kBins - 1].m_min, hi = binBox[a][kBins - 1].m_max;
        int count = binCount[a][kBins - 1];
        for (int l = kBins - 1;;)
        {
            suffixCount[l] = count;
            if (count != 0)
                suffixArea[l] = area4(lo, hi);
            if (--l == 0)
                break;
            lo = _mm_min_ps(binBox[a][l].m_min, lo);
            hi = _mm_max_ps(binBox[a][l].m_max, hi);
            count += binCount[a][l];
        }
        lo = _mm_set1_ps(FLT_MAX);
        hi = _mm_set1_ps(-FLT_MAX);
        int prefixCount = 0;
        for (int l = 1; l < kBins; ++l)
        {
            lo = _mm_min_ps(binBox[a][l - 1].m_min, lo);
            hi = _mm_max_ps(binBox[a][l - 1].m_max, hi);
            prefixCount += binCount[a][l - 1];
            // A split with an empty side has no finite cost.
            if (prefixCount == 0 || suffixCount[l] == 0)
                continue;
            const float cost =
                (suffixArea[l] * float(suffixCount[l]) + area4(lo, hi) * float(prefixCount)) / parentArea + 1.f;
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
    if (passes)
        return passes->partition(bestAxis, bestPos, prims, count, outFirst, outSecond);
    return partition(bestAxis, bestPos, prims, count, outFirst, outSecond);
}

template <typename Prims>
int midpointSplit(const Aabb& cb, const Prims& prims, int count, Aabb& outFirst, Aabb& outSecond,
                  const ParallelPasses<Prims>* passes)
{
    const float extent[3] = {cb.m_max.x - cb.m_min.x, cb.m_max.y - cb.m_min.y, cb.m_max.z - cb.m_min.z};
    int axis = 0;
    if (extent[1] > extent[axis])
        axis = 1;
    if (extent[2] > extent[axis])
        axis = 2;
    const float pos = (cb.m_max[axis] + cb.m_min[axis]) * 0.5f;
    if (extent[axis] < kMinMidpointExtent || pos == cb.m_max[axis] || pos == cb.m_min[axis])
        return splitByCount(prims, count, outFirst, outSecond);
    const int m = passes ? passes->partition(axis, pos, prims, count, outFirst, outSecond)
                         : partition(axis, pos, prims, count, outFirst, outSecond);
    if (m > 0 && m < count)
        return m;
    // Only bounds that do not hold every centroid (values that are not a
    // number) get here; a count split still yields two non-empty parts.
    outFirst = Aabb();
    outSecond = Aabb();
    return splitByCount(prims, count, outFirst, outSecond);
}

// Splits count >= 2 primitives into two non-empty parts, the first part
// first; returns its size and the centroid bounds of both parts. Binned
// surface-area costs are tried from minSahCount primitives on. With passes
// given, the binning and the partition run on all threads.
template <typename Prims>
int splitRange(const Aabb& cb, const Prims& prims, int count, Aabb& outFirst, Aabb& outSecond, int minSahCount,
               const ParallelPasses<Prims>* passes = nullptr)
{
    outFirst = Aabb();
    outSecond = Aabb();
    if (count == 2)
    {
        growPoint(outFirst, centroid(prims, 0));
        growPoint(outSecond, centroid(prims, 1));
        return 1;
    }
    if (count >= minSahCount && area(cb) > kMinExtent)
    {
        const int m = binnedSplit(cb, prims, count, outFirst, outSecond, passes);
        if (m > 0 && m < count)
            return m;
        LogWriter::getInstance().print(LOG_DEBUG, "fallback to median split (%d leaves)\n", count);
        outFirst = Aabb();
        outSecond = Aabb();
    }
    return midpointSplit(cb, prims, count, outFirst, outSecond, passes);
}

inline void makeLeaf(InplaceBVH::Node& node, const Aabb& box, unsigned id)
{
    node.m_max = box.m_max;
    node.m_min = box.m_min;
    node.setLeafData(id);
    node.m_reserved = 0;
}

// Lays out the tree over the n primitives at nodes[start ...]; with Split
// false every range is halved by count in the given order.
//
// A node's children are at known places (first child at node + 1, second
// after the first child's 2m - 1 nodes), so ranges are independent once
// split: the order in which they are taken, and the thread that takes them,
// never changes the result. Large trees hand subtrees to OpenMP tasks; each
// task (or the whole of a small tree) works through a small explicit stack
// where the larger part waits while the smaller is split, which keeps the
// stack within log2(n) entries whatever the shape of the tree.
template <bool Split, typename Prims>
class TreeBuilder
{
public:
    struct Range
    {
        unsigned m_node;
        unsigned m_first;
        int m_count;
        Aabb m_bounds;
    };

    // Trees of fewer primitives are built on the calling thread alone, and
    // subtrees of fewer are not handed to other threads.
    static constexpr int kParallelCount = 65536;
    static constexpr int kTaskCount = 8192;
    // Ranges of this many primitives or more are binned and partitioned on
    // all threads (when every corner and centroid is a number).
    static constexpr int kParallelSplitCount = 65536;

    // `lanes`, when given, holds the fourth (w) components that every input
    // box shares, maximum corner first: leaves then take their boxes from the
    // primitives' own corners instead of reading the caller's boxes again.
    // `numbers` says that every corner and centroid of the input is a number.
    TreeBuilder(InplaceBVH::Node* nodes, const unsigned* ids, const Aabb* boxes, const Prims& prims,
                const float* lanes, int minSahCount, bool numbers)
        : m_nodes(nodes), m_ids(ids), m_boxes(boxes), m_prims(prims), m_lanes(lanes), m_minSahCount(minSahCount),
          m_numbers(numbers)
    {
    }

    void build(unsigned start, int n, const Aabb& centroidBounds)
    {
        const Range root = {start, 0, n, centroidBounds};
        if (!Split || n < kParallelCount || omp_in_parallel() || omp_get_max_threads() < 2)
        {
            buildOnThisThread(root);
            return;
        }
#pragma omp parallel
#pragma omp single
        buildInTasks(root);
    }

private:
    // Splits the range, writes its node and the leaves among its children,
    // and returns the children that still need splitting (the smaller first).
    // With `wide`, the range is split on all threads of the team.
    int split(const Range& r, Range out[2], bool wide = false)
    {
        Aabb firstBounds, secondBounds;
        int m = r.m_count / 2;
        if constexpr (Split)
        {
            const ParallelPasses<Prims> passes;
            m = splitRange(r.m_bounds, m_prims.from(int(r.m_first)), r.m_count, firstBounds, secondBounds,
                           m_minSahCount, wide ? &passes : nullptr);
        }
        const unsigned child0 = r.m_node + 1;
        const unsigned child1 = r.m_node + 2 * unsigned(m);
        InplaceBVH::Node& node = m_nodes[r.m_node];
        node.setChild(0, child0);
        node.setChild(1, child1);
        node.m_reserved = 0;

        const Range a = {child0, r.m_first, m, firstBounds};
        const Range b = {child1, r.m_first + unsigned(m), r.m_count - m, secondBounds};
        int inner = 0;
        for (const Range* c : {&a, &b})
        {
            if (c->m_count == 1)
            {
                const int k = int(c->m_first);
                if (m_lanes)
                {
                    const float* mn = m_prims.minOf(k);
                    const float* mx = m_prims.maxOf(k);
                    const Aabb box({mx[0], mx[1], mx[2], m_lanes[0]}, {mn[0], mn[1], mn[2], m_lanes[1]});
                    makeLeaf(m_nodes[c->m_node], box, m_prims.idOf(k, m_ids));
                }
                else
                    makeLeaf(m_nodes[c->m_node], m_boxes[m_prims.primitive(k)], m_prims.idOf(k, m_ids));
            }
            else
                out[inner++] = *c;
        }
        if (inner == 2 && out[1].m_count < out[0].m_count)
            std::swap(out[0], out[1]);
        return inner;
    }

    void buildOnThisThread(Range cur)
    {
        constexpr int kStackSize = 64;
        Range stack[kStackSize];
        int top = 0;
        for (;;)
        {
            Range children[2];
            const int inner = split(cur, children);
            if (inner == 2 && top < kStackSize) // the stack holds log2(n) entries: never full
            {
                stack[top++] = children[1];
                cur = children[0];
            }
            else if (inner >= 1)
                cur = children[0];
            else if (top > 0)
                cur = stack[--top];
            else
                return;
        }
    }

    // The smaller part goes to a task and the larger stays here, so tasks
    // that run at once on this thread nest no deeper than log2(n).
    void buildInTasks(Range cur)
    {
        for (;;)
        {
            if (cur.m_count < kTaskCount)
            {
                buildOnThisThread(cur);
                return;
            }
            Range children[2];
            const int inner = split(cur, children, m_numbers && cur.m_count >= kParallelSplitCount);
            if (inner == 0)
                return;
            if (inner == 2)
            {
                const Range smaller = children[0];
#pragma omp task firstprivate(smaller)
                buildInTasks(smaller);
                cur = children[1];
            }
            else
                cur = children[0];
        }
    }

    InplaceBVH::Node* m_nodes;
    const unsigned* m_ids;
    const Aabb* m_boxes;
    Prims m_prims;
    const float* m_lanes;
    int m_minSahCount;
    bool m_numbers;
};

template <bool Split, typename Prims>
void buildTree(InplaceBVH::Node* nodes, unsigned start, const unsigned* ids, const Aabb* boxes, int n,
               const Prims& prims, const Aabb& centroidBounds, int minSahCount, const float* lanes = nullptr,
               bool numbers = false)
{
    TreeBuilder<Split, Prims>(nodes, ids, boxes, prims, lanes, minSahCount, numbers).build(start, n, centroidBounds);
}

// Bit patterns, so that any value (a not-a-number included) compares with
// itself and is copied unchanged.
inline uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// The copy of the primitives into the build's records and the linking of
// the finished tree go through blocks of this many primitives (or nodes), on
// all threads for trees the builder itself builds in parallel.
constexpr int kBvhPassBlock = 16384;

bool bvhParallelPasses(int n)
{
    return n >= TreeBuilder<true, RecordPrims>::kParallelCount && !omp_in_parallel() && omp_get_max_threads() >= 2;
}

// body(b) for every block b of kBvhPassBlock primitives out of n.
template <typename Body>
void bvhForEachBlock(int n, const Body& body)
{
    const int blocks = (n + kBvhPassBlock - 1) / kBvhPassBlock;
    if (!bvhParallelPasses(n))
    {
        for (int b = 0; b < blocks; ++b)
            body(b);
        return;
    }
#pragma omp parallel for schedule(dynamic, 1)
    for (int b = 0; b < blocks; ++b)
        body(b);
}

// setNextPtrAndVolume over the tree of n primitives at root, with the
// subtrees below its top levels linked in parallel. Every node gets the next
// index and the box the serial pass gives it: next indices are set from the
// parent down, and an inner box is made from its children's boxes once
// those are final, here as there.
void bvhLinkTree(InplaceBVH::Node* nodes, unsigned root, int n)
{
    if (!bvhParallelPasses(n))
    {
        InplaceBVH::setNextPtrAndVolume(nodes, root, InplaceBVH::kEndMark);
        return;
    }
    struct Part
    {
        unsigned m_root;
        unsigned m_size; // nodes of the subtree
        unsigned m_next;
    };
    // Top nodes in pre-order; subtrees below kBvhPassBlock nodes are linked
    // whole, as are leaves. Without memory for these lists the whole tree is
    // linked on this thread.
    std::vector<unsigned> top;
    std::vector<Part> parts;
    try
    {
        std::vector<Part> pending = {{root, 2u * unsigned(n) - 1u, InplaceBVH::kEndMark}};
        while (!pending.empty())
        {
            const Part p = pending.back();
            pending.pop_back();
            InplaceBVH::Node& node = nodes[p.m_root];
            if (node.isLeaf() || p.m_size < unsigned(kBvhPassBlock))
            {
                parts.push_back(p);
                continue;
            }
            node.m_next = p.m_next;
            top.push_back(p.m_root);
            const unsigned c0 = node.getChild(0), c1 = node.getChild(1);
            const unsigned size0 = c1 - c0;
            pending.push_back({c1, p.m_size - 1u - size0, p.m_next});
            pending.push_back({c0, size0, c1});
        }
    }
    catch (const std::bad_alloc&)
    {
        // The serial pass sets every next index and box again.
        InplaceBVH::setNextPtrAndVolume(nodes, root, InplaceBVH::kEndMark);
        return;
    }
    const int count = int(parts.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < count; ++i)
        InplaceBVH::setNextPtrAndVolume(nodes, parts[size_t(i)].m_root, parts[size_t(i)].m_next);
    // Children come after their parents: the top nodes from the last.
    std::sort(top.begin(), top.end());
    for (size_t i = top.size(); i-- > 0;)
    {
        InplaceBVH::Node& node = nodes[top[i]];
        const InplaceBVH::Node& c0 = nodes[node.getChild(0)];
        const InplaceBVH::Node& c1 = nodes[node.getChild(1)];
        node.m_max = c0.m_max;
        node.m_min = c0.m_min;
        for (int a = 0; a < 3; ++a)
        {
            node.m_max[a] = std::max(node.m_max[a], c1.m_max[a]);
            node.m_min[a] = std::min(node.m_min[a], c1.m_min[a]);
        }
    }
}
} // namespace

int InplaceBVH::splitNode(const Aabb& centroidBounds, unsigned first, const Aabb* boxes, unsigned* perm, int count,
                          Aabb& outFirstBounds, Aabb& outSecondBounds)
{
    return splitRange(centroidBounds, PermutedPrims{boxes, perm + first}, count, outFirstBounds, outSecondBounds,
                      kMinBinnedCount);
}

int InplaceBVH::splitNode(const Aabb& centroidBounds, unsigned first, const Aabb* boxes, unsigned* perm, int count,
                          Aabb& outFirstBounds, Aabb& outSecondBounds, bool, int minSahCount)
{
    return splitRange(centroidBounds, PermutedPrims{boxes, perm + first}, count, outFirstBounds, outSecondBounds,
                      minSahCount);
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

void InplaceBVH::buildImpl(Node* nodes, unsigned start, const unsigned* ids, const Aabb* boxes, int n,
                           int minSahCount)
{
    if (n <= 0)
        return;
    if (n == 1)
    {
        makeLeaf(nodes[start], boxes[0], ids[0]);
        nodes[start].m_next = kEndMark;
        return;
    }

    // The centroid bounds of all primitives, grown in input order.
    auto centroidsOf = [boxes](int begin, int end) {
        Aabb bounds;
        for (int k = begin; k < end; ++k)
        {
            const Aabb& b = boxes[k];
            growPoint(bounds, {{(b.m_max.x + b.m_min.x) * 0.5f, (b.m_max.y + b.m_min.y) * 0.5f,
                                (b.m_max.z + b.m_min.z) * 0.5f}});
        }
        return bounds;
    };

    // The build reorders compact copies of the primitives' corners; a
    // permutation of indices is the fallback when they do not fit in memory,
    // and without even that the primitives stay in input order and every
    // range is halved by count: a valid, if slower, tree.
    DefaultAllocator& allocator = DefaultAllocator::getInstance();
    if (void* records = allocator.allocate(size_t(n) * sizeof(BuildPrim), "InplaceBVH", __LINE__))
    {
        BuildPrim* prims = static_cast<BuildPrim*>(records);
        // A leaf's box is its primitive's box with all four components. The
        // records hold x, y and z; when every box has the same w components
        // (as boxes made from points or triangles do), those complete the
        // leaves and the caller's boxes are not read again. The same pass
        // finds the centroid bounds of each block (joined in block order
        // below: std::min and std::max keep the first of equal values and
        // pass over a not-a-number, so the bounds are those of one pass in
        // input order) and whether every corner and centroid is a number.
        const uint32_t maxW = bitsOf(boxes[0].m_max.w);
        const uint32_t minW = bitsOf(boxes[0].m_min.w);
        std::atomic<bool> sharedLanes{true};
        std::atomic<bool> numbers{true};
        const int blocks = (n + kBvhPassBlock - 1) / kBvhPassBlock;
        std::unique_ptr<Aabb[]> blockBounds(new (std::nothrow) Aabb[size_t(blocks)]);
        bvhForEachBlock(n, [&](int block) {
            bool shared = true;
            __m128 nan = _mm_setzero_ps();
            const int begin = block * kBvhPassBlock;
            const int end = std::min(n, begin + kBvhPassBlock);
            for (int k = begin; k < end; ++k)
            {
                const Aabb& b = boxes[k];
                prims[k] = {
                    {b.m_min.x, b.m_min.y, b.m_min.z}, unsigned(k), {b.m_max.x, b.m_max.y, b.m_max.z}, ids[k]};
                shared &= (bitsOf(b.m_max.w) == maxW) & (bitsOf(b.m_min.w) == minW);
                const __m128 lo = xyz(prims[k].m_min), hi = xyz(prims[k].m_max);
                nan = _mm_or_ps(nan, _mm_cmpunord_ps(lo, _mm_add_ps(lo, hi)));
                nan = _mm_or_ps(nan, _mm_cmpunord_ps(hi, hi));
            }
            if (!shared)
                sharedLanes.store(false, std::memory_order_relaxed);
            if (_mm_movemask_ps(nan) != 0)
                numbers.store(false, std::memory_order_relaxed);
            if (blockBounds)
                blockBounds[size_t(block)] = centroidsOf(begin, end);
        });
        Aabb centroidBounds;
        if (blockBounds)
            for (int b = 0; b < blocks; ++b)
                for (int a = 0; a < 3; ++a)
                {
                    centroidBounds.m_max[a] = std::max(centroidBounds.m_max[a], blockBounds[size_t(b)].m_max[a]);
                    centroidBounds.m_min[a] = std::min(centroidBounds.m_min[a], blockBounds[size_t(b)].m_min[a]);
                }
        else
            centroidBounds = centroidsOf(0, n);
        blockBounds.reset();
        const float lanes[2] = {boxes[0].m_max.w, boxes[0].m_min.w};
        buildTree<true>(nodes, start, ids, boxes, n, RecordPrims{prims}, centroidBounds, minSahCount,
                        sharedLanes.load() ? lanes : nullptr, numbers.load());
        allocator.deallocate(records);
        bvhLinkTree(nodes, start, n);
        return;
    }
    const Aabb centroidBounds = centroidsOf(0, n);
    if (void* indices = allocator.allocate(size_t(n) * sizeof(unsigned), "InplaceBVH", __LINE__))
    {
        unsigned* perm = static_cast<unsigned*>(indices);
        for (int k = 0; k < n; ++k)
            perm[k] = unsigned(k);
        buildTree<true>(nodes, start, ids, boxes, n, PermutedPrims{boxes, perm}, centroidBounds, minSahCount);
        allocator.deallocate(indices);
    }
    else
    {
        LogWriter::getInstance().print(LOG_ERROR, "InplaceBVH: no memory to sort %d primitives, splitting by count\n",
                                       n);
        buildTree<false>(nodes, start, ids, boxes, n, InputPrims{boxes, 0}, centroidBounds, minSahCount);
    }
    bvhLinkTree(nodes, start, n);
}
} // namespace Tarnel
