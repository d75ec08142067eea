// The two-level caster's kernels on PoCL: RayCastKernel against brute force,
// FillHitsKernel against the host ray cast of the same scene, the occlusion
// fill against FillHitsKernel, and the launch slots they must leave alone.
#include "Core/KernelLibrary.h"
#include "KvnTestSupport.h"
#include "RayCast/IntersectHost.h"
#include "RayCast/PlaneNodes.h"
#include "RayCast/RayCastImpl.h"
#include "RayCast/RayCastSimple.h"
#include "RayCastSceneFixture.h"

#include "Core/ClKernels/KernelSourceLists.h"

#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace raycasttest
{
namespace
{
// Copies the bytes out, so the offset needs no alignment for T. It counts bytes from the start of
// the block and is not checked against the block's size.
template <typename T>
T read(const std::vector<uint8_t>& b, uint64_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// The records keep a direction as two floats, which decodeDir() turns back into a vector.
float4 decode(float x, float y) { return decodeDir(make_float2(x, y)); }

// A batch of rays on the device as the casts read it (slot indices, count,
// flags, rays, transmission) and the shading records they fill, whose
// elements are left for the test to set.
struct CastBuffers
{
    // The tests unpack these members by structured binding, which goes by position, so a moved or
    // added member has to be matched in each of those lists.
    kvn::Buffer<u32> rayIndices, rayCount, rayFlags;
    kvn::Buffer<char> rayBuf;
    kvn::Buffer<float4> transmission;
    kvn::Buffer<ShaderInputs> shading;
    SoaLayout soa;

    // indices and flags need at least slots entries each, and rays holds eight floats per ray. soa
    // is set in the initializer list because the size of shading is computed from it.
    CastBuffers(kvn::Device* cl, int slots, uint32_t count, const std::vector<u32>& indices,
                const std::vector<u32>& flags, const std::vector<float>& rays)
        : soa{uint32_t(slots)}
    {
        rayIndices.allocate(cl, slots);
        rayCount.allocate(cl, 1);
        rayFlags.allocate(cl, slots);
        rayBuf.allocate(cl, int64_t(rays.size() * 4));
        transmission.allocate(cl, slots);
        // Rounded up to whole ShaderInputs, so the buffer can be longer than the block. The tests
        // size their host copies by getByteSize() for that reason.
        shading.allocate(cl, int64_t((soa.bytes() + sizeof(ShaderInputs) - 1) / sizeof(ShaderInputs)));
        cl->copyH2D(&rayIndices, indices.data(), slots * 4, 0, nullptr);
        cl->copyH2D(&rayCount, &count, 4, 0, nullptr);
        cl->copyH2D(&rayFlags, flags.data(), slots * 4, 0, nullptr);
        cl->copyH2D(&rayBuf, rays.data(), int64_t(rays.size() * 4), 0, nullptr);
        // count is a parameter and ends with this call, so the copies have to finish before the
        // return.
        cl->waitForCompletion();
    }
};

// Adds nothing to its base, which supplies m_device; it gives these tests a suite name of their
// own.
class DeviceCaster : public kvntest::ClFixture
{
};
} // namespace

TEST_F(DeviceCaster, CastRaysEqualBruteForceAndTheHostCast)
{
    // One scene is compiled on the OpenCL device and on a host device. Brute force judges the hit
    // records and the host's castRay() the shading records; the block of this first cast is then
    // the reference for the occlusion cast and the two-kernel cast.
    CastScene s;
    std::vector<float> v;
    Corners c;
    grid(6, 5, v, c, 11);
    PolygonMesh* mesh = s.mesh(v, c);
    // A turn of 0.6 radians about x with an uneven scale, under which normals transformed like
    // points would come out wrong.
    s.instance(mesh, float4{1.f, -2.f, 3.f, 0.f}, float4{std::sin(0.3f), 0.f, 0.f, std::cos(0.3f)}, float4{0.5f, 1.5f, 1.f, 0.f});
    // The triangle has neither normals nor UVs, which covers the fill for a shape that lacks those
    // sets.
    s.mesh({-3.f, 0.f, 1.f, -1.f, 0.f, 1.f, -2.f, 2.f, 1.f}, Corners{{3}, {0, 1, 2}}, false, false);
    s.sphere(float4{3.f, 2.f, 2.f, 0.f}, 0.7f);
    s.disk(float4{-2.f, 3.f, -1.f, 0.f}, float4{0.f, std::sin(0.2f), 0.f, std::cos(0.2f)}, 1.2f);
    // Called for its effect: refreshHeaders() walks the list this fills and would otherwise change
    // nothing.
    s.list();
    // One copy per device, since compile gets a mutable pointer to them. The uploads follow
    // compile, so whatever it writes there reaches the kernels.
    std::vector<XformNodeHeader> clHeaders = s.m_headers, hostHeaders = s.m_headers;
    s.refreshHeaders(clHeaders);
    s.refreshHeaders(hostHeaders);

    kvn::Device* cl = m_device.get();
    kvntest::DevicePtr host(makeHostDevice());
    RayCastSimple clCaster(cl), hostCaster(host.get());
    clCaster.compile(cl, &s.m_factory, clHeaders.data(), s.list());
    hostCaster.compile(host.get(), &s.m_factory, hostHeaders.data(), s.list());
    kvn::Buffer<char> clHeaderBuf, hostHeaderBuf, aux;
    uploadHeaders(cl, clHeaderBuf, clHeaders);
    uploadHeaders(host.get(), hostHeaderBuf, hostHeaders);
    aux.allocate(cl, 256);
    cl->clear(&aux);

    // 1,000 rays in 1,024 launch slots: every 50th slot a hole, every 37th
    // ray done, the last 24 slots beyond the count. Slot k casts ray
    // (k * 7) mod 1,024.
    const int slots = 1024;
    const uint32_t count = 1000;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float> rays(8 * slots);
    std::vector<u32> indices(slots), flags(slots, XF_VISIBLE_ALL);
    for (int i = 0; i < slots; ++i)
    {
        float* r = &rays[8 * size_t(i)];
        // Eight floats per ray: origin, 0, direction, length factor. The direction is the vector
        // to a random target and is not normalized. The factor runs from 0.3 to 1.8, so a segment
        // can end short of its target or beyond it; with 0.5 it stops halfway.
        r[0] = -4.f + 12.f * u(rng), r[1] = -4.f + 12.f * u(rng), r[2] = -3.f + 10.f * u(rng), r[3] = 0.f;
        r[4] = -3.f + 10.f * u(rng) - r[0], r[5] = -2.f + 8.f * u(rng) - r[1], r[6] = -1.f + 4.f * u(rng) - r[2];
        r[7] = 0.3f + 1.5f * u(rng);
        if (i % 37 == 5) flags[size_t(i)] |= XF_TRAVERSAL_DONE;
    }
    // 7 and 1,024 share no factor, so no ray has two slots, and slot and ray number agree only at
    // 0 and 512. Code that mixes them up therefore fails: slot 4 casts ray 28. Slot 147 leads to
    // 1,029 mod 1,024 = 5, a ray marked done.
    for (int k = 0; k < slots; ++k) indices[size_t(k)] = k % 50 == 3 ? TN_INVALID_IDX : u32((k * 7) % slots);

    CastBuffers buffers(cl, slots, count, indices, flags, rays);
    auto& [rayIndices, rayCount, rayFlags, rayBuf, transmission, shading, soa] = buffers;
    const float4 one{1.f, 1.f, 1.f, 1.f};
    cl->fill(&transmission, &one, 16);
    const uint8_t untouched = 0xCD;
    // The element bytes start as 0xCD, so a write to a record that must be left alone can be seen.
    // The layout header is then put over the first 32 bytes.
    std::vector<uint8_t> block(shading.getByteSize(), untouched);
    const std::vector<uint8_t> head = soa.header();
    std::memcpy(block.data(), head.data(), head.size());
    cl->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
    // Sized before the pattern goes in; if the cast had to grow the buffer itself, the pattern
    // could be lost.
    ASSERT_TRUE(clCaster.impl().m_hits->setSize(slots, false));
    const uint32_t pattern = 0xABABABAB;
    cl->fill(clCaster.impl().m_hits.get(), &pattern, 4);

    clCaster.castRays(&rayIndices, slots, &rayCount, &rayFlags, &clHeaderBuf, &aux, &rayBuf, &shading, &transmission,
                      0.f, 0);
    cl->waitForCompletion();
    std::vector<HitMin> hits(slots);
    // A HitMin takes 12 bytes: the fraction, the shape word and the face index.
    cl->copyD2H(hits.data(), clCaster.impl().m_hits.get(), slots * 12, 0, nullptr);
    cl->copyD2H(block.data(), &shading, int64_t(block.size()), 0, nullptr);
    cl->waitForCompletion();

    // Indexed by ray, not by slot. The loop stops at count, so a ray whose slot lies beyond it is
    // expected to stay untouched, like one behind a hole or marked done.
    std::vector<bool> cast(slots, false);
    for (uint32_t k = 0; k < count; ++k)
        if (indices[k] != TN_INVALID_IDX && !(flags[indices[k]] & XF_TRAVERSAL_DONE)) cast[indices[k]] = true;
    int compared = 0, hitCount = 0;
    for (int i = 0; i < slots; ++i)
    {
        SCOPED_TRACE(::testing::Message() << "ray " << i);
        const HitMin& h = hits[size_t(i)];
        const uint32_t shapeIdx = read<uint32_t>(block, soa.at(0, uint32_t(i)) + 28);
        if (!cast[size_t(i)])
        {
            EXPECT_EQ(pattern, h.m_idx) << "hit record untouched";
            EXPECT_EQ(0xCDCDCDCDu, shapeIdx) << "shading data untouched";
            continue;
        }
        const float* r = &rays[8 * size_t(i)];
        const double from[3] = {r[0], r[1], r[2]};
        // The end point is formed in double from the same floats the kernel gets.
        const double to[3] = {r[0] + double(r[4]) * r[7], r[1] + double(r[5]) * r[7], r[2] + double(r[6]) * r[7]};
        const Expected e = s.bruteForce(from, to);
        ++compared;
        // The top bit of the shape word marks a quad's second triangle and is masked off here,
        // while a miss is told by the whole word. A wrong shape ends the test, since the checks
        // below would then compare different surfaces.
        ASSERT_EQ(e.shape, h.m_shapeIdx == TN_INVALID_IDX ? TN_INVALID_IDX : (h.m_shapeIdx & 0x7fffffffu));
        float4 tr = one;
        const ShaderInputs ref =
            hostCaster.castRay(float4{r[0], r[1], r[2], 0.f}, float4{r[4], r[5], r[6], 0.f}, r[7], 0.f,
                               XF_VISIBLE_ALL, &tr, &hostHeaderBuf, nullptr, TN_INVALID_IDX);
        // Placed ahead of the miss check, so the shape index of a missed ray is compared too.
        EXPECT_EQ(ref.m_shapeIdx, shapeIdx);
        if (e.shape == TN_INVALID_IDX) continue;
        ++hitCount;
        EXPECT_EQ(e.face, h.m_idx);
        EXPECT_EQ(e.second, (h.m_shapeIdx & 0x80000000u) != 0u);
        EXPECT_NEAR(e.fraction, h.m_fraction, 1e-5);
        // FillHitsKernel against the host cast.
        const uint64_t hot = soa.at(0, uint32_t(i));
        // Byte offsets in the hot record: m_p at 0, m_ns at 12, m_ng at 20, the shape index at 28,
        // the primitive at 32 and the material at 36.
        EXPECT_NEAR(ref.m_p.x, read<float>(block, hot + 0), 1e-4);
        EXPECT_NEAR(ref.m_p.z, read<float>(block, hot + 8), 1e-4);
        EXPECT_EQ(ref.m_primIdx, read<uint32_t>(block, hot + 32));
        EXPECT_EQ(ref.m_materialIdx, read<uint32_t>(block, hot + 36));
        const float4 ns = decode(read<float>(block, hot + 12), read<float>(block, hot + 16));
        const float4 ng = decode(read<float>(block, hot + 20), read<float>(block, hot + 24));
        // Compared by angle because the stored form is only two floats; a dot product of 0.999
        // allows about 2.6 degrees.
        EXPECT_GT(dot3F4(ns, ref.m_ns), 0.999f);
        EXPECT_GT(dot3F4(ng, ref.m_ng), 0.999f);
        const uint64_t cold = soa.at(2, uint32_t(i));
        // The kernel weighs the corners from the hit point, the host cast
        // from the traversal: the halves may differ in their last bit. The
        // halves of a set the shape lacks are +0 over the record's old bytes.
        for (int k = 0; k < 6; ++k)
        {
            Tarnel::half du, dr;
            // The six halves start at byte 12 of the cold record, three for m_uv and then three
            // for m_uv1.
            du.setBits(read<uint16_t>(block, cold + 12 + 2 * uint64_t(k)));
            dr.setBits(k < 3 ? ref.m_uv[k] : ref.m_uv1[k - 3]);
            // The limit has a relative and an absolute part. At 0.5 it is 0.0011, about two steps
            // of a half in that range (0.00049 each); near 0 the absolute part keeps the check
            // from demanding equal bits.
            EXPECT_NEAR(float(dr), float(du), 2e-3f * std::fabs(float(dr)) + 1e-4f) << "UV half " << k;
        }
        EXPECT_NEAR(ref.cone.m_t, read<float>(block, soa.at(4, uint32_t(i))), 1e-4);
        if (ref.m_materialIdx != TN_INVALID_IDX)
        {
            const float taPa = read<float>(block, soa.at(4, uint32_t(i)) + 4);
            // The limit scales with the reference, since this ratio has no fixed magnitude.
            EXPECT_NEAR(ref.cone.m_ta_pa, taPa, 1e-5f * ref.cone.m_ta_pa) << "texture to surface area";
        }
    }
    // Keeps the loop from passing on too few rays. Of the 1,000 counted slots 20 are holes and at
    // most 28 rays are done, which leaves at least 952 casts.
    EXPECT_GT(compared, 800);
    EXPECT_GT(hitCount, 100);

    // The occlusion cast of the same rays over a fresh record: the shape
    // index and the direction of each cast ray byte for byte as the full
    // fill wrote them, every other byte as it was.
    const std::vector<uint8_t> full = block;
    std::fill(block.begin(), block.end(), untouched);
    std::memcpy(block.data(), head.data(), head.size());
    cl->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
    clCaster.castOcclusionRays(&rayIndices, slots, &rayCount, &rayFlags, &clHeaderBuf, &aux, &rayBuf, &shading,
                               &transmission, 0.f, 0);
    cl->copyD2H(block.data(), &shading, int64_t(block.size()), 0, nullptr);
    cl->waitForCompletion();
    int written = 0;
    for (int i = 0; i < slots; ++i)
        for (int a = 0; a < 5; ++a)
            for (uint32_t b = 0; b < SoaLayout::kSizes[a]; ++b)
            {
                const uint64_t at = soa.at(a, uint32_t(i)) + b;
                // Array 1 is the direction, and bytes 28 to 31 of array 0 are the shape index. The
                // expected value of any other byte is the filler.
                const bool filled = cast[size_t(i)] && (a == 1 || (a == 0 && b >= 28 && b < 32));
                written += filled;
                ASSERT_EQ(filled ? full[at] : untouched, block[at]) << "ray " << i << " array " << a << " byte " << b;
            }
    // 4 bytes of shape index and 8 of direction for each cast ray.
    EXPECT_EQ(12 * compared, written);

    // Compiled for motion blur the cast and the fill run as two kernels, the
    // hit passing through the hit buffer: on this still scene the same hits
    // and the same record, byte for byte, as the one-kernel cast above.
    std::fill(block.begin(), block.end(), untouched);
    std::memcpy(block.data(), head.data(), head.size());
    cl->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
    // The same pattern as before the first cast, so that comparing the whole hit buffers also
    // covers the rays that were not cast.
    cl->fill(clCaster.impl().m_hits.get(), &pattern, 4);
    // The buffer has been through two casts since its last fill; this gives the third the same
    // input as the first.
    cl->fill(&transmission, &one, 16);
    clCaster.castRays(&rayIndices, slots, &rayCount, &rayFlags, &clHeaderBuf, &aux, &rayBuf, &shading, &transmission,
                      1.f, 0);
    std::vector<HitMin> twoKernelHits(slots);
    cl->copyD2H(twoKernelHits.data(), clCaster.impl().m_hits.get(), slots * 12, 0, nullptr);
    cl->copyD2H(block.data(), &shading, int64_t(block.size()), 0, nullptr);
    cl->waitForCompletion();
    EXPECT_EQ(0, std::memcmp(hits.data(), twoKernelHits.data(), size_t(slots) * 12));
    EXPECT_TRUE(block == full) << "the shading records of the two forms differ";
}

// The fill with a table of the materials whose hits take the lighting fields
// alone: a hit on a material the table marks gets the whole fill's hot
// record, direction and distance byte for byte, a zero origin, zero texture
// coordinates and tangents and a ratio of 1, and nothing else changes; hits
// on unmarked materials, on materials beyond the table, on lights, and every
// hit under a count of 0 are filled whole. The two-kernel form (motion blur)
// reads the same table.
TEST_F(DeviceCaster, LightingOnlyMaterialsGetTheLightingFieldsAlone)
{
    // The same rays are cast four times, with and without the table, in both kernel forms. The
    // cast with a count of 0 is the reference from which each byte of the table's cast is
    // predicted.
    CastScene s;
    std::vector<float> v;
    Corners c;
    grid(6, 5, v, c, 7);
    PolygonMesh* mesh = s.mesh(v, c);
    InstancedShape* placed = s.instance(mesh, float4{0.5f, -1.f, 2.f, 0.f},
                                        float4{0.f, std::sin(0.25f), 0.f, std::cos(0.25f)}, float4{1.f, 1.f, 1.f, 0.f});
    // Lies at negative x, beside the grid, which spans 0 to 6.
    PolygonMesh* far = s.mesh({-3.f, 0.f, 1.5f, -1.f, 0.f, 1.5f, -2.f, 2.f, 1.5f}, Corners{{3}, {0, 1, 2}});
    s.sphere(float4{3.f, 2.f, 2.f, 0.f}, 0.7f);
    s.list();
    std::vector<XformNodeHeader> headers = s.m_headers;
    s.refreshHeaders(headers);
    // Material 1 marked, 0 not, 6 beyond the table.
    const uint32_t materialOf[3] = {0u, 1u, 6u};
    const uint32_t uids[3] = {mesh->getXformId(), placed->getXformId(), far->getXformId()};
    // Written after refreshHeaders() but before compile and the upload, so the caster and its
    // kernels see the same materials.
    for (int k = 0; k < 3; ++k) headers[uids[k]].u.m_shapeData.m_materialIdx = materialOf[k];
    kvn::Device* cl = m_device.get();
    RayCastSimple caster(cl);
    caster.compile(cl, &s.m_factory, headers.data(), s.list());
    kvn::Buffer<char> headerBuf, aux;
    uploadHeaders(cl, headerBuf, headers);
    aux.allocate(cl, 256);
    cl->clear(&aux);
    // Indexed by material: 1 and 3 are marked, and with four entries material 6 falls past the
    // end. No mesh here has material 3.
    const std::vector<uint8_t> marks = {0, 1, 0, 1};
    kvn::Buffer<unsigned char> table;
    table.allocate(cl, int64_t(marks.size()));
    cl->copyH2D(&table, marks.data(), int64_t(marks.size()), 0, nullptr);

    const int slots = 512;
    const uint32_t count = slots;
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float> rays(8 * slots);
    std::vector<u32> indices(slots), flags(slots, XF_VISIBLE_ALL);
    for (int i = 0; i < slots; ++i)
    {
        float* r = &rays[8 * size_t(i)];
        // The rays run from z = -3 to z = 5, which spans the heights of all shapes in the scene.
        r[0] = -3.f + 9.f * u(rng), r[1] = -3.f + 8.f * u(rng), r[2] = -3.f, r[3] = 0.f;
        r[4] = -2.f + 7.f * u(rng) - r[0], r[5] = -2.f + 6.f * u(rng) - r[1], r[6] = 8.f;
        r[7] = 1.f;
        // No holes and no rays marked done: each slot casts the ray of its own number.
        indices[size_t(i)] = u32(i);
    }
    CastBuffers buffers(cl, slots, count, indices, flags, rays);
    auto& [rayIndices, rayCount, rayFlags, rayBuf, transmission, shading, soa] = buffers;
    const float4 one{1.f, 1.f, 1.f, 1.f};
    // The record after a cast over a record of 0xCD bytes.
    const auto castOnce = [&](uint32_t tableCount, float motionBlur) {
        // A fresh block and full transmission for each call, so whole blocks can be compared with
        // ==. The table is set here too, which makes a call independent of the one before.
        std::vector<uint8_t> block(shading.getByteSize(), 0xCD);
        const std::vector<uint8_t> head = soa.header();
        std::memcpy(block.data(), head.data(), head.size());
        cl->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
        cl->fill(&transmission, &one, 16);
        caster.setLightingOnlyMaterials(&table, tableCount);
        caster.castRays(&rayIndices, slots, &rayCount, &rayFlags, &headerBuf, &aux, &rayBuf, &shading,
                        &transmission, motionBlur, 0);
        cl->copyD2H(block.data(), &shading, int64_t(block.size()), 0, nullptr);
        cl->waitForCompletion();
        return block;
    };
    const std::vector<uint8_t> whole = castOnce(0, 0.f);
    const std::vector<uint8_t> lit = castOnce(uint32_t(marks.size()), 0.f);
    // Compares the whole block, including its header and any bytes past the last array.
    EXPECT_TRUE(castOnce(uint32_t(marks.size()), 1.f) == lit) << "the two-kernel fill differs";
    EXPECT_TRUE(castOnce(0, 1.f) == whole) << "the two-kernel whole fill differs";

    int marked = 0, filledWhole = 0;
    for (int i = 0; i < slots; ++i)
    {
        const uint32_t e = uint32_t(i);
        const uint32_t shape = read<uint32_t>(whole, soa.at(0, e) + 28);
        const uint32_t material = read<uint32_t>(whole, soa.at(0, e) + 36);
        // A miss is ruled out first, and the bound is tested before marks is read, so a material
        // past the table is never used as an index.
        const bool lightingOnly = shape != TN_INVALID_IDX && material < marks.size() && marks[material] != 0;
        marked += lightingOnly;
        // Misses and hits without a material are in neither count.
        filledWhole += shape != TN_INVALID_IDX && material != TN_INVALID_IDX && !lightingOnly;
        for (int a = 0; a < 5; ++a)
            for (uint32_t b = 0; b < SoaLayout::kSizes[a]; ++b)
            {
                const uint64_t at = soa.at(a, e) + b;
                // Origin and texture coordinates (cold bytes 0-23) and the
                // tangents are zero, the ratio (cone bytes 4-7) 1.
                const bool zero = lightingOnly && ((a == 2 && b < 24) || a == 3);
                // The ratio is one float; its four bytes are checked one by one against those of
                // 1.f.
                const bool ratio = lightingOnly && a == 4 && b >= 4 && b < 8;
                float oneF = 1.f;
                uint8_t oneBytes[4];
                std::memcpy(oneBytes, &oneF, 4);
                // Where neither rule applies, the reference byte is expected. That covers whole
                // fills and misses as well as the fields a lighting-only hit keeps.
                const uint8_t want = zero ? 0 : ratio ? oneBytes[b - 4] : whole[at];
                ASSERT_EQ(want, lit[at]) << "ray " << i << " array " << a << " byte " << b;
            }
    }
    // Both outcomes have to occur often enough, or the byte checks would prove little.
    EXPECT_GT(marked, 20);
    EXPECT_GT(filledWhole, 20);
    // The whole fill of a marked material's hit has texture coordinates:
    // the lighting fill's zeros are not what it would have written anyway.
    bool someUv = false;
    // The first UV half sits at byte 12 of the cold record, and one non-zero value among the hits
    // on material 1 is enough.
    for (uint32_t e = 0; e < uint32_t(slots); ++e)
        if (read<uint32_t>(whole, soa.at(0, e) + 36) == 1u) someUv |= read<uint16_t>(whole, soa.at(2, e) + 12) != 0;
    EXPECT_TRUE(someUv);
}

TEST_F(DeviceCaster, NoNodesMissAndTheHitBufferGrows)
{
    // An empty scene: the caster must still compile, and each ray must come back as a miss.
    CastScene s;
    std::vector<XformNodeHeader> headers = s.m_headers;
    RayCastSimple caster(m_device.get());
    kvn::Device* cl = m_device.get();
    caster.compile(cl, &s.m_factory, headers.data(), s.list());
    // Without nodes there is no tree, and so no root to point at.
    EXPECT_EQ(TN_INVALID_IDX, caster.getBvhRootOffset());

    const int slots = 300;
    const uint32_t count = slots;
    std::vector<float> rays(8 * slots, 0.f);
    std::vector<u32> indices(slots), flags(slots, XF_VISIBLE_ALL);
    for (int i = 0; i < slots; ++i)
    {
        indices[size_t(i)] = u32(i);
        // From the origin one unit along z; the other floats stay 0.
        rays[8 * size_t(i) + 6] = 1.f;
        rays[8 * size_t(i) + 7] = 1.f;
    }
    kvn::Buffer<char> headerBuf, aux;
    aux.allocate(cl, 16);
    cl->clear(&aux);
    uploadHeaders(cl, headerBuf, headers);
    CastBuffers buffers(cl, slots, count, indices, flags, rays);
    auto& [rayIndices, rayCount, rayFlags, rayBuf, transmission, shading, soa] = buffers;
    const std::vector<uint8_t> head = soa.header();
    // Only the layout header is set; the elements have to be written by the cast.
    cl->copyH2D(&shading, head.data(), int64_t(head.size()), 0, nullptr);

    caster.castRays(&rayIndices, slots, &rayCount, &rayFlags, &headerBuf, &aux, &rayBuf, &shading, &transmission, 0.f,
                    0);
    // This test does not size the buffer by hand as the first one does, so castRays() has to.
    EXPECT_EQ(slots, caster.impl().m_hits->getSize()) << "grown to one record per launch slot";
    std::vector<uint8_t> block(shading.getByteSize());
    cl->copyD2H(block.data(), &shading, int64_t(block.size()), 0, nullptr);
    cl->waitForCompletion();
    for (uint32_t i = 0; i < uint32_t(slots); ++i)
    {
        // A miss has the invalid index both as its shape and as its material.
        EXPECT_EQ(TN_INVALID_IDX, read<uint32_t>(block, soa.at(0, i) + 28));
        EXPECT_EQ(TN_INVALID_IDX, read<uint32_t>(block, soa.at(0, i) + 36));
    }
    // A smaller call leaves the buffer as it is; the statistics modes and
    // motion blur build programs of their own.
    for (const u32 mode : {10u, 11u, 12u})
        caster.castRays(&rayIndices, 10, &rayCount, &rayFlags, &headerBuf, &aux, &rayBuf, &shading, &transmission,
                        mode == 12u ? 1.f : 0.f, mode);
    // The results of these calls are not read. They have to run, and their 10 slots must not
    // shrink the buffer of 300.
    cl->waitForCompletion();
    EXPECT_EQ(slots, caster.impl().m_hits->getSize());
}
} // namespace raycasttest

namespace raycasttest
{
// The binary traversal compiled for PoCL with a small test kernel after the
// out-of-core binary program's texts: its first-hit form against brute force.
TEST_F(DeviceCaster, BinaryTraversalOnTheDeviceEqualsBruteForce)
{
    // Item i casts ray i with a private stack, starting from the tree at offset 0. gBvh is passed
    // twice because the test packs the top-level tree and the mesh's tree into one pool. Items
    // from n on return at once.
    static const char* kKernel =
        "KERNEL_BEGIN void BinaryCastKernel(const GLOBAL u8* gBvh, const GLOBAL u8* gVtx,\n"
        "    const GLOBAL XformNodeHeader* gHeaders, const GLOBAL float* gRays, GLOBAL HitMin* gHits,\n"
        "    GLOBAL float4* gTr, int n)\n"
        "{\n"
        "    const int i = (int)GET_GLOBAL_IDX;\n"
        "    if (i >= n) return;\n"
        "    u32 stack[FAT_NODE_STACK_SIZE];\n"
        "    gHits[i] = intersect1(stack, 0u, gRays + 8 * i, 0.f, XF_VISIBLE_ALL, TN_INVALID_IDX, gTr + i,\n"
        "                          gHeaders, gBvh, gBvh, gVtx);\n"
        "}\n";
    // The binary program's list without its kernels text.
    const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::RayCastOoc);
    // The first 11 texts are kept and the last is replaced by the test's kernel. In a list of
    // another length that cut would fall in the wrong place, so the length is checked first.
    ASSERT_EQ(12, list.m_count);
    std::vector<const char*> texts(list.m_texts, list.m_texts + 11);
    texts.push_back(kKernel);
    kvn::Device* cl = m_device.get();
    const kvn::Kernel* kernel = cl->getKernel("BinaryTraversalTest", "BinaryCastKernel", "-I ../", texts.data(),
                                              int32_t(texts.size()), nullptr, 0, false);
    ASSERT_NE(nullptr, kernel);

    CastScene s;
    std::vector<float> v;
    Corners c;
    grid(5, 4, v, c, 21);
    // The four-wide tree that mesh() builds is not used in this test; the binary trees are built
    // below.
    PolygonMesh* mesh = s.mesh(v, c);
    s.instance(mesh, float4{1.f, -2.f, 3.f, 0.f}, float4{std::sin(0.3f), 0.f, 0.f, std::cos(0.3f)},
               float4{0.5f, 1.5f, 1.f, 0.f});
    s.sphere(float4{3.f, 2.f, 2.f, 0.f}, 0.7f);
    s.list();
    std::vector<XformNodeHeader> headers = s.m_headers;
    s.refreshHeaders(headers);
    // Pools: the top-level tree, then the mesh's, then its vertices.
    std::vector<uint8_t> bvh, vtx;
    {
        std::vector<FatBVH::LeafNode> leaves;
        std::vector<Aabb> boxes;
        for (const TransformNode* n : s.m_list)
        {
            // A top-level leaf stands for a whole node: its first word is the xform id, its box is
            // the world box, and the other words stay 0.
            leaves.push_back({n->getXformId(), 0, 0, 0});
            boxes.push_back(n->getWorldAabb());
        }
        FatBVH top, own;
        // The false asks for the binary form, where buildBvh() passes true for the four-wide one.
        ASSERT_TRUE(top.build(leaves.data(), boxes.data(), int(leaves.size()), false));
        // The top-level tree goes first because the kernel starts at offset 0.
        bvh.assign(top.getNodePtr(), top.getNodePtr() + top.getNodeBytes());
        leaves.clear();
        boxes.clear();
        for (int f = 0; f < mesh->getNElements(); ++f)
        {
            // The same cut as in CastScene::buildBvh(), so the face numbers agree with those of
            // the brute force.
            const int4 k = mesh->getIndices(PolygonMesh::INDEX_VTX, f);
            float4 a, b, cc, d;
            mesh->getVtx4(f, a, b, cc, d);
            Aabb box, box2;
            box.grow(a), box.grow(b), box.grow(cc);
            leaves.push_back({uint32_t(f), uint32_t(k.x), uint32_t(k.y), uint32_t(k.z)});
            boxes.push_back(box);
            if (mesh->getElemType(f) == PolygonMesh::kQuad)
            {
                box2.grow(a), box2.grow(cc), box2.grow(d);
                leaves.push_back({uint32_t(f) | BVH_SECOND_TRI, uint32_t(k.z), uint32_t(k.w), uint32_t(k.x)});
                boxes.push_back(box2);
            }
        }
        ASSERT_TRUE(own.build(leaves.data(), boxes.data(), int(leaves.size()), false));
        XformNodeHeader& h = headers[mesh->getXformId()];
        // The offset counts units of 16 bytes and is taken before the insert, while the pool still
        // ends where the mesh's tree will begin. A top-level tree of 192 bytes would give 12.
        h.u.m_shapeData.m_bvhOffset = uint32_t(bvh.size() / 16);
        bvh.insert(bvh.end(), own.getNodePtr(), own.getNodePtr() + own.getNodeBytes());
        // The vertex pool holds this one mesh, so its vertices start at 0.
        h.u.m_shapeData.m_vtxOffsets[0] = 0;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(mesh->getVtxPtr());
        vtx.assign(p, p + mesh->getVtxBufferSize());
        // m_list[1] is the instance, made right after the mesh; another order of creation would
        // need another index. It has no geometry of its own, so it takes over the mesh's offsets.
        headers[s.m_list[1]->getXformId()].u = h.u;
    }

    const int n = 512;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float> rays(8 * n);
    for (int i = 0; i < n; ++i)
    {
        float* r = &rays[8 * size_t(i)];
        // The same spread of origins, targets and length factors as in the first test.
        r[0] = -4.f + 12.f * u(rng), r[1] = -4.f + 12.f * u(rng), r[2] = -3.f + 10.f * u(rng), r[3] = 0.f;
        r[4] = -3.f + 10.f * u(rng) - r[0], r[5] = -2.f + 8.f * u(rng) - r[1], r[6] = -1.f + 4.f * u(rng) - r[2];
        r[7] = 0.3f + 1.5f * u(rng);
    }
    kvn::Buffer<char> bvhBuf, vtxBuf, headerBuf, rayBuf;
    kvn::Buffer<HitMin> hitBuf;
    kvn::Buffer<float4> tr;
    bvhBuf.allocate(cl, int64_t(bvh.size()));
    vtxBuf.allocate(cl, int64_t(vtx.size()));
    rayBuf.allocate(cl, int64_t(rays.size() * 4));
    hitBuf.allocate(cl, n);
    tr.allocate(cl, n);
    // Uploaded only now, after the offsets have been written into the headers.
    uploadHeaders(cl, headerBuf, headers);
    cl->copyH2D(&bvhBuf, bvh.data(), int64_t(bvh.size()), 0, nullptr);
    cl->copyH2D(&vtxBuf, vtx.data(), int64_t(vtx.size()), 0, nullptr);
    cl->copyH2D(&rayBuf, rays.data(), int64_t(rays.size() * 4), 0, nullptr);
    kvn::Launcher launcher(cl, kernel);
    // In the order of the kernel's pointer parameters; the constant n follows as the last
    // argument.
    const kvn::BufferInfo args[] = {{&bvhBuf, 0}, {&vtxBuf, 0}, {&headerBuf, 0}, {&rayBuf, 0}, {&hitBuf, 0}, {&tr, 0}};
    launcher.setBuffers(args, 6);
    launcher.setConst(n);
    float ms = 0.f;
    // Groups of 64 divide the 512 items evenly.
    ASSERT_EQ(0, launcher.launch2D(n, 1, 64, 1, nullptr, ms));
    std::vector<HitMin> hits(n);
    cl->copyD2H(hits.data(), &hitBuf, n * 12, 0, nullptr);
    cl->waitForCompletion();
    int hitCount = 0;
    for (int i = 0; i < n; ++i)
    {
        const float* r = &rays[8 * size_t(i)];
        const double from[3] = {r[0], r[1], r[2]};
        const double to[3] = {r[0] + double(r[4]) * r[7], r[1] + double(r[5]) * r[7], r[2] + double(r[6]) * r[7]};
        const Expected e = s.bruteForce(from, to);
        SCOPED_TRACE(::testing::Message() << "ray " << i);
        const HitMin& h = hits[size_t(i)];
        // The shape word is read as in the first test: a miss by the whole word, otherwise with
        // the top bit off.
        ASSERT_EQ(e.shape, h.m_shapeIdx == TN_INVALID_IDX ? TN_INVALID_IDX : (h.m_shapeIdx & 0x7fffffffu));
        if (e.shape == TN_INVALID_IDX) continue;
        ++hitCount;
        EXPECT_EQ(e.face, h.m_idx);
        EXPECT_NEAR(e.fraction, h.m_fraction, 1e-5);
    }
    // Fails if the rays mostly miss the scene, which would leave the face and fraction checks
    // almost idle.
    EXPECT_GT(hitCount, 30);
}
} // namespace raycasttest

