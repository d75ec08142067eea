// Analytic lights in the host build: sampled points and their evaluated
// pdfs agree, Monte Carlo irradiance matches the closed forms for a sphere
// and a disk, and the cone, inside-sphere and directional cases.
#include "KernelSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace nexttest::lights
{
namespace
{
using namespace TarnelNext;

// For spheres and disks the kernel functions are called in a fixed order: sampling gives a point
// on the light, evaluation turns that point into radiance, the vector to the light and a pdf, and
// a stand-alone pdf function takes that vector back and is expected to give the same density.
// irradiance() repeats the first two steps through a lambda and averages the result, which is held
// against a formula. The mesh test takes its geometry from KernelSceneFixture instead.
float4 v(float x, float y, float z) { return make_float4(x, y, z, 0.f); }

XformNodeHeader light(u32 kind, float4 centre, float radius)
{
    XformNodeHeader h{};
    h.m_type = NODE_LIGHT;
    h.m_lighttype = kind;
    h.m_translation = centre;
    // No rotation, so local -z is world -z and a disk faces down.
    h.m_quaternion = make_float4(0.f, 0.f, 0.f, 1.f);
    h.m_scale = make_float4(1.f, 1.f, 1.f, 0.f);
    h.u.m_lightData.m_radius = radius;
    h.u.m_lightData.m_angle = float(M_PI) / 2.f;
    // The closed forms in the tests carry this radiance as their factor 2.0.
    h.u.m_lightData.m_intensity = make_float4(2.f, 2.f, 2.f, 0.f);
    h.u.m_lightData.m_textureIdx = TN_INVALID_IDX;
    return h;
}

// E = sum L cos / pdf / N at x with normal +z.
template <typename Sample>
double irradiance(Sample sample, int n)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        float4 toLight;
        float pdf = 0.f;
        const float4 L = sample(make_float2(u(rng), u(rng)), &toLight, &pdf);
        // The vector to the light is as long as the distance, so it is normalised before its z
        // serves as the cosine with the +z normal.
        const float c = normalize3(toLight).z;
        if (pdf > 0.f && c > 0.f)
            sum += double(L.x) * c / pdf;
    }
    // Samples with pdf 0 or a light below the horizon add nothing but still count in n; dividing
    // by the accepted ones alone would make the estimate too large.
    return sum / n;
}

TEST(Lights, SphereByConeMatchesTheClosedForm)
{
    const XformNodeHeader s = light(LIGHT_SPHERE, v(0, 0, 5), 1.f);
    const float4 x = v(0, 0, 0);
    const double e = irradiance(
        [&](float2 xi, float4* toLight, float* pdf) {
            float4 p;
            SphereLight_sampleVtx1(&s, xi, x, &p, 0.f);
            EXPECT_NEAR(length3(p - s.m_translation), 1.f, 1e-4f);
            return SphereLight_evaluate1(&s, v(0, 0, 1), x, p, toLight, pdf);
        },
        200000);
    // A sphere straight above: E = pi L (r / d)^2.
    EXPECT_NEAR(e, M_PI * 2.0 * (1.0 / 25.0), 0.01 * M_PI * 2.0 / 25.0);

    float4 to;
    float pdf = 0.f;
    // The point is 0.2 from the centre and so inside the sphere, where no cone bounds it; the pdf
    // expected is the constant 1 / (2 pi), about 0.159.
    SphereLight_evaluate1(&s, v(0, 0, 1), v(0, 0, 5.2f), v(0, 0, 6), &to, &pdf);
    EXPECT_NEAR(pdf, 1.f / (2.f * float(M_PI)), 1e-6f); // inside
}

