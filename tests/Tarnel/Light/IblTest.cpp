#include "Light/Ibl.h"

#include "Base/Error.h"
#include "Base/Thread/ThreadPool.h"
#include "Color/ColorUtils.h"
#include "Light/EnvLightTestSupport.h"
#include "Light/LightTestSupport.h"
#include "Math/Quaternion.h"
#include "Texture/Texture.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include "ExpectFloat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Tarnel;
using TarnelTest::expectNear;
using TarnelTest::GridTexture;
using TarnelTest::UniformRng;

namespace
{
constexpr double kIblPi = 3.14159265358979;

// Hands a new texture to the light, which becomes its only owner.
template <typename T>
T* iblGive(Ibl& light, T* texture)
{
    light.setTexture(texture);
    texture->removeReference();
    return texture;
}

Texture2DFloat4* iblFloatTexture(int w, int h, float4 fill)
{
    auto* t = new Texture2DFloat4();
    std::vector<float4> px(static_cast<size_t>(w) * h, fill);
    EXPECT_EQ(t->load(px.data(), {w, h}), 0);
    return t;
}

template <typename T>
T iblRead(const std::vector<unsigned char>& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// While reading, the stream's size is its read position, as for the
// engine's streams; the padding before the map is found by it.
class IblStream : public TarnelTest::MemoryStream
{
public:
    unsigned long long getSize() const override { return m_reading ? position() : TarnelTest::MemoryStream::getSize(); }
    void reset() override
    {
        TarnelTest::MemoryStream::reset();
        m_reading = true;
    }

private:
    bool m_reading = false;
};

int iblErrorCode(const std::function<void()>& f)
{
    s_error.clear();
    try
    {
        f();
    }
    catch (const Exception& e)
    {
        return e.getCode();
    }
    return 0;
}
} // namespace

TEST(Ibl, DefaultsAndMissingTexture)
{
    Ibl light;
    EXPECT_EQ(light.getLightType(), LIGHT_IBL);
    EXPECT_TRUE(light.isEnvironmental());
    EXPECT_FALSE(light.isSingular());
    EXPECT_TRUE(light.getUseIS());
    EXPECT_EQ(light.getWidth(), 0);
    expectNear(light.getIntensity({}, {0.f, 1.f, 0.f, 0.f}), {1.f, 0.f, 1.f, 100.f}, 0.f);
    light.compile(nullptr);
    expectNear(light.getAverage(), {0.f, 0.f, 0.f, 0.f}, 0.f);
    float pdf = -1.f;
    float4 p, n;
    UniformRng rng(1);
    expectNear(light.sampleArea(p, n, pdf, rng), {0.f, 0.f, 0.f, 0.f}, 0.f);
    EXPECT_EQ(pdf, 0.f);
    // Importance sampling on without a map: straight up, density 0.
    float4 dir;
    light.sample({0.f, 1.f, 0.f, 0.f}, {}, dir, pdf, 0.f, rng);
    expectNear(dir, {0.f, 1000.f, 0.f, 0.f}, 0.f);
    EXPECT_EQ(pdf, 0.f);
}

TEST(Ibl, DirectionsMapToLatitudeLongitude)
{
    Ibl light;
    auto* probe = new TarnelTest::ProbeTexture(); // fetch returns (u, v, 0, 1)
    iblGive(light, probe);
    struct Case
    {
        float4 d;
        float u, v;
    };
    const Case cases[] = {{{0.f, 1.f, 0.f, 0.f}, -1.f, 0.f},
                          {{0.f, -1.f, 0.f, 0.f}, -1.f, 1.f},
                          {{0.f, 0.f, 1.f, 0.f}, 0.f, 0.5f},
                          {{1.f, 0.f, 0.f, 0.f}, 0.25f, 0.5f},
                          {{0.f, 0.f, -1.f, 0.f}, 0.5f, 0.5f},
                          {{-1.f, 0.f, 0.f, 0.f}, 0.75f, 0.5f}};
    for (const Case& c : cases)
    {
        const float4 L = light.getIntensity({}, c.d);
        if (c.u >= 0.f)
        {
            EXPECT_NEAR(L.x, c.u, 1e-6f);
        }
        EXPECT_NEAR(L.y, c.v, 1e-6f);
        EXPECT_EQ(L.w, 100.f);
    }
    // A quarter turn about y moves +z to where +x was.
    light.m_quaternion = qtSet({0.f, 1.f, 0.f, 0.f}, 1.5707964f);
    EXPECT_NEAR(light.getIntensity({}, {1.f, 0.f, 0.f, 0.f}).x, 0.f, 1e-6f);
}

TEST(Ibl, DirectionUvRoundTrip)
{
    Ibl light;
    light.m_quaternion = qtSet(normalize3({1.f, 2.f, 0.5f, 0.f}), 0.7f);
    light.m_scale = {2.f, 2.f, 2.f, 1.f};
    UniformRng rng(8);
    for (int i = 0; i < 500; ++i)
    {
        const float u = rng.draw(), v = 0.02f + 0.96f * rng.draw();
        const float theta = v * 3.1415927f, phi = u * 6.2831855f;
        const float4 m = {std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi), 0.f};
        const float2 uv = Ibl::mapCoordinates(light.mapDirection(light.worldDirection(m)));
        EXPECT_NEAR(std::fmod(uv.x - u + 1.5f, 1.f), 0.5f, 2e-5f);
        EXPECT_NEAR(uv.y, v, 2e-5f);
    }
}

