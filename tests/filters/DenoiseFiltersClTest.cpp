// The bilateral and median denoisers on PoCL against OpenCV.

#include <gtest/gtest.h>

#include "CatalogueFilterClSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using fwx::FloatList;

// Splits the image, swaps its fourth plane for ones and merges again. The input must hold four
// 32-bit float channels, because planes[3] is indexed directly and merge needs planes of one
// depth. Split copies the pixels, so the caller's matrix keeps its alpha.
cv::Mat WithAlphaOne(cv::Mat colour)
{
    std::vector<cv::Mat> planes;
    cv::split(colour, planes);
    planes[3] = cv::Mat::ones(colour.size(), CV_32F);
    cv::Mat out;
    cv::merge(planes, out);
    return out;
}

// With no guide set, the filter must weigh its whole window evenly, so OpenCV's box blur serves as
// the reference. The input's alpha is one, which keeps the division by alpha out of the
// comparison.
TEST_F(CatalogueCl, BilateralWithoutGuidesIsTheReplicatedBoxAverage)
{
    // 21 x 13 spans partial work-groups on both axes.
    const cv::Mat input = WithAlphaOne(Random(21, 13, 0.0f, 1.0f, 3));
    for (unsigned radius : {1u, 2u, 5u}) {
        SCOPED_TRACE(radius);
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_BILATERAL_DENOISE);
        filter.SetParameter("radius", radius);
        auto in = FromMat(input);
        auto out = Zeros(21, 13);
        Run(filter, in.get(), out.get());
        cv::Mat expected;
        // The radius counts pixels on either side of the centre: 1, 2 and 5 give windows of 3, 5
        // and 11.
        const int k = int(2 * radius + 1);
        // The anchor (-1, -1) centres the window. The border mode is passed explicitly because
        // blur's default mirrors pixels at the edge instead of repeating the last one, which would
        // change the expected border values.
        cv::blur(input, expected, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        EXPECT_LE(MaxDifference(ToMat(*out), WithAlphaOne(expected)), 1e-6);
    }
}

TEST_F(CatalogueCl, BilateralUnpremultipliesAndGuidesStopAtEdges)
{
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_BILATERAL_DENOISE);
    filter.SetParameter("radius", 2u);
    // A constant colour at alpha 0.5 comes back divided by its alpha.
    cv::Mat constant(6, 9, CV_32FC4, cv::Scalar(0.3, 0.2, 0.1, 0.5));
    auto in = FromMat(constant);
    // Zeros takes width before height while the cv::Mat constructor takes rows first, so (9, 6)
    // here matches the (6, 9) matrix above.
    auto out = Zeros(9, 6);
    Run(filter, in.get(), out.get());
    // The colour (0.3, 0.2, 0.1) divided by 0.5 gives (0.6, 0.4, 0.2), and the output alpha
    // becomes 1 instead of staying 0.5.
    EXPECT_LE(MaxDifference(ToMat(*out), cv::Mat(6, 9, CV_32FC4, cv::Scalar(0.6, 0.4, 0.2, 1))), 1e-6);

    // Left half black, right half white; a guide with the same edge keeps
    // it sharp where the box average would blur it.
    cv::Mat step(8, 16, CV_32FC4, cv::Scalar(0, 0, 0, 1));
    step(cv::Rect(8, 0, 8, 8)).setTo(cv::Scalar(1, 1, 1, 1));
    auto stepIn = FromMat(step);
    auto guide = FromMat(step);
    auto stepOut = Zeros(16, 8);
    // The guide array, the sigma list and inputsNum describe the same set and have to agree: one
    // image, one sigma, a count of 1. The radius of 2 set above still applies.
    fwx::Object* guides[] = {guide.get()};
    filter.SetParameterImageArray("inputs", guides, 1);
    // The guide jumps by 1 at the edge, a hundred times this sigma, so pixels across it must add
    // practically nothing to the mean.
    filter.SetParameter("sigmas", FloatList{0.01f});
    filter.SetParameter("inputsNum", 1u);
    Run(filter, stepIn.get(), stepOut.get());
    EXPECT_LE(MaxDifference(ToMat(*stepOut), step), 1e-6);
}

