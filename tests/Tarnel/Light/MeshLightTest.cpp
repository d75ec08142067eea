/*
 * Exercises a light made of one triangle or one quad, whose corners, normal, area and intensity
 * two helpers write straight into public fields. Since nothing here derives the normal or area
 * from the corners, the helpers must keep them in agreement. The sampling tests check points on
 * the face first, then the density per solid angle that sample and getPdf must agree on. Later
 * tests replace the constant radiance with a texture or a bound sky, and finally write the light
 * to bytes and read it back.
 */
#include "Light/MeshLight.h"
#include "Light/SkyLight.h"

#include "Color/ColorUtils.h"
#include "Light/EnvLightTestSupport.h"
#include "Light/LightTestSupport.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include "ExpectFloat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Tarnel;
using TarnelTest::expectNear;
using TarnelTest::SequenceRng;
using TarnelTest::UniformRng;

namespace
{
// A triangle and a unit quad in the plane y = 2, emitting downwards.
void mlMakeTriangle(MeshLight& l)
{
    // The winding gives the values below: (P1 - P0) x (P2 - P0) = (2,0,0) x (0,0,2) = (0,-4,0),
    // which points down, and half its length is the area of 2.
    l.m_faceType = MeshLight::FACE_TRIANGLE;
    l.m_p[0] = {0.f, 2.f, 0.f, 0.f};
    l.m_p[1] = {2.f, 2.f, 0.f, 0.f};
    l.m_p[2] = {0.f, 2.f, 2.f, 0.f};
    l.m_normal = {0.f, -1.f, 0.f, 0.f};
    l.m_uv[0] = {0.f, 0.f};
    l.m_uv[1] = {1.f, 0.f};
    l.m_uv[2] = {0.f, 1.f};
    l.m_area = 2.f;
    l.setIntensity({3.f, 2.f, 1.f, 0.f});
}

void mlMakeQuad(MeshLight& l)
{
    // Corners run round the perimeter, so P0 and P2 are opposite. Each texture coordinate equals
    // the corner's (x, z), which lets the tests read an expected uv straight off a hit position.
    l.m_faceType = MeshLight::FACE_QUAD;
    l.m_p[0] = {0.f, 2.f, 0.f, 0.f};
    l.m_p[1] = {1.f, 2.f, 0.f, 0.f};
    l.m_p[2] = {1.f, 2.f, 1.f, 0.f};
    l.m_p[3] = {0.f, 2.f, 1.f, 0.f};
    l.m_normal = {0.f, -1.f, 0.f, 0.f};
    l.m_uv[0] = {0.f, 0.f};
    l.m_uv[1] = {1.f, 0.f};
    l.m_uv[2] = {1.f, 1.f};
    l.m_uv[3] = {0.f, 1.f};
    l.m_area = 1.f;
    l.setIntensity({1.f, 1.f, 1.f, 0.f});
}

// Point for (u1, u2): draw2d hands out the second draw first.
float4 mlPointAt(const MeshLight& l, float u1, float u2)
{
    SequenceRng rng({u2, u1});
    float4 p, n;
    l.sampleArea(&p, &n, &rng);
    return p;
}
} // namespace

TEST(MeshLight, Defaults)
{
    MeshLight l;
    EXPECT_EQ(l.getLightType(), LIGHT_MESH);
    EXPECT_EQ(l.m_faceType, -1);
    EXPECT_EQ(l.m_shapeIndex, -1);
    EXPECT_EQ(l.m_shapeFlags, 0xFFFFu);
    EXPECT_FALSE(l.isSingular());
    EXPECT_FALSE(l.isEnvironmental());
    EXPECT_FALSE(l.hasEnvLight());
}

