// Stages of the wavefront path tracer on the OpenCL device against values
// worked out on the host: explicit connections (with their LPE records),
// emission and pass-through, the channels of misses, backgrounds, material
// and object ids and the shadow catcher, visibility rays, directional-light
// samples, ray extension and the mesh-light face points kept for a pass.
#include "../../fixtures/wavefront/WavefrontScenes.h"
#include "SmallMeshFixture.h"
#include "WavefrontKernelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace nexttest::wavefront
{
namespace
{
using namespace TarnelNext;

// The device's channel numbering.
constexpr int kOpacity = 0, kMaterialIdx = 3, kDepth = 7, kObjectId = 8;

const float4 kUp = make_float4(0.f, 0.f, 1.f, 0.f);
const float4 kDown = make_float4(0.f, 0.f, -1.f, 0.f);

PathData activePath(float4 throughput = make_float4(1.f, 1.f, 1.f, 0.f))
{
    PathData p;
    std::memset(&p, 0, sizeof p);
    p.m_throughput = throughput;
    p.m_pathState = PATH_ACTIVE;
    p.m_brdfPdf = 1.f;
    p.m_rngSeed = {11u, 13u};
    return p;
}

float accumulation(const PathData& p, int c) { return halfBitsToFloat(p.m_accumulation[c]); }

// Channel c of pixel p in a buffer of four halves per pixel.
float channel(const std::vector<u32>& px, int p, int c)
{
    return halfBitsToFloat(uint16_t(px[size_t(2 * p + c / 2)] >> (16 * (c % 2))));
}

std::vector<LpePathSet> freshSets(int paths)
{
    std::vector<LpePathSet> sets(size_t(2 * paths));
    std::memset(sets.data(), 0, sets.size() * sizeof(LpePathSet));
    for (LpePathSet& s : sets)
    {
        s.m_n = 1;
        lpePath_clear(&s.m_lpePath[0]);
    }
    return sets;
}

std::string events(const LpePathData& d) { return std::string(reinterpret_cast<const char*>(d.m_e)); }

// Explicit connections: an environment sample of density 0 adds nothing and
// leaves no LPE record; an unoccluded directional sample adds
// T le / p * albedo / pi * cos, and its record carries the same value; an
// occluded one adds nothing.
TEST_F(WavefrontKernels, ExplicitConnections)
{
    const int n = 3, split = 3; // all three paths belong to pixel 0
    const float albedo = 0.6f, cosL = 0.8f, p = 0.5f;
    const float4 le = make_float4(2.f, 1.f, 0.5f, 0.f);
    const float4 l = make_float4(0.6f, 0.f, cosL, 0.f);
    ShadingSoa sd(n), shadow(n);
    std::vector<ClosureParams> closures(size_t(n * MAX_CLOSURES));
    std::vector<ShadowRayData> data(n);
    std::vector<float4> rays(size_t(2 * n));
    const float4 in = make_float4(-0.6f, 0.f, -0.8f, 0.f);
    for (int r = 0; r < n; ++r)
    {
        sd.hit(r, 0, 0, make_float4(0, 0, 0, 0), kUp, in);
        ClosureParams* c = &closures[size_t(r * MAX_CLOSURES)];
        setClosureDiffuse(&c[0], make_float4(1, 1, 1, 1), make_float4(albedo, albedo, albedo, 0), kUp,
                          NODE_CLOSURE_DIFFUSE, 0.f);
        c[0].m_nClosures = 1;
        rays[size_t(2 * r + 1)] = make_float4(l.x, l.y, l.z, 1000.f);
        data[size_t(r)].m_le = make_float4(le.x, le.y, le.z, r == 0 ? 0.f : p);
        data[size_t(r)].m_lightIndex = r == 0 ? TN_INVALID_IDX : 1u;
        data[size_t(r)].m_xformFlags = XF_VISIBLE_ALL;
        data[size_t(r)].m_shadowRayType = r == 0 ? SHADOW_RAY_TYPE_ENV : SHADOW_RAY_TYPE_DIR;
        data[size_t(r)].m_overMaxDepth = 0u;
        if (r == 2)
            shadow.hit(r, 0, 0, make_float4(0, 0, 1, 0), kUp, l); // the occluder
        else
            shadow.miss(r, l);
    }
    std::vector<XformNodeHeader> headers(2);
    std::vector<PathData> paths(n, activePath(make_float4(1.f, 0.5f, 2.f, 0.f)));
    kvn::Buffer<char> aux, tex;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<TextureNodeHeader> th;
    kvn::Buffer<u32> env, sb, shb;
    kvn::Buffer<float4> rb, tb;
    kvn::Buffer<int> lb, cb, nRecords, ooc;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<ClosureParams> clb;
    kvn::Buffer<ShadowRayData> db;
    kvn::Buffer<LpePathSet> sets;
    kvn::Buffer<LpePathData> records;
    upload(aux, std::vector<char>(64, 0));
    upload(tex, std::vector<char>(64, 0));
    upload(hb, headers);
    upload(th, std::vector<TextureNodeHeader>(1));
    upload(env, std::vector<u32>(IBL_OVERRIDE_COUNT, 1u));
    upload(rb, rays);
    upload(lb, std::vector<int>{0, 1, 2});
    upload(cb, std::vector<int>{n});
    upload(pb, paths);
    upload(sb, sd.words);
    upload(shb, shadow.words);
    upload(clb, closures);
    upload(db, data);
    upload(tb, std::vector<float4>(n, make_float4(1, 1, 1, 1)));
    upload(sets, freshSets(n));
    upload(records, std::vector<LpePathData>(8));
    upload(nRecords, std::vector<int>{0});
    upload(ooc, std::vector<int>(64, 0));
    run("AccumulateExplicitConnectionKernel",
        {{&aux, 0}, {&hb, 0}, {&th, 0}, {&tex, 0}, {&env, 0}, {&rb, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&sb, 0}, {&shb, 0},
         {&clb, 0}, {&db, 0}, {&tb, 0}, {&sets, 0}, {&records, 0}, {&nRecords, 0}, {&ooc, 0}, {&ooc, 0}, {&ooc, 0},
         {&ooc, 0}, {&ooc, 0}},
        n, make_uint4(0u, 0u, 0u, 0u), int(IBL_OVERRIDE_COUNT), 1e6f, 0.f, 0, split, 8);
    const std::vector<PathData> out = download(pb, n);
    const float k = albedo / float(M_PI) * cosL / p;
    const float4 T = make_float4(1.f, 0.5f, 2.f, 0.f);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(accumulation(out[0], c), 0.f) << c;
        EXPECT_EQ(accumulation(out[2], c), 0.f) << c;
    }
    // Closure colours are stored in 8 bits a channel: 1% of slack.
    EXPECT_NEAR(accumulation(out[1], 0), T.x * le.x * k, 0.01f * T.x * le.x * k);
    EXPECT_NEAR(accumulation(out[1], 1), T.y * le.y * k, 0.01f * T.y * le.y * k);
    EXPECT_NEAR(accumulation(out[1], 2), T.z * le.z * k, 0.01f * T.z * le.z * k);
    ASSERT_EQ(download(nRecords, 1)[0], 1); // only the unoccluded directional sample
    const LpePathData rec = download(records, 1)[0];
    EXPECT_EQ(events(rec), "CxRDLx");
    EXPECT_EQ(rec.m_localIdx, 0u);
    // The record holds the light through the closure, without the path's throughput.
    EXPECT_NEAR(rec.m_throughputx, le.x * k, 0.01f * le.x * k);
    EXPECT_NEAR(rec.m_throughputz, le.z * k, 0.01f * le.z * k);
}

// Emission stage at a pass-through surface: the colour times the
// throughput is accumulated and recorded; a surface with only the
// pass-through closure ends there, one with another closure goes on.
TEST_F(WavefrontKernels, PassThroughEndsAtEmission)
{
    const int n = 2;
    const float4 colour = make_float4(0.7f, 0.4f, 0.2f, 0.f), T = make_float4(0.5f, 1.f, 2.f, 0.f);
    ShadingSoa sd(n);
    std::vector<ClosureParams> closures(size_t(n * MAX_CLOSURES));
    for (int r = 0; r < n; ++r)
    {
        sd.hit(r, 0, 0, make_float4(0, 0, 0, 0), kUp, kDown);
        ClosureParams* c = &closures[size_t(r * MAX_CLOSURES)];
        setClosurePassThrough(&c[0], make_float4(1, 1, 1, 1), colour, kUp);
        setClosureDiffuse(&c[1], make_float4(1, 1, 1, 1), make_float4(0.5f, 0.5f, 0.5f, 0), kUp, NODE_CLOSURE_DIFFUSE, 0.f);
        c[0].m_nClosures = u8(r + 1);
    }
    std::vector<XformNodeHeader> headers(1); // a plain shape, no light
    std::vector<MaterialHeader> mats(1);
    kvn::Buffer<char> aux, tex;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<MaterialHeader> mb;
    kvn::Buffer<u8> faces;
    kvn::Buffer<TextureNodeHeader> th;
    kvn::Buffer<float4> rb, tb;
    kvn::Buffer<int> lb, cb, nRecords;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<u32> sb;
    kvn::Buffer<ClosureParams> clb;
    kvn::Buffer<float> vis;
    kvn::Buffer<LpePathSet> sets;
    kvn::Buffer<LpePathData> records;
    upload(aux, std::vector<char>(64, 0));
    upload(tex, std::vector<char>(64, 0));
    upload(hb, headers);
    upload(mb, mats);
    upload(faces, std::vector<u8>(64, 0));
    upload(th, std::vector<TextureNodeHeader>(1));
    upload(rb, std::vector<float4>(size_t(2 * n), make_float4(0, 0, 1, 0)));
    upload(tb, std::vector<float4>(n, make_float4(1, 1, 1, 1)));
    upload(lb, std::vector<int>{0, 1});
    upload(cb, std::vector<int>{n});
    upload(pb, std::vector<PathData>(n, activePath(T)));
    upload(sb, sd.words);
    upload(clb, closures);
    upload(vis, std::vector<float>(n, 0.f));
    upload(sets, freshSets(n));
    upload(records, std::vector<LpePathData>(4));
    upload(nRecords, std::vector<int>{0});
    run("EvalEmissiveKernel",
        {{&aux, 0}, {&hb, 0}, {&mb, 0}, {&faces, 0}, {&faces, 0}, {&th, 0}, {&tex, 0}, {&rb, 0}, {&lb, 0}, {&cb, 0},
         {&pb, 0}, {&sb, 0}, {&clb, 0}, {&tb, 0}, {&vis, 0}, {&sets, 0}, {&records, 0}, {&nRecords, 0}},
        n, 0u, 1000, 1e6f, 0, 0, 0, 1, 4);
    const std::vector<PathData> out = download(pb, n);
    EXPECT_EQ(out[0].m_pathState, u32(PATH_DONE));   // ended at the pass-through
    EXPECT_EQ(out[1].m_pathState, u32(PATH_ACTIVE)); // another closure: BSDF sampling goes on
    for (int r = 0; r < n; ++r)
    {
        EXPECT_NEAR(accumulation(out[size_t(r)], 0), colour.x * T.x, 2e-3f);
        EXPECT_NEAR(accumulation(out[size_t(r)], 1), colour.y * T.y, 2e-3f);
        EXPECT_NEAR(accumulation(out[size_t(r)], 2), colour.z * T.z, 2e-3f);
    }
    ASSERT_EQ(download(nRecords, 1)[0], 2);
    const std::vector<LpePathData> recs = download(records, 2);
    std::set<u32> pixels;
    for (const LpePathData& d : recs)
    {
        EXPECT_EQ(events(d), "CxLx");
        // The closure keeps its colour in 8 bits a channel.
        EXPECT_NEAR(d.m_throughputx, colour.x * T.x, 2e-3f);
        EXPECT_NEAR(d.m_throughputz, colour.z * T.z, 2e-3f);
        pixels.insert(d.m_localIdx);
    }
    EXPECT_EQ(pixels, (std::set<u32>{0u, 1u}));
}

// A camera ray that reaches a sphere light adds its radiance times
// throughput and transmission without weighting, records the radiance, and
// ends there: a light has no closures to go on with.
TEST_F(WavefrontKernels, CameraRayReachesALight)
{
    const int n = 1;
    const float4 T = make_float4(0.5f, 1.f, 2.f, 0.f), t = make_float4(0.5f, 1.f, 1.f, 1.f);
    const float4 L = make_float4(3.f, 2.f, 1.f, 0.f);
    ShadingSoa sd(n);
    sd.hit(0, 0, TN_INVALID_IDX, make_float4(0, 0, -2.5f, 0), kUp, kDown);
    std::vector<XformNodeHeader> headers(1);
    headers[0].m_type = NODE_LIGHT;
    headers[0].m_subtype = headers[0].m_lighttype = LIGHT_SPHERE;
    headers[0].m_translation = make_float4(0, 0, -3, 0);
    headers[0].m_scale = make_float4(1, 1, 1, 1);
    headers[0].u.m_lightData.m_radius = 0.5f;
    headers[0].u.m_lightData.m_intensity = L;
    headers[0].u.m_lightData.m_textureIdx = TN_INVALID_IDX;
    std::vector<ClosureParams> closures(MAX_CLOSURES);
    closures[0].m_nClosures = 0;
    kvn::Buffer<char> aux, tex;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<MaterialHeader> mb;
    kvn::Buffer<u8> faces;
    kvn::Buffer<TextureNodeHeader> th;
    kvn::Buffer<float4> rb, tb;
    kvn::Buffer<int> lb, cb, nRecords;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<u32> sb;
    kvn::Buffer<ClosureParams> clb;
    kvn::Buffer<float> vis;
    kvn::Buffer<LpePathSet> sets;
    kvn::Buffer<LpePathData> records;
    upload(aux, std::vector<char>(256, 0));
    upload(tex, std::vector<char>(64, 0));
    upload(hb, headers);
    upload(mb, std::vector<MaterialHeader>(1));
    upload(faces, std::vector<u8>(64, 0));
    upload(th, std::vector<TextureNodeHeader>(1));
    upload(rb, std::vector<float4>{make_float4(0, 0, 0, 0.5f), make_float4(0, 0, -1, 100.f)});
    upload(tb, std::vector<float4>{t});
    upload(lb, std::vector<int>{0});
    upload(cb, std::vector<int>{n});
    upload(pb, std::vector<PathData>{activePath(T)});
    upload(sb, sd.words);
    upload(clb, closures);
    upload(vis, std::vector<float>(n, 0.f));
    upload(sets, freshSets(n));
    upload(records, std::vector<LpePathData>(2));
    upload(nRecords, std::vector<int>{0});
    run("EvalEmissiveKernel",
        {{&aux, 0}, {&hb, 0}, {&mb, 0}, {&faces, 0}, {&faces, 0}, {&th, 0}, {&tex, 0}, {&rb, 0}, {&lb, 0}, {&cb, 0},
         {&pb, 0}, {&sb, 0}, {&clb, 0}, {&tb, 0}, {&vis, 0}, {&sets, 0}, {&records, 0}, {&nRecords, 0}},
        n, 0u, 1000, 1e6f, 0, 0, 0, 1, 2);
    const PathData out = download(pb, 1)[0];
    EXPECT_EQ(out.m_pathState, u32(PATH_DONE));
    EXPECT_NEAR(accumulation(out, 0), T.x * t.x * L.x, 2e-3f);
    EXPECT_NEAR(accumulation(out, 1), T.y * t.y * L.y, 2e-3f);
    EXPECT_NEAR(accumulation(out, 2), T.z * t.z * L.z, 2e-3f);
    ASSERT_EQ(download(nRecords, 1)[0], 1);
    const LpePathData rec = download(records, 1)[0];
    EXPECT_EQ(events(rec), "CxLx");
    EXPECT_EQ(rec.m_throughputx, L.x);
    EXPECT_EQ(rec.m_throughputy, L.y);
}

// Misses at non-transparent depth 0 add (log2 far, 0, 0, 1) to the depth
// channel and (0, 0, 0, 1) to others; hits and deeper misses add nothing.
TEST_F(WavefrontKernels, MissChannels)
{
    const int n = 6, split = 2;
    ShadingSoa sd(n);
    std::vector<PathData> paths(n, activePath());
    for (int r = 0; r < n; ++r) sd.miss(r, kDown);
    sd.hit(2, 0, 0, make_float4(0, 0, 0, 0), kUp, kDown);                         // pixel 1: a hit
    paths[3].m_rayDepth = RayDepthIncrement(NODE_CLOSURE_DIFFUSE, 0u, false);     // and a deeper miss
    kvn::Buffer<u32> sb, dst;
    kvn::Buffer<int> lb, cb;
    kvn::Buffer<PathData> pb;
    upload(sb, sd.words);
    upload(lb, std::vector<int>{0, 1, 2, 3, -1, 5}); // a hole at 4
    upload(cb, std::vector<int>{n});
    upload(pb, paths);
    const float far = 64.f;
    for (int type : {kDepth, kOpacity})
    {
        upload(dst, std::vector<u32>(size_t(2 * 3), 0u));
        run("FillMissAovsKernel", {{&sb, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&dst, 0}}, n, far, type, split);
        const std::vector<u32> px = download(dst, 6);
        const float want[3][4] = {{type == kDepth ? 2.f * 6.f : 0.f, 0.f, 0.f, 2.f},
                                  {0.f, 0.f, 0.f, 0.f},
                                  {type == kDepth ? 6.f : 0.f, 0.f, 0.f, 1.f}};
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(channel(px, p, c), want[p][c]) << type << " " << p << " " << c;
    }
}

// A 2 x 2 frame's background texture and an environment light at header
// 0. Texture 0 is 2 x 2 with a distinct texel per pixel (red, green, blue,
// white); texture 1 is an 8 x 4 environment map of one colour
// (0.2, 0.4, 0.8), which the light's intensity 2.5 scales to (0.5, 1, 2).
struct Backgrounds
{
    std::vector<TextureNodeHeader> th = std::vector<TextureNodeHeader>(2);
    std::vector<char> tex, aux = std::vector<char>(64, 0);
    std::vector<XformNodeHeader> headers = std::vector<XformNodeHeader>(1);

    Backgrounds()
    {
        std::memset(th.data(), 0, th.size() * sizeof(TextureNodeHeader));
        for (TextureNodeHeader& t : th)
        {
            t.m_type = TEX_RGBA8;
            t.m_options = TEX_FLAG_RESIDENT;
            t.m_gamma = 1.f;
        }
        th[0].m_resx = th[0].m_resLowx = 2;
        th[0].m_resy = th[0].m_resLowy = 2;
        th[1].m_resx = th[1].m_resLowx = 8;
        th[1].m_resy = th[1].m_resLowy = 4;
        th[1].m_dataOffset = 16;
        const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        tex.assign(texels, texels + 16);
        for (int k = 0; k < 32; ++k) tex.insert(tex.end(), {char(51), char(102), char(204), char(255)});
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 8; ++i)
            {
                const u32 s = u32((i + 1) * (j + 1)); // a flat summed-area table
                aux.insert(aux.end(), reinterpret_cast<const char*>(&s), reinterpret_cast<const char*>(&s) + 4);
            }
        XformNodeHeader& h = headers[0];
        std::memset(&h, 0, sizeof h);
        h.m_type = NODE_LIGHT;
        h.m_subtype = h.m_lighttype = LIGHT_IBL;
        h.m_flags = XF_VISIBLE_ALL;
        h.m_quaternion = make_float4(0.f, 0.f, 0.f, 1.f);
        h.m_scale = make_float4(1.f, 1.f, 1.f, 1.f);
        const float none = std::bit_cast<float>(0xffffffffu);
        h.m_translation1 = h.m_quaternion1 = h.m_scale1 = make_float4(none, 0.f, 0.f, 0.f);
        h.u.m_lightData.m_textureIdx = 1;
        h.u.m_lightData.m_intensity = make_float4(2.5f, 0.f, 0.f, 0.f);
        h.u.m_userData.m_data[0] = 64;
    }
};

