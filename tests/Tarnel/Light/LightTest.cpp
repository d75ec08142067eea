/*
 * Checks the point, spot, directional and goniophotometric lights through their sampling, power
 * and stream records. Random numbers come from a scripted sequence, so that a sample can be
 * compared with a value worked out by hand. A record is written to a memory stream and then read
 * from that same stream by a new light, which must behave like the first. Spot and directional
 * lights store their vectors already turned by the rotation, while the goniophotometric light
 * stores the rotation itself. Its profile texture is shared with a texture system, so those tests
 * also follow the reference counts.
 */
#include "Light/DirectionalLight.h"
#include "Light/GonioPhotometricLight.h"
#include "Light/PointLight.h"
#include "Light/SpotLight.h"

#include "Base/Error.h"
#include "Color/ColorUtils.h"
#include "Light/LightTestSupport.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include "ExpectFloat4.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

using namespace Tarnel;
using TarnelTest::expectNear;
using TarnelTest::MemoryStream;
using TarnelTest::SequenceRng;

namespace
{

// Quaternions here hold the vector part first and w last. This one takes +x to +y, +y to -x and
// leaves z alone; the expected vectors in the rotation tests rest on that.
float4 quarterTurnAboutZ()
{
    // The sine and the cosine of half the turn, 45 degrees, are both sqrt(1/2).
    const float h = std::sqrt(0.5f);
    return {0.f, 0.f, h, h};
}

// The stream image of a light record as the device reads it.
std::vector<unsigned char> recordBytes(int32_t type, int32_t group, const float4 (&data)[6])
{
    // The size is 16 bytes of header plus six vectors of 16 bytes, 112 in all. Bytes 8 to 15 are
    // not filled below and must be zero in the record too, because the tests compare whole byte
    // vectors.
    std::vector<unsigned char> out(112, 0);
    std::memcpy(out.data(), &type, 4);
    std::memcpy(out.data() + 4, &group, 4);
    std::memcpy(out.data() + 16, data, sizeof(data));
    return out;
}

// Copies the object's memory as it stands, so T has to be a plain value without pointers or
// padding. It serves for the fields that follow the 112 common bytes.
template <typename T>
void append(std::vector<unsigned char>& out, const T& v)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}
} // namespace

TEST(LightBase, DefaultsAndBaseOperations)
{
    PointLight light;
    EXPECT_EQ(light.getType(), 1);
    EXPECT_EQ(light.getLightType(), LIGHT_POINT);
    EXPECT_EQ(light.m_lightGroup, -1);
    EXPECT_EQ(light.m_fallOffType, 1);
    expectNear(light.getIntensityValue(), {4.f, 4.f, 4.f, 4.f}, 0.f);
    expectNear(light.m_quaternion, {0.f, 0.f, 0.f, 1.f}, 0.f);
    expectNear(light.m_scale, {1.f, 1.f, 1.f, 1.f}, 0.f);
    expectNear(light.m_angularMotion, {0.f, 0.f, 0.f, 0.f}, 0.f);
    EXPECT_TRUE(light.isSingular());
    EXPECT_FALSE(light.isEnvironmental());

    // A light that cannot be hit by a ray gives no radiance and the largest float in w.
    const float4 i = light.getIntensity({}, {});
    EXPECT_EQ(i.x, 0.f);
    EXPECT_EQ(i.w, FLT_MAX);
    // The sevens and the density of -1 are marks: the call has to overwrite the density with 0 but
    // must not write to the point.
    float4 point = {7.f, 7.f, 7.f, 7.f};
    float4 normal = point;
    float pdf = -1.f;
    SequenceRng rng({0.5f});
    expectNear(light.sampleArea(point, normal, pdf, rng), {0.f, 0.f, 0.f, 0.f}, 0.f);
    EXPECT_EQ(pdf, 0.f);
    EXPECT_EQ(point.x, 7.f); // left untouched
}

