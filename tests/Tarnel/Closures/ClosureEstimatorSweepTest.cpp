// Every lobe's sampler against its own value: over a sweep of roughness and
// view angles, the mean sampled weight value x |cos| / pdf equals the
// integral of value x |cos| computed by quadrature, and that integral (the
// energy a unit colour scatters) is at most 1. The lobes are reached through
// the closure dispatcher, as the path tracers reach them, in the C++ build
// and in the same text compiled for the OpenCL device.
#include "ClKernels/ClosureDispatch.h"
#include "ClosureTestSupport.h"
#include "ClKernels/EmbeddedSources.h"
#include "TarnelTestSupport.h"
#include "kvn/Launcher.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace Tarnel::SharedImplementation;
using namespace Tarnel::gm;
using closuretest::kNormal;
using closuretest::kTangent;
using closuretest::TestRng;
using Tarnel::float4;
using Tarnel::make_float4;

constexpr double kSweepPi = 3.14159265358979323846;

// One lobe of the sweep: its closure kind, how the swept roughness enters
// its record, whether it transmits, and the width of its peak for the
// quadrature (0: a broad lobe).
struct SweepLobe
{
    const char* name;
    int type;
    float ior;
    bool transmits;
    bool viewBelow; // the view arrives from below the normal
};

const SweepLobe kSweepLobes[] = {
    {"Lambert", BRDF_LAMBERT, 1.5f, false, false},
    {"OrenNayar", BRDF_DIFFUSE_ORENNAYAR, 1.5f, false, false},
    {"GGX", BRDF_MICROFACET, 1.5f, false, false},
    {"Beckmann", BRDF_MICROFACET_BECKMANN, 1.5f, false, false},
    {"BlinnPhong", BRDF_PHONG, 1.5f, false, false},
    {"Ward", BRDF_WARD, 1.5f, false, false},
    {"AnisoReflection", BRDF_MICROFACET_ANISOTROPIC_REFLECTION, 1.5f, false, false},
    {"AnisoRefraction", BRDF_MICROFACET_ANISOTROPIC_REFRACTION, 1.5f, true, false},
    {"AnisoRefractionOut", BRDF_MICROFACET_ANISOTROPIC_REFRACTION, 1.f / 1.5f, true, false},
    {"Refraction", BRDF_MICROFACET_REFRACTION, 1.5f, true, false},
    {"RefractionOut", BRDF_MICROFACET_REFRACTION, 1.f / 1.5f, true, false},
    {"RefractionFromBelow", BRDF_MICROFACET_REFRACTION, 1.5f, true, true},
    {"DiffuseRefraction", BRDF_LAMBERT_REFRACTION, 1.5f, true, false},
};
const float kSweepRoughness[] = {0.05f, 0.3f, 0.6f, 1.f};
const float kSweepViewDegrees[] = {0.f, 30.f, 60.f, 80.f, 89.f};

struct SweepCase
{
    const SweepLobe* lobe;
    float roughness;
    float viewDegrees;
    ClosureParams record;
    float4 inVec;
    std::string name() const
    {
        return std::string(lobe->name) + " roughness " + std::to_string(roughness) + " view " +
               std::to_string(viewDegrees);
    }
};

std::vector<SweepCase> sweepCases()
{
    std::vector<SweepCase> cases;
    for (const SweepLobe& lobe : kSweepLobes)
        for (float r : kSweepRoughness)
            for (float deg : kSweepViewDegrees)
            {
                SweepCase c{&lobe, r, deg, {}, {}};
                ClosureParams& p = c.record;
                ClosureParamsInit(&p);
                p.m_type = lobe.type;
                p.m_pdf = 1.f;
                setCoeffAndN(&p, make_float4(1.f, 1.f, 1.f, 0.f), kNormal);
                if (lobe.type == BRDF_DIFFUSE_ORENNAYAR)
                    p.m_params.m_diffuse.m_roughness = r;
                else if (lobe.type == BRDF_WARD)
                {
                    p.m_params.m_ward.m_tangent = kTangent;
                    p.m_params.m_ward.m_roughnessX = r;
                    p.m_params.m_ward.m_roughnessY = 0.5f * r;
                    p.m_params.m_ward.m_rotation = 0.3f;
                }
                else
                {
                    p.m_params.m_microfacet.m_ior = lobe.ior;
                    p.m_params.m_microfacet.m_roughness = r;
                    p.m_params.m_microfacet.m_anisotropic = 0.6f;
                    p.m_params.m_microfacet.m_rotation = 0.1f;
                    p.m_params.m_microfacet.m_tangent = kTangent;
                    p.m_params.m_microfacet.m_caustics = 1.f;
                }
                c.inVec = closuretest::arrivingFrom(deg, 20.f);
                if (lobe.viewBelow) c.inVec.z = -c.inVec.z;
                cases.push_back(c);
            }
    return cases;
}