// The background channel: the background texture at the pixel centre when
// one is given, else the background override light along the ray.
TEST_F(WavefrontKernels, BackgroundChannel)
{
    // A 2 x 2 frame in one 2 x 2 tile, one path per pixel.
    const int n = 4;
    const Backgrounds bg;
    ShadingSoa sd(n);
    for (int r = 0; r < n; ++r) sd.miss(r, make_float4(0.f, 0.6f, -0.8f, 0.f));
    kvn::Buffer<char> ab, tb;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<TextureNodeHeader> thb;
    kvn::Buffer<u32> env, sb, dst;
    kvn::Buffer<int> lb, cb, ooc;
    kvn::Buffer<int2> origins;
    upload(ab, bg.aux);
    upload(tb, bg.tex);
    upload(hb, bg.headers);
    upload(thb, bg.th);
    upload(sb, sd.words);
    upload(lb, std::vector<int>{0, 1, 2, 3});
    upload(cb, std::vector<int>{n});
    upload(ooc, std::vector<int>(64, 0));
    upload(origins, std::vector<int2>{make_int2(0, 0)});
    struct Case
    {
        u32 bgTexture, override;
        float want[4][3];
    };
    const Case cases[] = {
        {0u, 0u, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}}, // the texture wins over the light
        {TN_INVALID_IDX, 0u, {{0.5f, 1, 2}, {0.5f, 1, 2}, {0.5f, 1, 2}, {0.5f, 1, 2}}},
        {TN_INVALID_IDX, TN_INVALID_IDX, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        upload(env, std::vector<u32>(IBL_OVERRIDE_COUNT, c.override));
        upload(dst, std::vector<u32>(size_t(2 * n), 0u));
        run("FillBackgroundAovKernel",
            {{&ab, 0}, {&hb, 0}, {&thb, 0}, {&tb, 0}, {&env, 0}, {&sb, 0}, {&lb, 0}, {&cb, 0}, {&origins, 0}, {&dst, 0},
             {&ooc, 0}, {&ooc, 0}, {&ooc, 0}, {&ooc, 0}, {&ooc, 0}},
            n, make_uint4(0u, 0u, 0u, 0u), int(IBL_OVERRIDE_COUNT), make_int2(2, 2), 1, 2, c.bgTexture);
        const std::vector<u32> px = download(dst, size_t(2 * n));
        for (int p = 0; p < n; ++p)
        {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(channel(px, p, k), c.want[p][k], 1e-2f) << c.bgTexture << " " << p;
            EXPECT_EQ(channel(px, p, 3), 1.f);
        }
    }
}

