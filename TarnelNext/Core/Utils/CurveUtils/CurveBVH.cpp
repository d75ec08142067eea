/*
 * Builds a bounding volume hierarchy over cubic curve segments of varying radius. Each segment is
 * cut into kPieces straight pieces, the boxes of their cone frustums are merged into one box per
 * segment, and FatBVH builds the tree from those. The accessors expose the tree's nodes and treat
 * a null m_bvh as an empty tree. calculateBoundingCylinder is independent of the tree and writes
 * only the cylinder radius into each curve.
 */
#include "Core/Utils/CurveUtils/CurveBVH.h"

#include "Common/LogWriter.h"
#include "Core/KernelTypes.h"
#include "RayCast/FatBVH.h"

#include <Math/VectorMath.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace TarnelNext
{
namespace
{
float4 cbvhLerp(const float4& a, const float4& b, float t) { return a + (b - a) * t; }

// The point at parameter t of the cubic Bezier segment, by repeated linear
// interpolation of its control points (x, y, z; w is 0).
float4 cbvhPoint(const Curve& c, float t)
{
    float4 p[4];
    for (int k = 0; k < 4; ++k)
        p[k] = float4{c.m_cp[k].x, c.m_cp[k].y, c.m_cp[k].z, 0.f};
    // Each level blends neighbours in place and leaves one point fewer, 4 to 3 to 2 to 1, so the
    // result ends up in p[0].
    for (int level = 3; level > 0; --level)
        for (int k = 0; k < level; ++k)
            p[k] = cbvhLerp(p[k], p[k + 1], t);
    return p[0];
}

float cbvhRadius(const Curve& c, float t) { return (1.f - t) * c.m_rs[0] + t * c.m_rs[1]; }

// The box of the cone frustum from a (radius ra) to b (radius rb) whose end
// discs are perpendicular to b - a.
Aabb cbvhFrustumBox(const float4& a, float ra, const float4& b, float rb)
{
    const float4 d = b - a;
    const float l2 = dot3(d, d);
    const float dv[3] = {d.x, d.y, d.z};
    const float av[3] = {a.x, a.y, a.z};
    const float bv[3] = {b.x, b.y, b.z};
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i)
    {
        float e = 0.f;
        if (l2 > 0.f)
        {
            // A disc reaches sqrt(1 - d_i^2 / |d|^2) of its radius along axis i. For a piece along
            // x that is 0 in x and 1 in y and z; at 45 degrees in the xy plane it is 0.7071 in
            // both.
            const float s = 1.f - dv[i] * dv[i] / l2;
            // Rounding can push s slightly below zero, where the square root would give NaN.
            if (s > 0.f) e = std::sqrt(s);
        }
        lo[i] = std::min(av[i] - e * ra, bv[i] - e * rb);
        hi[i] = std::max(av[i] + e * ra, bv[i] + e * rb);
    }
    return Aabb(float4{hi[0], hi[1], hi[2], 0.f}, float4{lo[0], lo[1], lo[2], 0.f});
}
} // namespace

Aabb CurveBVH::segmentBox(const Curve& curve)
{
    Aabb box;
    float4 a = cbvhPoint(curve, 0.f);
    float ra = cbvhRadius(curve, 0.f);
    for (int k = 1; k <= kPieces; ++k)
    {
        const float t = float(k) / float(kPieces);
        const float4 b = cbvhPoint(curve, t);
        const float rb = cbvhRadius(curve, t);
        box.grow(cbvhFrustumBox(a, ra, b, rb));
        // The end of one piece is the start of the next, so each joint is evaluated once.
        a = b;
        ra = rb;
    }
    box.m_max.w = box.m_min.w = 0.f;
    return box;
}

void CurveBVH::calculateBoundingCylinder(Curve* curves, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Curve& c = curves[i];
        const float4 p0{c.m_cp[0].x, c.m_cp[0].y, c.m_cp[0].z, 0.f};
        const float4 p3{c.m_cp[3].x, c.m_cp[3].y, c.m_cp[3].z, 0.f};
        const float4 axis = p3 - p0;
        const float aa = dot3(axis, axis);
        // Both end points lie on the axis, so their own radii are the starting value and the loop
        // needs only the inner samples.
        float r = std::max(c.m_rs[0], c.m_rs[1]);
        // A segment whose end points coincide has no axis: the larger radius.
        if (aa > 0.f)
            for (int k = 1; k < kPieces; ++k)
            {
                const float s = float(k) / float(kPieces);
                const float4 p = cbvhPoint(c, s);
                const float4 onAxis = p0 + axis * (dot3(p - p0, axis) / aa);
                // A sample 0.3 away from the axis with a curve radius of 0.1 needs a cylinder
                // radius of 0.4.
                r = std::max(r, length3(p - onAxis) + cbvhRadius(c, s));
            }
        c.m_cyR = r;
    }
}

CurveBVH::CurveBVH(const Tarnel::Array<Curve>* curves)
    : m_curves(curves)
{
    const auto start = std::chrono::steady_clock::now();
    const uint64_t n = curves ? curves->getSize() : 0;
    if (n == 0) return;
    // The check comes before the allocations and before n is narrowed to int for the build. Too
    // many segments are logged and leave no tree, without an exception.
    if (n > uint64_t(FatBVH::kMaxLeaves))
    {
        LogWriter::getInstance().print(LOG_ERROR, "curve BVH: %llu segments exceed the limit of %lld\n",
                                       static_cast<unsigned long long>(n), static_cast<long long>(FatBVH::kMaxLeaves));
        return;
    }
    Tarnel::Array<FatBVH::LeafNode, 0> leaves;
    if (!m_aabbs.setSize(n, false) || !leaves.setSize(n, false)) throw std::bad_alloc();
    for (uint64_t i = 0; i < n; ++i)
    {
        const Aabb box = segmentBox((*curves)[i]);
        m_aabbs[i] = box;
        m_totalAabb.grow(box);
        // Leaf i and box i both belong to segment i, and the leaf's first field carries that
        // index.
        leaves[i] = FatBVH::LeafNode{uint32_t(i), 0, 0, 0};
    }
    m_bvh = new FatBVH();
    if (!m_bvh->build(leaves.getPtr(), m_aabbs.getPtr(), int(n), false))
    {
        // The destructor does not run when a constructor throws, so the reference has to be given
        // up here.
        m_bvh->removeReference();
        m_bvh = nullptr;
        throw std::bad_alloc();
    }
    const double ms =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / 1000.0;
    LogWriter::getInstance().print(LOG_BASE, "BVH Construction: %.2f ms\n", ms);
}

CurveBVH::~CurveBVH()
{
    if (m_bvh) m_bvh->removeReference();
}

const void* CurveBVH::data() const { return m_bvh && m_bvh->getNodeBytes() ? m_bvh->getNodePtr() : nullptr; }

uint32_t CurveBVH::bytes() const { return m_bvh ? uint32_t(m_bvh->getNodeBytes()) : 0; }

uint32_t CurveBVH::startNode() const { return m_bvh ? m_bvh->getRootOffset() : 0; }
} // namespace TarnelNext
