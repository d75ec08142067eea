#include "Integrator/IntegratorCpu/CurveRayCast.h"

#include "Common/LogWriter.h"

#include <Bvh/InplaceBVH.h>

#include <sys/time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace TarnelNext
{
namespace curvecast
{
// Three-component arithmetic on the x, y, z of float4 values; w stays 0.
struct V3
{
    float x, y, z;
};

inline V3 v3(const float4& p) { return {p.x, p.y, p.z}; }
inline float4 f4(const V3& v) { return {v.x, v.y, v.z, 0.f}; }
inline V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(const V3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V3 lerp(const V3& a, const V3& b, float u) { return a * (1.f - u) + b * u; }

// Milliseconds of the wall clock, as seconds * 1000 + microseconds / 1000.
double wallMilliseconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return double(now.tv_sec) * 1000.0 + double(now.tv_usec) / 1000.0;
}

// 2 (dx dy + dy dz + dz dx) over the box's extents.
inline float boxArea(const Aabb& b)
{
    const float dx = b.m_max.x - b.m_min.x;
    const float dy = b.m_max.y - b.m_min.y;
    const float dz = b.m_max.z - b.m_min.z;
    return 2.f * (dx * dy + dy * dz + dz * dx);
}

inline void storeBox(const Aabb& b, float out[6])
{
    out[0] = b.m_min.x;
    out[1] = b.m_min.y;
    out[2] = b.m_min.z;
    out[3] = b.m_max.x;
    out[4] = b.m_max.y;
    out[5] = b.m_max.z;
}

inline bool isFiniteCurve(const Curve& c)
{
    for (const float4& p : c.m_cp)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    return std::isfinite(c.m_rs[0]) && std::isfinite(c.m_rs[1]);
}

// One ray's slab test data: origin, reciprocal direction and the axes along
// which the ray does not move (tested by containment instead).
struct SlabRay
{
    float m_from[3];
    float m_inv[3];
    bool m_flat[3];
};

// Entry distance (at least 0) and whether the box is met before tMax.
inline bool slabTest(const SlabRay& r, const float box[6], float tMax, float& entry)
{
    float lo = 0.f, hi = tMax;
    for (int a = 0; a < 3; ++a)
    {
        if (r.m_flat[a])
        {
            if (r.m_from[a] < box[a] || r.m_from[a] > box[a + 3]) return false;
            continue;
        }
        const float t0 = (box[a] - r.m_from[a]) * r.m_inv[a];
        const float t1 = (box[a + 3] - r.m_from[a]) * r.m_inv[a];
        const float n = std::min(t0, t1), f = std::max(t0, t1);
        if (n > lo) lo = n;
        if (f < hi) hi = f;
    }
    entry = lo;
    return lo <= hi;
}

struct BuildTask
{
    uint32_t m_node;
    uint32_t m_first;
    uint32_t m_count;
    uint32_t m_depth;
    Aabb m_centroids;
};
} // namespace curvecast

CurveRayCast::CurveRayCast() : CurveRayCast(Loader()) {}

CurveRayCast::CurveRayCast(const Loader& load)
{
    const double loadStart = curvecast::wallMilliseconds();
    this->load(load ? &load : nullptr);
    const double loadEnd = curvecast::wallMilliseconds();
    std::printf("Load Curves: %.2f ms\n", double(float(loadEnd - loadStart)));

    const double buildStart = curvecast::wallMilliseconds();
    build();
    const double buildEnd = curvecast::wallMilliseconds();
    std::printf("BVH Construction: %.2f ms\n", double(float(buildEnd - buildStart)));
    std::fflush(stdout);
}

void CurveRayCast::load(const Loader* load)
{
    if (!load) return;
    Tarnel::Array<Curve> given;
    (*load)(given);
    const uint64_t n = given.getSize();
    // Indices and node numbers are 32-bit, the splitter counts in int and the
    // tree needs 2n - 1 nodes.
    constexpr uint64_t kMaxCurves = uint64_t(INT_MAX) / 2;
    if (n > kMaxCurves)
    {
        LogWriter::getInstance().print(LOG_ERROR, "curves: %llu curves are more than %llu, none loaded\n",
                                       static_cast<unsigned long long>(n), static_cast<unsigned long long>(kMaxCurves));
        return;
    }
    uint64_t kept = 0;
    for (uint64_t i = 0; i < n; ++i)
        kept += curvecast::isFiniteCurve(given[i]) ? 1 : 0;
    if (kept < n)
        LogWriter::getInstance().print(LOG_ERROR, "curves: %llu curves with values that are not finite dropped\n",
                                       static_cast<unsigned long long>(n - kept));
    if (!m_curves.setSize(kept, false) || !m_boxes.setSize(kept, false))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        m_curves.clear();
        m_boxes.clear();
        return;
    }
    uint64_t k = 0;
    for (uint64_t i = 0; i < n; ++i)
    {
        if (!curvecast::isFiniteCurve(given[i])) continue;
        m_curves[k] = given[i];
        m_boxes[k] = curveBox(given[i]);
        ++k;
    }
}

