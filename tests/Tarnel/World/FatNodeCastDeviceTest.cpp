// The fat-node caster on the OpenCL device (PoCL): casts of random segments
// over triangles, quads and placed instances against a brute-force reference
// on the host, for closest hits with per-ray and default masks, shadow casts,
// a clipping plane, a render-layer mask and an index map; then after a
// transform update, over a deep tree that spills its stack, and the record
// layouts the device build sees.
#include "ClKernels/EmbeddedSources.h"
#include "ClKernels/KernelSources.h"
#include "Shape/CurveShape.h"
#include "Shape/InstancedShape.h"
#include "Shape/MeshTestSupport.h"
#include "World/FatNodeTestScene.h"
#include "TarnelTestSupport.h"
#include "World/CountedRef.h"
#include "World/gpu/FatNodeRayCastFunc.h"
#include "World/gpu/RayCastBinder.h"
#include "World/gpu/WorldRTGpu.h"
#include "EngineBase/KernelSettings.h"
#include "World/KernelTextsGuard.h"
#include "kvn/DeviceHost.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Tarnel;
using namespace TarnelTest;

namespace
{
constexpr float kFncTolerance = 1e-4f;
// Rays whose answer hangs on a face edge closer than this (barycentric) are
// left out of the comparison: host and device round differently there.
constexpr double kFncEdgeMargin = 1e-4;
constexpr uint32_t kFncShadowBit = 1u << 3;
constexpr uint32_t kFncPrimaryBit = 1u << 1;

struct FncFaceHit
{
    double t = -1.0;      // fraction of the crossing, -1 outside the face
    double tPlane = -1.0; // fraction at which the segment meets the face's plane
    double margin = 1.0;  // barycentric distance of that point from the face's border
};

FncFaceHit fncTriangle(const float4& p0, const float4& p1, const float4& p2, const float4& from, const float4& to)
{
    auto sub = [](const float4& a, const float4& b) {
        return std::array<double, 3>{double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
    };
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const auto e1 = sub(p1, p0), e2 = sub(p2, p0), dir = sub(from, to), rel = sub(from, p0);
    const auto n = cross(e1, e2);
    const double d = dot(dir, n);
    FncFaceHit h;
    if (d == 0.0) return h;
    const auto e = cross(dir, rel);
    const double b = dot(e2, e) / d, c = -dot(e1, e) / d, a = 1.0 - b - c;
    h.margin = std::fabs(std::min({a, b, c}));
    h.tPlane = dot(rel, n) / d;
    if (a < 0 || a > 1 || b < 0 || b > 1 || c < 0 || c > 1) return h;
    h.t = h.tPlane;
    return h;
}

// The leaf rule: a quad's second triangle counts only when its first gives no
// positive fraction.
FncFaceHit fncFace(const float4* p, int type, const float4& from, const float4& to)
{
    FncFaceHit h = fncTriangle(p[0], p[1], p[2], from, to);
    if (h.t <= 0.0 && type == FACE_QUAD)
    {
        const FncFaceHit second = fncTriangle(p[2], p[3], p[0], from, to);
        return {second.t, second.t >= 0.0 ? second.t : h.tPlane, std::min(h.margin, second.margin)};
    }
    return h;
}

struct FncRef
{
    float t = 1.f;
    int face = -1;
    int shape = -1;
    bool borderline = false;
};

// Two meshes and two placed instances of the first; b is hidden from shadow
// rays, ia lies on render layer 2 alone.
struct FncScene : FatNodeTestScene
{
    FncScene() : FatNodeTestScene(11)
    {
        b.m_flags = kFncPrimaryBit;
        ia.m_renderLayerMask = 2;
        EXPECT_EQ(bind(), 0);
    }

    // The closest face over every visible shape, in world space.
    FncRef reference(const float4& from, const float4& to, uint32_t mask, uint32_t layers, float fMin,
                     float fInit) const
    {
        FncRef best;
        best.t = fInit;
        for (uint64_t s = 0; s < shapes.getSize(); ++s)
        {
            const ShapeBase& sh = *shapes[s];
            if (!(sh.m_flags & mask) || !(sh.m_renderLayerMask & layers & 0xFFFFu)) continue;
            const float4* v = sh.getVtxPtr();
            for (int k = 0; k < sh.getNElements(); ++k)
            {
                const FncFaceHit h = faceHit(sh, k, v, from, to);
                if (h.margin < kFncEdgeMargin && h.tPlane > fMin - kFncTolerance && h.tPlane < fInit + kFncTolerance)
                    best.borderline = true;
                if (h.t > fMin && h.t < best.t)
                {
                    best.t = static_cast<float>(h.t);
                    best.face = k;
                    best.shape = static_cast<int>(s);
                }
            }
        }
        return best;
    }
    static FncFaceHit faceHit(const ShapeBase& sh, int k, const float4* v, const float4& from, const float4& to)
    {
        const Face& f = *static_cast<const Face*>(sh.getElement(k));
        float4 p[4];
        for (int j = 0; j < 4; ++j) p[j] = sh.transform(v[f.m_v[j] < 0 ? f.m_v[2] : f.m_v[j]]);
        return fncFace(p, f.m_type, from, to);
    }
};

struct FncCase
{
    const char* name;
    bool shadow;
    bool perRayFlags;
    float4 plane;
    uint32_t layers;
    bool indexed;
    // A shadow cast in a world whose materials all block light: any face on
    // the segment answers it.
    bool opaqueShadows = false;
};

class FatNodeCastDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_world.adopt(new WorldRTGpu(m_device.get(), nullptr));
        m_func = dynamic_cast<FatNodeRayCastFunc*>(m_world->getRayCastFunc());
        ASSERT_NE(m_func, nullptr);
    }
    void TearDown() override
    {
        m_world.adopt(nullptr);
        kvntest::ClFixture::TearDown();
    }

