/*
 * Builds small scenes, finds the nearest hit of a segment over them by exhaustive search, and
 * supplies the header upload, shading-block layout and random node cases that the ray cast tests
 * use. A scene is filled through its mesh, instance and light makers; then list() fixes the node
 * list that refreshHeaders() and bruteForce() read, so neither sees a node before that call unless
 * a test sets the list itself. The search uses the nodes' own vertices and transforms but none of
 * their trees, so an error in a tree or its traversal shows as a difference.
 */
#pragma once

// A small scene for the ray casters: meshes (triangles and quads) with their
// own BVHs, instances with rotation and scale, sphere and disk lights, the
// node headers a world would keep, and an independent double-precision brute
// force over the same world-space geometry.
#include "Common/NodeFactory.h"
#include "Core/DiskLight.h"
#include "Core/InstancedShape.h"
#include "Core/PolygonMesh.h"
#include "Core/SphereLight.h"
#include "Core/WorldGpu.h"
#include "RayCast/FatBVH.h"

#include <kvn/Buffer.h>
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace raycasttest
{
using namespace TarnelNext;

// Faces as corner counts and one flat index list: a triangle followed by a quad is counts {3, 4}
// with seven indices, the quad's starting at position 3.
struct Corners
{
    std::vector<int32_t> counts;
    std::vector<int32_t> indices;
};

// The defaults mean a miss. A hit must lie strictly below fraction 1 to replace them; a light hit
// has face 0, and second marks the second triangle of a split quad.
struct Expected
{
    double fraction = 1.0;
    uint32_t shape = TN_INVALID_IDX;
    uint32_t face = TN_INVALID_IDX;
    bool second = false;
};

class CastScene
{
public:
    // refreshHeaders() indexes the headers by xform id without a bound check, so the ids in a
    // scene must stay below this count.
    static constexpr uint32_t kHeaders = 64;

    CastScene() : m_headers(kHeaders) { std::memset(m_headers.data(), 0, m_headers.size() * sizeof(XformNodeHeader)); }
    ~CastScene()
    {
        // Newest first, so an instance is released before the mesh it was placed from.
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it)
            if (*it) (*it)->removeReference();
    }
    CastScene(const CastScene&) = delete;
    CastScene& operator=(const CastScene&) = delete;

    // The scene keeps the reference and drops it in its destructor, so callers must not release
    // the result. A node of the wrong type is stored as null, which the destructor skips.
    template <typename T>
    T* make(int type, int kind)
    {
        auto* n = dynamic_cast<T*>(m_factory.create(type, kind));
        EXPECT_NE(n, nullptr);
        m_nodes.push_back(n);
        return n;
    }

    // A mesh over vertices (x, y, z per vertex) with per-face corner lists,
    // optional normals (one per vertex) and UVs (one per vertex), and its
    // own four-wide BVH (one leaf per triangle, two per quad).
    PolygonMesh* mesh(const std::vector<float>& v, const Corners& c, bool normals = true, bool uvs = true)
    {
        auto* m = make<PolygonMesh>(0, 0);
        m->vertices().setSize(v.size());
        for (size_t i = 0; i < v.size(); ++i) m->vertices()[i] = v[i];
        const int32_t faces = int32_t(c.counts.size());
        m->setIndices(PolygonMesh::INDEX_VTX, c.indices.data(), c.counts.data(), faces, 4);
        const uint64_t nv = v.size() / 3;
        if (normals)
        {
            m->normals().setSize(nv * 3);
            for (uint64_t i = 0; i < nv; ++i)
            {
                // The x tilt cycles through 0, 0.2 and 0.4 with the vertex number, so normals vary
                // over a face and wrong interpolation weights can show.
                const float4 n = normalize3(float4{0.2f * float(i % 3), 0.1f, 1.f, 0.f});
                m->normals()[3 * i] = Tarnel::half(n.x);
                m->normals()[3 * i + 1] = Tarnel::half(n.y);
                m->normals()[3 * i + 2] = Tarnel::half(n.z);
            }
            m->setIndices(PolygonMesh::INDEX_NORMAL, c.indices.data(), c.counts.data(), faces, 4);
        }
        if (uvs)
        {
            m->setNUvs(uint32_t(nv));
            // UVs follow the position: a vertex at x = 2, y = 3 gets (0.5, 1.5).
            for (uint64_t i = 0; i < nv; ++i) m->setUv(v[3 * i] * 0.25f, v[3 * i + 1] * 0.5f, 0.f, uint32_t(i), 0);
            m->setIndices(PolygonMesh::INDEX_UV, c.indices.data(), c.counts.data(), faces, 4);
        }
        m->computeLocalAabb();
        buildBvh(m);
        return m;
    }

    // Cuts each quad a, b, c, d along a-c, as bruteForce() does, so that faces and halves can be
    // compared. It returns void because ASSERT_TRUE needs that.
    static void buildBvh(PolygonMesh* m)
    {
        std::vector<FatBVH::LeafNode> leaves;
        std::vector<Aabb> boxes;
        for (int f = 0; f < m->getNElements(); ++f)
        {
            const int4 k = m->getIndices(PolygonMesh::INDEX_VTX, f);
            float4 a, b, c, d;
            m->getVtx4(f, a, b, c, d);
            const bool quad = m->getElemType(f) == PolygonMesh::kQuad;
            Aabb box;
            box.grow(a), box.grow(b), box.grow(c);
            leaves.push_back({uint32_t(f), uint32_t(k.x), uint32_t(k.y), uint32_t(k.z)});
            boxes.push_back(box);
            if (quad)
            {
                Aabb box2;
                box2.grow(a), box2.grow(c), box2.grow(d);
                // Both halves carry the same face number and differ by the flag: face 5 gives 5
                // and 5 | BVH_SECOND_TRI.
                leaves.push_back({uint32_t(f) | BVH_SECOND_TRI, uint32_t(k.z), uint32_t(k.w), uint32_t(k.x)});
                boxes.push_back(box2);
            }
        }
        auto* bvh = new FatBVH();
        ASSERT_TRUE(bvh->build(leaves.data(), boxes.data(), int(leaves.size()), true));
        if (m->getState().m_bvh) m->getState().m_bvh->removeReference();
        m->getState().m_bvh = bvh;
    }

    // The parent should be a mesh itself: bruteForce() follows one parent link and skips a node
    // that leads to no mesh.
    InstancedShape* instance(const ShapeBase* parent, float4 t, float4 q, float4 s)
    {
        auto* i = make<InstancedShape>(0, 2);
        i->setParent(parent);
        i->setTranslation(t, 0);
        i->setQuaternion(q, 0);
        i->setScale(s, 0);
        return i;
    }

    SphereLight* sphere(float4 c, float r)
    {
        auto* l = make<SphereLight>(1, Tarnel::LIGHT_SPHERE);
        l->setTranslation(c, 0);
        l->setRadius(r);
        return l;
    }

    // castLight() takes the disk to lie in its local plane z = 0, so q turns its normal away from
    // the z axis.
    DiskLight* disk(float4 c, float4 q, float r)
    {
        auto* l = make<DiskLight>(1, Tarnel::LIGHT_DISK);
        l->setTranslation(c, 0);
        l->setQuaternion(q, 0);
        l->setRadius(r);
        return l;
    }

    // The headers a world would hold before the caster's compile.
    void refreshHeaders(std::vector<XformNodeHeader>& headers) const
    {
        for (const TransformNode* n : m_list)
        {
            XformNodeHeader& h = headers[n->getXformId()];
            setBaseInfo(h, *n);
            if (n->getType() == Tarnel::NODE_LIGHT)
            {
                h.m_subtype = h.m_lighttype = n->getKind();
                h.u.m_lightData.m_radius = static_cast<const LightBase*>(n)->getRadius();
            }
        }
    }

    // The nodes handed to compile (every node made so far unless set).
    Tarnel::Array<const TransformNode*, 128> list()
    {
        // Filled once: nodes made after the first call are left out.
        if (m_list.empty())
            for (Node* n : m_nodes) m_list.push_back(static_cast<const TransformNode*>(n));
        Tarnel::Array<const TransformNode*, 128> out;
        for (const TransformNode* n : m_list) out.pushBack(n);
        return out;
    }

    // Nearest hit of the world-space segment by brute force.
    Expected bruteForce(const double from[3], const double to[3], uint32_t ignore = TN_INVALID_IDX) const
    {
        // Fractions of exactly 0 or 1 do not count, and on a tie the hit found first stays. Hits
        // at 0.7 and then 0.4 end as 0.4.
        Expected e;
        for (const TransformNode* n : m_list)
        {
            const uint32_t uid = n->getXformId();
            if (uid == ignore) continue;
            if (n->getType() == Tarnel::NODE_LIGHT)
            {
                const double f = castLight(*static_cast<const LightBase*>(n), from, to);
                if (f > 0 && f < e.fraction) e = {f, uid, 0, false};
                continue;
            }
            const auto* shape = static_cast<const ShapeBase*>(n);
            // An instance has its parent's geometry under its own transform; a mesh stands for
            // itself.
            const auto* mesh = dynamic_cast<const PolygonMesh*>(shape->getParent() ? shape->getParent() : shape);
            if (!mesh) continue;
            for (int f = 0; f < mesh->getNElements(); ++f)
            {
                float4 c[4];
                mesh->getVtx4(f, c[0], c[1], c[2], c[3]);
                for (float4& p : c) p = n->transform(p);
                const bool quad = mesh->getElemType(f) == PolygonMesh::kQuad;
                for (int half = 0; half < (quad ? 2 : 1); ++half)
                {
                    // The first half takes corners 0, 1, 2 and the second 0, 2, 3. A triangle runs
                    // the loop once, so its fourth corner is not used.
                    const double t = triangle(c[0], c[half ? 2 : 1], c[half ? 3 : 2], from, to);
                    if (t > 0 && t < e.fraction) e = {t, uid, uint32_t(f), half == 1};
                }
            }
        }
        return e;
    }

    NodeFactory m_factory;
    std::vector<Node*> m_nodes;
    std::vector<const TransformNode*> m_list;
    // The zeroed start state. Tests fill copies of it, so one scene can serve several casters.
    std::vector<XformNodeHeader> m_headers;

private:
    // Moller-Trumbore in doubles, without back-face culling. A miss gives 1, which bruteForce()
    // rejects, as it does the negative fractions of hits behind the origin. For the triangle
    // (0,0,0), (1,0,0), (0,1,0) and a segment from (0.25, 0.25, 1) to (0.25, 0.25, -1), det = 2, u
    // = v = 0.25 and the fraction is 0.5.
    static double triangle(float4 a, float4 b, float4 c, const double o[3], const double t[3])
    {
        const double d[3] = {t[0] - o[0], t[1] - o[1], t[2] - o[2]};
        const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        // A segment parallel to the plane or a triangle without area would divide by about zero.
        if (std::fabs(det) < 1e-14) return 1.0;
        const double s[3] = {o[0] - a.x, o[1] - a.y, o[2] - a.z};
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
        if (u < 0 || v < 0 || u + v > 1) return 1.0;
        return (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    }

    static double castLight(const LightBase& l, const double o[3], const double t[3])
    {
        const float4 c = l.getTranslation(0);
        // Only a sphere applies its scale here, by x alone; for a disk, invTransform() takes the
        // segment into local space instead.
        const double r = l.getRadius() * (l.getKind() == Tarnel::LIGHT_SPHERE ? l.getScale(0).x : 1.f);
        if (l.getKind() == Tarnel::LIGHT_SPHERE)
        {
            const double m[3] = {o[0] - c.x, o[1] - c.y, o[2] - c.z}, d[3] = {t[0] - o[0], t[1] - o[1], t[2] - o[2]};
            const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const double b = 2 * (m[0] * d[0] + m[1] * d[1] + m[2] * d[2]);
            const double q = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] - r * r;
            const double disc = b * b - 4 * a * q;
            // Only the nearer root counts, so a segment starting inside the sphere gives a
            // negative value, a miss. Radius 1 at the origin and a segment from z = -3 to 3: a =
            // 36, b = -36, q = 8, disc = 144, so (36 - 12) / 72 = 1/3, which is z = -1.
            return disc < 0 ? -1 : (-b - std::sqrt(disc)) / (2 * a);
        }
        if (l.getKind() == Tarnel::LIGHT_DISK)
        {
            const float4 lo = l.invTransform(float4{float(o[0]), float(o[1]), float(o[2]), 0.f});
            const float4 lt = l.invTransform(float4{float(t[0]), float(t[1]), float(t[2]), 0.f});
            const double dz = double(lt.z) - lo.z;
            if (dz == 0) return -1;
            // An affine map keeps fractions along a segment, so the local crossing is also the
            // world-space one. Values outside 0 to 1 are left to the caller to reject.
            const double s = -double(lo.z) / dz;
            const double x = lo.x + (double(lt.x) - lo.x) * s, y = lo.y + (double(lt.y) - lo.y) * s;
            return x * x + y * y > r * r ? -1 : s;
        }
        return -1;
    }
};

