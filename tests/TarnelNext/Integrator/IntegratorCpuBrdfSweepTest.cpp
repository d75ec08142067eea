// The BRDF sample of the CPU path loop is an unbiased estimator: for every
// closure kind, roughnesses 0.05 to 1 and incoming angles up to grazing, the
// mean sampled weight equals the integral of value times cosine over the
// sphere, computed by quadrature; and no weight is NaN or infinite.
#include "Integrator/IntegratorCpu/IntegratorCpuPathState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace TarnelNext;

const float4 kUp{0.f, 0.f, 1.f, 0.f};

ClosureParams sweepClosure(u32 type, float roughness)
{
    ClosureParams c{};
    const float4 one{1.f, 1.f, 1.f, 1.f};
    const float4 tangent{1.f, 0.f, 0.f, 0.f};
    switch (type)
    {
    case NODE_CLOSURE_MICROFACET:
        setClosureMf(&c, one, one, kUp, 1.5f, roughness, 0.f, 0.f, tangent);
        break;
    case NODE_CLOSURE_MICROFACET_REFRACTION:
        setClosureMft(&c, one, one, kUp, 1.5f, roughness, 0.f, 0.f, tangent);
        break;
    default:
        setClosureDiffuse(&c, one, one, kUp, type, roughness);
        break;
    }
    return c;
}

// fcos of the closure towards w with the side rule of the loop.
float sweepValue(const ClosureParams& c, float4 inVec, float4 w)
{
    float4 f = brdfWithType(brdfEval(&c, inVec, w), c.m_type);
    brdf_clampFcos(1, inVec, w, kUp, &f);
    return f.x;
}

// Quadrature over the sphere in polar coordinates about `centre`, with
// points crowded towards it (theta = pi t^3) so that narrow lobes are
// resolved.
double sweepIntegral(const ClosureParams& c, float4 inVec, float4 centre)
{
    float4 a, b;
    getBasis(centre, a, b);
    const int nt = 480, np = 320;
    double sum = 0.0;
    for (int i = 0; i < nt; ++i)
    {
        const double t = (i + 0.5) / nt;
        const double theta = M_PI * t * t * t, dtheta = 3.0 * M_PI * t * t / nt;
        const double st = std::sin(theta), ct = std::cos(theta);
        for (int j = 0; j < np; ++j)
        {
            const double phi = 2.0 * M_PI * (j + 0.5) / np;
            const float4 w = normalize3(a * float(st * std::cos(phi)) + b * float(st * std::sin(phi)) + centre * float(ct));
            sum += double(sweepValue(c, inVec, w)) * st * dtheta * (2.0 * M_PI / np);
        }
    }
    return sum;
}