TEST_F(CatalogueCl, BilateralRefusesSevenGuidesAndMismatchedGuides)
{
    auto in = Zeros(8, 8);
    auto out = Zeros(8, 8);
    Math::Rect rect = Math::Rect::Empty;
    {
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_BILATERAL_DENOISE);
        // The same 8 x 8 image fills all seven slots, so its size is acceptable and the number of
        // guides is what makes the run fail.
        std::vector<fwx::Object*> guides(7, in.get());
        filter.SetParameterImageArray("inputs", guides.data(), 7);
        filter.SetParameter("sigmas", FloatList(7, 1.0f));
        filter.SetParameter("inputsNum", 7u);
        filter.SetParameterImage("srcBuffer", in.get());
        filter.SetParameterImage("dstBuffer", out.get());
        // The program's own #error fails the build; the run reports it.
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { filter.Enqueue(rect, nullptr); }),
                  "Kernel compilation failed");
    }
    // The output starts at 7, so the last check can tell that the refused run left it untouched.
    // An output of zeros could not show a filter that had written zeros.
    cv::Mat sentinel(8, 8, CV_32FC4, cv::Scalar(7, 7, 7, 7));
    auto marked = FromMat(sentinel);
    auto small = Zeros(4, 8);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_BILATERAL_DENOISE);
    fwx::Object* guides[] = {small.get()};
    filter.SetParameterImageArray("inputs", guides, 1);
    filter.SetParameter("sigmas", FloatList{1.0f});
    filter.SetParameter("inputsNum", 1u);
    filter.SetParameterImage("srcBuffer", in.get());
    filter.SetParameterImage("dstBuffer", marked.get());
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { filter.Enqueue(rect, nullptr); }),
              "Operand inputs is 4x8, the output 8x8");
    EXPECT_EQ(MaxDifference(ToMat(*marked), sentinel), 0.0);
}

// The reference is built channel by channel with medianBlur. A median over an odd window picks an
// existing value instead of computing one, which is why the comparison can demand a difference of
// exactly 0.
TEST_F(CatalogueCl, MedianEqualsOpenCvPerChannelAndCopiesAtRadiusZero)
{
    cv::Mat input = Random(19, 11, 0.0f, 1.0f, 5);
    std::vector<cv::Mat> planes;
    cv::split(input, planes);
    struct Case {
        unsigned radius;
        // The window is 2 * radius + 1 wide. The list ends at radius 2 because medianBlur takes
        // float images with windows of 3 or 5 only.
        int ksize;
    } cases[] = {{0, 1}, {1, 3}, {2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_MEDIAN_DENOISE);
        filter.SetParameter("radius", c.radius);
        auto in = FromMat(input);
        auto out = Zeros(19, 11);
        Run(filter, in.get(), out.get());
        std::vector<cv::Mat> expected(4);
        for (int k = 0; k < 3; ++k) {
            // A window of one pixel has that pixel as its median, so the plane itself is the
            // expected result.
            if (c.ksize == 1)
                expected[k] = planes[k].clone();
            else
                cv::medianBlur(planes[k], expected[k], c.ksize);
        }
        // The filter writes an alpha of one whatever the input's alpha is, so the fourth plane is
        // not filtered for the reference.
        expected[3] = cv::Mat::ones(input.size(), CV_32F);
        cv::Mat merged;
        cv::merge(expected, merged);
        EXPECT_EQ(MaxDifference(ToMat(*out), merged), 0.0);
    }
}

