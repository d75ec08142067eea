// The curve ray casters: what compile holds and writes (no curves, one
// curve, the host pool's alignment offset), the host cast's merge with an
// earlier hit and its masks, and the host cast against the PoCL cast of
// both casters over hair of 1, 1,000 and 100,000 segments with motion.
#include "CurveCastFixture.h"
#include "KvnTestSupport.h"
#include "RayCast/RayCastCurve.h"
#include "RayCast/RayCastCurveHWI.h"
#include "RayCast/RayCastCurveImpl.h"

#include "Gpu/FakeDevices.h"

#include <Base/Error.h>


#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

namespace curvecasttest
{
namespace
{
struct HostDeviceDeleter
{
    void operator()(kvn::Device* d) const { kvn::DeviceUtils::deallocate(d); }
};
using HostDevicePtr = std::unique_ptr<kvn::Device, HostDeviceDeleter>;

// Every byte, padding included, gets a known filler before m_shapeIdx marks the miss, so a field
// that a cast leaves alone can be told from one it wrote. A miss therefore keeps 0x5A5A5A5A in
// m_primIdx, which the recompile test uses to count hits.
ShaderInputs noHit()
{
    ShaderInputs r;
    std::memset(&r, 0x5A, sizeof(r));
    r.m_shapeIdx = TN_INVALID_IDX;
    return r;
}

// Compares bytes, not values, so padding and NaN patterns count too; noHit() fills the padding to
// make that possible.
bool sameRecord(const ShaderInputs& a, const ShaderInputs& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// The cast of one ray through a host-device caster.
ShaderInputs hostCast(const RayCastCurveBase& c, const kvn::Buffer<char>& headers, const CurveRay& r,
                      const ShaderInputs& in, u32 flags = XF_VISIBLE_ALL, u32 ignore = TN_INVALID_IDX)
{
    return c.castRay(r.from, r.dir, r.tmax, r.time, flags, nullptr, &headers, nullptr, in, ignore);
}

// Gives each test a fresh host device. As a member, m_host outlives the casters and buffers that
// the test bodies declare as locals and that still refer to the device when they are destroyed.
class CurveHostCaster : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.reset(raycasttest::makeHostDevice());
        ASSERT_TRUE(m_host);
    }
    HostDevicePtr m_host;
};

// One straight curve of radius 0.1 from (0, 0, 0) to (0, 0, 1) in a shape
// moved to (2, 0, 0); the ray comes along -x at height 0.5.
struct OneCurve
{
    CastScene s;
    CurveShape* shape;
    OneCurve()
    {
        shape = s.make<CurveShape>(0, 3);
        Curve c{};
        // The control points lie at z = 0, 1/3, 2/3 and 1; even spacing on a line keeps the cubic
        // straight, with its parameter running evenly in z.
        for (int k = 0; k < 4; ++k) c.m_cp[k] = float4{0.f, 0.f, float(k) / 3.f, 0.5f};
        c.m_rs[0] = c.m_rs[1] = 0.1f;
        c.m_strandid = 0;
        shape->curves().pushBack(c);
        EXPECT_EQ(0, shape->compile(nullptr));
        // Moved after the compile, so the curve data stay around the origin and the shift has to
        // reach the cast through the shape's header. refreshHeaders therefore has to come after
        // this call.
        shape->setTranslation(float4{2.f, 0.f, 0.f, 0.f}, 0);
        s.list();
        s.refreshHeaders(s.m_headers);
    }
    // The ray meets the surface at x = 2 + 0.1 = 2.1, a distance of 5 - 2.1 = 2.9 and well inside
    // its length of 10; the hit checks below use these numbers.
    static CurveRay ray() { return {float4{5.f, 0.f, 0.5f, 0.f}, float4{-1.f, 0.f, 0.f, 0.f}, 10.f, 0.f}; }
};
} // namespace