TEST(NextCpuBrdfSweep, MeanSampledWeightIsTheIntegralOfValueTimesCosine)
{
    const u32 types[] = {NODE_CLOSURE_DIFFUSE, NODE_CLOSURE_DIFFUSE_REFRACTION, NODE_CLOSURE_DIFFUSE_OREN_NAYAR,
                         NODE_CLOSURE_MICROFACET, NODE_CLOSURE_MICROFACET_REFRACTION};
    const float roughness[] = {0.05f, 0.25f, 0.5f, 1.f};
    const float degrees[] = {0.f, 15.f, 30.f, 45.f, 60.f, 70.f, 80.f, 89.5f};
    const int m = 96; // m x m stratified samples
    for (const u32 type : types)
        for (const float r : roughness)
            for (const float deg : degrees)
            {
                const float th = deg * float(M_PI) / 180.f;
                const float4 inVec{-std::sin(th), 0.f, -std::cos(th), 0.f};
                ClosureParams c = sweepClosure(type, r);
                cpuPathPickPdfs(&c, 1);
                double sum = 0.0;
                bool finite = true;
                uint32_t state = 12345u;
                for (int i = 0; i < m; ++i)
                    for (int j = 0; j < m; ++j)
                    {
                        state = state * 1664525u + 1013904223u;
                        const float jx = float(state >> 8) / 16777216.f;
                        state = state * 1664525u + 1013904223u;
                        const float jy = float(state >> 8) / 16777216.f;
                        const float2 xi{(float(i) + jx) / float(m), (float(j) + jy) / float(m)};
                        float4 fcos[MAX_CLOSURES];
                        float pdf = 0.f;
                        u32 picked = 0, index = 0;
                        float4 out{0.f, 0.f, 0.f, 0.f};
                        const float4 nc = getNG(&c);
                        const float4 w =
                            cpuPathSampleBrdf(&c, &nc, 1, inVec, kUp, xi, 0.5f, fcos, pdf, picked, index, out);
                        finite = finite && std::isfinite(w.x) && std::isfinite(pdf);
                        if (pdf != 0.f && std::isfinite(w.x)) sum += w.x;
                    }
                const double mean = sum / double(m * m);
                // The lobe's centre: the mirror direction, or the refracted one.
                float4 centre = inVec - kUp * (2.f * dot3F4(kUp, inVec));
                if (type == NODE_CLOSURE_MICROFACET_REFRACTION)
                {
                    u32 tir = 0;
                    fresnelRefraction(inVec, kUp, 1.5f, &centre, &tir);
                    centre = normalize3(centre);
                }
                else if (type == NODE_CLOSURE_DIFFUSE_REFRACTION)
                    centre = -kUp;
                const double exact = sweepIntegral(c, inVec, centre);
                const std::string what = "type " + std::to_string(type) + " roughness " + std::to_string(r) +
                                         " angle " + std::to_string(deg);
                EXPECT_TRUE(finite) << what;
                // At grazing incidence only finiteness is asked: the lobe is
                // cut by the horizon within a fraction of a degree.
                if (deg <= 80.f)
                {
                    EXPECT_NEAR(mean, exact, 0.01 * exact + 2e-3) << what;
                }
            }
}

// A reflection draw that crosses the geometric surface (shading normal
// tilted away from it) ends the path with pdf 0; every other draw keeps the
// sampler's direction (and mostly a positive pdf: the mixture density of a
// direction below the shading normal is 0).
TEST(NextCpuBrdfSweep, DrawsAcrossTheGeometricSurfaceEndThePath)
{
    ClosureParams c{};
    const float4 one{1.f, 1.f, 1.f, 1.f};
    const float4 tilted = normalize3(float4{0.6f, 0.f, 0.8f, 0.f});
    setClosureMf(&c, one, one, tilted, 1.f, 0.9f, 0.f, 0.f, kUp);
    cpuPathPickPdfs(&c, 1);
    const float4 inVec = -normalize3(float4{-0.2f, 0.f, 0.3f, 0.f});
    int crossed = 0, kept = 0;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j)
        {
            const float2 xi{(float(i) + 0.5f) / 64.f, (float(j) + 0.5f) / 64.f};
            float4 raw{0.f, 0.f, 0.f, 0.f};
            float rawPdf = 0.f;
            const ClosureMicrofacetParams& mf = c.m_params.m_microfacet;
            mfSample(0, 1.f, loadHalf(mf.m_roughness), loadHalf(mf.m_anisotropic), decodeDir32(mf.m_tangents),
                     loadHalf(mf.m_rotation), getNG(&c), inVec, &raw, &rawPdf, xi.x, xi.y);
            float4 fcos[MAX_CLOSURES];
            float pdf = -1.f;
            u32 type = 0, index = 0;
            float4 out{0.f, 0.f, 0.f, 0.f};
            const float4 nc = getNG(&c);
            const float4 w = cpuPathSampleBrdf(&c, &nc, 1, inVec, kUp, xi, 0.5f, fcos, pdf, type, index, out);
            if (rawPdf == 0.f) continue;
            if (dot3F4(kUp, -inVec) * dot3F4(kUp, raw) < 0.f)
            {
                ++crossed;
                ASSERT_EQ(pdf, 0.f) << i << " " << j;
                ASSERT_EQ(w.x, 0.f);
            }
            else
            {
                if (pdf > 0.f) ++kept;
                const float4 d = normalize3(raw);
                ASSERT_EQ(out.x, d.x);
                ASSERT_EQ(out.y, d.y);
                ASSERT_EQ(out.z, d.z);
            }
        }
    EXPECT_GT(crossed, 0);
    EXPECT_GT(kept, 0);
}
} // namespace