// The filters that load four-float rows as vectors away from the borders:
// a NaN or an infinity there still reads as a zero pixel, as in every
// other read.
TEST_F(CatalogueCl, NonFinitePixelsAwayFromTheBordersReadAsZero)
{
    cv::Mat clean = Random(40, 24, 0.1f, 1.0f, 21);
    // The copy is taken before any pixel changes, so the two images differ at two positions alone.
    // Both positions, (row 9, column 13) and (row 14, column 22), lie at least nine pixels from
    // every border.
    cv::Mat dirty = clean.clone();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    dirty.at<cv::Vec4f>(9, 13) = cv::Vec4f(0.5f, nan, 0.5f, 1.0f);
    dirty.at<cv::Vec4f>(14, 22) = cv::Vec4f(0.5f, 0.5f, 0.5f, inf);
    // One bad channel discards the whole pixel, so the reference zeroes all four channels here,
    // although the dirty pixel has a NaN in green alone and the other an infinity in alpha alone.
    clean.at<cv::Vec4f>(9, 13) = cv::Vec4f(0, 0, 0, 0);
    clean.at<cv::Vec4f>(14, 22) = cv::Vec4f(0, 0, 0, 0);
    struct Case {
        unsigned type;
        const char* parameter;
        unsigned value;
    } cases[] = {
        {FWX_IMAGE_FILTER_MEDIAN_DENOISE, "radius", 1},
        {FWX_IMAGE_FILTER_MEDIAN_DENOISE, "radius", 2},
        {FWX_IMAGE_FILTER_BILATERAL_DENOISE, "radius", 2},
        {FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC, "interpOperator", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.parameter + " " + std::to_string(c.value));
        cv::Mat results[2];
        // Run 0 takes the clean image and run 1 the dirty one, with a new filter each time so that
        // no state carries over.
        for (int i = 0; i < 2; ++i) {
            fwx::Filter filter(m_context.get(), c.type);
            filter.SetParameter(c.parameter, c.value);
            if (c.type == FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC)
                filter.SetParameter("outSize", fwx::uint2{20, 12});
            auto in = FromMat(i == 0 ? clean : dirty);
            // The output is 40 x 24 for the resampler too, despite its outSize of 20 x 12. Both
            // runs start from zeros, so pixels a filter leaves alone compare equal.
            auto out = Zeros(40, 24);
            Run(filter, in.get(), out.get());
            results[i] = ToMat(*out);
        }
        // The zero pixel's alpha 0 makes the bilateral filter's
        // un-premultiplied mean non-finite around it, in both; its sums over
        // the other pixels run in another order there.
        ASSERT_EQ(results[0].size(), results[1].size());
        const float* a = results[0].ptr<float>();
        const float* b = results[1].ptr<float>();
        // total() counts pixels, hence the factor of four floats. Walking one pointer over the
        // image relies on its rows being stored without gaps.
        for (size_t i = 0; i < results[0].total() * 4; ++i) {
            // A NaN fails any nearness test, even against another NaN, so non-finite results are
            // compared by kind alone. For finite ones the tolerance is 1e-6 up to a magnitude of 1
            // and grows with the value beyond: 2e-5 at 20.
            if (std::isfinite(a[i]))
                ASSERT_NEAR(a[i], b[i], 1e-6f * std::max(1.0f, std::abs(a[i]))) << i;
            else
                ASSERT_FALSE(std::isfinite(b[i])) << i;
        }
    }
}

// The spot is one value among at least nine in any window that reaches it, so it can never be the
// median. The radius stays at the filter's default, which must be at least 1 for this to hold.
TEST_F(CatalogueCl, MedianRemovesALoneOutlier)
{
    cv::Mat flat(9, 9, CV_32FC4, cv::Scalar(0.25, 0.5, 0.75, 0.5));
    cv::Mat spotted = flat.clone();
    spotted.at<cv::Vec4f>(4, 4) = cv::Vec4f(50, 50, 50, 1);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_MEDIAN_DENOISE);
    auto in = FromMat(spotted);
    auto out = Zeros(9, 9);
    Run(filter, in.get(), out.get());
    // The colours are expected unchanged although the input alpha is 0.5: unlike the bilateral
    // filter, the median does not divide by alpha.
    EXPECT_EQ(MaxDifference(ToMat(*out), WithAlphaOne(flat)), 0.0);
}

} // namespace

