// The closure record and its lobes in the host build: the setters' packing,
// the microfacet frame, and for every lobe that the sampled pdf is the
// density brdfGetPdf gives, that the drawn directions follow that density
// (chi-square against quadrature), that a white closure reflects at most
// what arrives, and the exact values of the simple lobes.
#include "Core/KernelLibrary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

const float4 kWhite = make_float4(1.f, 1.f, 1.f, 1.f);
const float4 kUp = make_float4(0.f, 0.f, 1.f, 0.f);

float4 dir(float x, float y, float z) { return normalize3(make_float4(x, y, z, 0.f)); }

// Weight and colour are both white, so whatever a lobe returns comes from its shape alone. The
// microfacet helper below does the same.
ClosureParams diffuse(unsigned type, float roughness = 0.f)
{
    ClosureParams c{};
    setClosureDiffuse(&c, kWhite, kWhite, kUp, type, roughness);
    return c;
}
ClosureParams microfacet(bool refraction, float ior, float r, float aniso = 0.f, float rot = 0.f)
{
    ClosureParams c{};
    if (refraction)
        setClosureMft(&c, kWhite, kWhite, kUp, ior, r, aniso, rot, make_float4(1.f, 0.f, 0.f, 0.f));
    else
        setClosureMf(&c, kWhite, kWhite, kUp, ior, r, aniso, rot, make_float4(1.f, 0.f, 0.f, 0.f));
    return c;
}

TEST(ClosureSetters, PackTypesAndClampedParameters)
{
    ClosureParams c{};
    setClosureMft(&c, kWhite, kWhite, kUp, 1.f, 0.f, 0.f, 0.f, kUp);
    EXPECT_EQ(c.m_type, NODE_CLOSURE_TRANSPARENT);
    // The index of refraction is 1 in both calls, so only the roughness decides: exactly 0
    // collapses to the transparent type, while 0.001 stays a refraction lobe.
    setClosureMft(&c, kWhite, kWhite, kUp, 1.f, 0.001f, 0.f, 0.f, kUp);
    EXPECT_EQ(c.m_type, NODE_CLOSURE_MICROFACET_REFRACTION);
    // 0.001 has no exact half representation, so the expected value takes the same round trip.
    EXPECT_EQ(loadHalf(c.m_params.m_microfacet.m_roughness), halfBitsToFloat(floatToHalfBits(0.001f)));

    // The weight's x is the pdf; negative colours store 0; m_nClosures untouched.
    c.m_nClosures = 9;
    // Out-of-range inputs on purpose. The rotation keeps its fraction, 1.25 giving 0.25, while
    // anisotropy 3 is clamped to 1 and the negative index and roughness to 0. The stored colour is
    // weight times colour: 0.25 * 2 = 0.5 in x, 2 * -1 cut to 0 in y and 2 * 1 = 2 in z.
    setClosureMf(&c, make_float4(0.25f, 2.f, 2.f, 2.f), make_float4(2.f, -1.f, 1.f, 1.f), kUp, -2.f, -0.5f, 3.f,
                 1.25f, kUp);
    EXPECT_EQ(c.m_type, NODE_CLOSURE_MICROFACET);
    EXPECT_EQ(c.m_nClosures, 9);
    EXPECT_EQ(loadHalf(c.m_pdf), 0.25f);
    EXPECT_EQ(loadHalf(c.m_params.m_microfacet.m_rotation), 0.25f);
    EXPECT_EQ(loadHalf(c.m_params.m_microfacet.m_anisotropic), 1.f);
    EXPECT_EQ(loadHalf(c.m_params.m_microfacet.m_ior), 0.f);
    EXPECT_EQ(loadHalf(c.m_params.m_microfacet.m_roughness), 0.f);
    const float4 col = getCoeff(&c);
    EXPECT_EQ(col.x, 0.5f);
    EXPECT_EQ(col.y, 0.f);
    EXPECT_EQ(col.z, 2.f);
    // The lower ends: anisotropy stops at -1, while rotation -0.25 wraps round to 0.75.
    setClosureMf(&c, kWhite, kWhite, kUp, 1.f, 0.f, -7.f, -0.25f, kUp);
    EXPECT_EQ(loadHalf(c.m_params.m_microfacet.m_anisotropic), -1.f);
    EXPECT_EQ(loadHalf(c.m_params.m_microfacet.m_rotation), 0.75f);

    ClosureParams d = diffuse(NODE_CLOSURE_DIFFUSE_OREN_NAYAR, -3.f);
    EXPECT_EQ(d.m_type, NODE_CLOSURE_DIFFUSE_OREN_NAYAR);
    EXPECT_EQ(loadHalf(d.m_params.m_diffuse.m_roughness), 0.f);
    // Pins the record's size, so a new or widened member fails here first.
    EXPECT_EQ(sizeof(ClosureParams), 24u);
}

