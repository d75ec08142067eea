// The blur, edge and stylising filters on PoCL against OpenCV and host
// evaluations of their formulas.

#include <gtest/gtest.h>

#include "CatalogueFilterClSupport.h"

#include <catalogue/GaussianCoeffsGenerator.h>
#include <interface/Exception.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

namespace {

using fwx::float2;
using fwx::uint2;

// Applies a 1 x 4 matrix to each pixel, which yields one channel. The colour weights add up to 1,
// so a grey pixel keeps its value, and alpha counts for nothing.
cv::Mat Luma(const cv::Mat& rgba)
{
    cv::Mat luma;
    cv::transform(rgba, luma, cv::Matx14f(0.2126f, 0.7152f, 0.0722f, 0.0f));
    return luma;
}

cv::Mat Channel(const cv::Mat& mat, int c)
{
    cv::Mat channel;
    cv::extractChannel(mat, channel, c);
    return channel;
}

// Compares the text of the build option literally, so the rounding, the number of digits and the
// separators are all part of what is checked.
TEST(GaussianCoeffsGenerator, PrintsNormalisedWeightsAndRefusesOtherTypes)
{
    auto radius = std::make_shared<fwx::FilterParameter>("radius", 1u, "");
    auto sigma = std::make_shared<fwx::FilterParameter>("sigma", 1.0f, "");
    fwx::GaussianCoeffsGenerator coeffs(radius, sigma);
    // With radius 1 and sigma 1 the raw weights are exp(-0.5) = 0.60653, 1 and 0.60653. Divided by
    // their sum of 2.21306 they become 0.274069, 0.451863 and 0.274069.
    EXPECT_EQ(coeffs.GetDefine(), " -D COEFFS={0.274069f,0.451863f,0.274069f}");
    // The generator shares these parameter objects, so new values have to show in the next define
    // without building a new generator. Radius 3 gives 2 * 3 + 1 = 7 weights.
    radius->SetValue(3u);
    sigma->SetValue(2.0f);
    EXPECT_EQ(coeffs.GetDefine(), " -D COEFFS={0.070159f,0.131075f,0.190713f,0.216106f,0.190713f,0.131075f,0.070159f}");

    // The float literal makes this a float parameter of the same name, so only the type can be the
    // reason for the exception.
    auto floatRadius = std::make_shared<fwx::FilterParameter>("radius", 1.0f, "");
    fwx::GaussianCoeffsGenerator wrong(floatRadius, sigma);
    try {
        wrong.GetDefine();
        FAIL() << "a float radius was accepted";
    } catch (const fwx::Exception& e) {
        EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER_TYPE);
    }
}

// Covers the three read modes with and without tiling. The expected image does not depend on
// tiling, which makes the tiled rows a check that the setting changes nothing in the result.
TEST_F(CatalogueCl, GaussianBlurEqualsOpenCvInEveryReadMode)
{
    const cv::Mat a = Random(37, 29, 0.0f, 1.0f, 3);
    auto in = FromMat(a);
    auto out = Zeros(37, 29);
    struct Case {
        unsigned radius;
        float sigma;
        unsigned readMode;
        unsigned tiling;
    };
    std::vector<Case> cases;
    // Sigma grows with the radius, from 0.9 at radius 1 to 3.7 at radius 8, so that wide kernels
    // still have noticeable weights at their ends.
    for (unsigned r = 1; r <= 8; ++r)
        cases.push_back({r, 0.5f + 0.4f * float(r), 1, 0});
    for (unsigned mode : {2u, 3u})
        for (unsigned r : {1u, 5u})
            cases.push_back({r, 2.0f, mode, 0});
    // Repeats a combination from the loop above with tiling switched on.
    cases.push_back({5, 2.0f, 3, 1});
    cases.push_back({8, 3.0f, 2, 1});
    // One filter serves all cases, so a changed parameter must take effect on a filter that has
    // already run.
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_GAUSSIAN_BLUR);
    for (const Case& c : cases) {
        filter.SetParameter("radius", c.radius);
        filter.SetParameter("sigma", c.sigma);
        filter.SetParameter("readMode", c.readMode);
        filter.SetParameter("tiling", c.tiling);
        Run(filter, in.get(), out.get());
        const int r = int(c.radius);
        // numpy's "symmetric" pad is OpenCV's BORDER_REFLECT (-1 reads 0).
        const int border = c.readMode == 1 ? cv::BORDER_REPLICATE
                                           : c.readMode == 2 ? cv::BORDER_REFLECT : cv::BORDER_WRAP;
        // GaussianBlur does not support the wrapping border, so the border is added by hand, r
        // pixels on each side. Within the cropped part the kernel reaches only those pixels, and
        // the border rule of GaussianBlur itself has no influence.
        cv::Mat padded, blurred;
        cv::copyMakeBorder(a, padded, r, r, r, r, border);
        cv::GaussianBlur(padded, blurred, cv::Size(2 * r + 1, 2 * r + 1), c.sigma, c.sigma);
        EXPECT_LE(MaxDifference(ToMat(*out), blurred(cv::Rect(r, r, a.cols, a.rows))), 1e-5)
            << "radius " << c.radius << " mode " << c.readMode << " tiling " << c.tiling;
    }
}

