// The colour filters and colour tools: the colour-space matrices on the
// host, each kernel on the OpenCL device against its formula, the noise
// pattern and the range remap with its minimum-maximum reduction.

#include <gtest/gtest.h>

#include "FilterRunSupport.h"

#include <catalogue/ColorSpaceConvertor.h>
#include <tools/ColorTools.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(ColorTools, SrgbMatrixAndItsInverse)
{
    ColorTools::ColorSpaceGamut srgb = ColorTools::colorSpaceGamuts.at(0);
    float m[9];
    ColorTools::getRgb2XyzMatrix(m, srgb);
    const float expected[9] = {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], expected[i], 5e-5) << i;
    float inverse[9];
    ColorTools::getXyz2RgbMatrix(inverse, srgb);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double product = 0;
            for (int k = 0; k < 3; ++k)
                product += double(inverse[3 * r + k]) * m[3 * k + c];
            EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-5);
        }
    EXPECT_EQ(ColorTools::colorSpaceGamuts.size(), 4u);
}

TEST(ColorTools, ConvertorRowsArePaddedToFourFloats)
{
    float rows[12];
    fwx::ColorSpaceConvertor::Rows(1, 1, rows);
    EXPECT_NEAR(rows[0], 0.4124f, 5e-5);
    EXPECT_NEAR(rows[4], 0.2126f, 5e-5);
    EXPECT_NEAR(rows[10], 0.9505f, 5e-5);
    EXPECT_EQ(rows[3], 0.0f);
    EXPECT_EQ(rows[7], 0.0f);
    EXPECT_EQ(rows[11], 0.0f);
}

using ColorFiltersCl = FilterRunCl;

Pixels OnePixel(float r, float g, float b, float a) { return {r, g, b, a}; }

TEST_F(ColorFiltersCl, ColorSpaceConversions)
{
    fwx::Filter& filter = Make(5);
    const Pixels input = RandomPixels(16 * 16, 0.0f, 1.0f);
    ExpectNear(Run(filter, input, 16, 16), input, 1e-5);

    filter.SetParameter("dstColorSpace", 3u);
    const Pixels red = Run(filter, OnePixel(1, 0, 0, 0.5f), 1, 1);
    EXPECT_NEAR(red[0], 0.6274f, 1e-4);
    EXPECT_NEAR(red[1], 0.0691f, 1e-4);
    EXPECT_NEAR(red[2], 0.0164f, 1e-4);
    EXPECT_EQ(red[3], 0.5f);

    // Codes outside 1..4 are clamped, so the gamut table is never left.
    filter.SetParameter("srcColorSpace", 0u);
    filter.SetParameter("dstColorSpace", 5u);
    EXPECT_EQ(filter.FindUserParameter("srcColorSpace")->GetValue<uint32_t>(), 1u);
    EXPECT_EQ(filter.FindUserParameter("dstColorSpace")->GetValue<uint32_t>(), 4u);
    Run(filter, input, 16, 16);
}

TEST_F(ColorFiltersCl, PixelOperators)
{
    const Pixels input = RandomPixels(16 * 16, 0.0f, 1.0f);
    {
        SCOPED_TRACE("normalization");
        const Pixels out = Run(Make(1), {0.2f, 0.4f, 0.6f, 0.5f, 0.2f, 0.4f, 0.6f, 0.00005f}, 2, 1);
        ExpectNear(out, {0.4f, 0.8f, 1.2f, 1.0f, 0.2f, 0.4f, 0.6f, 1.0f}, 1e-6);
    }
    {
        SCOPED_TRACE("gamma");
        fwx::Filter& filter = Make(2);
        ExpectNear(Run(filter, input, 16, 16), input, 0);
        filter.SetParameter("gamma", 2.2f);
        Pixels wide = input;
        wide[0] = 20000.0f;
        wide[1] = -1.0f;
        Pixels expected = wide;
        for (size_t i = 0; i < expected.size(); i += 4)
            Gamma(&expected[i], 2.2);
        ExpectNear(Run(filter, wide, 16, 16), expected, 1e-5);
    }
    {
        SCOPED_TRACE("hue saturation");
        fwx::Filter& filter = Make(6);
        Pixels expected = input;
        for (size_t i = 0; i < expected.size(); i += 4) {
            expected[i + 2] = float(input[i + 2] - 0.001 * (input[i] + input[i + 1]));
            expected[i + 3] = 1.0f;
        }
        ExpectNear(Run(filter, input, 16, 16), expected, 1e-5);
        filter.SetParameter("saturation", 0.0f);
        for (size_t i = 0; i < expected.size(); i += 4) {
            const float grey = float(0.299 * input[i] + 0.587 * input[i + 1] + 0.114 * input[i + 2]);
            std::fill(&expected[i], &expected[i + 3], grey);
        }
        ExpectNear(Run(filter, input, 16, 16), expected, 1e-5);
        filter.SetParameter("saturation", 0.8f);
        filter.SetParameter("hue", 40.0f);
        filter.SetParameter("value", 1.5f);
        const double t = 40 * M_PI / 180, u = std::cos(t) * 0.8, w = std::sin(t) * 0.8;
        for (size_t i = 0; i < expected.size(); i += 4) {
            const double r = input[i], g = input[i + 1], b = input[i + 2];
            expected[i] = float(1.5 * ((0.299 + 0.701 * u + 0.168 * w) * r + (0.587 - 0.587 * u + 0.330 * w) * g +
                                       (0.114 - 0.114 * u - 0.497 * w) * b));
            expected[i + 1] = float(1.5 * ((0.299 - 0.299 * u - 0.328 * w) * r + (0.587 + 0.413 * u + 0.035 * w) * g +
                                           (0.114 - 0.114 * u + 0.292 * w) * b));
            expected[i + 2] = float(1.5 * ((0.299 - 0.3 * u + 1.25 * w) * r + (0.587 - 0.588 * u - 1.05 * w) * g +
                                           (0.114 + 0.886 * u - 0.203 * w) * b));
        }
        ExpectNear(Run(filter, input, 16, 16), expected, 1e-5);
    }
    {
        SCOPED_TRACE("posterize");
        fwx::Filter& filter = Make(27);
        Pixels expected = input;
        for (size_t i = 0; i < expected.size(); ++i)
            if (i % 4 != 3)
                expected[i] = input[i] >= 0.5f ? 1.0f : 0.0f;
        ExpectNear(Run(filter, input, 16, 16), expected, 0);
        filter.SetParameter("levels", 5u);
        for (size_t i = 0; i < expected.size(); ++i)
            if (i % 4 != 3)
                expected[i] = std::round(input[i] * 5.0f) / 5.0f;
        ExpectNear(Run(filter, input, 16, 16), expected, 1e-6);
    }
}

