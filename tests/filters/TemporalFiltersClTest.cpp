// The motion buffer, temporal accumulator and shadow catcher on PoCL
// against host evaluations of their formulas.

#include <gtest/gtest.h>

#include "CatalogueFilterClSupport.h"

#include <array>
#include <cmath>

namespace {

using fwx::float16;

const float16 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Screen position of world point p under the row-major matrix m.
std::array<double, 2> Screen(const float16& m, double x, double y, double z)
{
    double clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
    return {clip[0] / clip[3] * 0.5 + 0.5, clip[1] / clip[3] * -0.5 + 0.5};
}

TEST_F(CatalogueCl, ShadowCatcherShadesByTheTwoRatios)
{
    const float pixels[] = {0.5f, 1, 0.8f, 1, 1e-6f, 0, 1e-6f, 0};
    auto in = MakeImage(2, 1, 4, FWX_COMPONENT_TYPE_FLOAT32, pixels);
    auto out = Zeros(2, 1);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_SHADOW_CATCHER);
    Run(filter, in.get(), out.get());
    const std::vector<float> v = Read<float>(*out);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(v[c], 0.4f);
        // y and w of zero count as 1e-6: a = 1, so the grey is 0.
        EXPECT_FLOAT_EQ(v[4 + c], 0.0f);
    }
    EXPECT_EQ(v[3], 1.0f);
    EXPECT_EQ(v[7], 1.0f);
}

TEST_F(CatalogueCl, MotionBufferProjectsWithThePreviousMatrix)
{
    // Positions: a point, the same point accumulated over four samples,
    // w = 0.5 (not a divisor), and the origin.
    const float positions[] = {0.2f, 0.4f, 2.0f, 1.0f, 0.8f, 1.6f, 8.0f, 4.0f,
                               0.2f, 0.4f, 2.0f, 0.5f, 0.0f, 0.0f, 0.0f, 3.0f};
    auto in = MakeImage(4, 1, 4, FWX_COMPONENT_TYPE_FLOAT32, positions);
    auto out = Zeros(4, 1);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_MOTION_BUFFER);
    float16 first = kIdentity;
    first[3] = 0.1f;  // a translation in x
    first[14] = 1.0f; // w = z
    first[15] = 0.0f;
    filter.SetParameter("viewProjMatrix", first);
    Run(filter, in.get(), out.get());
    for (float v : Read<float>(*out))
        EXPECT_TRUE(v == 0.0f || v == 1.0f);
    std::vector<float> motion = Read<float>(*out);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ((std::vector<float>(motion.begin() + 4 * p, motion.begin() + 4 * p + 4)),
                  (std::vector<float>{0, 0, 0, 1}));

    float16 second = first;
    second[3] = -0.3f;
    second[7] = 0.2f;
    filter.SetParameter("viewProjMatrix", second);
    Run(filter, in.get(), out.get());
    motion = Read<float>(*out);
    const auto now = Screen(second, 0.2, 0.4, 2.0);
    const auto before = Screen(first, 0.2, 0.4, 2.0);
    for (int p = 0; p < 2; ++p) {
        EXPECT_NEAR(motion[4 * p], before[0] - now[0], 1e-6) << p;
        EXPECT_NEAR(motion[4 * p + 1], before[1] - now[1], 1e-6) << p;
    }
    // Not divided by w = 0.5: the point is where the first pixel's is.
    EXPECT_NEAR(motion[8], before[0] - now[0], 1e-6);
    EXPECT_EQ((std::vector<float>(motion.begin() + 12, motion.end())), (std::vector<float>{0, 0, 0, 1}));
    // A third run without change sees the same matrix twice.
    Run(filter, in.get(), out.get());
    EXPECT_NEAR(Read<float>(*out)[0], 0.0f, 1e-7);
}

class Accumulator : public CatalogueCl {
protected:
    static constexpr uint32_t kW = 10, kH = 9;
    void SetUp() override
    {
        CatalogueCl::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        filter = std::make_unique<fwx::Filter>(m_context.get(), FWX_IMAGE_FILTER_TEMPORAL_ACCUMULATOR);
        // A plane facing the camera; positions vary so their gradient is
        // larger than the zero distance of a static scene.
        cv::Mat p(kH, kW, CV_32FC4), n(kH, kW, CV_32FC4, cv::Scalar(0, 0, 1, 1));
        for (int y = 0; y < int(kH); ++y)
            for (int x = 0; x < int(kW); ++x)
                p.at<cv::Vec4f>(y, x) = cv::Vec4f(0.1f * x + 1, 0.1f * y + 1, 3, 1);
        positions = FromMat(p);
        normals = FromMat(n);
        ids = Zeros(kW, kH, 1);
        variance = Zeros(kW, kH);
        out = Zeros(kW, kH);
        filter->SetParameterImage("positionsImg", positions.get());
        filter->SetParameterImage("normalsImg", normals.get());
        filter->SetParameterImage("meshIdsImg", ids.get());
        filter->SetParameterImage("outVarianceImg", variance.get());
    }
    std::unique_ptr<fwx::Filter> filter;
    std::unique_ptr<fwx::Image> positions, normals, ids, variance, out;
};

