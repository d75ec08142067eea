/*
 * Exercises a sky dome whose sun direction, turbidity and albedo are cooked into a model state,
 * from which radiance is evaluated per direction. The model is compared with reference numbers
 * first, then the light around it: clamping of inputs, scale, average, sampling and rotation.
 * States are compared byte for byte, so equal inputs must cook to identical bits. The last test
 * relies on this to show that a loaded sky rebuilds its state from the stored inputs.
 */
#include "Light/SkyLight.h"

#include "Color/ColorUtils.h"
#include "Light/EnvLightTestSupport.h"
#include "Math/Quaternion.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include "ExpectFloat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Tarnel;
using TarnelTest::expectNear;
using TarnelTest::UniformRng;

namespace
{
float4 skySunAtElevation(float elevation)
{
    // Y is up, so the result is a unit vector whose y is the sine of the elevation. Elevation 0
    // gives (0, 0, 1), on the horizon.
    return {0.f, std::sin(elevation), std::cos(elevation), 0.f};
}

bool skySameState(const ArHosekSkyModelState& a, const ArHosekSkyModelState& b)
{
    // Comparing bytes is stricter than comparing fields with ==: 0 and -0 differ, and there is no
    // tolerance for rounding.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
} // namespace

TEST(SkyLight, DefaultsSunOnTheHorizon)
{
    SkyLight sky;
    EXPECT_EQ(sky.getLightType(), LIGHT_SKY);
    EXPECT_TRUE(sky.isEnvironmental());
    EXPECT_EQ(sky.m_scale, 1.f);
    EXPECT_FLOAT_EQ(sky.m_turbidity, 2.2f);
    EXPECT_FLOAT_EQ(sky.m_albedo, 0.7f);
    // No setter has run, so the state and the average must be usable from the defaults alone.
    const ArHosekSkyModelState& s = sky.getState();
    EXPECT_EQ(s.elevation, 0.f);
    EXPECT_FLOAT_EQ(s.turbidity, 2.2f);
    EXPECT_FLOAT_EQ(s.solar_radius, 0.0044505894f);
    EXPECT_GT(sky.getAverage().x, 0.f);
}

// Radiances from tests/Tarnel/Light/sky_reference.py, which cooks the model
// in double precision from the published data-set file.
TEST(SkyLight, RadianceAgainstReferenceValues)
{
    struct Case
    {
        // Angles are in radians: theta from the zenith, gamma from the sun.
        float turbidity, albedo, elevation, theta, gamma;
        float rgb[3];
    };
    // The rows include both ends of each input range: turbidity 1 and 10, albedo 0 and 1, and
    // elevation 0 and a right angle. One row has a negative gamma.
    const Case cases[] = {
        {2.2f, 0.7f, 0.0f, 0.0f, 1.5707963f, {0.4429061f, 0.5725921f, 0.6043048f}},
        {2.2f, 0.7f, 0.0f, 0.5f, 0.3f, {0.9614014f, 0.9803585f, 0.8820815f}},
        {2.2f, 0.7f, 0.0f, 1.2f, 0.9f, {1.483669f, 1.467649f, 1.266328f}},
        {4.5f, 0.25f, 0.6f, 0.8f, 0.2f, {26.77868f, 27.37138f, 26.82857f}},
        {10.0f, 1.0f, 1.5707963f, 0.3f, 0.6f, {20.38178f, 22.83523f, 26.94885f}},
        {1.0f, 0.0f, 0.2f, 0.9f, -0.5f, {2.500312f, 4.60788f, 6.80112f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.turbidity);
        const auto state = arhosek_rgb_skymodelstate_alloc_init(c.turbidity, c.albedo, c.elevation);
        // The tolerance is relative, since the expected channels run from about 0.44 to 27.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(arhosek_tristim_skymodel_radiance(state.get(), c.theta, c.gamma, ch), c.rgb[ch],
                        2e-5f * c.rgb[ch]);
    }

    // Through the light: the zenith with the default sun on the horizon is
    // the first case (theta 0, gamma pi/2 limited to 1); theta = 1.2 is
    // limited to 1 radian.
    SkyLight sky;
    // Only x acts as the scale. It multiplies all three colour channels, so the zeros in y and z
    // do not darken green or blue.
    sky.setIntensity({2.f, 0.f, 0.f, 0.f});
    expectNear(sky.getIntensity({}, {0.f, 1.f, 0.f, 0.f}),
               {2.f * 0.4429061f, 2.f * 0.5725921f, 2.f * 0.6043048f, 0.f}, 2e-5f);
    const float4 low = {0.f, std::cos(1.2f), std::sin(1.2f), 0.f};
    // The angle itself is reported without the limit. The radiance function applies it, which is
    // why 1.2 and 1 give exactly equal results below.
    EXPECT_NEAR(sky.getThetaGamma(low).x, 1.2f, 1e-6f);
    EXPECT_EQ(arhosek_tristim_skymodel_radiance(&sky.getState(), 1.2f, 0.4f, 1),
              arhosek_tristim_skymodel_radiance(&sky.getState(), 1.f, 0.4f, 1));
}

TEST(SkyLight, OutOfRangeConditionsAreClamped)
{
    struct Case
    {
        float turbidity, albedo, sunY;
        float expectTurbidity, expectAlbedo;
    };
    // Comparisons with NaN are false, so a clamp has to be written so that NaN ends at a bound.
    // The table expects the lower one: turbidity 1 and albedo 0. Infinity ends at the upper bound.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Turbidity is held to 1 through 10 and albedo to 0 through 1. The last row has valid values
    // for both but puts the sun below the horizon.
    const Case cases[] = {{0.5f, 0.5f, 0.5f, 1.f, 0.5f},   {-7.f, 0.5f, 0.5f, 1.f, 0.5f},
                          {12.f, 0.5f, 0.5f, 10.f, 0.5f},  {1e30f, 0.5f, 0.5f, 10.f, 0.5f},
                          {inf, 0.5f, 0.5f, 10.f, 0.5f},   {nan, 0.5f, 0.5f, 1.f, 0.5f},
                          {3.f, -1.f, 0.5f, 3.f, 0.f},     {3.f, 2.f, 0.5f, 3.f, 1.f},
                          {3.f, nan, 0.5f, 3.f, 0.f},      {3.f, 0.5f, -0.5f, 3.f, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.turbidity << " " << c.albedo << " " << c.sunY);
        SkyLight sky;
        sky.setTurbidity(c.turbidity);
        sky.setAlbedo(c.albedo);
        sky.setDirection(normalize3({0.f, c.sunY, 1.f, 0.f}));
        const ArHosekSkyModelState& s = sky.getState();
        EXPECT_EQ(s.turbidity, c.expectTurbidity);
        EXPECT_EQ(s.albedo, c.expectAlbedo);
        EXPECT_GE(s.elevation, 0.f);
        // The elevation is taken from the light's own state, so this comparison isolates the
        // clamping of turbidity and albedo. The elevation is checked separately, as not negative.
        const auto clamped = arhosek_rgb_skymodelstate_alloc_init(c.expectTurbidity, c.expectAlbedo, s.elevation);
        EXPECT_TRUE(skySameState(s, *clamped));
        const float4 L = sky.getIntensity({}, normalize3({0.2f, 0.6f, 0.3f, 0.f}));
        EXPECT_TRUE(std::isfinite(L.x) && std::isfinite(L.y) && std::isfinite(L.z));
        EXPECT_TRUE(std::isfinite(sky.getAverage().x));
    }
    // A sun below the horizon is cooked as a sun on it.
    SkyLight below, horizon;
    // The default sky serves as the reference because its sun has elevation 0.
    below.setDirection(normalize3({0.f, -0.3f, 1.f, 0.f}));
    EXPECT_TRUE(skySameState(below.getState(), horizon.getState()));
}

TEST(SkyLight, AverageAndPowerScaleWithTheSquareOfTheScale)
{
    SkyLight sky;
    sky.setDirection(skySunAtElevation(0.5f));
    const float a1 = sky.getAverage().x;
    const float p1 = sky.getPower(5.f);
    // Radiance grows linearly with the scale, but average and power grow with its square: a scale
    // of 3 gives 9 times the value. The average is therefore not the mean of getIntensity at such
    // a scale.
    sky.setIntensity({3.f, 0.f, 0.f, 0.f});
    EXPECT_NEAR(sky.getAverage().x, 9.f * a1, 1e-5f * 9.f * a1);
    EXPECT_NEAR(sky.getPower(5.f), 9.f * p1, 1e-5f * 9.f * p1);
    EXPECT_EQ(sky.getIntensityValue().x, 4.f); // the base intensity, not the scale

    // The average is the plain mean of the luminance over the 256 x 512 grid.
    sky.setIntensity({1.f, 0.f, 0.f, 0.f});
    double sum = 0.0;
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 512; ++j)
        {
            // Each cell is sampled at its centre, with t running from the zenith to the nadir, so
            // the half below the horizon is included. There is no sin(t) weight: a row near the
            // pole counts as much as one at the horizon, and the result is not a solid-angle
            // average.
            const double t = (i + 0.5) * 3.14159265358979 / 256, p = (j + 0.5) * 2 * 3.14159265358979 / 512;
            const float4 m = {float(std::sin(t) * std::sin(p)), float(std::cos(t)), float(std::sin(t) * std::cos(p)), 0.f};
            sum += ColorUtils::rgb2luminance(sky.getIntensity({}, m));
        }
    // 131072 is 256 * 512, the number of cells.
    EXPECT_NEAR(sky.getAverage().x, sum / 131072.0, 1e-5 * sum / 131072.0);
}