TEST_F(CurveHostCaster, WithoutCurvesNothingIsHeldOrCast)
{
    CastScene s;
    std::vector<float> v;
    raycasttest::Corners c;
    raycasttest::grid(3, 3, v, c, 1);
    s.mesh(v, c);
    CurveShape* empty = s.make<CurveShape>(0, 3);
    EXPECT_EQ(0, empty->compile(nullptr));
    s.list();
    s.refreshHeaders(s.m_headers);
    // The pattern makes a write by compile visible, even one of zeros. Both modes compile on
    // s.m_headers and compare with the same copy, so the first has to leave the entry as it was
    // for the second to pass.
    std::memset(&s.m_headers[empty->getXformId()].u, 0x77, sizeof(XformCurveData));
    const XformNodeHeader before = s.m_headers[empty->getXformId()];
    kvn::Buffer<char> headers;
    raycasttest::uploadHeaders(m_host.get(), headers, s.m_headers);
    for (int mode = 0; mode < 2; ++mode)
    {
        SCOPED_TRACE(mode);
        std::unique_ptr<RayCastCurveBase> caster;
        if (mode == 0)
            caster = std::make_unique<RayCastCurve>(m_host.get());
        else
            caster = std::make_unique<RayCastCurveHWI>(m_host.get());
        caster->compile(m_host.get(), &s.m_factory, s.m_headers.data(), s.list());
        EXPECT_FALSE(caster->hasShape());
        for (int p = 0; p < 3; ++p) EXPECT_EQ(0u, caster->impl().m_pools[p]->getNAllocatedSegs());
        EXPECT_EQ(0, std::memcmp(&before, &s.m_headers[empty->getXformId()], sizeof(before)));
        const ShaderInputs in = noHit();
        EXPECT_TRUE(sameRecord(in, hostCast(*caster, headers, OneCurve::ray(), in)));
        // No launch: the host device could not run one.
        EXPECT_NO_THROW(caster->castRays(nullptr, 64, nullptr, nullptr, &headers, nullptr, nullptr, nullptr, nullptr,
                                         1.f, 0));
        EXPECT_EQ(nullptr, caster->getBuffer(RayCastBase::BUFFER_BVH));
    }
}

TEST_F(CurveHostCaster, OneCurveIsASingleLeafEnteredAtOnce)
{
    OneCurve one;
    const u32 id = one.shape->getXformId();
    kvn::Buffer<char> headers;
    for (int mode = 0; mode < 2; ++mode)
    {
        SCOPED_TRACE(mode);
        // Each caster gets its own copy of the headers, since compile writes offsets and start
        // nodes that differ between the two.
        std::vector<XformNodeHeader> h = one.s.m_headers;
        // Set before the compile to show that compile keeps the material index while it fills the
        // fields around it; the cast then reports it in the hit.
        h[id].u.m_curveData.m_materialIdx = 9;
        std::unique_ptr<RayCastCurveBase> caster;
        if (mode == 0)
            caster = std::make_unique<RayCastCurve>(m_host.get());
        else
            caster = std::make_unique<RayCastCurveHWI>(m_host.get());
        caster->compile(m_host.get(), &one.s.m_factory, h.data(), one.s.list());
        ASSERT_TRUE(caster->hasShape());
        // Offsets count in units of 16 bytes, so in the binary case the 256-byte block of the top
        // level takes 16 units.
        const XformCurveData& c = h[id].u.m_curveData;
        // Binary: the top level is one 16-byte leaf in a block of 256 bytes;
        // four-wide it has no node at all.
        EXPECT_EQ(caster->getBvhRootOffset() + (mode == 0 ? 16u : 0u), c.m_bvhByteOffset);
        EXPECT_EQ(0u, c.m_strandAttributeExistence);
        EXPECT_EQ(9u, c.m_materialIdx);
        // A leaf word is an index with BVH_LEAF_FLAG set: the shape's transform id at the top
        // level, the curve's index below it. Curve 0 therefore gives the bare flag.
        if (mode == 1)
        {
            // Four-wide: no node at either level, only leaf words.
            EXPECT_EQ(id | BVH_LEAF_FLAG, caster->getStartNode());
            EXPECT_EQ(BVH_LEAF_FLAG, c.m_startNode);
        }
        else
        {
            EXPECT_EQ(0u, caster->getStartNode());
            // A host buffer's handle is a plain CPU address. The alignment offset is added by hand
            // because the BVH offsets count from the aligned start, and widening to 64 bits keeps
            // 16 times an offset from wrapping at 4 GiB.
            const u8* pool =
                static_cast<const u8*>(caster->getCurveBuffer(RayCastCurveBase::CURVE_BUFFER_BVH)->getHandle()) +
                caster->getCpuBVHAlignmentOffset();
            u32 top[4], leaf[4];
            std::memcpy(top, pool + 16 * uint64_t(caster->getBvhRootOffset()), 16);
            std::memcpy(leaf, pool + 16 * uint64_t(c.m_bvhByteOffset), 16);
            EXPECT_EQ(id | BVH_LEAF_FLAG, top[0]);
            EXPECT_EQ(BVH_LEAF_FLAG, leaf[0]) << "curve 0 in the shape's single leaf";
        }
        raycasttest::uploadHeaders(m_host.get(), headers, h);
        const ShaderInputs r = hostCast(*caster, headers, OneCurve::ray(), noHit());
        ASSERT_EQ(id, r.m_shapeIdx);
        EXPECT_EQ(0u, r.m_primIdx);
        EXPECT_EQ(9u, r.m_materialIdx);
        EXPECT_NEAR(2.1f, r.m_p.x, 1e-5f);
        EXPECT_NEAR(2.9f, r.cone.m_t, 1e-5f);
        EXPECT_NEAR(1.f, r.m_ns.x, 1e-3f);
        // dpdv = tangent x normal, dpdu = dpdv x normal: along the curve.
        EXPECT_NEAR(1.f, std::fabs(r.m_dpdv.y), 1e-3f);
        // With the tangent along z and the normal along x, z cross x is y and y cross x is -z;
        // fabs accepts either sign.
        EXPECT_NEAR(1.f, std::fabs(r.m_dpdu.z), 1e-3f);
        EXPECT_EQ(0.f, r.m_dpdu.w);
        EXPECT_EQ(r.m_uv[2], r.m_uv1[2]);
        EXPECT_EQ(0u, r.m_uv[0]);
        // A NaN ray misses.
        CurveRay bad = OneCurve::ray();
        bad.dir.y = NAN;
        const ShaderInputs in = noHit();
        EXPECT_TRUE(sameRecord(in, hostCast(*caster, headers, bad, in)));
    }
}