TEST(ClosureFrame, AlphaFloorAnisotropyAndRotation)
{
    // Roughness 0 would give a zero alpha and divisions by zero further on, so both axes stop at
    // 0.002.
    const MfFrame smooth = mfFrame(0.f, 0.f, kUp, 0.f, kUp);
    EXPECT_EQ(smooth.m_ax, 0.002f);
    EXPECT_EQ(smooth.m_ay, 0.002f);
    // Alpha is the roughness squared, 0.64, and full anisotropy gives an aspect of sqrt(0.1),
    // about 0.316. The axes become about 2.02 and 0.202, and their product stays at alpha squared.
    const MfFrame aniso = mfFrame(0.8f, 1.f, kUp, 0.f, kUp);
    const float aspect = std::sqrt(0.1f);
    EXPECT_NEAR(aniso.m_ax, 0.64f / aspect, 1e-6f);
    EXPECT_NEAR(aniso.m_ay, 0.64f * aspect, 1e-6f);

    // Rotation 0 takes getBasis(n) whatever the tangent; any other uses it.
    float4 a0, b0, a1, b1, g0, g1;
    getBasis(kUp, g0, g1);
    getBasis1(kUp, dir(1.f, 1.f, 0.f), &a0, &b0, 0.f);
    EXPECT_EQ(a0, g0);
    EXPECT_EQ(b0, g1);
    // The rotation is nonzero, so the tangent is used, yet so small that the first axis still lies
    // along it within the tolerance. The checks after it ask for a right-handed orthogonal frame
    // around the normal.
    getBasis1(kUp, dir(1.f, 1.f, 0.f), &a1, &b1, 1e-4f);
    EXPECT_NEAR(dot3F4(a1, dir(1.f, 1.f, 0.f)), 1.f, 1e-6f);
    EXPECT_NEAR(dot3F4(a1, b1), 0.f, 1e-6f);
    EXPECT_NEAR(dot3F4(cross3(a1, b1), kUp), 1.f, 1e-6f);
}

// Starts from the diffuse setter to fill the common fields and then swaps the type tag.
ClosureParams volume()
{
    ClosureParams c = diffuse(NODE_CLOSURE_DIFFUSE);
    c.m_type = NODE_CLOSURE_VOLUME;
    return c;
}

struct LobeCase
{
    const char* name;
    ClosureParams closure;
    float4 wo; // -inVec
    bool furnace; // the lobe conserves energy on its own
};