// A grid of nx x ny cells in the plane z = height(x, y); every third cell a
// pair of triangles, the others quads.
inline void grid(int nx, int ny, std::vector<float>& v, Corners& c, unsigned seed)
{
    // The random heights bend the quads, so the halves of one usually lie in different planes.
    // Indices count from 0, so v must come in empty.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
        {
            v.push_back(float(i));
            v.push_back(float(j));
            v.push_back(jitter(rng));
        }
    auto at = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
        {
            const int a = at(i, j), b = at(i + 1, j), cc = at(i + 1, j + 1), d = at(i, j + 1);
            // In grid(2, 1), cell 0 becomes the triangles 0, 1, 4 and 0, 4, 3, and cell 1 the quad
            // 1, 2, 5, 4.
            if ((i + j) % 3 == 0)
            {
                c.counts.insert(c.counts.end(), {3, 3});
                c.indices.insert(c.indices.end(), {a, b, cc, a, cc, d});
            }
            else
            {
                c.counts.push_back(4);
                c.indices.insert(c.indices.end(), {a, b, cc, d});
            }
        }
}

inline kvn::Device* makeHostDevice()
{
    kvn::DeviceUtils::Config config;
    config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
    return kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
}

// The headers as the device copy castRay and castRays read.
inline void uploadHeaders(kvn::Device* d, kvn::Buffer<char>& buffer, const std::vector<XformNodeHeader>& headers)
{
    const int64_t bytes = int64_t(headers.size() * sizeof(XformNodeHeader));
    // Allocated at the first upload only, so a later one must not bring more headers.
    if (!buffer.isAllocated()) buffer.allocate(d, bytes);
    d->copyH2D(&buffer, headers.data(), bytes, 0, nullptr);
    // After the wait the caller may change or drop the headers.
    d->waitForCompletion();
}

