#include "Integrator/IntegratorCpu/CurveRayCast.h"

#include "Common/LogWriter.h"

#include <Bvh/InplaceBVH.h>

#include <sys/time.h>

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace TarnelNext
{
namespace cpucurvecast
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
inline V3 cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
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

// One ray's slab test data in x, y, z lanes: origin, reciprocal direction
// and the axes along which the ray does not move, where a box is met when
// the origin lies within its slab.
struct SlabRay
{
    __m128 m_from;
    __m128 m_inv;
    __m128 m_flat;
};

// x, y, z of p in lanes 0-2, 0 in lane 3; reads exactly three floats.
inline __m128 load3(const float* p)
{
    return _mm_setr_ps(p[0], p[1], p[2], 0.f);
}

// Entry distance (at least 0) and whether the box (min x, y, z, max x, y, z)
// is met before tMax: the largest entry over the slabs against the smallest
// exit.
inline bool slabTest(const SlabRay& r, const float box[6], float tMax, float& entry)
{
    const __m128 mn = load3(box), mx = load3(box + 3);
    const __m128 t0 = _mm_mul_ps(_mm_sub_ps(mn, r.m_from), r.m_inv);
    const __m128 t1 = _mm_mul_ps(_mm_sub_ps(mx, r.m_from), r.m_inv);
    const __m128 inf = _mm_set1_ps(INFINITY);
    const __m128 outside = _mm_or_ps(_mm_cmplt_ps(r.m_from, mn), _mm_cmpgt_ps(r.m_from, mx));
    const __m128 flatNear = _mm_or_ps(_mm_and_ps(outside, inf), _mm_andnot_ps(outside, _mm_set1_ps(-INFINITY)));
    const __m128 n = _mm_or_ps(_mm_and_ps(r.m_flat, flatNear), _mm_andnot_ps(r.m_flat, _mm_min_ps(t0, t1)));
    const __m128 f = _mm_or_ps(_mm_and_ps(r.m_flat, inf), _mm_andnot_ps(r.m_flat, _mm_max_ps(t0, t1)));
    __m128 lo = _mm_max_ss(_mm_setzero_ps(), n);
    lo = _mm_max_ss(lo, _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 1, 1, 1)));
    lo = _mm_max_ss(lo, _mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 2, 2, 2)));
    __m128 hi = _mm_min_ss(_mm_set_ss(tMax), f);
    hi = _mm_min_ss(hi, _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1)));
    hi = _mm_min_ss(hi, _mm_shuffle_ps(f, f, _MM_SHUFFLE(2, 2, 2, 2)));
    entry = _mm_cvtss_f32(lo);
    return entry <= _mm_cvtss_f32(hi);
}

struct BuildTask
{
    uint32_t m_node;
    uint32_t m_first;
    uint32_t m_count;
    uint32_t m_depth;
    Aabb m_centroids;
};
} // namespace cpucurvecast

CurveRayCast::CurveRayCast() : CurveRayCast(Loader()) {}

CurveRayCast::CurveRayCast(const Loader& load)
{
    const double loadStart = cpucurvecast::wallMilliseconds();
    this->load(load ? &load : nullptr);
    const double loadEnd = cpucurvecast::wallMilliseconds();
    std::printf("Load Curves: %.2f ms\n", double(float(loadEnd - loadStart)));

    const double buildStart = cpucurvecast::wallMilliseconds();
    build();
    const double buildEnd = cpucurvecast::wallMilliseconds();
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
        kept += cpucurvecast::isFiniteCurve(given[i]) ? 1 : 0;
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
        if (!cpucurvecast::isFiniteCurve(given[i])) continue;
        m_curves[k] = given[i];
        m_boxes[k] = curveBox(given[i]);
        ++k;
    }
}

