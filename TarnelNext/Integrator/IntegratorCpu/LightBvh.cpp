/*
 * Builds a binary tree over light-emitting leaves, where each leaf is one side of a shape face or
 * a whole light, and stores bounds, power and an emission cone for each node. initLeaves fills the
 * leaf records, the public build turns them into a node array rooted at index 0, and computePower
 * then sums power and merges cones from the leaves upward. Build copies leaf values into nodes, so
 * leaves must be initialised first. Build itself sets only child links, boxes and leaf trails on
 * top of the leaf data; interior power and cones stay unset until computePower runs on the root.
 */
#include "Integrator/IntegratorCpu/LightBvh.h"

#include "Common/LogWriter.h"
#include "Core/LightBase.h"
#include "Core/ShapeBase.h"
#include "Integrator/IntegratorCpu/LightExitanceEstimatorBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace TarnelNext
{
namespace
{
constexpr float kBvhPi = 3.14159265358979f;
constexpr float kBvhThird = 0.33333334f;

float bvhAxis(const float4& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

float4 leafCentroid(const LightBvh::LeafInputs& l) { return (l.m_max + l.m_min) * 0.5f; }

// A zero-length vector comes back unchanged instead of dividing by zero, which is what a
// degenerate face normal needs; encodeAxis then handles the zero axis.
float4 bvhNormalized(const float4& v)
{
    const float len = length3(v);
    return len != 0.f ? v * (1.f / len) : v;
}

// Bits of ceil(log2 n): the depth a subtree of n leaves split by count has.
int bvhCountDepth(uint64_t n)
{
    int d = 0;
    while ((uint64_t(1) << d) < n) ++d;
    return d;
}

void bvhGrowXyz(Tarnel::Aabb& box, const Tarnel::Aabb& other)
{
    box.m_max.x = std::max(box.m_max.x, other.m_max.x);
    box.m_max.y = std::max(box.m_max.y, other.m_max.y);
    box.m_max.z = std::max(box.m_max.z, other.m_max.z);
    box.m_min.x = std::min(box.m_min.x, other.m_min.x);
    box.m_min.y = std::min(box.m_min.y, other.m_min.y);
    box.m_min.z = std::min(box.m_min.z, other.m_min.z);
}

// The emitter's side of one face of a shape: bounds, power and axis.
void bvhInitLeafShape(const LightExitanceEstimatorBase* estimator, LightBvh::LeafInputs& leaf, unsigned grid)
{
    const auto* shape = static_cast<const ShapeBase*>(leaf.m_node);
    const int faces = shape->getNElements();
    // Face indices cover both sides: the first getNElements() values are fronts and the following
    // ones are backs. With 12 faces, index 15 is the back of face 3.
    const bool back = int64_t(leaf.m_faceIdx) >= faces;
    const int f = int(back ? int64_t(leaf.m_faceIdx) - faces : int64_t(leaf.m_faceIdx));

    const Tarnel::Aabb* boxes = shape->getAabbsForElements();
    if (boxes)
    {
        const Tarnel::Aabb& local = boxes[f];
        const float4 s = shape->getScale(0), q = shape->getQuaternion(0), t = shape->getTranslation(0);
        const float lo[3] = {local.m_min.x, local.m_min.y, local.m_min.z};
        const float hi[3] = {local.m_max.x, local.m_max.y, local.m_max.z};
        const float sc[3] = {s.x, s.y, s.z};
        float4 column[3];
        for (int j = 0; j < 3; ++j)
            column[j] = qtRotate(q, float4{j == 0 ? 1.f : 0.f, j == 1 ? 1.f : 0.f, j == 2 ? 1.f : 0.f, 0.f});
        // The world box starts at the translation and adds, per matrix entry, the smaller and
        // larger of the two products with the local bounds. This gives the box of the transformed
        // local box without visiting its eight corners, and taking min and max of the products
        // keeps it ordered under a negative scale.
        float mn[3] = {t.x, t.y, t.z}, mx[3] = {t.x, t.y, t.z};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                const float r = bvhAxis(column[j], i) * sc[j];
                mn[i] += std::min(r * lo[j], r * hi[j]);
                mx[i] += std::max(r * lo[j], r * hi[j]);
            }
        leaf.m_min = float4{mn[0], mn[1], mn[2], 0.f};
        leaf.m_max = float4{mx[0], mx[1], mx[2], 0.f};
    }
    float4 c[4];
    estimator->getShapeVtxs(shape, f, c);
    const bool quad = shape->getElemType(f) == 2;
    if (!boxes)
    {
        // Without per-face boxes the face's own world corners bound it.
        Tarnel::Aabb box;
        for (int i = 0; i < (quad ? 4 : 3); ++i) box.grow(c[i]);
        leaf.m_min = float4{box.m_min.x, box.m_min.y, box.m_min.z, 0.f};
        leaf.m_max = float4{box.m_max.x, box.m_max.y, box.m_max.z, 0.f};
    }
    const float4 n = cross3(c[1] - c[0], c[2] - c[0]);
    float twiceArea = length3(n);
    // A quad is summed as triangles 0-1-2 and 0-2-3. A unit square gives 1 + 1 = 2 here, and the
    // 0.5 factor below brings the area back to 1.
    if (quad) twiceArea += length3(cross3(c[2] - c[0], c[3] - c[0]));
    leaf.m_power = (*estimator)(shape, f, back, grid) * 0.5f * twiceArea;
    float4 axis = bvhNormalized(n);
    // The axis comes from the first triangle's winding, even for a quad, and the back side emits
    // the opposite way.
    if (back) axis = axis * -1.f;
    const float2 e = LightBvh::encodeAxis(bvhNormalized(axis));
    leaf.m_nx = e.x;
    leaf.m_ny = e.y;
}

void bvhInitLeafLight(LightBvh::LeafInputs& leaf, unsigned grid)
{
    const auto* light = static_cast<const LightBase*>(leaf.m_node);
    const Tarnel::Aabb box = light->getWorldAabb();
    leaf.m_max = box.m_max;
    leaf.m_min = box.m_min;
    const float4 p = light->getPower(grid);
    // Power is reduced to one scalar, the plain average of the three channels, so that it can be
    // summed up the tree.
    leaf.m_power = p.x * kBvhThird + p.y * kBvhThird + p.z * kBvhThird;
    // The light's local negative Z, rotated to world space, is its emission axis.
    const float2 e = LightBvh::encodeAxis(bvhNormalized(qtRotate(light->getQuaternion(0), float4{0.f, 0.f, -1.f, 0.f})));
    leaf.m_nx = e.x;
    leaf.m_ny = e.y;
}
} // namespace

float2 LightBvh::encodeAxis(const float4& n)
{
    // Written as a negated comparison so that NaN components also take the fallback, as does a
    // zero vector.
    if (!(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z) > 0.f)) return float2{0.5f, 0.5f};
    return encodeDir(n);
}