    void compile(FncScene& s)
    {
        ASSERT_EQ(m_func->compile(&s.in, m_world.get(), &s.bound, nullptr, m_device.get(), m_world->getAccelRef()), 0);
        uploadRecords(s);
    }
    void uploadRecords(FncScene& s)
    {
        kvn::Buffer<char>* records = m_world->getSceneBuffer(5);
        const int64_t bytes = static_cast<int64_t>(s.bound.m_shapeData.getSize() * sizeof(ShapeData));
        ASSERT_TRUE(records->setSize(bytes, false));
        m_device->copyH2D(records, s.bound.m_shapeData.getPtr(), bytes, 0, nullptr);
        m_device->waitForCompletion();
    }

    // Random segments across the scene, with a dead one and a NaN one.
    static std::vector<Ray> makeRays(int n, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-0.5f, 3.f), z(-1.f, 2.f);
        std::vector<Ray> rays(static_cast<size_t>(n));
        for (Ray& r : rays)
        {
            r.m_from = {u(rng), u(rng), z(rng), 1.f};
            r.m_to = {u(rng), u(rng), z(rng), 0.f};
        }
        rays[3].m_from.w = 0.f;
        rays[5].m_to.x = std::nanf("");
        return rays;
    }

    template <typename T>
    std::unique_ptr<kvn::Buffer<T>> upload(const std::vector<T>& v, int64_t extraBytes = 0)
    {
        auto b = std::make_unique<kvn::Buffer<T>>();
        b->allocate(m_device.get(), static_cast<int64_t>(v.size()) + extraBytes / static_cast<int64_t>(sizeof(T)));
        if (!v.empty()) m_device->copyH2D(b.get(), v.data(), static_cast<int64_t>(v.size() * sizeof(T)), 0, nullptr);
        m_device->waitForCompletion(); // the copy reads v until it is done
        return b;
    }
    // The rays as the path tracer holds them: array 0 of a structure-of-arrays
    // buffer (ray, then 16 bytes of differentials per element).
    std::unique_ptr<kvn::Buffer<Ray>> uploadRays(const std::vector<Ray>& rays)
    {
        const uint32_t n = static_cast<uint32_t>(rays.size());
        std::vector<char> bytes((32 + 48 * size_t(n) + 31) / 32 * 32, 0);
        const uint32_t header[8] = {(32u << 24) | n, (32u << 24) | 0u, (16u << 24) | 32u, 0, 0, 0, 0, 0};
        std::memcpy(bytes.data(), header, sizeof header);
        std::memcpy(bytes.data() + 32, rays.data(), rays.size() * sizeof(Ray));
        auto b = std::make_unique<kvn::Buffer<Ray>>();
        b->allocate(m_device.get(), static_cast<int64_t>(bytes.size() / sizeof(Ray)));
        m_device->copyH2D(b.get(), bytes.data(), static_cast<int64_t>(bytes.size()), 0, nullptr);
        m_device->waitForCompletion();
        return b;
    }
    template <typename T>
    std::vector<T> download(kvn::Buffer<T>& b, size_t n)
    {
        std::vector<T> v(n);
        m_device->copyD2H(v.data(), &b, static_cast<int64_t>(n * sizeof(T)), 0, nullptr);
        m_device->waitForCompletion();
        return v;
    }

    // Runs one case and compares every ray with the reference.
    void check(const FncScene& s, const FncCase& c, const std::vector<Ray>& rays)
    {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(rays.size());
        std::mt19937 rng(5);
        const uint32_t masks[] = {0xFFFFu, kFncPrimaryBit, kFncShadowBit, 0u};
        std::vector<int> flags(rays.size());
        for (int& f : flags) f = static_cast<int>(masks[rng() % 4]);
        // Indexed: every other ray, in reverse order.
        std::vector<int> map;
        for (int i = n - 1; i >= 0; i -= 2) map.push_back(i);
        const int launched = c.indexed ? static_cast<int>(map.size()) : n;

        auto rayBuf = uploadRays(rays);
        auto flagBuf = upload(flags);
        auto countBuf = upload(std::vector<int>{launched});
        auto mapBuf = upload(map);
        std::vector<Hit> sentinel(rays.size(), Hit{-7.f, -7, -7});
        auto hitBuf = upload(sentinel);
        // The caller's words, then 16 spill words for every ray.
        auto work = upload(std::vector<unsigned>(size_t(n) * (1 + m_func->getSpillEntries()), 0u));
        RayCastFuncBase::Option opt;
        opt.m_clippingPlane = c.plane;
        opt.m_renderLayerMask = c.layers;
        opt.m_workBuffer = work.get();
        kvn::ThreadsToExec launch{static_cast<uint32_t>(launched), 1, 64, 1};
        m_world->m_opaqueShadows = c.opaqueShadows;
        // An indexed shadow cast is asked for as the light connection does.
        if (c.shadow && c.indexed) opt.m_rayDepth = RayCastFuncBase::kShadowRayDepth;
        const int status =
            c.shadow && !c.indexed
                ? m_func->castShadowRays(m_world.get(), rayBuf.get(), hitBuf.get(), countBuf.get(), launch, opt)
            : c.indexed
                ? m_func->castRaysIndexed(m_world.get(), mapBuf.get(), rayBuf.get(), hitBuf.get(), countBuf.get(),
                                          launch, opt, c.perRayFlags && !c.shadow ? flagBuf.get() : nullptr)
                : m_func->castRays(m_world.get(), rayBuf.get(), hitBuf.get(), nullptr, countBuf.get(), launch, opt,
                                   c.perRayFlags ? flagBuf.get() : nullptr);
        m_world->m_opaqueShadows = false;
        ASSERT_EQ(status, RayCastFuncBase::kOk);
        const std::vector<Hit> hits = download(*hitBuf, rays.size());

        std::vector<bool> cast(rays.size(), !c.indexed);
        for (int i : map) cast[size_t(i)] = true;
        int compared = 0, hitCount = 0;
        for (int i = 0; i < n; ++i)
        {
            const Hit& h = hits[size_t(i)];
            ++compared;
            if (!cast[size_t(i)])
            {
                EXPECT_EQ(h.m_idx, -7) << "ray " << i << " was not in the index map";
                continue;
            }
            const Ray& r = rays[size_t(i)];
            const float4 d = r.m_to - r.m_from;
            if (r.m_from.w == 0.f || std::isnan(dot3(d, d)))
            {
                EXPECT_EQ(h.m_fraction, 1.f);
                EXPECT_EQ(h.m_idx, -1);
                EXPECT_EQ(h.m_subShapeIdx, -1);
                continue;
            }
            const uint32_t mask = c.shadow ? kFncShadowBit : c.perRayFlags ? uint32_t(flags[size_t(i)]) : 0xFFFFu;
            float fMin = 0.f, fInit = 1.f;
            const float4& p = c.plane;
            if (p.x != 0.f || p.y != 0.f || p.z != 0.f)
            {
                const float df = dot3(p, r.m_from) + p.w, dt = dot3(p, r.m_to) + p.w;
                if (df < 0.f && dt < 0.f)
                {
                    EXPECT_EQ(h.m_idx, -1) << "ray " << i << " lies behind the plane";
                    continue;
                }
                const float t = -df / dot3(p, d);
                if (t > 0.f && t < 1.f) (df < 0.f ? fMin : fInit) = t;
            }
            const FncRef ref = s.reference(r.m_from, r.m_to, mask, c.layers, fMin, fInit);
            if (ref.borderline)
            {
                --compared;
                continue;
            }
            if (ref.face < 0)
            {
                EXPECT_EQ(h.m_idx, -1) << "ray " << i << " hit shape " << h.m_subShapeIdx;
                EXPECT_NEAR(h.m_fraction, fInit, kFncTolerance) << "ray " << i;
                continue;
            }
            ++hitCount;
            // Any face on the segment answers an opaque shadow cast; the
            // others give the closest.
            if (!c.opaqueShadows)
            {
                EXPECT_NEAR(h.m_fraction, ref.t, kFncTolerance) << "ray " << i;
            }
            EXPECT_GE(h.m_fraction, ref.t - kFncTolerance) << "ray " << i;
            EXPECT_LE(h.m_fraction, fInit + kFncTolerance) << "ray " << i;
            ASSERT_GE(h.m_subShapeIdx, 0) << "ray " << i;
            ASSERT_LT(h.m_subShapeIdx, static_cast<int>(s.shapes.getSize()));
            // The face reported is crossed at the fraction reported (a tie
            // between two faces may name either).
            const ShapeBase& sh = *s.shapes[uint64_t(h.m_subShapeIdx)];
            ASSERT_GE(h.m_idx, 0);
            ASSERT_LT(h.m_idx, sh.getNElements());
            EXPECT_NEAR(FncScene::faceHit(sh, h.m_idx, sh.getVtxPtr(), r.m_from, r.m_to).t, h.m_fraction,
                        kFncTolerance)
                << "ray " << i;
        }
        // The comparison is not empty: most rays count and many hit.
        EXPECT_GT(compared, n * 9 / 10);
        EXPECT_GT(hitCount, launched / 20);
    }

    // The world adds its scene define to the shared options: put back after
    // the world is gone.
    tarneltest::KernelTextsGuard m_texts;
    CountedRef<WorldRTGpu> m_world;
    FatNodeRayCastFunc* m_func = nullptr;
};

