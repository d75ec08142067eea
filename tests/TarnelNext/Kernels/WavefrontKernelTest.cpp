// Kernels of the wavefront path tracer on the OpenCL device, each over a
// small hand-made path list: camera-ray generation with out-of-frame pixels
// and unsupported camera models, compaction against a host filter, material
// sorting over 100 materials (bins past the bin count folded alike in every
// step), Russian roulette and the final store.
#include "Core/ClKernels/EmbeddedSources.h"
#include "Core/LpeParser.h"
#include "WavefrontKernelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace nexttest::wavefront
{
namespace
{
using namespace TarnelNext;

CameraDataType perspective()
{
    CameraDataType c;
    std::memset(&c, 0, sizeof c);
    c.m_type = CAM_PERSP;
    c.m_fov = 0.8f;
    c.m_near = 0.5f;
    c.m_far = 100.f;
    c.m_sensorSize = {-1.f, -1.f};
    c.m_cam_translation = {1.f, 2.f, 3.f, 0.f};
    c.m_cam_translation1 = c.m_cam_translation;
    c.m_cam_quat = {0.f, 0.f, 0.f, 1.f};
    c.m_cam_quat1 = c.m_cam_quat;
    return c;
}

TEST_F(WavefrontKernels, CameraRaysHolesAndCount)
{
    // Two 4 x 4 tiles over a 6 x 4 frame: the second tile's right half is
    // out of frame.
    const int tile = 4, nTiles = 2, nSplit = 2, items = tile * tile * nTiles, paths = items * nSplit;
    const int2 res = make_int2(6, 4);
    for (u32 type : {u32(CAM_PERSP), u32(CAM_ORTHO)}) // orthographic is not compiled in: no ray
    {
        CameraDataType cam = perspective();
        cam.m_type = type;
        kvn::Buffer<CameraDataType> cb;
        kvn::Buffer<XformNodeHeader> hb;
        kvn::Buffer<int2> ob;
        kvn::Buffer<int> sc, idx, count;
        kvn::Buffer<float4> rays;
        kvn::Buffer<PathData> pd;
        upload(cb, std::vector<CameraDataType>{cam});
        upload(hb, std::vector<XformNodeHeader>(1));
        upload(ob, std::vector<int2>{make_int2(0, 0), make_int2(4, 0)});
        upload(sc, std::vector<int>(size_t(res.x * res.y), 5));
        upload(idx, std::vector<int>(size_t(paths), -7));
        upload(count, std::vector<int>{0});
        rays.allocate(m_device.get(), size_t(2 * paths));
        std::vector<PathData> init(static_cast<size_t>(paths));
        for (PathData& p : init) p.m_accumulation[0] = 0x3c00; // 1.0, cleared by the generation
        upload(pd, init);
        // Transmission left by an earlier cast: each listed ray's starts at one.
        kvn::Buffer<float4> tb;
        upload(tb, std::vector<float4>(size_t(paths), make_float4(0.25f, 0.f, 0.5f, 0.f)));
        run("PrimaryRayGenKernel",
            {{&cb, 0}, {&hb, 0}, {&ob, 0}, {&sc, 0}, {&idx, 0}, {&rays, 0}, {&count, 0}, {&pd, 0}, {&tb, 0}}, items,
            u32(0), 1000.f, tile, nTiles, res, std::tan(0.4f), 0.5f, nSplit, 0);
        const std::vector<float4> t = download(tb, size_t(paths));
        EXPECT_EQ(download(count, 1)[0], paths);
        const std::vector<int> list = download(idx, size_t(paths));
        const std::vector<PathData> out = download(pd, size_t(paths));
        const std::vector<float4> r = download(rays, size_t(2 * paths));
        const std::vector<int> counters = download(sc, size_t(res.x * res.y));
        for (int g = 0; g < items; ++g)
        {
            const int i = g % 16 % tile + (g >= 16 ? 4 : 0), j = g % 16 / tile;
            const bool inFrame = i < res.x;
            if (inFrame)
            {
                EXPECT_EQ(counters[size_t(j * res.x + i)], 5 + nSplit);
            }
            for (int s = 0; s < nSplit; ++s)
            {
                const size_t p = size_t(g * nSplit + s);
                EXPECT_EQ(out[p].m_accumulation[0], 0);
                const bool ray = inFrame && type == CAM_PERSP;
                EXPECT_EQ(list[p], ray ? int(p) : -1) << g;
                EXPECT_EQ(out[p].m_pathState, ray ? u32(PATH_ACTIVE) : u32(PATH_DONE));
                EXPECT_EQ(t[p].x, ray ? 1.f : 0.25f) << p;
                EXPECT_EQ(t[p].w, ray ? 1.f : 0.f) << p;
                if (!ray) continue;
                EXPECT_EQ(out[p].m_throughput.x, 0.5f);
                EXPECT_EQ(out[p].m_brdfPdf, 1.f);
                EXPECT_EQ(out[p].m_shapeIdxToIgnore, TN_INVALID_IDX);
                const float4 d = r[2 * p + 1];
                EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.f, 1e-4f);
                EXPECT_LT(d.z, -0.8f); // looks along -z
                // The ray starts on the near plane and ends on the far one.
                const float c = -d.z;
                EXPECT_NEAR(r[2 * p].z, 3.f - 0.5f, 1e-3f);
                EXPECT_NEAR(d.w, (100.f - 0.5f) / c, 1e-2f);
            }
        }
    }
}

// Duplication copies a pixel's path with its ray, transmission and shading
// data to the other split paths, each with a fresh sample of the pixel.
TEST_F(WavefrontKernels, DuplicationCopiesPathsWithFreshSamples)
{
    const int tile = 4, exec = tile * tile, split = 3, n = exec * split;
    const int2 res = make_int2(3, 4); // the last column of the tile is out of frame
    std::vector<PathData> paths(static_cast<size_t>(n));
    std::vector<float4> rays(static_cast<size_t>(2 * n)), trans(static_cast<size_t>(n));
    const u32 header = 32;
    const u32 sizes[5] = {40, 8, 32, 16, 16};
    std::vector<u32> sd(header / 4 + 112 * n / 4, 0);
    sd[0] = (header << 24) | u32(n);
    u32 sum = 0;
    for (int a = 0; a < 5; ++a)
    {
        sd[size_t(1 + a)] = (sizes[a] << 24) | sum;
        sum += sizes[a];
    }
    for (size_t k = 9; k < sd.size(); ++k) sd[k] = u32(k) * 2654435761u;
    for (int g = 0; g < exec; ++g)
    {
        paths[size_t(g)].m_throughput = make_float4(float(g), 1.f, 2.f, 0.f);
        paths[size_t(g)].m_rngSeed = {7u, 7u};
        rays[size_t(2 * g)] = make_float4(float(g), 0.f, 0.f, 0.5f);
        rays[size_t(2 * g + 1)] = make_float4(0.f, 0.f, -1.f, float(g));
        trans[size_t(g)] = make_float4(0.5f, float(g), 1.f, 1.f);
    }
    kvn::Buffer<int2> ob;
    kvn::Buffer<int> sc, idx;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<float4> rb, tb;
    kvn::Buffer<u32> sb;
    upload(ob, std::vector<int2>{make_int2(0, 0)});
    upload(sc, std::vector<int>(size_t(res.x * res.y), 3));
    upload(idx, std::vector<int>(size_t(n), -5));
    upload(pb, paths);
    upload(rb, rays);
    upload(tb, trans);
    upload(sb, sd);
    run("DuplicateRaysKernel", {{&ob, 0}, {&sc, 0}, {&pb, 0}, {&idx, 0}, {&rb, 0}, {&tb, 0}, {&sb, 0}}, exec, tile, res,
        exec, split);
    const std::vector<PathData> out = download(pb, size_t(n));
    const std::vector<int> list = download(idx, size_t(n));
    const std::vector<float4> r = download(rb, size_t(2 * n));
    const std::vector<u32> shading = download(sb, sd.size());
    const std::vector<int> counters = download(sc, size_t(res.x * res.y));
    for (int g = 0; g < exec; ++g)
    {
        const int i = g % tile, j = g / tile;
        const bool in = i < res.x;
        if (in)
        {
            EXPECT_EQ(counters[size_t(j * res.x + i)], 3 + split - 1);
        }
        for (int s = 1; s < split; ++s)
        {
            const size_t d = size_t(g + s * exec);
            EXPECT_EQ(list[d], in ? int(d) : -1) << g;
            if (!in) continue;
            EXPECT_EQ(out[d].m_throughput.x, float(g));
            EXPECT_EQ(r[2 * d].x, float(g));
            EXPECT_EQ(r[2 * d + 1].w, float(g));
            EXPECT_NE(out[d].m_rngSeed.x, 7u); // a fresh sample
            for (int a = 0; a < 5; ++a)
            {
                u32 before = 0;
                for (int b = 0; b < a; ++b) before += sizes[b];
                const size_t from = (header + before * u32(n) + sizes[a] * u32(g)) / 4;
                const size_t to = (header + before * u32(n) + sizes[a] * u32(d)) / 4;
                EXPECT_EQ(shading[to], shading[from]) << a;
            }
        }
    }
}

TEST_F(WavefrontKernels, CompactionEqualsAHostFilter)
{
    std::mt19937 rng(4);
    const int n = 1000;
    std::vector<int> list(n), active(n, 0), prefix(n, 0), want;
    std::vector<PathData> paths(n);
    for (int r = 0; r < n; ++r)
    {
        list[size_t(r)] = rng() % 7 == 0 ? -1 : r;
        paths[size_t(r)].m_pathState = rng() % 5 == 0 ? PATH_DONE : PATH_ACTIVE;
        const bool live = list[size_t(r)] >= 0 && paths[size_t(r)].m_pathState == PATH_ACTIVE;
        active[size_t(r)] = live && rng() % 3 != 0;
    }
    int sum = 0;
    for (int r = 0; r < n; ++r)
    {
        prefix[size_t(r)] = sum;
        sum += active[size_t(r)];
        if (active[size_t(r)]) want.push_back(r);
    }
    // Paths flagged active but already finished are not moved either.
    for (int r = 0; r < n; r += 13)
        if (paths[size_t(r)].m_pathState == PATH_DONE) active[size_t(r)] = 1;
    kvn::Buffer<int> lb, pb, ab, cb, ob;
    kvn::Buffer<PathData> db;
    upload(lb, list);
    upload(pb, prefix);
    upload(ab, active);
    upload(db, paths);
    upload(cb, std::vector<int>{n - 10}); // the last ten entries lie beyond the count
    upload(ob, std::vector<int>(size_t(n), -5));
    // Transmission left by the last cast: the listed paths start their next
    // cast at one, the others keep theirs.
    const float4 stale = make_float4(0.5f, 0.25f, 0.f, 0.f);
    kvn::Buffer<float4> tb;
    upload(tb, std::vector<float4>(size_t(n), stale));
    run("RayCompaction", {{&lb, 0}, {&pb, 0}, {&ab, 0}, {&db, 0}, {&cb, 0}, {&ob, 0}, {&tb, 0}}, n);
    const std::vector<int> got = download(ob, size_t(n));
    std::vector<int> wantCut;
    for (int r : want)
        if (r < n - 10) wantCut.push_back(r);
    for (size_t k = 0; k < wantCut.size(); ++k) EXPECT_EQ(got[size_t(prefix[size_t(wantCut[k])])], wantCut[k]);
    int written = 0;
    for (int v : got) written += v != -5;
    EXPECT_EQ(written, int(wantCut.size()));
    const std::vector<float4> t = download(tb, size_t(n));
    std::vector<bool> listed(size_t(n), false);
    for (int r : wantCut) listed[size_t(r)] = true;
    for (int r = 0; r < n; ++r)
    {
        const float4 want4 = listed[size_t(r)] ? make_float4(1.f, 1.f, 1.f, 1.f) : stale;
        EXPECT_TRUE(t[size_t(r)].x == want4.x && t[size_t(r)].y == want4.y && t[size_t(r)].z == want4.z &&
                    t[size_t(r)].w == want4.w)
            << "path " << r;
    }
}

TEST_F(WavefrontKernels, MaterialSortingShadesEveryPathOnce)
{
    // 100 materials with hash indices 1..100 (bins 64 and above fold), and
    // analytic lights (no material) in bin cNMats.
    const int nMats = 100, n = 3000;
    std::vector<MaterialHeader> mats(static_cast<size_t>(nMats));
    std::memset(mats.data(), 0, mats.size() * sizeof(MaterialHeader));
    for (int m = 0; m < nMats; ++m) mats[size_t(m)].m_materialHashIndex = u16(m + 1);
    std::mt19937 rng(12);
    std::vector<int> list(n);
    std::vector<PathData> paths(n);
    // The shading data: a structure-of-arrays buffer whose hot array is
    // the only one read.
    const u32 header = 32;
    std::vector<u32> sd(header / 4 + n * sizeof(ShaderInputsHot) / 4, 0);
    sd[0] = (header << 24) | u32(n);
    sd[1] = (u32(sizeof(ShaderInputsHot)) << 24) | 0u;
    std::vector<int> expected;
    for (int r = 0; r < n; ++r)
    {
        list[size_t(r)] = rng() % 9 == 0 ? -1 : r;
        paths[size_t(r)].m_pathState = rng() % 6 == 0 ? PATH_DONE : PATH_ACTIVE;
        ShaderInputsHot h{};
        h.m_materialIdx = rng() % 10 == 0 ? TN_INVALID_IDX : u32(rng() % nMats);
        std::memcpy(reinterpret_cast<char*>(sd.data()) + header + size_t(r) * sizeof(h), &h, sizeof h);
        if (list[size_t(r)] >= 0 && paths[size_t(r)].m_pathState == PATH_ACTIVE) expected.push_back(r);
    }
    kvn::Buffer<int> lb, cb, matIdx, counter, scan, sorted, total;
    kvn::Buffer<PathData> db;
    kvn::Buffer<u32> sb;
    kvn::Buffer<MaterialHeader> mb;
    upload(lb, list);
    upload(cb, std::vector<int>{n});
    upload(db, paths);
    upload(sb, sd);
    upload(mb, mats);
    upload(matIdx, std::vector<int>(size_t(n), 0));
    upload(counter, std::vector<int>(64, 0));
    scan.allocate(m_device.get(), 64);
    run("FillMatIdxKernel", {{&lb, 0}, {&cb, 0}, {&db, 0}, {&sb, 0}, {&mb, 0}, {&matIdx, 0}, {&counter, 0}}, n,
        nMats);
    run("SerialScanKernel", {{&counter, 0}, {&scan, 0}}, 1, nMats);
    const int nSorted = download(scan, 1)[0];
    ASSERT_EQ(nSorted, int(expected.size()));
    upload(counter, std::vector<int>(64, 0));
    upload(total, std::vector<int>{nSorted});
    upload(sorted, std::vector<int>(size_t(n), -1));
    run("SortIdxKernel", {{&lb, 0}, {&cb, 0}, {&counter, 0}, {&scan, 0}, {&matIdx, 0}, {&sorted, 0}, {&total, 0}}, n);
    std::vector<int> got = download(sorted, size_t(nSorted));
    const std::vector<int> bins = download(matIdx, size_t(n));
    // Bins are contiguous and in order.
    for (int k = 1; k < nSorted; ++k)
        EXPECT_LE(bins[size_t(got[size_t(k - 1)])], bins[size_t(got[size_t(k)])]) << k;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected); // every shaded path exactly once
}