// Misses at the camera: the environment times throughput and transmission
// is added, with an LPE record of the light times transmission; the path
// ends. A background texture takes the place of the light and leaves no
// record. Hits are left alone.
TEST_F(WavefrontKernels, MissesSeeTheEnvironment)
{
    const int n = 4, split = 2; // pixel 0: paths 0 and 1, pixel 1: paths 2 and 3
    const Backgrounds bg;
    ShadingSoa sd(n);
    for (int r = 0; r < n; ++r) sd.miss(r, make_float4(0.f, 0.6f, -0.8f, 0.f));
    sd.hit(1, 0, 0, make_float4(0, 0, 0, 0), kUp, kDown);
    const float4 T = make_float4(1.f, 0.5f, 2.f, 0.f), t = make_float4(0.5f, 1.f, 1.f, 1.f);
    kvn::Buffer<char> ab, tb;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<TextureNodeHeader> thb;
    kvn::Buffer<u32> env, fb, sb, vb;
    kvn::Buffer<int> lb, cb, nRecords, ooc;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<float4> trb;
    kvn::Buffer<int2> origins;
    kvn::Buffer<LpePathSet> sets;
    kvn::Buffer<LpePathData> records;
    upload(ab, bg.aux);
    upload(tb, bg.tex);
    upload(hb, bg.headers);
    upload(thb, bg.th);
    upload(env, std::vector<u32>(IBL_OVERRIDE_COUNT, 0u));
    upload(fb, std::vector<u32>(n, 0u));
    upload(sb, sd.words);
    upload(vb, sd.words);
    upload(lb, std::vector<int>{0, 1, 2, 3});
    upload(cb, std::vector<int>{n});
    upload(trb, std::vector<float4>(n, t));
    upload(ooc, std::vector<int>(64, 0));
    upload(origins, std::vector<int2>{make_int2(0, 0)});
    for (const u32 bgTexture : {TN_INVALID_IDX, 0u})
    {
        upload(pb, std::vector<PathData>(n, activePath(T)));
        upload(sets, freshSets(n));
        upload(records, std::vector<LpePathData>(4));
        upload(nRecords, std::vector<int>{0});
        run("FillMissKernel",
            {{&ab, 0}, {&hb, 0}, {&thb, 0}, {&tb, 0}, {&env, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&fb, 0}, {&sb, 0},
             {&vb, 0}, {&trb, 0}, {&origins, 0}, {&ooc, 0}, {&sets, 0}, {&records, 0}, {&nRecords, 0}, {&ooc, 0},
             {&ooc, 0}, {&ooc, 0}, {&ooc, 0}, {&ooc, 0}},
            n, make_uint4(0u, 0u, 0u, 0u), 0u, int(IBL_OVERRIDE_COUNT), 0, 1e6f, make_int2(2, 2), split, 2, bgTexture,
            make_float4(0.f, 0.f, 0.f, 0.f), make_float4(FLT_MAX, 0.f, 0.f, 0.f), 0.f, 0, 4);
        const std::vector<PathData> out = download(pb, n);
        EXPECT_EQ(out[1].m_pathState, u32(PATH_ACTIVE));
        EXPECT_EQ(accumulation(out[1], 0), 0.f);
        // Paths 0, 2 and 3 lie at pixels (0, 0), (1, 0) and (1, 0) of the frame.
        const float le[3] = {0.5f, 1.f, 2.f};
        for (int r : {0, 2, 3})
        {
            EXPECT_EQ(out[size_t(r)].m_pathState, u32(PATH_DONE)) << r;
            for (int k = 0; k < 3; ++k)
            {
                const float Tk = k == 0 ? T.x : k == 1 ? T.y : T.z, tk = k == 0 ? t.x : 1.f;
                // The background texture at the pixel centre: red at (0, 0), green at (1, 0).
                const float texel = (r == 0 ? k == 0 : k == 1) ? 1.f : 0.f;
                const float want = bgTexture == 0u ? texel : Tk * tk * le[k];
                EXPECT_NEAR(accumulation(out[size_t(r)], k), want, 1e-2f * std::max(want, 1.f)) << bgTexture << " " << r;
            }
        }
        const int nRec = download(nRecords, 1)[0];
        if (bgTexture == 0u)
        {
            EXPECT_EQ(nRec, 0);
            continue;
        }
        ASSERT_EQ(nRec, 3);
        std::multiset<u32> pixels;
        for (const LpePathData& d : download(records, 3))
        {
            EXPECT_EQ(events(d), "CxLx");
            EXPECT_NEAR(d.m_throughputx, t.x * le[0], 1e-2f);
            EXPECT_NEAR(d.m_throughputy, le[1], 1e-2f);
            EXPECT_NEAR(d.m_throughputz, le[2], 2e-2f);
            pixels.insert(d.m_localIdx);
        }
        EXPECT_EQ(pixels, (std::multiset<u32>{0u, 1u, 1u}));
    }
}