TEST_F(FatNodeCastDevice, CastsMatchBruteForce)
{
    FncScene s;
    compile(s);
    EXPECT_EQ(m_func->getTempDataSizeInByte(), 64u);
    const std::vector<Ray> rays = makeRays(3000, 21);
    const float4 none = {0.f, 0.f, 0.f, 0.f};
    const FncCase cases[] = {
        {"closest, per-ray masks", false, true, none, 0xFFFFFFFFu, false},
        {"closest, no mask buffer", false, false, none, 0xFFFFFFFFu, false},
        {"shadow", true, false, none, 0xFFFFFFFFu, false},
        {"clipping plane", false, true, {1.f, 0.3f, -0.2f, -1.2f}, 0xFFFFFFFFu, false},
        {"render layer 2", false, false, none, 2u, false},
        {"indexed", false, true, none, 0xFFFFFFFFu, true},
        {"shadow, opaque scene", true, false, none, 0xFFFFFFFFu, false, true},
        {"indexed shadow, opaque scene", true, false, none, 0xFFFFFFFFu, true, true},
    };
    for (const FncCase& c : cases) check(s, c, rays);
}

// Segments that keep one or two coordinates take the box test that drops the
// NaN of a zero difference times an infinite inverse, through every wide
// node: the walk must still find what a brute-force search finds.
TEST_F(FatNodeCastDevice, AxisParallelCastsMatchBruteForce)
{
    FncScene s;
    compile(s);
    std::vector<Ray> rays = makeRays(3000, 22);
    for (size_t i = 0; i < rays.size(); ++i)
    {
        Ray& r = rays[i];
        // Along x alone, within a plane of constant x, along z alone.
        if (i % 3 != 0) r.m_to.x = r.m_from.x;
        if (i % 3 != 1) r.m_to.y = r.m_from.y;
        if (i % 3 == 0) r.m_to.z = r.m_from.z;
    }
    const float4 none = {0.f, 0.f, 0.f, 0.f};
    const FncCase cases[] = {
        {"closest, per-ray masks", false, true, none, 0xFFFFFFFFu, false},
        {"shadow, opaque scene", true, false, none, 0xFFFFFFFFu, false, true},
    };
    for (const FncCase& c : cases) check(s, c, rays);
}