TEST(MeshLight, CornerSamples)
{
    MeshLight tri;
    mlMakeTriangle(tri);
    // p = P0 + (1 - sqrt u1)(P1 - P0) + u2 sqrt(u1)(P2 - P0).
    expectNear(mlPointAt(tri, 0.f, 0.f), tri.m_p[1], 0.f);
    // With u1 = 1 the P1 term vanishes, and u2 then moves the point along the edge from P0 to P2.
    expectNear(mlPointAt(tri, 1.f, 0.f), tri.m_p[0], 0.f);
    expectNear(mlPointAt(tri, 1.f, 1.f), tri.m_p[2], 0.f);
    // sqrt(0.25) = 0.5, so x = (1 - 0.5) * 2 = 1 and z = 0.5 * 0.5 * 2 = 0.5.
    expectNear(mlPointAt(tri, 0.25f, 0.5f), {1.f, 2.f, 0.5f, 0.f}, 1e-6f);

    MeshLight quad;
    mlMakeQuad(quad);
    // On the quad u2 runs along P0 to P1 and u1 along P0 to P3, with no square root: (0, 1) lands
    // on P1 and (1, 0) on P3.
    expectNear(mlPointAt(quad, 0.5f, 0.5f), {0.5f, 2.f, 0.5f, 0.f}, 0.f);
    expectNear(mlPointAt(quad, 0.f, 0.f), quad.m_p[0], 0.f);
    expectNear(mlPointAt(quad, 0.f, 1.f), quad.m_p[1], 0.f);
    expectNear(mlPointAt(quad, 1.f, 1.f), quad.m_p[2], 0.f);
    expectNear(mlPointAt(quad, 1.f, 0.f), quad.m_p[3], 0.f);

    // This overload also returns the radiance and a density over area, not solid angle. On a face
    // of area 1 that uniform density is 1.
    SequenceRng rng({0.5f});
    float4 p, n;
    float pdf = 0.f;
    const float4 value = quad.sampleArea(p, n, pdf, rng);
    EXPECT_FLOAT_EQ(pdf, 1.f);
    expectNear(n, quad.m_normal, 0.f);
    expectNear(value, quad.getIntensityValue(), 0.f);
}

TEST(MeshLight, TrianglePointsAreUniform)
{
    // Uniform on the triangle: the share of points with x < 1 is 3/4.
    MeshLight tri;
    mlMakeTriangle(tri);
    // The part with x >= 1 is a triangle with legs of 1 and area 0.5 out of 2, which leaves 3/4.
    // The square root in the sampler produces this: x < 1 needs sqrt(u1) > 0.5, so u1 > 0.25. With
    // plain u1 the share would be 1/2. The standard error for 40000 points is about 0.002, well
    // inside the tolerance of 0.01.
    UniformRng rng(9);
    int left = 0;
    const int N = 40000;
    for (int i = 0; i < N; ++i)
    {
        float4 p, n;
        tri.sampleArea(&p, &n, &rng);
        ASSERT_GE(p.x, -1e-6f);
        ASSERT_GE(p.z, -1e-6f);
        ASSERT_LE(p.x + p.z, 2.f + 1e-5f);
        left += p.x < 1.f;
    }
    EXPECT_NEAR(left / double(N), 0.75, 0.01);
}

TEST(MeshLight, SampleDensityEqualsPdf)
{
    for (const bool quad : {false, true})
    {
        SCOPED_TRACE(quad ? "quad" : "triangle");
        MeshLight l;
        quad ? mlMakeQuad(l) : mlMakeTriangle(l);
        UniformRng rng(4);
        // Three units below the plane, so on the emitting side of both faces, and each sample must
        // carry the full intensity.
        const float4 x = {0.3f, -1.f, 0.4f, 0.f};
        for (int i = 0; i < 200; ++i)
        {
            float4 dir;
            float pdf = 0.f;
            const float4 L = l.sample({}, x, dir, pdf, 0.f, rng);
            ASSERT_GT(pdf, 0.f);
            expectNear(L, l.getIntensityValue(), 0.f);
            // sample returns the vector to the chosen point at its full length. Its squared length
            // is the squared distance that the density needs, so it is normalized into a separate
            // variable.
            const float4 d = normalize3(dir);
            const float cosine = std::fabs(d.y);
            // Converts the area density 1 / area to solid angle: distance squared over cosine and
            // area. For a point straight above x that is 9 / 1 / 1 = 9 on the quad and 4.5 on the
            // triangle. The normal is the -y axis, so |d.y| is the cosine.
            EXPECT_NEAR(pdf, dot3(dir, dir) / cosine / l.getArea(), 1e-4f * pdf);
            // getPdf receives only a position and a unit direction, so it has to find the hit and
            // its distance again, and is held to a looser relative tolerance.
            EXPECT_NEAR(l.getPdf({}, x, d), pdf, 2e-3f * pdf);
        }
    }
}