TEST_F(WavefrontKernels, RouletteKeepsTheMean)
{
    const std::vector<float4> in = {make_float4(0.5f, 0.2f, 0.1f, 0.3f), make_float4(0.5f, 0.2f, 0.1f, 0.6f),
                                    make_float4(2.f, 2.f, 2.f, 0.999f), make_float4(0.f, 0.f, 0.f, 0.f)};
    kvn::Buffer<float4> ib, ob;
    upload(ib, in);
    ob.allocate(m_device.get(), in.size());
    run("rouletteProbe", {{&ib, 0}, {&ob, 0}}, int(in.size()), int(in.size()));
    const std::vector<float4> out = download(ob, in.size());
    EXPECT_EQ(out[0].w, 1.f);
    EXPECT_EQ(out[0].x, 1.f); // doubled
    EXPECT_NEAR(out[0].y, 0.4f, 1e-6f);
    EXPECT_EQ(out[1].w, 0.f); // killed beyond q = 0.5
    EXPECT_EQ(out[2].w, 1.f); // q = min(1, 2): always survives, unchanged
    EXPECT_EQ(out[2].x, 2.f);
    EXPECT_EQ(out[3].w, 0.f); // black dies without dividing by 0
}

// The store adds each pixel's split paths to the output, or, for a batch's
// first sweep, writes them over whatever the output held: the bits an add
// to a cleared output gives (-0 accumulations give +0, as 0 + -0 does).
TEST_F(WavefrontKernels, StoreAddsTheSplitPaths)
{
    const int pixels = 70, split = 3;
    std::vector<PathData> paths(static_cast<size_t>(pixels * split));
    for (size_t r = 0; r < paths.size(); ++r)
    {
        const float v = float(r % split + 1) * 0.25f;
        for (int c = 0; c < 3; ++c) paths[r].m_accumulation[c] = Tarnel::half(v * float(c + 1)).bits();
        if (r / split == 5) // pixel 5: nothing but negative zeros
            for (int c = 0; c < 3; ++c) paths[r].m_accumulation[c] = 0x8000u;
        paths[r].m_lightNum[0] = 3; // counters under the fourth half stay out of the pixel
        paths[r].m_lightNum[1] = 60;
    }
    for (const int add : {1, 0})
    {
        SCOPED_TRACE(add);
        std::vector<uint16_t> dst(size_t(4 * pixels), Tarnel::half(1.f).bits());
        kvn::Buffer<PathData> pb;
        kvn::Buffer<uint16_t> db;
        upload(pb, paths);
        upload(db, dst);
        run("StoreToStorageKernel", {{&pb, 0}, {&db, 0}}, pixels, pixels, split, add);
        const std::vector<uint16_t> got = download(db, dst.size());
        const float old = add ? 1.f : 0.f;
        for (int p = 0; p < pixels; ++p)
            for (int c = 0; c < 4; ++c)
            {
                const float want = old + (c == 3 || p == 5 ? 0.f : 1.5f * float(c + 1));
                EXPECT_EQ(halfBitsToFloat(got[size_t(4 * p + c)]), want) << p << " " << c;
            }
        EXPECT_EQ(got[4 * 5], add ? Tarnel::half(1.f).bits() : uint16_t(0)) << "+0, not -0";
    }
}