// An image of one colour is drawn cosine-weighted over the hemisphere about
// the normal, the density looked up alike (zero below the normal, so that a
// path leaving through a surface weighs only its own density); without a
// normal (inside a medium) uniformly over the sphere. Both draws take as
// many numbers as one drawn from the map, so the dimensions after it stay
// where they are.
TEST(Ibl, ConstantImageIsSampledByTheCosineAboutTheNormal)
{
    Ibl light;
    iblGive(light, iblFloatTexture(256, 128, {0.5f, 0.5f, 0.5f, 1.f}));
    ThreadPool pool(2);
    light.compile(&pool);
    ASSERT_NE(light.getImportanceMap(), nullptr);
    expectNear(light.getAverage(), {0.5f, 0.5f, 0.5f, light.getAverage().w}, 1e-6f);
    const float uniform = float(1.0 / (4.0 * kIblPi));
    const int N = 20000;
    // A tilted unit normal with the side lane set, as the light connection
    // passes it.
    const float4 n = {0.6f, 0.f, 0.8f, 1.f};
    {
        UniformRng rng(12);
        double sumCos = 0, sumCos2 = 0;
        for (int i = 0; i < N; ++i)
        {
            float4 dir;
            float pdf = 0.f;
            const float4 L = light.sample(n, {}, dir, pdf, 0.f, rng);
            expectNear(L, {0.5f, 0.5f, 0.5f, 100.f}, 1e-6f);
            const float4 d = normalize3(dir);
            const float c = dot3(n, d);
            ASSERT_GE(c, 0.f);
            EXPECT_NEAR(pdf, c / kIblPi, 1e-5f);
            EXPECT_NEAR(light.getPdf(n, {}, d), pdf, 1e-5f);
            sumCos += c;
            sumCos2 += c * c;
        }
        // The cosine of a cosine-weighted draw has mean 2/3 and second
        // moment 1/2.
        EXPECT_NEAR(sumCos / N, 2.0 / 3.0, 0.01);
        EXPECT_NEAR(sumCos2 / N, 0.5, 0.01);
        EXPECT_EQ(light.getPdf(n, {}, {-0.6f, 0.f, -0.8f, 0.f}), 0.f);
        EXPECT_EQ(light.getPdf(n, {}, {0.8f, 0.f, -0.6f, 0.f}), 0.f);
    }
    {
        const float4 none = {0.f, 0.f, 0.f, 0.f};
        UniformRng rng(13);
        double sumY = 0, sumY2 = 0, sumX = 0;
        for (int i = 0; i < N; ++i)
        {
            float4 dir;
            float pdf = 0.f;
            light.sample(none, {}, dir, pdf, 0.f, rng);
            ASSERT_FLOAT_EQ(pdf, uniform);
            const float4 d = normalize3(dir);
            EXPECT_FLOAT_EQ(light.getPdf(none, {}, d), uniform);
            sumX += d.x;
            sumY += d.y;
            sumY2 += d.y * d.y;
        }
        EXPECT_NEAR(sumX / N, 0.0, 0.02);
        EXPECT_NEAR(sumY / N, 0.0, 0.02);
        EXPECT_NEAR(sumY2 / N, 1.0 / 3.0, 0.01);
        EXPECT_FLOAT_EQ(light.getPdf(none, {}, {0.f, -1.f, 0.f, 0.f}), uniform);
    }

    // One texel off: the map again, with its density, which vanishes at the
    // poles; every draw takes the same count of numbers.
    Ibl mapped;
    auto* t = new GridTexture(256, 128, {0.5f, 0.5f, 0.5f, 1.f});
    t->at(3, 5) = {0.6f, 0.5f, 0.5f, 1.f};
    iblGive(mapped, t);
    mapped.compile(&pool);
    EXPECT_EQ(mapped.getPdf(n, {}, {0.f, 1.f, 0.f, 0.f}), 0.f);
    UniformRng a(5), b(5), c(5);
    float4 dir;
    float pdf = 0.f;
    light.sample(n, {}, dir, pdf, 0.f, a);
    light.sample({}, {}, dir, pdf, 0.f, c);
    mapped.sample(n, {}, dir, pdf, 0.f, b);
    const float next = b.draw();
    EXPECT_EQ(a.draw(), next);
    EXPECT_EQ(c.draw(), next);
}