TEST_F(CurveHostCaster, MergeReplacesOnlyByANotFartherHit)
{
    OneCurve one;
    const u32 id = one.shape->getXformId();
    RayCastCurve caster(m_host.get());
    std::vector<XformNodeHeader> h = one.s.m_headers;
    caster.compile(m_host.get(), &one.s.m_factory, h.data(), one.s.list());
    kvn::Buffer<char> headers;
    raycasttest::uploadHeaders(m_host.get(), headers, h);
    const CurveRay ray = OneCurve::ray();
    const ShaderInputs first = hostCast(caster, headers, ray, noHit());
    ASSERT_EQ(id, first.m_shapeIdx);

    // A triangle hit recorded at exactly the curve's distance gives way; a
    // nearer one stays, byte for byte.
    ShaderInputs tri = noHit();
    // Only the shape index and the position are filled in, while the cone distance keeps its 0x5A
    // filler. The two casts below differ in nothing but m_p, so the earlier hit's distance has to
    // come from m_p and the ray.
    tri.m_shapeIdx = 40;
    tri.m_p = first.m_p;
    EXPECT_EQ(id, hostCast(caster, headers, ray, tri).m_shapeIdx);
    // 0.999 of 2.9 puts the point about 0.003 in front of the curve, near x = 2.103.
    tri.m_p = ray.from + ray.dir * (first.cone.m_t * 0.999f);
    EXPECT_TRUE(sameRecord(tri, hostCast(caster, headers, ray, tri)));
    // A ray that misses leaves the record.
    CurveRay away = ray;
    away.from.z = 3.f;
    EXPECT_TRUE(sameRecord(tri, hostCast(caster, headers, away, tri)));
    // Masked or ignored shapes are never entered.
    const ShaderInputs in = noHit();
    EXPECT_TRUE(sameRecord(in, hostCast(caster, headers, ray, in, XF_VISIBLE_ALL, id)));
    // Visibility comes from the uploaded header at cast time, so a new mask needs another upload
    // but no compile. The shape is then passed over by the primary ray and still found by the
    // shadow ray.
    h[id].m_flags = XF_VISIBLE_SHADOW;
    raycasttest::uploadHeaders(m_host.get(), headers, h);
    EXPECT_TRUE(sameRecord(in, hostCast(caster, headers, ray, in, XF_VISIBLE_PRIMARY)));
    EXPECT_EQ(id, hostCast(caster, headers, ray, in, XF_VISIBLE_SHADOW).m_shapeIdx);
}