// The shading-normal channel: closure normals weighted by their selection
// probabilities; probabilities summing to 0 give 0, never NaN.
TEST_F(WavefrontKernels, ShadingNormalChannel)
{
    const int kShadingNormalChannel = 6; // the device's channel numbering
    const int n = 2;
    const u32 header = 32;
    const u32 sizes[5] = {40, 8, 32, 16, 16};
    std::vector<u32> sd(header / 4 + 112 * n / 4, 0);
    sd[0] = (header << 24) | u32(n);
    u32 sum = 0;
    for (int a = 0; a < 5; ++a)
    {
        sd[size_t(1 + a)] = (sizes[a] << 24) | sum;
        sum += sizes[a];
    }
    for (int r = 0; r < n; ++r)
    {
        ShaderInputsHot h{};
        h.m_shapeIdx = 0;
        h.m_materialIdx = TN_INVALID_IDX;
        std::memcpy(reinterpret_cast<char*>(sd.data()) + header + size_t(r) * sizeof(h), &h, sizeof h);
    }
    std::vector<ClosureParams> closures(size_t(n * MAX_CLOSURES));
    const float4 up = make_float4(0.f, 0.f, 1.f, 0.f), side = make_float4(1.f, 0.f, 0.f, 0.f);
    for (int r = 0; r < n; ++r)
    {
        ClosureParams* c = &closures[size_t(r * MAX_CLOSURES)];
        setClosureDiffuse(&c[0], make_float4(1, 1, 1, 1), make_float4(0.5f, 0.5f, 0.5f, 0), up, NODE_CLOSURE_DIFFUSE, 0.f);
        setClosureDiffuse(&c[1], make_float4(1, 1, 1, 1), make_float4(0.5f, 0.5f, 0.5f, 0), side, NODE_CLOSURE_DIFFUSE, 0.f);
        const float w = r == 0 ? 0.f : 0.5f;
        c[0].m_pdf = c[1].m_pdf = Tarnel::half(w).bits();
        c[0].m_nClosures = 2;
    }
    std::vector<PathData> paths(static_cast<size_t>(n));
    for (PathData& p : paths) p.m_brdfSamplingXi = 0.25f;
    std::vector<XformNodeHeader> headers(1);
    kvn::Buffer<u32> sb, flags, dst;
    kvn::Buffer<int> lb, cb;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<ClosureParams> clb;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<CameraDataType> camb;
    kvn::Buffer<MaterialHeader> mb;
    upload(sb, sd);
    upload(lb, std::vector<int>{0, 1});
    upload(cb, std::vector<int>{n});
    upload(pb, paths);
    upload(flags, std::vector<u32>(size_t(n), 0u));
    upload(clb, closures);
    upload(hb, headers);
    upload(camb, std::vector<CameraDataType>{perspective()});
    upload(mb, std::vector<MaterialHeader>(1));
    upload(dst, std::vector<u32>(size_t(2 * n), 0u));
    run("FillAovKernel", {{&sb, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&flags, 0}, {&clb, 0}, {&hb, 0}, {&camb, 0}, {&mb, 0}, {&dst, 0}},
        n, make_float4(0, 0, 0, 0), make_float4(0, 0, -1, 0), 100.f, kShadingNormalChannel, 1, make_int2(8, 8));
    const std::vector<u32> px = download(dst, size_t(2 * n));
    const auto h = [&](int p, int c) { return halfBitsToFloat(uint16_t(px[size_t(2 * p + c / 2)] >> (16 * (c % 2)))); };
    for (int c = 0; c < 4; ++c) EXPECT_EQ(h(0, c), c == 3 ? 1.f : 0.f) << c; // no NaN
    EXPECT_NEAR(h(1, 0), (0.5f * 1.f + 1.f) * 0.5f, 2e-2f); // the mean of +z and +x, encoded
    EXPECT_NEAR(h(1, 2), (0.5f * 1.f + 1.f) * 0.5f, 2e-2f);
    EXPECT_NEAR(h(1, 1), 0.5f, 2e-2f);
}