TEST(Ibl, PdfMatchesTheHistogramOfSamples)
{
    // A bright patch off the equator of a turned map: the share of samples
    // in each solid-angle bin matches the integral of getPdf over the bin,
    // and 1/pdf estimates the sphere's 4 pi.
    const int W = 16, H = 8;
    auto* t = new GridTexture(W, H, {0.2f, 0.3f, 0.1f, 1.f});
    for (int y = 1; y < 3; ++y)
        for (int x = 3; x < 6; ++x)
            t->at(x, y) = {30.f, 20.f, 10.f, 1.f};
    Ibl light;
    iblGive(light, t);
    light.m_quaternion = qtSet({0.f, 0.f, 1.f, 0.f}, 0.4f);
    light.compile(nullptr);

    const int bins = 8; // over map u and cos(theta)
    std::vector<double> count(bins * bins, 0.0);
    UniformRng rng(33);
    const int N = 100000;
    double invPdfSum = 0.0;
    for (int i = 0; i < N; ++i)
    {
        float4 dir;
        float pdf = 0.f;
        light.sample({0.f, 1.f, 0.f, 0.f}, {}, dir, pdf, 0.f, rng);
        ASSERT_GT(pdf, 0.f);
        invPdfSum += 1.0 / pdf;
        const float4 m = light.mapDirection(normalize3(dir));
        const float2 uv = Ibl::mapCoordinates(m);
        const int bu = std::min(bins - 1, static_cast<int>(uv.x * bins));
        const int bc = std::min(bins - 1, static_cast<int>((1.f - m.y) * 0.5f * bins));
        count[bc * bins + bu] += 1.0;
    }
    EXPECT_NEAR(invPdfSum / N, 4.0 * kIblPi, 0.03 * 4.0 * kIblPi);

    // Integral of the density over each bin, by a fine midpoint rule in
    // (u, cos theta), where the solid angle is 2 pi du dcos.
    const int sub = 40;
    for (int bc = 0; bc < bins; ++bc)
        for (int bu = 0; bu < bins; ++bu)
        {
            double p = 0.0;
            for (int j = 0; j < sub; ++j)
                for (int i = 0; i < sub; ++i)
                {
                    const double u = (bu + (i + 0.5) / sub) / bins;
                    const double c = 1.0 - 2.0 * (bc + (j + 0.5) / sub) / bins;
                    const double s = std::sqrt(1.0 - c * c), phi = 2.0 * kIblPi * u;
                    const float4 m = {float(s * std::sin(phi)), float(c), float(s * std::cos(phi)), 0.f};
                    p += light.getPdf({}, {}, light.worldDirection(m)) * (2.0 * kIblPi / bins / sub) *
                         (2.0 / bins / sub);
                }
            const double expected = p * N;
            EXPECT_NEAR(count[bc * bins + bu], expected, 5.0 * std::sqrt(expected) + 0.02 * expected + 5.0)
                << "bin " << bc << ", " << bu;
        }
}

TEST(Ibl, CosineSamplingWithoutImportance)
{
    Ibl light;
    iblGive(light, iblFloatTexture(8, 4, {1.f, 1.f, 1.f, 1.f}));
    light.setUseIS(false);
    light.compile(nullptr);
    EXPECT_EQ(light.getImportanceMap(), nullptr);
    const float4 n = normalize3({0.3f, 1.f, -0.2f, 0.f});
    UniformRng rng(6);
    for (int i = 0; i < 200; ++i)
    {
        float4 dir;
        float pdf = 0.f;
        light.sample(n, {}, dir, pdf, 0.f, rng);
        EXPECT_NEAR(length3(dir), 1000.f, 1e-2f);
        const float4 d = normalize3(dir);
        EXPECT_GE(dot3(d, n), -1e-6f);
        EXPECT_NEAR(pdf, dot3(d, n) / 3.1415927f, 1e-5f);
    }
    // Below the surface too: |cos| / pi.
    EXPECT_NEAR(light.getPdf(n, {}, -n), 1.f / 3.1415927f, 1e-6f);
}