TEST_F(CatalogueCl, DilateAndErodeEqualOpenCvWithTheDiamond)
{
    const cv::Mat a = Random(21, 19, 0.0f, 1.0f, 5);
    auto in = FromMat(a);
    auto out = Zeros(21, 19);
    // The element keeps the offsets with |i| + |j| <= 2, which are 1 + 3 + 5 + 3 + 1 = 13 of the
    // 25 cells.
    cv::Mat diamond(5, 5, CV_8U, cv::Scalar(0));
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
            diamond.at<uint8_t>(j + 2, i + 2) = std::abs(i) + std::abs(j) <= 2;
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_DILATE_ERODE);
    cv::Mat expected;
    Run(filter, in.get(), out.get());
    cv::dilate(a, expected, diamond, {-1, -1}, 1, cv::BORDER_REPLICATE);
    // Maximum and minimum return one of the input values without arithmetic, so the results are
    // compared exactly instead of within a tolerance.
    EXPECT_EQ(MaxDifference(ToMat(*out), expected), 0.0);
    filter.SetParameter("mode", 1u);
    Run(filter, in.get(), out.get());
    cv::erode(a, expected, diamond, {-1, -1}, 1, cv::BORDER_REPLICATE);
    EXPECT_EQ(MaxDifference(ToMat(*out), expected), 0.0);
}