TEST_F(FatNodeCastDevice, TransformUpdateThenCast)
{
    FncScene s;
    compile(s);
    // Move and turn an instance, grow the other: only the top tree is refit,
    // the records follow as the scene compiler writes them.
    s.ib.m_translation = {-0.5f, 0.2f, 1.f, 0.f};
    const float h = std::sqrt(0.5f);
    s.ib.m_quaternion = {0.f, 0.f, h, h};
    s.ia.m_scale = {1.5f, 1.5f, 1.5f, 1.f};
    m_func->updateTransform(s.shapes, m_world->getAccel(), 0.f);
    for (uint64_t i = 0; i < s.shapes.getSize(); ++i)
    {
        ShapeData& d = s.bound.m_shapeData[i];
        d.m_translation = s.shapes[i]->m_translation;
        d.m_quaternion = s.shapes[i]->m_quaternion;
        d.m_scale = s.shapes[i]->m_scale;
    }
    uploadRecords(s);
    check(s, {"after update", false, false, {0.f, 0.f, 0.f, 0.f}, 0xFFFFFFFFu, false}, makeRays(2000, 33));
}

// A world whose shapes all lie where their meshes are walks without placing
// the segment; a transform update that places shapes again brings the walk
// back into each shape's own space.
TEST_F(FatNodeCastDevice, UnplacedWorldThenPlacedShapes)
{
    FncScene s;
    for (ShapeBase* shape : s.shapes)
    {
        shape->m_translation = {0.f, 0.f, 0.f, 0.f};
        shape->m_quaternion = {0.f, 0.f, 0.f, 1.f};
        shape->m_scale = {1.f, 1.f, 1.f, 1.f};
    }
    // And a mesh of one quad across the others, whose tree is one leaf: the
    // walk enters it by the top leaf's link.
    PolygonMesh lone;
    addVertices(lone,
                {{-0.5f, -0.5f, 1.8f, 0.f}, {3.f, -0.5f, 1.8f, 0.f}, {3.f, 3.f, 1.8f, 0.f}, {-0.5f, 3.f, 1.8f, 0.f}});
    lone.m_faces.pushBack(makeFace({0, 1, 2, 3}));
    lone.compile();
    lone.m_sortedIdx = static_cast<uint32_t>(s.shapes.getSize());
    s.shapes.pushBack(&lone);
    ASSERT_EQ(s.bind(), 0);
    compile(s);
    const std::vector<Ray> rays = makeRays(2000, 41);
    const float4 none = {0.f, 0.f, 0.f, 0.f};
    const FncCase cases[] = {
        {"closest, per-ray masks", false, true, none, 0xFFFFFFFFu, false},
        {"shadow, opaque scene", true, false, none, 0xFFFFFFFFu, false, true},
    };
    for (const FncCase& c : cases) check(s, c, rays);

    s.b.m_translation = {1.5f, 0.f, 0.f, 0.f};
    const float h = std::sqrt(0.5f);
    s.ia.m_quaternion = {h, 0.f, 0.f, h};
    s.ib.m_scale = {0.5f, 2.f, 1.f, 1.f};
    m_func->updateTransform(s.shapes, m_world->getAccel(), 0.f);
    for (uint64_t i = 0; i < s.shapes.getSize(); ++i) refreshShapeTransform(*s.shapes[i], s.bound.m_shapeData[i]);
    uploadRecords(s);
    for (const FncCase& c : cases) check(s, c, rays);
}

