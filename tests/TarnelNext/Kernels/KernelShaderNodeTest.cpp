// The host build of the shader node functions: the arithmetic node's
// operations (table cases, NaN and infinities), the Fresnel terms, normal
// and bump mapping, the checker, colour conversions, roughness with
// anisotropy and back, and rotation about the default axis.
#include "TextureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

const float kInf = std::numeric_limits<float>::infinity();


float4 f4(float x, float y, float z, float w) { return make_float4(x, y, z, w); }
float4 s4(float v) { return make_float4(v, v, v, v); }

TEST(KernelShaderNodes, ArithmeticTableCases)
{
    // Most rows reuse these two operands, so results can be checked by hand: the three-lane dot
    // product is 5 + 12 + 21 = 38, and the fourth lane adds 32 to make 70.
    const float4 a = f4(1, 2, 3, 4), b = f4(5, 6, 7, 8), one = s4(1.f);
    struct Case
    {
        uint32_t op;
        float4 a, b, c, d;
        // All four lanes are compared, so a row also fixes what an operation leaves in w. The
        // minimum and maximum rows expect 0 there, although both operands have a nonzero w.
        float4 want;
    };
    // Lanes that must not count hold misleading values. The length of (3, 0, 4, 9) is 5 only if w
    // is ignored, and (3, 0, 0, 0) >= (2, 9, 9, 9) yields 1 in all lanes because x alone decides.
    // The remainder keeps the sign of the dividend, so -5 and 3 give -2. The logarithm of 0 or -3
    // stops at -15.942385, the logarithm of FLT_EPSILON.
    const Case cases[] = {
        {OP_ADD, one, one, one, one, s4(2.f)},
        {OP_SUB, a, b, one, one, s4(-4.f)},
        {OP_MUL, a, b, one, one, f4(5, 12, 21, 32)},
        {OP_DIV, b, a, one, one, f4(5, 3, 7.f / 3.f, 2)},
        {OP_BC_Z, a, b, one, one, s4(3.f)},
        {OP_BC_W, a, b, one, one, s4(4.f)},
        {OP_COMBINE, a, b, one, one, f4(1, 5, 2, 6)},
        {OP_DOT3, a, b, one, one, s4(38.f)},
        {OP_DOT4, a, b, one, one, s4(70.f)},
        {OP_CROSS3, f4(1, 0, 0, 9), f4(0, 1, 0, 9), one, one, f4(0, 0, 1, 0)},
        {OP_LENGTH3, f4(3, 0, 4, 9), b, one, one, s4(5.f)},
                {OP_POW, f4(2, 3, 4, 9), f4(3, 2, 0.5f, 0), one, one, f4(8, 9, 2, 1)},
        {OP_AVERAGE_XYZ, a, b, one, one, s4(2.f)},
        {OP_AVERAGE, a, b, one, one, f4(3, 4, 5, 6)},
        {OP_MIN, a, f4(0, 9, 2, 9), one, one, f4(0, 2, 2, 0)},
        {OP_MAX, a, f4(0, 9, 2, 9), one, one, f4(1, 9, 3, 0)},
        {OP_FLOOR, f4(-1.5f, 1.5f, 2, -0.f), b, one, one, f4(-2, 1, 2, 0)},
        {OP_MOD, f4(-5, 5, 7.5f, 1), f4(3, 3, 2, 1), one, one, f4(-2, 2, 1.5f, 0)},
        {OP_ABS, f4(-1, 2, -3, 0), b, one, one, f4(1, 2, 3, 0)},
        {OP_SHUFFLE_YZWX, a, b, one, one, f4(2, 3, 4, 1)},
        {OP_SHUFFLE_ZWXY, a, b, one, one, f4(3, 4, 1, 2)},
        {OP_SHUFFLE_WXYZ, a, b, one, one, f4(4, 1, 2, 3)},
        {OP_MAT_MUL, f4(1, 0, 0, 0), f4(0, 1, 0, 0), f4(0, 0, 1, 0), f4(7, 8, 9, 10), f4(7, 8, 9, 0)},
        {OP_LOG, f4(0, -3, 1, std::exp(2.f)), b, one, one, f4(-15.942385f, -15.942385f, 0, 2)},
        {OP_ATAN, f4(1, 0, -1, 1), f4(0, 1, 0, 1), one, one, f4(1.5707964f, 0, -1.5707964f, 0.7853982f)},
        {OP_ACOS, f4(1, 0, -1, 0.5f), b, one, one, f4(0, 1.5707964f, 3.1415927f, 1.0471976f)},
        {OP_ASIN, f4(1, 0, -1, 0.5f), b, one, one, f4(1.5707964f, 0, -1.5707964f, 0.5235988f)},
        {LE_OP, s4(2), s4(2), one, one, s4(1)},
        {LT_OP, s4(2), s4(2), one, one, s4(0)},
        {GE_OP, f4(3, 0, 0, 0), f4(2, 9, 9, 9), one, one, s4(1)},
        {GT_OP, s4(2), s4(2), one, one, s4(0)},
        {EQ_OP, f4(2, 1, 1, 1), f4(2, 0, 0, 0), one, one, s4(1)},
        {NE_OP, s4(2), s4(2), one, one, s4(0)},
        {AND_OP, f4(1, 0, 0, 0), f4(0, 1, 1, 1), one, one, s4(0)},
        {OR_OP, f4(1, 0, 0, 0), f4(0, 1, 1, 1), one, one, s4(1)},
        {TERNARY_OP, f4(0, 1, 1, 1), a, b, one, b},
        {TERNARY_OP, f4(-2, 0, 0, 0), a, b, one, a},
        // No such operation: a unchanged.
        {42u, a, b, one, one, a},
        {0xffffffffu, a, b, one, one, a},
    };
    for (const Case& c : cases)
    {
        // The rows share one assertion, so the trace puts the operation number into the failure
        // message. Rows that repeat an operation, such as the two ternary ones, still have to be
        // told apart by their values.
        SCOPED_TRACE(c.op);
        expectF4(execArithmetic(c.op, c.a, c.b, c.c, c.d), c.want, 2e-6f);
    }
    // normalize3 as the library gives it; w is the build's own.
    const float4 n = execArithmetic(OP_NORMALIZE3, f4(3, 0, 4, 9), b, one, one);
    // The length is sqrt(9 + 16) = 5, giving 3/5 and 4/5. The 9 in w must stay out of it.
    EXPECT_NEAR(n.x, 0.6f, 1e-6f);
    EXPECT_NEAR(n.z, 0.8f, 1e-6f);
}

