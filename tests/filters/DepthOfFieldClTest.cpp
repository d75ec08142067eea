// The depth-of-field filter: its lens arguments, disc tables and runs on
// PoCL with depth images of known answers.

#include <gtest/gtest.h>

#include "CatalogueFilterClSupport.h"

#include <catalogue/DepthOfField.h>
#include <engine/FilterPass.h>
#include <engine/InternalParameter.h>
#include <interface/Exception.h>
#include <kernels/Programs.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

using fwx::catalogue::ComputeLensArguments;

TEST(DepthOfFieldLens, ArgumentsOfTheThinLens)
{
    // Defaults (focalL 10, focusD 1, aperture 1, kernelSize 1) at 1080 rows.
    auto a = ComputeLensArguments(10.0f, 1.0f, 1.0f, 1, 1920, 1080);
    EXPECT_FLOAT_EQ(a.focusD, 1.0f);
    EXPECT_FLOAT_EQ(a.lensCoefficient, 0.0001f / (2 * 0.024f * 0.99f));
    EXPECT_FLOAT_EQ(a.maxCoCRadius, 10.0f / 1080);
    EXPECT_FLOAT_EQ(a.maxCoCRadiusRCP, 108.0f);
    EXPECT_FLOAT_EQ(a.aspectRCP, 1080.0f / 1920);
    // The cap: kernelSize 3 on 100 rows would be 0.18.
    EXPECT_FLOAT_EQ(ComputeLensArguments(10.0f, 1.0f, 1.0f, 3, 100, 100).maxCoCRadius, 0.05f);
    // Focus at or inside the focal length, or no aperture: the focus stays
    // beyond the lens and every value is finite.
    for (auto [focalL, focusD, aperture] : {std::tuple{50.0f, 0.01f, 1.0f}, {50.0f, 0.05f, 1.0f}, {10.0f, 2.0f, 0.0f}}) {
        a = ComputeLensArguments(focalL, focusD, aperture, 1, 64, 48);
        EXPECT_GT(a.focusD, focalL / 1000) << focalL << " " << focusD;
        EXPECT_TRUE(std::isfinite(a.lensCoefficient) && a.lensCoefficient > 0) << focalL << " " << focusD;
    }
}

// The disc tables of the bokeh program: per kernel size, the sample count
// and the radius of each sample.
TEST(DepthOfFieldLens, BokehDiscs)
{
    std::istringstream text(cl::Program("DoFBokeh")[0]);
    std::vector<std::vector<double>> radii;
    std::string line;
    while (std::getline(text, line)) {
        if (line.find("__constant float2 kDiscKernel") != std::string::npos)
            radii.emplace_back();
        double x, y;
        if (!radii.empty() && std::sscanf(line.c_str(), " (float2)(%lff, %lff)", &x, &y) == 2)
            radii.back().push_back(std::hypot(x, y));
    }
    ASSERT_EQ(radii.size(), 5u);
    const size_t counts[] = {16, 22, 43, 71, 1};
    for (size_t k = 0; k < 5; ++k) {
        ASSERT_EQ(radii[k].size(), counts[k]) << k;
        EXPECT_EQ(radii[k][0], 0.0);
    }
    for (size_t i = 1; i <= 5; ++i)
        EXPECT_NEAR(radii[0][i], 6.0 / 11, 1e-7);
    for (size_t i = 6; i < 16; ++i)
        EXPECT_NEAR(radii[0][i], 1.0, 1e-7);
    EXPECT_NEAR(radii[3][1], 8.0 / 29, 1e-7);
    EXPECT_NEAR(radii[3].back(), 1.0, 1e-7);
}

TEST_F(CatalogueCl, DepthOfFieldFollowsItsParameters)
{
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_DEPTH_OF_FIELD);
    ASSERT_EQ(filter.GetPasses().size(), 5u);
    filter.DstBufferSize()->SetValue(fwx::uint2{1920, 1080});
    auto argument = [&](size_t pass, size_t index) {
        return filter.GetPasses()[pass]->GetArguments().at(index)->GetFloatValue();
    };
    EXPECT_FLOAT_EQ(argument(0, 3), 0.0001f / (2 * 0.024f * 0.99f));
    EXPECT_FLOAT_EQ(argument(4, 4), 10.0f / 1080);
    filter.DstBufferSize()->SetValue(fwx::uint2{100, 100});
    filter.SetParameter("kernelSize", 3u);
    EXPECT_FLOAT_EQ(argument(1, 3), 0.05f);
    EXPECT_FLOAT_EQ(argument(2, 2), 0.05f);
    filter.SetParameter("focusD", 0.001f);
    EXPECT_GT(argument(0, 2), 0.01f);
    EXPECT_TRUE(std::isfinite(argument(0, 3)));
}

TEST_F(CatalogueCl, DepthOfFieldNeedsADepthImageOfTheOutputSize)
{
    auto in = Zeros(8, 8);
    auto out = Zeros(8, 8);
    auto small = Zeros(4, 8, 1);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_DEPTH_OF_FIELD);
    for (fwx::Image* depth : {static_cast<fwx::Image*>(nullptr), small.get()}) {
        filter.SetParameterImage("depthImg", depth);
        try {
            Run(filter, in.get(), out.get());
            ADD_FAILURE() << "ran without a usable depth image";
        } catch (const fwx::Exception& e) {
            EXPECT_EQ(e.code, FWX_ERROR_INVALID_PARAMETER);
        }
    }
}