namespace {

class Wavelets : public CatalogueCl {
protected:
    // The rectangle test needs this room: its rectangle with 24 pixels around reaches column 61
    // and row 57, and a smaller image would put that region outside the matrix.
    static constexpr int kW = 70, kH = 60;
    // Runs the wavelet filter over rect on input; the output starts as the
    // sentinel 7.
    cv::Mat RunWavelets(fwx::Filter& filter, const cv::Mat& input, Math::Rect rect)
    {
        // Both images live for this call alone. A filter that is run again gets new ones here
        // before its next Enqueue, while guides set by the caller stay in place and must outlive
        // the call.
        auto in = FromMat(input);
        auto out = FromMat(cv::Mat(input.size(), CV_32FC4, cv::Scalar(7, 7, 7, 7)));
        filter.SetParameterImage("srcBuffer", in.get());
        filter.SetParameterImage("dstBuffer", out.get());
        filter.Enqueue(rect, nullptr);
        return ToMat(*out);
    }
};

TEST_F(Wavelets, ConstantImageStaysAndEveryPixelIsWritten)
{
    const cv::Mat flat(kH, kW, CV_32FC4, cv::Scalar(0.2, 0.4, 0.6, 1));
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_EAW_DENOISE);
    EXPECT_EQ(filter.GetPasses().size(), 5u);
    EXPECT_LE(MaxDifference(RunWavelets(filter, flat, Math::Rect::Empty), flat), 1e-5);
}

TEST_F(Wavelets, RectangleWritesOnlyItselfAndReadsAtMost24PixelsAround)
{
    // Right and bottom are inclusive: columns 30 to 37 and rows 25 to 33 make 8 x 9 pixels.
    const Math::Rect b = {30, 25, 37, 33};
    // Values far from the rectangle would dominate every average that saw
    // them.
    cv::Mat input(kH, kW, CV_32FC4, cv::Scalar(1e6, 1e6, 1e6, 1));
    // The 49 is 24 pixels on either side plus one for the inclusive end: the width is 37 - 30 + 49
    // = 56, columns 6 to 61, and the height 57, rows 1 to 57.
    const cv::Rect near(b.left - 24, b.top - 24, b.right - b.left + 49, b.bottom - b.top + 49);
    input(near).setTo(cv::Scalar(0.5, 0.5, 0.5, 1));
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_EAW_DENOISE);
    const cv::Mat out = RunWavelets(filter, input, b);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
            const cv::Vec4f v = out.at<cv::Vec4f>(y, x);
            if (inside)
                ASSERT_NEAR(v[0], 0.5f, 1e-5) << x << "," << y;
            else
                ASSERT_EQ(v, cv::Vec4f(7, 7, 7, 7)) << x << "," << y;
        }
    EXPECT_EQ(filter.FindUserParameter("rectDst")->GetValue<fwx::uint4>(), (fwx::uint4{30, 25, 37, 33}));
    // The source rectangle is the destination grown by 24 on every side, 30 - 24 = 6 and 33 + 24 =
    // 57, in the order left, top, right, bottom.
    EXPECT_EQ(filter.FindUserParameter("rectSrc")->GetValue<fwx::uint4>(), (fwx::uint4{6, 1, 61, 57}));
}