void CurveRayCast::build()
{
    using curvecast::BuildTask;
    const uint64_t n = m_curves.getSize();
    m_maxDepth = 0;
    if (n == 0) return; // the empty tree: no nodes, every ray misses

    if (!m_nodes.setSize(2 * n - 1, false) || !m_indices.setSize(n, false) || !m_bounds.setSize(n, false))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        m_nodes.clear();
        m_indices.clear();
        m_bounds.clear();
        return;
    }
    for (uint64_t i = 0; i < n; ++i) m_indices[i] = unsigned(i);

    auto makeLeaf = [this](uint32_t node, uint32_t first, uint32_t end) {
        CurveBvhNode& leaf = m_nodes[node];
        leaf = CurveBvhNode{};
        leaf.m_kind = CurveBvhNode::kLeaf;
        leaf.m_leaf.m_first = first;
        leaf.m_leaf.m_end = end;
    };
    auto unionOf = [this](uint32_t first, uint32_t count) {
        Aabb b;
        for (uint32_t i = first; i < first + count; ++i) b.grow(m_boxes[m_indices[i]]);
        return b;
    };

    uint32_t used = 1;
    if (n == 1)
        makeLeaf(0, 0, 1);
    else
    {
        // The root splits over its real centroid bounds, so that its split
        // can be binned; every range below gets the bounds its parent's
        // split returned for it.
        Aabb rootCentroids;
        for (uint64_t i = 0; i < n; ++i) rootCentroids.grow(m_boxes[i].getCenter());

        // Depth first, child 0's subtree before child 1's, as children are
        // numbered: an explicit stack, since a tree may be as deep as it has
        // curves.
        std::vector<BuildTask> tasks;
        tasks.push_back({0, 0, uint32_t(n), 0, rootCentroids});
        while (!tasks.empty())
        {
            const BuildTask task = tasks.back();
            tasks.pop_back();
            m_maxDepth = std::max(m_maxDepth, task.m_depth);

            Aabb leftCentroids, rightCentroids;
            int k = Tarnel::InplaceBVH::splitNode(task.m_centroids, task.m_first, m_boxes.getPtr(),
                                                  m_indices.getPtr(), int(task.m_count), leftCentroids,
                                                  rightCentroids, true, kMinBinnedCount);
            if (k <= 0 || uint32_t(k) >= task.m_count) k = int(task.m_count / 2); // never: both sides hold one
            const uint32_t kl = uint32_t(k), kr = task.m_count - kl;
            const Aabb bl = unionOf(task.m_first, kl);
            const Aabb br = unionOf(task.m_first + kl, kr);
            Aabb bp = bl;
            bp.grow(br);

            const float parentArea = curvecast::boxArea(bp);
            const float cost = 2.f + 8.f * float(kl) * curvecast::boxArea(bl) / parentArea +
                               8.f * float(kr) * curvecast::boxArea(br) / parentArea;
            if (cost > 8.f * float(task.m_count))
            {
                makeLeaf(task.m_node, task.m_first, task.m_first + task.m_count);
                continue;
            }

            const uint32_t c = used;
            used += 2;
            CurveBvhNode& inner = m_nodes[task.m_node];
            inner = CurveBvhNode{};
            inner.m_kind = CurveBvhNode::kInner;
            inner.m_inner.m_child0 = c;
            curvecast::storeBox(bl, inner.m_inner.m_box0);
            inner.m_inner.m_child1 = c + 1;
            curvecast::storeBox(br, inner.m_inner.m_box1);

            const uint32_t depth = task.m_depth + 1;
            m_maxDepth = std::max(m_maxDepth, depth);
            // Pushed second, taken first: the left side's whole subtree comes
            // before the right side.
            if (kr == 1)
                makeLeaf(c + 1, task.m_first + kl, task.m_first + task.m_count);
            else
                tasks.push_back({c + 1, task.m_first + kl, kr, depth, rightCentroids});
            if (kl == 1)
                makeLeaf(c, task.m_first, task.m_first + 1);
            else
                tasks.push_back({c, task.m_first, kl, depth, leftCentroids});
        }
    }
    // Only the nodes in use count; the room for 2n - 1 stays.
    m_nodes.setSize(used);

    for (uint64_t i = 0; i < n; ++i) m_bounds[i] = boundRadius(m_curves[i]);
}