TEST(PointLight, InverseSquareAndPower)
{
    PointLight light({1.f, 2.f, 3.f, 0.f});
    light.m_translation = {0.f, 2.f, 0.f, 0.f};
    float4 dir;
    float pdf = 0.f;
    SequenceRng rng({0.5f});
    // The light is 2 above the shaded point, so the intensity is divided by 4: (1, 2, 3) becomes
    // (0.25, 0.5, 0.75). The direction comes back as the full vector to the light, not normalized.
    const float4 l = light.sample({0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}, dir, pdf, 0.f, rng);
    expectNear(l, {0.25f, 0.5f, 0.75f, 0.f});
    expectNear(dir, {0.f, 2.f, 0.f, 0.f}, 0.f);
    EXPECT_EQ(pdf, 1.f);
    // Sampling reports density 1 for the single possible direction, yet the lookup gives 0, as a
    // direction chosen by other means cannot meet a point.
    EXPECT_EQ(light.getPdf({}, {}, {}), 0.f);
    // The power is the luminance of the intensity over the full sphere; the argument of 100 has no
    // part in it.
    EXPECT_FLOAT_EQ(light.getPower(100.f),
                    ColorUtils::rgb2luminance(float4{1.f, 2.f, 3.f, 0.f} * LightBase::kFourPi));
}

TEST(SpotLight, ConeFallOff)
{
    SpotLight fresh;
    fresh.m_translation = {0.f, 5.f, 0.f, 0.f};
    fresh.setDirection({0.f, -1.f, 0.f, 0.f});
    float4 dir;
    float pdf;
    SequenceRng rng({0.5f});
    // A cone that was never set lets nothing through, even straight below.
    expectNear(fresh.sample({}, {0.f, 0.f, 0.f, 0.f}, dir, pdf, 0.f, rng), {0.f, 0.f, 0.f, 0.f}, 0.f);

    // The two cosines are given in both orders, and the larger one has to end up as the inner
    // cosine, since a narrower angle has a larger cosine.
    SpotLight a, b;
    a.setFallOff(0.5f, 0.9f);
    b.setFallOff(0.9f, 0.5f);
    for (const SpotLight* s : {&a, &b})
    {
        EXPECT_EQ(s->m_cosInner, 0.9f);
        EXPECT_EQ(s->m_cosOuter, 0.5f);
        // Halfway between the cosines, (0.7 - 0.5) / (0.9 - 0.5) = 0.5, and the fall-off is its
        // fourth power, 0.0625. Beyond either end it is held at 1 or 0.
        EXPECT_FLOAT_EQ(s->fallOff(0.7f), 0.0625f);
        EXPECT_EQ(s->fallOff(0.95f), 1.f);
        EXPECT_EQ(s->fallOff(0.4f), 0.f);
        // The mean of the inner and outer cosines, (0.9 + 0.5) / 2, which the power test below
        // uses as well.
        EXPECT_FLOAT_EQ(s->getCosTheta(), 0.7f);
    }

    // Straight below at distance 5: full intensity over 25; at the angle
    // whose cosine is 0.7: 0.0625 of it.
    a.m_translation = {0.f, 5.f, 0.f, 0.f};
    a.setDirection({0.f, -1.f, 0.f, 0.f});
    a.setIntensity({25.f, 25.f, 25.f, 0.f});
    expectNear(a.sample({}, {0.f, 0.f, 0.f, 0.f}, dir, pdf, 0.f, rng), {1.f, 1.f, 1.f, 0.f});
    EXPECT_EQ(pdf, 1.f);
    const float s = std::sqrt(1.f - 0.7f * 0.7f);
    const float4 x = {5.f * s / 0.7f, 0.f, 0.f, 0.f}; // cos = 5 / |(x, -5)| = 0.7
    const float4 l = a.sample({}, x, dir, pdf, 0.f, rng);
    // The direction is not normalized, so its square is the squared distance: 25 / 0.49, about 51.
    // The expected value is thus about 0.031.
    const float dd = dot3(dir, dir);
    EXPECT_NEAR(l.x, 0.0625f * 25.f / dd, 1e-5f);
}