// The miss stage that starts a bounce (cStartsBounce) leaves every record as
// the ray cone and transmission stages launched before it do: cones, fog,
// transmission and throughput, and the misses' environment light, at the
// camera and after a bounce, for hits, misses and a ray whose traversal is
// done.
TEST_F(WavefrontKernels, TheMissStageStartingABounceEqualsTheStagesBeforeIt)
{
    const int n = 4, split = 2;
    const Backgrounds bg;
    ShadingSoa sd(n);
    sd.miss(0, make_float4(0.f, 0.6f, -0.8f, 0.f));
    sd.hit(1, 0, 0, make_float4(0, 0, 0, 0), kUp, kDown);
    sd.hit(2, 0, 0, make_float4(0, 0, 0, 0), kUp, kDown);
    sd.miss(3, make_float4(0.6f, 0.f, -0.8f, 0.f));
    for (int r = 0; r < n; ++r)
    {
        RayCone cone{};
        cone.m_t = 2.f + float(r);
        cone.width = 0.01f * float(r);
        cone.spreadAngle = 0.002f * float(r + 1);
        sd.put(4, r, &cone);
    }
    std::vector<PathData> paths(n, activePath(make_float4(1.f, 0.5f, 2.f, 0.f)));
    paths[2].m_rayDepth = RayDepthIncrement(NODE_CLOSURE_DIFFUSE, RayDepthReset(), false);
    std::vector<float4> rays;
    for (int r = 0; r < n; ++r)
    {
        rays.push_back(make_float4(0.f, 0.1f * float(r), 3.f, 0.f));
        rays.push_back(make_float4(0.f, 0.f, -1.f, 50.f));
    }
    const std::vector<float4> transmission = {make_float4(0.5f, 1.f, 1.f, 1.f), make_float4(1.f, 0.25f, 1.f, 1.f),
                                              make_float4(1.f, 1.f, 0.5f, 0.f), make_float4(0.2f, 0.4f, 0.6f, 1.f)};
    const std::vector<u32> flags = {0u, 0u, XF_TRAVERSAL_DONE, 0u};
    const float4 fog = make_float4(0.3f, 0.2f, 0.1f, 0.f), fogParams = make_float4(4.f, 0.5f, 0.f, 0.f);
    const float spread = 0.004f;
    kvn::Buffer<char> ab, tb;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<TextureNodeHeader> thb;
    kvn::Buffer<u32> env, fb;
    kvn::Buffer<int> lb, cb, nRecords, ooc;
    kvn::Buffer<int2> origins;
    kvn::Buffer<float4> rb;
    kvn::Buffer<LpePathSet> sets;
    kvn::Buffer<LpePathData> records;
    upload(ab, bg.aux);
    upload(tb, bg.tex);
    upload(hb, bg.headers);
    upload(thb, bg.th);
    upload(env, std::vector<u32>(IBL_OVERRIDE_COUNT, 0u));
    upload(fb, flags);
    upload(lb, std::vector<int>{0, 1, 2, 3});
    upload(cb, std::vector<int>{n});
    upload(ooc, std::vector<int>(64, 0));
    upload(origins, std::vector<int2>{make_int2(0, 0)});
    upload(rb, rays);
    for (const int depth : {0, 1})
    {
        std::vector<PathData> outPaths[2];
        std::vector<u32> outShading[2];
        std::vector<float4> outTransmission[2];
        for (int fused = 0; fused < 2; ++fused)
        {
            kvn::Buffer<PathData> pb;
            kvn::Buffer<u32> sb, vb;
            kvn::Buffer<float4> trb;
            upload(pb, paths);
            upload(sb, sd.words);
            upload(vb, sd.words);
            upload(trb, transmission);
            upload(sets, freshSets(n));
            upload(records, std::vector<LpePathData>(4));
            upload(nRecords, std::vector<int>{0});
            if (!fused)
            {
                run("CalcRayConeKernel", {{&lb, 0}, {&cb, 0}, {&sb, 0}, {&pb, 0}, {&fb, 0}}, n, depth, 0.f, spread);
                run("ApplyTransmissionToPathKernel", {{&lb, 0}, {&cb, 0}, {&pb, 0}, {&trb, 0}, {&sb, 0}, {&rb, 0}}, n,
                    fog, fogParams, depth);
            }
            run("FillMissKernel",
                {{&ab, 0}, {&hb, 0}, {&thb, 0}, {&tb, 0}, {&env, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&fb, 0}, {&sb, 0},
                 {&vb, 0}, {&trb, 0}, {&origins, 0}, {&rb, 0}, {&sets, 0}, {&records, 0}, {&nRecords, 0}, {&ooc, 0},
                 {&ooc, 0}, {&ooc, 0}, {&ooc, 0}, {&ooc, 0}},
                n, make_uint4(0u, 0u, 0u, 0u), 0u, int(IBL_OVERRIDE_COUNT), depth, 1e6f, make_int2(2, 2), split, 2,
                TN_INVALID_IDX, fog, fogParams, spread, fused, 4);
            outPaths[fused] = download(pb, n);
            outShading[fused] = download(sb, sd.words.size());
            outTransmission[fused] = download(trb, n);
        }
        SCOPED_TRACE(depth);
        EXPECT_EQ(std::memcmp(outPaths[0].data(), outPaths[1].data(), sizeof(PathData) * n), 0);
        EXPECT_EQ(outShading[0], outShading[1]);
        EXPECT_EQ(std::memcmp(outTransmission[0].data(), outTransmission[1].data(), sizeof(float4) * n), 0);
        // The stages did run: the transmission is back at one and the
        // throughput took it.
        EXPECT_EQ(outTransmission[1][1].y, 1.f);
        if (depth == 0)
            EXPECT_LE(outPaths[1][1].m_throughput.y, 0.5f * 0.25f); // the fog can only take some
        else
            EXPECT_EQ(outPaths[1][1].m_throughput.y, 0.5f * 0.25f);
        EXPECT_NE(outShading[1], sd.words);
    }
}