// Sobel and Laplace work on luma, sharpening on each channel, so the host side builds a different
// reference for each.
TEST_F(CatalogueCl, SobelAndLaplaceEqualOpenCvOnLuma)
{
    const cv::Mat a = Random(23, 17, 0.0f, 1.0f, 9);
    auto in = FromMat(a);
    auto out = Zeros(23, 17);
    const cv::Mat luma = Luma(a);

    fwx::Filter sobel(m_context.get(), FWX_IMAGE_FILTER_SOBEL);
    Run(sobel, in.get(), out.get());
    cv::Mat dx, dy, magnitude;
    cv::Sobel(luma, dx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(luma, dy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::magnitude(dx, dy, magnitude);
    cv::Mat result = ToMat(*out);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(MaxDifference(Channel(result, c), magnitude), 1e-5) << c;
    // The gradient goes only to the colour channels; alpha comes out as exactly 1 whatever the
    // input's alpha was.
    EXPECT_EQ(MaxDifference(Channel(result, 3), cv::Mat(17, 23, CV_32F, cv::Scalar(1))), 0.0);

    fwx::Filter laplace(m_context.get(), FWX_IMAGE_FILTER_LAPLACE);
    Run(laplace, in.get(), out.get());
    // The weights add up to 0, so flat areas give 0. filter2D does not flip the kernel, which
    // makes no difference here because this one is symmetric.
    const cv::Matx33f eight(1, 1, 1, 1, -8, 1, 1, 1, 1);
    cv::Mat expected, alpha;
    cv::filter2D(luma, expected, CV_32F, eight, {-1, -1}, 0, cv::BORDER_REPLICATE);
    // Alpha is filtered from the input's own alpha channel and not from luma, so it needs a second
    // reference.
    cv::filter2D(Channel(a, 3), alpha, CV_32F, eight, {-1, -1}, 0, cv::BORDER_REPLICATE);
    result = ToMat(*out);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(MaxDifference(Channel(result, c), expected), 1e-5) << c;
    EXPECT_LE(MaxDifference(Channel(result, 3), alpha), 1e-5);

    // Sharpen: input - sharpness x the per-channel Laplacian.
    fwx::Filter sharpen(m_context.get(), FWX_IMAGE_FILTER_SHARPEN);
    // At 0.75 the centre pixel counts 1 + 8 * 0.75 = 7 and each of the eight neighbours -0.75. The
    // total is 7 - 6 = 1, so flat areas keep their value.
    sharpen.SetParameter("sharpness", 0.75f);
    Run(sharpen, in.get(), out.get());
    cv::Mat laplacian;
    cv::filter2D(a, laplacian, CV_32F, eight, {-1, -1}, 0, cv::BORDER_REPLICATE);
    EXPECT_LE(MaxDifference(ToMat(*out), a - 0.75 * laplacian), 1e-5);
}

// Every channel of a constant image, and what each filter makes of it.
TEST_F(CatalogueCl, ConstantImages)
{
    const cv::Vec4f value(0.3f, 0.6f, 0.2f, 0.8f);
    const cv::Mat a(12, 10, CV_32FC4, cv::Scalar(value[0], value[1], value[2], value[3]));
    auto in = FromMat(a);
    auto out = Zeros(10, 12);
    // The Gaussian's factor allows for weights printed with six decimals, whose sum can miss 1:
    // 0.274069 + 0.451863 + 0.274069 = 1.000001. Emboss adds its grey to the colours only, so its
    // alpha stays 0.
    struct Case {
        unsigned type;
        cv::Vec4f expected;
    } cases[] = {
        {FWX_IMAGE_FILTER_SOBEL, {0, 0, 0, 1}},
        {FWX_IMAGE_FILTER_LAPLACE, {0, 0, 0, 0}},
        {FWX_IMAGE_FILTER_SHARPEN, value},
        {FWX_IMAGE_FILTER_MOTION_BLUR, value},
        {FWX_IMAGE_FILTER_EMBOSS, {0.5f, 0.5f, 0.5f, 0}},
        {FWX_IMAGE_FILTER_DILATE_ERODE, value},
        {FWX_IMAGE_FILTER_SPREAD, value},
        {FWX_IMAGE_FILTER_GAUSSIAN_BLUR, value * 1.000001f},
    };
    for (const Case& c : cases) {
        fwx::Filter filter(m_context.get(), c.type);
        Run(filter, in.get(), out.get());
        const cv::Mat expected(12, 10, CV_32FC4, cv::Scalar(c.expected[0], c.expected[1], c.expected[2], c.expected[3]));
        EXPECT_LE(MaxDifference(ToMat(*out), expected), 2e-6) << "type " << c.type;
    }
}

// Filters that leave a varied image as it is at their neutral settings.
TEST_F(CatalogueCl, NeutralSettingsCopyTheInput)
{
    const cv::Mat a = Random(13, 11, 0.0f, 1.0f, 11);
    auto in = FromMat(a);
    auto out = Zeros(13, 11);
    fwx::Filter spread(m_context.get(), FWX_IMAGE_FILTER_SPREAD);
    // With offsets of 0 the random number is taken modulo 2 * 0 + 1 = 1, which leaves a
    // displacement of 0 for every pixel.
    spread.SetParameter("offsets", uint2{0, 0});
    Run(spread, in.get(), out.get());
    EXPECT_EQ(MaxDifference(ToMat(*out), a), 0.0);

    fwx::Filter motion(m_context.get(), FWX_IMAGE_FILTER_MOTION_BLUR);
    // The window shrinks to the pixel itself, whose weight is divided by itself, so even an exact
    // comparison holds.
    motion.SetParameter("radius", 0u);
    Run(motion, in.get(), out.get());
    EXPECT_EQ(MaxDifference(ToMat(*out), a), 0.0);

    // Bloom with a threshold above every colour adds nothing; alpha is 1.
    fwx::Filter bloom(m_context.get(), FWX_IMAGE_FILTER_BLOOM);
    // The random colours go up to 1, so no pixel reaches 1.5.
    bloom.SetParameter("threshold", 1.5f);
    Run(bloom, in.get(), out.get());
    cv::Mat opaque = a.clone();
    cv::insertChannel(cv::Mat(a.rows, a.cols, CV_32F, cv::Scalar(1)), opaque, 3);
    EXPECT_EQ(MaxDifference(ToMat(*out), opaque), 0.0);

    // Emboss of radius 0 (no neighbours) is a flat grey, not a division by 0.
    fwx::Filter emboss(m_context.get(), FWX_IMAGE_FILTER_EMBOSS);
    emboss.SetParameter("radius", 0u);
    Run(emboss, in.get(), out.get());
    EXPECT_EQ(MaxDifference(ToMat(*out), cv::Mat(11, 13, CV_32FC4, cv::Scalar(0.5, 0.5, 0.5, 0))), 0.0);
}

// One step of a linear congruential generator. Unsigned arithmetic wraps modulo 2^32 and the mask
// keeps the low 31 bits, so 0 becomes 12345 and 1 becomes 1103527590.
uint32_t RandomStep(uint32_t seed) { return (seed * 1103515245u + 12345u) & 0x7fffffffu; }

TEST_F(CatalogueCl, SpreadTakesThePixelAtItsSeededOffset)
{
    const int w = 19, h = 14, ox = 3, oy = 1;
    const cv::Mat a = Random(w, h, 0.0f, 1.0f, 13);
    auto in = FromMat(a);
    auto out = Zeros(w, h);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_SPREAD);
    filter.SetParameter("offsets", uint2{ox, oy});
    Run(filter, in.get(), out.get());
    cv::Mat expected(h, w, CV_32FC4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The pixel's row-major index is the only source of randomness, which is why the
            // pattern repeats from run to run.
            const uint32_t index = uint32_t(x + y * w);
            uint32_t seed = RandomStep(index);
            for (int round = 1; round < 4; ++round)
                seed = RandomStep(seed * index);
            seed = RandomStep(seed);
            // The low 15 bits modulo 7, less 3, give -3 to 3; dy does the same with 3 and 1. For
            // pixel (0,0) the bits are 5758, so dx = 4 - 3 = 1; the next step gives 10207, so dy =
            // 1 - 1 = 0 and the pixel to the right is taken.
            const int dx = int(seed & 32767u) % (2 * ox + 1) - ox;
            seed = RandomStep(seed);
            const int dy = int(seed & 32767u) % (2 * oy + 1) - oy;
            // Offsets that point outside the image read the nearest edge pixel.
            expected.at<cv::Vec4f>(y, x) = a.at<cv::Vec4f>(std::clamp(y + dy, 0, h - 1), std::clamp(x + dx, 0, w - 1));
        }
    EXPECT_EQ(MaxDifference(ToMat(*out), expected), 0.0);
    // The same pattern on the next run.
    Run(filter, in.get(), out.get());
    EXPECT_EQ(MaxDifference(ToMat(*out), expected), 0.0);
}

TEST_F(CatalogueCl, MotionBlurAndEmbossFollowTheirWindows)
{
    const int w = 17, h = 15;
    const cv::Mat a = Random(w, h, 0.0f, 1.0f, 17);
    auto in = FromMat(a);
    auto out = Zeros(w, h);
    // Clamps the coordinates, so reads beyond the border repeat the edge pixel for both filters.
    auto at = [&](int x, int y) { return a.at<cv::Vec4f>(std::clamp(y, 0, h - 1), std::clamp(x, 0, w - 1)); };
    // Radius 20 does not fit a 32 KB local window: the direct-read form.
    for (unsigned radius : {2u, 20u}) {
        const int r = int(radius);
        fwx::Filter motion(m_context.get(), FWX_IMAGE_FILTER_MOTION_BLUR);
        motion.SetParameter("radius", radius);
        motion.SetParameter("direction", float2{0.8f, -0.3f});
        Run(motion, in.get(), out.get());
        fwx::Filter emboss(m_context.get(), FWX_IMAGE_FILTER_EMBOSS);
        emboss.SetParameter("radius", radius);
        // A separate output, because both results are compared only after the loop that computes
        // both references.
        auto embossed = Zeros(w, h);
        Run(emboss, in.get(), embossed.get());
        cv::Mat blurred(h, w, CV_32FC4), relief(h, w, CV_32FC4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                cv::Vec4d sum = 0, t = 0;
                double total = 0;
                for (int j = -r; j <= r; ++j)
                    for (int i = -r; i <= r; ++i) {
                        // Measures how far a sample lies from the line through the pixel along the
                        // direction. For (8,-3), which is parallel to (0.8,-0.3), d = -2.4 + 2.4 =
                        // 0 and the weight is 1; for (1,0), d = -0.3 and the weight is exp(-0.09)
                        // = 0.914.
                        const double d = i * -0.3 - j * 0.8;
                        const double weight = std::exp(-d * d);
                        sum += weight * cv::Vec4d(at(x + i, y + j));
                        total += weight;
                        // Samples towards the top left are subtracted and those towards the bottom
                        // right added, while the diagonal between them is left out. In a flat area
                        // the two halves cancel and t is 0.
                        if (i + j != 0)
                            t += (i + j < 0 ? -1.0 : 1.0) * cv::Vec4d(at(x + i, y + j));
                    }
                blurred.at<cv::Vec4f>(y, x) = sum / total;
                // Only the luma of the difference is divided by the squared radius, 4 for radius
                // 2, and moved to mid-grey. Alpha keeps the raw sum, which is why it grows with
                // the window.
                const double v = (0.2126 * t[0] + 0.7152 * t[1] + 0.0722 * t[2]) / (r * r) + 0.5;
                relief.at<cv::Vec4f>(y, x) = cv::Vec4f(float(v), float(v), float(v), float(t[3]));
            }
        EXPECT_LE(MaxDifference(ToMat(*out), blurred), 1e-5) << radius;
        // The unnormalised alpha of radius 20 sums 1,680 terms of either sign in
        // float.
        EXPECT_LE(MaxDifference(ToMat(*embossed), relief), radius == 2 ? 1e-5 : 1e-2) << radius;
    }
}

TEST_F(CatalogueCl, BloomAddsTheSeparableGlowOfBrightPixels)
{
    const int w = 24, h = 10;
    // The radius is a fraction of the image width, so 0.25 of 24 pixels is 6 pixels, in the
    // vertical pass too.
    const float radius = 0.25f, threshold = 0.5f, weight = 0.3f, decay = 2.0f;
    const cv::Mat a = Random(w, h, 0.0f, 1.0f, 19);
    auto in = FromMat(a);
    auto out = Zeros(w, h);
    fwx::Filter bloom(m_context.get(), FWX_IMAGE_FILTER_BLOOM);
    // The default decay lies below the range and is kept; set values clamp.
    EXPECT_EQ(bloom.FindUserParameter("decay")->GetValue<float>(), 0.1f);
    // A set value of 0.5 is raised to the lower bound of 1, unlike the untouched default checked
    // above.
    bloom.SetParameter("decay", 0.5f);
    EXPECT_EQ(bloom.FindUserParameter("decay")->GetValue<float>(), 1.0f);
    bloom.SetParameter("radius", radius);
    bloom.SetParameter("threshold", threshold);
    bloom.SetParameter("weight", weight);
    bloom.SetParameter("decay", decay);
    Run(bloom, in.get(), out.get());

    // For this image r = 6, rr = 36, q = 2 and norm is about 0.1995.
    const double r = w * radius, rr = r * r, q = r / 3, norm = 1 / (std::sqrt(2 * M_PI) * q);
    // A Gaussian faded out to 0 at the radius by a smoothstep, then raised to the decay. For j =
    // 3, t = 0.25 and the fade is 1 - 0.15625 = 0.84375; times exp(-1.125) = 0.32465 that is
    // 0.2739, and squared 0.0750. The norm stays outside the power.
    auto weightOf = [&](int j) {
        const double t = std::clamp(j * j / rr, 0.0, 1.0);
        return std::pow(std::exp(-j * j / (2 * q * q)) * (1 - t * t * (3 - 2 * t)), double(decay));
    };
    cv::Mat vertical(h, w, CV_64FC4, cv::Scalar(0)), expected(h, w, CV_32FC4);
    // First pass, along columns. Samples outside the image are skipped rather than clamped, so the
    // glow gets weaker near the border, and j * j < rr leaves out the ends at -6 and 6.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int j = -int(r); j <= int(r); ++j)
                if (j * j < rr && y + j >= 0 && y + j < h) {
                    // The threshold looks at the largest colour channel of the source pixel, and a
                    // pixel that passes contributes its full colour, not the part above the
                    // threshold.
                    const cv::Vec4f s = a.at<cv::Vec4f>(y + j, x);
                    if (std::max({s[0], s[1], s[2]}) >= threshold)
                        vertical.at<cv::Vec4d>(y, x) += weightOf(j) * norm * cv::Vec4d(s);
                }
    // Second pass, along rows over the column sums. The threshold is not applied again, since
    // these sums contain bright pixels only.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            cv::Vec4d sum = 0;
            for (int i = -int(r); i <= int(r); ++i)
                if (i * i < rr && x + i >= 0 && x + i < w)
                    sum += weightOf(i) * vertical.at<cv::Vec4d>(y, x + i);
            // The norm enters once per pass, here for the second time, and the weight scales only
            // the glow and not the original pixel.
            cv::Vec4d p = cv::Vec4d(a.at<cv::Vec4f>(y, x)) + sum * norm * weight;
            p[3] = 1;
            expected.at<cv::Vec4f>(y, x) = p;
        }
    EXPECT_LE(MaxDifference(ToMat(*out), expected), 1e-4);
}