TEST(SpotLight, PdfIsAnEngineError)
{
    SpotLight s;
    try
    {
        s.getPdf({}, {}, {});
        // Reached only if nothing was thrown; without it a getPdf that returned quietly would
        // pass.
        FAIL() << "getPdf returned";
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(e.getCode(), 5);
        EXPECT_NE(std::string(s_error.m_message).find("not implemented"), std::string::npos);
    }
}

// The direction is kept in the light's own frame and turned when asked for, so changing the
// rotation later needs no new call to setDirection.
TEST(SpotLight, DirectionIsTurnedByRotationAndPowerUsesCone)
{
    SpotLight s;
    s.m_quaternion = quarterTurnAboutZ();
    s.setDirection({1.f, 0.f, 0.f, 0.f});
    expectNear(s.getDirection(), {0.f, 1.f, 0.f, 0.f});
    expectNear(s.m_direction, {1.f, 0.f, 0.f, 0.f}, 0.f); // stored unchanged

    SpotLight p;
    p.setDirection({0.f, -1.f, 0.f, 0.f});
    p.setFallOff(0.9f, 0.5f);
    p.setIntensity({1.f, 1.f, 1.f, 0.f});
    // Unit distance along the axis: radiance 1.
    const float expected = ColorUtils::rgb2luminance(float4{1.f, 1.f, 1.f, 0.f} * LightBase::kFourPi *
                                                     LightBase::kTwoPi * (1.f - 0.7f));
    // The factor 2 pi (1 - 0.7) is the solid angle of a cone whose cosine is the mean of 0.9 and
    // 0.5. The tolerance is relative because the product is well above 1.
    EXPECT_NEAR(p.getPower(1.f), expected, expected * 1e-5f);
}

TEST(DirectionalLight, SamplesStayInsideTheCone)
{
    DirectionalLight d;
    EXPECT_EQ(d.getAngle(), DirectionalLight::kDefaultAngle);
    expectNear(d.m_translation, {0.f, 10.f, 0.f, 0.f}, 0.f);

    // A directional light keeps its direction as a translation pointing back towards the source,
    // so the sign flips and the default length of 10 gives way to 1.
    d.setDirection({0.f, -1.f, 0.f, 0.f});
    expectNear(d.m_translation, {0.f, 1.f, 0.f, 0.f}, 0.f);

    // Angle 0: exactly the translation, every call.
    d.m_translation = {3.f, 4.f, 0.f, 0.f};
    d.setAngle(0.f);
    SequenceRng rng({0.3f, 0.9f, 0.1f});
    float4 dir;
    float pdf;
    for (int i = 0; i < 3; ++i)
    {
        // The shaded point is away from the origin on purpose: the direction must not depend on
        // it, and no distance fall-off may enter the intensity.
        const float4 l = d.sample({}, {1.f, 1.f, 1.f, 0.f}, dir, pdf, 0.f, rng);
        expectNear(dir, d.m_translation, 0.f);
        expectNear(l, d.getIntensityValue(), 0.f);
        EXPECT_EQ(pdf, 1.f);
    }

    // A wide sun: every sample lies within the half-angle and keeps the
    // translation's length.
    d.setAngle(0.2f);
    // The fixed seed makes every run draw the same values, and the upper limit keeps them below 1.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> uni(0.f, 0.99999f);
    // A sample takes two numbers, so 2000 values cover the 1000 samples below.
    std::vector<float> values(2000);
    for (float& v : values)
        v = uni(gen);
    SequenceRng random(values);
    float widest = 0.f;
    for (int i = 0; i < 1000; ++i)
    {
        d.sample({}, {}, dir, pdf, 0.f, random);
        const float cosAngle = dot3(normalize3(dir), normalize3(d.m_translation));
        // Rounding can push the cosine of two nearly equal directions just above 1, where acos
        // would return NaN.
        const float angle = std::acos(std::fmin(1.f, cosAngle));
        EXPECT_LE(angle, 0.2f + 1e-4f);
        widest = std::fmax(widest, angle);
        // The translation (3, 4, 0) has length 5.
        EXPECT_NEAR(length3(dir), 5.f, 1e-4f);
    }
    // The upper bound alone would also hold for a sampler that stayed on the axis; this shows that
    // the samples reach out near the rim of the cone.
    EXPECT_GT(widest, 0.18f);

    // draw2d gives the second drawn number first: draws (1, 0) give radius
    // sqrt(0) = 0, the centre of the disc.
    SequenceRng centre({1.f, 0.f});
    d.sample({}, {}, dir, pdf, 0.f, centre);
    expectNear(dir, {3.f, 4.f, 0.f, 0.f}, 1e-5f);
}