// Replaces this cone with one covering both inputs. m_thetaO is the spread of axes around m_axis,
// and m_thetaE is simply the larger of the two. The other cone is only read.
void LightBvh::ConeInfo::merge(ConeInfo& other)
{
    // a is the wider cone. Both references may point at this object, so the result is built in out
    // and assigned last.
    const ConeInfo& a = m_thetaO >= other.m_thetaO ? *this : other;
    const ConeInfo& b = m_thetaO >= other.m_thetaO ? other : *this;
    // Rounding can push the dot product just past 1, for which acos would return NaN.
    const float d = std::clamp(a.m_axis.x * b.m_axis.x + a.m_axis.y * b.m_axis.y + a.m_axis.z * b.m_axis.z, -1.f, 1.f);
    const float thetaD = std::acos(d);
    const float thetaE = std::max(a.m_thetaE, b.m_thetaE);
    ConeInfo out;
    // The wider cone already contains the other, so its axis and spread stand.
    if (a.m_thetaO >= std::min(thetaD + b.m_thetaO, kBvhPi))
        out = ConeInfo{a.m_axis, a.m_thetaO, thetaE};
    else
    {
        // The new spread reaches the outer edges of both cones. Two zero-spread cones 90 degrees
        // apart give 45 degrees, with the axis turned 45 degrees from a towards b.
        const float thetaO = (thetaD + a.m_thetaO + b.m_thetaO) * 0.5f;
        if (thetaO > kBvhPi)
            out = ConeInfo{a.m_axis, kBvhPi, thetaE};
        else
        {
            const float4 k = bvhNormalized(cross3(a.m_axis, b.m_axis));
            // A quaternion takes half the rotation angle, and the rotation is thetaO minus a's own
            // spread.
            const float half = (thetaO - a.m_thetaO) * 0.5f;
            const float s = std::sin(half);
            const float4 q{k.x * s, k.y * s, k.z * s, std::cos(half)};
            float4 axis = qtRotate(q, a.m_axis);
            axis.w = 0.f;
            out = ConeInfo{axis, thetaO, thetaE};
        }
    }
    *this = out;
}