// Material and object ids: the nearest surface of the pixel wins, with
// log2 of its view depth; shadow catchers and misses write nothing; past
// depth 0 only rays that went through a shadow catcher write.
TEST_F(WavefrontKernels, NonAveragedChannels)
{
    const int n = 8, split = 2;
    ShadingSoa sd(n);
    // Pixel 0: material 1 (id 7) at depth 4, material 2 (id 9) at depth 2.
    sd.hit(0, 1, 1, make_float4(0, 0, -4, 0), kUp, kDown);
    sd.hit(1, 2, 2, make_float4(0.5f, 0, -2, 0), kUp, kDown);
    // Pixel 1: a shadow catcher and a miss.
    sd.hit(2, 3, 1, make_float4(0, 0, -3, 0), kUp, kDown);
    sd.miss(3, kDown);
    // Pixel 2: a miss, and material 1 at depth 16 past a shadow catcher.
    sd.miss(4, kDown);
    sd.hit(5, 1, 1, make_float4(0, 0, -16, 0), kUp, kDown);
    // Pixel 3: a light (no material) at depth 8 and a miss.
    sd.hit(6, 4, TN_INVALID_IDX, make_float4(0, 0, -8, 0), kUp, kDown);
    sd.miss(7, kDown);
    std::vector<XformNodeHeader> headers(5);
    for (u32 s = 0; s < 5; ++s) headers[s].m_uid = 100 + s;
    headers[3].m_flags = XF_SHADOW_CATCHER;
    std::vector<MaterialHeader> mats(3);
    mats[1].m_userId = 7;
    mats[2].m_userId = 9;
    std::vector<PathData> paths(n, activePath());
    std::vector<u32> flags(n, 0u);
    flags[5] = XF_SHADOW_CATCHER_PASSED;
    kvn::Buffer<u32> sb, fb, dst;
    kvn::Buffer<int> lb, cb;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<MaterialHeader> mb;
    upload(sb, sd.words);
    upload(lb, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7});
    upload(cb, std::vector<int>{n});
    upload(pb, paths);
    upload(fb, flags);
    upload(hb, headers);
    upload(mb, mats);
    const float4 camPos = make_float4(0, 0, 0, 0), view = kDown;
    struct Case
    {
        int type, depth;
        float want[4][2]; // (value, log2 depth) per pixel
    };
    const Case cases[] = {
        {kMaterialIdx, 0, {{9, 1}, {0, 0}, {7, 4}, {0, 0}}}, // a light has no material: 0 in both
        {kObjectId, 0, {{102, 1}, {0, 0}, {101, 4}, {104, 3}}},
        {kObjectId, 1, {{0, 0}, {0, 0}, {101, 4}, {0, 0}}}, // only the path past the catcher
    };
    for (const Case& c : cases)
    {
        upload(dst, std::vector<u32>(size_t(2 * 4), 0u));
        run("FillNonAlphaAovKernel", {{&sb, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&fb, 0}, {&hb, 0}, {&mb, 0}, {&dst, 0}}, n,
            camPos, view, c.type, c.depth, split);
        const std::vector<u32> px = download(dst, 8);
        for (int p = 0; p < 4; ++p)
        {
            EXPECT_EQ(channel(px, p, 0), c.want[p][0]) << c.type << " " << c.depth << " " << p;
            EXPECT_EQ(channel(px, p, 1), c.want[p][1]) << c.type << " " << c.depth << " " << p;
        }
    }
}