// A mesh whose tree is a chain: triangles across the x axis at x = 2^k, so
// that every split peels off the farthest. A ray along +x visits the nearer
// side first and pushes one node per level, more than the standard 32 stack
// entries. It passes every triangle's empty half but that of face 2, which is
// pushed last: a stack that dropped its deep entries would lose that face.
TEST_F(FatNodeCastDevice, DeepTreeSpillsWithoutLoss)
{
    FncScene s;
    PolygonMesh chain;
    constexpr int kChain = 48;
    constexpr int kHitFace = 2;
    for (int k = 0; k < kChain; ++k)
    {
        const float x = std::ldexp(1.f, k);
        const int base = static_cast<int>(chain.m_vtx.getSize());
        // The half y + (z + 5) <= 0 of the square [-1, 1]^2 below the
        // scene; face 2 takes the other half, in the same box.
        if (k == kHitFace)
            addVertices(chain, {{x, 1, -4, 0}, {x, 1, -6, 0}, {x, -1, -4, 0}});
        else
            addVertices(chain, {{x, -1, -6, 0}, {x, 1, -6, 0}, {x, -1, -4, 0}});
        chain.m_faces.pushBack(makeFace({base, base + 1, base + 2}));
    }
    chain.compile();
    chain.m_sortedIdx = static_cast<uint32_t>(s.shapes.getSize());
    s.shapes.pushBack(&chain);
    ASSERT_EQ(s.bind(), 0);
    compile(s);
    EXPECT_GT(m_func->getSpillEntries(), FatNodeRayCastFunc::kMinSpillEntries);
    EXPECT_EQ(m_func->getTempDataSizeInByte(), 4u * m_func->getSpillEntries());

    // Rays along +x from before the first face (below the other shapes),
    // beside random ones.
    std::vector<Ray> rays = makeRays(512, 8);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.1f, 0.5f);
    const float far = std::ldexp(1.f, kChain + 1);
    for (size_t i = 10; i < 138; ++i)
    {
        const float y = u(rng), z = u(rng) - 5.f;
        rays[i] = {{-0.6f, y, z, 1.f}, {far, y, z, 0.f}};
    }
    check(s, {"deep tree", false, false, {0.f, 0.f, 0.f, 0.f}, 0xFFFFFFFFu, false}, rays);
    // Only face 2 lies in the way.
    auto rayBuf = uploadRays(rays);
    auto countBuf = upload(std::vector<int>{512});
    auto hitBuf = upload(std::vector<Hit>(512));
    auto work = upload(std::vector<unsigned>(512 * (1 + m_func->getSpillEntries()), 0u));
    RayCastFuncBase::Option opt;
    opt.m_workBuffer = work.get();
    kvn::ThreadsToExec launch{512, 1, 64, 1};
    m_func->castRays(m_world.get(), rayBuf.get(), hitBuf.get(), nullptr, countBuf.get(), launch, opt, nullptr);
    const std::vector<Hit> hits = download(*hitBuf, 512);
    const int chainShape = static_cast<int>(s.shapes.getSize() - 1);
    for (size_t i = 10; i < 138; ++i)
    {
        EXPECT_EQ(hits[i].m_subShapeIdx, chainShape) << "ray " << i;
        EXPECT_EQ(hits[i].m_idx, kHitFace) << "ray " << i;
    }
}

TEST_F(FatNodeCastDevice, EmptySceneClearsEveryHit)
{
    FncScene s;
    Array<ShapeBase*> none;
    SceneProcessingInputs in;
    in.m_shapes = &none;
    ASSERT_EQ(m_func->compile(&in, m_world.get(), &s.bound, nullptr, m_device.get(), m_world->getAccelRef()), 0);
    EXPECT_EQ(m_world->getAccel()->getGpuMemoryUsage(), 0u);
    const std::vector<Ray> rays = makeRays(100, 4);
    auto rayBuf = uploadRays(rays);
    auto countBuf = upload(std::vector<int>{100});
    auto hitBuf = upload(std::vector<Hit>(100, Hit{-7.f, -7, -7}));
    kvn::ThreadsToExec launch{100, 1, 64, 1};
    EXPECT_EQ(m_func->castRays(m_world.get(), rayBuf.get(), hitBuf.get(), nullptr, countBuf.get(), launch,
                               RayCastFuncBase::Option{}, nullptr),
              RayCastFuncBase::kOk);
    for (const Hit& h : download(*hitBuf, 100))
    {
        EXPECT_EQ(h.m_fraction, 1.f);
        EXPECT_EQ(h.m_idx, -1);
        EXPECT_EQ(h.m_subShapeIdx, -1);
    }
}