// A light turned by its rotation lights the scene along the turned direction,
// as its light record (what the device reads) says, and a saved and reloaded
// light (identity rotation, turned vectors) samples the same.
TEST(RotatedLights, SampleTheTurnedDirectionLikeTheirRecord)
{
    // Spot and sun are given vectors that are wrong until turned, so any path that skips the
    // rotation shows up.
    SpotLight spot;
    spot.m_translation = {0.f, 3.f, 0.f, 1.f};
    spot.m_quaternion = quarterTurnAboutZ();
    spot.setDirection({-1.f, 0.f, 0.f, 0.f}); // turned: straight down
    spot.setFallOff(0.95f, 0.7f);
    spot.setIntensity({2.f, 2.f, 2.f, 0.f});

    DirectionalLight sun;
    sun.m_translation = {4.f, 0.f, 0.f, 0.f}; // turned: from +y
    sun.m_quaternion = quarterTurnAboutZ();
    sun.setAngle(0.f);

    MemoryStream spotStream, sunStream;
    spot.serialize(spotStream);
    sun.serialize(sunStream);
    SpotLight spotBack;
    spotBack.deserialize(spotStream, 13);
    DirectionalLight sunBack;
    sunBack.deserialize(sunStream, 13);
    sunBack.setAngle(0.f);

    SequenceRng rng({0.5f, 0.5f});
    float4 dir;
    float pdf;
    // Below the spot on its axis: the full intensity over 3^2; off to the
    // side, where the unturned direction (-x) would point, nothing.
    const float4 below = {0.f, 0.f, 0.f, 1.f}, side = {-3.f, 3.f, 0.f, 1.f};
    // The original turns its vector while sampling and the reloaded one has it turned already;
    // turning twice or not at all would make the two disagree.
    for (const SpotLight* s : {&spot, &spotBack})
    {
        expectNear(s->sample({}, below, dir, pdf, 0.f, rng), float4{2.f, 2.f, 2.f, 0.f} / 9.f, 1e-6f);
        // This point is level with the spot, so its cosine to the turned axis is 0, below the
        // outer cosine of 0.7.
        expectNear(s->sample({}, side, dir, pdf, 0.f, rng), float4{0.f, 0.f, 0.f, 0.f}, 0.f);
    }
    for (const DirectionalLight* d : {&sun, &sunBack})
    {
        d->sample({}, below, dir, pdf, 0.f, rng);
        // The translation (4, 0, 0) is turned to (0, 4, 0) and keeps its length.
        expectNear(dir, float4{0.f, 4.f, 0.f, 0.f}, 1e-6f);
    }
    EXPECT_NEAR(spot.getPower(1.f), spotBack.getPower(1.f), 1e-4f);

    // A wide sun keeps its samples about the turned direction.
    sun.setAngle(0.2f);
    // Two numbers for each of the two samples.
    SequenceRng wide({0.9f, 0.3f, 0.2f, 0.7f});
    for (int i = 0; i < 2; ++i)
    {
        sun.sample({}, below, dir, pdf, 0.f, wide);
        EXPECT_LE(std::acos(std::fmin(1.f, dot3(normalize3(dir), float4{0.f, 1.f, 0.f, 0.f}))), 0.2f + 1e-4f);
        EXPECT_NEAR(length3(dir), 4.f, 1e-4f);
    }
}