TEST(KernelShaderNodes, ArithmeticWithNaNAndInfinities)
{
    const float4 nan = s4(kNaN), inf = s4(kInf), one = s4(1.f);
    // Comparisons with NaN are false, except not-equal; NaN counts as true.
    for (uint32_t op : {LE_OP, LT_OP, GE_OP, GT_OP, EQ_OP}) EXPECT_EQ(execArithmetic(op, nan, one, one, one).x, 0.f);
    EXPECT_EQ(execArithmetic(NE_OP, nan, nan, one, one).x, 1.f);
    EXPECT_EQ(execArithmetic(AND_OP, nan, nan, one, one).x, 1.f);
    EXPECT_EQ(execArithmetic(OR_OP, s4(0.f), nan, one, one).x, 1.f);
    expectF4(execArithmetic(TERNARY_OP, nan, s4(3.f), s4(4.f), one), s4(3.f));
    // IEEE arithmetic passes through.
    EXPECT_TRUE(std::isnan(execArithmetic(OP_SUB, inf, inf, one, one).x));
    // Division has no guard for a zero divisor: the quotient becomes an infinity with the sign of
    // the dividend.
    EXPECT_EQ(execArithmetic(OP_DIV, one, s4(0.f), one, one).x, kInf);
    EXPECT_EQ(execArithmetic(OP_DIV, s4(-1.f), s4(0.f), one, one).y, -kInf);
    EXPECT_EQ(execArithmetic(OP_LOG, inf, one, one, one).x, kInf);
    // The clamp of the logarithm takes NaN to its floor (fmax ignores NaN).
    EXPECT_NEAR(execArithmetic(OP_LOG, nan, one, one, one).x, -15.942385f, 1e-5f);
    // Minimum and maximum follow fmin and fmax: when one operand is NaN, the other one is
    // returned, even if it is an infinity.
    EXPECT_EQ(execArithmetic(OP_MIN, nan, one, one, one).x, 1.f);
    EXPECT_EQ(execArithmetic(OP_MAX, s4(-kInf), nan, one, one).x, -kInf);
    EXPECT_EQ(execArithmetic(OP_ATAN, one, inf, one, one).x, 0.f);
    EXPECT_EQ(execArithmetic(OP_FLOOR, s4(-kInf), one, one, one).x, -kInf);
    EXPECT_TRUE(std::isnan(execArithmetic(OP_MOD, inf, s4(3.f), one, one).x));
    // A finite dividend with an infinite divisor comes back unchanged, as with fmod. Computing a -
    // b * trunc(a / b) instead would multiply infinity by 0 and give NaN.
    EXPECT_EQ(execArithmetic(OP_MOD, s4(2.f), inf, one, one).x, 2.f);
    EXPECT_EQ(execArithmetic(OP_ABS, s4(-kInf), one, one, one).x, kInf);
    EXPECT_EQ(execArithmetic(OP_LENGTH3, f4(kInf, 0, 0, 0), one, one, one).x, kInf);
    // Every operation takes NaN and infinities without trapping.
    for (uint32_t op = 0; op <= TERNARY_OP; ++op)
        for (const float4& x : {nan, inf, s4(-kInf)}) (void)execArithmetic(op, x, x, x, x);
}