TEST_F(CatalogueCl, NeighbourhoodFiltersRefuseInPlaceWork)
{
    auto image = Zeros(8, 8);
    auto other = Zeros(8, 8);
    // A filter that reads neighbours while writing to the same image would pick up pixels it has
    // already changed. The Gaussian blur and bloom are the two rows that are expected to accept
    // one image for both roles.
    struct Case {
        unsigned type;
        bool inPlace;
    } cases[] = {
        {FWX_IMAGE_FILTER_SOBEL, false},        {FWX_IMAGE_FILTER_LAPLACE, false},
        {FWX_IMAGE_FILTER_SHARPEN, false},      {FWX_IMAGE_FILTER_DILATE_ERODE, false},
        {FWX_IMAGE_FILTER_SPREAD, false},       {FWX_IMAGE_FILTER_MOTION_BLUR, false},
        {FWX_IMAGE_FILTER_EMBOSS, false},       {FWX_IMAGE_FILTER_GAUSSIAN_BLUR, true},
        {FWX_IMAGE_FILTER_BLOOM, true},
    };
    for (const Case& c : cases) {
        fwx::Filter filter(m_context.get(), c.type);
        EXPECT_EQ(filter.CheckInOutImages(image.get(), image.get()), c.inPlace) << c.type;
        // With two different images each of them must agree, so a refusal above is due to the
        // sharing and not to the image itself.
        EXPECT_TRUE(filter.CheckInOutImages(image.get(), other.get())) << c.type;
    }
}

} // namespace