// The microfacet cases keep a roughness of 0.6 or more, which makes the lobes broad enough for the
// bins and the fixed quadrature grid. A much sharper lobe could slip between grid points and spoil
// the expected counts.
std::vector<LobeCase> lobeCases()
{
    return {
        {"lambert", diffuse(NODE_CLOSURE_DIFFUSE), dir(0.3f, 0.2f, 0.8f), true},
        {"lambert from below", diffuse(NODE_CLOSURE_DIFFUSE), dir(0.3f, 0.2f, -0.8f), true},
        {"lambert transmission", diffuse(NODE_CLOSURE_DIFFUSE_REFRACTION), dir(-0.5f, 0.1f, 0.6f), true},
        {"oren-nayar", diffuse(NODE_CLOSURE_DIFFUSE_OREN_NAYAR, 0.6f), dir(0.6f, 0.f, 0.5f), false},
        {"ggx", microfacet(false, 1.f, 0.6f), dir(0.4f, 0.1f, 0.7f), true},
        {"ggx grazing", microfacet(false, 1.f, 0.8f), dir(0.95f, 0.f, 0.1f), true},
        {"ggx anisotropic", microfacet(false, 1.f, 0.7f, 0.8f, 0.15f), dir(-0.3f, 0.5f, 0.6f), true},
        {"ggx refraction", microfacet(true, 1.5f, 0.6f), dir(0.3f, -0.2f, 0.7f), true},
        {"ggx refraction anisotropic", microfacet(true, 1.33f, 0.75f, -0.6f, 0.3f), dir(0.1f, 0.4f, 0.6f), true},
        {"ggx refraction inside", microfacet(true, 1.5f, 0.7f), dir(0.2f, 0.1f, -0.9f), true},
        {"volume", volume(), dir(0.2f, 0.5f, 0.3f), true},
    };
}

// Bins are even in cos theta and in phi, so each covers the same solid angle, 4 pi / 800.
constexpr int kThetaBins = 20, kPhiBins = 40;

int binOf(float4 d)
{
    const float c = clamp(d.z, -1.f, 1.f);
    float phi = std::atan2(d.y, d.x);
    // atan2 returns values from -pi to pi, and the bins need 0 to 2 pi.
    if (phi < 0.f) phi += 2.f * float(M_PI);
    // The min catches the upper edge, where cos theta = 1 would give row 20 of 0 to 19. A
    // direction with cos theta 0.32 and phi -1 lands in row 13 and column 33, so in bin 13 * 40 +
    // 33 = 553.
    const int i = std::min(kThetaBins - 1, int((c + 1.f) * 0.5f * kThetaBins));
    const int j = std::min(kPhiBins - 1, int(phi / (2.f * float(M_PI)) * kPhiBins));
    return i * kPhiBins + j;
}

// Expected share of each (cos theta, phi) bin by midpoint quadrature.
std::vector<double> binMass(const std::function<float(float4)>& pdf)
{
    // Each bin is split into 12 x 12 cells, and the density is evaluated at the middle of each
    // cell.
    const int sub = 12;
    std::vector<double> mass(kThetaBins * kPhiBins, 0.0);
    const double dc = 2.0 / kThetaBins / sub, dp = 2.0 * M_PI / kPhiBins / sub;
    for (int i = 0; i < kThetaBins * sub; ++i)
        for (int j = 0; j < kPhiBins * sub; ++j)
        {
            const double c = -1.0 + (i + 0.5) * dc, p = (j + 0.5) * dp, s = std::sqrt(std::max(0.0, 1.0 - c * c));
            const float4 d = make_float4(float(s * std::cos(p)), float(s * std::sin(p)), float(c), 0.f);
            // With cos theta as the variable, the solid angle of a cell is simply dc * dp, with no
            // sine factor. The masses may add up to less than 1 when some draws of a lobe fail.
            mass[size_t((i / sub) * kPhiBins + j / sub)] += pdf(d) * dc * dp;
        }
    return mass;
}