// The shading-data block: a 32-byte header, then the hot records, the
// incoming directions, the cold records, the surface derivatives and the ray
// cones, n of each.
struct SoaLayout
{
    static constexpr uint32_t kHeader = 32;
    static constexpr uint32_t kSizes[5] = {40, 8, 32, 16, 16};
    uint32_t n;

    uint64_t bytes() const { return kHeader + 112ull * n; }
    std::vector<uint8_t> header() const
    {
        std::vector<uint8_t> b(kHeader, 0);
        // The count shares its word with the header size in the top byte, so n must stay below
        // 2^24. The next five words pair each element size with the sizes summed before it: 40 and
        // 0, 8 and 40, 32 and 48, 16 and 80, 16 and 96.
        uint32_t words[8] = {(kHeader << 24) | n};
        uint32_t sum = 0;
        for (int a = 0; a < 5; ++a)
        {
            words[1 + a] = (kSizes[a] << 24) | sum;
            sum += kSizes[a];
        }
        std::memcpy(b.data(), words, sizeof(words));
        return b;
    }
    // With n = 1024, at(2, 3) is 32 + 48 * 1024 + 32 * 3 = 49280.
    uint64_t at(int array, uint32_t e) const
    {
        uint32_t sum = 0;
        for (int a = 0; a < array; ++a) sum += kSizes[a];
        return kHeader + uint64_t(sum) * n + uint64_t(kSizes[array]) * e;
    }
};
// A four-wide node and a segment for the node tests.
struct Bvh4NodeCase
{
    BoxNodeF32 node;
    float4 from, to;
    float maxt;
};