// Builds a unit vector in the xz plane whose cosine with the +z normal is c; 0.6 gives (0.8, 0,
// 0.6). Positive c travels along the normal, which is leaving the surface, and negative c is
// entering. The fmax keeps rounding from handing sqrt a negative value when |c| is near 1.
float4 dirFromCos(float c) { return make_float4(std::sqrt(std::fmax(0.f, 1.f - c * c)), 0.f, c, 0.f); }

TEST(KernelShaderNodes, FresnelTerms)
{
    const float4 n = f4(0, 0, 1, 0), ior = s4(1.5f), approx = s4(1.f), exact = s4(0.f);
    const float4 down = f4(0, 0, -1, 0);
    // At normal incidence the reflectance is ((1.5 - 1) / (1.5 + 1))^2 = 0.04. The exact and
    // approximate forms agree here, so these three checks cannot tell them apart.
    expectF4(fresnelImpl(nullptr, down, n, ior), f4(0.04f, 0.04f, 0.04f, 0), 1e-6f);
    expectF4(fresnelApproxImpl(nullptr, down, n, ior), f4(0.04f, 0.04f, 0.04f, 0), 1e-6f);
    expectF4(fresnelImpl1(nullptr, down, n, ior, approx), f4(0.04f, 0.04f, 0.04f, 0), 1e-6f);
    // Leaving the denser medium beyond the critical angle (41.8 degrees).
    const float4 out = dirFromCos(std::cos(0.8f));
    // 0.8 radians is about 45.8 degrees, past the critical angle, so each variant must return
    // exactly 1.
    EXPECT_EQ(fresnelImpl(nullptr, out, n, ior).x, 1.f);
    EXPECT_EQ(fresnelApproxImpl(nullptr, out, n, ior).x, 1.f);
    EXPECT_EQ(fresnelImpl1(nullptr, out, n, ior, exact).x, 1.f);
    // Leaving within the critical angle: below 1, above normal incidence.
    const float inside = fresnelImpl(nullptr, dirFromCos(std::cos(0.6f)), n, ior).x;
    // 0.6 radians is about 34.4 degrees. The value is kept and compared below with the other
    // dielectric function.
    EXPECT_GT(inside, 0.04f);
    EXPECT_LT(inside, 1.f);
    // An index of 0 counts as 1: no reflection at normal incidence.
    EXPECT_NEAR(fresnelImpl(nullptr, down, n, s4(0.f)).x, 0.f, 1e-7f);

    EXPECT_FLOAT_EQ(fresnelReflectanceSchlick(0.04f, 1.f), 0.04f);
    EXPECT_FLOAT_EQ(fresnelReflectanceSchlick(0.04f, 0.f), 1.f);
    // From behind the reflectance counts as 0: (1 - |c|)^5.
    const float c = 0.6f;
    // With c = 0.6 the power term is 0.4^5 = 0.01024. From behind, that is the whole result; from
    // the front, x becomes 0.5 + 0.5 * 0.01024 = 0.50512. The 7 in w must not reach the result,
    // whose w is 1.
    const float4 fromBehind = fresnelSchlickImpl(nullptr, dirFromCos(c), n, f4(0.5f, 0.2f, 0.9f, 7.f));
    const float p = std::pow(1.f - c, 5.f);
    expectF4(fromBehind, f4(p, p, p, 1.f), 1e-6f);
    const float4 front = fresnelSchlickImpl(nullptr, dirFromCos(-c), n, f4(0.5f, 0.2f, 0.9f, 7.f));
    EXPECT_NEAR(front.x, 0.5f + 0.5f * p, 1e-6f);

    EXPECT_NEAR(mx_fresnel_dielectric(1.f, 1.5f), 0.04f, 1e-6f);
    EXPECT_EQ(mx_fresnel_dielectric(0.3f, 0.f), 1.f);
    EXPECT_EQ(mx_fresnel_dielectric(-0.1f, 1.5f), 1.f);
    EXPECT_EQ(mx_fresnel_dielectric(0.1f, 0.5f), 1.f); // total internal reflection
    // This function takes a cosine and a relative index, so leaving the medium is expressed as 1 /
    // 1.5 and entering as 1.5. Both directions are checked against fresnelImpl, which reads the
    // side from the sign of the cosine.
    EXPECT_NEAR(mx_fresnel_dielectric(std::cos(0.6f), 1.f / 1.5f), inside, 1e-5f);
    EXPECT_NEAR(mx_fresnel_dielectric(std::cos(0.6f), 1.5f), fresnelImpl(nullptr, dirFromCos(-std::cos(0.6f)), n, ior).x, 1e-5f);
    // A conductor with k = 0 is the dielectric at normal incidence.
    EXPECT_NEAR(mx_fresnel_conductor(1.f, ior, s4(0.f)).x, 0.04f, 1e-6f);
    expectF4(mx_fresnel_schlick(1.f, s4(0.1f), s4(0.9f), 5.f), s4(0.1f), 1e-6f);
    // The cosine has to be clamped to 0, which yields the grazing colour 0.9. Unclamped, (1 + 3)^5
    // = 1024 would blow the result up.
    expectF4(mx_fresnel_schlick(-3.f, s4(0.1f), s4(0.9f), 5.f), s4(0.9f), 1e-6f);
}