// For each lobe, draws n directions, compares every usable pdf with brdfGetPdf, sums the reflected
// energy and bins the directions. The histogram is then tested against the integral of the same
// density, so a sampler and a pdf that are wrong in different ways cannot both pass.
TEST(ClosureLobes, SampledDensityMatchesPdfHistogramAndFurnace)
{
    const float4 ng = kUp;
    for (const LobeCase& lc : lobeCases())
    {
        SCOPED_TRACE(lc.name);
        // The closure functions take the direction of travel towards the surface, the reverse of
        // wo.
        const float4 inVec = -lc.wo;
        // The fixed seed gives every lobe the same random stream and keeps the statistical limits
        // from failing now and then.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        const int n = 200000;
        std::vector<double> counts(kThetaBins * kPhiBins, 0.0);
        double albedo = 0.0;
        int checked = 0;
        for (int k = 0; k < n; ++k)
        {
            float pdf = 0.f;
            float4 d = make_float4(0.f, 0.f, 0.f, 0.f);
            if (lc.closure.m_type == NODE_CLOSURE_MICROFACET)
            {
                // Straight from the lobe: the geometric push-back of
                // brdfSample moves directions off the lobe's density.
                mfSample(0, 1.f, loadHalf(lc.closure.m_params.m_microfacet.m_roughness),
                         loadHalf(lc.closure.m_params.m_microfacet.m_anisotropic),
                         decodeDir32(lc.closure.m_params.m_microfacet.m_tangents),
                         loadHalf(lc.closure.m_params.m_microfacet.m_rotation), getN(&lc.closure), inVec, &d, &pdf,
                         u(rng), u(rng));
            }
            else
                d = brdfSample(&lc.closure, inVec, ng, u(rng), u(rng), &pdf);
            // Failed draws, and a NaN pdf, are dropped here but still count in n below, so they
            // add zero energy. The histogram loses them as well, matching a density that
            // integrates to less than 1.
            if (!(pdf > 0.f)) continue;
            ASSERT_NEAR(length3(d), 1.f, 1e-4f);
            const float p = brdfGetPdf(&lc.closure, inVec, d);
            // Relative error means little for extremely small or large densities, so those are
            // left out. The count after the loop makes sure that more than half of the draws were
            // compared.
            if (pdf > 1e-3f && pdf < 1e4f)
            {
                ASSERT_NEAR(p / pdf, 1.f, 1e-3f) << d.x << " " << d.y << " " << d.z;
                ++checked;
            }
            counts[size_t(binOf(d))] += 1.0;
            // brdfEval already contains the cosine, so value over pdf is a plain energy estimate.
            // For white Lambert it is (cos / pi) / (cos / pi) = 1 on each draw.
            albedo += brdfEval(&lc.closure, inVec, d).x / pdf;
        }
        EXPECT_GT(checked, n / 2);
        if (lc.furnace)
        {
            // The extra 3e-3 leaves room for sampling noise. The lower bound that follows applies
            // to every lobe and catches one that returns almost nothing.
            EXPECT_LE(albedo / n, 1.0 + 3e-3);
        }
        EXPECT_GT(albedo / n, 0.3);

        // Chi-square over bins with an expected count of at least 5
        // (the rest pooled into one bin).
        const std::vector<double> mass = binMass([&](float4 d) { return brdfGetPdf(&lc.closure, inVec, d); });
        double chi2 = 0.0, poolE = 0.0, poolO = 0.0;
        int dof = 0;
        for (size_t b = 0; b < mass.size(); ++b)
        {
            // A uniform lobe puts 200000 / 800 = 250 draws into each bin.
            const double e = mass[b] * n;
            // Small expected counts make the statistic unreliable, so such bins are merged; their
            // observed draws must move with them.
            if (e < 5.0)
            {
                poolE += e;
                poolO += counts[b];
                continue;
            }
            chi2 += (counts[b] - e) * (counts[b] - e) / e;
            ++dof;
        }
        if (poolE >= 5.0)
        {
            chi2 += (poolO - poolE) * (poolO - poolE) / poolE;
            ++dof;
        }
        ASSERT_GT(dof, 20);
        // Chi-square has mean dof and variance 2 * dof, so the limit is six standard deviations
        // above the mean. For dof = 800 that is 800 + 6 * 40 = 1040.
        EXPECT_LT(chi2, dof + 6.0 * std::sqrt(2.0 * dof)) << "dof " << dof;
    }
}