float4 CurveRayCast::evalBezier(const Curve& c, float u)
{
    using namespace curvecast;
    const V3 a = lerp(v3(c.m_cp[0]), v3(c.m_cp[1]), u);
    const V3 b = lerp(v3(c.m_cp[1]), v3(c.m_cp[2]), u);
    const V3 d = lerp(v3(c.m_cp[2]), v3(c.m_cp[3]), u);
    const V3 ab = lerp(a, b, u);
    const V3 bd = lerp(b, d, u);
    return f4(lerp(ab, bd, u));
}

float CurveRayCast::radiusAt(const Curve& c, float u)
{
    return (1.f - u) * c.m_rs[0] + u * c.m_rs[1];
}

float CurveRayCast::boundRadius(const Curve& c)
{
    using namespace curvecast;
    const V3 p0 = v3(c.m_cp[0]);
    const V3 chord = v3(c.m_cp[3]) - p0;
    const float chord2 = dot(chord, chord);
    float bound = std::max(c.m_rs[0], c.m_rs[1]);
    for (int i = 1; i < kSegments; ++i)
    {
        const float u = float(i) / float(kSegments);
        const V3 rel = v3(evalBezier(c, u)) - p0;
        // A chord of zero length has no line: the distance is the one to p0.
        const V3 off = chord2 > 0.f ? rel - chord * (dot(rel, chord) / chord2) : rel;
        bound = std::max(bound, radiusAt(c, u) + std::sqrt(dot(off, off)));
    }
    return bound;
}

Aabb CurveRayCast::curveBox(const Curve& c)
{
    // The strand lies in its control points' hull, the tube within the
    // larger radius of it.
    const float r = std::max(std::fabs(c.m_rs[0]), std::fabs(c.m_rs[1]));
    Aabb box;
    for (const float4& p : c.m_cp)
    {
        const float4 q{p.x, p.y, p.z, 0.f};
        box.grow(q);
    }
    box.m_max = {box.m_max.x + r, box.m_max.y + r, box.m_max.z + r, 0.f};
    box.m_min = {box.m_min.x - r, box.m_min.y - r, box.m_min.z - r, 0.f};
    return box;
}