TEST(MeshLight, BackSideMissesAndGrazingGiveZero)
{
    MeshLight l;
    mlMakeQuad(l);
    UniformRng rng(2);
    // From above, behind the face: no radiance, but a density.
    const float4 above = {0.5f, 5.f, 0.5f, 0.f};
    float4 dir;
    float pdf = 0.f;
    // The positive density matters even with zero radiance: an estimator that divides one by the
    // other gets 0 instead of 0 / 0.
    expectNear(l.sample({}, above, dir, pdf, 0.f, rng), {0.f, 0.f, 0.f, 0.f}, 0.f);
    EXPECT_GT(pdf, 0.f);
    // The side test depends on the sign of direction dot normal: (0,-3,0) . (0,-1,0) = 3 is
    // positive, so the ray leaves through the back. From below the product is negative and the
    // face emits.
    expectNear(l.getIntensity(above, {0.f, -3.f, 0.f, 0.f}), {0.f, 0.f, 0.f, 0.f}, 0.f);

    const float4 below = {0.5f, 0.f, 0.5f, 0.f};
    EXPECT_EQ(l.getPdf({}, below, {0.f, -1.f, 0.f, 0.f}), 0.f);               // away from the face
    // This ray climbs to y = 2 only at x = 0.5 + 10 = 10.5, far outside the unit quad.
    EXPECT_EQ(l.getPdf({}, below, normalize3({5.f, 1.f, 0.f, 0.f})), 0.f);   // misses it
    EXPECT_EQ(l.getPdf({}, {-1.f, 2.f, 0.5f, 0.f}, {1.f, 0.f, 0.f, 0.f}), 0.f); // in its plane
    EXPECT_GT(l.getPdf({}, below, {0.f, 1.f, 0.f, 0.f}), 0.f);

    // Perpendicular to the normal passes the side test.
    MeshLight tilted;
    mlMakeQuad(tilted);
    // Only the stored normal changes, the corners stay. The product with (0,2,0) is then exactly
    // 0, which counts as the front.
    tilted.m_normal = {1.f, 0.f, 0.f, 0.f};
    expectNear(tilted.getIntensity(below, {0.f, 2.f, 0.f, 0.f}), tilted.getIntensityValue(), 0.f);

    MeshLight flat;
    mlMakeQuad(flat);
    // The same ray had a positive density above, so the stored area alone decides here. Dividing
    // by it would give infinity, and getPdf must return 0 instead.
    flat.m_area = 0.f;
    EXPECT_EQ(flat.getPdf({}, below, {0.f, 1.f, 0.f, 0.f}), 0.f);
}