TEST_F(Wavelets, VarianceComesFromTheInputWithoutColorVarAndUnsetGuidesStayFinite)
{
    const cv::Mat noisy = WithAlphaOne(Random(kW, kH, 0.0f, 1.0f, 9));
    fwx::Filter plain(m_context.get(), FWX_IMAGE_FILTER_EAW_DENOISE);
    const cv::Mat withoutVariance = RunWavelets(plain, noisy, Math::Rect::Empty);
    EXPECT_TRUE(cv::checkRange(withoutVariance));
    // Without this check a filter that merely copied its input would pass the comparisons below.
    EXPECT_GT(MaxDifference(withoutVariance, noisy), 1e-3);

    fwx::Filter guided(m_context.get(), FWX_IMAGE_FILTER_EAW_DENOISE);
    auto variance = FromMat(noisy);
    // The variance image has the input's own pixels, so the result must equal the run that left
    // colorVar unset.
    guided.SetParameterImage("colorVar", variance.get());
    EXPECT_LE(MaxDifference(RunWavelets(guided, noisy, Math::Rect::Empty), withoutVariance), 1e-6);

    // Normals and depth set, transition colour not: still finite.
    cv::Mat normals(kH, kW, CV_32FC4, cv::Scalar(0, 0, 1, 1));
    auto n = FromMat(normals);
    auto d = FromMat(noisy);
    guided.SetParameterImage("normalsImg", n.get());
    guided.SetParameterImage("depthImg", d.get());
    EXPECT_TRUE(cv::checkRange(RunWavelets(guided, noisy, Math::Rect::Empty)));
}

TEST_F(Wavelets, GuideOfAnotherSizeIsRefused)
{
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_EAW_DENOISE);
    auto small = Zeros(kW, kH - 1);
    filter.SetParameterImage("transImg", small.get());
    const cv::Mat flat(kH, kW, CV_32FC4, cv::Scalar(0.2, 0.4, 0.6, 1));
    cv::Mat out;
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { out = RunWavelets(filter, flat, Math::Rect::Empty); }),
              "Operand transImg is 70x59, the output 70x60");
}

} // namespace

#include <catalogue/DenoiseFilters.h>
#include <kvn/DeviceCL.h>

#include <cstring>

namespace {

TEST(LwrTiles, EightOnlyForTheNamedVendor)
{
    EXPECT_EQ(fwx::catalogue::LwrTileCount("NVIDIA Corporation"), 8u);
    EXPECT_EQ(fwx::catalogue::LwrTileCount("The pocl project"), 4u);
    EXPECT_EQ(fwx::catalogue::LwrTileCount(""), 4u);
    // Only the first 128 characters count.
    EXPECT_EQ(fwx::catalogue::LwrTileCount(std::string(128, 'x') + "NVIDIA Corporation"), 4u);
}

TEST_F(CatalogueCl, RegressionKeepsAConstantImageAndWritesEveryPixel)
{
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_LWR_DENOISE);
    // 32 is twice 4 x 4, the tile grid for PoCL's vendor text; the named vendor's 128 further down
    // is twice 8 x 8.
    EXPECT_EQ(filter.GetPasses().size(), 32u);
    EXPECT_EQ(filter.GetParametersCount(), 10u);
    // 37 x 29: tiles and groups end inside partial groups.
    const cv::Mat flat(29, 37, CV_32FC4, cv::Scalar(0.3, 0.5, 0.7, 1));
    cv::Mat normals(29, 37, CV_32FC4, cv::Scalar(0, 0, 1, 1));
    auto n = FromMat(normals);
    auto depth = FromMat(cv::Mat(29, 37, CV_32FC4, cv::Scalar(2, 2, 2, 1)));
    filter.SetParameterImage("normalsImg", n.get());
    filter.SetParameterImage("depthImg", depth.get());
    auto in = FromMat(flat);
    auto out = FromMat(cv::Mat(29, 37, CV_32FC4, cv::Scalar(7, 7, 7, 7)));
    Run(filter, in.get(), out.get());
    EXPECT_LE(MaxDifference(ToMat(*out), flat), 1e-4);
}