// BSDF sampling at two hits: a shadow catcher lit by two lights, one of
// them occluded, scales the throughput by 0.5^2.2 when shadows are baked;
// a diffuse surface extends 16 strings by two closures into 32 candidates,
// of which the next set keeps 15.
TEST_F(WavefrontKernels, BsdfSamplingCatcherAndStrings)
{
    const int n = 2;
    const u32 header = 32;
    const u32 sizes[5] = {40, 8, 32, 16, 16};
    std::vector<u32> sd(header / 4 + 112 * n / 4, 0);
    sd[0] = (header << 24) | u32(n);
    u32 sum = 0, arrayAt[5];
    for (int a = 0; a < 5; ++a)
    {
        sd[size_t(1 + a)] = (sizes[a] << 24) | sum;
        arrayAt[a] = header + sum * u32(n);
        sum += sizes[a];
    }
    const float4 up = make_float4(0.f, 0.f, 1.f, 0.f);
    const float2 upE = encodeDir(up), downE = encodeDir(make_float4(0.3f, 0.f, -1.f, 0.f) * (1.f / std::sqrt(1.09f)));
    for (int r = 0; r < n; ++r)
    {
        ShaderInputsHot h{};
        h.m_shapeIdx = u32(r); // shape 0 is the catcher
        h.m_materialIdx = TN_INVALID_IDX;
        h.m_nsx = h.m_ngx = upE.x;
        h.m_nsy = h.m_ngy = upE.y;
        std::memcpy(reinterpret_cast<char*>(sd.data()) + arrayAt[0] + size_t(r) * sizeof(h), &h, sizeof h);
        std::memcpy(reinterpret_cast<char*>(sd.data()) + arrayAt[1] + size_t(r) * 8, &downE, 8);
    }
    std::vector<ClosureParams> closures(size_t(n * MAX_CLOSURES));
    for (int r = 0; r < n; ++r)
    {
        ClosureParams* c = &closures[size_t(r * MAX_CLOSURES)];
        setClosureDiffuse(&c[0], make_float4(1, 1, 1, 1), make_float4(0.5f, 0.5f, 0.5f, 0), up, NODE_CLOSURE_DIFFUSE, 0.f);
        setClosureDiffuse(&c[1], make_float4(1, 1, 1, 1), make_float4(0.5f, 0.5f, 0.5f, 0), up, NODE_CLOSURE_DIFFUSE, 0.f);
        c[0].m_pdf = c[1].m_pdf = Tarnel::half(0.5f).bits();
        c[0].m_nClosures = 2;
    }
    std::vector<XformNodeHeader> headers(2);
    headers[0].m_flags = XF_SHADOW_CATCHER;
    std::vector<PathData> paths(static_cast<size_t>(n));
    for (PathData& p : paths)
    {
        p.m_throughput = make_float4(1.f, 1.f, 1.f, 0.f);
        p.m_pathState = PATH_ACTIVE;
        p.m_brdfPdf = 1.f;
        p.m_brdfSamplingXi = 0.3f;
    }
    paths[0].m_lightNum[0] = 1; // shadowed
    paths[0].m_lightNum[1] = 1; // unshadowed
    // Sets at 2 r + depth parity: path 1 starts with 16 strings at depth 0.
    std::vector<LpePathSet> sets(size_t(2 * n));
    std::memset(sets.data(), 0, sets.size() * sizeof(LpePathSet));
    sets[2].m_n = MAX_LPE_PER_SAMPLE;
    for (LpePath& p : sets[2].m_lpePath) lpePath_clear(&p);
    char translated[MAX_LPE_LENGTH];
    ASSERT_EQ(LpeParser::translate("C.*", translated), LpeParser::Result::Ok);
    Tarnel::Array<State> states;
    FiltersAovs filter;
    std::memset(&filter, 0, sizeof filter);
    filter.startIdx = Regex::compile(translated, states, '_');
    std::memcpy(filter.compiledRegex, states.getPtr(), states.getSize() * sizeof(State));

    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<int> lb, cb, active, counter;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<u32> sb, flags;
    kvn::Buffer<ClosureParams> clb;
    kvn::Buffer<MaterialHeader> mb;
    kvn::Buffer<float4> rays;
    kvn::Buffer<LpePathSet> setb;
    kvn::Buffer<FiltersAovs> fb;
    upload(hb, headers);
    upload(lb, std::vector<int>{0, 1});
    upload(cb, std::vector<int>{n});
    upload(pb, paths);
    upload(sb, sd);
    upload(clb, closures);
    upload(mb, std::vector<MaterialHeader>(1));
    upload(rays, std::vector<float4>(size_t(2 * n), make_float4(0, 0, 0, 0)));
    upload(flags, std::vector<u32>(size_t(n), 0u));
    upload(active, std::vector<int>(size_t(n), 0));
    upload(counter, std::vector<int>{0});
    upload(setb, sets);
    upload(fb, std::vector<FiltersAovs>{filter});
    run("BrdfSampleKernel",
        {{&hb, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&sb, 0}, {&clb, 0}, {&mb, 0}, {&rays, 0}, {&flags, 0}, {&active, 0},
         {&counter, 0}, {&setb, 0}, {&fb, 0}},
        n, 100, 0.f, 0, 5, 1e-4f, 1000.f, 1, 1000);
    const std::vector<PathData> out = download(pb, size_t(n));
    const std::vector<int> act = download(active, size_t(n));
    const std::vector<LpePathSet> next = download(setb, size_t(2 * n));
    const std::vector<u32> rf = download(flags, size_t(n));
    EXPECT_EQ(act[0], 1);
    EXPECT_NEAR(out[0].m_throughput.x, std::pow(0.5f, 2.2f), 2e-3f); // through the catcher made transparent
    EXPECT_TRUE(rf[0] & XF_SHADOW_CATCHER_PASSED);
    EXPECT_EQ(out[0].m_prevBrdfType, u32(NODE_CLOSURE_TRANSPARENT));
    EXPECT_EQ(act[1], 1);
    EXPECT_NEAR(out[1].m_throughput.x, 1.f, 2e-2f); // two lobes of albedo 0.5: value x cos / pdf
    EXPECT_EQ(next[3].m_n, MAX_LPE_PER_SAMPLE - 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(next[3].m_lpePath[0].m_e)), "CxRD");

    // The flags are set to zero only before a sweep's first bounce: a listed
    // path that ends here clears the flag it kept from the bounce before.
    std::vector<PathData> ended = out;
    ended[1].m_pathState = PATH_DONE;
    const std::vector<int> stale(size_t(n), 1);
    m_device->copyH2D(&pb, ended.data(), int64_t(ended.size() * sizeof(PathData)), 0, nullptr);
    m_device->copyH2D(&active, stale.data(), int64_t(stale.size() * sizeof(int)), 0, nullptr);
    m_device->waitForCompletion();
    run("BrdfSampleKernel",
        {{&hb, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&sb, 0}, {&clb, 0}, {&mb, 0}, {&rays, 0}, {&flags, 0}, {&active, 0},
         {&counter, 0}, {&setb, 0}, {&fb, 0}},
        n, 100, 0.f, 1, 5, 1e-4f, 1000.f, 1, 1000);
    const std::vector<int> again = download(active, size_t(n));
    EXPECT_EQ(again[0], 1);
    EXPECT_EQ(again[1], 0);
}