TEST(MeshLight, TextureCoordinatesOfBothQuadHalves)
{
    MeshLight l;
    mlMakeQuad(l);
    float2 uv{};
    // The ray meets the face at (0.75, 2, 0.25), giving uv (0.75, 0.25). The diagonal P0 to P2
    // splits the quad: x > z falls in the half with P1, x < z in the half with P3.
    ASSERT_TRUE(l.getUV(uv, {0.75f, 0.f, 0.25f, 0.f}, {0.f, 4.f, 0.f, 0.f})); // first triangle
    EXPECT_NEAR(uv.x, 0.75f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.25f, 1e-6f);
    ASSERT_TRUE(l.getUV(uv, {0.25f, 0.f, 0.75f, 0.f}, {0.f, 4.f, 0.f, 0.f})); // second triangle
    EXPECT_NEAR(uv.x, 0.25f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.75f, 1e-6f);
    EXPECT_FALSE(l.getUV(uv, {2.f, 0.f, 2.f, 0.f}, {0.f, 4.f, 0.f, 0.f}));

    // With a texture the radiance is the texel times the intensity.
    int destroyed = 0;
    // The counter is declared before the system, so it outlives it when the scope ends.
    auto* texture = new TarnelTest::ProbeTexture(&destroyed);
    TarnelTest::ListTextureSystem system;
    system.pushBack2(texture);
    texture->removeReference(); // the system owns it
    l.setIntensity({2.f, 2.f, 2.f, 2.f});
    l.setTexture(&system, texture);
    EXPECT_EQ(l.getTextureIndex(), 0);
    // The hit has uv (0.25, 0.75). Divided by the intensity of 2, the expected value is the texel
    // (0.25, 0.75, 0, 1), so the probe returns its lookup coordinates as red and green.
    expectNear(l.getIntensity({0.25f, 0.f, 0.75f, 0.f}, {0.f, 4.f, 0.f, 0.f}), {0.5f, 1.5f, 0.f, 2.f});
    // The area sampler looks up the barycentric weights of P0 and P1.
    SequenceRng atP1({1.f, 0.f});
    // The draws mean u2 = 1 and u1 = 0, which is P1: weight 0 for P0 and 1 for P1. The lookup at
    // (0, 1) gives texel (0, 1, 0, 1), doubled by the intensity.
    float4 p, n;
    float pdf;
    expectNear(l.sampleArea(p, n, pdf, atP1), {0.f, 2.f, 0.f, 2.f}, 1e-5f);
    l.removeTexture();
    EXPECT_EQ(l.getTextureIndex(), -1);
    // Detaching the texture must not destroy it, because the system still holds its reference.
    EXPECT_EQ(destroyed, 0);
}

TEST(MeshLight, PortalTakesTheEnvironmentsRadianceAndPower)
{
    auto* sky = new SkyLight();
    MeshLight l;
    mlMakeQuad(l);
    // A light bound with index -1 does not count as an environment, even though the pointer is not
    // null.
    l.setEnvLight(sky, -1);
    EXPECT_FALSE(l.hasEnvLight());
    l.setEnvLight(sky, 3);
    EXPECT_TRUE(l.hasEnvLight());
    // The count reads 1 with two owners, so a fresh object starts at 0 and is destroyed by the
    // release after that.
    EXPECT_EQ(sky->getRefCount(), 1); // the creator and one binding: the rebinding released the first
    sky->removeReference();           // the light is the last owner now

    const float4 from = {0.5f, 0.f, 0.5f, 0.f};
    const float4 up = {0.f, 1.f, 0.f, 0.f};
    expectNear(l.getIntensity(from, up), sky->getIntensity(from, up));
    UniformRng rng(1);
    float4 dir;
    float pdf;
    const float4 L = l.sample({}, from, dir, pdf, 0.f, rng);
    expectNear(L, sky->getIntensity(from, normalize3(dir)));
    // With a sky bound, power follows the sky's average times the argument, and the quad's area
    // plays no part. Without one, as checked below, it is intensity times area and the argument of
    // 10 has no effect.
    EXPECT_FLOAT_EQ(l.getPower(10.f), ColorUtils::rgb2luminance(sky->getAverage() * 10.f));
    // This releases the last reference to the sky, so the sky pointer must not be used after this
    // line.
    l.setEnvLight(nullptr, -1);
    EXPECT_FLOAT_EQ(l.getPower(10.f), ColorUtils::rgb2luminance(l.getIntensityValue() * l.getArea()));
}