TEST(Lights, SphereByAreaAgreesWithItsStandAlonePdf)
{
    const XformNodeHeader s = light(LIGHT_SPHERE, v(0, 0, 5), 1.f);
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    int visible = 0;
    for (int i = 0; i < 200; ++i)
    {
        float4 p, to;
        float pdf = -1.f;
        SphereLight_sampleVtx(&s, make_float2(u(rng), u(rng)), &p, 0.f);
        const float4 L = SphereLight_evaluate(&s, v(0, 0, 1), v(0, 0, 0), p, &to, &pdf);
        if (pdf == 0.f)
        {
            EXPECT_EQ(L.x, 0.f); // the far side
            continue;
        }
        ++visible;
        // This takes only the direction, not the sampled point, and still has to reach the same
        // density; the next line asks for it through the general Light_getPdf.
        EXPECT_NEAR(SphereLight_getPdf(&s, v(0, 0, 1), v(0, 0, 0), to), pdf, 1e-3f * pdf);
        EXPECT_NEAR(Light_getPdf(&s, v(0, 0, 1), v(0, 0, 0), to), pdf, 1e-3f * pdf);
    }
    // Seen from distance 5, a share of (1 - 1 / 5) / 2 = 0.4 of the sphere's area faces the
    // origin, so about 80 of the 200 points are expected.
    EXPECT_GT(visible, 50);
}

TEST(Lights, DiskMatchesTheClosedFormAndItsCone)
{
    // A disk of radius 1 at height 2 facing down (its local -z).
    const XformNodeHeader d = light(LIGHT_DISK, v(0, 0, 2), 1.f);
    const float4 x = v(0, 0, 0);
    const double e = irradiance(
        [&](float2 xi, float4* toLight, float* pdf) {
            float4 p;
            DiskLight_sampleVtx(&d, xi, &p, 0.f);
            const float4 L = DiskLight_evaluate(nullptr, nullptr, &d, v(0, 0, 1), x, p, toLight, pdf);
            EXPECT_NEAR(DiskLight_getPdf(&d, v(0, 0, 1), x, *toLight), *pdf, 1e-3f * *pdf);
            return L;
        },
        200000);
    // On axis: E = pi L r^2 / (r^2 + h^2).
    const double exact = M_PI * 2.0 * 1.0 / 5.0;
    EXPECT_NEAR(e, exact, 0.01 * exact);

    // Emission cone of half-angle 0.3: a point at 45 degrees gets nothing.
    XformNodeHeader narrow = d;
    // The disk's centre is at height 2, so x = 2 is seen at atan(2 / 2) = 0.785, outside 0.3,
    // while x = 0.3 gives atan(0.15) = 0.149, inside.
    narrow.u.m_lightData.m_angle = 0.3f;
    float4 to;
    float pdf = -1.f;
    EXPECT_EQ(DiskLight_evaluate(nullptr, nullptr, &narrow, v(0, 0, 1), v(2, 0, 0), v(0, 0, 2), &to, &pdf).x, 0.f);
    EXPECT_EQ(pdf, 0.f);
    EXPECT_GT(DiskLight_evaluate(nullptr, nullptr, &narrow, v(0, 0, 1), v(0.3f, 0, 0), v(0, 0, 2), &to, &pdf).x, 0.f);
    // The area density 1 / pi becomes one per solid angle by distance squared over cosine: 4 *
    // 1.0225 = 4.09, over pi * 0.989, gives about 1.316.
    EXPECT_NEAR(pdf, 4.f / (float(M_PI) * std::cos(std::atan(0.15f))) * (1.f + 0.0225f), 1e-3f);
}

TEST(Lights, DirectionalPointsAgainstItsTravel)
{
    XformNodeHeader d = light(LIGHT_DIRECTIONAL, v(0, 0, 0), 0.f);
    // With angle 0 the source is a single direction, so the random pair has no effect; light() had
    // left pi / 2.
    d.u.m_lightData.m_angle = 0.f;
    float4 to;
    DirectionalLight_sample(&d, v(0, 0, 1), v(0, 0, 0), make_float2(0.3f, 0.7f), &to, 100.f);
    EXPECT_NEAR(to.z, 100.f, 1e-4f); // travels along -z: the light is up
    d.m_scale.z = -1.f;
    DirectionalLight_sample(&d, v(0, 0, 1), v(0, 0, 0), make_float2(0.3f, 0.7f), &to, 100.f);
    EXPECT_NEAR(to.z, -100.f, 1e-4f);
    d.m_scale.z = 1.f;
    d.u.m_lightData.m_angle = 0.1f;
    // A first random number of 1 lands on the rim, so the direction leans from the axis by the
    // full angle 0.1.
    const float4 L = DirectionalLight_sample(&d, v(0, 0, 1), v(0, 0, 0), make_float2(1.f, 0.25f), &to, 100.f);
    EXPECT_EQ(L.x, 2.f);
    EXPECT_NEAR(length3(to), 100.f, 1e-3f);
    EXPECT_NEAR(std::acos(to.z / 100.f), 0.1f, 1e-3f); // on the rim of the source
}