TEST_F(CatalogueCl, DepthOfFieldKeepsTheFocusSharpAndBlursTheFar)
{
    // Tall enough for far circles of confusion of 6 pixels (0.05 of 120).
    const int w = 64, h = 120;
    const cv::Mat a = Random(w, h, 0.0f, 1.0f, 23);
    auto in = FromMat(a);
    auto out = Zeros(w, h);
    // Left half on the focus plane, right half far behind it.
    std::vector<float> depth(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            depth[size_t(y) * w + x] = x < w / 2 ? 1.0f : 100.0f;
    auto depthImage = MakeImage(w, h, 1, FWX_COMPONENT_TYPE_FLOAT32, depth.data());
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_DEPTH_OF_FIELD);
    filter.SetParameterImage("depthImg", depthImage.get());
    // A 50 mm lens: far circles of confusion reach the cap.
    filter.SetParameter("focalL", 50.0f);
    Run(filter, in.get(), out.get());
    const cv::Mat result = ToMat(*out);
    EXPECT_EQ(MaxDifference(result(cv::Rect(0, 0, w / 2, h)), a(cv::Rect(0, 0, w / 2, h))), 0.0);
    // Far pixels are replaced by the bokeh: an average of many pixels, much
    // closer to the mean than the noisy input is.
    const cv::Rect far(w / 2 + 8, 8, w / 2 - 16, h - 16);
    cv::Scalar inMean, inDev, outMean, outDev;
    cv::meanStdDev(a(far), inMean, inDev);
    cv::meanStdDev(result(far), outMean, outDev);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(outDev[c], 0.5 * inDev[c]) << c;
        EXPECT_NEAR(outMean[c], inMean[c], 0.1) << c;
    }
}

// The first pass alone: the signed circle of confusion of each depth, as a
// fraction of the largest one.
TEST_F(CatalogueCl, DepthOfFieldCircleOfConfusionOfEachDepth)
{
    const int w = 16, h = 90;
    std::vector<float> depth(size_t(w) * h);
    for (size_t i = 0; i < depth.size(); ++i)
        depth[i] = 0.2f + 0.05f * float(i % 97);
    auto depthImage = MakeImage(w, h, 1, FWX_COMPONENT_TYPE_FLOAT32, depth.data());
    auto in = Zeros(w, h);
    auto out = Zeros(w, h);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_DEPTH_OF_FIELD);
    filter.SetParameterImage("depthImg", depthImage.get());
    filter.SetParameter("focusD", 2.5f);
    filter.SetParameter("aperture", 0.7f);
    for (size_t i = 1; i < filter.GetPasses().size(); ++i)
        filter.GetPasses()[i]->enabled = 0;
    Run(filter, in.get(), out.get());
    const auto lens = fwx::catalogue::ComputeLensArguments(10.0f, 2.5f, 0.7f, 1, w, h);
    fwx::InternalParameter* buffer = filter.GetPasses()[0]->GetArguments().at(1);
    void* address = nullptr;
    buffer->MapBuffer(&address);
    const float* coc = static_cast<const float*>(address);
    int saturated = 0;
    for (size_t i = 0; i < depth.size(); ++i) {
        const double d = depth[i];
        const double expected =
            std::clamp((d - lens.focusD) * lens.lensCoefficient / d * lens.maxCoCRadiusRCP, -1.0, 1.0);
        EXPECT_NEAR(coc[i], expected, 1e-5) << d;
        saturated += std::fabs(expected) == 1.0;
    }
    buffer->UnMapBuffer(address);
    // Both signs, inside and beyond the saturation.
    EXPECT_GT(saturated, 0);
    EXPECT_LT(saturated, int(depth.size()) / 2);
}

// A constant colour all in the far field comes back as that colour, with
// the bokeh's alpha max(r, g, b), for every disc. At 200 rows the far
// circles of confusion are at least 6 pixels, beyond the far-field blend's
// 4-pixel end.
TEST_F(CatalogueCl, DepthOfFieldOfAFarConstantImage)
{
    const int w = 24, h = 200;
    const cv::Mat a(h, w, CV_32FC4, cv::Scalar(0.2, 0.7, 0.4, 0.9));
    auto in = FromMat(a);
    auto out = Zeros(w, h);
    const std::vector<float> depth(size_t(w) * h, 50.0f);
    auto depthImage = MakeImage(w, h, 1, FWX_COMPONENT_TYPE_FLOAT32, depth.data());
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_DEPTH_OF_FIELD);
    filter.SetParameterImage("depthImg", depthImage.get());
    filter.SetParameter("focalL", 50.0f);
    for (unsigned kernelSize : {0u, 1u, 2u, 3u}) {
        filter.SetParameter("kernelSize", kernelSize);
        Run(filter, in.get(), out.get());
        const cv::Mat expected(h, w, CV_32FC4, cv::Scalar(0.2, 0.7, 0.4, 0.7));
        EXPECT_LE(MaxDifference(ToMat(*out), expected), 1e-5) << kernelSize;
    }
}

} // namespace
