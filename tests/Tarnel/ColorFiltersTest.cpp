// The colour-space, down-sampling and gamma post effects: parameters, host
// results against values worked out by hand or published, and PoCL against
// the host.
#include "FrameBufferTestSupport.h"
#include "PostEffectTestSupport.h"
#include "TarnelTestSupport.h"

#include <PostEffect/ColorSpaceFilterGpu.h>
#include <PostEffect/DownSamplerGpu.h>
#include <PostEffect/GammaCorrectionFilterGpu.h>

#include <climits>
#include <cmath>
#include <functional>

using namespace tarneltest;
using Tarnel::ColorSpaceFilterGpu;
using Tarnel::DownSamplerGpu;
using Tarnel::GammaCorrectionFilterGpu;
using Tarnel::PostEffectBase;
using Tarnel::int2;

namespace
{
// A w x h image whose pixels are exact in half precision.
std::vector<float> cfImage(int w, int h)
{
    std::vector<float> pixels;
    // The channels follow different patterns, so swapped channels or pixels show up. Pixel 7 is
    // (0.4375, 0.890625, 0.5, 0.5). Red passes 1 from pixel 17 on, which covers values above the
    // display range in the larger images.
    for (int i = 0; i < w * h; ++i)
        for (float v : {i / 16.f, 1.f - i / 64.f, (i % 5) / 4.f, 0.25f + (i % 3) / 4.f}) pixels.push_back(v);
    return pixels;
}

// Runs an effect between two host buffers of format 0 and returns the destination as four floats
// per pixel, row by row. No device is set in the option, unlike in the device test below.
std::vector<float> cfRunHost(PostEffectBase& effect, const std::vector<float>& image, int2 srcSize, int2 dstSize,
                             float gamma = 1.f)
{
    FrameBufferPtr src = makeHostFrameBuffer(0, srcSize.x, srcSize.y);
    FrameBufferPtr dst = makeHostFrameBuffer(0, dstSize.x, dstSize.y);
    writeAll(*src, image);
    PostEffectBase::Option option;
    option.m_gamma = gamma;
    runPostEffect(effect, *src, *dst, option);
    return readAll(*dst);
}

void cfExpectPixel(const std::vector<float>& image, int w, int x, int y, std::array<float, 4> want, float tol = 1e-6f)
{
    // Pixels are stored row by row with four channels each: in an image 3 wide, pixel (1, 2)
    // starts at float (2 * 3 + 1) * 4 = 28.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(image[(static_cast<size_t>(y) * w + x) * 4 + c], want[c], tol)
            << "pixel (" << x << ", " << y << ") channel " << c;
}

// One effect with its parameters, for the host / device comparison.
struct CfCase
{
    const char* name;
    // A factory instead of an instance, so the host run and each device run start from a fresh
    // effect and share no state.
    std::function<std::unique_ptr<PostEffectBase>()> make;
    float gamma;
    int2 srcSize, dstSize;
};

std::unique_ptr<PostEffectBase> cfColorSpace(float space, bool d65)
{
    auto effect = std::make_unique<ColorSpaceFilterGpu>();
    // Parameters are handed over by name and pointer. The colour space is passed as a float and
    // turned into an integer by the effect.
    effect->set("colorspace", &space);
    float white[3] = {1.f, 1.f, 1.f};
    // RGB (1, 1, 1) sets the white to D65, as the Parameters test checks. Without this call the
    // effect keeps its black-body default.
    if (d65) effect->set("whitergb", white);
    return effect;
}

std::unique_ptr<PostEffectBase> cfDownSampler(float scale)
{
    auto effect = std::make_unique<DownSamplerGpu>();
    effect->set("downsample.scale", &scale);
    return effect;
}

// Sizes and parameters cover the edges. Down-sampled destinations round up, so 7 x 5 by 3 gives 3
// x 2 with partial last blocks. Larger destinations have pixels without a source, and the scales 0
// and 3e9 and colour space 9 lie outside the useful range.
std::vector<CfCase> cfCases()
{
    auto gamma = [] { return std::make_unique<GammaCorrectionFilterGpu>(); };
    return {
        {"colour space sRGB", [] { return cfColorSpace(0.f, false); }, 1.f, {5, 3}, {5, 3}},
        {"colour space Rec. 2020 D65", [] { return cfColorSpace(2.f, true); }, 1.f, {5, 3}, {5, 3}},
        {"colour space DCI-P3 larger destination", [] { return cfColorSpace(3.f, false); }, 1.f, {4, 4}, {6, 5}},
        {"colour space out of range", [] { return cfColorSpace(9.f, false); }, 1.f, {3, 3}, {3, 3}},
        {"down-sample 5 x 5 by 2", [] { return cfDownSampler(2.f); }, 1.f, {5, 5}, {3, 3}},
        {"down-sample 7 x 5 by 3", [] { return cfDownSampler(3.f); }, 1.f, {7, 5}, {3, 2}},
        {"down-sample by 0", [] { return cfDownSampler(0.f); }, 1.f, {4, 4}, {4, 4}},
        {"down-sample by a huge scale", [] { return cfDownSampler(3e9f); }, 1.f, {4, 4}, {2, 2}},
        {"gamma 2.2", gamma, 2.2f, {5, 3}, {5, 3}},
        {"gamma 1 larger destination", gamma, 1.f, {3, 2}, {4, 4}},
    };
}
} // namespace