TEST(MeshLight, RecordBytesAndReload)
{
    MeshLight l;
    mlMakeQuad(l);
    l.m_lightGroup = 2;
    l.m_shapeFlags = 0x1234;
    l.setEnvLight(new SkyLight(), 5);
    // The release has to follow the binding, or the sky would be gone before the light held it.
    // The getter returns a pointer to const, hence the cast.
    const_cast<LightBase*>(l.getEnvLight())->removeReference(); // the light owns it alone
    l.setMaterialDesc(&l, 7);
    l.m_linearMotion = {1.f, 2.f, 3.f, 4.f};
    l.m_angularMotion = {5.f, 6.f, 7.f, 8.f};
    l.m_scaleMotion = {9.f, 10.f, 11.f, 12.f};

    TarnelTest::MemoryStream stream;
    l.serialize(stream);
    const std::vector<unsigned char>& b = stream.bytes();
    ASSERT_EQ(b.size(), 224u);
    // Values are copied out with memcpy because a byte buffer promises neither the alignment nor
    // the type that a direct cast would need.
    auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto f32 = [&](size_t at) {
        float v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    EXPECT_EQ(i32(0), 4);
    EXPECT_EQ(i32(4), 2);
    EXPECT_EQ(i32(8), 2);
    EXPECT_EQ(i32(12), 0);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(f32(16 + 4 * k), 1.f);
    // From here the offsets follow from the sizes: intensity at 32, four corners of 16 bytes at
    // 48, the normal at 112, four uv pairs of 8 bytes at 128, then four integers from 160 and
    // three motion vectors from 176, ending at 224.
    EXPECT_EQ(std::memcmp(b.data() + 32, &l.m_intensity, 16), 0);
    EXPECT_EQ(std::memcmp(b.data() + 48, l.m_p, 64), 0);
    EXPECT_EQ(f32(112 + 4), -1.f);
    EXPECT_EQ(std::memcmp(b.data() + 128, l.m_uv, 32), 0);
    EXPECT_EQ(i32(160), 0x1234);
    EXPECT_EQ(i32(164), 5);
    EXPECT_EQ(i32(168), LIGHT_SKY);
    EXPECT_EQ(i32(172), 7);
    EXPECT_EQ(f32(176), 1.f);
    // The motion vectors are probed at different components, w = 8 here and z = 11 next, so a
    // shifted or swapped vector shows up.
    EXPECT_EQ(f32(192 + 12), 8.f);
    EXPECT_EQ(f32(208 + 8), 11.f);

    MeshLight back;
    stream.reset();
    back.deserialize(stream, 13);
    EXPECT_EQ(back.m_faceType, MeshLight::FACE_QUAD);
    EXPECT_EQ(back.m_lightGroup, 2);
    EXPECT_EQ(back.getArea(), 1.f);
    expectNear(back.m_p[2], l.m_p[2], 0.f);
    expectNear(back.m_normal, l.m_normal, 0.f);
    expectNear(back.m_scaleMotion, l.m_scaleMotion, 0.f);
    EXPECT_EQ(back.m_uv[2].x, 1.f);
    // The record holds the environment's index and type, but loading alone does not bind a light,
    // so the portal stays off until one is set.
    EXPECT_FALSE(back.hasEnvLight());

    // Before version 10 the record ends before the motion words.
    TarnelTest::MemoryStream old;
    // 176 is 224 less the three motion vectors of 16 bytes. Nothing may remain afterwards, and the
    // motion must come out as zero.
    old.write(b.data(), 176);
    MeshLight older;
    older.deserialize(old, 9);
    EXPECT_EQ(old.getRemaining(), 0u);
    expectNear(older.m_linearMotion, {0.f, 0.f, 0.f, 0.f}, 0.f);
    expectNear(older.m_p[1], l.m_p[1], 0.f);
}