namespace raycasttest
{
// The walk's visit of a four-wide node on the device against the node test
// and the pushes it stands for: the same next node, the same stack words and
// depth, and the same entry fractions (compared as numbers: a zero's sign is
// not one of the walk's decisions), for random nodes and segments (empty
// slots, inverted and flat boxes, ties, axis-parallel segments starting on a
// box plane, whose slab distances are NaNs, and NaN bounds), in the top-level
// tree and below it, from stacks with room to spare, nearly full and full.
// The nodes are uploaded as the caster uploads them, plane by plane.
TEST_F(DeviceCaster, NodeVisitGivesTheNodeTestsOrderAndStack)
{
    // Each item visits one node twice. The reference goes on with child 0 of the node test and
    // pushes the others from the back: with three hits, child 2 and then child 1, so the nearer is
    // popped first. A push onto a full stack is dropped. Bvh4_visitNear4() must leave the same
    // state. Both stacks begin with the same filler, so a stray write shows. The stacks of a group
    // are interleaved, hence the step of WG_SIZE and the depths scaled by it.
    static const char* kKernel =
        "KERNEL_BEGIN void NodeVisitKernel(const GLOBAL u8* gNodes, const GLOBAL float* gCases,\n"
        "    GLOBAL u32* gOut, int n)\n"
        "{\n"
        "    LOCAL u32 refStacks[FAT_NODE_STACK_SIZE * WG_SIZE], newStacks[FAT_NODE_STACK_SIZE * WG_SIZE];\n"
        "    const int i = (int)GET_GLOBAL_IDX;\n"
        "    if (i >= n) return;\n"
        "    LOCAL u32* refStack = refStacks + GET_LOCAL_IDX;\n"
        "    LOCAL u32* newStack = newStacks + GET_LOCAL_IDX;\n"
        "    float refNear[FAT_NODE_STACK_SIZE], newNear[FAT_NODE_STACK_SIZE];\n"
        "    for (int k = 0; k < FAT_NODE_STACK_SIZE; ++k)\n"
        "    {\n"
        "        refStack[k * WG_SIZE] = newStack[k * WG_SIZE] = 0xdeadbeefu;\n"
        "        refNear[k] = newNear[k] = -1.f;\n"
        "    }\n"
        "    const GLOBAL u8* node = gNodes + 128 * (size_t)i;\n"
        "    const GLOBAL float* c = gCases + 8 * (size_t)i;\n"
        "    const float4 from = make_float4(c[0], c[1], c[2], 0.f), to = make_float4(c[3], c[4], c[5], 0.f);\n"
        "    const float maxt = c[6];\n"
        "    const u32 top = as_uint(c[7]) & TOP_FLAG;\n"
        "    const float4 inv = Bvh4_frameInv(from, to);\n"
        "    int refSp = (int)(as_uint(c[7]) & 31u) * WG_SIZE, newSp = refSp;\n"
        "    u32 child[4];\n"
        "    float entry[4];\n"
        "    const int m = Bvh4_testNodeNear4(node, from, to, inv, maxt, child, entry);\n"
        "    u32 refNext = TN_INVALID_IDX;\n"
        "    if (m > 0)\n"
        "    {\n"
        "        for (int k = m - 1; k >= 1; --k)\n"
        "            if (refSp < FAT_NODE_STACK_SIZE * WG_SIZE)\n"
        "            {\n"
        "                refNear[refSp / WG_SIZE] = entry[k];\n"
        "                refStack[refSp] = child[k] | top;\n"
        "                refSp += WG_SIZE;\n"
        "            }\n"
        "        refNext = child[0] | top;\n"
        "    }\n"
        "    const u32 newNext = Bvh4_visitNear4(node, from, inv, maxt, top, newStack, newNear, &newSp);\n"
        "    GLOBAL u32* o = gOut + (size_t)i * (5 + 4 * FAT_NODE_STACK_SIZE);\n"
        "    o[0] = refNext, o[1] = newNext, o[2] = (u32)refSp, o[3] = (u32)newSp, o[4] = (u32)m;\n"
        "    for (int k = 0; k < FAT_NODE_STACK_SIZE; ++k)\n"
        "    {\n"
        "        o[5 + 4 * k] = refStack[k * WG_SIZE], o[6 + 4 * k] = newStack[k * WG_SIZE];\n"
        "        o[7 + 4 * k] = as_uint(refNear[k]), o[8 + 4 * k] = as_uint(newNear[k]);\n"
        "    }\n"
        "}\n";
    const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::RayCastSimple);
    // Checked because the cut at 11 below assumes that the text to be replaced is the twelfth and
    // last.
    ASSERT_EQ(12, list.m_count);
    std::vector<const char*> texts(list.m_texts, list.m_texts + 11);
    texts.push_back(kKernel);
    kvn::Device* cl = m_device.get();
    const kvn::Kernel* kernel =
        cl->getKernel("NodeVisitTest", "NodeVisitKernel", "-I ../", texts.data(), int32_t(texts.size()), nullptr, 0, false);
    ASSERT_NE(nullptr, kernel);