// The width of a lobe's peak in radians of the scattered direction, which
// sets how closely the quadrature clusters its points about the peak.
double sweepPeakWidth(const SweepCase& c)
{
    const double r = c.roughness;
    switch (c.lobe->type)
    {
    case BRDF_MICROFACET:
    case BRDF_MICROFACET_BECKMANN:
    case BRDF_PHONG: return std::max(1e-3, r * r);
    case BRDF_MICROFACET_ANISOTROPIC_REFLECTION:
    case BRDF_MICROFACET_ANISOTROPIC_REFRACTION: return std::max(1e-3, 0.5 * r * r);
    case BRDF_WARD: return 0.5 * r;
    case BRDF_MICROFACET_REFRACTION: return r;
    default: return 1.0;
    }
}

// Where the lobe peaks: the mirror direction, the refracted direction of the
// macro surface (the normal's far side on total reflection), or the normal.
float4 sweepPeakAxis(const SweepCase& c)
{
    const float4 wo = -c.inVec;
    const float side = wo.z >= 0.f ? 1.f : -1.f;
    if (c.lobe->type == BRDF_LAMBERT || c.lobe->type == BRDF_DIFFUSE_ORENNAYAR)
        return make_float4(0.f, 0.f, side, 0.f);
    if (c.lobe->type == BRDF_LAMBERT_REFRACTION) return make_float4(0.f, 0.f, -side, 0.f);
    if (!c.lobe->transmits) return make_float4(-wo.x, -wo.y, wo.z, 0.f);
    const double eta = side > 0.f ? 1.0 / c.lobe->ior : c.lobe->ior; // n_view / n_far
    const double s2 = eta * eta * (1.0 - double(wo.z) * wo.z);
    if (s2 >= 1.0) return make_float4(0.f, 0.f, -side, 0.f);
    return Tarnel::normalize3(make_float4(static_cast<float>(-eta * wo.x), static_cast<float>(-eta * wo.y),
                                          static_cast<float>(-side * std::sqrt(1.0 - s2)), 0.f));
}

// The integral of value x |cos| over the sphere, by the midpoint rule in
// (s, phi) about the peak axis, with the polar angle 2 atan(w tan(pi s / 2))
// clustering half the points within about 2w of the axis.
double sweepQuadrature(const SweepCase& c, int ns = 768, int nphi = 384)
{
    const float4 axis = sweepPeakAxis(c);
    float4 t, b;
    getBasis(axis, &t, &b);
    const double w = sweepPeakWidth(c);
    double sum = 0;
    for (int i = 0; i < ns; ++i)
    {
        const double s = (i + 0.5) / ns;
        const double q = std::tan(0.5 * kSweepPi * s);
        const double theta = 2.0 * std::atan(w * q);
        const double dTheta = 2.0 * w * 0.5 * kSweepPi * (1.0 + q * q) / (1.0 + w * w * q * q);
        const double st = std::sin(theta), ct = std::cos(theta);
        double row = 0;
        for (int j = 0; j < nphi; ++j)
        {
            const double phi = 2.0 * kSweepPi * (j + 0.5) / nphi;
            const float4 d = Tarnel::normalize3(static_cast<float>(st * std::cos(phi)) * t +
                                                static_cast<float>(st * std::sin(phi)) * b + static_cast<float>(ct) * axis);
            const bool far = d.z * c.inVec.z > 0.f; // on the side away from the view
            if (far != c.lobe->transmits) continue;
            row += closureParamsExec(&c.record, c.inVec, d, false).x * std::fabs(d.z);
        }
        sum += row * st * dTheta;
    }
    return sum * (1.0 / ns) * (2.0 * kSweepPi / nphi);
}

// The sampled weight of one draw; directions on the wrong side (that the
// path tracers discard) count 0.
struct SweepMoments
{
    double sum = 0, sum2 = 0;
    long count = 0;
    double mean() const { return sum / count; }
    double stdErr() const { return std::sqrt(std::max(0.0, sum2 / count - mean() * mean()) / count); }
};

