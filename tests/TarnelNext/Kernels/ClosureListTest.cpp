// Operations on a hit's closure list in the host build: choosing the closure
// to sample, the one-sample mixture weight, side tests and light masks,
// normal flipping and roughening, caustic suppression, predicates, and the
// ray extension's early outs.
#include "Core/KernelLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>
#include <random>

namespace nexttest::closurelist
{
namespace
{
using namespace TarnelNext;

// These serve both as normals and as directions of travel: a ray with direction kDown arrives from
// above, one with kUp from below.
const float4 kUp = make_float4(0.f, 0.f, 1.f, 0.f);
const float4 kDown = make_float4(0.f, 0.f, -1.f, 0.f);

float4 rgb(float r, float g, float b) { return make_float4(r, g, b, 0.f); }

// Builds a diffuse record whose selection probability is pdf. The coefficient is then set to the
// albedo directly, so the tests know its value without depending on how the setter combines weight
// and albedo.
ClosureParams diffuse(float pdf, float4 albedo, unsigned type = NODE_CLOSURE_DIFFUSE)
{
    ClosureParams c{};
    setClosureDiffuse(&c, make_float4(pdf, 1.f, 1.f, 1.f), albedo, kUp, type, 0.f);
    setCoeff(&c, albedo);
    return c;
}
// The same for an isotropic microfacet lobe with normal +z and an index of 1.5; the flag switches
// from the reflection setter to the refraction one.
ClosureParams mf(float pdf, float4 albedo, float roughness, bool refraction = false)
{
    ClosureParams c{};
    const float4 w = make_float4(pdf, 1.f, 1.f, 1.f);
    const float4 t = make_float4(1.f, 0.f, 0.f, 0.f);
    if (refraction)
        setClosureMft(&c, w, albedo, kUp, 1.5f, roughness, 0.f, 0.f, t);
    else
        setClosureMf(&c, w, albedo, kUp, 1.5f, roughness, 0.f, 0.f, t);
    setCoeff(&c, albedo);
    return c;
}
// Reuses the diffuse record and only changes its type, so probability, colour and normal are
// stored just as for diffuse.
ClosureParams mirror(float pdf, float4 colour)
{
    ClosureParams c = diffuse(pdf, colour);
    c.m_type = NODE_CLOSURE_REFLECTION;
    return c;
}

// Two closures are told apart by the index that comes back for a given third random number, which
// is compared with the running sum of the probabilities.
TEST(ClosureList, SelectionFollowsProbabilities)
{
    const float4 in = normalize3(make_float4(0.3f, 0.f, -1.f, 0.f));
    // The comparison includes the boundary: with 0.25 and 0.75, a number of exactly 0.25 still
    // picks closure 0, and 0.2500001 picks closure 1. By the same rule, a first closure of
    // probability 0 is picked at exactly 0. When the probabilities sum to only 0.5, a number of
    // 0.9 lies past the end and falls to the last closure.
    struct Case
    {
        float p0, p1, xi2;
        u32 index;
    } cases[] = {{0.25f, 0.75f, 0.25f, 0},      {0.25f, 0.75f, 0.2500001f, 1}, {0.f, 1.f, 0.f, 0},
                 {0.25f, 0.25f, 0.9f, 1},       {0.25f, 0.75f, 0.1f, 0}};
    for (const Case& c : cases)
    {
        ClosureParams list[2] = {diffuse(c.p0, rgb(0.5f, 0.5f, 0.5f)), mf(c.p1, rgb(1, 1, 1), 0.3f)};
        float pdf = -1.f;
        float4 f[2];
        // 99 is neither a valid index here nor one of the types in the list, so outputs that were
        // never written would be noticed.
        u32 type = 99, index = 99;
        brdfSampleEach(list, 2, in, kUp, 0.3f, 0.6f, c.xi2, &pdf, f, &type, &index, false);
        EXPECT_EQ(index, c.index) << c.p0 << " " << c.xi2;
        EXPECT_EQ(type, list[c.index].m_type);
    }

    // An empty list chooses nothing.
    float pdf = 5.f;
    u32 type = 99, index = 99;
    float4 f[1];
    // With a count of 0 the list may be null. The pdf is still written, as 0, while the type keeps
    // the caller's value, so callers have to test the pdf before using the type.
    const float4 d = brdfSampleEach(nullptr, 0, in, kUp, 0.f, 0.f, 0.f, &pdf, f, &type, &index, false);
    EXPECT_EQ(pdf, 0.f);
    EXPECT_EQ(type, 99u);
    EXPECT_EQ(d.y, 1.f);
}

// The number 0.2 is below the mirror's probability of 0.5, so the mirror is chosen. Its result has
// pdf 1 and the plain colour; neither the 0.5 nor the diffuse neighbour's density enters.
TEST(ClosureList, MirrorChoiceGivesPdfOneAndItsColour)
{
    const float4 in = normalize3(make_float4(0.3f, 0.f, -1.f, 0.f));
    ClosureParams list[2] = {mirror(0.5f, rgb(0.25f, 0.5f, 1.f)), diffuse(0.5f, rgb(1, 1, 1))};
    float pdf = 0.f;
    float4 f[2];
    u32 type = 0, index = 9;
    const float4 out = brdfSampleEach(list, 2, in, kUp, 0.4f, 0.4f, 0.2f, &pdf, f, &type, &index, false);
    EXPECT_EQ(pdf, 1.f);
    EXPECT_EQ(index, 0u);
    // Reflection about +z keeps x and negates z.
    EXPECT_NEAR(out.x, in.x, 1e-3f);
    EXPECT_NEAR(out.z, -in.z, 1e-3f);
    EXPECT_NEAR(f[0].x, 0.25f, 0.01f);
    EXPECT_NEAR(f[0].z, 1.f, 0.02f);
    // Each entry carries its closure type as a float in w. The side test called next and the light
    // mask rely on it, since they are given no closure list.
    EXPECT_EQ(f[0].w, float(NODE_CLOSURE_REFLECTION));
    // The side test on the reflected direction keeps the entry.
    brdf_clampFcos(1, in, out, kUp, f);
    EXPECT_GT(f[0].x, 0.f);
}

// The estimate sum(f) / pdf of the one-sample mixture is unbiased: under a
// uniform white environment its mean is the list's albedo (reflection plus
// transmission).
TEST(ClosureList, MixtureEstimateIsUnbiased)
{
    const float4 in = normalize3(make_float4(0.4f, 0.1f, -1.f, 0.f));
    // The expected mean is 0.5 + 0.3 = 0.8. Selection probabilities of 0.4 and 0.6 differ from the
    // albedo shares, so an error in the mixture weights would shift the mean.
    ClosureParams list[2] = {diffuse(0.4f, rgb(0.5f, 0.5f, 0.5f)),
                             diffuse(0.6f, rgb(0.3f, 0.3f, 0.3f), NODE_CLOSURE_DIFFUSE_REFRACTION)};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const int n = 200000;
    double sum = 0.0, sum2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        float pdf = 0.f;
        float4 f[2];
        u32 type, index;
        brdfSampleEach(list, 2, in, kUp, u(rng), u(rng), u(rng), &pdf, f, &type, &index, false);
        // A failed draw counts as 0 but stays in the average. Leaving it out would divide by too
        // few samples and raise the mean.
        const double v = pdf > 0.f ? double(f[0].x + f[1].x) / pdf : 0.0;
        sum += v;
        sum2 += v * v;
    }
    const double mean = sum / n;
    // Standard error of the mean, from the sample variance divided by n. The max guards the square
    // root against a slightly negative variance caused by rounding.
    const double sigma = std::sqrt(std::max(0.0, sum2 / n - mean * mean) / n);
    // Three standard errors plus a small allowance for the rounding of the stored values. The seed
    // is fixed, so repeated runs of one build give the same result.
    EXPECT_NEAR(mean, 0.8, 3.0 * sigma + 1e-3) << sigma;
}

TEST(ClosureList, PdfAllSkipsUnchosenAndSpecular)
{
    const float4 in = normalize3(make_float4(0.f, 0.f, -1.f, 0.f));
    const float4 out = normalize3(make_float4(0.f, 0.6f, 0.8f, 0.f));
    ClosureParams list[3] = {diffuse(0.5f, rgb(1, 1, 1)), mirror(0.5f, rgb(1, 1, 1)), diffuse(0.f, rgb(1, 1, 1))};
    float pdf = 0.f;
    brdfGetPdfAll(list, 3, in, out, &pdf);
    // Only the first closure counts: its probability 0.5 times the cosine density 0.8 / pi, about
    // 0.127. The mirror has no density at a given direction, and the third closure has probability
    // 0.
    EXPECT_NEAR(pdf, 0.5f * 0.8f / float(M_PI), 1e-3f);
}

// Values and mixture density taken in one pass over the list are those of
// the separate passes, bit for bit, for every closure type (the microfacet
// ones rough, anisotropic and turned, with a tilted normal) and directions
// on both sides, grazing ones included.
TEST(ClosureList, EvalAndPdfInOnePassEqualTheSeparatePasses)
{
    const float4 n = normalize3(make_float4(0.2f, -0.1f, 1.f, 0.f));
    const float4 tangent = normalize3(make_float4(1.f, 0.3f, 0.f, 0.f));
    std::vector<ClosureParams> all;
    // Walks through the whole range of type numbers, so a type added before NODE_CLOSURE_END is
    // included automatically. The three diffuse types have a setter of their own; the others go
    // through the general one.
    for (u32 type = NODE_CLOSURE_DIFFUSE; type < NODE_CLOSURE_END; ++type)
    {
        ClosureParams c{};
        const float4 w = make_float4(0.3f, 1.f, 1.f, 1.f);
        const float4 colour = rgb(0.7f, 0.4f, 0.2f);
        if (type == NODE_CLOSURE_DIFFUSE || type == NODE_CLOSURE_DIFFUSE_REFRACTION ||
            type == NODE_CLOSURE_DIFFUSE_OREN_NAYAR)
            setClosureDiffuse(&c, w, colour, n, type, 0.6f);
        else
            setClosureMfType(&c, type, w, colour, n, 1.45f, 0.35f, 0.5f, 0.2f, tangent);
        all.push_back(c);
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    // Comparing bit patterns is stricter than comparing floats: 0 and -0 differ, and equal NaN
    // patterns count as equal instead of failing.
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    for (int k = 0; k < 400; ++k)
    {
        // Every fourth arriving direction has a z within 0.01 of 0 before normalisation, which
        // makes it graze the horizontal plane.
        const float4 in = normalize3(make_float4(u(rng), u(rng), k % 4 == 0 ? 0.01f * u(rng) : u(rng), 0.f));
        const float4 out = normalize3(make_float4(u(rng), u(rng), u(rng), 0.f));
        // Lists of one closure of each type, and the whole list (a closure of
        // weight 0 among them).
        for (size_t first = 0; first <= all.size(); ++first)
        {
            // The last round of this loop is the complete list; the earlier ones hold a single
            // closure each, so a mismatch there names the type directly.
            const bool whole = first == all.size();
            std::vector<ClosureParams> list = whole ? all : std::vector<ClosureParams>{all[first]};
            // list is a copy, so the zero weight does not carry over into later rounds.
            if (whole) setPdf(&list[2], 0.f);
            const int count = int(list.size());
            std::vector<float4> separate(list.size()), joined(list.size());
            // The two start values differ, so if neither function wrote its pdf the comparison
            // would fail instead of passing by accident.
            float pdfSeparate = -1.f, pdfJoined = -2.f;
            brdfEvalEach(list.data(), count, in, out, separate.data());
            brdfGetPdfAll(list.data(), count, in, out, &pdfSeparate);
            brdfEvalEachPdfAll(list.data(), count, in, out, joined.data(), &pdfJoined);
            ASSERT_EQ(bits(pdfJoined), bits(pdfSeparate)) << "case " << k << " list " << first;
            for (int i = 0; i < count; ++i)
            {
                const float a[4] = {joined[i].x, joined[i].y, joined[i].z, joined[i].w};
                const float b[4] = {separate[i].x, separate[i].y, separate[i].z, separate[i].w};
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(bits(a[c]), bits(b[c]))
                        << "case " << k << " closure type " << unsigned(list[i].m_type) << " component " << c;
            }
        }
    }
}

// Covers two filters on the value entries. Both clear the colour of a rejected entry and leave the
// type in w, which later code can still read.
TEST(ClosureList, SideTestAndLightMask)
{
    const float4 in = kDown;                                          // arrives from above
    const float4 up = normalize3(make_float4(0.f, 0.5f, 1.f, 0.f));   // leaves above
    const float4 down = normalize3(make_float4(0.f, 0.5f, -1.f, 0.f));// leaves below
    const float4 grazing = make_float4(1.f, 0.f, 0.f, 0.f);           // cos exactly 0
    struct Case
    {
        // A reflection type is kept when the light leaves on the side it came from, and a
        // transmission type when it leaves on the opposite side. The grazing case fixes the
        // boundary: a cosine of exactly 0 still counts as the same side for diffuse reflection.
        u32 type;
        float4 out;
        bool kept;
    } cases[] = {{NODE_CLOSURE_DIFFUSE, up, true},          {NODE_CLOSURE_DIFFUSE, down, false},
                 {NODE_CLOSURE_DIFFUSE_REFRACTION, up, false}, {NODE_CLOSURE_DIFFUSE_REFRACTION, down, true},
                 {NODE_CLOSURE_MICROFACET_REFRACTION, down, true}, {NODE_CLOSURE_DIFFUSE, grazing, true}};
    for (const Case& c : cases)
    {
        float4 f[1] = {make_float4(1.f, 2.f, 3.f, float(c.type))};
        brdf_clampFcos(1, in, c.out, kUp, f);
        EXPECT_EQ(f[0].x > 0.f, c.kept) << c.type;
        EXPECT_EQ(f[0].w, float(c.type));
    }

    float4 f[3] = {make_float4(1, 1, 1, float(NODE_CLOSURE_DIFFUSE)),
                   make_float4(1, 1, 1, float(NODE_CLOSURE_MICROFACET)),
                   make_float4(1, 1, 1, float(NODE_CLOSURE_EMISSIVE))};
    // An entry survives if the ray flag of its type is contained in the mask. Only diffuse
    // reflection is let through here, so the microfacet entry is cleared.
    blockLightContribution(f, 3, XF_VISIBLE_DIFFUSE_REFLECTION);
    EXPECT_EQ(f[0].x, 1.f);
    EXPECT_EQ(f[1].x, 0.f);
    EXPECT_EQ(f[2].x, 0.f); // flag 0: always blocked
    EXPECT_EQ(f[1].w, float(NODE_CLOSURE_MICROFACET));
}

TEST(ClosureList, FlipNormalRoughensAfterDiffuseBounces)
{
    // Puts a count of 2 into the diffuse-bounce field of the packed ray depth.
    const u32 depth2 = 2u << RAY_DEPTH_REFLECTION_DIFFUSE_SHIFT;
    ClosureParams list[3] = {mf(0.3f, rgb(1, 1, 1), 0.1f), mf(0.3f, rgb(1, 1, 1), 0.9f),
                             mf(0.4f, rgb(1, 1, 1), 0.1f, true)};
    // Taken before the call, so that the refraction entry can be compared exactly with its own
    // earlier state.
    const float r2 = loadHalf(list[2].m_params.m_microfacet.m_roughness);
    const u32 n2 = list[2].m_n;
    // Arriving from below: reflection normals turn to -z, the refraction keeps its own.
    brdfFlipNormal(list, 3, kUp, kUp, depth2);
    // After two diffuse bounces, the roughness of a reflection lobe is raised: 0.1 becomes 0.9375,
    // and 0.9 becomes 0.99 and not 1.
    EXPECT_NEAR(loadHalf(list[0].m_params.m_microfacet.m_roughness), 0.9375f, 1e-3f);
    EXPECT_NEAR(loadHalf(list[1].m_params.m_microfacet.m_roughness), 0.99f, 1e-3f);
    EXPECT_EQ(loadHalf(list[2].m_params.m_microfacet.m_roughness), r2);
    EXPECT_EQ(list[2].m_n, n2);
    EXPECT_LT(getN(&list[0]).z, -0.99f);

    ClosureParams d0[1] = {mf(1.f, rgb(1, 1, 1), 0.1f)};
    const u16 before = d0[0].m_params.m_microfacet.m_roughness;
    // With no bounces behind it the roughness must not be touched, which is why the stored half is
    // compared for equality and not within a tolerance.
    brdfFlipNormal(d0, 1, kDown, kUp, 0u);
    EXPECT_EQ(d0[0].m_params.m_microfacet.m_roughness, before);
    EXPECT_GT(getN(&d0[0]).z, 0.99f); // already on the arriving side
}

TEST(ClosureList, SuppressionAndRoughness)
{
    // prev is the roughness met earlier on the path, cur the present one and k the strength. The
    // cases fit 1 - k * (prev - cur), limited to 0..1: 0.6 and 0.1 with k = 1 give 0.5, 1 and 0
    // with k = 2 would give -1 and end at 0, and a present lobe rougher than the earlier one keeps
    // weight 1.
    struct Case
    {
        float prev, cur, k, w;
    } cases[] = {{1.f, 0.f, 2.f, 0.f}, {0.2f, 0.5f, 1.f, 1.f}, {0.6f, 0.1f, 1.f, 0.5f}, {1.f, 0.f, 0.f, 1.f}};
    for (const Case& c : cases)
        EXPECT_NEAR(brdfSuppressionWeight(c.prev, c.cur, c.k), c.w, 1e-6f) << c.prev << " " << c.cur;

    // With all colours black there is nothing to weight the average by, and the result is 1, the
    // fully rough value, instead of a division by 0.
    ClosureParams black[2] = {diffuse(0.5f, rgb(0, 0, 0)), mf(0.5f, rgb(0, 0, 0), 0.2f)};
    EXPECT_EQ(brdfGetAvgRoughness(black, 2), 1.f);
    // A diffuse closure counts as roughness 1, so equal weights give (1 + 0.5) / 2 = 0.75.
    ClosureParams mix[2] = {diffuse(0.5f, rgb(1, 1, 1)), mf(0.5f, rgb(1, 1, 1), 0.5f)};
    EXPECT_NEAR(brdfGetAvgRoughness(mix, 2), 0.75f, 1e-3f);
    // A lone diffuse closure takes the value its list would average to with
    // a black second closure, without reading its colour.
    ClosureParams lone[2] = {diffuse(0.5f, rgb(0.3f, 0.6f, 0.9f)), mf(0.5f, rgb(0, 0, 0), 0.2f)};
    EXPECT_EQ(brdfGetAvgRoughness(lone, 1), brdfGetAvgRoughness(lone, 2));
    EXPECT_EQ(brdfGetAvgRoughness(lone, 1), 1.f);
    EXPECT_EQ(brdfGetRoughness(&black[0]), 1.f);

    float4 f[2] = {make_float4(1, 1, 1, float(NODE_CLOSURE_DIFFUSE)),
                   make_float4(1, 1, 1, float(NODE_CLOSURE_MICROFACET))};
    // With an earlier roughness of 1 and strength 1, each entry is scaled by its own closure's
    // roughness: 1 for the diffuse, 0.5 for the microfacet. Entries and closures are matched by
    // index.
    brdfSuppression(f, mix, 2, 1.f, 1.f);
    EXPECT_EQ(f[0].x, 1.f);
    EXPECT_NEAR(f[1].y, 0.5f, 1e-3f);

    // The nearly mirror-like lobe and the transparent closure are cleared, while roughness 0.3 is
    // wide enough to stay. The type in w survives the clearing here too.
    ClosureParams spiky[3] = {mf(0.3f, rgb(1, 1, 1), 0.001f), mf(0.3f, rgb(1, 1, 1), 0.3f), diffuse(0.4f, rgb(1, 1, 1))};
    spiky[2].m_type = NODE_CLOSURE_TRANSPARENT;
    float4 g[3] = {make_float4(1, 1, 1, 34.f), make_float4(1, 1, 1, 34.f), make_float4(1, 1, 1, 41.f)};
    suppressSpikyFCos(g, spiky, 3);
    EXPECT_EQ(g[0].x, 0.f);
    EXPECT_EQ(g[1].x, 1.f);
    EXPECT_EQ(g[2].x, 0.f);
    EXPECT_EQ(g[2].w, 41.f);
}

TEST(ClosureList, PredicatesPassThroughAndShadowCatcher)
{
    // Runs up to and including NODE_CLOSURE_END. Transmission is the exact complement of
    // reflection, so every type not listed as reflecting counts as transmitting, the end marker
    // too. Callers have to rule out unused entries themselves.
    for (u32 t = NODE_CLOSURE_DIFFUSE; t <= NODE_CLOSURE_END; ++t)
    {
        const bool refl = t == 31 || t == 33 || t == 34 || t == 35 || t == 37 || t == 39 || t == 44 || t == 46;
        EXPECT_EQ(brdf_IsReflection(t), refl) << t;
        EXPECT_EQ(brdf_IsTransmission(t), !refl) << t;
        EXPECT_EQ(brdf_IsDiffuse(t), t <= 33) << t;
        EXPECT_EQ(brdf_IsMicrofacetClosure(t), t >= 34 && t <= 38) << t;
    }
    EXPECT_EQ(brdf_getRayFlag(38), u32(XF_VISIBLE_SPECULAR_TRANSMISSION));
    EXPECT_EQ(brdf_getRayFlag(37), u32(XF_VISIBLE_SPECULAR_REFLECTION));
    EXPECT_EQ(brdf_getRayFlag(33), u32(XF_VISIBLE_DIFFUSE_REFLECTION));
    EXPECT_EQ(brdf_getRayFlag(32), u32(XF_VISIBLE_DIFFUSE_TRANSMISSION));
    EXPECT_EQ(brdf_getRayFlag(45), u32(XF_VISIBLE_VOLUME));
    // Type 35 has no flag, although it counts as a reflection above; a mask test on it can't
    // succeed.
    EXPECT_EQ(brdf_getRayFlag(35), 0u);

    ClosureParams list[2] = {diffuse(0.5f, rgb(0.5f, 0.25f, 1.f)), diffuse(0.5f, rgb(1, 1, 1))};
    list[0].m_type = NODE_CLOSURE_PASSTHROUGH;
    list[1].m_type = NODE_CLOSURE_EMISSIVE;
    bool other = false;
    float4 contrib = make_float4(0.f, 0.f, 0.f, 0.f);
    // Only the passthrough closure adds light: 2 * 0.5 = 1 in x and 2 * 0.25 = 0.5 in y, without
    // its selection probability. The emissive one contributes nothing but sets other.
    passthroughContribution(rgb(2.f, 2.f, 2.f), list, 2, &other, &contrib);
    EXPECT_TRUE(other);
    EXPECT_NEAR(contrib.x, 1.f, 0.02f);
    EXPECT_NEAR(contrib.y, 0.5f, 0.01f);
    EXPECT_TRUE(canEarlyTerminate(list, 2));
    // An empty list may end the path as well.
    EXPECT_TRUE(canEarlyTerminate(list, 0));
    EXPECT_TRUE(containClosure(list, 2, NODE_CLOSURE_EMISSIVE));
    EXPECT_FALSE(containClosure(list, 2, NODE_CLOSURE_DIFFUSE));

    ClosureParams sc[2] = {mf(0.5f, rgb(0, 0, 0), 0.3f), mf(0.5f, rgb(0, 0, 0), 0.3f)};
    // Rewrites the first entry into a single white transparent closure with probability 1 and the
    // given normal, whatever it was before, and marks the second entry as unused with
    // NODE_CLOSURE_END.
    makeSurfaceTransparent(sc, kDown);
    EXPECT_EQ(sc[0].m_type, NODE_CLOSURE_TRANSPARENT);
    EXPECT_EQ(sc[0].m_nClosures, 1);
    EXPECT_EQ(loadHalf(sc[0].m_pdf), 1.f);
    EXPECT_NEAR(getCoeff(&sc[0]).y, 1.f, 0.01f);
    EXPECT_LT(getN(&sc[0]).z, -0.99f);
    EXPECT_EQ(sc[1].m_type, NODE_CLOSURE_END);
}


// One material program of one closure over a constant grey.
struct OneClosureMaterial
{
    // The 64 leading zero bytes put the program at a non-zero offset, so code that ignored the
    // offset in the header would read an empty record.
    std::vector<u8> bytes = std::vector<u8>(64, 0);
    MaterialHeader headers[1];
    explicit OneClosureMaterial(u32 type, float g)
    {
        MaterialBits b[3];
        std::memset(b, 0, sizeof b);
        b[0].m_type = NODE_CONSTANT_TEXTURE;
        b[0].m_secondStackIdx = 0xffffffffu;
        b[0].u.m_constant = {g, g, g};
        b[1].m_type = type;
        b[1].m_secondStackIdx = 0xffffffffu;
        // One child: the constant in the record before it, used as the closure's colour.
        b[1].u.m_uidData.m_childMask = 1u;
        b[2].m_type = NODE_NULL;
        b[2].m_secondStackIdx = 0xffffffffu;
        // Growing the vector keeps the leading zeros. The records are copied in behind them, and
        // m_surface gives their position in bytes, not in records.
        bytes.resize(64 + sizeof b);
        std::memcpy(bytes.data() + 64, b, sizeof b);
        std::memset(headers, 0, sizeof headers);
        headers[0].m_surface = 64;
    }
};

// Checks when a ray may continue through a hit, and how its origin, remaining length and weight
// change if it does.
TEST(RayExtension, PassesOnlyThroughTransmittingMaterials)
{
    XformNodeHeader shape{};
    shape.m_type = NODE_SHAPE;
    shape.m_flags = XF_NEED_TRANSMISSION_EVAL;
    const tnMap<u32, CustomTextureFunc> noCustom;
    ShaderInputs in;
    std::memset(&in, 0, sizeof in);
    in.m_p = make_float4(0.f, 0.f, 5.f, 0.f);
    in.m_ns = kUp;
    in.m_ng = kUp;
    in.m_inVec = kDown;
    in.m_shapeIdx = 0;
    // The w of the origin is the ray time and the w of the direction is the length still to
    // travel. The hit at z = 5 is 5 units along the ray.
    const float4 from0 = make_float4(0.f, 0.f, 10.f, 0.25f);
    const float4 dir0 = make_float4(0.f, 0.f, -1.f, 100.f);

    struct Case
    {
        u32 type;
        u32 flags;
        u32 lighttype;
        // Passing takes three things together: a transmitting closure, the shape's transmission
        // flag, and a shape that is not a mesh light. Each refused case lacks exactly one of them.
        bool passes;
    } cases[] = {{NODE_CLOSURE_DIFFUSE, XF_NEED_TRANSMISSION_EVAL, 0u, false},
                 {NODE_CLOSURE_TRANSPARENT, XF_NEED_TRANSMISSION_EVAL, 0u, true},
                 {NODE_CLOSURE_TRANSPARENT, 0u, 0u, false},
                 {NODE_CLOSURE_TRANSPARENT, XF_NEED_TRANSMISSION_EVAL, LIGHT_MESH, false}};
    for (const Case& c : cases)
    {
        OneClosureMaterial m(c.type, 0.5f);
        shape.m_flags = c.flags;
        shape.m_lighttype = c.lighttype;
        // extendRay takes the inputs, origin and direction by pointer and may change them, so
        // every case works on fresh copies.
        ShaderInputs local = in;
        float4 from = from0, dir = dir0;
        // A recognisable value: no case here involves a volume, so it must come back unchanged.
        float4 volume = make_float4(7.f, 7.f, 7.f, 7.f);
        const float4 t = extendRay(0, nullptr, &shape, nullptr, nullptr, m.bytes.data(), m.headers, &local, 0u,
                                   nullptr, &from, &dir, 0.01f, 0.f, 0.5f, noCustom, &volume);
        EXPECT_EQ(volume.x, 7.f);
        if (!c.passes)
        {
            // A refusal is reported as an all-zero weight, and the ray is left as it was, so the
            // caller can go on using it.
            EXPECT_EQ(t.x + t.y + t.z + t.w, 0.f) << c.type << " " << c.flags;
            EXPECT_EQ(from.z, from0.z);
            EXPECT_EQ(dir.w, dir0.w);
            continue;
        }
        EXPECT_NEAR(t.x, 0.5f, 0.01f);
        EXPECT_EQ(t.w, 1.f); // one transparent closure
        // 100 - 5 = 95 units remain. The new origin is moved on by the offset of 0.01, from z = 5
        // to 4.99, so that the continued ray does not hit the same surface again.
        EXPECT_NEAR(dir.w, 95.f, 1e-4f);
        EXPECT_NEAR(from.z, 4.99f, 1e-5f); // just below the surface
        EXPECT_EQ(from.w, 0.25f);         // the ray time stays
    }
    // An invalid shape index means that nothing was hit. The material would transmit, so the zero
    // result comes from the index alone; the volume pointer may be null in this case.
    in.m_shapeIdx = TN_INVALID_IDX;
    OneClosureMaterial m(NODE_CLOSURE_TRANSPARENT, 0.5f);
    float4 from = from0, dir = dir0;
    EXPECT_EQ(extendRay(0, nullptr, &shape, nullptr, nullptr, m.bytes.data(), m.headers, &in, 0u, nullptr, &from, &dir,
                        0.01f, 0.f, 0.5f, noCustom, nullptr)
                  .x,
              0.f);
}

} // namespace
} // namespace nexttest::closurelist
