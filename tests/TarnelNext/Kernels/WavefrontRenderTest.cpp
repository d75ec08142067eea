// Images with known answers from the wavefront kernels on the OpenCL
// device, driven bounce by bounce by the test driver: a diffuse sphere of
// albedo 0.5 in a uniform environment of radiance 1 (every reflected ray
// leaves a convex object, so the sphere shows 0.5 and the background 1),
// and a diffuse plane under a sphere light against the closed-form
// irradiance of a sphere above the horizon.
#include "../../fixtures/lighttree/LightTreeBuilder.h"
#include "../../fixtures/wavefront/SimplePathTracer.h"
#include "../../fixtures/wavefront/WavefrontScenes.h"
#include "KvnTestSupport.h"
#include "RayCast/RayCastSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace nexttest::wavefrontrender
{
namespace
{
using namespace TarnelNext;
using namespace wavefrontdriver;

class WavefrontRender : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

TEST_F(WavefrontRender, DiffuseSphereInAUniformEnvironment)
{
    raycasttest::CastScene s;
    std::vector<float> v;
    raycasttest::Corners c;
    uvSphere(1.f, 24, 48, v, c);
    PolygonMesh* mesh = s.mesh(v, c, false, false);
    s.list();
    wavefrontdriver::PathScene scene;
    scene.headers = s.m_headers;
    s.refreshHeaders(scene.headers);
    RayCastSimple caster(m_device.get());
    caster.compile(m_device.get(), &s.m_factory, scene.headers.data(), s.list());
    scene.headers[mesh->getXformId()].u.m_shapeData.m_materialIdx = 0;
    constantEnvironment(scene, 60u);
    diffuseMaterial(scene, 0.5f);
    const float fov = 0.8f;
    scene.camera = camera(fov);

    const int2 res = make_int2(32, 32);
    wavefrontdriver::SimplePathTracer tracer(m_device.get(), &caster, scene, res, 4);
    const int samples = 16;
    for (int k = 0; k < samples && !tracer.failed(); ++k) tracer.renderSample(4);
    ASSERT_FALSE(tracer.failed());
    const std::vector<float4> img = tracer.image(samples);

    // Pixels well inside the sphere's disk and well outside it.
    const float sphereAngle = std::asin(0.25f) * 180.f / float(M_PI);
    double sphereSum = 0.0;
    int sphereN = 0, worst = 0;
    for (int j = 0; j < res.y; ++j)
        for (int i = 0; i < res.x; ++i)
        {
            const float u = (float(i) + 0.5f) / float(res.x) - 0.5f, w = (float(j) + 0.5f) / float(res.y) - 0.5f;
            const float angle = std::atan(2.f * std::tan(0.5f * fov) * std::sqrt(u * u + w * w)) * 180.f / float(M_PI);
            const float4 p = img[size_t(j * res.x + i)];
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            if (angle < sphereAngle - 2.f)
            {
                sphereSum += p.x;
                ++sphereN;
                worst += std::fabs(p.x - 0.5f) > 0.05f;
            }
            else if (angle > sphereAngle + 2.f)
            {
                EXPECT_NEAR(p.y, 1.f, 2e-3f) << i << " " << j;
            }
        }
    ASSERT_GT(sphereN, 100);
    EXPECT_NEAR(sphereSum / sphereN, 0.5, 0.005);
    EXPECT_LE(worst, sphereN / 50);
}

TEST_F(WavefrontRender, DiffusePlaneUnderASphereLight)
{
    raycasttest::CastScene s;
    PolygonMesh* plane = groundPlane(s);
    const float4 centre = make_float4(0.3f, 0.2f, 1.5f, 0.f);
    const float radius = 0.5f, L = 2.f;
    SphereLight* light = s.sphere(centre, radius);
    s.list();
    wavefrontdriver::PathScene scene;
    scene.headers = s.m_headers;
    s.refreshHeaders(scene.headers);
    RayCastSimple caster(m_device.get());
    caster.compile(m_device.get(), &s.m_factory, scene.headers.data(), s.list());
    scene.headers[plane->getXformId()].u.m_shapeData.m_materialIdx = 0;
    XformNodeHeader& lh = scene.headers[light->getXformId()];
    lh.u.m_lightData.m_intensity = make_float4(L, L, L, 0.f);
    lh.u.m_lightData.m_textureIdx = TN_INVALID_IDX;
    diffuseMaterial(scene, 0.5f);

    // A one-leaf light tree over the sphere.
    const lighttree::Block tree =
        lighttree::Builder({{centre - make_float4(radius, radius, radius, 0.f), centre + make_float4(radius, radius, radius, 0.f),
                             L, make_float4(0.f, 0.f, 1.f, 0.f), float(M_PI), float(M_PI) / 2.f, light->getXformId(), 0u}})
            .build({{light->getXformId(), 0u, false}});
    scene.aux = tree.m_aux;
    scene.lightSamplerUid = 61;
    scene.headers[61] = tree.m_header;
    scene.sampleLights = true;

    // Looking down at the plane from (0, -4, 4).
    const float a = float(M_PI) / 4.f, fov = 0.9f;
    scene.camera = camera(fov);
    scene.camera.m_cam_translation = scene.camera.m_cam_translation1 = {0.f, -4.f, 4.f, 0.f};
    scene.camera.m_cam_quat = scene.camera.m_cam_quat1 = {std::sin(a / 2.f), 0.f, 0.f, std::cos(a / 2.f)};

    const int2 res = make_int2(32, 32);
    wavefrontdriver::SimplePathTracer tracer(m_device.get(), &caster, scene, res, 4);
    const int samples = 16;
    for (int k = 0; k < samples && !tracer.failed(); ++k) tracer.renderSample(3);
    ASSERT_FALSE(tracer.failed());
    const std::vector<float4> img = tracer.image(samples);

    // Radiance of the plane at the pixel centre's hit: albedo / pi times
    // E = pi L (r / d)^2 cos(alpha).
    double ratio = 0.0;
    int count = 0, off = 0;
    const float tanHalf = std::tan(0.5f * fov);
    for (int j = 0; j < res.y; ++j)
        for (int i = 0; i < res.x; ++i)
        {
            const float4 p = img[size_t(j * res.x + i)];
            ASSERT_TRUE(std::isfinite(p.x)) << i << " " << j;
            const float4 d = Camera_getPerspDir(make_float2(float(i), float(j)), res, scene.camera.m_cam_quat,
                                                &scene.camera, tanHalf);
            const float4 o = scene.camera.m_cam_translation;
            if (d.z >= -0.05f) continue;
            const float t = -o.z / d.z;
            const float4 x = o + d * t;
            if (std::fabs(x.x) > 2.8f || std::fabs(x.y) > 2.8f) continue;
            // Skip pixels whose footprint the light hides or borders.
            const float4 toC = centre - o;
            const float along = dot3F4(toC, d);
            if (length3(toC - d * along) < radius + 0.15f) continue;
            const float4 lc = centre - x;
            const float dist = length3(lc);
            const float want = 0.5f * L * radius * radius * (lc.z / dist) / (dist * dist);
            ratio += p.x / want;
            ++count;
            off += std::fabs(p.x / want - 1.f) > 0.1f;
        }
    ASSERT_GT(count, 300);
    EXPECT_NEAR(ratio / count, 1.0, 0.02);
    EXPECT_LE(off, count / 50);
}

// A surface with only a pass-through closure: its colour is accumulated
// and nothing lies beyond it (the environment behind adds nothing). That
// the path ends in the emission stage, not later for want of a BSDF
// sample, is shown by the stage test PassThroughEndsAtEmission.
TEST_F(WavefrontRender, PassThroughOnlyEndsThePath)
{
    raycasttest::CastScene s;
    PolygonMesh* plane = groundPlane(s);
    s.list();
    wavefrontdriver::PathScene scene;
    scene.headers = s.m_headers;
    s.refreshHeaders(scene.headers);
    RayCastSimple caster(m_device.get());
    caster.compile(m_device.get(), &s.m_factory, scene.headers.data(), s.list());
    scene.headers[plane->getXformId()].u.m_shapeData.m_materialIdx = 0;
    constantEnvironment(scene, 60u);
    material(scene, {constantNode(0.7f), opNode(NODE_CLOSURE_PASSTHROUGH, 1u)});
    scene.camera = camera(0.9f); // from (0, 0, 4) straight down: the plane fills the frame

    const int2 res = make_int2(16, 16);
    wavefrontdriver::SimplePathTracer tracer(m_device.get(), &caster, scene, res, 2);
    for (int k = 0; k < 2; ++k) tracer.renderSample(4);
    ASSERT_FALSE(tracer.failed());
    for (const float4& p : tracer.image(2))
    {
        EXPECT_NEAR(p.x, 0.7f, 0.01f);
        EXPECT_NEAR(p.z, 0.7f, 0.01f);
    }
}

// A hundred bounces inside a closed sphere with zero-area faces, a closure
// of zero selection probability and a light inside: every pixel finite.
TEST_F(WavefrontRender, HundredBouncesStayFinite)
{
    raycasttest::CastScene s;
    std::vector<float> v;
    raycasttest::Corners c;
    const int nLat = 12, nLon = 24;
    uvSphere(3.f, nLat, nLon, v, c);
    // Three coincident pole vertices, and a corner used twice.
    c.counts.insert(c.counts.end(), {3, 3});
    c.indices.insert(c.indices.end(), {0, 1, 2, nLon, nLon, nLon + 1});
    PolygonMesh* shell = s.mesh(v, c, false, false);
    const float4 centre = make_float4(1.f, 0.5f, 0.f, 0.f);
    SphereLight* light = s.sphere(centre, 0.3f);
    s.list();
    wavefrontdriver::PathScene scene;
    scene.headers = s.m_headers;
    s.refreshHeaders(scene.headers);
    RayCastSimple caster(m_device.get());
    caster.compile(m_device.get(), &s.m_factory, scene.headers.data(), s.list());
    scene.headers[shell->getXformId()].u.m_shapeData.m_materialIdx = 0;
    XformNodeHeader& lh = scene.headers[light->getXformId()];
    lh.u.m_lightData.m_intensity = make_float4(5.f, 5.f, 5.f, 0.f);
    lh.u.m_lightData.m_textureIdx = TN_INVALID_IDX;
    // add(diffuse 0.2, blend 0 (diffuse 0.6, diffuse 0.95)): the last
    // closure has selection probability 0.
    material(scene, {opNode(NODE_ADD_CLOSURE, 6u), constantNode(0.2f), opNode(NODE_CLOSURE_DIFFUSE, 1u),
                     constantNode(0.f), opNode(NODE_BLEND_CLOSURE, 7u), constantNode(0.6f),
                     opNode(NODE_CLOSURE_DIFFUSE, 1u), constantNode(0.95f), opNode(NODE_CLOSURE_DIFFUSE, 1u)});
    const lighttree::Block tree = lighttree::Builder({{centre - make_float4(0.3f, 0.3f, 0.3f, 0.f),
                                                       centre + make_float4(0.3f, 0.3f, 0.3f, 0.f), 5.f,
                                                       make_float4(0.f, 0.f, 1.f, 0.f), float(M_PI), float(M_PI) / 2.f,
                                                       light->getXformId(), 0u}})
                                      .build({{light->getXformId(), 0u, false}});
    scene.aux = tree.m_aux;
    scene.lightSamplerUid = 61;
    scene.headers[61] = tree.m_header;
    scene.sampleLights = true;
    scene.camera = camera(1.2f);
    scene.camera.m_cam_translation = scene.camera.m_cam_translation1 = {0.f, 0.f, 0.f, 0.f};

    const int2 res = make_int2(16, 16);
    wavefrontdriver::SimplePathTracer tracer(m_device.get(), &caster, scene, res, 2);
    for (int k = 0; k < 2; ++k) tracer.renderSample(100);
    ASSERT_FALSE(tracer.failed());
    int lit = 0;
    for (const float4& p : tracer.image(2))
    {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        lit += p.x > 0.f;
    }
    EXPECT_GT(lit, 200);
}

} // namespace
} // namespace nexttest::wavefrontrender