// A traversal program that does not build fails the cast and leaves no
// stale hits behind for the stages after it: every hit is cleared.
TEST_F(FatNodeCastDevice, TraversalThatDoesNotBuildClearsEveryHit)
{
    FncScene s;
    compile(s);
    char* options = KernelSettings::s_clCompileOption;
    const size_t used = std::strlen(options);
    std::snprintf(options + used, KernelSettings::kCompileOptionSize - used, " -D FN_SPILL_STACK=(");
    const std::vector<Ray> rays = makeRays(100, 5);
    auto rayBuf = uploadRays(rays);
    auto countBuf = upload(std::vector<int>{100});
    auto hitBuf = upload(std::vector<Hit>(100, Hit{-7.f, 1 << 30, 1 << 30}));
    kvn::ThreadsToExec launch{100, 1, 64, 1};
    EXPECT_EQ(m_func->castRays(m_world.get(), rayBuf.get(), hitBuf.get(), nullptr, countBuf.get(), launch,
                               RayCastFuncBase::Option{}, nullptr),
              RayCastFuncBase::kKernelMissing);
    for (const Hit& h : download(*hitBuf, 100))
    {
        EXPECT_EQ(h.m_fraction, 1.f);
        EXPECT_EQ(h.m_idx, -1);
        EXPECT_EQ(h.m_subShapeIdx, -1);
    }
}

// Curves go through the caster's own curve caster after the mesh walk: a
// curve in front of a quad wins, one behind it stays hidden, and a list of
// curves only still finds them.
TEST_F(FatNodeCastDevice, CurveHitsJoinTheMeshWalk)
{
    PolygonMesh quad;
    makeUnitQuad(quad);
    quad.compile();
    // A straight curve along x at y = 0.5, half a unit above the quad.
    CurveShape curve;
    float4 p[4];
    for (int k = 0; k < 4; ++k) p[k] = {0.1f + 0.8f * static_cast<float>(k) / 3.f, 0.5f, 0.5f, static_cast<float>(k)};
    curve.pushback(p[0], p[1], p[2], p[3], 0.05f, 0.05f, {0.f, 0.f});
    curve.calculateAndApplyOffset();
    curve.computeAabbsForElements();

    struct Probe
    {
        float4 from, to;
        int shape; // -1 none; 0 the quad; 1 the curve (in the mixed list)
    };
    const std::vector<Probe> probes = {
        {{0.3f, 0.5f, 2.f, 1.f}, {0.3f, 0.5f, -2.f, 0.f}, 1},  // curve above the quad
        {{0.3f, 0.2f, 2.f, 1.f}, {0.3f, 0.2f, -2.f, 0.f}, 0},  // beside the curve: the quad
        {{0.3f, 0.5f, -2.f, 1.f}, {0.3f, 0.5f, 2.f, 0.f}, 0},  // from below: the quad hides the curve
        {{5.f, 5.f, 2.f, 1.f}, {5.f, 5.f, -2.f, 0.f}, -1}};
    std::vector<Ray> rays;
    for (const Probe& pr : probes) rays.push_back({pr.from, pr.to});

    for (const bool curvesOnly : {false, true})
    {
        SCOPED_TRACE(curvesOnly ? "curves only" : "quad and curve");
        Array<ShapeBase*> shapes;
        if (!curvesOnly) shapes.pushBack(&quad);
        shapes.pushBack(&curve);
        for (uint64_t i = 0; i < shapes.getSize(); ++i) shapes[i]->m_sortedIdx = static_cast<uint32_t>(i);
        SceneProcessingInputs in;
        in.m_shapes = &shapes;
        BindedShapes bound;
        ASSERT_EQ(bindGeometry(&in, nullptr, &bound), 0);
        ASSERT_EQ(m_func->compile(&in, m_world.get(), &bound, nullptr, m_device.get(), m_world->getAccelRef()), 0);
        kvn::Buffer<char>* records = m_world->getSceneBuffer(5);
        const int64_t bytes = static_cast<int64_t>(bound.m_shapeData.getSize() * sizeof(ShapeData));
        ASSERT_TRUE(records->setSize(bytes, false));
        m_device->copyH2D(records, bound.m_shapeData.getPtr(), bytes, 0, nullptr);
        m_device->waitForCompletion();

        auto rayBuf = uploadRays(rays);
        auto countBuf = upload(std::vector<int>{static_cast<int>(rays.size())});
        auto hitBuf = upload(std::vector<Hit>(rays.size(), Hit{-7.f, -7, -7}));
        kvn::ThreadsToExec launch{static_cast<uint32_t>(rays.size()), 1, 64, 1};
        m_func->castRays(m_world.get(), rayBuf.get(), hitBuf.get(), nullptr, countBuf.get(), launch,
                         RayCastFuncBase::Option{}, nullptr);
        const std::vector<Hit> hits = download(*hitBuf, rays.size());
        const int curveShape = curvesOnly ? 0 : 1;
        for (size_t i = 0; i < probes.size(); ++i)
        {
            SCOPED_TRACE(i);
            int want = probes[i].shape;
            if (curvesOnly && want == 0) want = i == 2 ? 1 : -1; // without the quad, from below meets the curve
            if (want == -1)
            {
                EXPECT_EQ(hits[i].m_idx, Hit::kNoHit);
                EXPECT_EQ(hits[i].m_fraction, 1.f);
            }
            else if (want == 1)
            {
                EXPECT_EQ(hits[i].m_idx, Hit::kCurveHit);
                EXPECT_EQ(hits[i].m_subShapeIdx, curveShape);
                // The curve's surface lies 0.05 off its axis at z = 0.5.
                const float wantT = i == 2 ? (2.f + 0.45f) / 4.f : (2.f - 0.55f) / 4.f;
                EXPECT_NEAR(hits[i].m_fraction, wantT, 2e-3f);
            }
            else
            {
                EXPECT_GE(hits[i].m_idx, 0);
                EXPECT_EQ(hits[i].m_subShapeIdx, 0);
                EXPECT_NEAR(hits[i].m_fraction, 0.5f, 1e-4f);
            }
        }
    }
}