void CurveRayCast::build()
{
    using cpucurvecast::BuildTask;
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
        try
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

                const float parentArea = cpucurvecast::boxArea(bp);
                const float cost = 2.f + 8.f * float(kl) * cpucurvecast::boxArea(bl) / parentArea +
                                   8.f * float(kr) * cpucurvecast::boxArea(br) / parentArea;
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
                cpucurvecast::storeBox(bl, inner.m_inner.m_box0);
                inner.m_inner.m_child1 = c + 1;
                cpucurvecast::storeBox(br, inner.m_inner.m_box1);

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
        catch (const std::bad_alloc&)
        {
            // No room for the build's stack: no tree, every ray misses.
            LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
            m_nodes.clear();
            m_bounds.clear();
            m_maxDepth = 0;
            return;
        }
    }
    // Only the nodes in use count; the room for 2n - 1 stays.
    m_nodes.setSize(used);

    for (uint64_t i = 0; i < n; ++i) m_bounds[i] = boundRadius(m_curves[i]);
}

float4 CurveRayCast::evalBezier(const Curve& c, float u)
{
    using namespace cpucurvecast;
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
    using namespace cpucurvecast;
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
    using namespace cpucurvecast;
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

namespace cpucurvecast
{
// Four lanes of the scalar arithmetic above, operation for operation (SSE
// rounds every operation as the scalar code does, and nothing is fused), so
// each lane equals its scalar result bit for bit.
struct alignas(16) SegmentLanes
{
    // The strand's points and radii at u = s/8, s = 0 .. 8 (three spare
    // entries keep the unaligned loads of s + 1 inside).
    float m_x[12], m_y[12], m_z[12], m_r[12];
};

inline __m128 lerp4(__m128 a, __m128 b, __m128 u, __m128 oneMinusU)
{
    return _mm_add_ps(_mm_mul_ps(a, oneMinusU), _mm_mul_ps(b, u));
}

// B(u) and r(u) for the four u of lanes u into entries first .. first + 3.
inline void strandPoints(const Curve& c, __m128 u, SegmentLanes& out, int first)
{
    const __m128 w = _mm_sub_ps(_mm_set1_ps(1.f), u);
    float* dst[3] = {out.m_x, out.m_y, out.m_z};
    for (int a = 0; a < 3; ++a)
    {
        const __m128 p0 = _mm_set1_ps(c.m_cp[0][a]), p1 = _mm_set1_ps(c.m_cp[1][a]);
        const __m128 p2 = _mm_set1_ps(c.m_cp[2][a]), p3 = _mm_set1_ps(c.m_cp[3][a]);
        const __m128 q0 = lerp4(p0, p1, u, w), q1 = lerp4(p1, p2, u, w), q2 = lerp4(p2, p3, u, w);
        const __m128 r0 = lerp4(q0, q1, u, w), r1 = lerp4(q1, q2, u, w);
        _mm_storeu_ps(dst[a] + first, lerp4(r0, r1, u, w));
    }
    const __m128 radius = _mm_add_ps(_mm_mul_ps(w, _mm_set1_ps(c.m_rs[0])), _mm_mul_ps(u, _mm_set1_ps(c.m_rs[1])));
    _mm_storeu_ps(out.m_r + first, radius);
}

inline __m128 dot4(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
}

// Segments first .. first + 3: the bits of those whose nearer root lies on
// the segment at 0 <= t <= tMax, and their t in tOut.
inline int segmentCandidates(const SegmentLanes& sl, int first, const V3& f, const V3& d, float d2Scalar,
                             float tMax, float tOut[4])
{
    const __m128 fx = _mm_set1_ps(f.x), fy = _mm_set1_ps(f.y), fz = _mm_set1_ps(f.z);
    const __m128 dx = _mm_set1_ps(d.x), dy = _mm_set1_ps(d.y), dz = _mm_set1_ps(d.z);
    const __m128 d2 = _mm_set1_ps(d2Scalar);
    const __m128 ax0 = _mm_loadu_ps(sl.m_x + first), ay0 = _mm_loadu_ps(sl.m_y + first);
    const __m128 az0 = _mm_loadu_ps(sl.m_z + first);
    const __m128 ra = _mm_loadu_ps(sl.m_r + first), rb = _mm_loadu_ps(sl.m_r + first + 1);
    const __m128 axx = _mm_sub_ps(_mm_loadu_ps(sl.m_x + first + 1), ax0);
    const __m128 axy = _mm_sub_ps(_mm_loadu_ps(sl.m_y + first + 1), ay0);
    const __m128 axz = _mm_sub_ps(_mm_loadu_ps(sl.m_z + first + 1), az0);
    const __m128 axis2 = dot4(axx, axy, axz, axx, axy, axz);
    const __m128 lambda = _mm_div_ps(_mm_set1_ps(1.f), axis2);
    const __m128 mu = _mm_mul_ps(_mm_sub_ps(rb, ra), lambda);
    const __m128 sigma =
        _mm_div_ps(dot4(_mm_sub_ps(ax0, fx), _mm_sub_ps(ay0, fy), _mm_sub_ps(az0, fz), dx, dy, dz), d2);
    const __m128 vx = _mm_sub_ps(_mm_add_ps(fx, _mm_mul_ps(dx, sigma)), ax0);
    const __m128 vy = _mm_sub_ps(_mm_add_ps(fy, _mm_mul_ps(dy, sigma)), ay0);
    const __m128 vz = _mm_sub_ps(_mm_add_ps(fz, _mm_mul_ps(dz, sigma)), az0);
    const __m128 h = dot4(dx, dy, dz, axx, axy, axz);
    const __m128 e = _mm_mul_ps(h, mu);
    const __m128 m = dot4(vx, vy, vz, axx, axy, axz);
    const __m128 g = _mm_add_ps(_mm_mul_ps(m, mu), ra);
    const __m128 negM = _mm_xor_ps(m, _mm_set1_ps(-0.f));
    const __m128 beta = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(negM, h), lambda), _mm_mul_ps(g, e));
    const __m128 gamma = _mm_sub_ps(_mm_sub_ps(dot4(vx, vy, vz, vx, vy, vz), _mm_mul_ps(_mm_mul_ps(m, m), lambda)),
                                    _mm_mul_ps(g, g));
    const __m128 alpha = _mm_sub_ps(_mm_sub_ps(d2, _mm_mul_ps(_mm_mul_ps(h, h), lambda)), _mm_mul_ps(e, e));
    const __m128 disc = _mm_sub_ps(_mm_mul_ps(beta, beta), _mm_mul_ps(alpha, gamma));
    const __m128 delta = _mm_div_ps(gamma, _mm_sub_ps(_mm_sqrt_ps(disc), beta));
    const __m128 t = _mm_add_ps(sigma, delta);
    const __m128 xi = _mm_add_ps(_mm_mul_ps(h, delta), m);
    const __m128 zero = _mm_setzero_ps();
    // A negative discriminant, or a t or xi that is not a number, fails.
    __m128 ok = _mm_cmpge_ps(disc, zero);
    ok = _mm_and_ps(ok, _mm_cmpge_ps(t, zero));
    ok = _mm_and_ps(ok, _mm_cmple_ps(t, _mm_set1_ps(tMax)));
    ok = _mm_and_ps(ok, _mm_cmpge_ps(xi, zero));
    ok = _mm_and_ps(ok, _mm_cmple_ps(xi, axis2));
    _mm_storeu_ps(tOut, t);
    return _mm_movemask_ps(ok);
}
} // namespace cpucurvecast