TEST(KernelShaderNodes, ArtisticConductorParametersRoundTrip)
{
    // The mapping returns n, k whose conductor reflectance at normal
    // incidence is the reflectivity asked for.
    for (float r : {0.05f, 0.5f, 0.9f})
        for (float e : {0.f, 0.5f, 1.f})
        {
            float4 eta, kappa;
            artistic2complexIor(s4(r), s4(e), &eta, &kappa);
            EXPECT_EQ(eta.w, 0.f);
            EXPECT_EQ(kappa.w, 0.f);
            // The second parameter may change n and k, but not the reflectance at normal
            // incidence, so one r is expected for all three values of e. The streamed pair names
            // the failing combination.
            EXPECT_NEAR(mx_fresnel_conductor(1.f, eta, kappa).x, r, 2e-5f) << r << " " << e;
        }
    float4 eta, kappa;
    artistic2complexIor(s4(1.f), s4(0.f), &eta, &kappa);
    // Only finiteness is asked for at reflectivity 1: the usual form of this mapping divides by 1
    // - sqrt(r), which is 0 there unless r is held below 1.
    EXPECT_TRUE(std::isfinite(eta.x) && std::isfinite(kappa.x));
}

// Describes a flat surface in the xy plane with tangents along x and y, and an incoming ray
// slanting down onto it. Tests take a fresh copy because the bump stages write to the inputs.
ShaderInputs flatInputs()
{
    ShaderInputs in;
    // Fields not set below, the cone among them, start at 0. The last bump case relies on this for
    // its cone without width.
    std::memset(&in, 0, sizeof in);
    in.m_ns = f4(0, 0, 1, 0);
    in.m_ng = f4(0, 0, 1, 0);
    in.m_dpdu = f4(1, 0, 0, 0);
    in.m_dpdv = f4(0, 1, 0, 0);
    in.m_inVec = normalize3(f4(0.3f, 0.2f, -1.f, 0.f));
    return in;
}