TEST(ColorFilters, Parameters)
{
    ColorSpaceFilterGpu cs;
    EXPECT_EQ(cs.getType(), 11);
    EXPECT_EQ(cs.m_colorspace, 0);
    struct Row
    {
        float value;
        int32_t want;
    };
    // The conversion truncates toward zero, maps NaN to 0 and saturates at the ends of int32_t. A
    // plain C++ cast is undefined for the last three values, so a simpler conversion could pass on
    // one platform and fail on another.
    for (const Row& r : {Row{2.9f, 2}, Row{-1.5f, -1}, Row{NAN, 0}, Row{1e20f, INT_MAX}, Row{-1e20f, INT_MIN}})
    {
        float v = r.value;
        cs.set("colorspace", &v);
        EXPECT_EQ(cs.m_colorspace, r.want) << r.value;
    }
    // Values outside 0..3 read the sRGB primaries.
    EXPECT_EQ(ColorSpaceFilterGpu::primaries(2), ColorSpaceFilterGpu::s_rec2020);
    EXPECT_EQ(ColorSpaceFilterGpu::primaries(3), ColorSpaceFilterGpu::s_dcip3);
    for (int32_t bad : {4, -1, INT_MAX, INT_MIN}) EXPECT_EQ(ColorSpaceFilterGpu::primaries(bad), ColorSpaceFilterGpu::s_srgb);

    // The default white is the 6500 K black body's: near D65, not D65.
    const Tarnel::float2 white = cs.m_white;
    EXPECT_NEAR(white.x, 0.3127f, 0.01f);
    EXPECT_NEAR(white.y, 0.3290f, 0.01f);
    // The tolerance of 0.01 above would also accept D65 itself, so this line tells the two apart.
    EXPECT_FALSE(white.x == 0.3127f && white.y == 0.3290f);
    float rgb[3] = {1.f, 1.f, 1.f};
    cs.set("whitergb", rgb);
    EXPECT_NEAR(cs.m_white.x, 0.3127f, 1e-5f);
    EXPECT_NEAR(cs.m_white.y, 0.3290f, 1e-5f);
    // A null value leaves the white as it was.
    cs.set("whitergb", nullptr);
    cs.set("white", rgb);
    float black[3] = {0.f, 0.f, 0.f};
    // Black has no chromaticity, since x = X / (X + Y + Z) would be 0 / 0. The white set before
    // must stay.
    cs.set("whitergb", black);
    EXPECT_NEAR(cs.m_white.x, 0.3127f, 1e-5f);
    EXPECT_NEAR(cs.m_white.y, 0.3290f, 1e-5f);

    DownSamplerGpu ds;
    EXPECT_EQ(ds.m_scale, 1);
    float s = 2.5f;
    ds.set("downsample.scale", &s);
    // The scale is held as an integer: 2.5 is cut to 2, not rounded to 3.
    EXPECT_EQ(ds.m_scale, 2);
    ds.set("downsample.scale", nullptr);
    ds.set("scale", &s);
    EXPECT_EQ(ds.m_scale, 2);
}

TEST(ColorFilters, ColourSpaceOnTheHost)
{
    // Pure red, pure green and a mixed colour. Each has its own alpha, so a changed or misplaced
    // alpha is seen.
    const std::vector<float> image = {1.f, 0.f, 0.f, 0.5f, 0.f, 1.f, 0.f, 0.25f, 0.2f, 0.4f, 0.6f, 1.f};
    // sRGB under D65 is the identity.
    const std::vector<float> same = cfRunHost(*cfColorSpace(0.f, true), image, {3, 1}, {3, 1});
    for (size_t i = 0; i < image.size(); ++i) EXPECT_NEAR(same[i], image[i], 2e-5f) << i;
    // Rec. 2020 under D65: the columns of the published BT.709 -> BT.2020
    // matrix (ITU-R BT.2087), alpha kept.
    const std::vector<float> wide = cfRunHost(*cfColorSpace(2.f, true), image, {3, 1}, {3, 1});
    // A pure red pixel picks out the first column of the conversion matrix, and the green one
    // below picks out the second.
    cfExpectPixel(wide, 3, 0, 0, {0.6274f, 0.0691f, 0.0164f, 0.5f}, 2e-4f);
    cfExpectPixel(wide, 3, 1, 0, {0.3293f, 0.9195f, 0.0880f, 0.25f}, 2e-4f);
    // The default white point is not D65, so sRGB is no longer the identity.
    const std::vector<float> shifted = cfRunHost(*cfColorSpace(0.f, false), image, {3, 1}, {3, 1});
    // Floats 8 and 10 are red and blue of the third pixel, the mixed colour.
    EXPECT_GT(std::fabs(shifted[8] - image[8]) + std::fabs(shifted[10] - image[10]), 1e-3f);
}