TEST(SkyLight, SamplesCosineWeightedAboutTheNormal)
{
    SkyLight sky;
    const float4 n = normalize3({0.2f, 1.f, 0.1f, 0.f});
    UniformRng rng(4);
    for (int i = 0; i < 200; ++i)
    {
        float4 dir;
        float pdf = 0.f;
        const float4 L = sky.sample(n, {}, dir, pdf, 0.f, rng);
        const float4 d = normalize3(dir);
        // The direction comes back with a length of 1000, so it has to be normalized before it is
        // used for angles or lookups.
        EXPECT_NEAR(length3(dir), 1000.f, 1e-2f);
        // The cosine-weighted density is cosine over pi: about 0.318 along the normal, falling to
        // 0 at a right angle to it.
        EXPECT_NEAR(pdf, std::fabs(dot3(d, n)) / 3.1415927f, 1e-5f);
        expectNear(L, sky.getIntensity({}, d), 1e-5f);
    }
    // The cross product is perpendicular to n, so the cosine is 0 up to rounding. It can be
    // normalized because n is not parallel to the x axis.
    EXPECT_NEAR(sky.getPdf(n, {}, normalize3(cross3(n, {1.f, 0.f, 0.f, 0.f}))), 0.f, 1e-7f);
}

TEST(SkyLight, RotationTurnsTheDome)
{
    SkyLight sky;
    sky.setDirection(skySunAtElevation(0.3f));
    const float4 d = normalize3({0.4f, 0.5f, 0.2f, 0.f});
    const float4 before = sky.getIntensity({}, d);
    sky.m_quaternion = qtSet({0.f, 1.f, 0.f, 0.f}, 0.8f);
    // Turning the lookup direction along with the dome must give the old radiance, so getIntensity
    // has to undo the rotation before it measures the angles to zenith and sun.
    expectNear(sky.getIntensity({}, qtRotate(sky.m_quaternion, d)), before, 1e-4f);
}