    // Stack depths before the visit: room to spare, room for one or two of
    // the pushes, and none.
    constexpr uint32_t kFull = FAT_NODE_STACK_SIZE;
    // At most three children are pushed, so a depth of kFull - 3 still takes all of them.
    static const uint32_t kDepths[] = {1, 5, kFull - 3, kFull - 2, kFull - 1, kFull};
    const int n = 64 * 1024;
    // Must equal the stride in the kernel: five result words, then four for each stack level.
    constexpr int kWords = 5 + 4 * FAT_NODE_STACK_SIZE;
    std::mt19937 r(11);
    std::vector<BoxNodePlanes> nodes(n);
    std::vector<float> cases(8 * size_t(n));
    int axisParallel = 0, nanBounds = 0;
    for (int i = 0; i < n; ++i)
    {
        Bvh4NodeCase c = randomNodeCase(r);
        if (r() % 16 == 0)
        {
            // Hits one of the node's 24 bounds, in an empty slot as well as in a used one.
            c.node.m_box[r() % 4][r() % 6] = std::numeric_limits<float>::quiet_NaN();
            ++nanBounds;
        }
        // The case is drawn box by box and converted to the form the kernel reads.
        nodes[size_t(i)] = PlaneNodes::planeNode(c.node);
        float* q = &cases[8 * size_t(i)];
        q[0] = c.from.x, q[1] = c.from.y, q[2] = c.from.z, q[3] = c.to.x, q[4] = c.to.y, q[5] = c.to.z, q[6] = c.maxt;
        // The kernel masks the depth with 31, so FAT_NODE_STACK_SIZE must stay below 32. The flag
        // for the top-level tree shares the word.
        const uint32_t word = kDepths[r() % 6] | (r() % 2 ? BVH_TOP_FLAG : 0u);
        // Copied as bits, since a conversion to float would not keep them; the kernel gets them
        // back with as_uint.
        std::memcpy(&q[7], &word, 4);
        axisParallel += c.from.x == c.to.x || c.from.y == c.to.y || c.from.z == c.to.z;
    }
    kvn::Buffer<char> nodeBuf, caseBuf;
    kvn::Buffer<u32> out;
    nodeBuf.allocate(cl, int64_t(n) * 128);
    caseBuf.allocate(cl, int64_t(cases.size() * 4));
    out.allocate(cl, int64_t(n) * kWords);
    // The kernel steps through the nodes in strides of 128 bytes, so a BoxNodePlanes must have
    // that size.
    cl->copyH2D(&nodeBuf, nodes.data(), int64_t(n) * 128, 0, nullptr);
    cl->copyH2D(&caseBuf, cases.data(), int64_t(cases.size() * 4), 0, nullptr);
    kvn::Launcher launcher(cl, kernel);
    const kvn::BufferInfo args[] = {{&nodeBuf, 0}, {&caseBuf, 0}, {&out, 0}};
    launcher.setBuffers(args, 3);
    launcher.setConst(n);
    float ms = 0.f;
    ASSERT_EQ(0, launcher.launch2D(n, 1, 64, 1, nullptr, ms));
    std::vector<u32> o(size_t(n) * kWords);
    cl->copyD2H(o.data(), &out, int64_t(o.size() * 4), 0, nullptr);
    cl->waitForCompletion();