constexpr int kSweepSamples = 60000;

SweepMoments sweepOnCpu(const SweepCase& c, uint32_t seed)
{
    TestRng rng(seed);
    SweepMoments m;
    const float4 ng = make_float4(0.f, 0.f, c.inVec.z < 0.f ? 1.f : -1.f, 0.f);
    for (int i = 0; i < kSweepSamples; ++i)
    {
        float4 out = make_float4(0.f, 0.f, 0.f, 0.f);
        float pdf = 0.f;
        const float4 v = closureParamsSample(&c.record, c.inVec, &out, &pdf, &rng, ng);
        double w = 0;
        const bool far = out.z * c.inVec.z > 0.f;
        if (pdf > 0.f && far == c.lobe->transmits) w = v.x * std::fabs(out.z) / pdf;
        m.sum += w;
        m.sum2 += w * w;
        ++m.count;
    }
    return m;
}

// The two models whose own formulas reflect more than they receive at
// grazing views: Oren-Nayar's tangent terms (up to about 5% at 80 to 89 degrees)
// and Blinn-Phong's Beckmann-style shadowing at low exponents (up to about
// 30% at roughness 1 and 89 degrees). Their samplers still match them.
bool exceedsUnitEnergy(const SweepCase& c)
{
    return (c.lobe->type == BRDF_DIFFUSE_ORENNAYAR && c.viewDegrees >= 80.f) ||
           (c.lobe->type == BRDF_PHONG && c.viewDegrees >= 80.f && c.roughness >= 0.6f);
}

// Compares one device's means with the quadrature of every case.
void expectSweepAgrees(const std::vector<SweepCase>& cases, const std::vector<SweepMoments>& sampled, const char* device)
{
    int checked = 0;
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const double ref = sweepQuadrature(cases[k]);
        const SweepMoments& m = sampled[k];
        if (!exceedsUnitEnergy(cases[k]))
        {
            EXPECT_LE(ref, 1.0 + 1e-2) << device << " energy above 1: " << cases[k].name();
        }
        // Within 1% of the integral (an absolute floor for lobes that send
        // almost nothing, e.g. refraction near total reflection), with room
        // for the sampling noise, which must itself stay small.
        const double tol = 0.01 * std::max(ref, 0.02) + 3.0 * m.stdErr();
        EXPECT_NEAR(m.mean(), ref, tol) << device << " " << cases[k].name() << " (noise " << m.stdErr() << ")";
        EXPECT_LT(m.stdErr(), 0.015 * std::max(ref, 0.1)) << device << " " << cases[k].name();
        checked += ref > 0.05;
    }
    EXPECT_GT(checked, static_cast<int>(cases.size()) * 3 / 4);
}

TEST(ClosureEstimatorSweep, SampledWeightsMatchQuadratureOnTheCpu)
{
    const std::vector<SweepCase> cases = sweepCases();
    std::vector<SweepMoments> sampled;
    for (size_t k = 0; k < cases.size(); ++k) sampled.push_back(sweepOnCpu(cases[k], 1000u + static_cast<uint32_t>(k)));
    expectSweepAgrees(cases, sampled, "cpu");
}

// The device program: a small counter-based generator standing in for the
// path tracer's random state, the closure text with every closure kind
// compiled in, and one kernel that sums sampled weights per case.
constexpr const char* kSweepPrelude = R"CL(
#define USE_SQUARED_ROUGHNESS 1
#define BRDF1
#define BRDF2
#define BRDF8
#define BRDF10
#define BRDF11
#define BRDF14
#define BRDF17
#define BRDF18
#define BRDF19
#define BRDF20
typedef struct { uint s; } SweepRng;
static inline float sweepDraw(SweepRng* r)
{
    r->s = r->s * 747796405u + 2891336453u;
    uint w = ((r->s >> ((r->s >> 28u) + 4u)) ^ r->s) * 277803737u;
    w = (w >> 22u) ^ w;
    return (float)(w >> 8) * (1.f / 16777216.f);
}
static inline float2 sweepDraw2(SweepRng* r) { float a = sweepDraw(r); float b = sweepDraw(r); return (float2)(a, b); }
#define CLOSURE_RNG SweepRng*
#define CLOSURE_DRAW(r) sweepDraw(r)
#define CLOSURE_DRAW2(r) sweepDraw2(r)
)CL";