TEST(Ibl, GammaAndScale)
{
    Ibl light;
    auto* t = iblGive(light, new GridTexture(4, 2, {0.5f, 0.25f, 1.f, 1.f}));
    light.setIntensity({2.f, 9.f, 9.f, 9.f});
    expectNear(light.getIntensityValue(), {2.f, 2.f, 2.f, 2.f}, 0.f);
    expectNear(light.getIntensity({}, {1.f, 0.f, 0.f, 0.f}), {1.f, 0.5f, 2.f, 100.f}, 1e-6f);
    light.m_gamma = 2.f; // the texture's gamma is not set (-1)
    expectNear(light.getIntensity({}, {1.f, 0.f, 0.f, 0.f}), {0.5f, 0.125f, 2.f, 100.f}, 1e-6f);
    t->m_gamma = 2.2f; // the texture's own gamma wins
    const float4 L = light.getIntensity({}, {1.f, 0.f, 0.f, 0.f});
    EXPECT_NEAR(L.x, 2.f * std::pow(0.5f, 2.2f), 1e-6f);

    // A new texture forgets the average until the next compile; the scale
    // enters the power twice.
    light.compile(nullptr);
    EXPECT_GT(light.getAverage().x, 0.f);
    iblGive(light, new GridTexture(4, 2));
    expectNear(light.getAverage(), {-2.f, -2.f, -2.f, -2.f}, 0.f);
    EXPECT_EQ(light.getImportanceMap(), nullptr);
    light.compile(nullptr);
    EXPECT_NEAR(light.getPower(3.f), ColorUtils::rgb2luminance(light.getAverage()) * 3.f * 2.f, 1e-5f);
}

