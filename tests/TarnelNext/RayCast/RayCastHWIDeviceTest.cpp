// The hardware-intersection caster on PoCL (reference model): the same hits,
// shading inputs and transmission as the two-level caster over random
// scenes of meshes, instances and lights, with re-braided top levels; and
// misses before the first compile and after the scene empties.
#include "Core/KernelLibrary.h"
#include "HwiFixture.h"
#include "KvnTestSupport.h"
#include "RayCast/RayCastHWI.h"
#include "RayCast/RayCastHWIImpl.h"
#include "RayCast/RayCastImpl.h"
#include "RayCast/RayCastSimple.h"
#include "RayCastSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace raycasttest
{
namespace
{
// The shading-data block: a 32-byte header, then the hot records, the
// incoming directions, the cold records, the surface derivatives and the ray
// cones, n of each.
struct Soa
{
    static constexpr uint32_t kHeader = 32;
    // The sizes add up to 112 bytes a ray, the factor in bytes(). The arrays lie one after
    // another, so where an array starts depends on n.
    static constexpr uint32_t kSizes[5] = {40, 8, 32, 16, 16};
    uint32_t n;

    uint64_t bytes() const { return kHeader + 112ull * n; }
    // Word 0 holds the header size in its top byte and n below it, so n has to stay under 2^24.
    // Words 1 to 5 pair an array's element size with its offset per ray: 0, 40, 48, 80 and 96. For
    // the cold records that is (32 << 24) | 48, or 0x20000030. Words 6 and 7 stay zero.
    std::vector<uint8_t> header() const
    {
        std::vector<uint8_t> b(kHeader, 0);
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
    // Scales the per-ray offset by n, then steps to element e. With n = 2048, at(2, 1) is 32 + 48
    // * 2048 + 32 * 1 = 98368.
    uint64_t at(int array, uint32_t e) const
    {
        uint32_t sum = 0;
        for (int a = 0; a < array; ++a) sum += kSizes[a];
        return kHeader + uint64_t(sum) * n + uint64_t(kSizes[array]) * e;
    }
};

// Copies the bytes because an offset into the block need not suit T's alignment. The caller has to
// keep at + sizeof(T) within b.
template <typename T>
T rd(const std::vector<uint8_t>& b, uint64_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

struct Cast
{
    // The vectors for hits and transmission are indexed by ray; shading is the raw Soa block,
    // header included, to be read with Soa::at and rd.
    std::vector<HitMin> hits;
    std::vector<uint8_t> shading;
    std::vector<float4> transmission;
};

struct Rays
{
    std::vector<float> rays;
    std::vector<u32> flags;
};

Rays randomRays(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    Rays r{std::vector<float>(8 * size_t(n)), std::vector<u32>(size_t(n), XF_VISIBLE_ALL)};
    for (int i = 0; i < n; ++i)
    {
        // The direction is the vector from the origin to a random target point and is not
        // normalised. Each ray takes seven draws in a fixed order, since the comma operator
        // sequences them, so changing the number or order of draws changes the rays that follow.
        float* p = &r.rays[8 * size_t(i)];
        p[0] = -5.f + 14.f * u(rng), p[1] = -5.f + 14.f * u(rng), p[2] = -4.f + 11.f * u(rng), p[3] = 0.f;
        p[4] = -3.f + 10.f * u(rng) - p[0], p[5] = -2.f + 8.f * u(rng) - p[1], p[6] = -1.f + 4.f * u(rng) - p[2];
        p[7] = 0.3f + 1.5f * u(rng);
        // Every third ray a shadow ray, which passes transmitting shapes.
        if (i % 3 == 1) r.flags[size_t(i)] = XF_VISIBLE_SHADOW;
        // Of three rays in a row the first keeps XF_VISIBLE_ALL, the second is a plain shadow ray
        // and the third adds XF_VISIBLE_APPROX_TRANSMISSION.
        if (i % 3 == 2) r.flags[size_t(i)] = XF_VISIBLE_SHADOW | XF_VISIBLE_APPROX_TRANSMISSION;
    }
    return r;
}

// Runs one cast over fresh buffers and reads the results back. It is a template because it needs
// castRays and impl().m_hits of the concrete caster. The headers must be the copy that this
// caster's compile wrote, as the offsets in it lead into its own buffers.
template <typename Caster>
Cast castAll(kvn::Device* cl, Caster& caster, const std::vector<XformNodeHeader>& headers, const Rays& in)
{
    const int n = int(in.flags.size());
    std::vector<u32> indices(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) indices[size_t(i)] = u32(i);
    const u32 count = u32(n);
    kvn::Buffer<u32> rayIndices, rayCount, rayFlags;
    kvn::Buffer<char> rayBuf, headerBuf, aux;
    kvn::Buffer<float4> transmission;
    kvn::Buffer<ShaderInputs> shading;
    const Soa soa{uint32_t(n)};
    rayIndices.allocate(cl, n);
    rayCount.allocate(cl, 1);
    rayFlags.allocate(cl, n);
    rayBuf.allocate(cl, int64_t(in.rays.size() * 4));
    transmission.allocate(cl, n);
    aux.allocate(cl, 256);
    cl->clear(&aux);
    uploadHeaders(cl, headerBuf, headers);
    // The block is a structure of arrays in a buffer typed as ShaderInputs, so its byte count is
    // rounded up to whole elements.
    shading.allocate(cl, int64_t((soa.bytes() + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
    cl->copyH2D(&rayIndices, indices.data(), n * 4, 0, nullptr);
    cl->copyH2D(&rayCount, &count, 4, 0, nullptr);
    cl->copyH2D(&rayFlags, in.flags.data(), n * 4, 0, nullptr);
    cl->copyH2D(&rayBuf, in.rays.data(), int64_t(in.rays.size() * 4), 0, nullptr);
    const float4 one{1.f, 1.f, 1.f, 1.f};
    cl->fill(&transmission, &one, 16);
    std::vector<uint8_t> block(shading.getByteSize(), 0xCD);
    const std::vector<uint8_t> head = soa.header();
    std::memcpy(block.data(), head.data(), head.size());
    cl->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
    caster.castRays(&rayIndices, n, &rayCount, &rayFlags, &headerBuf, &aux, &rayBuf, &shading, &transmission, 0.f, 0);
    cl->waitForCompletion();
    Cast out{std::vector<HitMin>(size_t(n)), block, std::vector<float4>(size_t(n))};
    // m_hits belongs to the caster and may hold more than n records, so the read stops at n * 12
    // bytes, 12 for each HitMin. A later cast writes to it again, hence the copy.
    cl->copyD2H(out.hits.data(), caster.impl().m_hits.get(), n * 12, 0, nullptr);
    cl->copyD2H(out.shading.data(), &shading, int64_t(block.size()), 0, nullptr);
    cl->copyD2H(out.transmission.data(), &transmission, n * 16, 0, nullptr);
    cl->waitForCompletion();
    return out;
}

// Meshes of triangles and quads, instances, lights and a transmitting
// shape: nine items, so the two largest are re-braided.
struct HwiScene
{
    CastScene s;
    PolygonMesh* grid0 = nullptr;
    PolygonMesh* glass = nullptr;

    explicit HwiScene(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        std::vector<float> v;
        Corners c;
        grid(12, 9, v, c, seed);
        grid0 = s.mesh(v, c);
        std::vector<float> v2;
        Corners c2;
        grid(4, 3, v2, c2, seed + 1);
        PolygonMesh* small = s.mesh(v2, c2, true, false);
        PolygonMesh* one = s.mesh({-3.f, 0.f, 1.f, -1.f, 0.f, 1.f, -2.f, 2.f, 1.f}, Corners{{3}, {0, 1, 2}}, false,
                                  false);
        glass = s.mesh({0.f, 0.f, 2.f, 6.f, 0.f, 2.f, 6.f, 6.f, 2.f, 0.f, 6.f, 2.f}, Corners{{4}, {0, 1, 2, 3}});
        // The hardware caster needs this BVH before the compile; a mesh without it cannot be hit,
        // as the bare mesh in the last test shows.
        for (PolygonMesh* m : {grid0, small, one, glass}) hwitest::attachBvh4(m);
        const float a = 0.4f * u(rng);
        // The rotations are unit quaternions built from half angles: a is at most 0.4 either way,
        // which turns grid0 by up to 0.8 radians about x. With the uneven scale, normals need more
        // than that rotation to come out right.
        s.instance(grid0, float4{1.f, -2.f, 3.f, 0.f}, float4{std::sin(a), 0.f, 0.f, std::cos(a)},
                   float4{0.5f, 1.5f, 1.f, 0.f});
        s.instance(small, float4{-2.f, 3.f, -1.f, 0.f}, float4{0.f, std::sin(0.5f), 0.f, std::cos(0.5f)},
                   float4{2.f, 2.f, 2.f, 0.f});
        s.instance(one, float4{4.f, 1.f, 0.f, 0.f}, float4{0.f, 0.f, 0.f, 1.f}, float4{1.f, 1.f, 1.f, 0.f});
        s.sphere(float4{3.f, 2.f, 2.f + u(rng), 0.f}, 0.7f);
        s.disk(float4{-2.f, 3.f, -1.f, 0.f}, float4{0.f, std::sin(0.2f), 0.f, std::cos(0.2f)}, 1.2f);
        s.list();
        s.refreshHeaders(s.m_headers);
        // Edited after refreshHeaders has filled the entry; the |= below keeps the visibility bits
        // already there.
        XformNodeHeader& g = s.m_headers[glass->getXformId()];
        g.m_transmissionx = g.m_transmissiony = g.m_transmissionz = 30000;
        g.m_flags |= XF_HAS_EXACT_TRANSMISSION;
    }
};

class HwiCaster : public kvntest::ClFixture
{
};
} // namespace

TEST_F(HwiCaster, CastRaysEqualTheTwoLevelCaster)
{
    kvn::Device* cl = m_device.get();
    for (const unsigned seed : {3u, 41u})
    {
        SCOPED_TRACE(::testing::Message() << "scene " << seed);
        HwiScene scene(seed);
        // Each caster writes its own offsets into the headers it compiles, so each works on its
        // own copy of the same starting state.
        std::vector<XformNodeHeader> hwiHeaders = scene.s.m_headers, simpleHeaders = scene.s.m_headers;
        RayCastHWI hwi(cl);
        RayCastSimple simple(cl);
        hwi.compile(cl, &scene.s.m_factory, hwiHeaders.data(), scene.s.list());
        simple.compile(cl, &scene.s.m_factory, simpleHeaders.data(), scene.s.list());
        ASSERT_NE(TN_INVALID_IDX, hwi.getBvhRootOffset());
        EXPECT_EQ(5u, hwi.getBvh4RootNode());
        // Nine items, two re-braided into up to 16 leaves each: more
        // instance nodes than items.
        const std::vector<uint8_t> topNodes = [&] {
            std::vector<uint8_t> b(uint64_t(hwi.getBvh4TotalNodes()) * 64);
            cl->copyD2H(b.data(), hwi.getBuffer(RayCastBase::BUFFER_BVH), int64_t(b.size()),
                        int64_t(hwi.getBvhRootOffset()) * 256, nullptr);
            cl->waitForCompletion();
            return b;
        }();
        int instanceNodes = 0, inner = 0;
        for (uint32_t i = 2; i < hwi.getBvh4TotalNodes(); ++i)
        {
            // An instance node stores its own index times 8 plus 7 in word 14, at byte 56: node 2
            // holds 23. Word 13 says where the walk goes on in the shape's BVH, with 5 for its
            // root; re-braiding opens large shapes, so some entries start deeper. The scan begins
            // at node 2, past the first two nodes.
            const uint32_t w14 = rd<uint32_t>(topNodes, i * 64 + 56), w13 = rd<uint32_t>(topNodes, i * 64 + 52);
            if (w14 != i * 8 + 7) continue;
            ++instanceNodes;
            inner += w13 != 5u;
        }
        EXPECT_GT(instanceNodes, 9);
        EXPECT_GT(inner, 0) << "re-braided leaves point inside their shape's BVH";

        const Rays rays = randomRays(2048, seed * 7);
        const Cast a = castAll(cl, hwi, hwiHeaders, rays);
        const Cast b = castAll(cl, simple, simpleHeaders, rays);
        const Soa soa{2048};
        int hits = 0, lights = 0, passed = 0;
        for (uint32_t i = 0; i < 2048; ++i)
        {
            SCOPED_TRACE(::testing::Message() << "ray " << i);
            const HitMin& x = a.hits[i];
            const HitMin& y = b.hits[i];
            ASSERT_EQ(y.m_shapeIdx, x.m_shapeIdx);
            ASSERT_EQ(y.m_idx, x.m_idx);
            if (y.m_idx == TN_INVALID_IDX) continue;
            ++hits;
            // The top bit of m_shapeIdx is not part of the index and is masked off before the
            // header lookup.
            lights += scene.s.m_headers[y.m_shapeIdx & 0x7fffffffu].m_type == Tarnel::NODE_LIGHT;
            EXPECT_NEAR(y.m_fraction, x.m_fraction, 2e-5f);
            // A hot record is ten words: words 0 to 6 are floats compared with a tolerance, words
            // 7 to 9 are compared bit for bit. Both blocks share one layout, so one offset serves
            // both.
            const uint64_t hot = soa.at(0, i);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(rd<float>(b.shading, hot + 4 * k), rd<float>(a.shading, hot + 4 * k), 1e-3f);
            for (int k = 7; k < 10; ++k) EXPECT_EQ(rd<uint32_t>(b.shading, hot + 4 * k), rd<uint32_t>(a.shading, hot + 4 * k));
            for (int k = 3; k < 7; ++k) EXPECT_NEAR(rd<float>(b.shading, hot + 4 * k), rd<float>(a.shading, hot + 4 * k), 1e-3f);
            const uint64_t cold = soa.at(2, i);
            Tarnel::half ua, ub;
            ua.setBits(rd<uint16_t>(a.shading, cold + 12));
            ub.setBits(rd<uint16_t>(b.shading, cold + 12));
            // Half floats carry 11 significant bits, a relative step of about 0.001, so the
            // tolerance grows with the value: 0.021 at 10, but 0.001 near zero.
            EXPECT_NEAR(float(ub), float(ua), 2e-3f * std::fabs(float(ub)) + 1e-3f);
        }
        // Crossings count while they are nearer than the nearest hit found so
        // far, which depends on the visiting order: rays without a hit see
        // every crossing in both casters.
        for (uint32_t i = 0; i < 2048; ++i)
        {
            if (b.hits[i].m_idx != TN_INVALID_IDX) continue;
            EXPECT_NEAR(b.transmission[i].x, a.transmission[i].x, 1e-6f) << i;
            // castAll starts the transmission at one, so a lower value means that a transmitting
            // shape was crossed. Without the bound on this count the comparison could hold merely
            // because no ray crossed anything.
            passed += b.transmission[i].x < 1.f;
        }
        EXPECT_GT(hits, 300);
        EXPECT_GT(lights, 5);
        EXPECT_GT(passed, 20) << "shadow rays through the transmitting shape";
    }
}

TEST_F(HwiCaster, MissesBeforeTheFirstCompileAndAfterTheSceneEmpties)
{
    kvn::Device* cl = m_device.get();
    HwiScene scene(5);
    std::vector<XformNodeHeader> headers = scene.s.m_headers;
    RayCastHWI hwi(cl);
    const Rays rays = randomRays(512, 9);
    EXPECT_EQ(TN_INVALID_IDX, hwi.getBvhRootOffset());
    // With no BVH the cast still has to provide the hit buffer and mark each of the 512 rays as a
    // miss, or the read in castAll would have nothing valid to copy.
    const Cast before = castAll(cl, hwi, headers, rays);
    for (const HitMin& h : before.hits) ASSERT_EQ(TN_INVALID_IDX, h.m_idx);
    EXPECT_GE(hwi.impl().m_hits->getSize(), 512);

    hwi.compile(cl, &scene.s.m_factory, headers.data(), scene.s.list());
    const Cast full = castAll(cl, hwi, headers, rays);
    int hits = 0;
    for (const HitMin& h : full.hits) hits += h.m_idx != TN_INVALID_IDX;
    EXPECT_GT(hits, 50);
    // A second compile without changes uploads only a new top level.
    const uint64_t segments = hwi.impl().m_bvhMem->getNAllocatedSegs();
    hwi.compile(cl, &scene.s.m_factory, headers.data(), scene.s.list());
    EXPECT_EQ(0u, hwi.impl().m_faceBytes + hwi.impl().m_vtxBytes + hwi.impl().m_bvhBytes);
    // The old top level gives its segment back as the new one takes one, so the count stays level
    // over recompiles.
    EXPECT_EQ(segments, hwi.impl().m_bvhMem->getNAllocatedSegs());

    hwi.compile(cl, &scene.s.m_factory, headers.data(), Tarnel::Array<const TransformNode*, 128>());
    EXPECT_EQ(TN_INVALID_IDX, hwi.getBvhRootOffset());
    // m_hits still holds the hits of the full cast, so an invalid index in each record shows that
    // this cast overwrote them instead of returning early.
    const Cast after = castAll(cl, hwi, headers, rays);
    for (const HitMin& h : after.hits) ASSERT_EQ(TN_INVALID_IDX, h.m_idx);
}

// Four items: none re-braided, every instance node enters its shape at the
// bottom root. The statistics modes and motion blur build programs of their
// own and still find the hits.
TEST_F(HwiCaster, FewItemsStayWholeAndEveryProgramVariantCasts)
{
    kvn::Device* cl = m_device.get();
    CastScene s;
    std::vector<float> v;
    Corners c;
    grid(6, 5, v, c, 4);
    PolygonMesh* m = s.mesh(v, c);
    hwitest::attachBvh4(m);
    s.instance(m, float4{0.f, 0.f, 2.f, 0.f}, float4{0.f, 0.f, 0.f, 1.f}, float4{1.f, 1.f, 1.f, 0.f});
    s.sphere(float4{3.f, 2.f, 2.f, 0.f}, 0.7f);
    // A mesh without a hardware BVH is uploaded without one and never hit.
    PolygonMesh* bare = s.mesh({-9.f, -9.f, 0.f, 9.f, -9.f, 0.f, 0.f, 9.f, 0.f}, Corners{{3}, {0, 1, 2}}, false, false);
    s.list();
    s.refreshHeaders(s.m_headers);
    std::vector<XformNodeHeader> headers = s.m_headers;
    RayCastHWI hwi(cl);
    hwi.compile(cl, &s.m_factory, headers.data(), s.list());
    std::vector<uint8_t> top(uint64_t(hwi.getBvh4TotalNodes()) * 64);
    cl->copyD2H(top.data(), hwi.getBuffer(RayCastBase::BUFFER_BVH), int64_t(top.size()),
                int64_t(hwi.getBvhRootOffset()) * 256, nullptr);
    cl->waitForCompletion();
    // The mesh, its instance, the sphere and the bare mesh make four items and four instance
    // nodes: the bare mesh keeps a node although its header has no BVH offset.
    int instances = 0;
    for (uint32_t i = 2; i < hwi.getBvh4TotalNodes(); ++i)
    {
        if (rd<uint32_t>(top, i * 64 + 56) != i * 8 + 7) continue;
        ++instances;
        EXPECT_EQ(5u, rd<uint32_t>(top, i * 64 + 52));
    }
    EXPECT_EQ(4, instances);
    EXPECT_EQ(TN_INVALID_IDX, headers[bare->getXformId()].u.m_shapeData.m_bvhOffset);

    const Rays rays = randomRays(256, 2);
    const Cast plain = castAll(cl, hwi, headers, rays);
    int hits = 0;
    for (const HitMin& h : plain.hits)
    {
        hits += h.m_idx != TN_INVALID_IDX;
        EXPECT_NE(bare->getXformId(), h.m_shapeIdx & 0x7fffffffu);
    }
    EXPECT_GT(hits, 10);
    // The modes change the program that runs, not the hits, so the plain cast above is the
    // reference. Mode 12 also passes 1 instead of 0 as the next-to-last argument of castRays.
    for (const u32 mode : {10u, 11u, 12u})
    {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        // Only hit indices are compared here, so the transmission and the shading block are not
        // read back and get no filler as in castAll.
        kvn::Buffer<u32> rayIndices, rayCount, rayFlags;
        kvn::Buffer<char> rayBuf, headerBuf, aux;
        kvn::Buffer<float4> transmission;
        kvn::Buffer<ShaderInputs> shading;
        const int n = 256;
        std::vector<u32> idx(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) idx[size_t(i)] = u32(i);
        const u32 count = n;
        const Soa soa{uint32_t(n)};
        rayIndices.allocate(cl, n);
        rayCount.allocate(cl, 1);
        rayFlags.allocate(cl, n);
        rayBuf.allocate(cl, int64_t(rays.rays.size() * 4));
        transmission.allocate(cl, n);
        aux.allocate(cl, 16);
        uploadHeaders(cl, headerBuf, headers);
        shading.allocate(cl, int64_t((soa.bytes() + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
        cl->copyH2D(&rayIndices, idx.data(), n * 4, 0, nullptr);
        cl->copyH2D(&rayCount, &count, 4, 0, nullptr);
        cl->copyH2D(&rayFlags, rays.flags.data(), n * 4, 0, nullptr);
        cl->copyH2D(&rayBuf, rays.rays.data(), int64_t(rays.rays.size() * 4), 0, nullptr);
        const std::vector<uint8_t> head = soa.header();
        cl->copyH2D(&shading, head.data(), int64_t(head.size()), 0, nullptr);
        hwi.castRays(&rayIndices, n, &rayCount, &rayFlags, &headerBuf, &aux, &rayBuf, &shading, &transmission,
                     mode == 12u ? 1.f : 0.f, mode);
        std::vector<HitMin> hits(static_cast<size_t>(n));
        cl->copyD2H(hits.data(), hwi.impl().m_hits.get(), n * 12, 0, nullptr);
        cl->waitForCompletion();
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(plain.hits[size_t(i)].m_idx, hits[size_t(i)].m_idx) << i;
            ASSERT_EQ(plain.hits[size_t(i)].m_shapeIdx, hits[size_t(i)].m_shapeIdx) << i;
        }
    }
}
} // namespace raycasttest