// The device build of the shared records has the host's bytes.
TEST_F(FatNodeCastDevice, DeviceRecordLayoutsMatchTheHost)
{
    const std::string text = ClKernels::program({"ClCompat.h", "RayCastIntersect.h"}) + R"CL(
#define FNC_OFFSET(v, f) (uint)((char*)&v.f - (char*)&v)
__kernel void fncLayout(__global uint* out)
{
    ShapeData s;
    HitNormal n;
    Face f;
    out[0] = sizeof(Ray); out[1] = sizeof(Hit); out[2] = sizeof(HitNormal); out[3] = sizeof(Face);
    out[4] = sizeof(ShapeData); out[5] = FNC_OFFSET(s, m_rootIdx); out[6] = FNC_OFFSET(s, m_flags);
    out[7] = FNC_OFFSET(s, m_renderLayerMask); out[8] = FNC_OFFSET(s, m_faceIndexShift);
    out[9] = FNC_OFFSET(s, m_nVtxValueSets); out[10] = FNC_OFFSET(n, m_vtxValues);
    out[11] = FNC_OFFSET(f, m_type);
}
)CL";
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelTest/FatNodeLayout", "fncLayout", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);
    kvn::Buffer<uint32_t> out;
    out.allocate(m_device.get(), 12);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&out, 0}};
    launcher.setBuffers(buffers, 1);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(1, 1, 1, 1, nullptr, ms), CL_SUCCESS);
    const std::vector<uint32_t> got = download(out, 12);
    const uint32_t want[] = {sizeof(Ray),
                             sizeof(Hit),
                             sizeof(HitNormal),
                             sizeof(FullFace),
                             sizeof(ShapeData),
                             offsetof(ShapeData, m_rootIdx),
                             offsetof(ShapeData, m_flags),
                             offsetof(ShapeData, m_renderLayerMask),
                             offsetof(ShapeData, m_faceIndexShift),
                             offsetof(ShapeData, m_nVtxValueSets),
                             offsetof(HitNormal, m_vtxValues),
                             offsetof(FullFace, m_type)};
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(got[k], want[k]) << "entry " << k;
}
// The unit normals of the hit attributes have normalize's bytes: for lengths
// it takes as they are (one sum of squares, one reciprocal square root) and
// for the vectors it rescales or keeps (zero, tiny, huge, infinite and NaN
// components), whatever the fourth component holds. The bytes compared are
// those of the runtime the tests run on: another runtime's normalize may
// round its short path differently, and would then differ in the last bit.
TEST_F(FatNodeCastDevice, AttributeNormalsHaveTheBytesOfNormalize)
{
    using namespace ClKernels;
    const ProgramSources& list = programSources(KernelProgram::RayCastFatNodeKernels);
    std::vector<const char*> texts;
    for (const KernelSourceName name : list.names)
        for (const char* t : kernelSourceTexts(name)) texts.push_back(t);
    ASSERT_FALSE(texts.empty());
    const char* kernelText = R"CL(
__kernel void fncNormals(__global const float4* in, __global float4* out)
{
    const int i = get_global_id(0);
    const float4 v = in[i];
    out[2 * i] = HitAttributes_normalize(v);
    out[2 * i + 1] = normalize((float4)(v.x, v.y, v.z, 0.f));
}
)CL";
    texts.push_back(kernelText);
    // The casts' own options: denormals flushed as they flush them.
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelTest/FatNodeNormals", "fncNormals", KernelSettings::s_clCompileOption, texts.data(),
                            static_cast<int32_t>(texts.size()), nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    const float inf = INFINITY, nan = std::nanf(""), big = 3e38f, tiny = 1e-30f;
    std::vector<float4> in = {
        {0, 1, 0, 0},      {0, 0, -2, 7},     {3, 4, 0, 0},      {1e-19f, 2e-19f, 0, 0}, {tiny, 0, 0, 0},
        {0, 0, 0, 0},      {0, 0, 0, 5},      {big, big, 0, 0},  {1e19f, 1e19f, 1e19f, 0}, {1e-20f, -3e-20f, 2e-20f, 0},
        {inf, 1, 0, 0},    {-inf, inf, 0, 0}, {nan, 1, 0, 0},    {1.17549435e-38f, 0, 0, 0}, {1.8446743e19f, 0, 0, 0},
        {1.0842022e-19f, 0, 0, 0}};
    // And vectors of every scale in between, each component signed at random.
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> mantissa(-1.f, 1.f);
    std::uniform_int_distribution<int> exponent(-70, 70);
    for (int k = 0; k < 4000; ++k)
    {
        const float scale = std::ldexp(1.f, exponent(rng));
        in.push_back({mantissa(rng) * scale, mantissa(rng) * scale, mantissa(rng) * scale, mantissa(rng)});
    }
    const std::unique_ptr<kvn::Buffer<float4>> inBuf = upload(in);
    kvn::Buffer<float4> out;
    out.allocate(m_device.get(), static_cast<int64_t>(2 * in.size()));
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{inBuf.get(), 0}, {&out, 0}};
    launcher.setBuffers(buffers, 2);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(static_cast<int32_t>(in.size()), 1, 1, 1, nullptr, ms), CL_SUCCESS);
    const std::vector<float4> got = download(out, 2 * in.size());
    for (size_t k = 0; k < in.size(); ++k)
        EXPECT_EQ(std::memcmp(&got[2 * k], &got[2 * k + 1], sizeof(float4)), 0)
            << "vector " << k << " (" << in[k].x << ", " << in[k].y << ", " << in[k].z << "): " << got[2 * k].x
            << " " << got[2 * k].y << " " << got[2 * k].z << " against " << got[2 * k + 1].x << " "
            << got[2 * k + 1].y << " " << got[2 * k + 1].z;
}