TEST(Ibl, RecordRoundTrip)
{
    Ibl light;
    auto* t = iblGive(light, iblFloatTexture(8, 4, {0.f, 0.f, 0.f, 1.f}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const float4 c = {float(x) / 8.f, float(y) / 4.f, 0.25f, 1.f};
            t->m_texels[Texture2DFloat4::getIdx(x, y, t->m_res)] = c;
        }
    light.m_scale = {1.f, 2.f, 1.f, 1.f};
    light.m_quaternion = qtSet({0.f, 1.f, 0.f, 0.f}, 0.5f);
    light.setIntensity({1.5f, 0.f, 0.f, 0.f});
    light.m_lightGroup = 2;

    IblStream stream;
    const unsigned char lead[5] = {}; // the record need not start aligned
    stream.write(lead, sizeof(lead));
    light.serialize(stream);
    const std::vector<unsigned char>& b = stream.bytes();
    const size_t o = sizeof(lead);
    EXPECT_EQ(iblRead<float>(b, o + 4), 2.f);
    EXPECT_EQ(iblRead<float>(b, o + 16), -light.m_quaternion.x);
    EXPECT_EQ(iblRead<float>(b, o + 28), light.m_quaternion.w);
    EXPECT_NEAR(iblRead<float>(b, o + 32), ColorUtils::rgb2luminance(light.getAverage()), 1e-6f);
    EXPECT_EQ(iblRead<float>(b, o + 36), 1.5f);
    EXPECT_EQ(iblRead<int32_t>(b, o + 40), 1);
    EXPECT_EQ(iblRead<int32_t>(b, o + 48), 2);
    EXPECT_EQ(iblRead<int32_t>(b, o + 52), 0); // float4 texels
    // The map comes last, 16-byte aligned in the stream: 8 x 4 texels in
    // 15 nodes.
    const size_t mapBytes = 12 + 15 * 32;
    ASSERT_GT(b.size(), mapBytes);
    EXPECT_EQ((b.size() - mapBytes) % 16, 0u);
    EXPECT_EQ(iblRead<int32_t>(b, b.size() - mapBytes), 8);
    EXPECT_EQ(iblRead<int32_t>(b, b.size() - mapBytes + 8), 15);

    stream.reset();
    stream.skip(sizeof(lead));
    Ibl back;
    back.deserialize(stream, 13);
    EXPECT_EQ(stream.getRemaining(), 0u);
    back.compile(nullptr);
    expectNear(back.m_scale, light.m_scale, 0.f);
    expectNear(back.m_quaternion, light.m_quaternion, 0.f);
    EXPECT_TRUE(back.getUseIS());
    UniformRng rng(2);
    for (int i = 0; i < 50; ++i)
    {
        const float4 d = normalize3({rng.draw() - 0.5f, rng.draw() - 0.5f, rng.draw() - 0.5f, 0.f});
        expectNear(back.getIntensity({}, d), light.getIntensity({}, d), 0.f);
        EXPECT_EQ(back.getPdf({}, {}, d), light.getPdf({}, {}, d));
    }

    // Without a texture: no map, and a 1 x 1 stand-in texture that reads back.
    Ibl empty;
    IblStream s2;
    empty.serialize(s2);
    EXPECT_EQ(iblRead<int32_t>(s2.bytes(), 40), 0);
    Ibl emptyBack;
    s2.reset();
    emptyBack.deserialize(s2, 13);
    EXPECT_EQ(s2.getRemaining(), 0u);
}

TEST(Ibl, LoadFailuresReportCodeFour)
{
    // An 8-bit texture is written as type 2, which the loader cannot create.
    Ibl light;
    auto* t = new Texture2DRgba8();
    const u8x4 px[16] = {};
    ASSERT_EQ(t->load(px, {4, 4}), 0);
    iblGive(light, t);
    light.setUseIS(false);
    IblStream stream;
    light.serialize(stream);
    EXPECT_EQ(iblRead<int32_t>(stream.bytes(), 52), 2);
    Ibl back;
    stream.reset();
    EXPECT_EQ(iblErrorCode([&] { back.deserialize(stream, 13); }), 4);
    EXPECT_NE(std::string(s_error.m_message).find("not implemented texture type"), std::string::npos);
    EXPECT_EQ(back.getTexture(), nullptr);

    // A map node count beyond the stream's end.
    Ibl withMap;
    iblGive(withMap, iblFloatTexture(4, 4, {1.f, 1.f, 1.f, 1.f}));
    IblStream s2;
    withMap.serialize(s2);
    std::vector<unsigned char>& b = s2.bytes();
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(b.data() + b.size() - 32 * 7 - 4, &huge, 4); // 4 x 4 texels: 7 nodes
    s2.reset();
    Ibl hostile;
    EXPECT_EQ(iblErrorCode([&] { hostile.deserialize(s2, 13); }), 4);
}

TEST(Ibl, DeviceHeader)
{
    Ibl light;
    auto* t = iblFloatTexture(8, 4, {1.f, 1.f, 1.f, 1.f});
    TarnelTest::ListTextureSystem system;
    auto* other = new GridTexture(4, 4);
    system.pushBack2(other); // index 0: someone else's
    other->removeReference();
    system.pushBack2(t); // index 1
    light.setTexture(t);
    t->removeReference(); // the system and the light own it
    light.m_lightGroup = 1;

    IblStream stream;
    EXPECT_EQ(iblErrorCode([&] { light.serializeHeader(stream, &system); }), 5);
    EXPECT_NE(std::string(s_error.m_message).find("m_shaderIdx cannot be -1"), std::string::npos);
    EXPECT_NE(std::string(s_error.m_message).find("m_shaderIdx != (u32)-1"), std::string::npos);
    EXPECT_EQ(stream.getSize(), 0u);

    light.m_shaderIdx = 42;
    light.serializeHeader(stream, &system);
    const std::vector<unsigned char>& b = stream.bytes();
    ASSERT_EQ(b.size(), 64u + 12u + 15u * 32u);
    EXPECT_EQ(iblRead<float>(b, 0), 1.f);
    EXPECT_EQ(iblRead<float>(b, 28), 1.f);
    EXPECT_NEAR(iblRead<float>(b, 32), 1.f, 1e-6f);
    EXPECT_EQ(iblRead<float>(b, 36), 1.f);
    EXPECT_EQ(iblRead<int32_t>(b, 40), 1);
    EXPECT_EQ(iblRead<int32_t>(b, 44), 0);
    EXPECT_EQ(iblRead<int32_t>(b, 48), 1);
    EXPECT_EQ(iblRead<int32_t>(b, 52), 1);
    EXPECT_EQ(iblRead<uint32_t>(b, 56), 42u);
    EXPECT_EQ(iblRead<int32_t>(b, 60), 1);
    EXPECT_EQ(iblRead<int32_t>(b, 64), 8);
    EXPECT_EQ(iblRead<int32_t>(b, 68), 4);
    EXPECT_EQ(iblRead<int32_t>(b, 72), 15);
    EXPECT_EQ(std::memcmp(b.data() + 76, light.getImportanceMap()->getNodes().getPtr(), 15 * 32), 0);
}