void CurveRayCast::intersectCurve(uint32_t k, const float4& from, const float4& dir, Hit& hit) const
{
    using namespace cpucurvecast;
    const Curve& c = m_curves[k];
    const float q = m_bounds[k];
    const V3 p0 = v3(c.m_cp[0]);
    const V3 d = v3(dir);
    const V3 x = cross(v3(c.m_cp[3]) - p0, d);
    const float fx = dot(v3(from) - p0, x);
    // The ray's line passes farther than q from the chord's line; a ray
    // parallel to the chord (x = 0) is never culled.
    if (dot(x, x) * q * q - fx * fx < 0.f) return;

    // The eight cones from B(s/8) to B((s + 1)/8), four at a time; B(0) is
    // p0 itself. Segments whose lanes pass are taken in order by the scalar
    // test, which makes the same decision and writes the hit.
    SegmentLanes sl;
    sl.m_x[0] = c.m_cp[0].x;
    sl.m_y[0] = c.m_cp[0].y;
    sl.m_z[0] = c.m_cp[0].z;
    sl.m_r[0] = c.m_rs[0];
    strandPoints(c, _mm_setr_ps(1.f / 8.f, 2.f / 8.f, 3.f / 8.f, 4.f / 8.f), sl, 1);
    strandPoints(c, _mm_setr_ps(5.f / 8.f, 6.f / 8.f, 7.f / 8.f, 1.f), sl, 5);
    const V3 f = v3(from);
    const float d2 = dot(d, d);
    for (int first = 0; first < kSegments; first += 4)
    {
        float t[4];
        int bits = segmentCandidates(sl, first, f, d, d2, hit.m_t, t);
        for (int s = 0; bits; ++s, bits >>= 1)
        {
            if (!(bits & 1) || !(t[s] <= hit.m_t)) continue;
            const int i = first + s;
            intersectSegment(from, dir, {sl.m_x[i], sl.m_y[i], sl.m_z[i], 0.f},
                             {sl.m_x[i + 1], sl.m_y[i + 1], sl.m_z[i + 1], 0.f}, sl.m_r[i], sl.m_r[i + 1], hit);
        }
    }
}

