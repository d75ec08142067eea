// The two-level caster on the host device: its pools and segment maps, the
// compile by change counter, and the host ray cast against brute force.
#include "RayCast/RayCastImpl.h"
#include "RayCast/RayCastSimple.h"
#include "RayCastSceneFixture.h"

#include "Gpu/FakeDevices.h"

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace raycasttest
{
namespace
{
struct DeviceDeleter
{
    void operator()(kvn::Device* d) const { kvn::DeviceUtils::deallocate(d); }
};
using DevicePtr = std::unique_ptr<kvn::Device, DeviceDeleter>;

// The scene most tests cast into: a jittered grid of quads and triangles, a
// rotated and scaled instance of it, a one-triangle mesh, a sphere light and
// a disk light.
struct MixedScene
{
    CastScene s;
    PolygonMesh* grid = nullptr;
    PolygonMesh* single = nullptr;
    InstancedShape* inst = nullptr;

    MixedScene()
    {
        std::vector<float> v;
        Corners c;
        raycasttest::grid(6, 5, v, c, 7);
        grid = s.mesh(v, c);
        const float a = 0.6f;
        inst = s.instance(grid, float4{1.f, -2.f, 3.f, 0.f}, float4{std::sin(a / 2), 0.f, 0.f, std::cos(a / 2)},
                          float4{0.5f, 1.5f, 1.f, 0.f});
        single = s.mesh({-3.f, 0.f, 1.f, -1.f, 0.f, 1.f, -2.f, 2.f, 1.f}, Corners{{3}, {0, 1, 2}}, false, false);
        s.sphere(float4{3.f, 2.f, 2.f, 0.f}, 0.7f);
        const float b = 0.4f;
        s.disk(float4{-2.f, 3.f, -1.f, 0.f}, float4{0.f, std::sin(b / 2), 0.f, std::cos(b / 2)}, 1.2f);
        s.list();
        s.refreshHeaders(s.m_headers);
    }
};

// The jittered grid whose corners take their normals from a table of
// hostile halves: zeros of both signs, quiet and signalling NaNs, an
// infinity, subnormals, lengths far from one, and unit ones.
// Even faces take one entry at every corner, odd ones a mix of entries. A
// rotated and scaled instance of it, and beside them a grid without
// normals and its instance.
struct HostileNormalScene
{
    CastScene s;

    HostileNormalScene()
    {
        static constexpr u16 kTable[][3] = {
            {0x0000, 0x0000, 0x0000}, // +0
            {0x8000, 0x8000, 0x8000}, // -0
            {0x7e00, 0x3c00, 0x0000}, // quiet NaN
            {0x3c00, 0x7d00, 0x3c00}, // signalling NaN
            {0x0000, 0x7c00, 0x3c00}, // infinity
            {0x0001, 0x0003, 0x8002}, // subnormals
            {0x03ff, 0x0000, 0x83ff}, // the largest subnormals
            {0x7bff, 0x0000, 0x7bff}, // the largest finite halves
            {0x4200, 0x0000, 0x4400}, // (3, 0, 4)
            {0x0002, 0x0002, 0x8002}, // FLT_EPSILON exactly
            {0x0000, 0x0000, 0x3c00}, // unit
            {0x39a8, 0xb9a8, 0x0000}, // near unit, tilted
        };
        constexpr int kEntries = int(sizeof(kTable) / sizeof(kTable[0]));
        std::vector<float> v;
        Corners c;
        raycasttest::grid(6, 5, v, c, 3);
        PolygonMesh* grid = s.mesh(v, c);
        grid->normals().setSize(uint64_t(kEntries) * 3);
        for (int e = 0; e < kEntries; ++e)
            for (int a = 0; a < 3; ++a) grid->normals()[3 * uint64_t(e) + uint64_t(a)].setBits(kTable[e][a]);
        std::vector<int32_t> normalIdx;
        for (size_t f = 0; f < c.counts.size(); ++f)
            for (int k = 0; k < c.counts[f]; ++k)
                normalIdx.push_back(int32_t(f % 2 == 0 ? f % kEntries : (f + 5 * size_t(k)) % kEntries));
        grid->setIndices(PolygonMesh::INDEX_NORMAL, normalIdx.data(), c.counts.data(), int32_t(c.counts.size()), 4);
        const float a = 0.6f;
        s.instance(grid, float4{1.f, -2.f, 3.f, 0.f}, float4{std::sin(a / 2), 0.f, 0.f, std::cos(a / 2)},
                   float4{0.5f, 1.5f, 1.f, 0.f});
        std::vector<float> w;
        Corners d;
        raycasttest::grid(3, 3, w, d, 5);
        for (size_t k = 0; k < w.size(); k += 3) w[k] -= 3.5f, w[k + 2] += 1.f;
        PolygonMesh* bare = s.mesh(w, d, false);
        const float b = 0.3f;
        s.instance(bare, float4{-1.f, 3.f, 0.5f, 0.f}, float4{0.f, 0.f, std::sin(b / 2), std::cos(b / 2)},
                   float4{1.f, 1.f, 1.f, 0.f});
        s.list();
        s.refreshHeaders(s.m_headers);
    }
};

std::mt19937& rng()
{
    static std::mt19937 r(12345);
    return r;
}

// A segment from somewhere above or around the scene towards a point of it.
void randomSegment(float4& from, float4& dir, float& t)
{
    std::uniform_real_distribution<float> u(0.f, 1.f);
    from = float4{-4.f + 12.f * u(rng()), -4.f + 12.f * u(rng()), -3.f + 10.f * u(rng()), 0.f};
    const float4 target{-3.f + 10.f * u(rng()), -2.f + 8.f * u(rng()), -1.f + 4.f * u(rng()), 0.f};
    dir = target - from;
    t = 0.3f + 1.5f * u(rng());
}

class HostCaster : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_device.reset(makeHostDevice());
        ASSERT_TRUE(m_device);
    }
    DevicePtr m_device;
};
} // namespace