// Coordinates from a few values so that boxes share planes with each other
// and with the ray's origin.
inline float nodeCaseValue(std::mt19937& r)
{
    static const float values[] = {-2.f, -1.f, -0.5f, 0.f, -0.f, 0.25f, 0.5f, 1.f, 1.5f, 3.f};
    return values[r() % (sizeof(values) / sizeof(values[0]))];
}

// Slot kinds: 0 is empty, 1 a leaf, 2 a box that may stay inverted, 3 a fully inverted box, and 4
// to 7 take their bounds from the continuous range instead of the value table.
inline Bvh4NodeCase randomNodeCase(std::mt19937& r)
{
    std::uniform_real_distribution<float> u(-2.f, 3.f);
    Bvh4NodeCase c;
    std::memset(&c, 0, sizeof(c));
    for (int s = 0; s < 4; ++s)
    {
        const unsigned kind = r() % 8;
        // An empty slot still gets an ordinary box, so only the child word tells that it is empty.
        c.node.m_child[s] = kind == 0 ? BVH_INVALID_IDX : uint32_t(r() % 1000) | (kind == 1 ? BVH_LEAF_FLAG : 0u);
        float* b = c.node.m_box[s];
        for (int a = 0; a < 3; ++a)
        {
            float lo = kind < 4 ? nodeCaseValue(r) : u(r), hi = kind < 4 ? nodeCaseValue(r) : u(r);
            if (lo > hi && kind != 2) std::swap(lo, hi);
            b[a] = lo, b[3 + a] = hi;
        }
        if (kind == 3)
            for (int a = 0; a < 3; ++a) b[a] = FLT_MAX, b[3 + a] = -FLT_MAX;
        // A copy of box 0 has the same entry distance, so the order of the children has to be
        // settled on a tie.
        if (s > 0 && r() % 5 == 0) std::memcpy(b, c.node.m_box[0], sizeof(c.node.m_box[0]));
    }
    // Braces evaluate from left to right, which fixes the order of the draws for a seed.
    c.from = float4{nodeCaseValue(r), nodeCaseValue(r), nodeCaseValue(r), 0.f};
    c.to = float4{u(r), u(r), u(r), 0.f};
    // Axis-parallel rays: an infinite reciprocal times a zero distance is a
    // NaN in the slab test.
    for (int a = 0; a < 3; ++a)
        if (r() % 3 == 0) (&c.to.x)[a] = (&c.from.x)[a];
    c.maxt = r() % 4 == 0 ? 1.f : std::uniform_real_distribution<float>(0.f, 1.f)(r);
    return c;
}

} // namespace raycasttest