TEST(ColorFilters, DownSamplingOnTheHost)
{
    // Pixel (x, y) holds (x, y, 1, 1): a block mean holds its centre.
    std::vector<float> image;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            for (float v : {float(x), float(y), 1.f, 1.f}) image.push_back(v);
    const std::vector<float> out = cfRunHost(*cfDownSampler(2.f), image, {5, 5}, {3, 3});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            // Full blocks average two columns and rows, the last ones hold one.
            const float cx = x < 2 ? 2 * x + 0.5f : 4.f;
            const float cy = y < 2 ? 2 * y + 0.5f : 4.f;
            // A block's sum is divided by the pixels it really holds. The corner block has only
            // pixel (4, 4) and must give 4; dividing by the full 2 x 2 would give 1, and blue
            // would drop to 0.25.
            cfExpectPixel(out, 3, x, y, {cx, cy, 1.f, 1.f});
        }
    // 0.9 is cut to 0, so all three scales are below 1 as integers. The effect then writes opaque
    // black everywhere instead of dividing by zero.
    for (float scale : {0.f, -3.f, 0.9f})
    {
        const std::vector<float> none = cfRunHost(*cfDownSampler(scale), image, {5, 5}, {5, 5});
        for (int i = 0; i < 25; ++i) cfExpectPixel(none, 5, i % 5, i / 5, {0.f, 0.f, 0.f, 1.f});
    }
}

TEST(ColorFilters, GammaAndLargerDestinationsOnTheHost)
{
    GammaCorrectionFilterGpu gamma;
    const std::vector<float> image = cfImage(3, 2);
    // Gamma 1 must return the image bit for bit, so the vectors are compared without tolerance.
    EXPECT_EQ(cfRunHost(gamma, image, {3, 2}, {3, 2}, 1.f), image);
    const std::vector<float> half = {0.5f, 0.25f, 1.f, 0.5f};
    const std::vector<float> out = cfRunHost(gamma, half, {1, 1}, {1, 1}, 2.2f);
    // The exponent is 1 / gamma and applies to colour only: 0.5 becomes about 0.730 and 0.25 about
    // 0.533, while 1 and the alpha of 0.5 stay.
    cfExpectPixel(out, 1, 0, 0, {std::pow(0.5f, 1.f / 2.2f), std::pow(0.25f, 1.f / 2.2f), 1.f, 0.5f});

    // Destination pixels beyond the source are (0, 0, 0, 1) for all three.
    std::unique_ptr<PostEffectBase> effects[] = {cfColorSpace(1.f, false), cfDownSampler(1.f),
                                                 std::make_unique<GammaCorrectionFilterGpu>()};
    for (auto& effect : effects)
    {
        // The source covers 3 x 2 of the 4 x 3 destination, so the check takes the six pixels in
        // column 3 or row 2. Their alpha of 1 shows that they are written, not left over.
        const std::vector<float> big = cfRunHost(*effect, image, {3, 2}, {4, 3}, 2.f);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                if (x >= 3 || y >= 2) cfExpectPixel(big, 4, x, y, {0.f, 0.f, 0.f, 1.f});
    }
}

// The fixture supplies m_device, which the buffers and the option below need.
class ColorFiltersDevice : public kvntest::ClFixture
{
};

TEST_F(ColorFiltersDevice, MatchTheHost)
{
    for (const CfCase& c : cfCases())
        for (int srcFormat : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << c.name << " source format " << srcFormat);
            const std::vector<float> image = cfImage(c.srcSize.x, c.srcSize.y);
            // One reference serves both source formats, because the host run always uses format 0.
            // This relies on cfImage's values surviving storage in half precision unchanged.
            const std::vector<float> want = cfRunHost(*c.make(), image, c.srcSize, c.dstSize, c.gamma);

            FrameBufferPtr src = makeDeviceFrameBuffer(m_device.get(), srcFormat, c.srcSize.x, c.srcSize.y);
            FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), 0, c.dstSize.x, c.dstSize.y);
            writeAll(*src, image);
            PostEffectBase::Option option;
            // Apart from the kind of buffers, this is what sets the device run apart from
            // cfRunHost; gamma and image are the same.
            option.m_device = m_device.get();
            option.m_gamma = c.gamma;
            auto effect = c.make();
            runPostEffect(*effect, *src, *dst, option);
            const std::vector<float> got = readAll(*dst);
            // Stops here on a size mismatch, as the loop indexes got by the size of want.
            ASSERT_EQ(got.size(), want.size());
            // The tolerance is relative above 1 and absolute below: a wanted 2 allows 4e-6, a
            // wanted 0.1 still 2e-6. Dark pixels are thus not held to a bound finer than float
            // arithmetic gives.
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_NEAR(got[i], want[i], 2e-6f * std::max(1.f, std::fabs(want[i])))
                    << "pixel " << i / 4 << " channel " << i % 4;
        }
}