    int entered[5] = {}, dropped = 0;
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(::testing::Message() << "case " << i);
        const u32* w = &o[size_t(i) * kWords];
        ASSERT_EQ(w[0], w[1]) << "next node";
        ASSERT_EQ(w[2], w[3]) << "stack depth";
        for (int k = 0; k < FAT_NODE_STACK_SIZE; ++k)
        {
            ASSERT_EQ(w[5 + 4 * k], w[6 + 4 * k]) << "stack word " << k;
            float a, b;
            std::memcpy(&a, &w[7 + 4 * k], 4);
            std::memcpy(&b, &w[8 + 4 * k], 4);
            // Compared as floats, 0 equals -0. A NaN equals nothing, so an entry fraction that is
            // NaN on both sides fails here too.
            ASSERT_EQ(a, b) << "entry fraction " << k;
        }
        // Tested before it serves as an index: entered has five places, for 0 to 4 children.
        ASSERT_LE(w[4], 4u);
        ++entered[w[4]];
        // The depth before the visit, unpacked from the input word.
        const uint32_t start = [&] {
            uint32_t word;
            std::memcpy(&word, &cases[8 * size_t(i) + 7], 4);
            return word & 31u;
        }();
        // The depth comes back scaled by WG_SIZE. From kFull - 1 with three children entered, two
        // pushes are due and one fits: 1 < 2, so the visit counts as dropped.
        dropped += w[4] > 1 && (w[2] / WG_SIZE - start) < w[4] - 1;
    }
    // Each number of entered children has to occur often, or part of the ordering would go
    // untested.
    for (int k = 0; k <= 4; ++k) EXPECT_GT(entered[k], 500) << k << " children entered";
    EXPECT_GT(dropped, 500) << "visits whose pushes the stack had no room for";
    EXPECT_GT(axisParallel, 5000);
    // One case in 16 gets a NaN bound, so about 4,096 of the 65,536 are expected.
    EXPECT_GT(nanBounds, 3000);
}
} // namespace raycasttest
