// The bloom post effect: parameters, the host passes against the Gaussian
// worked out by hand, the size rule, and PoCL against the host.
#include "FrameBufferTestSupport.h"
#include "PostEffectTestSupport.h"
#include "TarnelTestSupport.h"

#include <PostEffect/BloomFilter.h>

#include <cmath>
#include <memory>

using namespace tarneltest;
using Tarnel::BloomFilter;
using Tarnel::PostEffectBase;

namespace
{
// A w x h image of dim pixels (alpha 0.5) with bright ones at the points.
std::vector<float> bloomImage(int w, int h, std::initializer_list<std::pair<int, int>> bright, float level = 2.f)
{
    std::vector<float> pixels;
    for (int i = 0; i < w * h; ++i)
        for (float v : {0.1f + (i % 7) / 16.f, 0.05f, (i % 3) / 8.f, 0.5f}) pixels.push_back(v);
    for (auto [x, y] : bright)
    {
        float* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = level;
        p[1] = level / 2.f;
        p[2] = 0.f;
    }
    return pixels;
}

std::unique_ptr<BloomFilter> bloomWith(float radius, float threshold, float weight)
{
    auto f = std::make_unique<BloomFilter>();
    f->set("radius", &radius);
    f->set("threshold", &threshold);
    f->set("weight", &weight);
    return f;
}

std::vector<float> bloomRun(BloomFilter& f, const std::vector<float>& image, int w, int h, kvn::Device* device,
                            int srcFormat = 0)
{
    FrameBufferPtr src = device ? makeDeviceFrameBuffer(device, srcFormat, w, h) : makeHostFrameBuffer(0, w, h);
    FrameBufferPtr dst = device ? makeDeviceFrameBuffer(device, 0, w, h) : makeHostFrameBuffer(0, w, h);
    writeAll(*src, image);
    PostEffectBase::Option option;
    option.m_device = device;
    runPostEffect(f, *src, *dst, option);
    return readAll(*dst);
}

std::vector<float> withAlphaOne(std::vector<float> image)
{
    for (size_t i = 3; i < image.size(); i += 4) image[i] = 1.f;
    return image;
}
} // namespace

TEST(Bloom, Parameters)
{
    BloomFilter f;
    EXPECT_EQ(f.getType(), 11);
    EXPECT_EQ(f.m_radius, 0.1f);
    EXPECT_EQ(f.m_threshold, 1.f);
    EXPECT_EQ(f.m_weight, 0.1f);
    struct Row
    {
        const char* name;
        float value;
        float radius, threshold, weight;
    };
    const Row rows[] = {
        {"radius", 0.25f, 0.25f, 1.f, 0.1f},     {"radius", -1.f, 0.f, 1.f, 0.1f},
        {"radius", NAN, 0.f, 1.f, 0.1f},         {"radius", INFINITY, 0.f, 1.f, 0.1f},
        {"threshold", -2.f, 0.f, -2.f, 0.1f},    {"threshold", -INFINITY, 0.f, -2.f, 0.1f},
        {"weight", -0.5f, 0.f, -2.f, 0.f},       {"weight", 3.f, 0.f, -2.f, 3.f},
        {"foo", 7.f, 0.f, -2.f, 3.f},            {"radius ", 7.f, 0.f, -2.f, 3.f},
    };
    for (const Row& r : rows)
    {
        float v = r.value;
        f.set(r.name, &v);
        EXPECT_EQ(f.m_radius, r.radius) << r.name << " " << r.value;
        EXPECT_EQ(f.m_threshold, r.threshold) << r.name << " " << r.value;
        EXPECT_EQ(f.m_weight, r.weight) << r.name << " " << r.value;
    }
    f.set("radius", nullptr);
    EXPECT_EQ(f.m_radius, 0.f);
}

TEST(Bloom, HostGaussianOfOneBrightPixel)
{
    // 31 pixels wide with radius 3 / 31: r = 3, sigma = 1, taps
    // exp(-i^2 / 2) / sqrt(2 pi) per pass; the host window reaches +-3.
    const int w = 31, h = 9, cx = 15, cy = 4;
    std::vector<float> image(static_cast<size_t>(w) * h * 4, 0.f);
    float* centre = &image[(static_cast<size_t>(cy) * w + cx) * 4];
    centre[0] = 4.f;
    centre[1] = 2.f;
    centre[3] = 0.5f;
    auto f = bloomWith(3.f / 31.f, 1.f, 2.f);
    const std::vector<float> out = bloomRun(*f, image, w, h, nullptr);
    auto at = [&](int x, int y, int c) { return out[(static_cast<size_t>(y) * w + x) * 4 + c]; };
    const double norm = 1.0 / 2.5066283;
    auto tap = [&](int i) { return std::exp(-i * i / 2.0) * norm; };
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
        {
            const double g = std::abs(dx) <= 3 && std::abs(dy) <= 3 ? 2.0 * tap(dx) * tap(dy) : 0.0;
            const double self = dx == 0 && dy == 0 ? 1.0 : 0.0;
            EXPECT_NEAR(at(cx + dx, cy + dy, 0), 4.0 * (g + self), 1e-5) << dx << " " << dy;
            EXPECT_NEAR(at(cx + dx, cy + dy, 1), 2.0 * (g + self), 1e-5) << dx << " " << dy;
            EXPECT_EQ(at(cx + dx, cy + dy, 3), 1.f);
        }
}