TEST(KernelShaderNodes, NormalAndBumpMapping)
{
    ShaderInputs in = flatInputs();
    // A texel decodes as 2t - 1 in x, y and z, so (0.5, 0.5, 1) is the straight normal (0, 0, 1).
    // In the next check a strength of 0 gives the shading normal whatever the texel holds.
    expectF4(normalmapImpl(f4(0.5f, 0.5f, 1.f, 1.f), 1.f, s4(0.f), &in), in.m_ns, 1e-6f);
    expectF4(normalmapImpl(f4(0.9f, 0.1f, 0.7f, 1.f), 0.f, s4(0.f), &in), in.m_ns, 1e-6f);
    in.m_inVec = f4(0, 0, -1, 0);
    // The texel decodes to (0.5, 0, 1) with length 1.118, hence 0.4472 and 0.8944. The ray now
    // comes straight down and mirrors to (0.8, 0, 0.6), above the surface, so no correction
    // disturbs the expected value.
    expectF4(normalmapImpl(f4(0.75f, 0.5f, 1.f, 1.f), 1.f, s4(0.f), &in), f4(0.4472136f, 0, 0.8944272f, 0), 1e-5f);
    // A normal tilted so far that the mirror direction would go below the
    // surface is pulled back: the reflected ray leaves above it.
    in.m_inVec = normalize3(f4(1.f, 0.f, -0.2f, 0.f));
    const float4 adapted = normalmapImpl(f4(1.f, 0.5f, 0.5f, 1.f), 0.05f, s4(0.f), &in);
    const float4 i = in.m_inVec;
    const float4 r = i - adapted * (2.f * dot3F4(adapted, i));
    // The check is on the property, not on one exact vector: r is the mirror direction about the
    // returned normal, and the small negative bound leaves room for a ray grazing the surface.
    EXPECT_GE(dot3F4(r, in.m_ng), -1e-5f);
    EXPECT_NEAR(length3(adapted), 1.f, 1e-5f);

    // Bump: stages 0 and 1 move u then v by the footprint, stage 2 restores
    // the uv and tilts against the height gradient.
    in = flatInputs();
    in.cone.width = 0.01f;
    in.cone.m_ta_pa = 4.f; // footprint 0.02
    const float4 org = f4(0.25f, 0.5f, 0.f, 0.f);
    (void)bumpmapImpl(0, 1.f, org, s4(0), s4(0), s4(0), &in);
    float4 uv = makeFloat4From4Halfs(in.m_uv);
    // The uv is stored in half precision, which cannot hold 0.27 exactly, hence the wide
    // tolerance.
    EXPECT_NEAR(uv.x, 0.27f, 1e-3f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-3f);
    (void)bumpmapImpl(1, 1.f, org, s4(0), s4(0), s4(0), &in);
    uv = makeFloat4From4Halfs(in.m_uv);
    // Stage 1 starts from org again and not from the uv that stage 0 left, so u is back at 0.25
    // while v moves.
    EXPECT_NEAR(uv.x, 0.25f, 1e-3f);
    EXPECT_NEAR(uv.y, 0.52f, 1e-3f);
    // Only the middle height is 1. It acts as the sample moved along u, so the surface rises
    // towards +x and v adds no tilt.
    const float4 bumped = bumpmapImpl(2, 1.f, org, s4(0.f), s4(1.f), s4(0.f), &in);
    uv = makeFloat4From4Halfs(in.m_uv);
    // Exact comparison works because 0.25 and 0.5 are both representable in half precision.
    EXPECT_EQ(uv.x, 0.25f);
    EXPECT_EQ(uv.y, 0.5f);
    // dpdu' = (1, 0, 0) + 0.02 / 0.02 (0, 0, 1): the normal leans to -x.
    expectF4(bumped, normalize3(f4(-1.f, 0.f, 1.f, 0.f)), 1e-5f);
    // A shading normal behind m_ng keeps the result on its side.
    in.m_ns = f4(0, 0, -1, 0);
    EXPECT_LT(dot3F4(bumpmapImpl(2, 1.f, org, s4(0.f), s4(1.f), s4(0.f), &in), in.m_ng), 0.f);
    // A cone without width still moves by 1/512.
    in = flatInputs();
    (void)bumpmapImpl(0, 1.f, org, s4(0), s4(0), s4(0), &in);
    // The step is 1/512 = 0.001953125, and the tolerance is about a tenth of it, so a uv that did
    // not move would fail.
    EXPECT_NEAR(makeFloat4From4Halfs(in.m_uv).x, 0.25f + 0.001953125f, 2e-4f);
}