void CurveRayCast::intersectSegment(const float4& from, const float4& dir, const float4& p0, const float4& p1,
                                    float ra, float rb, Hit& hit)
{
    using namespace curvecast;
    const V3 f = v3(from), d = v3(dir), a0 = v3(p0);
    const V3 axis = v3(p1) - a0;
    const float axis2 = dot(axis, axis);
    const float lambda = 1.f / axis2;
    const float mu = (rb - ra) * lambda;
    const float d2 = dot(d, d);
    const float sigma = dot(a0 - f, d) / d2;
    const V3 v = f + d * sigma - a0;
    const float h = dot(d, axis);
    const float e = h * mu;
    const float m = dot(v, axis);
    const float g = m * mu + ra;
    const float beta = -m * h * lambda - g * e;
    const float gamma = dot(v, v) - m * m * lambda - g * g;
    const float alpha = d2 - h * h * lambda - e * e;
    const float disc = beta * beta - alpha * gamma;
    if (disc < 0.f) return;
    // The nearer root, in the form without cancellation.
    const float delta = gamma / (std::sqrt(disc) - beta);
    const float t = sigma + delta;
    const float xi = h * delta + m;
    // Comparisons fail for a t that is not a number.
    if (!(t >= 0.f && t <= hit.m_t)) return;
    if (!(xi >= 0.f && xi <= axis2)) return;
    hit.m_t = t;
    hit.m_marker = 0;
    hit.m_normal = f4((d * delta + v) - axis * (xi * lambda + (xi * mu + ra) * mu));
}

void CurveRayCast::intersectCurve(uint32_t k, const float4& from, const float4& dir, Hit& hit) const
{
    using namespace curvecast;
    const Curve& c = m_curves[k];
    const float q = m_bounds[k];
    const V3 p0 = v3(c.m_cp[0]);
    const V3 x = cross(v3(c.m_cp[3]) - p0, v3(dir));
    const float fx = dot(v3(from) - p0, x);
    // The ray's line passes farther than q from the chord's line; a ray
    // parallel to the chord (x = 0) is never culled.
    if (dot(x, x) * q * q - fx * fx < 0.f) return;

    float4 a = c.m_cp[0];
    a.w = 0.f;
    float ra = c.m_rs[0];
    for (int s = 0; s < kSegments; ++s)
    {
        const float u = float(s + 1) / float(kSegments);
        const float4 b = evalBezier(c, u);
        const float rb = radiusAt(c, u);
        intersectSegment(from, dir, a, b, ra, rb, hit);
        a = b;
        ra = rb;
    }
}

void CurveRayCast::testLeaf(const CurveBvhNode& leaf, const float4& from, const float4& d, Hit& hit) const
{
    for (uint32_t i = leaf.m_leaf.m_first; i < leaf.m_leaf.m_end; ++i) intersectCurve(m_indices[i], from, d, hit);
}

void CurveRayCast::intersect(const float4& from, const float4& d, Hit& hit, uint32_t* stack) const
{
    if (m_nodes.isEmpty()) return;
    // A ray of no length meets nothing.
    if (d.x * d.x + d.y * d.y + d.z * d.z == 0.f) return;
    const CurveBvhNode* nodes = m_nodes.getPtr();
    if (nodes[0].isLeaf())
    {
        testLeaf(nodes[0], from, d, hit);
        return;
    }

    curvecast::SlabRay ray;
    const float dv[3] = {d.x, d.y, d.z};
    const float fv[3] = {from.x, from.y, from.z};
    for (int a = 0; a < 3; ++a)
    {
        ray.m_from[a] = fv[a];
        ray.m_flat[a] = dv[a] == 0.f;
        ray.m_inv[a] = ray.m_flat[a] ? 0.f : 1.f / dv[a];
    }

    uint32_t top = 0;
    uint32_t node = 0;
    for (;;)
    {
        const CurveBvhNode& n = nodes[node];
        if (n.isLeaf())
            testLeaf(n, from, d, hit);
        else
        {
            float e0 = 0.f, e1 = 0.f;
            const bool hit0 = curvecast::slabTest(ray, n.m_inner.m_box0, hit.m_t, e0);
            const bool hit1 = curvecast::slabTest(ray, n.m_inner.m_box1, hit.m_t, e1);
            if (hit0 && hit1)
            {
                const bool firstIs1 = e1 < e0;
                stack[top++] = firstIs1 ? n.m_inner.m_child0 : n.m_inner.m_child1;
                node = firstIs1 ? n.m_inner.m_child1 : n.m_inner.m_child0;
                continue;
            }
            if (hit0 || hit1)
            {
                node = hit0 ? n.m_inner.m_child0 : n.m_inner.m_child1;
                continue;
            }
        }
        if (top == 0) return;
        node = stack[--top];
    }
}
} // namespace TarnelNext