void CurveRayCast::testLeaf(const CurveBvhNode& leaf, const float4& from, const float4& d, Hit& hit) const
{
    for (uint32_t i = leaf.m_leaf.m_first; i < leaf.m_leaf.m_end; ++i) intersectCurve(m_indices[i], from, d, hit);
}

void CurveRayCast::intersect(const float4& from, const float4& d, Hit& hit, TraversalEntry* stack) const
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

    cpucurvecast::SlabRay ray;
    const bool flat[3] = {d.x == 0.f, d.y == 0.f, d.z == 0.f};
    ray.m_from = _mm_setr_ps(from.x, from.y, from.z, 0.f);
    ray.m_inv = _mm_setr_ps(flat[0] ? 0.f : 1.f / d.x, flat[1] ? 0.f : 1.f / d.y, flat[2] ? 0.f : 1.f / d.z, 0.f);
    ray.m_flat = _mm_cmpeq_ps(_mm_setr_ps(flat[0] ? 1.f : 0.f, flat[1] ? 1.f : 0.f, flat[2] ? 1.f : 0.f, 0.f),
                              _mm_set1_ps(1.f));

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
            const bool hit0 = cpucurvecast::slabTest(ray, n.m_inner.m_box0, hit.m_t, e0);
            const bool hit1 = cpucurvecast::slabTest(ray, n.m_inner.m_box1, hit.m_t, e1);
            if (hit0 && hit1)
            {
                // The nearer child first (child 0 on a tie); the other waits
                // with its entry distance.
                const bool firstIs1 = e1 < e0;
                stack[top++] = firstIs1 ? TraversalEntry{n.m_inner.m_child0, e0}
                                        : TraversalEntry{n.m_inner.m_child1, e1};
                node = firstIs1 ? n.m_inner.m_child1 : n.m_inner.m_child0;
                continue;
            }
            if (hit0 || hit1)
            {
                node = hit0 ? n.m_inner.m_child0 : n.m_inner.m_child1;
                continue;
            }
        }
        // A waiting child whose box begins beyond a hit found since is not
        // entered: its box test with the exit clamped to that hit fails.
        for (;;)
        {
            if (top == 0) return;
            const TraversalEntry next = stack[--top];
            if (next.m_entry <= hit.m_t)
            {
                node = next.m_node;
                break;
            }
        }
    }
}
} // namespace TarnelNext
