// The curve casters on PoCL against their host casts: the same hits, hit
// records and merges with earlier hits for 10^5 rays over hair of 1, 1,000
// and 100,000 segments, moving shapes included, for both casters; and the
// two casters against each other.
#include "Core/KernelLibrary.h"
#include "CurveCastFixture.h"
#include "KvnTestSupport.h"
#include "RayCast/RayCastCurve.h"
#include "RayCast/RayCastCurveHWI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace curvecasttest
{
namespace
{
struct DeviceDeleter
{
    void operator()(kvn::Device* d) const { kvn::DeviceUtils::deallocate(d); }
};
using DevicePtr = std::unique_ptr<kvn::Device, DeviceDeleter>;

template <typename T>
T soaRead(const std::vector<uint8_t>& b, uint64_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// Hair of `segments` segments in up to three shapes: one still, one moving
// between its motion steps, one rotated and scaled; strand coordinates on
// all but the last.
struct Hair
{
    CastScene s;
    std::vector<CurveShape*> shapes;
    explicit Hair(uint32_t segments)
    {
        const uint32_t n = segments < 3 ? 1 : 3;
        for (uint32_t k = 0; k < n; ++k)
            shapes.push_back(hairShape(s, segments / n + (k == 0 ? segments % n : 0), 4, 11 + k, k + 1 < n || n == 1));
        if (n == 3)
        {
            shapes[1]->setTranslation(float4{1.5f, 0.f, 0.f, 0.f}, 0);
            shapes[1]->setTranslation(float4{1.7f, 0.2f, 0.1f, 0.f}, 1);
            shapes[2]->setTranslation(float4{0.f, 1.5f, 0.f, 0.f}, 0);
            shapes[2]->setQuaternion(float4{0.f, 0.f, std::sin(0.3f), std::cos(0.3f)}, 0);
            shapes[2]->setScale(float4{1.2f, 0.8f, 1.f, 0.f}, 0);
        }
        else
            shapes[0]->setTranslation(float4{0.2f, 0.f, 0.f, 0.f}, 1);
        s.list();
        s.refreshHeaders(s.m_headers);
        for (CurveShape* c : shapes) s.m_headers[c->getXformId()].u.m_curveData.m_materialIdx = 20 + c->getXformId();
    }
    std::vector<Aabb> boxes() const
    {
        std::vector<Aabb> b;
        for (const CurveShape* c : shapes) b.push_back(c->getWorldAabb());
        return b;
    }
};

class CurveDeviceCaster : public kvntest::ClFixture
{
};

struct DeviceOut
{
    std::vector<uint8_t> soa;
};

// What castRays leaves in the shading block, which starts with every ray's
// earlier hit: `earlier` (shape TN_INVALID_IDX for none) and 0xCD bytes.
DeviceOut deviceCast(kvn::Device* cl, RayCastCurveBase& caster, const std::vector<XformNodeHeader>& h,
                     const std::vector<CurveRay>& rays, const std::vector<ShaderInputs>& earlier)
{
    const int n = int(rays.size());
    const raycasttest::SoaLayout soa{uint32_t(n)};
    std::vector<float> rayData(8 * size_t(n));
    std::vector<u32> idx(static_cast<size_t>(n)), flags(static_cast<size_t>(n), XF_VISIBLE_ALL);
    for (int i = 0; i < n; ++i)
    {
        const CurveRay& r = rays[size_t(i)];
        const float v[8] = {r.from.x, r.from.y, r.from.z, r.time, r.dir.x, r.dir.y, r.dir.z, r.tmax};
        std::memcpy(&rayData[8 * size_t(i)], v, sizeof(v));
        idx[size_t(i)] = u32(i);
    }
    std::vector<uint8_t> block(soa.bytes(), 0xCD);
    const std::vector<uint8_t> head = soa.header();
    std::memcpy(block.data(), head.data(), head.size());
    for (int i = 0; i < n; ++i)
    {
        ShaderInputsHot hot;
        std::memset(&hot, 0xCD, sizeof(hot));
        hot.m_shapeIdx = earlier[size_t(i)].m_shapeIdx;
        hot.m_xx = earlier[size_t(i)].m_p.x;
        hot.m_xy = earlier[size_t(i)].m_p.y;
        hot.m_xz = earlier[size_t(i)].m_p.z;
        std::memcpy(block.data() + soa.at(0, u32(i)), &hot, sizeof(hot));
    }
    kvn::Buffer<u32> rayIndices, rayCount, rayFlags;
    kvn::Buffer<char> rayBuf, headerBuf;
    kvn::Buffer<float4> transmission;
    kvn::Buffer<ShaderInputs> shading;
    rayIndices.allocate(cl, n);
    rayCount.allocate(cl, 1);
    rayFlags.allocate(cl, n);
    rayBuf.allocate(cl, int64_t(rayData.size() * 4));
    transmission.allocate(cl, n);
    shading.allocate(cl, int64_t((block.size() + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
    raycasttest::uploadHeaders(cl, headerBuf, h);
    const u32 count = u32(n);
    cl->copyH2D(&rayIndices, idx.data(), n * 4, 0, nullptr);
    cl->copyH2D(&rayCount, &count, 4, 0, nullptr);
    cl->copyH2D(&rayFlags, flags.data(), n * 4, 0, nullptr);
    cl->copyH2D(&rayBuf, rayData.data(), int64_t(rayData.size() * 4), 0, nullptr);
    cl->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
    caster.castRays(&rayIndices, n, &rayCount, &rayFlags, &headerBuf, nullptr, &rayBuf, &shading, &transmission, 1.f,
                    0);
    cl->copyD2H(block.data(), &shading, int64_t(block.size()), 0, nullptr);
    cl->waitForCompletion();
    return {block};
}

std::unique_ptr<RayCastCurveBase> makeCaster(int mode, const kvn::Device* d)
{
    if (mode == 0) return std::make_unique<RayCastCurve>(d);
    return std::make_unique<RayCastCurveHWI>(d);
}
} // namespace

TEST_F(CurveDeviceCaster, HostCastEqualsDeviceCastForBothCasters)
{
    kvn::Device* cl = m_device.get();
    DevicePtr host(raycasttest::makeHostDevice());
    ASSERT_TRUE(host);
    constexpr uint32_t kRays = 100000;
    for (const uint32_t segments : {1u, 1000u, 100000u})
    {
        SCOPED_TRACE(::testing::Message() << segments << " segments");
        Hair hair(segments);
        std::vector<CurveRay> rays = raysAt(hair.boxes(), kRays, segments);
        rays[7].dir.x = NAN;
        std::vector<ShaderInputs> results[2];
        for (int mode = 0; mode < 2; ++mode)
        {
            SCOPED_TRACE(mode == 0 ? "binary" : "four-wide");
            std::vector<XformNodeHeader> hostHeaders = hair.s.m_headers, devHeaders = hair.s.m_headers;
            auto onHost = makeCaster(mode, host.get());
            auto onDevice = makeCaster(mode, cl);
            onHost->compile(host.get(), &hair.s.m_factory, hostHeaders.data(), hair.s.list());
            onDevice->compile(cl, &hair.s.m_factory, devHeaders.data(), hair.s.list());
            kvn::Buffer<char> hostHeaderBuf;
            raycasttest::uploadHeaders(host.get(), hostHeaderBuf, hostHeaders);

            // Two rays of three carry an earlier hit a little farther than the
            // curve (it gives way) or a little nearer (it stays). Exact ties
            // are the host test's: the two builds may round the ray's object
            // space differently in the last place.
            std::vector<ShaderInputs> earlier(kRays), expected(kRays);
            const ShaderInputs none = [] {
                ShaderInputs r;
                std::memset(&r, 0, sizeof(r));
                r.m_shapeIdx = TN_INVALID_IDX;
                return r;
            }();
            int hits = 0, kept = 0, replaced = 0;
            for (uint32_t i = 0; i < kRays; ++i)
            {
                const CurveRay& r = rays[i];
                const ShaderInputs plain = onHost->castRay(r.from, r.dir, r.tmax, r.time, XF_VISIBLE_ALL, nullptr,
                                                           &hostHeaderBuf, nullptr, none, TN_INVALID_IDX);
                earlier[i] = none;
                if (plain.m_shapeIdx != TN_INVALID_IDX && i % 3 != 0 && plain.cone.m_t > 0.01f)
                {
                    earlier[i].m_shapeIdx = 60;
                    earlier[i].m_p = r.from + r.dir * (plain.cone.m_t * (i % 3 == 1 ? 1.001f : 0.999f));
                }
                expected[i] = onHost->castRay(r.from, r.dir, r.tmax, r.time, XF_VISIBLE_ALL, nullptr, &hostHeaderBuf,
                                              nullptr, earlier[i], TN_INVALID_IDX);
                hits += plain.m_shapeIdx != TN_INVALID_IDX;
                kept += expected[i].m_shapeIdx == 60u;
                replaced += earlier[i].m_shapeIdx == 60u && expected[i].m_shapeIdx != 60u;
            }
            EXPECT_EQ(TN_INVALID_IDX, expected[7].m_shapeIdx) << "a NaN ray misses";
            EXPECT_GT(hits, int(kRays / 20));
            EXPECT_GT(kept, 0);
            EXPECT_GT(replaced, 0);
            results[mode] = expected;

            const DeviceOut out = deviceCast(cl, *onDevice, devHeaders, rays, earlier);
            const raycasttest::SoaLayout soa{kRays};
            // The same hit on both sides; the attributes to the last bits that
            // the builds may round apart.
            int identity = 0, attributes = 0;
            const auto halfOf = [](uint16_t bits) { return halfBitsToFloat(bits); };
            for (uint32_t i = 0; i < kRays; ++i)
            {
                const ShaderInputs& e = expected[i];
                const auto hot = soaRead<ShaderInputsHot>(out.soa, soa.at(0, i));
                const bool curveHit = e.m_shapeIdx != TN_INVALID_IDX && e.m_shapeIdx != 60u;
                if (!curveHit)
                {
                    // Untouched: the earlier record as it was.
                    if (hot.m_shapeIdx != earlier[i].m_shapeIdx || hot.m_primIdx != 0xCDCDCDCDu)
                    {
                        ++identity;
                    }
                    continue;
                }
                if (hot.m_shapeIdx != e.m_shapeIdx || hot.m_primIdx != e.m_primIdx)
                {
                    ++identity;
                    continue;
                }
                const auto cold = soaRead<ShaderInputsCold>(out.soa, soa.at(2, i));
                const auto d = soaRead<float4>(out.soa, soa.at(3, i));
                const auto cone = soaRead<RayCone>(out.soa, soa.at(4, i));
                const float4 n = decodeDir(make_float2(hot.m_nsx, hot.m_nsy));
                const float scale = 1.f + rays[i].tmax + std::fabs(rays[i].from.x) + std::fabs(rays[i].from.y) +
                                    std::fabs(rays[i].from.z);
                const bool same =
                    e.m_materialIdx == hot.m_materialIdx && std::fabs(e.m_p.x - hot.m_xx) < 1e-5f * scale &&
                    std::fabs(e.m_p.y - hot.m_xy) < 1e-5f * scale && std::fabs(e.m_p.z - hot.m_xz) < 1e-5f * scale &&
                    dot3F4(n, e.m_ns) > 1.f - 1e-4f && hot.m_nsx == hot.m_ngx && hot.m_nsy == hot.m_ngy &&
                    e.m_uv[0] == cold.m_uvx && e.m_uv[1] == cold.m_uvy &&
                    std::fabs(halfOf(e.m_uv[2]) - halfOf(cold.m_uvz)) <= 1e-3f && cold.m_uv1x == 0u &&
                    cold.m_uv1z == 0u && cold.m_bvhCount == 0xCDCDu &&
                    dot3F4(decodeDir(make_float2(d.z, d.w)), e.m_dpdv) > 1.f - 1e-3f &&
                    std::fabs(e.cone.m_t - cone.m_t) <= 2e-5f * scale && cone.m_ta_pa == 1.f;
                if (!same && attributes++ < 3)
                    ADD_FAILURE() << "ray " << i << " differs in its record: " << hot.m_xx - e.m_p.x << " "
                                  << dot3F4(n, e.m_ns) << " " << halfOf(e.m_uv[2]) - halfOf(cold.m_uvz) << " "
                                  << e.cone.m_t - cone.m_t;
            }
            // The device program rounds the moves into the shapes' object
            // spaces (motion blend, rotation, scale) apart from the host in
            // the last place; a hit that grazes a tube, the ray's end or a
            // nearer segment may then land on the other side.
            EXPECT_LE(identity, int(kRays / 10000));
            EXPECT_EQ(0, attributes);
        }
        // The two traversals find the same nearest hit but on exact ties and
        // where the four-wide one, which pushes up to three children per
        // node, fills its stack and drops subtrees: then it is the farther.
        int differ = 0, nearerFourWide = 0;
        for (uint32_t i = 0; i < kRays; ++i)
        {
            const ShaderInputs& a = results[0][i];
            const ShaderInputs& b = results[1][i];
            if (a.m_shapeIdx == b.m_shapeIdx && a.m_primIdx == b.m_primIdx) continue;
            const float ta = a.m_shapeIdx == TN_INVALID_IDX ? INFINITY : a.cone.m_t;
            const float tb = b.m_shapeIdx == TN_INVALID_IDX ? INFINITY : b.cone.m_t;
            if (ta == tb) continue;
            ++differ;
            nearerFourWide += tb < ta;
        }
        EXPECT_EQ(0, nearerFourWide);
        EXPECT_LE(differ, int(kRays / 10000));
    }
}
} // namespace curvecasttest