// A compile has to secure its memory before it writes headers; a failed one then leaves the
// caller's headers as they were.
TEST_F(CurveHostCaster, PoolsThatCannotGrowFailBeforeAnyHeaderIsWritten)
{
    // Every pool starts at 16 bytes and must grow by a 10 MiB step, which
    // this device refuses.
    nexttest::LimitedHostDevice small(1 << 20, nullptr);
    CastScene s;
    CurveShape* shape = hairShape(s, 64, 4, 8, true);
    s.list();
    s.refreshHeaders(s.m_headers);
    std::vector<XformNodeHeader> h = s.m_headers;
    std::memset(&h[shape->getXformId()].u, 0x33, sizeof(XformCurveData));
    const std::vector<XformNodeHeader> before = h;
    for (int mode = 0; mode < 2; ++mode)
    {
        SCOPED_TRACE(mode);
        std::unique_ptr<RayCastCurveBase> caster;
        if (mode == 0)
            caster = std::make_unique<RayCastCurve>(&small);
        else
            caster = std::make_unique<RayCastCurveHWI>(&small);
        try
        {
            caster->compile(&small, &s.m_factory, h.data(), s.list());
            // Reached only if nothing was thrown. ADD_FAILURE is not fatal, so the state checks
            // after the catch still run.
            ADD_FAILURE() << "the compile succeeded";
        }
        catch (const Tarnel::Exception& e)
        {
            EXPECT_EQ(5, e.getCode());
        }
        EXPECT_EQ(0, std::memcmp(before.data(), h.data(), h.size() * sizeof(XformNodeHeader)));
        EXPECT_FALSE(caster->hasShape());
        for (int p = 0; p < 3; ++p) EXPECT_EQ(0u, caster->impl().m_pools[p]->getNAllocatedSegs());
    }
}

TEST_F(CurveHostCaster, RecompilesHoldOneSegmentPerPoolAndBuildMissingFourWideTrees)
{
    CastScene s;
    CurveShape* a = hairShape(s, 200, 4, 21, true);
    CurveShape* b = hairShape(s, 50, 5, 22, false);
    b->setTranslation(float4{3.f, 0.f, 0.f, 0.f}, 0);
    s.list();
    s.refreshHeaders(s.m_headers);
    // Compiled without hardware intersection: no four-wide trees.
    ASSERT_EQ(nullptr, a->getCurveBVH4());
    // The four-wide caster has to build the missing trees for its own use; the shape's pointer
    // stays null, as checked after the rounds.
    RayCastCurveHWI caster(m_host.get());
    std::vector<XformNodeHeader> h = s.m_headers;
    kvn::Buffer<char> headers;
    const std::vector<CurveRay> rays = raysAt({a->getWorldAabb(), b->getWorldAabb()}, 2000, 23);
    std::vector<u32> first;
    for (int round = 0; round < 3; ++round)
    {
        caster.compile(m_host.get(), &s.m_factory, h.data(), s.list());
        // A count of one after each round means the previous round's segment went back; a leak
        // would show as 2 in the second round.
        for (int p = 0; p < 3; ++p) EXPECT_EQ(1u, caster.impl().m_pools[p]->getNAllocatedSegs());
        EXPECT_EQ(0u, (16ull * caster.getBvhRootOffset()) % 256) << "BVH data on a 256-byte boundary";
        raycasttest::uploadHeaders(m_host.get(), headers, h);
        std::vector<u32> found;
        // A miss records the 0x5A5A5A5A filler, so comparing the lists covers misses as well as
        // hits.
        for (const CurveRay& r : rays) found.push_back(hostCast(caster, headers, r, noHit()).m_primIdx);
        if (round == 0)
            first = found;
        else
            EXPECT_EQ(first, found);
    }
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](u32 p) { return p != 0x5A5A5A5Au; }), 100);
    EXPECT_EQ(nullptr, a->getCurveBVH4()) << "the shape keeps its own trees";
    // A smaller scene afterwards: the old segments went back first, and the
    // new ones fit without growing a pool.
    unsigned long long sizes[3];
    for (int p = 0; p < 3; ++p) sizes[p] = caster.impl().m_pools[p]->getMemSize();
    s.m_list = {b};
    caster.compile(m_host.get(), &s.m_factory, h.data(), s.list());
    for (int p = 0; p < 3; ++p)
    {
        EXPECT_EQ(1u, caster.impl().m_pools[p]->getNAllocatedSegs());
        EXPECT_EQ(sizes[p], caster.impl().m_pools[p]->getMemSize());
    }
}