TEST(SkyLight, SaveAndLoadRenderTheSame)
{
    SkyLight sky;
    sky.setTurbidity(5.5f);
    sky.setAlbedo(0.3f);
    sky.setDirection(skySunAtElevation(0.4f));
    sky.setIntensity({1.7f, 0.f, 0.f, 0.f});
    sky.m_quaternion = qtSet(normalize3({1.f, 1.f, 0.f, 0.f}), 0.3f);

    TarnelTest::MemoryStream stream;
    sky.serialize(stream);
    const std::vector<unsigned char>& b = stream.bytes();
    // 592 is 48 bytes of inputs and average followed by the 544-byte state.
    ASSERT_EQ(b.size(), 592u);
    // The record holds the inverse rotation, so loading has to conjugate it again. That only flips
    // signs, which is why the reloaded quaternion can be compared exactly.
    const float4 inverse = qtConjugate(sky.m_quaternion);
    EXPECT_EQ(std::memcmp(b.data(), &inverse, 16), 0);
    EXPECT_EQ(std::memcmp(b.data() + 16, &sky.m_sunDirection, 16), 0);
    float words[4];
    std::memcpy(words, b.data() + 32, 16);
    EXPECT_EQ(words[0], 1.7f);
    EXPECT_EQ(words[1], 5.5f);
    EXPECT_EQ(words[2], 0.3f);
    // The stored average lacks one factor of the scale that getAverage includes, so multiplying by
    // 1.7 restores it.
    EXPECT_FLOAT_EQ(words[3] * 1.7f, sky.getAverage().x);
    EXPECT_EQ(std::memcmp(b.data() + 48, &sky.getState(), 544), 0);

    // The stored average and state are not trusted: garbage there changes nothing.
    std::vector<unsigned char> tampered = b;
    // Byte 44 is the average, the fourth word after the two vectors, and 44 + 548 = 592 reaches
    // the end. Bytes of 0xFF read as NaN floats, which would spread into any result that used
    // them.
    std::memset(tampered.data() + 44, 0xFF, 4 + 544);
    TarnelTest::MemoryStream in;
    in.write(tampered.data(), tampered.size());
    SkyLight back;
    back.deserialize(in, 13);
    // The stored state must still be read past, though its content is ignored, or whatever follows
    // in the stream would be misread.
    EXPECT_EQ(in.getRemaining(), 0u);
    expectNear(back.m_quaternion, sky.m_quaternion, 0.f);
    EXPECT_TRUE(skySameState(back.getState(), sky.getState()));
    UniformRng rng(7);
    for (int i = 0; i < 20; ++i)
    {
        // Braces fix the order of the three draws from left to right. The smaller offset on y
        // tilts the directions towards the upper half.
        const float4 d = normalize3({rng.draw() - 0.5f, rng.draw() - 0.3f, rng.draw() - 0.5f, 0.f});
        expectNear(back.getIntensity({}, d), sky.getIntensity({}, d), 0.f);
    }
    EXPECT_EQ(back.getAverage().x, sky.getAverage().x);
}