TEST(ClosureLobes, RefractionBeyondTheCriticalAngleHasNoValueOrDensity)
{
    // A pair that no facet refracts into the other has neither value nor
    // density: here wi would need a facet wo cannot see.
    const ClosureParams c = microfacet(true, 1.5f, 0.6f);
    const float4 inVec = -dir(0.95f, 0.f, 0.3f);
    const float4 back = dir(0.9f, 0.f, -0.3f);
    EXPECT_EQ(brdfEval(&c, inVec, back).x, 0.f);
    EXPECT_EQ(brdfGetPdf(&c, inVec, back), 0.f);
    // A steeper exit direction on the far side is reachable, which shows that the zeros above come
    // from the geometry and not from an empty lobe.
    EXPECT_GT(brdfGetPdf(&c, inVec, dir(-0.5f, 0.f, -1.f)), 0.f);
    // The reflection side of a refraction lobe is empty.
    EXPECT_EQ(brdfGetPdf(&c, inVec, dir(0.5f, 0.f, 1.f)), 0.f);
    // Grazing from inside, a smooth surface reflects totally: the draw fails
    // and leaves the direction alone.
    const ClosureParams smooth = microfacet(true, 1.5f, 0.001f);
    const float4 sentinel = make_float4(7.f, 7.f, 7.f, 7.f);
    float4 out = sentinel;
    float pdf = -1.f;
    // The leading 1 selects refraction. From inside, the sine is about 0.98, past the limit of 1 /
    // 1.5 = 0.67. The starting pdf of -1 shows that the failing draw does write a 0.
    EXPECT_EQ(mfSample(1, 1.5f, 0.001f, 0.f, kUp, 0.f, kUp, -dir(0.9f, 0.f, -0.2f), &out, &pdf, 0.3f, 0.6f), 0.f);
    EXPECT_EQ(pdf, 0.f);
    EXPECT_EQ(out, sentinel);
    brdfSample(&smooth, -dir(0.9f, 0.f, -0.2f), kUp, 0.3f, 0.6f, &pdf);
    EXPECT_EQ(pdf, 0.f);

    // Perfect refraction: specular pdf 1, Snell's law; TIR reports 0.
    ClosureParams perfect{};
    // The diffuse setter fills the common fields; the type and the index of refraction are then
    // written by hand.
    setClosureDiffuse(&perfect, kWhite, kWhite, kUp, NODE_CLOSURE_DIFFUSE, 0.f);
    perfect.m_type = NODE_CLOSURE_REFRACTION;
    storeHalf(1.5f, &perfect.m_params.m_refraction.m_ior);
    const float4 d = brdfSample(&perfect, -dir(std::sin(0.5f), 0.f, std::cos(0.5f)), kUp, 0.f, 0.f, &pdf);
    EXPECT_EQ(pdf, 1.f);
    // The ray travels towards -x, so d.x is negative. Its size should be sin(0.5) / 1.5, about
    // 0.32.
    EXPECT_NEAR(std::sin(0.5f) / -d.x, 1.5f, 1e-4f);
    // The same surface from inside: sin(1.2) is about 0.93, again above 0.67, so nothing is
    // refracted.
    brdfSample(&perfect, -dir(std::sin(1.2f), 0.f, -std::cos(1.2f)), kUp, 0.f, 0.f, &pdf);
    EXPECT_EQ(pdf, 0.f);
    // A perfectly sharp lobe has no density for a given direction, even the right one; only its
    // own draw reports 1.
    EXPECT_EQ(brdfGetPdf(&perfect, -dir(0.f, 0.f, 1.f), dir(0.f, 0.f, -1.f)), 0.f);
}

