// The environment light in the host build: the latitude-longitude mapping,
// summed-area sampling as a density over the sphere (an unbiased estimate of
// the integral of a constant environment under skewed importance), the same
// pdf from evaluation, the absent light, and the override table.
#include "TextureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace nexttest::envlight
{
namespace
{
using namespace TarnelNext;

float4 v(float x, float y, float z) { return make_float4(x, y, z, 0.f); }

// Holds the whole setup for one light: a constant 8 x 4 texture, a skewed importance table in the
// auxiliary buffer and a light header that every override slot points to. The constant texture
// makes the exact integral known, while the skewed table makes the pdf depend on the direction.
struct EnvScene
{
    TextureSet tex;
    std::vector<XformNodeHeader> headers;
    u32 uids[IBL_OVERRIDE_COUNT];
    int2 res = make_int2(8, 4);
    float texel = 0.f; // the constant texture value

    explicit EnvScene(bool textured = true)
    {
        std::vector<uint8_t> bytes(size_t(4 * res.x * res.y), 200);
        const u32 t = tex.add(header(TEX_RGBA8, TEX_FLAG_RESIDENT, res.x, res.y), bytes);
        texel = 200.f / 255.f;
        // A skewed importance table: texel (i, j) weighs 1 + 3 i + 7 j.
        std::vector<uint32_t> sat(size_t(res.x * res.y));
        for (int j = 0; j < res.y; ++j)
            for (int i = 0; i < res.x; ++i)
            {
                // Inclusion-exclusion builds the sum of the rectangle from (0, 0) to (i, j), so
                // rows and columns must be filled in increasing order. At (1, 1) the own weight is
                // 11, the left sum 9, the upper sum 5 and the shared corner 1: 11 + 9 + 5 - 1 =
                // 24, which equals 1 + 4 + 8 + 11.
                uint32_t x = uint32_t(1 + 3 * i + 7 * j);
                if (i) x += sat[size_t(i - 1 + res.x * j)];
                if (j) x += sat[size_t(i + res.x * (j - 1))];
                if (i && j) x -= sat[size_t(i - 1 + res.x * (j - 1))];
                sat[size_t(i + res.x * j)] = x;
            }
        // Padding in front of the table gives it the byte offset 32, so a lookup that ignored the
        // offset in the header would read zeros first.
        tex.m_aux.assign(32, 0);
        const size_t at = tex.m_aux.size();
        tex.m_aux.resize(at + 4 * sat.size());
        std::memcpy(tex.m_aux.data() + at, sat.data(), 4 * sat.size());

        // The light sits at index 2, which must match the uid written to the slots below.
        headers.resize(3);
        XformNodeHeader& h = headers[2];
        h.m_type = NODE_LIGHT;
        h.m_lighttype = LIGHT_IBL;
        // The rotation about a tilted axis is invisible in the constant colour but not in the pdf,
        // so sampling and evaluation agree only if both treat it consistently.
        h.m_quaternion = Tarnel::qtSet({0.2f, 1.f, 0.3f, 0.f}, 0.9f);
        h.m_scale = make_float4(1.f, 1.f, 1.f, 1.f);
        // As a float this bit pattern is a NaN, which compares unequal even to itself, so it can
        // be recognised only by its bits.
        const float none = std::bit_cast<float>(0xffffffffu);
        h.m_translation1 = h.m_quaternion1 = h.m_scale1 = make_float4(none, 0.f, 0.f, 0.f);
        // The untextured variant keeps its header, table and uids; the invalid texture index alone
        // makes the light absent.
        h.u.m_lightData.m_textureIdx = textured ? t : TN_INVALID_IDX;
        h.u.m_lightData.m_intensity = make_float4(1.5f, 9.f, 9.f, 0.f); // only x scales
        h.u.m_userData.m_data[0] = u32(at);                             // summed-area table offset
        for (u32& u : uids) u = 2u;
    }

    // Returns TN_INVALID_IDX when there is no light to sample, in which case the outputs keep the
    // caller's values.
    u32 sample(float2 xi, float2 xi2, float4* dir, float4* cc, float* pdf) const
    {
        return EnvLight_sample(0, tex.m_headers.data(), tex.m_buffer.data(), tex.m_aux.data(), headers.data(), uids,
                               IBL_OVERRIDE_COUNT, xi, xi2, dir, cc, pdf, nullptr);
    }
    // Takes the light uid explicitly and returns its texture index, or TN_INVALID_IDX for an
    // absent light. At depth 0 the pdf is not written and its pointer may be null.
    u32 evaluate(u32 light, float4 dir, float4* cc, float* pdf, int depth) const
    {
        return EnvLight_evaluate(0, light, tex.m_headers.data(), tex.m_buffer.data(), tex.m_aux.data(),
                                 headers.data(), uids, IBL_OVERRIDE_COUNT, dir, cc, pdf, depth, nullptr);
    }
};

// At the poles every longitude names the same direction, so a negative u marks the cases where
// only the latitude is checked.
TEST(EnvLight, Mapping)
{
    const float pi = float(M_PI);
    struct Case
    {
        float4 dir;
        float u, vv;
    } cases[] = {{v(0, 1, 0), -1.f, 1.f}, {v(0, -1, 0), -1.f, 0.f}, {v(0, 0, 1), 0.f, 0.5f},
                 {v(1, 0, 0), 0.25f, 0.5f}, {v(-1, 0, 0), 0.75f, 0.5f}};
    for (const Case& c : cases)
    {
        const float2 crd = EnvLight_angle2Crd(EnvLight_dir2Angle(c.dir));
        if (c.u >= 0.f)
        {
            EXPECT_NEAR(crd.x, c.u, 1e-6f);
        }
        EXPECT_NEAR(crd.y, c.vv, 1e-6f);
        // Goes back through the two inverse functions; for unit vectors a dot product of 1 means
        // the same direction.
        const float4 back = EnvLight_angle2Dir(EnvLight_crd2angle(crd));
        if (c.u >= 0.f)
        {
            EXPECT_NEAR(dot3F4(back, c.dir), 1.f, 1e-5f);
        }
    }
    EXPECT_NEAR(EnvLight_getPdfUniform(), 1.f / (4.f * pi), 1e-9f);
    const float4 d = EnvLight_sampleSphericalVectorUniform(make_float2(0.3f, 0.8f));
    EXPECT_NEAR(length3(d), 1.f, 1e-6f);
    // The first random number sets the height: 1 - 2 * 0.3 = 0.4. Uniform heights give equal areas
    // on a sphere.
    EXPECT_NEAR(d.y, 1.f - 0.6f, 1e-6f);
}

// Averages colour over pdf, which estimates the integral over the sphere only if the pdf is the
// true density of the sampled directions.
TEST(EnvLight, TableSamplingIsADensityOverTheSphere)
{
    const EnvScene env;
    std::mt19937 rng(7);
    // The second pair of numbers stays off 0 and 1 to keep directions away from texel edges, where
    // rounding could make evaluation find a neighbour of different weight.
    std::uniform_real_distribution<float> u(0.f, 1.f), inner(0.05f, 0.95f);
    const int n = 200000;
    double sum = 0.0;
    int checked = 0;
    for (int i = 0; i < n; ++i)
    {
        float4 dir, cc, cc2;
        float pdf = 0.f, pdf2 = -1.f;
        ASSERT_NE(env.sample(make_float2(u(rng), u(rng)), make_float2(inner(rng), inner(rng)), &dir, &cc, &pdf),
                  TN_INVALID_IDX);
        // Must come before the division below; a zero pdf would ruin the sum.
        ASSERT_GT(pdf, 0.f);
        sum += double(cc.x) / pdf;
        if (i % 97 == 0)
        {
            ++checked;
            EXPECT_NEAR(length3(dir), 1.f, 1e-5f);
            // Depth 1 makes evaluation write the pdf. The starting value -1 can't pass for a
            // positive pdf if nothing is written.
            env.evaluate(2u, dir, &cc2, &pdf2, 1);
            // The tolerance is relative because texel weights run from 1 to 43, and the pdf varies
            // with them.
            EXPECT_NEAR(pdf2, pdf, 2e-3f * pdf);
            EXPECT_NEAR(cc2.x, cc.x, 1e-5f);
        }
    }
    EXPECT_GT(checked, 1000);
    // The integral of a constant environment over the sphere.
    const double exact = 4.0 * M_PI * 1.5 * env.texel;
    // The expected value is 4 pi * 1.5 * 200 / 255, about 14.78, so the mean may be off by about
    // 0.15.
    EXPECT_NEAR(sum / n, exact, 0.01 * exact);
}

// Outputs start at negative values that no result takes, so an unchanged value proves that nothing
// was written.
TEST(EnvLight, CameraRaysWriteNoPdfAndAbsentLightsWriteNothing)
{
    const EnvScene env;
    float4 cc = v(-1, -1, -1);
    float pdf = -5.f;
    EXPECT_EQ(env.evaluate(2u, v(0, 1, 0), &cc, &pdf, 0), env.headers[2].u.m_lightData.m_textureIdx);
    EXPECT_EQ(pdf, -5.f);
    EXPECT_NEAR(cc.x, 1.5f * env.texel, 1e-5f);
    EXPECT_EQ(env.evaluate(2u, v(0, 1, 0), &cc, nullptr, 0), env.headers[2].u.m_lightData.m_textureIdx);

    const EnvScene bare(false);
    float4 dir = v(-1, -1, -1);
    cc = v(-1, -1, -1);
    pdf = -5.f;
    EXPECT_EQ(bare.sample(make_float2(0.5f, 0.5f), make_float2(0.5f, 0.5f), &dir, &cc, &pdf), TN_INVALID_IDX);
    EXPECT_EQ(EnvLight_sampleUniform(0, bare.tex.m_headers.data(), bare.tex.m_buffer.data(), bare.headers.data(),
                                     bare.uids, 5, make_float2(0.5f, 0.5f), &dir, &cc, &pdf, nullptr),
              TN_INVALID_IDX);
    EXPECT_EQ(bare.evaluate(2u, v(0, 1, 0), &cc, &pdf, 1), TN_INVALID_IDX);
    // An invalid light uid is turned down in the same way as a valid light without a texture.
    EXPECT_EQ(bare.evaluate(TN_INVALID_IDX, v(0, 1, 0), &cc, &pdf, 1), TN_INVALID_IDX);
    EXPECT_EQ(dir.x, -1.f);
    EXPECT_EQ(cc.x, -1.f);
    EXPECT_EQ(pdf, -5.f);

    // A scene without an environment light: every slot empty.
    EnvScene none;
    // This scene keeps its textured light, so the failure comes from the empty slots alone.
    for (u32& s : none.uids) s = TN_INVALID_IDX;
    EXPECT_EQ(none.sample(make_float2(0.5f, 0.5f), make_float2(0.5f, 0.5f), &dir, &cc, &pdf), TN_INVALID_IDX);
    EXPECT_EQ(pdf, -5.f);
}

TEST(EnvLight, UniformSampling)
{
    const EnvScene env;
    float4 dir, cc;
    float pdf = 0.f;
    // The importance table isn't passed here; the pdf is 1 / (4 pi) whatever the direction.
    ASSERT_NE(EnvLight_sampleUniform(0, env.tex.m_headers.data(), env.tex.m_buffer.data(), env.headers.data(),
                                     env.uids, 5, make_float2(0.25f, 0.6f), &dir, &cc, &pdf, nullptr),
              TN_INVALID_IDX);
    EXPECT_NEAR(pdf, 1.f / (4.f * float(M_PI)), 1e-7f);
    EXPECT_NEAR(length3(dir), 1.f, 1e-5f);
    EXPECT_NEAR(cc.x, 1.5f * env.texel, 1e-5f);
}

TEST(EnvLight, Overrides)
{
    // The repeated 4 stands for the common light; only 7 and 9 differ from it and count as
    // overrides.
    u32 table[IBL_OVERRIDE_COUNT] = {4u, 4u, 7u, 4u, 9u};
    EXPECT_FALSE(EnvLight_hasOverride(table, IBL_OVERRIDE_BACKGROUND));
    EXPECT_TRUE(EnvLight_hasOverride(table, IBL_OVERRIDE_REFLECTION));
    EXPECT_FALSE(EnvLight_hasOverride(table, IBL_OVERRIDE_REFRACTION)); // IBL_ITSELF: no override
    ClosureParams c[3];
    std::memset(c, 0, sizeof c);
    c[0].m_type = NODE_CLOSURE_DIFFUSE;
    c[1].m_type = NODE_CLOSURE_TRANSPARENT;
    c[2].m_type = NODE_CLOSURE_MICROFACET;
    // An index of -1 means no closure was matched or no override exists, and the uid must then
    // keep its initial 123. Reflection picks the microfacet closure at 2 and transparency the
    // transparent one at 1.
    struct Case
    {
        int type;
        int index;
        u32 uid;
    } cases[] = {{IBL_OVERRIDE_REFLECTION, 2, 7u},
                 {IBL_OVERRIDE_TRANSPARENCY, 1, 9u},
                 {IBL_OVERRIDE_REFRACTION, -1, 123u},
                 {IBL_OVERRIDE_BACKGROUND, -1, 123u}};
    for (const Case& k : cases)
    {
        u32 uid = 123u;
        EXPECT_EQ(EnvLight_getUid(table, &uid, c, 3, k.type), k.index) << k.type;
        EXPECT_EQ(uid, k.uid);
    }
}

} // namespace
} // namespace nexttest::envlight