void LightBvh::Node::setLeafData(const LeafInputs& leaf)
{
    std::memset(static_cast<void*>(this), 0, sizeof(LightBvhNode));
    m_volume.m_max = leaf.m_max;
    m_volume.m_min = leaf.m_min;
    m_u.m_leafData.m_isLeaf = 0;
    m_u.m_leafData.m_xformUID = leaf.m_node ? leaf.m_node->getXformId() : 0u;
    m_faceIdx = leaf.m_faceIdx;
    m_data = leaf.m_power;
    m_nx = leaf.m_nx;
    m_ny = leaf.m_ny;
    // A leaf without a node gets the same cone as a shape face: a single axis with emission over
    // the hemisphere around it.
    if (!leaf.m_node || leaf.m_node->getType() == Tarnel::NODE_SHAPE)
    {
        m_theta_o = 0.f;
        m_theta_e = kBvhPi * 0.5f;
    }
    else if (static_cast<const LightBase*>(leaf.m_node)->getLightType() == Tarnel::LIGHT_DISK)
    {
        m_theta_o = 0.f;
        m_theta_e = static_cast<const LightBase*>(leaf.m_node)->getAngle();
    }
    else
    {
        // Other lights have no preferred direction, so the axis spread covers the whole sphere.
        m_theta_o = kBvhPi;
        m_theta_e = kBvhPi * 0.5f;
    }
}

LightBvh::LightBvh() = default;

// Picks a coarser evaluation grid as the leaf count grows, from floor(log2 leafCount). Up to 1023
// leaves give 8, 1024 give 7, and 65536 or more give 1.
unsigned LightBvh::gridSize(uint64_t leafCount)
{
    int lg = 0;
    while (lg < 63 && (uint64_t(2) << lg) <= leafCount) ++lg;
    if (lg <= 9) return 8;
    return unsigned(std::max(1, 17 - lg));
}

void LightBvh::initLeaves(const LightExitanceEstimatorBase* estimator, LeafInputs* leaves, uint64_t count) const
{
    const unsigned grid = gridSize(count);
    LogWriter::getInstance().print(LOG_LIGHT, "     %d x %d grids shader eval per leaf in LightBvh\n", int(grid),
                                   int(grid));
    for (uint64_t i = 0; i < count; ++i)
    {
        LeafInputs& leaf = leaves[i];
        // Skipped leaves, including shape leaves when there is no estimator, keep whatever bounds,
        // power and axis the caller stored.
        if (!leaf.m_node) continue;
        if (leaf.m_node->getType() == Tarnel::NODE_SHAPE)
        {
            if (estimator) bvhInitLeafShape(estimator, leaf, grid);
        }
        else
            bvhInitLeafLight(leaf, grid);
    }
}