TEST(Lights, MeshFaceEvaluationAndDispatch)
{
    KernelSceneFixture scene;
    scene.header.m_lighttype = LIGHT_MESH;
    for (u32 face : {1u, 2u}) // a triangle and a quad
    {
        float4 p0, p1, p2, p3;
        const u32 type = Scene_getVtxWs(0, face, &p0, &p1, &p2, &p3, &scene.header, scene.faces.data(),
                                        scene.vertices.data(), 0.f);
        ASSERT_EQ(type == FACE_QUAD, face == 2u);
        const float4 lng = normalize3(cross3(p1 - p0, p2 - p0));
        // The mean of the first three corners lies on the face for the quad as well, inside its
        // first triangle.
        const float4 lx = (p0 + p1 + p2) * (1.f / 3.f);
        const float4 x = lx + lng * 3.f + v(0.5f, 0.f, 0.f); // in front of the face
        // Two emissive closures surround a diffuse one that must not count: 0.5 + 0.5 = 1 in x and
        // 1 + 1 = 2 in z.
        ClosureParams closures[3] = {};
        setClosureEmissive(&closures[0], v(1, 1, 1), v(0.5f, 0.25f, 1.f), lng);
        setClosureDiffuse(&closures[1], v(1, 1, 1), v(1, 1, 1), lng, NODE_CLOSURE_DIFFUSE, 0.f);
        setClosureEmissive(&closures[2], v(1, 1, 1), v(0.5f, 0.25f, 1.f), lng);
        float4 to;
        float pdf = 0.f;
        const float4 L = Light_evaluate(nullptr, nullptr, &scene.header, lng, x, lx, 0.f, face, &to, &pdf,
                                        scene.faces.data(), scene.vertices.data(), closures, 3);
        EXPECT_NEAR(L.x, 1.f, 0.02f);
        EXPECT_NEAR(L.z, 2.f, 0.04f);
        EXPECT_GT(pdf, 0.f);
        EXPECT_NEAR(MeshLight_getPdf(&scene.header, face, lng, x, to, 0.f, scene.faces.data(), scene.vertices.data()),
                    pdf, 1e-4f * pdf);
        // From behind the stand-alone pdf is 0; the evaluation makes no side test.
        const float4 behind = lx - lng * 3.f;
        Light_evaluate(nullptr, nullptr, &scene.header, lng, behind, lx, 0.f, face, &to, &pdf, scene.faces.data(),
                       scene.vertices.data(), closures, 3);
        EXPECT_GT(pdf, 0.f);
        EXPECT_EQ(MeshLight_getPdf(&scene.header, face, lng, behind, to, 0.f, scene.faces.data(),
                                   scene.vertices.data()),
                  0.f);
    }
    // A kind without code: pdf 1, no radiance.
    XformNodeHeader spot = light(LIGHT_SPOT, v(0, 0, 1), 1.f);
    float4 to;
    float pdf = 0.f;
    const float4 L = Light_evaluate(nullptr, nullptr, &spot, v(0, 0, 1), v(0, 0, 0), v(0, 0, 1), 0.f, 0u, &to, &pdf,
                                    nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(pdf, 1.f);
    EXPECT_EQ(L.x, 0.f);
}

} // namespace
} // namespace nexttest::lights