TEST_F(CurveHostCaster, MisalignedPoolStartMovesTheBlocksNotTheHeaders)
{
    CastScene s;
    CurveShape* a = hairShape(s, 300, 4, 3, true);
    CurveShape* b = hairShape(s, 40, 4, 4, false);
    b->setTranslation(float4{2.f, 0.f, 0.f, 0.f}, 0);
    s.list();
    s.refreshHeaders(s.m_headers);
    // A pool buffer whose start is 48 bytes past a 256-byte boundary.
    constexpr int64_t kBytes = 1 << 20;
    // aligned_alloc asks for a size that is a multiple of the alignment, which 1 MiB + 256 is; the
    // extra 256 bytes make room for the shift by 48.
    void* storage = std::aligned_alloc(256, kBytes + 256);
    ASSERT_NE(nullptr, storage);
    kvn::Buffer<char> misaligned;
    misaligned.m_device = m_host.get();
    misaligned.m_ptr = static_cast<char*>(storage) + 48;
    misaligned.m_size = kBytes;
    misaligned.m_allocated = true;
    {
        RayCastCurve caster(m_host.get());
        Tarnel::DeviceMemManager* pool = caster.impl().m_pools[0];
        // The pool is sized to the buffer before it takes it over, so its bookkeeping and the
        // memory behind it agree at 1 MiB.
        ASSERT_TRUE(pool->resize(kBytes, false));
        pool->setBuffer(&misaligned);
        std::vector<XformNodeHeader> h = s.m_headers;
        caster.compile(m_host.get(), &s.m_factory, h.data(), s.list());
        // 48 + 208 = 256: the offset leads to the first boundary after the shifted start.
        EXPECT_EQ(208u, caster.getCpuBVHAlignmentOffset());
        const u8* data = static_cast<const u8*>(misaligned.m_ptr) + 208;
        for (const CurveShape* shape : {a, b})
        {
            const XformCurveData& c = h[shape->getXformId()].u.m_curveData;
            EXPECT_EQ(0u, (16ull * c.m_bvhByteOffset) % 256) << "offsets leave the alignment offset out";
            const CurveBVHBuffer* view = shape->getCurveBVHBuffer();
            EXPECT_EQ(0, std::memcmp(view->data(), data + 16ull * c.m_bvhByteOffset, view->bytes()));
        }
        kvn::Buffer<char> headers;
        raycasttest::uploadHeaders(m_host.get(), headers, h);
        // The cast has to add the alignment offset itself, since the headers do not carry it;
        // otherwise the traversal would start 208 bytes too early and read the wrong nodes.
        int hits = 0;
        for (const CurveRay& r : raysAt({a->getWorldAabb(), b->getWorldAabb()}, 400, 5))
            hits += hostCast(caster, headers, r, noHit()).m_shapeIdx != TN_INVALID_IDX;
        EXPECT_GT(hits, 20);
        pool->setBuffer(nullptr);
    }
    // The memory came from aligned_alloc, so the fields are cleared to leave the Buffer nothing to
    // release, and std::free gets the original address, not the one shifted by 48.
    misaligned.m_allocated = false;
    misaligned.m_ptr = nullptr;
    misaligned.m_device = nullptr;
    std::free(storage);
}
} // namespace curvecasttest