TEST(DirectionalLight, PowerScalesWithSceneArea)
{
    DirectionalLight d;
    d.setIntensity({1.f, 1.f, 1.f, 0.f});
    // White of intensity 1 has luminance 1, so the power equals the argument.
    EXPECT_NEAR(d.getPower(10.f), 10.f, 1e-4f);
}

TEST(LightRecord, PointAndSpotBytes)
{
    PointLight p({1.f, 2.f, 3.f, 4.f});
    p.m_translation = {5.f, 6.f, 7.f, 8.f};
    p.m_lightGroup = 2;
    p.m_fallOffType = 0;
    MemoryStream ps;
    p.serialize(ps);
    // The first vector is the translation and the second the intensity, both with their w lane. A
    // point light leaves the other four zero.
    const float4 pointData[6] = {{5.f, 6.f, 7.f, 8.f}, {1.f, 2.f, 3.f, 4.f}, {}, {}, {}, {}};
    std::vector<unsigned char> expected = recordBytes(LIGHT_POINT, 2, pointData);
    // The fall-off type follows the common 112 bytes, which makes the record 116 bytes long.
    append(expected, int32_t{0});
    EXPECT_EQ(ps.bytes(), expected);

    SpotLight s;
    s.m_translation = {1.f, 1.f, 1.f, 0.f};
    s.m_quaternion = quarterTurnAboutZ();
    s.setDirection({1.f, 0.f, 0.f, 0.f});
    s.setFallOff(0.9f, 0.5f);
    s.setIntensity({2.f, 2.f, 2.f, 2.f});
    MemoryStream ss;
    s.serialize(ss);
    ASSERT_EQ(ss.getSize(), 116u);
    const float4 turned = s.getDirection();
    // The third vector is the direction after the turn, and the fourth holds the inner and then
    // the outer cosine. The rotation itself is not in a spot's record.
    const float4 spotData[6] = {{1.f, 1.f, 1.f, 0.f}, {2.f, 2.f, 2.f, 2.f}, turned, {0.9f, 0.5f, 0.f, 0.f}, {}, {}};
    expected = recordBytes(LIGHT_SPOT, -1, spotData);
    append(expected, int32_t{1});
    EXPECT_EQ(ss.bytes(), expected);

    // Loading keeps the world direction with an identity rotation, and the
    // light's own group.
    SpotLight back;
    back.deserialize(ss, 13);
    expectNear(back.getDirection(), {0.f, 1.f, 0.f, 0.f});
    expectNear(back.m_quaternion, {0.f, 0.f, 0.f, 1.f}, 0.f);
    EXPECT_EQ(back.m_cosInner, 0.9f);
    EXPECT_EQ(back.m_cosOuter, 0.5f);
    EXPECT_EQ(back.m_fallOffType, 1);
    // The read position must stop at the record's end, or whatever follows in a stream would be
    // read from the wrong place.
    EXPECT_EQ(ss.position(), 116u);

    PointLight pointBack;
    pointBack.deserialize(ps, 13);
    expectNear(pointBack.m_translation, {5.f, 6.f, 7.f, 8.f}, 0.f);
    expectNear(pointBack.getIntensityValue(), {1.f, 2.f, 3.f, 4.f}, 0.f);
    EXPECT_EQ(pointBack.m_fallOffType, 0);
    EXPECT_EQ(pointBack.m_lightGroup, -1);
}