TEST(KernelShaderNodes, CheckerAndRoughness)
{
    EXPECT_EQ(checkerImpl(f4(0.01f, 0.01f, 0, 0)).x, 1.f);
    EXPECT_EQ(checkerImpl(f4(0.13f, 0.01f, 0, 0)).x, 0.f);
    // Truncating -0.01 towards zero would place it in cell 0 and give 1, repeating the colour
    // across the axis. With both coordinates negative the sum is -2, which is even, so the result
    // is 1 again.
    EXPECT_EQ(checkerImpl(f4(-0.01f, 0.01f, 0, 0)).x, 0.f); // floor sum -1: odd
    EXPECT_EQ(checkerImpl(f4(-0.01f, -0.01f, 0, 0)).w, 1.f);

    const float4 ra = roughnessAnisotropy(0.5f, 0.f);
    expectF4(ra, f4(0.25f, 0.25f, 0.25f, 0.f));
    // The adjustment takes square roots, turning the squared 0.25 back into 0.5. An input whose z
    // is 0 passes through unchanged, as the next check shows.
    expectF4(mx_adjust_roughness(ra), f4(0.5f, 0.5f, 0.f, 0.f));
    expectF4(mx_adjust_roughness(f4(0.3f, 0.4f, 0.f, 0.7f)), f4(0.3f, 0.4f, 0.f, 0.7f));
    const float4 an = roughnessAnisotropy(0.5f, 0.75f);
    // The roughness is squared to 0.25 and the aspect is sqrt(1 - 0.75) = 0.5, so x = 0.25 / 0.5
    // and y = 0.25 * 0.5, while z keeps the plain square.
    expectF4(an, f4(0.5f, 0.125f, 0.25f, 0.f));
    EXPECT_EQ(roughnessAnisotropy(2.f, 5.f).x, 1.f);
    // Zero roughness leaves FLT_EPSILON in z instead of 0, which keeps it distinct from the z = 0
    // input that mx_adjust_roughness passes through.
    EXPECT_NEAR(roughnessAnisotropy(0.f, 0.f).z, FLT_EPSILON, 1e-12f);
}