TEST(ClosureLobes, ExactValuesOfTheSimpleLobes)
{
    ClosureParams lambert{};
    setClosureDiffuse(&lambert, kWhite, make_float4(0.5f, 0.25f, 0.75f, 1.f), kUp, NODE_CLOSURE_DIFFUSE, 0.f);
    const float4 inVec = -dir(0.2f, 0.3f, 0.9f);
    const float4 out = dir(-0.4f, 0.1f, 0.5f);
    // brdfEval returns colour * cos / pi, so removing cos / pi should leave the stored colour.
    const float4 v = brdfEval(&lambert, inVec, out) * (PI / std::fabs(dot3F4(getN(&lambert), out)));
    EXPECT_NEAR(v.x, 0.5f, 1e-6f);
    EXPECT_NEAR(v.y, 0.25f, 1e-6f);
    EXPECT_NEAR(v.z, 0.75f, 1e-6f);
    EXPECT_EQ(brdfEval(&lambert, inVec, -out).x, 0.f);

    ClosureParams transparent{};
    setClosureTransparent(&transparent, kWhite, kWhite, kUp);
    const float4 ahead = dir(0.3f, -0.4f, -0.8f);
    // The pass-through lobe is a tiny cone instead of a true spike. Its density is one over the
    // cone's solid angle, 2 pi (1 - cos), with 1 - cos = 5 * FLT_EPSILON, so about 267000.
    const float expect = 1.f / (2.f * PI * 5.f * FLT_EPSILON);
    EXPECT_FLOAT_EQ(brdfEval(&transparent, ahead, ahead).x, expect);
    EXPECT_FLOAT_EQ(brdfGetPdf(&transparent, ahead, ahead), expect);
    // The cone's half angle is about 0.063 degrees, so a tilt of 0.1 degrees falls outside it.
    const float tilt = 0.1f * PI / 180.f;
    float4 a, b;
    getBasis(ahead, a, b);
    const float4 off = ahead * std::cos(tilt) + a * std::sin(tilt);
    EXPECT_EQ(brdfEval(&transparent, ahead, off).x, 0.f);
    EXPECT_EQ(brdfGetPdf(&transparent, ahead, off), 0.f);
    float pdf = 0.f;
    // The first random number runs almost up to 1, so draws out to the far end of its range must
    // still lie inside the cone and get its full density.
    for (float x : {0.f, 0.5f, 0.999f})
    {
        const float4 s = brdfSample(&transparent, ahead, kUp, x, 0.37f, &pdf);
        EXPECT_EQ(pdf, brdfGetPdf(&transparent, ahead, s));
    }

    // Copies the coloured Lambert record, yet x and z both come out as 1 / (4 pi): the stored
    // colour 0.5, 0.25, 0.75 has no part in the volume lobe's value.
    ClosureParams volume = lambert;
    volume.m_type = NODE_CLOSURE_VOLUME;
    const float4 vv = brdfEval(&volume, inVec, out);
    EXPECT_FLOAT_EQ(vv.x, 1.f / (4.f * PI));
    EXPECT_FLOAT_EQ(vv.z, 1.f / (4.f * PI));
    EXPECT_EQ(vv.w, 0.f);
    EXPECT_FLOAT_EQ(brdfGetPdf(&volume, inVec, out), 1.f / (4.f * PI));
    brdfSample(&volume, inVec, kUp, 0.2f, 0.7f, &pdf);
    EXPECT_FLOAT_EQ(pdf, 1.f / (4.f * PI));

    // Lobes without scattering evaluate to 0 and still sample the cosine lobe.
    for (unsigned t : {unsigned(NODE_CLOSURE_EMISSIVE), unsigned(NODE_CLOSURE_PASSTHROUGH), unsigned(NODE_CLOSURE_WARD),
                       unsigned(NODE_CLOSURE_PHONG), 200u})
    {
        ClosureParams c = lambert;
        // The tag is stored in 8 bits, and 200 fits.
        c.m_type = u8(t);
        EXPECT_EQ(brdfEval(&c, inVec, out).x, 0.f);
        const float4 s = brdfSample(&c, inVec, kUp, 0.3f, 0.3f, &pdf);
        EXPECT_GT(s.z, 0.f);
        // The pdf from the draw must agree with the separate query even though the lobe's value is
        // zero, so callers never divide by a mismatched density.
        EXPECT_NEAR(pdf, brdfGetPdf(&c, inVec, s), 1e-6f);
    }

    // The mirror samples the specular direction; its evaluation is GGX.
    ClosureParams mirror = microfacet(false, 1.f, 0.f);
    mirror.m_type = NODE_CLOSURE_REFLECTION;
    const float4 m = brdfSample(&mirror, inVec, kUp, 0.f, 0.f, &pdf);
    // As with perfect refraction, the draw reports 1 while the density query for that same
    // direction reports 0, so the pdf cannot be fetched again afterwards.
    EXPECT_EQ(pdf, 1.f);
    // Reflection about the z axis keeps x and flips z.
    EXPECT_NEAR(m.x, inVec.x, 1e-4f);
    EXPECT_NEAR(m.z, -inVec.z, 1e-4f);
    EXPECT_EQ(brdfGetPdf(&mirror, inVec, m), 0.f);

    // A smooth reflection lobe seen from straight below has no density
    // anywhere (its visible area is 0), rather than 0 / 0.
    const ClosureParams smooth = microfacet(false, 1.f, 0.f);
    for (const float4 out : {dir(0.f, 0.f, 1.f), dir(0.f, 0.f, -1.f), dir(0.3f, 0.f, 1.f)})
        EXPECT_EQ(brdfGetPdf(&smooth, dir(0.f, 0.f, 1.f), out), 0.f);
}