// The shadow-catcher channel: at a catcher hit, the light that arrived and
// the light without occlusion, both mean(.) max(0, n.l) / p with n turned
// to the viewer, and 1 in the third half.
TEST_F(WavefrontKernels, ShadowCatcherChannel)
{
    const int n = 5;
    const float p = 0.5f;
    const float4 le = make_float4(1.f, 2.f, 3.f, p), t = make_float4(0.5f, 0.5f, 0.5f, 1.f);
    ShadingSoa sd(n), shadow(n);
    const float4 l = make_float4(0.f, 0.8f, 0.6f, 0.f);
    sd.hit(0, 1, 0, make_float4(0, 0, 0, 0), kUp, kDown); // seen from above: n.l = 0.6
    sd.hit(1, 1, 0, make_float4(0, 0, 0, 0), kUp, kUp);   // seen from below: n turns down
    sd.hit(2, 1, 0, make_float4(0, 0, 0, 0), kUp, kDown); // already passed a catcher
    sd.hit(3, 0, 0, make_float4(0, 0, 0, 0), kUp, kDown); // not a catcher
    sd.hit(4, 1, 0, make_float4(0, 0, 0, 0), kUp, kDown); // density 0
    for (int r = 0; r < n; ++r) shadow.miss(r, r == 1 ? make_float4(0.f, 0.8f, -0.6f, 0.f) : l);
    std::vector<ShadowRayData> data(n);
    for (ShadowRayData& d : data)
    {
        d.m_le = le;
        d.m_shadowRayType = SHADOW_RAY_TYPE_OBJ;
    }
    data[4].m_le.w = 0.f;
    std::vector<u32> flags(n, 0u);
    flags[2] = XF_SHADOW_CATCHER_PASSED;
    std::vector<XformNodeHeader> headers(2);
    headers[1].m_flags = XF_SHADOW_CATCHER;
    kvn::Buffer<u32> sb, shb, fb, dst;
    kvn::Buffer<int> lb, cb;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<ShadowRayData> db;
    kvn::Buffer<float4> tb;
    kvn::Buffer<XformNodeHeader> hb;
    upload(sb, sd.words);
    upload(shb, shadow.words);
    upload(lb, std::vector<int>{0, 1, 2, 3, 4});
    upload(cb, std::vector<int>{n});
    upload(pb, std::vector<PathData>(n, activePath()));
    upload(fb, flags);
    upload(db, data);
    upload(tb, std::vector<float4>(n, t));
    upload(hb, headers);
    upload(dst, std::vector<u32>(size_t(2 * n), 0u));
    run("FillShadowCatcherAovKernel",
        {{&sb, 0}, {&shb, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&fb, 0}, {&db, 0}, {&tb, 0}, {&hb, 0}, {&dst, 0}}, n, 1);
    const std::vector<u32> px = download(dst, size_t(2 * n));
    const float c = 0.6f / p;
    const float arrived = (0.5f + 1.f + 1.5f) / 3.f * c, unoccluded = (1.f + 2.f + 3.f) / 3.f * c;
    const float want[n][4] = {
        {arrived, unoccluded, 1, 0}, {arrived, unoccluded, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(channel(px, r, k), want[r][k], 4e-3f) << r << " " << k;
}

// Visibility rays restart at the hit of a path that carries a
// fake-transmission weight and hit a transmissive shape; the others get
// offset 0 and stay off the list.
TEST_F(WavefrontKernels, VisibilityRays)
{
    const int n = 4;
    ShadingSoa sd(n);
    const float4 x = make_float4(1.f, 2.f, 0.f, 0.f), o = make_float4(1.f, 2.f, 5.f, 0.25f);
    for (int r = 0; r < n; ++r) sd.hit(r, r == 2 ? 1u : 0u, 0, x, kUp, kDown);
    std::vector<XformNodeHeader> headers(2);
    headers[0].m_transmissionx = 128; // shape 1 has no transmission
    std::vector<PathData> paths(n, activePath());
    for (PathData& p : paths) PathData_setFakeTransmissionWeight(&p, 0.5f);
    paths[1].m_fakeTransmissionWeight = 0;
    paths[3].m_pathState = PATH_DONE;
    std::vector<float4> rays;
    for (int r = 0; r < n; ++r) rays.insert(rays.end(), {o, make_float4(0, 0, -1, 9.f)});
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<int> lb, cb, out, outCount;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<u32> sb, fb;
    kvn::Buffer<float4> rb;
    kvn::Buffer<float> offsets;
    upload(hb, headers);
    upload(lb, std::vector<int>{0, 1, 2, 3});
    upload(cb, std::vector<int>{n});
    upload(pb, paths);
    upload(sb, sd.words);
    upload(out, std::vector<int>(n, -5));
    upload(fb, std::vector<u32>{XF_SHADOW_CATCHER_PASSED | XF_VISIBLE_DIFFUSE_REFLECTION, 0u, 0u, 0u});
    upload(outCount, std::vector<int>{0});
    upload(rb, rays);
    upload(offsets, std::vector<float>(n, -1.f));
    run("VisibilityRayGenKernel",
        {{&hb, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&sb, 0}, {&out, 0}, {&fb, 0}, {&outCount, 0}, {&rb, 0}, {&offsets, 0}},
        n);
    ASSERT_EQ(download(outCount, 1)[0], 1);
    EXPECT_EQ(download(out, 1)[0], 0);
    const std::vector<float> off = download(offsets, n);
    EXPECT_EQ(off, (std::vector<float>{5.f, 0.f, 0.f, -1.f}));
    const std::vector<float4> r = download(rb, size_t(2 * n));
    EXPECT_EQ(r[0].x, x.x);
    EXPECT_EQ(r[0].y, x.y);
    EXPECT_EQ(r[0].z, x.z);
    EXPECT_EQ(r[0].w, 0.25f); // time kept
    EXPECT_EQ(r[1].w, 4.f);   // 9 less the advance
    EXPECT_EQ(r[2].z, 5.f);   // the others untouched
    EXPECT_EQ(download(fb, 1)[0], u32(XF_VISIBLE_SHADOW | XF_VISIBLE_APPROX_TRANSMISSION | XF_SHADOW_CATCHER_PASSED));
}

// Directional-light samples: one of the lights with density 1 / count, a
// shadow ray off the surface towards it as long as the world, and the
// light's data; no lights, no rays. The paths span three work-groups (the
// last one partial), each appending its rays to the one list.
TEST_F(WavefrontKernels, DirectionalLightSamples)
{
    const int n = 150;
    const float eps = 1e-3f, extent = 500.f;
    ShadingSoa sd(n);
    const float4 x = make_float4(0.f, 0.f, 1.f, 0.f);
    for (int r = 0; r < n; ++r) sd.hit(r, 0, 0, x, kUp, kDown);
    sd.miss(7, kDown);
    sd.miss(100, kDown);
    // Light 1 shines straight down; light 2 is turned 135 degrees about x,
    // so its light comes from below the surface and the ray leaves below.
    std::vector<XformNodeHeader> headers(3);
    for (u32 k = 1; k < 3; ++k)
    {
        headers[k].m_type = NODE_LIGHT;
        headers[k].m_scale = make_float4(1, 1, 1, 1);
        headers[k].m_flags = XF_VISIBLE_ALL | (k == 2 ? u32(XF_SHADOW_CATCHER) : 0u);
        headers[k].u.m_lightData.m_intensity = make_float4(float(k), 2.f * float(k), 3.f, 0.f);
    }
    headers[1].m_quaternion = make_float4(0, 0, 0, 1);
    const float turn = 0.75f * float(M_PI);
    headers[2].m_quaternion = make_float4(std::sin(turn / 2.f), 0, 0, std::cos(turn / 2.f));
    std::vector<PathData> paths(n, activePath());
    for (int r = 0; r < n; ++r) paths[size_t(r)].m_rngSeed = {u32(r) * 7919u + 1u, u32(r)};
    paths[9].m_pathState = PATH_DONE;
    PathData_setFakeTransmissionWeight(&paths[3], 0.5f);
    std::vector<int> list(n);
    for (int r = 0; r < n; ++r) list[size_t(r)] = r;
    std::vector<float4> rays(size_t(2 * n), make_float4(0, 0, 0, 0.75f));
    std::vector<u32> flags(n, 0u);
    flags[5] = XF_SHADOW_CATCHER_PASSED | XF_VISIBLE_DIFFUSE_REFLECTION;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<int> uids, lb, cb, nOut, out;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<u32> sb, fb;
    kvn::Buffer<float4> rb;
    kvn::Buffer<ShadowRayData> db;
    upload(hb, headers);
    upload(uids, std::vector<int>{1, 2});
    upload(lb, list);
    upload(cb, std::vector<int>{n});
    upload(pb, paths);
    upload(sb, sd.words);
    upload(rb, rays);
    upload(fb, flags);
    upload(db, std::vector<ShadowRayData>(n));
    for (int nLights : {0, 2})
    {
        upload(nOut, std::vector<int>{0});
        upload(out, std::vector<int>(n, -5));
        run("DirectionalLightSampleKernel",
            {{&hb, 0}, {&uids, 0}, {&lb, 0}, {&cb, 0}, {&pb, 0}, {&sb, 0}, {&nOut, 0}, {&rb, 0}, {&out, 0}, {&fb, 0},
             {&db, 0}},
            n, nLights, eps, extent);
        if (nLights == 0)
        {
            EXPECT_EQ(download(nOut, 1)[0], 0);
            continue;
        }
        ASSERT_EQ(download(nOut, 1)[0], n - 3); // not the misses, not the finished path
        std::vector<int> appended = download(out, size_t(n));
        EXPECT_EQ(appended[size_t(n - 3)], -5); // nothing past the count
        appended.resize(size_t(n - 3));
        std::sort(appended.begin(), appended.end());
        std::vector<int> want;
        for (int r = 0; r < n; ++r)
            if (r != 7 && r != 9 && r != 100) want.push_back(r);
        EXPECT_EQ(appended, want);
        const std::vector<float4> rr = download(rb, size_t(2 * n));
        const std::vector<ShadowRayData> d = download(db, n);
        const std::vector<u32> f = download(fb, n);
        int picked[3] = {0, 0, 0};
        for (int r : want)
        {
            const ShadowRayData& s = d[size_t(r)];
            ASSERT_TRUE(s.m_lightIndex == 1u || s.m_lightIndex == 2u) << r;
            const u32 k = s.m_lightIndex;
            ++picked[k];
            // Towards the light: minus the rotated (0, 0, -1).
            const float4 dir = k == 1 ? kUp : make_float4(0.f, -std::sin(turn), std::cos(turn), 0.f);
            const float side = k == 1 ? 1.f : -1.f;
            const float4 o = rr[size_t(2 * r)], v = rr[size_t(2 * r + 1)];
            EXPECT_NEAR(o.z, x.z + side * eps, 1e-6f) << r;
            EXPECT_EQ(o.w, 0.75f);
            EXPECT_NEAR(v.x, dir.x, 1e-5f);
            EXPECT_NEAR(v.y, dir.y, 1e-5f);
            EXPECT_NEAR(v.z, dir.z, 1e-5f);
            EXPECT_EQ(v.w, extent);
            EXPECT_EQ(s.m_le.x, float(k));
            EXPECT_EQ(s.m_le.y, 2.f * float(k));
            EXPECT_EQ(s.m_le.w, 0.5f);
            EXPECT_EQ(s.m_xformFlags, headers[k].m_flags);
            EXPECT_EQ(s.m_shadowRayType, u32(SHADOW_RAY_TYPE_DIR));
            EXPECT_EQ(s.m_overMaxDepth, 0u);
            const u32 wantFlags = XF_VISIBLE_SHADOW | (r == 3 ? u32(XF_VISIBLE_APPROX_TRANSMISSION) : 0u) |
                                  (r == 5 ? u32(XF_SHADOW_CATCHER_PASSED) : 0u);
            EXPECT_EQ(f[size_t(r)], wantFlags) << r;
        }
        EXPECT_GT(picked[1], 10); // both lights are drawn
        EXPECT_GT(picked[2], 10);
    }
}

// Ray extension after a shadow cast: misses and rays that reached their
// own light are done; surfaces without extension block; a transparent
// surface of colour 0.4 lets the ray go on from just behind it, shortened,
// with the transmission scaled; at the depth limit the shadow data is
// marked over-depth.
TEST_F(WavefrontKernels, RayExtension)
{
    const int n = 6;
    ShadingSoa sd(n);
    const float eps = 1e-3f;
    const float4 x = make_float4(0, 0, 0, 0);
    sd.hit(0, 0, 1, x, kUp, kDown);             // already done
    sd.miss(1, kDown);                          // unoccluded
    sd.hit(2, 1, TN_INVALID_IDX, x, kUp, kDown); // its own light
    sd.hit(3, 0, TN_INVALID_IDX, x, kUp, kDown); // no material
    sd.hit(4, 0, 0, x, kUp, kDown);             // a material without extension
    sd.hit(5, 0, 1, x, kUp, kDown);             // transparent
    std::vector<XformNodeHeader> headers(2);
    headers[0].m_flags = XF_NEED_TRANSMISSION_EVAL | XF_VISIBLE_ALL;
    headers[1].m_type = NODE_LIGHT;
    std::vector<ShadowRayData> data(n);
    for (ShadowRayData& d : data)
    {
        d.m_shadowRayType = SHADOW_RAY_TYPE_OBJ;
        d.m_lightIndex = 1;
        d.m_overMaxDepth = 0;
    }
    // Material 1 runs transparent(0.4).
    const std::vector<MaterialBits> program = {wavefrontdriver::constantNode(0.4f),
                                               wavefrontdriver::opNode(NODE_CLOSURE_TRANSPARENT, 1u),
                                               wavefrontdriver::opNode(NODE_NULL, 0u)};
    std::vector<u8> bits(16, 0);
    bits.resize(16 + program.size() * sizeof(MaterialBits));
    std::memcpy(bits.data() + 16, program.data(), program.size() * sizeof(MaterialBits));
    std::vector<MaterialHeader> mats(2);
    mats[1].m_surface = 16;
    mats[1].m_flags = MAT_FLAG_NEED_RAY_EXTENSION;
    std::vector<u32> flags(n, XF_VISIBLE_SHADOW);
    flags[0] |= XF_TRAVERSAL_DONE;
    std::vector<float4> rays;
    for (int r = 0; r < n; ++r) rays.insert(rays.end(), {make_float4(0, 0, 5, 0.5f), make_float4(0, 0, -1, 10.f)});
    const float4 t0 = make_float4(0.5f, 1.f, 1.f, 1.f);
    kvn::Buffer<char> aux, tex;
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<TextureNodeHeader> th;
    kvn::Buffer<int> lb, cb, active, ooc;
    kvn::Buffer<float4> rb, tb;
    kvn::Buffer<PathData> pb;
    kvn::Buffer<u32> fb, sb;
    kvn::Buffer<ShadowRayData> db;
    kvn::Buffer<u8> bb;
    kvn::Buffer<MaterialHeader> mb;
    upload(aux, std::vector<char>(64, 0));
    upload(tex, std::vector<char>(64, 0));
    upload(hb, headers);
    upload(th, std::vector<TextureNodeHeader>(1));
    upload(lb, std::vector<int>{0, 1, 2, 3, 4, 5});
    upload(cb, std::vector<int>{n});
    upload(pb, std::vector<PathData>(n, activePath()));
    upload(sb, sd.words);
    upload(bb, bits);
    upload(mb, mats);
    upload(ooc, std::vector<int>(64, 0));
    for (int nextDepth : {2, 3})
    {
        upload(rb, rays);
        upload(tb, std::vector<float4>(n, t0));
        upload(fb, flags);
        upload(db, data);
        upload(active, std::vector<int>{0});
        runIn(ClKernels::Program::SimpleShader, "RayExtensionKernel",
              {{&aux, 0}, {&hb, 0}, {&th, 0}, {&tex, 0}, {&lb, 0}, {&rb, 0}, {&cb, 0}, {&pb, 0}, {&active, 0}, {&fb, 0},
               {&sb, 0}, {&db, 0}, {&bb, 0}, {&mb, 0}, {&tb, 0}, {&ooc, 0}, {&ooc, 0}, {&ooc, 0}, {&ooc, 0}, {&ooc, 0}},
              n, make_uint4(0u, 0u, 0u, 0u), eps, 0.f, nextDepth, 3);
        EXPECT_EQ(download(active, 1)[0], 1);
        const std::vector<float4> t = download(tb, n);
        const std::vector<u32> f = download(fb, n);
        const std::vector<float4> r = download(rb, size_t(2 * n));
        const std::vector<ShadowRayData> d = download(db, n);
        for (int k = 0; k < n; ++k)
        {
            const bool blocked = k == 3 || k == 4;
            const float4 want = k == 5 ? make_float4(0.5f * 0.4f, 0.4f, 0.4f, 1.f) : blocked ? make_float4(0, 0, 0, 0) : t0;
            EXPECT_NEAR(t[size_t(k)].x, want.x, 4e-3f) << k; // 8-bit closure colour
            EXPECT_NEAR(t[size_t(k)].y, want.y, 4e-3f) << k;
            EXPECT_NEAR(t[size_t(k)].w, want.w, 1e-3f) << k;
            const u32 wantFlags = XF_VISIBLE_SHADOW | (k == 5 ? u32(XF_VISIBLE_SPECULAR_TRANSMISSION) : u32(XF_TRAVERSAL_DONE));
            EXPECT_EQ(f[size_t(k)], wantFlags) << k;
            EXPECT_EQ(d[size_t(k)].m_overMaxDepth, k == 5 && nextDepth == 3 ? 1u : 0u) << k;
        }
        // Restarted just behind the surface, the distance to it taken off, the time kept.
        EXPECT_NEAR(r[10].z, -eps, 1e-6f);
        EXPECT_EQ(r[10].w, 0.5f);
        EXPECT_NEAR(r[11].w, 5.f, 1e-5f);
        EXPECT_EQ(r[8].z, 5.f); // blocked rays keep their slot
    }
}

// The face points kept for a pass: the mesh lights of the list that stay
// put, once each, while their faces fit in the budget; records as the host
// loads the same faces.
TEST_F(WavefrontKernels, MeshLightFacePointsAreKeptForLightsThatStayPut)
{
    SmallFace tri{{make_float4(-1, -1, 2, 0), make_float4(-1, 1, 2, 0), make_float4(1, 0, 2, 0)}, {}, {}};
    SmallFace quad{{make_float4(3, 0, 1, 0), make_float4(4, 0, 1, 0), make_float4(4, 1, 1, 0),
                    make_float4(3, 1, 1, 0)},
                   {},
                   {}};
    const SmallMeshFixture mesh({tri, quad});
    // 0 a mesh light off the list, 1 a mesh light, 2 a sphere, 3 a mesh
    // light that moves, 4 a mesh light beyond the budget, 5 a one-face mesh
    // light that fits.
    std::vector<XformNodeHeader> headers(6);
    headers[0] = mesh.header;
    headers[1] = mesh.header;
    headers[1].m_translation = make_float4(0.5f, -1.f, 0.25f, 0.f);
    headers[2].m_type = NODE_LIGHT;
    headers[2].m_lighttype = LIGHT_SPHERE;
    headers[3] = mesh.header;
    headers[3].m_translation1 = make_float4(1.f, 0.f, 0.f, 0.f);
    headers[4] = mesh.header;
    headers[5] = mesh.header;
    headers[5].m_nFaces = 1;
    headers[5].m_translation = make_float4(0.f, 0.f, -3.f, 0.f);
    const std::vector<int> lights = {2, 1, 3, 1, 4, 5, -1, 9};
    const int budget = 3;
    struct Kept
    {
        float4 p[4], lng;
        float area;
        u32 type, pad[2];
    };
    static_assert(sizeof(Kept) == 96);
    kvn::Buffer<XformNodeHeader> hb;
    kvn::Buffer<u8> fb, vb;
    kvn::Buffer<int> lb, first, counts;
    kvn::Buffer<u32> jobs;
    kvn::Buffer<Kept> kb;
    upload(hb, headers);
    upload(fb, mesh.faces);
    upload(vb, mesh.vertices);
    upload(lb, lights);
    upload(first, std::vector<int>(6, 7)); // cleared by the list kernel
    upload(jobs, std::vector<u32>(16, 0));
    upload(counts, std::vector<int>{-1, -1});
    Kept untouched{};
    untouched.area = -1.f;
    upload(kb, std::vector<Kept>(8, untouched));
    runIn(ClKernels::Program::SimpleShader, "MeshLightListKernel",
          {{&hb, 0}, {&lb, 0}, {&first, 0}, {&jobs, 0}, {&counts, 0}}, 64, int(lights.size()), 6, budget);
    EXPECT_EQ(download(first, 6), (std::vector<int>{0, 1, 0, 0, 0, 3}));
    EXPECT_EQ(download(counts, 2), (std::vector<int>{2, 3}));
    EXPECT_EQ(download(jobs, 4), (std::vector<u32>{1, 0, 5, 2}));
    runIn(ClKernels::Program::SimpleShader, "MeshLightPointsKernel",
          {{&hb, 0}, {&fb, 0}, {&vb, 0}, {&jobs, 0}, {&counts, 0}, {&kb, 0}}, 8);
    const std::vector<Kept> got = download(kb, 8);
    const std::pair<int, u32> owner[3] = {{1, 0u}, {1, 1u}, {5, 0u}};
    for (int g = 0; g < 3; ++g)
    {
        MeshLightFace want;
        MeshLight_loadFacePoints(&headers[size_t(owner[g].first)], owner[g].second, 0.f, mesh.faces.data(),
                                 mesh.vertices.data(), &want);
        const Kept& k = got[size_t(g)];
        SCOPED_TRACE(g);
        EXPECT_EQ(k.type, want.m_type);
        EXPECT_NEAR(k.area, want.m_area, 1e-5f);
        for (int c = 0; c < (want.m_type == FACE_QUAD ? 4 : 3); ++c)
        {
            EXPECT_NEAR(k.p[c].x, want.m_p[c].x, 1e-6f) << c;
            EXPECT_NEAR(k.p[c].y, want.m_p[c].y, 1e-6f) << c;
            EXPECT_NEAR(k.p[c].z, want.m_p[c].z, 1e-6f) << c;
        }
        EXPECT_NEAR(dot3F4(k.lng, want.m_lng), 1.f, 1e-6f);
    }
    for (int g = 3; g < 8; ++g) EXPECT_EQ(got[size_t(g)].area, -1.f) << g;
}

} // namespace
} // namespace nexttest::wavefront