constexpr const char* kSweepKernel = R"CL(
__kernel void closureSweep(__global const ClosureParams* cases, __global const float4* views,
                           __global const int* transmits, int perItem, int itemsPerCase, int nCases,
                           __global float2* sums)
{
    int id = get_global_id(0);
    if (id >= nCases * itemsPerCase) return;
    int c = id / itemsPerCase;
    ClosureParams p = cases[c];
    float4 inVec = views[c];
    float4 ng = (float4)(0.f, 0.f, inVec.z < 0.f ? 1.f : -1.f, 0.f);
    SweepRng rng;
    rng.s = (uint)id * 2654435761u + 12345u;
    float s = 0.f, s2 = 0.f;
    for (int i = 0; i < perItem; ++i)
    {
        float4 o = (float4)(0.f);
        float pdf = 0.f;
        float4 v = closureParamsSample(&p, inVec, &o, &pdf, &rng, ng);
        int far = o.z * inVec.z > 0.f;
        float w = (pdf > 0.f && far == transmits[c]) ? v.x * fabs(o.z) / pdf : 0.f;
        s += w;
        s2 += w * w;
    }
    sums[id] = (float2)(s, s2);
}
)CL";

using ClosureEstimatorSweepDevice = kvntest::ClFixture;

TEST_F(ClosureEstimatorSweepDevice, SampledWeightsMatchQuadratureOnTheDevice)
{
    const std::string text =
        std::string(kSweepPrelude) +
        Tarnel::ClKernels::program({"ClCompat.h", "MaterialTypes.h", "ClosureCommon.h", "ClosuresMicrofacet.h",
                                    "ClosuresMicrofacetAniso.h", "ClosuresDiffuse.h", "ShaderInputsCL.h",
                                    "ClosureParams.h", "MaterialStack.h", "ClosureDispatch.h"}) +
        kSweepKernel;
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelTest/ClosureSweep", "closureSweep", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    const std::vector<SweepCase> cases = sweepCases();
    const int nCases = static_cast<int>(cases.size());
    const int perItem = 250, itemsPerCase = kSweepSamples / perItem;
    std::vector<ClosureParams> records;
    std::vector<float4> views;
    std::vector<int> transmits;
    for (const SweepCase& c : cases)
    {
        records.push_back(c.record);
        views.push_back(c.inVec);
        transmits.push_back(c.lobe->transmits ? 1 : 0);
    }
    const int n = nCases * itemsPerCase;
    kvn::Buffer<ClosureParams> recBuf;
    kvn::Buffer<float4> viewBuf;
    kvn::Buffer<int> sideBuf;
    kvn::Buffer<Tarnel::float2> sumBuf;
    recBuf.allocate(m_device.get(), nCases);
    viewBuf.allocate(m_device.get(), nCases);
    sideBuf.allocate(m_device.get(), nCases);
    sumBuf.allocate(m_device.get(), n);
    m_device->copyH2D(&recBuf, records.data(), static_cast<int64_t>(records.size() * sizeof(ClosureParams)), 0, nullptr);
    m_device->copyH2D(&viewBuf, views.data(), static_cast<int64_t>(views.size() * sizeof(float4)), 0, nullptr);
    m_device->copyH2D(&sideBuf, transmits.data(), static_cast<int64_t>(transmits.size() * sizeof(int)), 0, nullptr);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&recBuf, 0}, {&viewBuf, 0}, {&sideBuf, 0}};
    launcher.setBuffers(buffers, 3);
    launcher.setConst(perItem);
    launcher.setConst(itemsPerCase);
    launcher.setConst(nCases);
    const kvn::BufferInfo out[] = {{&sumBuf, 0}};
    launcher.setBuffers(out, 1);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<Tarnel::float2> sums(static_cast<size_t>(n));
    m_device->copyD2H(sums.data(), &sumBuf, static_cast<int64_t>(sums.size() * sizeof(Tarnel::float2)), 0, nullptr);
    m_device->waitForCompletion();

    std::vector<SweepMoments> sampled(cases.size());
    for (int i = 0; i < n; ++i)
    {
        SweepMoments& m = sampled[static_cast<size_t>(i / itemsPerCase)];
        m.sum += sums[static_cast<size_t>(i)].x;
        m.sum2 += sums[static_cast<size_t>(i)].y;
        m.count += perItem;
    }
    expectSweepAgrees(cases, sampled, "device");
}
} // namespace