TEST(ClosureLobes, ReflectionBelowTheGeometricSurfaceIsPushedBack)
{
    // Shading normal tilted away from the geometric one: some draws cross ng.
    ClosureParams c{};
    setClosureMf(&c, kWhite, kWhite, dir(0.6f, 0.f, 0.8f), 1.f, 0.9f, 0.f, 0.f, kUp);
    // The viewer is above the geometric surface with z > 0 but behind the shading normal, as the
    // dot product is about -0.41. That makes draws below the surface likely.
    const float4 inVec = -dir(-0.9f, 0.f, 0.2f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    int pushed = 0;
    for (int k = 0; k < 4000; ++k)
    {
        float pdf = 0.f;
        const float4 d = brdfSample(&c, inVec, kUp, u(rng), u(rng), &pdf);
        // A push-back is recognised by the height it leaves, z = 0.1. Ordinary draws hardly ever
        // come that close to the value by chance.
        if (pdf > 0.f && std::fabs(d.z - 0.1f) < 1e-5f) ++pushed;
        if (pdf > 0.f)
        {
            // Usable draws may not end below the geometric surface, whether they were pushed or
            // not.
            ASSERT_GE(d.z, 0.f);
        }
    }
    EXPECT_GT(pushed, 0);
}

// The host's own draw of Lambert reflection gives brdfSampleDrawAny's
// direction, pdf and flag bit for bit, from either side of a tilted normal.
TEST(ClosureLobes, LambertDrawEqualsTheGeneralDraw)
{
    ClosureParams c{};
    setClosureDiffuse(&c, kWhite, make_float4(0.7f, 0.5f, 0.2f, 0.f), dir(0.3f, -0.2f, 0.9f), NODE_CLOSURE_DIFFUSE,
                      0.f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f), s(-1.f, 1.f);
    // Comparing bits is stricter than ==: it tells 0 from -0 and lets identical NaNs match.
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    for (int k = 0; k < 500; ++k)
    {
        const float4 inVec = dir(s(rng), s(rng), s(rng));
        // Drawn once into variables so that both routines get the same pair.
        const float xi0 = u(rng), xi1 = u(rng);
        // The two pdfs start out different, so a routine that forgot to write its own could not
        // match by accident.
        float pdfA = -1.f, pdfB = -2.f;
        bool pushedA = true, pushedB = true;
        const float4 a = brdfSampleDraw(&c, inVec, kUp, xi0, xi1, &pdfA, &pushedA);
        const float4 b = brdfSampleDrawAny(&c, inVec, kUp, xi0, xi1, &pdfB, &pushedB);
        ASSERT_EQ(bits(pdfA), bits(pdfB)) << k;
        ASSERT_EQ(pushedA, pushedB) << k;
        const float av[4] = {a.x, a.y, a.z, a.w}, bv[4] = {b.x, b.y, b.z, b.w};
        for (int i = 0; i < 4; ++i) ASSERT_EQ(bits(av[i]), bits(bv[i])) << k << " component " << i;
    }
}

} // namespace
} // namespace nexttest
