// The connection's one-pass closure evaluation against the kernel texts'
// steps run one after another (brdfEvalEachPdfAll, brdf_clampFcos,
// blockLightContribution, brdfSuppression): the same bits for every lobe
// kind, lists of one and several closures, both sides of the surface, the
// light's visibility flags and the caustics reduction; the BRDF sample from
// the hit's decoded normals against the one decoding its own, and the path
// loop's BRDF sample (one Lambert lobe in line) against the kernel steps.
#include "Integrator/IntegratorCpu/IntegratorCpuConnectionBrdf.h"
#include "Integrator/IntegratorCpu/IntegratorCpuPathState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace nexttest::connectionbrdf
{
namespace
{
using namespace TarnelNext;

float4 v(float x, float y, float z) { return make_float4(x, y, z, 0.f); }

// Compares the stored bytes, so w takes part, +0 and -0 count as different, and a NaN matches a
// NaN of the same bits. The operator == would judge the last two the other way round.
bool sameBits(const float4& a, const float4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

float4 randomDir(std::mt19937& rng)
{
    // Three independent normal draws have a density that depends on length alone, so the
    // normalised vector is spread evenly over the sphere. Uniform draws per axis would crowd the
    // corners of the cube.
    std::normal_distribution<float> g;
    return normalize3(v(g(rng), g(rng), g(rng)));
}

// A closure of the kind, facing n, with a random colour and roughness.
ClosureParams makeClosure(u32 type, float4 n, float weight, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.f, 1.f);
    ClosureParams c{};
    const float4 albedo = v(u(rng), u(rng), u(rng));
    const float4 w = v(weight, weight, weight);
    // The diffuse kinds share one setter that takes the kind as an argument. The default branch
    // takes the microfacet kinds, reflection and refraction.
    switch (type)
    {
    case NODE_CLOSURE_DIFFUSE:
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
        setClosureDiffuseInline(&c, w, albedo, n, type, u(rng));
        break;
    case NODE_CLOSURE_TRANSPARENT:
        setClosureTransparent(&c, w, albedo, n);
        break;
    default:
        // The roughness lies between 0.05 and 0.95, away from both ends of the range. The
        // direction is random and need not be perpendicular to n.
        setClosureMfType(&c, type, w, albedo, n, 1.5f, 0.05f + u(rng) * 0.9f, 0.f, 0.f, randomDir(rng));
        break;
    }
    return c;
}

TEST(ConnectionBrdf, OnePassMatchesTheKernelSteps)
{
    // One fixed sequence feeds all the cases in turn, so a run can be repeated. Adding a list, a
    // flag set or a draw shifts the inputs of the cases after it.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const std::vector<std::vector<u32>> lists = {
        {NODE_CLOSURE_DIFFUSE},
        {NODE_CLOSURE_DIFFUSE_REFRACTION},
        {NODE_CLOSURE_DIFFUSE_OREN_NAYAR},
        {NODE_CLOSURE_MICROFACET},
        {NODE_CLOSURE_MICROFACET_REFRACTION},
        {NODE_CLOSURE_TRANSPARENT},
        {NODE_CLOSURE_DIFFUSE, NODE_CLOSURE_MICROFACET},
        {NODE_CLOSURE_MICROFACET, NODE_CLOSURE_DIFFUSE, NODE_CLOSURE_DIFFUSE_REFRACTION},
    };
    const u32 flagSets[] = {XF_VISIBLE_ALL, XF_VISIBLE_ALL & ~XF_VISIBLE_DIFFUSE_REFLECTION,
                            XF_VISIBLE_ALL & ~XF_VISIBLE_SPECULAR_REFLECTION};
    const float reductions[] = {0.f, 0.7f};
    int litCount = 0, darkCount = 0;
    for (const std::vector<u32>& types : lists)
        for (u32 flags : flagSets)
            for (float reduction : reductions)
                for (int k = 0; k < 300; ++k)
                {
                    SCOPED_TRACE("list of " + std::to_string(types.size()) + " first " + std::to_string(types[0]) +
                                 " flags " + std::to_string(flags) + " k " + std::to_string(k));
                    const float4 ng = randomDir(rng);
                    const float4 inVec = randomDir(rng);
                    const float4 w = randomDir(rng);
                    // A third of the cases pass a previous roughness of exactly 0, a value the
                    // random draw would hardly hit by itself.
                    const float prevRoughness = k % 3 == 0 ? 0.f : u(rng);
                    ClosureParams closures[MAX_CLOSURES] = {};
                    const int n = int(types.size());
                    for (int i = 0; i < n; ++i)
                    {
                        // Shading normals near the geometric one, now and then
                        // on its other side.
                        float4 sn = normalize3(ng + randomDir(rng) * 0.3f);
                        // k = 0, 7, 14 and so on up to 294 turn the normals of the whole list,
                        // which makes 43 of the 300 rounds.
                        if (k % 7 == 0) sn = -sn;
                        // Weights of 1/n keep the list's total at about 1 whatever its length.
                        closures[i] = makeClosure(types[size_t(i)], sn, 1.f / float(n), rng);
                    }
                    float4 normals[MAX_CLOSURES];
                    // The normals are read back from the closures and not taken from sn, because
                    // storing a normal in a closure may round it. The bitwise comparisons below
                    // need the value that the kernel steps decode themselves.
                    for (int i = 0; i < n; ++i) normals[i] = getNG(&closures[i]);

                    float4 want[MAX_CLOSURES];
                    float wantPdf = -1.f;
                    // The pdf is final after this step. The three calls that follow change the
                    // values alone, so a closure masked out by a flag still counts in the expected
                    // pdf.
                    brdfEvalEachPdfAll(closures, n, inVec, w, want, &wantPdf);
                    brdf_clampFcos(n, inVec, w, ng, want);
                    blockLightContribution(want, n, flags);
                    brdfSuppression(want, closures, n, prevRoughness, reduction);
                    bool wantLit = false;
                    // Lit means that at least one closure has both a w other than 0 and a colour
                    // that is not black. Either one alone is not enough.
                    for (int i = 0; i < n; ++i) wantLit = wantLit || (want[i].w != 0.f && !isZero3(want[i]));

                    float4 got[MAX_CLOSURES];
                    // Starts as the opposite of the expected answer, so a call that leaves the
                    // flag unwritten fails the check.
                    bool lit = !wantLit;
                    const float pdf =
                        connectionBrdf(closures, normals, n, inVec, w, ng, flags, prevRoughness, reduction, got, lit);
                    ASSERT_EQ(std::memcmp(&pdf, &wantPdf, sizeof pdf), 0) << pdf << " vs " << wantPdf;
                    for (int i = 0; i < n; ++i) ASSERT_TRUE(sameBits(got[i], want[i])) << "closure " << i;
                    ASSERT_EQ(lit, wantLit);
                    ++(lit ? litCount : darkCount);
                    // A single closure's colour decoded by the caller gives
                    // the same (the path loop's plain diffuse materials).
                    const float4 colour = getCoeffG(&closures[0]);
                    // Null for lists of several closures. The pointer is set for every list of
                    // one, microfacet and transparent too, so handing over the colour must change
                    // nothing for those kinds either.
                    const float4* plainColour = n == 1 ? &colour : nullptr;
                    if (plainColour)
                    {
                        float4 gotPlain[MAX_CLOSURES];
                        bool litPlain = !wantLit;
                        const float pdfPlain = connectionBrdf(closures, normals, n, inVec, w, ng, flags, prevRoughness,
                                                              reduction, gotPlain, litPlain, plainColour);
                        ASSERT_EQ(std::memcmp(&pdfPlain, &wantPdf, sizeof pdf), 0);
                        ASSERT_TRUE(sameBits(gotPlain[0], want[0]));
                        ASSERT_EQ(litPlain, wantLit);
                    }

                    // The BRDF sample from the decoded normals draws and
                    // weighs as the one that decodes them itself.
                    const float xi0 = u(rng), xi1 = u(rng), xi2 = u(rng);
                    float4 fWant[MAX_CLOSURES], fGot[MAX_CLOSURES];
                    // The two sides start from different values, here and in the next line, so
                    // that an output neither call writes shows up as a mismatch.
                    float pWant = -1.f, pGot = -2.f;
                    u32 tWant = 0, tGot = 1, iWant = 0, iGot = 1;
                    const float4 dWant =
                        brdfSampleEach(closures, n, inVec, ng, xi0, xi1, xi2, &pWant, fWant, &tWant, &iWant, false);
                    const float4 dGot = brdfSampleEach(closures, n, inVec, ng, xi0, xi1, xi2, &pGot, fGot, &tGot,
                                                       &iGot, false, normals);
                    ASSERT_TRUE(sameBits(dGot, dWant));
                    ASSERT_EQ(std::memcmp(&pGot, &pWant, sizeof pGot), 0) << pGot << " vs " << pWant;
                    ASSERT_EQ(tGot, tWant);
                    ASSERT_EQ(iGot, iWant);
                    // This comparison has to come before the clamp below, which changes fWant in
                    // place.
                    for (int i = 0; i < n; ++i) ASSERT_TRUE(sameBits(fGot[i], fWant[i])) << "closure " << i;

                    // The path loop's sample: brdfSampleEach, brdf_clampFcos
                    // and the summed values over the pdf.
                    float4 weightWant = v(0.f, 0.f, 0.f);
                    // With a pdf of 0 the weight stays zero and fWant stays as the sampler left
                    // it, without the clamp. The path loop's values are compared with it in that
                    // state.
                    if (pWant != 0.f)
                    {
                        brdf_clampFcos(n, inVec, dWant, ng, fWant);
                        float4 sum = v(0.f, 0.f, 0.f);
                        for (int i = 0; i < n; ++i) sum = sum + fWant[i];
                        // The sum is multiplied by the reciprocal and not divided by the pdf,
                        // since the two can differ in the last bit. For example, a pdf of 0.25
                        // gives kw = 4, and a sum of 0.5 becomes a weight of 2.
                        const float kw = pWant == 1.f ? 1.f : 1.f / pWant;
                        weightWant = v(sum.x * kw, sum.y * kw, sum.z * kw);
                    }
                    // The first round passes no colour, the second the decoded one. For lists of
                    // several closures plainColour is null as well, so both rounds make the same
                    // call.
                    for (const float4* pathColour : {static_cast<const float4*>(nullptr), plainColour})
                    {
                        float4 fPath[MAX_CLOSURES], dPath;
                        float pPath = -3.f;
                        u32 tPath = 2, iPath = 2;
                        const float4 weightGot =
                            cpuPathSampleBrdf(closures, normals, n, inVec, ng, make_float2(xi0, xi1), xi2, fPath,
                                              pPath, tPath, iPath, dPath, pathColour);
                        ASSERT_TRUE(sameBits(weightGot, weightWant));
                        ASSERT_EQ(std::memcmp(&pPath, &pWant, sizeof pPath), 0) << pPath << " vs " << pWant;
                        ASSERT_TRUE(sameBits(dPath, dWant));
                        ASSERT_EQ(tPath, tWant);
                        ASSERT_EQ(iPath, iWant);
                        for (int i = 0; i < n; ++i) ASSERT_TRUE(sameBits(fPath[i], fWant[i])) << "closure " << i;
                    }
                }
    // Both outcomes occur.
    EXPECT_GT(litCount, 1000);
    // The loops run 8 lists x 3 flag sets x 2 reductions x 300 rounds, 14400 cases, and each adds
    // to one of the two counters. The bounds guard against inputs that drift to one side and leave
    // the other hardly tested.
    EXPECT_GT(darkCount, 1000);
}
} // namespace
} // namespace nexttest::connectionbrdf