TEST(LightRecord, DirectionalKeepsItsAngleThroughSaveAndLoad)
{
    DirectionalLight d;
    d.m_translation = {0.f, 5.f, 0.f, 0.f};
    d.m_quaternion = quarterTurnAboutZ();
    d.setAngle(0.1f);
    d.setIntensity({3.f, 3.f, 3.f, 0.f});
    MemoryStream s;
    d.serialize(s);
    // A directional light ends with the common part; unlike the point and spot lights it appends
    // no fall-off type.
    ASSERT_EQ(s.getSize(), 112u);
    float4 data0;
    std::memcpy(&data0, s.bytes().data() + 16, 16);
    // The quarter turn takes (0, 5, 0) to (-5, 0, 0).
    expectNear(data0, {-5.f, 0.f, 0.f, 0.1f}); // turned, angle in w
    int32_t type;
    std::memcpy(&type, s.bytes().data(), 4);
    EXPECT_EQ(type, LIGHT_DIRECTIONAL);

    DirectionalLight back;
    back.deserialize(s, 13);
    EXPECT_EQ(back.getAngle(), 0.1f);
    // The angle must be taken out of w on loading, leaving the translation with w = 0 again.
    expectNear(back.m_translation, {-5.f, 0.f, 0.f, 0.f});
    expectNear(back.getIntensityValue(), {3.f, 3.f, 3.f, 0.f}, 0.f);
}

TEST(GonioPhotometricLight, TextureBindingAndReferences)
{
    // The textures count their destruction here. The counter is declared first so that it outlives
    // them.
    int destroyed = 0;
    auto* registered = new TarnelTest::ProbeTexture(&destroyed);
    auto* stranger = new TarnelTest::ProbeTexture(&destroyed);
    auto* system = new TarnelTest::ListTextureSystem;
    system->pushBack2(registered); // the registry's reference
    // The count holds the owners beyond the first: 0 for a new texture, 1 once registered, and 0
    // again now that the system is the sole owner.
    registered->removeReference(); // the creator lets go: one owner left

    {
        GonioPhotometricLight g;
        // A texture the system does not list is refused, and its count must stay as it was, or the
        // light would keep it alive.
        g.setTexture(system, stranger);
        EXPECT_EQ(g.getTexture(), nullptr);
        EXPECT_EQ(g.getTextureIndex(), -1);
        EXPECT_EQ(stranger->getRefCount(), 0);
        EXPECT_EQ(g.getPower(1.f), 0.f); // no profile: no power

        g.setTexture(system, registered);
        EXPECT_EQ(g.getTexture(), registered);
        EXPECT_EQ(g.getTextureIndex(), 0);
        EXPECT_EQ(registered->getRefCount(), 1);

        g.setTexture(system, nullptr);
        EXPECT_EQ(g.getTexture(), nullptr);
        EXPECT_EQ(registered->getRefCount(), 0);

        g.setTexture(system, registered);
    } // the destructor releases the profile
    EXPECT_EQ(registered->getRefCount(), 0);
    EXPECT_EQ(destroyed, 0);
    // Dropping a reference at count 0 destroys the texture. The registered one goes only with the
    // system, its last owner.
    stranger->removeReference();
    EXPECT_EQ(destroyed, 1);
    system->removeReference();
    EXPECT_EQ(destroyed, 2);
}

// The points lie at distance 1 and the intensity is 1, so the sample is the texel itself and shows
// the coordinates that were looked up.
TEST(GonioPhotometricLight, SamplesProfileInLightFrame)
{
    auto* tex = new TarnelTest::ProbeTexture;
    auto* system = new TarnelTest::ListTextureSystem;
    system->pushBack2(tex);
    tex->removeReference();
    GonioPhotometricLight g;
    g.setTexture(system, tex);
    g.setIntensity({1.f, 1.f, 1.f, 1.f});

    struct Case
    {
        float4 point;
        float u, v;
    };
    // The probe returns (u, v, level, 1); the light sits at the origin.
    const Case cases[] = {
        {{1.f, 0.f, 0.f, 0.f}, 0.f, 0.5f},     // +x: phi 0, theta pi/2
        {{0.f, 0.f, 1.f, 0.f}, 0.25f, 0.5f},   // +z: phi pi/2
        {{0.f, 0.f, -1.f, 0.f}, 0.75f, 0.5f},  // -z: phi -pi/2 + 2 pi
        {{0.f, -1.f, 0.f, 0.f}, 0.f, 0.f},     // straight down: theta pi
        {{0.f, 1.f, 0.f, 0.f}, 0.f, 1.f},      // straight up: theta 0
    };
    float4 dir;
    float pdf;
    SequenceRng rng({0.5f});
    for (const Case& c : cases)
    {
        const float4 l = g.sample({}, c.point, dir, pdf, 0.f, rng);
        EXPECT_NEAR(l.x, c.u, 1e-5f);
        EXPECT_NEAR(l.y, c.v, 1e-5f);
        EXPECT_EQ(l.z, 0.f);
    }
    // The rotation turns the profile: a quarter turn about z brings the
    // profile's +x to world +y.
    g.m_quaternion = quarterTurnAboutZ();
    const float4 l = g.sample({}, {0.f, 1.f, 0.f, 0.f}, dir, pdf, 0.f, rng);
    // Only v tells the turned profile from an unturned one here: without the rotation, +y would
    // give v = 1.
    EXPECT_NEAR(l.x, 0.f, 1e-5f);
    EXPECT_NEAR(l.y, 0.5f, 1e-5f);

    // The power takes the texture's average in place of an integral over the profile.
    EXPECT_NEAR(g.getPower(1.f), ColorUtils::rgb2luminance(tex->m_average * LightBase::kFourPi), 1e-5f);
    // The light lives until the test ends, so it lets go of the profile while the system still
    // exists.
    g.removeTexture();
    system->removeReference();
}