TEST_F(HostCaster, FreshCasterHasPoolsAndNoRoot)
{
    RayCastSimple caster(m_device.get());
    EXPECT_EQ(TN_INVALID_IDX, caster.getBvhRootOffset());
    EXPECT_NE(nullptr, caster.getBuffer(RayCastBase::BUFFER_FACE));
    EXPECT_NE(nullptr, caster.getBuffer(RayCastBase::BUFFER_VTX));
    EXPECT_NE(nullptr, caster.getBuffer(RayCastBase::BUFFER_BVH));
    EXPECT_EQ(nullptr, caster.getBuffer(RayCastBase::BufferType(3)));
    EXPECT_FALSE(caster.hasOoc());
    EXPECT_EQ(128, caster.impl().m_hits->getSize());
}

TEST_F(HostCaster, HostCastEqualsBruteForce)
{
    MixedScene m;
    RayCastSimple caster(m_device.get());
    caster.compile(m_device.get(), &m.s.m_factory, m.s.m_headers.data(), m.s.list());
    ASSERT_NE(TN_INVALID_IDX, caster.getBvhRootOffset());
    kvn::Buffer<char> headers;
    uploadHeaders(m_device.get(), headers, m.s.m_headers);

    int hits = 0, lights = 0, seconds = 0;
    for (int r = 0; r < 3000; ++r)
    {
        float4 from, dir;
        float t;
        randomSegment(from, dir, t);
        const double f[3] = {from.x, from.y, from.z};
        const double to[3] = {from.x + double(dir.x) * t, from.y + double(dir.y) * t, from.z + double(dir.z) * t};
        const Expected e = m.s.bruteForce(f, to);
        float4 transmission{1.f, 1.f, 1.f, 1.f};
        const ShaderInputs got =
            caster.castRay(from, dir, t, 0.f, XF_VISIBLE_ALL, &transmission, &headers, nullptr, TN_INVALID_IDX);
        SCOPED_TRACE(::testing::Message() << "ray " << r);
        ASSERT_EQ(e.shape, got.m_shapeIdx);
        if (e.shape == TN_INVALID_IDX) continue;
        ++hits;
        lights += m.s.m_headers[e.shape].m_type == Tarnel::NODE_LIGHT;
        seconds += e.second;
        EXPECT_EQ(e.face, got.m_primIdx);
        EXPECT_NEAR(e.fraction, got.cone.m_t / t, 1e-5);
        EXPECT_NEAR(1.f, length3(got.m_ng), 1e-4) << "geometric normals are unit length";
        EXPECT_NEAR(f[0] + (to[0] - f[0]) * e.fraction, got.m_p.x, 1e-3);
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(lights, 10);
    EXPECT_GT(seconds, 50);
}

namespace
{
// A cast through a view fills what the plain entry fills, bit for bit, and
// so does one whose walk and fill read the pools instead of the tree copies
// (the corners and normals as the face and vertex pools give them, the
// geometric normal computed from the corners); a lighting fill of a hit's
// material keeps the lighting fields of that record and leaves the rest
// zero (the area ratio 1). Returns the hits on meshes and, of them, the
// hits whose shading normal is the geometric one.
void checkViewFills(kvn::Device* device, CastScene& scene, int& hits, int& geometric)
{
    RayCastSimple caster(device);
    kvn::Buffer<char> headers;
    uploadHeaders(device, headers, scene.m_headers);
    EXPECT_EQ(nullptr, caster.hostView(&headers, nullptr).m_bvh) << "no tree before the compile";
    caster.compile(device, &scene.m_factory, scene.m_headers.data(), scene.list());
    uploadHeaders(device, headers, scene.m_headers);
    const RayCastSimple::HostView view = caster.hostView(&headers, nullptr);
    ASSERT_NE(nullptr, view.m_bvh);
    ASSERT_NE(nullptr, view.m_trees);
    ASSERT_NE(nullptr, view.m_top);
    RayCastSimple::HostView pools = view;
    pools.m_trees = nullptr;
    pools.m_top = nullptr;
    const u8 lighting[2] = {1, 1}, whole[2] = {0, 0};

    hits = geometric = 0;
    int textured = 0;
    for (int r = 0; r < 2000; ++r)
    {
        float4 from, dir;
        float t;
        randomSegment(from, dir, t);
        SCOPED_TRACE(::testing::Message() << "ray " << r);
        float4 t0{1.f, 1.f, 1.f, 1.f}, t1 = t0, t2 = t0, t3 = t0;
        const ShaderInputs plain =
            caster.castRay(from, dir, t, 0.f, XF_VISIBLE_ALL, &t0, &headers, nullptr, TN_INVALID_IDX);
        const ShaderInputs viewed =
            caster.castRay(view, from, dir, t, 0.f, XF_VISIBLE_ALL, &t1, TN_INVALID_IDX, HitFill{whole, 2});
        ASSERT_EQ(0, std::memcmp(&plain, &viewed, sizeof(plain)));
        for (const u8* fill : {whole, lighting})
        {
            float4 a{1.f, 1.f, 1.f, 1.f}, b = a;
            const ShaderInputs copies =
                caster.castRay(view, from, dir, t, 0.f, XF_VISIBLE_ALL, &a, TN_INVALID_IDX, HitFill{fill, 2});
            const ShaderInputs read =
                caster.castRay(pools, from, dir, t, 0.f, XF_VISIBLE_ALL, &b, TN_INVALID_IDX, HitFill{fill, 2});
            ASSERT_EQ(0, std::memcmp(&copies, &read, sizeof(read))) << "lighting " << (fill == lighting);
        }
        const ShaderInputs lit =
            caster.castRay(view, from, dir, t, 0.f, XF_VISIBLE_ALL, &t2, TN_INVALID_IDX, HitFill{lighting, 2});
        // A material beyond the table's count is filled whole.
        const ShaderInputs beyond =
            caster.castRay(view, from, dir, t, 0.f, XF_VISIBLE_ALL, &t3, TN_INVALID_IDX, HitFill{lighting, 0});
        ASSERT_EQ(0, std::memcmp(&plain, &beyond, sizeof(plain)));
        ASSERT_EQ(0, std::memcmp(&t0, &t2, sizeof(t0)));
        if (plain.m_shapeIdx == TN_INVALID_IDX || scene.m_headers[plain.m_shapeIdx].m_type == Tarnel::NODE_LIGHT)
        {
            ASSERT_EQ(0, std::memcmp(&plain, &lit, sizeof(plain)));
            continue;
        }
        ++hits;
        geometric += std::memcmp(&plain.m_ns, &plain.m_ng, sizeof(float4)) == 0;
        textured += plain.m_uv[0] != 0 || plain.m_uv[1] != 0;
        ShaderInputs want = plain;
        want.m_origin = want.m_dpdu = want.m_dpdv = float4{0.f, 0.f, 0.f, 0.f};
        for (int k = 0; k < 4; ++k) want.m_uv[k] = want.m_uv1[k] = 0;
        want.cone.m_ta_pa = 1.f;
        ASSERT_EQ(0, std::memcmp(&want, &lit, sizeof(want)));
    }
    EXPECT_GT(textured, 100) << "whole fills with texture coordinates to drop";
}
} // namespace

TEST_F(HostCaster, ViewCastsFillWholeOrLightingRecords)
{
    MixedScene m;
    int hits = 0, geometric = 0;
    checkViewFills(m_device.get(), m.s, hits, geometric);
    EXPECT_GT(hits, 300);
}

// The same over corner normals that are zero, NaN, infinite, subnormal or
// far from unit length, on a shape with and without placement.
TEST_F(HostCaster, ViewCastsFillTheSameRecordsOverHostileNormals)
{
    HostileNormalScene m;
    int hits = 0, geometric = 0;
    checkViewFills(m_device.get(), m.s, hits, geometric);
    EXPECT_GT(hits, 300);
    EXPECT_GT(geometric, 50) << "unusable normals give way to the geometric one";
    EXPECT_GT(hits - geometric, 50) << "usable ones are turned and normalised";
}

TEST_F(HostCaster, EdgeCasesOfTheTraversal)
{
    MixedScene m;
    RayCastSimple caster(m_device.get());
    caster.compile(m_device.get(), &m.s.m_factory, m.s.m_headers.data(), m.s.list());
    kvn::Buffer<char> headers;
    uploadHeaders(m_device.get(), headers, m.s.m_headers);
    const float4 down{0.f, 0.f, -1.f, 0.f};
    auto cast = [&](float4 from, float4 dir, float t, u32 flags = XF_VISIBLE_ALL, u32 ignore = TN_INVALID_IDX) {
        float4 tr{1.f, 1.f, 1.f, 1.f};
        return caster.castRay(from, dir, t, 0.f, flags, &tr, &headers, nullptr, ignore);
    };
    // The one-triangle mesh lies in z = 1 over (-3..-1, 0..2).
    const float4 above{-2.f, 0.5f, 3.f, 0.f};
    EXPECT_EQ(m.single->getXformId(), cast(above, down, 5.f).m_shapeIdx);
    EXPECT_EQ(TN_INVALID_IDX, cast(above, down, 1.9f).m_shapeIdx) << "segment ends before the surface";
    EXPECT_EQ(TN_INVALID_IDX, cast(above, down, 5.f, XF_VISIBLE_ALL, m.single->getXformId()).m_shapeIdx)
        << "ignored node";
    // A segment starting on the surface does not hit it at fraction 0.
    const ShaderInputs onSurface = cast(float4{-2.f, 0.5f, 1.f, 0.f}, down, 5.f);
    EXPECT_NE(m.single->getXformId(), onSurface.m_shapeIdx);
    EXPECT_EQ(TN_INVALID_IDX, cast(above, down, 5.f, XF_IGNORE_CONTOUR).m_shapeIdx) << "invisible to the class";
}

TEST_F(HostCaster, OneLeafTopLevelAndEmptyScene)
{
    CastScene s;
    PolygonMesh* only = s.mesh({0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f}, Corners{{4}, {0, 1, 2, 3}});
    s.list();
    s.refreshHeaders(s.m_headers);
    RayCastSimple caster(m_device.get());
    caster.compile(m_device.get(), &s.m_factory, s.m_headers.data(), s.list());
    EXPECT_EQ(BVH_LEAF_FLAG, caster.getBvhRootOffset() & BVH_LEAF_FLAG);
    kvn::Buffer<char> headers;
    uploadHeaders(m_device.get(), headers, s.m_headers);
    float4 tr{1.f, 1.f, 1.f, 1.f};
    const ShaderInputs hit = caster.castRay(float4{0.25f, 0.75f, 1.f, 0.f}, float4{0.f, 0.f, -2.f, 0.f}, 1.f, 0.f,
                                            XF_VISIBLE_ALL, &tr, &headers, nullptr, TN_INVALID_IDX);
    EXPECT_EQ(only->getXformId(), hit.m_shapeIdx);
    EXPECT_NEAR(0.5f, hit.cone.m_t, 1e-6);

    Tarnel::Array<const TransformNode*, 128> none;
    caster.compile(m_device.get(), &s.m_factory, s.m_headers.data(), none);
    EXPECT_EQ(TN_INVALID_IDX, caster.getBvhRootOffset());
    EXPECT_EQ(TN_INVALID_IDX, caster.castRay(float4{0.25f, 0.75f, 1.f, 0.f}, float4{0.f, 0.f, -2.f, 0.f}, 1.f, 0.f,
                                             XF_VISIBLE_ALL, &tr, &headers, nullptr, TN_INVALID_IDX)
                                  .m_shapeIdx);
}

TEST_F(HostCaster, TransmissionOncePerTriangleAndSkippedPerfectTransmitters)
{
    // Two parallel quads (four triangles) crossed by one vertical segment.
    CastScene s;
    PolygonMesh* a = s.mesh({0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 2.f, 2.f, 0.f, 0.f, 2.f, 0.f}, Corners{{4}, {0, 1, 2, 3}});
    PolygonMesh* b = s.mesh({0.f, 0.f, 1.f, 2.f, 0.f, 1.f, 2.f, 2.f, 1.f, 0.f, 2.f, 1.f}, Corners{{4}, {0, 1, 2, 3}});
    s.list();
    s.refreshHeaders(s.m_headers);
    XformNodeHeader& ha = s.m_headers[a->getXformId()];
    ha.m_transmissionx = ha.m_transmissiony = ha.m_transmissionz = 32767;
    ha.m_flags |= XF_ALLOW_IMPLICIT_APPROX;
    RayCastSimple caster(m_device.get());
    caster.compile(m_device.get(), &s.m_factory, s.m_headers.data(), s.list());
    kvn::Buffer<char> headers;
    uploadHeaders(m_device.get(), headers, s.m_headers);
    const float4 from{0.7f, 1.3f, -1.f, 0.f}, up{0.f, 0.f, 1.f, 0.f};

    float4 tr{1.f, 1.f, 1.f, 1.f};
    const u32 approx = XF_VISIBLE_PRIMARY | XF_VISIBLE_APPROX_TRANSMISSION;
    ShaderInputs hit = caster.castRay(from, up, 3.f, 0.f, approx, &tr, &headers, nullptr, TN_INVALID_IDX);
    EXPECT_EQ(b->getXformId(), hit.m_shapeIdx) << "the transmissive quad is passed";
    EXPECT_NEAR(32767.f / 65535.f, tr.x, 1e-6) << "multiplied once";

    tr = float4{1.f, 1.f, 1.f, 1.f};
    hit = caster.castRay(from, up, 3.f, 0.f, XF_VISIBLE_PRIMARY, &tr, &headers, nullptr, TN_INVALID_IDX);
    EXPECT_EQ(a->getXformId(), hit.m_shapeIdx) << "without approximate transmission it is a hit";
    EXPECT_EQ(1.f, tr.x);

    // A perfect transmitter is skipped by approximate shadow rays, which
    // then leave the factor alone.
    ha.m_transmissionx = ha.m_transmissiony = ha.m_transmissionz = 0xFFFF;
    uploadHeaders(m_device.get(), headers, s.m_headers);
    tr = float4{1.f, 1.f, 1.f, 1.f};
    const u32 shadow = XF_VISIBLE_SHADOW | XF_VISIBLE_APPROX_TRANSMISSION;
    hit = caster.castRay(from, up, 3.f, 0.f, shadow, &tr, &headers, nullptr, TN_INVALID_IDX);
    EXPECT_EQ(b->getXformId(), hit.m_shapeIdx);
    EXPECT_EQ(1.f, tr.x);
}

// A shadow cast told which shape it aims at: a miss where nothing else lies
// on the segment, else the plain cast's record and transmission to the bit,
// for meshes, the placed instance and both lights as the accepted shape, and
// with another shape ignored; asked only whether it is blocked, the same
// answer.
TEST_F(HostCaster, ShadowCastWithAnAcceptedShapeMissesOnlyWhereNothingElseIsHit)
{
    MixedScene m;
    RayCastSimple caster(m_device.get());
    caster.compile(m_device.get(), &m.s.m_factory, m.s.m_headers.data(), m.s.list());
    kvn::Buffer<char> headers;
    uploadHeaders(m_device.get(), headers, m.s.m_headers);
    const u32 shapes = u32(m.s.m_headers.size());
    const RayCastSimple::HostView view = caster.hostView(&headers, nullptr);
    int skipped = 0, kept = 0, blockedOnly = 0;
    for (int r = 0; r < 3000; ++r)
    {
        float4 from, dir;
        float t;
        randomSegment(from, dir, t);
        // Most rays accept the shape they hit first.
        float4 firstTr{1.f, 1.f, 1.f, 1.f};
        const u32 first =
            caster.castShadowRay(from, dir, t, 0.f, XF_VISIBLE_ALL, &firstTr, &headers, nullptr, TN_INVALID_IDX)
                .m_shapeIdx;
        const u32 accepted = r % 4 != 0 && first != TN_INVALID_IDX ? first : u32(r) % shapes;
        const u32 ignore = r % 7 == 0 ? (accepted + 1) % shapes : r % 5 == 0 ? accepted : TN_INVALID_IDX;
        float4 plainTr{1.f, 1.f, 1.f, 1.f}, tr{1.f, 1.f, 1.f, 1.f};
        const ShaderInputs plain = caster.castShadowRay(from, dir, t, 0.f, XF_VISIBLE_ALL, &plainTr, &headers,
                                                        nullptr, ignore);
        const ShaderInputs got = caster.castShadowRay(from, dir, t, 0.f, XF_VISIBLE_ALL, &tr, &headers, nullptr,
                                                      ignore, accepted);
        SCOPED_TRACE(::testing::Message() << "ray " << r << " accepting " << accepted << " ignoring " << ignore);
        EXPECT_EQ(0, std::memcmp(&plainTr, &tr, sizeof tr));
        // Asked only whether it is blocked: the same answer, and where it is
        // not, the same record and transmission.
        float4 blockedTr{1.f, 1.f, 1.f, 1.f};
        const ShaderInputs asked = caster.castShadowRay(from, dir, t, 0.f, XF_VISIBLE_ALL, &blockedTr, &headers,
                                                        nullptr, ignore, accepted, true);
        const auto blocked = [&](const ShaderInputs& h) {
            return h.m_shapeIdx != TN_INVALID_IDX && h.m_shapeIdx != accepted;
        };
        ASSERT_EQ(blocked(plain), blocked(asked));
        // Through a view, the same shape and transmission, either way asked.
        for (const bool onlyBlocked : {false, true})
        {
            float4 viewTr{1.f, 1.f, 1.f, 1.f};
            const u32 shape = caster.castShadowShape(view, from, dir, t, 0.f, XF_VISIBLE_ALL, &viewTr, ignore,
                                                     accepted, onlyBlocked);
            EXPECT_EQ((onlyBlocked ? asked : got).m_shapeIdx, shape) << "blocked only " << onlyBlocked;
            EXPECT_EQ(0, std::memcmp(onlyBlocked ? &blockedTr : &tr, &viewTr, sizeof tr)) << "blocked only " << onlyBlocked;
        }
        blockedOnly += blocked(asked) && std::memcmp(&asked, &plain, sizeof asked) != 0;
        if (!blocked(asked))
        {
            EXPECT_EQ(0, std::memcmp(&got, &asked, sizeof got));
            EXPECT_EQ(0, std::memcmp(&plainTr, &blockedTr, sizeof tr));
        }
        if (got.m_shapeIdx != TN_INVALID_IDX || plain.m_shapeIdx != accepted || ignore == (accepted + 1) % shapes)
        {
            EXPECT_EQ(0, std::memcmp(&plain, &got, sizeof got));
            kept += plain.m_shapeIdx == accepted;
            continue;
        }
        // A miss in place of the hit on the accepted shape: nothing else on
        // the segment, and the record a miss holds (the indices invalid, the
        // direction and the whole distance, the rest zero).
        ++skipped;
        float4 otherTr{1.f, 1.f, 1.f, 1.f};
        EXPECT_EQ(TN_INVALID_IDX,
                  caster.castShadowRay(from, dir, t, 0.f, XF_VISIBLE_ALL, &otherTr, &headers, nullptr, accepted)
                      .m_shapeIdx);
        ShaderInputs miss;
        std::memset(&miss, 0, sizeof miss);
        miss.m_shapeIdx = miss.m_primIdx = miss.m_materialIdx = TN_INVALID_IDX;
        miss.m_inVec = plain.m_inVec;
        miss.cone.m_t = t;
        EXPECT_EQ(0, std::memcmp(&miss, &got, sizeof got));
    }
    EXPECT_GT(skipped, 50);
    EXPECT_GT(kept, 5) << "hits on the accepted shape with another shape on the segment, or ignored";
    EXPECT_GT(blockedOnly, 5) << "blocked segments told by another hit than the nearest";

    // A face passed through on the way to the accepted shape counts: the
    // plain record and the multiplied transmission.
    CastScene s;
    PolygonMesh* a = s.mesh({0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 2.f, 2.f, 0.f, 0.f, 2.f, 0.f}, Corners{{4}, {0, 1, 2, 3}});
    PolygonMesh* b = s.mesh({0.f, 0.f, 1.f, 2.f, 0.f, 1.f, 2.f, 2.f, 1.f, 0.f, 2.f, 1.f}, Corners{{4}, {0, 1, 2, 3}});
    s.list();
    s.refreshHeaders(s.m_headers);
    XformNodeHeader& ha = s.m_headers[a->getXformId()];
    ha.m_transmissionx = ha.m_transmissiony = ha.m_transmissionz = 32767;
    RayCastSimple two(m_device.get());
    two.compile(m_device.get(), &s.m_factory, s.m_headers.data(), s.list());
    uploadHeaders(m_device.get(), headers, s.m_headers);
    const u32 shadow = XF_VISIBLE_SHADOW | XF_VISIBLE_APPROX_TRANSMISSION;
    float4 tr{1.f, 1.f, 1.f, 1.f};
    const ShaderInputs hit = two.castShadowRay(float4{0.7f, 1.3f, -1.f, 0.f}, float4{0.f, 0.f, 1.f, 0.f}, 3.f, 0.f,
                                               shadow, &tr, &headers, nullptr, TN_INVALID_IDX, b->getXformId());
    EXPECT_EQ(b->getXformId(), hit.m_shapeIdx);
    EXPECT_NEAR(32767.f / 65535.f, tr.x, 1e-6);
}

TEST_F(HostCaster, SecondCompileUploadsNothingAndAChangedMeshGoesAgain)
{
    MixedScene m;
    RayCastSimple caster(m_device.get());
    RayCastImpl& impl = caster.impl();
    caster.compile(m_device.get(), &m.s.m_factory, m.s.m_headers.data(), m.s.list());
    EXPECT_GT(impl.m_faceBytes, 0u);
    EXPECT_GT(impl.m_vtxBytes, 0u);
    EXPECT_GT(impl.m_bvhBytes, 0u);
    const uint64_t segments = impl.m_bvhMem->getNAllocatedSegs();

    caster.compile(m_device.get(), &m.s.m_factory, m.s.m_headers.data(), m.s.list());
    EXPECT_EQ(0u, impl.m_faceBytes);
    EXPECT_EQ(0u, impl.m_vtxBytes);
    EXPECT_EQ(0u, impl.m_bvhBytes);
    EXPECT_EQ(segments, impl.m_bvhMem->getNAllocatedSegs()) << "the old top level is freed";
    EXPECT_NE(TN_INVALID_IDX, caster.getBvhRootOffset());

    // A rebuilt one-triangle mesh (its change counter moves) goes again,
    // alone.
    ++*m.single->getState().m_changeCounter;
    caster.compile(m_device.get(), &m.s.m_factory, m.s.m_headers.data(), m.s.list());
    EXPECT_EQ(m.single->getFaceBufferSize() + 16u, impl.m_faceBytes);
    EXPECT_EQ(36u + 12u, impl.m_vtxBytes);
    EXPECT_EQ(128u + 16u, impl.m_bvhBytes) << "a one-leaf mesh tree gets a box node";
}

TEST_F(HostCaster, DeletedShapeFreesItsThreeSegments)
{
    MixedScene m;
    RayCastSimple caster(m_device.get());
    RayCastImpl& impl = caster.impl();
    caster.compile(m_device.get(), &m.s.m_factory, m.s.m_headers.data(), m.s.list());
    const uint64_t face = impl.m_faceMem->getNAllocatedSegs(), vtx = impl.m_vtxMem->getNAllocatedSegs(),
                   bvh = impl.m_bvhMem->getNAllocatedSegs();
    ASSERT_NE(nullptr, impl.m_faceSegments.find(m.single));

    // Deleting a node that was never uploaded changes nothing.
    SphereLight* light = m.s.sphere(float4{0.f, 0.f, 9.f, 0.f}, 1.f);
    m.s.m_nodes.back() = nullptr;
    light->removeReference();
    EXPECT_EQ(face, impl.m_faceMem->getNAllocatedSegs());

    for (Node*& n : m.s.m_nodes)
        if (n == m.single) n = nullptr;
    m.single->removeReference();
    EXPECT_EQ(face - 1, impl.m_faceMem->getNAllocatedSegs());
    EXPECT_EQ(vtx - 1, impl.m_vtxMem->getNAllocatedSegs());
    EXPECT_EQ(bvh - 1, impl.m_bvhMem->getNAllocatedSegs());
    EXPECT_EQ(nullptr, impl.m_faceSegments.find(m.single));
    EXPECT_EQ(nullptr, impl.m_vtxSegments.find(m.single));
    EXPECT_EQ(nullptr, impl.m_bvhSegments.find(m.single));
    m.s.m_list.clear();
}

TEST(HostCasterMemory, AFailedPoolGrowthIsAnEngineErrorWithNoRoot)
{
    // The device refuses any buffer above 4 KiB: the pools cannot be sized
    // for a scene of that many vertices.
    nexttest::LimitedHostDevice device(4096, nullptr);
    CastScene s;
    std::vector<float> v;
    Corners c;
    grid(40, 40, v, c, 3);
    s.mesh(v, c);
    s.list();
    s.refreshHeaders(s.m_headers);
    RayCastSimple caster(&device);
    try
    {
        caster.compile(&device, &s.m_factory, s.m_headers.data(), s.list());
        FAIL() << "compile succeeded on a device without memory";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(-3, e.getCode());
    }
    EXPECT_EQ(TN_INVALID_IDX, caster.getBvhRootOffset());
}
} // namespace raycasttest