uint32_t LightBvh::append()
{
    const uint64_t i = m_nodes.getSize();
    m_nodes.setSize(i + 1); // within the capacity reserved by build
    std::memset(static_cast<void*>(&m_nodes[i]), 0, sizeof(Node));
    return uint32_t(i);
}

bool LightBvh::build(const LeafInputs* leaves, uint64_t count)
{
    m_nodes.setSize(0);
    // The limit keeps 2 * count - 1 within the 32-bit node indices.
    if (count == 0 || count > uint64_t(UINT32_MAX) / 2) return false;
    // Each split yields two non-empty sides, so n leaves need n - 1 interior nodes; 3 leaves make
    // 5 nodes.
    const uint64_t nodes = 2 * count - 1;
    if (m_nodes.getCapacity() < nodes && !m_nodes.setSize(nodes)) return false;
    m_nodes.setSize(0);
    append();
    if (count == 1)
        m_nodes[0].setLeafData(leaves[0]);
    else
    {
        std::vector<uint32_t> idx;
        try
        {
            idx.resize(count);
        }
        catch (const std::bad_alloc&)
        {
            m_nodes.setSize(0);
            return false;
        }
        // These bounds enclose leaf centroids, not leaf boxes; they only steer the splits. The
        // node volumes come from fixup.
        Tarnel::Aabb bounds;
        for (uint64_t i = 0; i < count; ++i)
        {
            idx[i] = uint32_t(i);
            const float4 c = leafCentroid(leaves[i]);
            bounds.m_max = float4{std::max(bounds.m_max.x, c.x), std::max(bounds.m_max.y, c.y),
                                  std::max(bounds.m_max.z, c.z), bounds.m_max.w};
            bounds.m_min = float4{std::min(bounds.m_min.x, c.x), std::min(bounds.m_min.y, c.y),
                                  std::min(bounds.m_min.z, c.z), bounds.m_min.w};
        }
        // The recursion reorders idx in place, leaving the caller's leaves untouched.
        build(0, bounds, leaves, idx.data(), count, 0);
    }
    fixup(0, 0, 0);
    return true;
}

void LightBvh::build(uint32_t node, const Tarnel::Aabb& bounds, const LeafInputs* leaves, uint32_t* idx, uint64_t n,
                     int depth)
{
    // Children lie one level down; once the midpoint split could push a leaf
    // below the levels a trail holds, split by count, which keeps the
    // subtree at ceil(log2 n) levels.
    const bool byCount = depth + 1 + bvhCountDepth(n) > kMaxDepth;
    Tarnel::Aabb left, right;
    const uint64_t k = split(bounds, leaves, idx, n, left, right, byCount);
    // The left subtree is appended completely before the right child, so nodes lie in depth-first
    // order and a left child directly follows its parent.
    const uint32_t l = append();
    m_nodes[node].setChild(0, l);
    if (k == 1)
        m_nodes[l].setLeafData(leaves[idx[0]]);
    else
        build(l, left, leaves, idx, k, depth + 1);
    const uint32_t r = append();
    m_nodes[node].setChild(1, r);
    if (n - k == 1)
        m_nodes[r].setLeafData(leaves[idx[k]]);
    else
        build(r, right, leaves, idx + k, n - k, depth + 1);
}