TEST(GonioPhotometricLight, RecordAndReloadRebindsByIndex)
{
    auto* t0 = new TarnelTest::ProbeTexture;
    auto* t1 = new TarnelTest::ProbeTexture;
    auto* system = new TarnelTest::ListTextureSystem;
    system->pushBack2(t0);
    system->pushBack2(t1);
    t0->removeReference();
    t1->removeReference();

    GonioPhotometricLight saved;
    saved.setTexture(system, t1);
    saved.m_translation = {1.f, 2.f, 3.f, 0.f};
    saved.m_quaternion = {0.f, 0.6f, 0.f, 0.8f};
    saved.m_fallOffType = 0;
    MemoryStream s;
    saved.serialize(s);
    // The common 112 bytes, then the rotation (16), the texture index (4) and the fall-off type
    // (4).
    ASSERT_EQ(s.getSize(), 136u);
    const float4 data[6] = {{1.f, 2.f, 3.f, 0.f}, {4.f, 4.f, 4.f, 4.f}, {}, {}, {}, {}};
    std::vector<unsigned char> expected = recordBytes(LIGHT_GONIOPHOTO, -1, data);
    // The rotation is saved because the profile itself cannot be turned, as a single direction
    // vector can.
    append(expected, float4{0.f, 0.6f, 0.f, 0.8f});
    append(expected, int32_t{1});
    append(expected, int32_t{0});
    EXPECT_EQ(s.bytes(), expected);

    // A light that already knows the system (and holds t0) rebinds to t1 and
    // lets go of t0.
    GonioPhotometricLight loaded;
    loaded.setTexture(system, t0);
    EXPECT_EQ(t0->getRefCount(), 1);
    loaded.deserialize(s, 13);
    EXPECT_EQ(loaded.getTexture(), t1);
    EXPECT_EQ(loaded.getTextureIndex(), 1);
    EXPECT_EQ(t0->getRefCount(), 0);
    // A count of 2 stands for three owners.
    EXPECT_EQ(t1->getRefCount(), 2); // the system, saved and loaded
    expectNear(loaded.m_quaternion, {0.f, 0.6f, 0.f, 0.8f}, 0.f);
    EXPECT_EQ(loaded.m_fallOffType, 0);

    // Without a system the index is kept and no texture is bound; an index
    // the system does not have binds nothing.
    MemoryStream again;
    // Loading moved the first stream to its end, so a new one is written.
    saved.serialize(again);
    GonioPhotometricLight lonely;
    lonely.deserialize(again, 13);
    EXPECT_EQ(lonely.getTexture(), nullptr);
    EXPECT_EQ(lonely.getTextureIndex(), 1);

    saved.removeTexture();
    loaded.removeTexture();
    system->removeReference();
}
