// Sampling the chosen light in the host build: per light kind the pdf that
// Light_sample returns equals Light_evaluate's for the same point, Monte
// Carlo irradiance from an emitting triangle matches the polygon formula,
// back faces count only from behind, and the degenerate faces keep finite
// values.
#include "SmallMeshFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace nexttest::lightsample
{
namespace
{
using namespace TarnelNext;

float4 v(float x, float y, float z, float w = 0.f) { return make_float4(x, y, z, w); }

const tnMap<u32, CustomTextureFunc> kNoCustom;

// Material 1: a constant emitter of radiance (e, e, e); the emissive node's
// uid picks one-sided (0) or two-sided (1) emission.
struct EmitterMaterial
{
    std::vector<u8> bits;
    MaterialHeader headers[2];
    EmitterMaterial(float e, u32 twoSided)
    {
        MaterialBits b[3];
        std::memset(b, 0, sizeof b);
        b[0].m_type = NODE_CONSTANT_TEXTURE;
        b[0].m_secondStackIdx = TN_INVALID_IDX;
        b[0].u.m_constant = {e, e, e};
        b[1].m_type = NODE_CLOSURE_EMISSIVE;
        b[1].m_secondStackIdx = TN_INVALID_IDX;
        b[1].u.m_uidData.m_childMask = 1u;
        b[1].u.m_uidData.m_uid = twoSided;
        b[2].m_type = NODE_NULL;
        bits.assign(16, 0);
        const size_t at = bits.size();
        bits.resize(at + sizeof b);
        std::memcpy(bits.data() + at, b, sizeof b);
        std::memset(headers, 0, sizeof headers);
        headers[1].m_surface = u32(at);
    }
};

struct Sampled
{
    float4 L, toLight;
    float pdf;
};

Sampled sample(const XformNodeHeader& light, const SmallMeshFixture* mesh, const EmitterMaterial* mat, float4 x,
               u32 face, float4 xi)
{
    RayCone cone{};
    Sampled s{v(0, 0, 0), v(-7, -7, -7), -1.f};
    s.L = Light_sample(0, &light, mesh ? mesh->faces.data() : nullptr, mesh ? mesh->vertices.data() : nullptr,
                       v(0, 0, 1), x, cone, 0.f, 0.f, 0.f, face, xi, 0.5f, &s.toLight, &s.pdf, nullptr, nullptr,
                       mesh ? (const char*)mesh->aux.data() : nullptr, mat ? mat->bits.data() : nullptr,
                       mat ? mat->headers : nullptr, kNoCustom, nullptr);
    return s;
}

XformNodeHeader analytic(u32 kind, float4 centre, float radius)
{
    XformNodeHeader h{};
    h.m_type = NODE_LIGHT;
    h.m_lighttype = kind;
    h.m_translation = centre;
    h.m_quaternion = make_float4(0.f, 0.f, 0.f, 1.f);
    h.m_scale = make_float4(1.f, 1.f, 1.f, 0.f);
    h.u.m_lightData.m_radius = radius;
    h.u.m_lightData.m_angle = float(M_PI) / 2.f;
    h.u.m_lightData.m_intensity = make_float4(2.f, 2.f, 2.f, 0.f);
    h.u.m_lightData.m_textureIdx = TN_INVALID_IDX;
    return h;
}

// A triangle above the origin facing down, and a quad beside it facing up.
SmallMeshFixture twoFaces()
{
    SmallFace tri{{v(-1, -1, 2), v(-1, 1, 2), v(1, 0, 2)}, {}, {v(0, 0, 0), v(0, 1, 0), v(1, 0, 0)}};
    SmallFace quad{{v(3, 0, 1), v(4, 0, 1), v(4, 1, 1), v(3, 1, 1)}, {}, {v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0)}};
    return SmallMeshFixture({tri, quad}, 1u);
}

TEST(LightSample, PdfEqualsTheEvaluatedPdfPerKind)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const SmallMeshFixture mesh = twoFaces();
    const EmitterMaterial mat(3.f, 0u);
    const XformNodeHeader sphere = analytic(LIGHT_SPHERE, v(0.5f, 0, 4), 1.f);
    const XformNodeHeader disk = analytic(LIGHT_DISK, v(0, 0.5f, 3), 0.7f);
    struct Case
    {
        const XformNodeHeader* light;
        u32 face;
        float4 x;
    } cases[] = {{&sphere, 0, v(0, 0, 0)}, {&disk, 0, v(0.2f, 0, 0)}, {&mesh.header, 0, v(0.1f, 0.2f, 0)},
                 {&mesh.header, 1, v(3.5f, 0.5f, 3)}};
    for (const Case& c : cases)
        for (int i = 0; i < 50; ++i)
        {
            const Sampled s = sample(*c.light, &mesh, &mat, c.x, c.face, v(u(rng), u(rng), u(rng), u(rng)));
            ASSERT_GT(s.pdf, 0.f);
            ClosureParams closures[MAX_CLOSURES];
            int nc = 0;
            if (c.light->m_lighttype == LIGHT_MESH)
                setClosureEmissive(&closures[nc++], v(1, 1, 1), v(3, 3, 3), v(0, 0, 1));
            float4 to;
            float pdf = -1.f;
            const float4 L = Light_evaluate(nullptr, nullptr, c.light, v(0, 0, 1), c.x, c.x + s.toLight, 0.f, c.face,
                                            &to, &pdf, mesh.faces.data(), mesh.vertices.data(), closures, nc);
            EXPECT_NEAR(s.pdf, pdf, 1e-4f * pdf) << c.light->m_lighttype;
            EXPECT_NEAR(s.L.x, L.x, 0.02f * L.x);
            EXPECT_GT(s.L.x, 0.f);
        }

    // A kind sampled elsewhere: pdf 1, no radiance, vecToLightOut untouched.
    const XformNodeHeader spot = analytic(LIGHT_SPOT, v(0, 0, 3), 1.f);
    const Sampled s = sample(spot, nullptr, nullptr, v(0, 0, 0), 0, v(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(s.pdf, 1.f);
    EXPECT_EQ(s.L.x, 0.f);
    EXPECT_EQ(s.toLight.x, -7.f);
}

// Irradiance at x (normal +z) from a polygon of radiance L:
// E = L/2 sum_i angle(r_i, r_i+1) * (n . unit(r_i x r_i+1)).
double polygonIrradiance(const std::vector<float4>& p, float4 x, double L)
{
    double e = 0.0;
    for (size_t i = 0; i < p.size(); ++i)
    {
        const float4 a = normalize3(p[i] - x), b = normalize3(p[(i + 1) % p.size()] - x);
        const float4 c = normalize3(cross3(a, b));
        e += std::acos(std::clamp(double(dot3F4(a, b)), -1.0, 1.0)) * c.z;
    }
    return std::fabs(e) * L / 2.0;
}

TEST(LightSample, TriangleIrradianceMatchesThePolygonFormula)
{
    const SmallMeshFixture mesh = twoFaces();
    const EmitterMaterial mat(3.f, 0u);
    const float4 x = v(0.3f, -0.2f, 0.f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const int n = 100000;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const Sampled s = sample(mesh.header, &mesh, &mat, x, 0, v(u(rng), u(rng), u(rng), u(rng)));
        const float c = normalize3(s.toLight).z;
        if (s.pdf > 0.f && c > 0.f) sum += double(s.L.x) * c / s.pdf;
    }
    const double exact = polygonIrradiance({v(-1, -1, 2), v(-1, 1, 2), v(1, 0, 2)}, x, 3.0);
    EXPECT_NEAR(sum / n, exact, 0.01 * exact);
}

TEST(LightSample, BackFacesCountOnlyFromBehind)
{
    const SmallMeshFixture mesh = twoFaces(); // face 0 faces down (-z)
    const EmitterMaterial mat(3.f, 1u);
    const float4 xi = v(0.3f, 0.6f, 0.4f, 0.7f);
    const float4 below = v(0, 0, 0), above = v(0, 0, 4);
    const u32 back = mesh.header.m_nFaces + 0u;
    struct Case
    {
        u32 face;
        float4 x;
        bool counts;
    } cases[] = {{0u, below, true}, {0u, above, false}, {back, above, true}, {back, below, false}};
    for (const Case& c : cases)
    {
        const Sampled s = sample(mesh.header, &mesh, &mat, c.x, c.face, xi);
        if (c.counts)
        {
            EXPECT_GT(s.L.x, 0.f) << c.face;
            EXPECT_NEAR(s.toLight.z, 2.f - c.x.z, 1e-5f);
            EXPECT_NE(s.pdf, 1.f);
        }
        else
        {
            EXPECT_EQ(s.L.x, 0.f) << c.face;
            EXPECT_EQ(s.pdf, 1.f);
            EXPECT_EQ(s.toLight.x, -7.f);
        }
    }
}

TEST(LightSample, VertexSamplingOnFacesAndDegenerateOnes)
{
    // A quad with corner normals and uvs covering half its area, a
    // zero-area triangle with uvs, and a triangle without uv area.
    SmallFace quad{{v(0, 0, 0), v(2, 0, 0), v(2, 2, 0), v(0, 2, 0)},
                   {v(0, 0, 1), v(0, 0, 1), v(0, 0, 1), v(0, 0, 1)},
                   {v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0)}};
    SmallFace flat{{v(0, 0, 0), v(1, 0, 0), v(2, 0, 0)}, {}, {v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)}};
    SmallFace noUv{{v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)}, {}, {}};
    const SmallMeshFixture mesh({quad, flat, noUv}, 1u);
    float4 lx, lng, ln, uv;
    float ltaPa = -1.f;
    MeshLight_sampleVtx1(&mesh.header, 0, v(0, 0, 0.25f, 0.75f), &lx, &lng, &ln, &uv, &ltaPa, 0.01f, 0.f,
                         mesh.faces.data(), mesh.vertices.data(), nullptr, nullptr);
    // Bilinear in (xi.z, xi.w): lerp(lerp(P0, P1, .75), lerp(P3, P2, .75), .25).
    EXPECT_NEAR(lx.x, 1.5f, 1e-5f);
    EXPECT_NEAR(lx.y, 0.5f, 1e-5f);
    EXPECT_NEAR(lx.z, 0.01f, 1e-6f); // moved along the geometric normal
    EXPECT_NEAR(lng.z, 1.f, 1e-6f);
    EXPECT_NEAR(ln.z, 1.f, 1e-3f);
    EXPECT_NEAR(uv.x, 0.75f, 1e-3f);
    EXPECT_NEAR(uv.y, 0.25f, 1e-3f);
    EXPECT_NEAR(ltaPa, 0.25f, 1e-3f);

    // Zero world area: the texture area stands in, the ratio is 1.
    MeshLight_sampleVtx1(&mesh.header, 1, v(0, 0, 0.5f, 0.5f), &lx, &lng, &ln, &uv, &ltaPa, 0.f, 0.f,
                         mesh.faces.data(), mesh.vertices.data(), nullptr, nullptr);
    EXPECT_EQ(ltaPa, 1.f);
    // No uv area: ratio 1; no normals: the geometric normal shades.
    MeshLight_sampleVtx1(&mesh.header, 2, v(0, 0, 0.5f, 0.5f), &lx, &lng, &ln, &uv, &ltaPa, 0.f, 0.f,
                         mesh.faces.data(), mesh.vertices.data(), nullptr, nullptr);
    EXPECT_EQ(ltaPa, 1.f);
    EXPECT_NEAR(ln.z, 1.f, 1e-6f);

    // The zero-area face evaluates with the floored area: finite pdf.
    float4 to;
    float pdf = -1.f;
    ClosureParams e;
    setClosureEmissive(&e, v(1, 1, 1), v(1, 1, 1), v(0, 0, 1));
    Light_evaluate(nullptr, nullptr, &mesh.header, v(0, 0, 1), v(1, 0, 1), v(1, 0, 0), 0.f, 1u, &to, &pdf,
                   mesh.faces.data(), mesh.vertices.data(), &e, 1);
    EXPECT_TRUE(std::isfinite(pdf));
    EXPECT_GT(pdf, 1e5f);
}

} // namespace
} // namespace nexttest::lightsample