TEST_F(CatalogueCl, RegressionOfATinyByteImageAndMismatchedGuides)
{
    // One byte per pixel: the bound scratch rule alone would be too small.
    std::vector<uint8_t> grey(32 * 32);
    // The remainder keeps values within 0 to 250, so they fit a byte, and as 251 is prime no value
    // repeats within 251 successive pixels.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i * 37 % 251);
    auto in = MakeImage(32, 32, 1, FWX_COMPONENT_TYPE_UINT8, grey.data());
    auto out = MakeImage(32, 32, 1, FWX_COMPONENT_TYPE_UINT8);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_LWR_DENOISE);
    Run(filter, in.get(), out.get());
    EXPECT_EQ(Read<uint8_t>(*out).size(), grey.size());

    // The filter still holds the 32 x 32 images of the run above, so the guide, one column
    // narrower, is the sole mismatch.
    auto small = Zeros(31, 32);
    filter.SetParameterImage("vColorImg", small.get());
    Math::Rect rect = Math::Rect::Empty;
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { filter.Enqueue(rect, nullptr); }),
              "Operand vColorImg is 31x32, the output 32x32");
}

// PoCL's device reporting the vendor text that selects 8 x 8 tiles.
class NamedVendorDevice : public kvn::DeviceCL {
public:
    void getDeviceVendor(char* out) const override { std::strcpy(out, "NVIDIA Corporation"); }
};

TEST_F(CatalogueCl, RegressionOnTheNamedVendorRuns128Passes)
{
    // The variable has to be in place before initialize runs. The object is named so that it lives
    // to the end of the test.
    kvntest::ScopedEnv gpu("KVN_CPU_AS_GPU", "1");
    auto device = std::make_unique<NamedVendorDevice>();
    device->m_sharedContext = false;
    device->initialize(kvntest::gpuConfig(kvn::VENDOR_ALL));
    ASSERT_TRUE(device->isValid());
    // Until release the unique_ptr deletes the device if the assertion above stops the test. The
    // context is declared before the filter that points to it, so it is destroyed after it.
    fwx::Context context(device.release(), KVN_TEST_KERNEL_CACHE, 0);
    fwx::Filter filter(&context, FWX_IMAGE_FILTER_LWR_DENOISE);
    EXPECT_EQ(filter.GetPasses().size(), 128u);
    // Its kernels are not run: the device layer gives that vendor compile
    // options PoCL does not take.
}

TEST_F(CatalogueCl, RegressionReducesNoiseAlongItsFeatures)
{
    // Two flat halves with different colours, marked by the depth image;
    // noise of 0.1 on top.
    constexpr int kW = 24, kH = 16;
    cv::Mat clean(kH, kW, CV_32FC4, cv::Scalar(0.2, 0.2, 0.2, 1)), depth(kH, kW, CV_32FC4, cv::Scalar(1, 1, 1, 1));
    clean(cv::Rect(12, 0, 12, kH)).setTo(cv::Scalar(0.8, 0.8, 0.8, 1));
    depth(cv::Rect(12, 0, 12, kH)).setTo(cv::Scalar(3, 3, 3, 1));
    cv::Mat noisy = clean + Random(kW, kH, -0.1f, 0.1f, 4);
    std::vector<cv::Mat> planes;
    cv::split(noisy, planes);
    // The added noise can move alpha off one as well, so it is reset before the image is filtered
    // and measured.
    planes[3] = cv::Mat::ones(noisy.size(), CV_32F);
    cv::merge(planes, noisy);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_LWR_DENOISE);
    filter.SetParameter("samples", 1000u);
    auto d = FromMat(depth);
    filter.SetParameterImage("depthImg", d.get());
    auto in = FromMat(noisy);
    auto out = Zeros(kW, kH);
    Run(filter, in.get(), out.get());
    const cv::Mat result = ToMat(*out);
    ASSERT_TRUE(cv::checkRange(result));
    // The error must fall by at least 30 percent. Smoothing across the edge would work against
    // that: a mean of both halves is 0.5, off by 0.3, three times the largest noise.
    EXPECT_LT(cv::norm(result, clean, cv::NORM_L2), 0.7 * cv::norm(noisy, clean, cv::NORM_L2));
}

} // namespace