// A list of one Lambert lobe samples as the general list code does: each
// odd path holds the same lobe followed by a black one that is never chosen
// (weight 0), which adds nothing to the value or the density, and shares its
// pair's hit and seed; direction, origin, throughput and density must be the
// same bits, seen from either side and with tilted shading normals.
TEST_F(WavefrontKernels, OneLambertLobeSamplesAsTheList)
{
    const float4 nsOf[4] = {make_float4(0.f, 0.f, 1.f, 0.f), normalize3(make_float4(0.3f, -0.2f, 1.f, 0.f)),
                            normalize3(make_float4(-0.5f, 0.4f, 0.8f, 0.f)), make_float4(0.f, 0.f, 1.f, 0.f)};
    const float4 inOf[4] = {normalize3(make_float4(0.6f, 0.f, -0.8f, 0.f)), normalize3(make_float4(-0.2f, 0.5f, -0.7f, 0.f)),
                            normalize3(make_float4(0.1f, 0.3f, 0.9f, 0.f)), normalize3(make_float4(0.f, -0.9f, 0.2f, 0.f))};
    const int pairs = 4, n = 2 * pairs;
    const u32 header = 32;
    const u32 sizes[5] = {40, 8, 32, 16, 16};
    std::vector<u32> sd(header / 4 + 112 * n / 4, 0);
    sd[0] = (header << 24) | u32(n);
    u32 sum = 0, arrayAt[5];
    for (int a = 0; a < 5; ++a)
    {
        sd[size_t(1 + a)] = (sizes[a] << 24) | sum;
        arrayAt[a] = header + sum * u32(n);
        sum += sizes[a];
    }
    const float4 ng = make_float4(0.f, 0.f, 1.f, 0.f);
    std::vector<ClosureParams> closures(size_t(n * MAX_CLOSURES));
    std::vector<PathData> paths(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
    {
        const int k = r / 2;
        ShaderInputsHot h{};
        h.m_shapeIdx = 0;
        h.m_materialIdx = TN_INVALID_IDX;
        h.m_xx = 0.25f * float(k);
        const float2 nsE = encodeDir(nsOf[k]), ngE = encodeDir(ng), inE = encodeDir(inOf[k]);
        h.m_nsx = nsE.x;
        h.m_nsy = nsE.y;
        h.m_ngx = ngE.x;
        h.m_ngy = ngE.y;
        std::memcpy(reinterpret_cast<char*>(sd.data()) + arrayAt[0] + size_t(r) * sizeof(h), &h, sizeof h);
        std::memcpy(reinterpret_cast<char*>(sd.data()) + arrayAt[1] + size_t(r) * 8, &inE, 8);
        ClosureParams* c = &closures[size_t(r * MAX_CLOSURES)];
        // The normal as shading leaves it: turned to the arriving side.
        const float4 nIn = dot3F4(nsOf[k], inOf[k]) < 0.f ? nsOf[k] : -nsOf[k];
        setClosureDiffuse(&c[0], make_float4(1, 1, 1, 1), make_float4(0.7f, 0.4f, 0.2f, 0), nIn, NODE_CLOSURE_DIFFUSE,
                          0.f);
        c[0].m_pdf = Tarnel::half(1.f).bits();
        c[0].m_nClosures = 1;
        if (r % 2)
        {
            setClosureDiffuse(&c[1], make_float4(1, 1, 1, 1), make_float4(0.f, 0.f, 0.f, 0), nIn, NODE_CLOSURE_DIFFUSE,
                              0.f);
            c[1].m_pdf = 0;
            c[0].m_nClosures = 2;
        }
        PathData& p = paths[size_t(r)];
        std::memset(&p, 0, sizeof p);
        p.m_throughput = make_float4(0.9f, 0.8f, 0.6f, 0.f);
        p.m_pathState = PATH_ACTIVE;
        p.m_brdfPdf = 1.f;
        p.m_brdfSamplingXi = 0.6f;
        p.m_rngSeed = Tarnel::make_uint2((u32(k + 3) << 16) | u32(5 * k + 1), 0x7F4A7C15u);
        p.m_rayDepth = RayDepthReset();
    }
    std::vector<LpePathSet> sets(size_t(2 * n));
    std::memset(sets.data(), 0, sets.size() * sizeof(LpePathSet));
    FiltersAovs filter;
    std::memset(&filter, 0, sizeof filter);
    std::vector<int> list(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) list[size_t(r)] = r;

    const BrdfSampled result = brdfSample(n, std::vector<XformNodeHeader>(1), list, paths, sd, closures, sets, filter,
                                          100, 0.5f, 1, 5, 1e-4f, 1000.f, 0, 1000);
    const std::vector<PathData>& out = result.paths;
    const std::vector<float4>& ro = result.rays;
    const std::vector<int>& act = result.active;
    const auto bits = [](const float4& v) {
        std::vector<u32> b(4);
        std::memcpy(b.data(), &v, 16);
        return b;
    };
    for (int k = 0; k < pairs; ++k)
    {
        SCOPED_TRACE(k);
        const size_t one = size_t(2 * k), list2 = one + 1;
        ASSERT_EQ(act[one], 1);
        EXPECT_EQ(act[list2], 1);
        EXPECT_EQ(bits(ro[2 * one]), bits(ro[2 * list2]));
        EXPECT_EQ(bits(ro[2 * one + 1]), bits(ro[2 * list2 + 1]));
        EXPECT_EQ(bits(out[one].m_throughput), bits(out[list2].m_throughput));
        EXPECT_EQ(out[one].m_brdfPdf, out[list2].m_brdfPdf);
        EXPECT_EQ(out[one].m_prevBrdfType, u32(NODE_CLOSURE_DIFFUSE));
        EXPECT_EQ(out[list2].m_prevBrdfType, u32(NODE_CLOSURE_DIFFUSE));
        // A draw on the arriving side, weighted by the albedo (value x cos /
        // pdf) where the shading normal is the geometric one.
        const float4 nIn = dot3F4(nsOf[k], inOf[k]) < 0.f ? nsOf[k] : -nsOf[k];
        EXPECT_GT(dot3F4(ro[2 * one + 1], nIn), 0.f);
        if (k == 0 || k == 3)
        {
            // Within the closure colour's encoding (under 1 %): a 2 % error fails.
            const float4 t = out[one].m_throughput;
            EXPECT_NEAR(t.x, 0.9f * 0.7f, 0.01f * 0.9f * 0.7f);
            EXPECT_NEAR(t.y, 0.8f * 0.4f, 0.01f * 0.8f * 0.4f);
            EXPECT_NEAR(t.z, 0.6f * 0.2f, 0.01f * 0.6f * 0.2f);
        }
    }
}

} // namespace
} // namespace nexttest::wavefront