// A host device that refuses every allocation.
class FncRefusingDevice : public kvn::DeviceHost
{
public:
    void allocate(kvn::BufferBase* buffer, int64_t, kvn::BufferBase::BufferType) override { buffer->m_device = this; }
};

// Compile on the host: a refused node buffer gives status 2 and leaves no
// structure behind; a good one sets the root; a copy for another device keeps
// the root and the spill size but nothing else.
TEST(FatNodeCastHost, CompileStatusesAndCopy)
{
    FncScene s;
    FncRefusingDevice refusing;
    kvn::DeviceHost host; // outlives the accels made on it
    FatNodeRayCastFunc func;
    RayCastAccelBase* accel = nullptr;
    EXPECT_EQ(func.compile(&s.in, nullptr, &s.bound, nullptr, &refusing, accel), 2);
    std::unique_ptr<RayCastAccelBase> own(accel);
    EXPECT_EQ(func.getRootIdx(), 0u);
    // A refit after the failure touches nothing.
    func.updateTransform(s.shapes, accel, 0.f);

    own.reset();
    accel = nullptr;
    const int status = func.compile(&s.in, nullptr, &s.bound, nullptr, &host, accel);
    own.reset(accel);
    ASSERT_EQ(status, 0);
    const uint32_t root = func.getRootIdx();
    EXPECT_GT(root, 0u);
    EXPECT_EQ(s.bound.m_shapeData[2].m_rootIdx, s.bound.m_shapeData[0].m_rootIdx); // instance shares its parent's tree
    // The bottom trees, then the top tree: one four-child node (two slots)
    // over a leaf per shape.
    EXPECT_EQ(accel->getGpuMemoryUsage(), 64u * (root + 2 + s.shapes.getSize()));

    std::unique_ptr<RayCastFuncBase> copy(func.copy(&host));
    ASSERT_NE(copy.get(), &func);
    EXPECT_EQ(copy->getRootIdx(), root);
    EXPECT_EQ(copy->getTempDataSizeInByte(), func.getTempDataSizeInByte());
}

// The world takes the fat-node caster with a single reference and swaps it
// through setRayCastFunc.
TEST(FatNodeCastHost, WorldHoldsItsCaster)
{
    kvn::DeviceHost host;
    tarneltest::KernelTextsGuard texts; // the world adds its scene define to the shared options
    CountedRef<WorldRTGpu> world;
    world.adopt(new WorldRTGpu(&host, nullptr));
    RayCastFuncBase* first = world->getRayCastFunc();
    ASSERT_NE(dynamic_cast<FatNodeRayCastFunc*>(first), nullptr);
    EXPECT_EQ(first->getRefCount(), 0);
    EXPECT_EQ(world->getAccel(), nullptr);
    CountedRef<RayCastFuncBase> other;
    other.adopt(new FatNodeRayCastFunc());
    world->setRayCastFunc(other.get());
    EXPECT_EQ(world->getRayCastFunc(), other.get());
    EXPECT_EQ(other->getRefCount(), 1);
}
} // namespace