TEST_F(Accumulator, BlendsAStaticSceneAndResetsOnANewMesh)
{
    cv::Mat a(kH, kW, CV_32FC4, cv::Scalar(1, 1, 1, 1)), b(kH, kW, CV_32FC4, cv::Scalar(0, 0, 0, 1));
    auto first = FromMat(a);
    auto second = FromMat(b);
    Run(*filter, first.get(), out.get());
    EXPECT_LE(MaxDifference(ToMat(*out), a), 1e-6);
    // From now on the colour moves by 0.2 towards the input per run.
    double expected = 1.0;
    for (int run = 0; run < 6; ++run) {
        Run(*filter, second.get(), out.get());
        expected *= 0.8;
        const cv::Mat got = ToMat(*out);
        EXPECT_NEAR(got.at<cv::Vec4f>(4, 5)[0], expected, 1e-5) << run;
        EXPECT_NEAR(got.at<cv::Vec4f>(4, 5)[3], 1.0, 1e-5) << run;
    }
    // Six consistent runs: w > 4, the variance is the running variance of
    // the luminance (1 at the reset, 0 since), all four channels alike.
    double mean = 1.0, running = 0.0;
    for (int run = 0; run < 6; ++run) {
        const double delta = mean * mean;
        mean -= 0.2 * mean;
        running += 0.2 * (delta - running);
    }
    const cv::Vec4f v = ToMat(*variance).at<cv::Vec4f>(4, 5);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(v[c], running, 1e-5) << c;

    // A new mesh id resets the pixel to the input colour.
    const std::vector<float> newIds(kW * kH, 3.0f);
    auto moved = MakeImage(kW, kH, 1, FWX_COMPONENT_TYPE_FLOAT32, newIds.data());
    filter->SetParameterImage("meshIdsImg", moved.get());
    Run(*filter, first.get(), out.get());
    EXPECT_LE(MaxDifference(ToMat(*out), a), 1e-6);
}

TEST_F(Accumulator, SpatialVarianceIsCappedAt1000)
{
    cv::Mat stripes(kH, kW, CV_32FC4);
    for (int y = 0; y < int(kH); ++y)
        for (int x = 0; x < int(kW); ++x)
            stripes.at<cv::Vec4f>(y, x) = x % 2 ? cv::Vec4f(500, 500, 500, 1) : cv::Vec4f(0, 0, 0, 1);
    // Equal positions and normals weigh all neighbours alike.
    cv::Mat p(kH, kW, CV_32FC4, cv::Scalar(1, 1, 1, 1));
    auto flat = FromMat(p);
    filter->SetParameterImage("positionsImg", flat.get());
    auto in = FromMat(stripes);
    Run(*filter, in.get(), out.get());
    const cv::Mat v = ToMat(*variance);
    EXPECT_EQ(v.at<cv::Vec4f>(4, 4), cv::Vec4f(1000, 1000, 1000, 1000));
}

TEST_F(Accumulator, ImagesOfAnotherSizeAreRefusedBeforeAnyLaunch)
{
    auto small = Zeros(kW - 1, kH);
    cv::Mat sentinel(kH, kW, CV_32FC4, cv::Scalar(7, 7, 7, 7));
    auto marked = FromMat(sentinel);
    auto in = Zeros(kW, kH);
    for (const char* name : {"positionsImg", "normalsImg", "meshIdsImg", "outVarianceImg"}) {
        SCOPED_TRACE(name);
        fwx::Filter f(m_context.get(), FWX_IMAGE_FILTER_TEMPORAL_ACCUMULATOR);
        f.SetParameterImage(name, small.get());
        f.SetParameterImage("srcBuffer", in.get());
        f.SetParameterImage("dstBuffer", marked.get());
        Math::Rect rect = Math::Rect::Empty;
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { f.Enqueue(rect, nullptr); }),
                  std::string("Operand ") + name + " is 9x9, the output 10x9");
        EXPECT_EQ(MaxDifference(ToMat(*marked), sentinel), 0.0);
    }
}

} // namespace