TEST(Bloom, HostCopiesAndThreshold)
{
    const int w = 100, h = 3;
    const std::vector<float> image = bloomImage(w, h, {{10, 1}, {50, 2}});
    // r <= 0.5: an exact copy, alpha included.
    auto copy = bloomWith(0.005f, 0.f, 1.f);
    EXPECT_EQ(bloomRun(*copy, image, w, h, nullptr), image);
    auto none = bloomWith(0.f, 0.f, 1.f);
    EXPECT_EQ(bloomRun(*none, image, w, h, nullptr), image);
    // A threshold above every pixel: the source with alpha 1.
    auto dark = bloomWith(0.05f, 2.5f, 1.f);
    EXPECT_EQ(bloomRun(*dark, image, w, h, nullptr), withAlphaOne(image));
    // A huge radius spreads the glow thin without reading outside the image.
    auto wide = bloomWith(1e30f, 0.f, 1.f);
    const std::vector<float> flat = bloomRun(*wide, image, w, h, nullptr);
    for (size_t i = 0; i < image.size(); ++i) EXPECT_NEAR(flat[i], i % 4 == 3 ? 1.f : image[i], 1e-6f) << i;
}

TEST(Bloom, DifferentSizesWriteNothing)
{
    EngineLog log;
    FrameBufferPtr src = makeHostFrameBuffer(0, 4, 4);
    FrameBufferPtr dst = makeHostFrameBuffer(0, 8, 8);
    writeAll(*dst, std::vector<float>(8 * 8 * 4, 0.75f));
    BloomFilter f;
    runPostEffect(f, *src, *dst, {});
    for (float v : readAll(*dst)) ASSERT_EQ(v, 0.75f);
    EXPECT_NE(log.text().find("input output buffer has different size. please set same size."), std::string::npos);
}

class BloomDevice : public kvntest::ClFixture
{
};

TEST_F(BloomDevice, RadiusZeroThresholdAndSizes)
{
    const int w = 20, h = 6;
    const std::vector<float> image = bloomImage(w, h, {{3, 2}, {12, 4}});
    // Radius 0: the source with alpha 1; so is a threshold above every pixel.
    auto none = bloomWith(0.f, 0.f, 1.f);
    auto dark = bloomWith(0.2f, 2.5f, 1.f);
    for (BloomFilter* f : {none.get(), dark.get()})
    {
        const std::vector<float> got = bloomRun(*f, image, w, h, m_device.get());
        const std::vector<float> want = withAlphaOne(image);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
    }

    // Different sizes: nothing written, nothing launched.
    EngineLog log;
    FrameBufferPtr src = makeDeviceFrameBuffer(m_device.get(), 0, 4, 4);
    FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), 0, 8, 8);
    writeAll(*dst, std::vector<float>(8 * 8 * 4, 0.75f));
    PostEffectBase::Option option;
    option.m_device = m_device.get();
    runPostEffect(*none, *src, *dst, option);
    for (float v : readAll(*dst)) ASSERT_EQ(v, 0.75f);
    EXPECT_NE(log.text().find("input output buffer has different size."), std::string::npos);
}

TEST_F(BloomDevice, WholeRadiiMatchTheHost)
{
    // Whole radii give both paths the same window but for the taps at
    // exactly +-r (exp(-4.5), left out on the device) and the work buffer's
    // half precision: a few per cent of the glow, at most about 1 % of the
    // largest glow where only those taps reach.
    const int w = 24, h = 10;
    const std::vector<float> image = bloomImage(w, h, {{4, 3}, {5, 3}, {17, 7}, {23, 0}}, 3.f);
    for (float r : {2.f, 3.f})
        for (int srcFormat : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << "r " << r << " source format " << srcFormat);
            auto f = bloomWith(r / w, 1.f, 0.5f);
            const std::vector<float> want = bloomRun(*f, image, w, h, nullptr);
            const std::vector<float> got = bloomRun(*f, image, w, h, m_device.get(), srcFormat);
            ASSERT_EQ(got.size(), want.size());
            float largestGlow = 0.f;
            for (size_t i = 0; i < want.size(); ++i)
                if (i % 4 != 3) largestGlow = std::max(largestGlow, want[i] - image[i]);
            for (size_t i = 0; i < want.size(); ++i)
            {
                if (i % 4 == 3)
                {
                    EXPECT_EQ(got[i], 1.f);
                    continue;
                }
                const float glow = want[i] - image[i];
                EXPECT_NEAR(got[i], want[i], 0.05f * std::fabs(glow) + 0.03f * largestGlow)
                    << "pixel " << i / 4 << " channel " << i % 4;
            }
            EXPECT_GT(largestGlow, 0.1f); // there is a glow to compare
        }
}

TEST_F(BloomDevice, ImageSourceAndDestination)
{
    // Image-backed frame buffers (as made from graphics textures) on both
    // sides: both passes read the source through the image access.
    const int w = 12, h = 5;
    const std::vector<float> image = bloomImage(w, h, {{6, 2}}, 3.f);
    auto f = bloomWith(2.f / w, 1.f, 0.5f);
    const std::vector<float> want = bloomRun(*f, image, w, h, m_device.get());

    using Float4Gpu = Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4>;
    Float4Gpu src(m_device.get(), 0), dst(m_device.get(), 0);
    src.adoptImage(makeClImage(cl(), w, h), w, h);
    dst.adoptImage(makeClImage(cl(), w, h), w, h);
    writeAll(src, image);
    PostEffectBase::Option option;
    option.m_device = m_device.get();
    runPostEffect(*f, src, dst, option);
    const std::vector<float> got = readAll(dst);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
    EXPECT_GT(got[(2 * w + 7) * 4], image[(2 * w + 7) * 4] + 0.05f); // the glow reached the neighbour
}