// Reorders idx so that the first k entries form the left side, and returns k, which stays within 1
// and n - 1. left and right receive the centroid bounds for the next level.
uint64_t LightBvh::split(const Tarnel::Aabb& bounds, const LeafInputs* leaves, uint32_t* idx, uint64_t n,
                         Tarnel::Aabb& left, Tarnel::Aabb& right, bool byCount) const
{
    left.reset();
    right.reset();
    if (n == 2)
    {
        left.grow(leafCentroid(leaves[idx[0]]));
        right.grow(leafCentroid(leaves[idx[1]]));
        return 1;
    }
    const float4 e = bounds.m_max - bounds.m_min;
    // Nearly coincident centroids offer no useful axis, so the range is halved in its current
    // order and both sides reuse the parent bounds.
    if (0.333f * e.x + 0.333f * e.y + 0.333f * e.z < 1.1920929e-7f)
    {
        left = right = bounds;
        return n / 2;
    }
    int a = 0;
    float best = e.x;
    if (e.y > best) a = 1, best = e.y;
    if (e.z > best) a = 2;
    std::sort(idx, idx + n, [&](uint32_t p, uint32_t q) {
        return bvhAxis(leafCentroid(leaves[p]), a) < bvhAxis(leafCentroid(leaves[q]), a);
    });
    uint64_t k;
    if (byCount)
        k = n / 2;
    else
    {
        const float m = (bvhAxis(bounds.m_min, a) + bvhAxis(bounds.m_max, a)) * 0.5f;
        // The sort above makes the binary search valid. Centroids 0, 1, 2 and 10 have midpoint 5,
        // so k is 3, while a split by count would give 2. A centroid exactly on the midpoint goes
        // right.
        k = uint64_t(std::partition_point(idx, idx + n, [&](uint32_t p) { return bvhAxis(leafCentroid(leaves[p]), a) < m; }) -
                     idx);
        // Rounding in the midpoint could leave one side empty, and the recursion relies on both
        // having a leaf.
        k = std::clamp<uint64_t>(k, 1, n - 1);
    }
    for (uint64_t i = 0; i < n; ++i) (i < k ? left : right).grow(leafCentroid(leaves[idx[i]]));
    return k;
}

// Computes interior boxes from the children and gives each leaf its path from the root. Bit d of
// the trail is set when the path goes right at depth d, so right, left, right gives binary 101, or
// 5.
Tarnel::Aabb LightBvh::fixup(uint32_t i, uint32_t bits, int depth)
{
    Node& node = m_nodes[i];
    if (node.isLeaf())
    {
        node.m_bittrail = bits;
        return Tarnel::Aabb(node.m_volume.m_max, node.m_volume.m_min);
    }
    // Depths stay below kMaxDepth by construction of the splits.
    const uint32_t c0 = node.getChild(0), c1 = node.getChild(1);
    Tarnel::Aabb box = fixup(c0, bits, depth + 1);
    bvhGrowXyz(box, fixup(c1, bits | (depth < kMaxDepth ? (1u << depth) : 0u), depth + 1));
    m_nodes[i].m_volume.m_max = box.m_max;
    m_nodes[i].m_volume.m_min = box.m_min;
    return box;
}

// Works in post-order and returns the subtree's total power, with its cone in out. It reads only
// leaf data and child links.
float LightBvh::computePower(uint32_t i, ConeInfo& out)
{
    if (m_nodes[i].isLeaf())
    {
        const Node& n = m_nodes[i];
        out.m_axis = decodeDir(float2{n.m_nx, n.m_ny});
        out.m_thetaO = n.m_theta_o;
        out.m_thetaE = n.m_theta_e;
        return n.m_data;
    }
    ConeInfo c0, c1;
    const float p0 = computePower(m_nodes[i].getChild(0), c0);
    const float p1 = computePower(m_nodes[i].getChild(1), c1);
    c0.merge(c1);
    // The parent receives the merged axis directly, not the encoded copy stored in the node, so
    // encoding error does not build up level by level.
    out = c0;
    Node& n = m_nodes[i];
    n.m_theta_o = c0.m_thetaO;
    n.m_theta_e = c0.m_thetaE;
    const float2 e = encodeAxis(bvhNormalized(c0.m_axis));
    n.m_nx = e.x;
    n.m_ny = e.y;
    n.m_data = p0 + p1;
    return p0 + p1;
}
} // namespace TarnelNext