uint32_t NoiseStep(uint32_t x) { return (x * 1103515245u + 12345u) & 0x7fffffffu; }

TEST_F(ColorFiltersCl, NoiseIsReproducibleAndFollowsItsSequence)
{
    const Pixels input = RandomPixels(20 * 12, 0.0f, 1.0f);
    fwx::Filter& filter = Make(29);
    filter.SetParameter("level", 0.0f);
    ExpectNear(Run(filter, input, 20, 12), input, 0);

    filter.SetParameter("level", 0.3f);
    const Pixels first = Run(filter, input, 20, 12);
    EXPECT_EQ(Run(filter, input, 20, 12), first);
    // The launch is rounded up to groups of 8: the index's row width is 24.
    Pixels expected = input;
    size_t replaced = 0;
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            const uint32_t index = x + y * 24;
            uint32_t seed = index;
            for (int i = 0; i < 3; ++i)
                seed = NoiseStep(seed) * index;
            seed = NoiseStep(seed);
            auto draw = [&] {
                seed = NoiseStep(seed);
                return float(seed & 32767u) / 32767.0f;
            };
            if (draw() < 0.3f) {
                ++replaced;
                float* p = &expected[4 * (y * 20 + x)];
                p[0] = draw();
                p[1] = draw();
                p[2] = draw();
            }
        }
    EXPECT_GT(replaced, 20u);
    ExpectNear(first, expected, 1e-6);
}

TEST_F(ColorFiltersCl, RemapStretchesTheImageRangeAndRebuildsOnTheSwitch)
{
    // 600 x 300 pixels: three min-max levels.
    for (uint32_t width : {16u, 600u}) {
        SCOPED_TRACE(width);
        const uint32_t height = width == 16 ? 16 : 300;
        Pixels input = RandomPixels(size_t(width) * height, 0.2f, 0.6f, width);
        // Exact extremes per channel.
        for (int c = 0; c < 4; ++c) {
            input[4 * 3 + c] = 0.2f;
            input[input.size() - 4 * 5 + c] = 0.6f;
        }
        fwx::Filter& filter = Make(40);
        const Pixels out = Run(filter, input, width, height);
        EXPECT_EQ(filter.GetPasses().size(), width == 16 ? 2u : 4u);
        Pixels expected = input;
        for (size_t i = 0; i < expected.size(); ++i)
            if (i % 4 != 3)
                expected[i] = (input[i] - 0.2f) / 0.4f;
        ExpectNear(out, expected, 1e-5);

        filter.SetParameter("srcRangeAuto", 0u);
        filter.SetParameter("srcLo", 0.1f);
        filter.SetParameter("dstHi", 2.0f);
        fwx::Image* dst = MakeImage(width, height);
        filter.SetParameterImage("dstBuffer", dst);
        Enqueue(filter);
        EXPECT_EQ(filter.GetPasses().size(), 1u);
        EXPECT_EQ(filter.GetParametersCount(), 5u);
        for (size_t i = 0; i < expected.size(); ++i)
            if (i % 4 != 3)
                expected[i] = (input[i] - 0.1f) * 2.0f / 0.9f;
        ExpectNear(Read(*dst), expected, 1e-5);
    }
}

} // namespace