TEST(KernelShaderNodes, ColourConversionsRemapAndRotation)
{
    expectF4(rgb2hsv(f4(1, 0, 0, 0.3f)), f4(0, 1, 1, 0.3f));
    // Black has neither hue nor saturation; both must come out as 0 and not as the NaN of 0 / 0.
    expectF4(rgb2hsv(f4(0, 0, 0, 0.3f)), f4(0, 0, 0, 0.3f));
    expectF4(rgb2hsv(f4(0, 1, 0, 1)), f4(1.f / 3.f, 1, 1, 1));
    expectF4(rgb2hsv(f4(0, 0, 0.5f, 1)), f4(2.f / 3.f, 1, 0.5f, 1));
    expectF4(hsv2rgb(f4(1, 1, 1, 0.7f)), f4(1, 0, 0, 0.7f));
    expectF4(hsv2rgb(f4(0.5f, 0, 0.4f, 1)), f4(0.4f, 0.4f, 0.4f, 1));
    // Hue 1 wraps round to red, but a negative hue does not wrap: it gives black, as does NaN,
    // with w kept.
    expectF4(hsv2rgb(f4(-0.5f, 1, 1, 1)), f4(0, 0, 0, 1));
    expectF4(hsv2rgb(f4(kNaN, 1, 1, 1)), f4(0, 0, 0, 1));
    // Round trips through every sector.
    for (float h = 0.01f; h < 1.f; h += 0.07f)
    {
        // Saturation and value stay above 0 because a grey or black colour loses its hue and could
        // not make the trip back. The step of 0.07 puts at least two samples into each sector of
        // width 1/6.
        const float4 hsv = f4(h, 0.6f, 0.8f, 0.5f);
        expectF4(rgb2hsv(hsv2rgb(hsv)), hsv, 1e-5f);
    }

    expectF4(rgb2luminance(f4(1, 1, 1, 0.25f), s4(1.f)), f4(1.0000583f, 1.0000583f, 1.0000583f, 0.25f), 1e-6f);
    // Pure green exposes the built-in green weight, used when the second argument is all ones.
    // With 0.5 in its w, the same ones act as plain weights: 1 + 2 + 3 = 6.
    expectF4(rgb2luminance(f4(0, 1, 0, 0), s4(1.f)), f4(0.6740818f, 0.6740818f, 0.6740818f, 0), 1e-7f);
    expectF4(rgb2luminance(f4(1, 2, 3, 0), f4(1, 1, 1, 0.5f)), f4(6, 6, 6, 0));

    EXPECT_FLOAT_EQ(remap(0.5f, 0.f, 1.f, 10.f, 20.f), 15.f);
    // The output range may run downwards: (3 - 2) / (4 - 2) = 0.5, and 0.5 * (-1 - 0) = -0.5. An
    // empty input range is not guarded and divides by 0.
    EXPECT_FLOAT_EQ(remap(3.f, 2.f, 4.f, 0.f, -1.f), -0.5f);
    EXPECT_FALSE(std::isfinite(remap(3.f, 2.f, 2.f, 0.f, 1.f)));

    // The angle is in degrees. An axis of all ones stands for the default, +y, which takes +x to
    // -z; a real (1, 1, 1) axis would give a different vector. The second axis has length 2 and
    // must be normalised to give a unit result.
    expectF4(rotate3d(f4(1, 0, 0, 0), 90.f, s4(1.f)), f4(0, 0, -1, 0), 1e-6f);
    expectF4(rotate3d(f4(1, 0, 0, 0), 90.f, f4(0, 0, 2, 0)), f4(0, 1, 0, 0), 1e-6f);
}
} // namespace
} // namespace nexttest
