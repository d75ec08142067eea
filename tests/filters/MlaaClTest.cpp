// The morphological anti-aliasing filter: its lookup tables, its edge
// detection and its runs on PoCL.

#include <gtest/gtest.h>

#include "CatalogueFilterClSupport.h"

#include <catalogue/MlaaTables.h>
#include <engine/FilterPass.h>
#include <engine/InternalParameter.h>

#include <cmath>
#include <vector>

namespace {

using fwx::catalogue::DiagonalArea;
using fwx::catalogue::OrthogonalArea;

TEST(MlaaTables, SizesAndTexels)
{
    const auto& search = fwx::catalogue::SearchMap();
    const auto& area = fwx::catalogue::AreaMap();
    ASSERT_EQ(search.size(), 54450u);
    ASSERT_EQ(area.size(), 179200u);
    auto texel = [&](unsigned e1, unsigned e2, unsigned d1, unsigned d2, int channel) {
        return search[2 * ((33 * e1 + d1) + 165 * (33 * e2 + d2)) + channel];
    };
    for (unsigned e1 : {0u, 1u, 3u, 4u})
        for (unsigned e2 : {0u, 1u, 3u, 4u})
            for (unsigned d1 = 0; d1 < 33; d1 += 4)
                for (unsigned d2 = 0; d2 < 33; d2 += 3) {
                    // The mirror image of a line is the same line.
                    EXPECT_EQ(texel(e1, e2, d1, d2, 0), texel(e2, e1, d2, d1, 0));
                    EXPECT_EQ(texel(e1, e2, d1, d2, 1), texel(e2, e1, d2, d1, 1));
                    // Crossings on the other side swap the two sides.
                    auto flip = [](unsigned e) { return e == 1 ? 3u : e == 3 ? 1u : e; };
                    EXPECT_EQ(texel(e1, e2, d1, d2, 0), texel(flip(e1), flip(e2), d1, d2, 1));
                }
    for (unsigned d1 = 0; d1 < 33; ++d1)
        for (unsigned d2 = 0; d2 < 33; ++d2) {
            // A line that crosses no edge, or only at its ends' far sides
            // (both), is not revectorised.
            for (unsigned e : {0u, 4u})
                EXPECT_EQ(texel(e, e, d1, d2, 0) + texel(e, e, d1, d2, 1), 0) << d1 << " " << d2;
            // An L: only the side of the crossing, only in the near half.
            EXPECT_EQ(texel(1, 0, d1, d2, 0), 0);
            if (d1 > d2) {
                EXPECT_EQ(texel(1, 0, d1, d2, 1), 0) << d1 << " " << d2;
            }
        }
    // A one-pixel line with a crossing above its left end: a triangle of
    // half a pixel by half a pixel.
    EXPECT_DOUBLE_EQ(OrthogonalArea(0, 0, 1, 0).second, 0.125);
    EXPECT_EQ(texel(1, 0, 0, 0, 1), 32);
    // The middle pixel of a five-pixel Z: 0.025 on either side.
    EXPECT_NEAR(OrthogonalArea(2, 2, 1, 3).second, 0.025, 1e-12);
    EXPECT_NEAR(OrthogonalArea(2, 2, 1, 3).first, 0.025, 1e-12);
    // The long-line limit: the end pixel of an L covers almost half.
    EXPECT_NEAR(OrthogonalArea(0, 32, 3, 0).first, 0.5 * (1 - 1.0 / 33), 1e-12);

    // Diagonal areas: an eighth inside long staircases, nothing at a free
    // end, only the right half of the first 80 rows written.
    EXPECT_DOUBLE_EQ(DiagonalArea(10, 9, 1, 2).first, 0.125);
    EXPECT_LT(DiagonalArea(0, 19, 0, 3).first, 0.01);
    for (unsigned d1 = 0; d1 < 20; ++d1)
        for (unsigned d2 = 0; d2 < 20; ++d2)
            for (unsigned c = 0; c < 4; ++c)
                EXPECT_EQ(DiagonalArea(d1, d2, c, 3 - c).first, DiagonalArea(d2, d1, 3 - c, c).first);
    size_t outside = 0;
    for (size_t y = 0; y < 560; ++y)
        for (size_t x = 0; x < 160; ++x)
            if ((x < 80 || y >= 80) && (area[2 * (x + 160 * y)] || area[2 * (x + 160 * y) + 1]))
                ++outside;
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(area[2 * (80 + 20 * 1 + 10 + 160 * (20 * 2 + 9))], 32);
}

class Mlaa : public CatalogueCl {
protected:
    // The edge flags (left, top) of the last edge detection that ran.
    std::vector<std::array<float, 2>> Edges(fwx::Filter& filter, int w, int h)
    {
        m_dev->waitForCompletion();
        fwx::InternalParameter* shared = filter.GetPasses()[0]->GetArguments().at(4);
        void* address = nullptr;
        shared->MapBuffer(&address);
        std::vector<std::array<float, 2>> edges(size_t(w) * h);
        const float* p = static_cast<const float*>(address);
        for (size_t i = 0; i < edges.size(); ++i)
            edges[i] = {p[4 * i], p[4 * i + 1]};
        shared->UnMapBuffer(address);
        return edges;
    }
    // Runs only the passes [0, count).
    static void KeepPasses(fwx::Filter& filter, size_t count)
    {
        for (size_t i = 0; i < filter.GetPasses().size(); ++i)
            filter.GetPasses()[i]->enabled = i < count;
    }
};

TEST_F(Mlaa, ColourEdgesAtTwiceTheLuminanceStep)
{
    const int w = 8, h = 4;
    for (float step : {0.02f, 0.03f}) {
        cv::Mat a(h, w, CV_32FC4, cv::Scalar(0.4, 0.4, 0.4, 1));
        a(cv::Rect(w / 2, 0, w / 2, h)) += cv::Scalar(step, step, step, 0);
        auto in = FromMat(a);
        auto out = Zeros(w, h);
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_MLAA);
        KeepPasses(filter, 4);
        Run(filter, in.get(), out.get());
        const auto edges = Edges(filter, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(edges[size_t(y) * w + x][0], step > 0.025f && x == w / 2 ? 1.0f : 0.0f) << step << " " << x;
                EXPECT_EQ(edges[size_t(y) * w + x][1], 0.0f);
            }
    }
}

TEST_F(Mlaa, NormalEdgesBeyondTheAngle)
{
    const int w = 6, h = 3;
    auto in = Zeros(w, h);
    auto out = Zeros(w, h);
    for (double degrees : {22.0, 23.0}) {
        // The right half's normals turned by `degrees` about z.
        std::vector<float> n(size_t(w) * h * 4, 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double angle = x >= w / 2 ? degrees * M_PI / 180 : 0.0;
                float* p = &n[(size_t(y) * w + x) * 4];
                p[0] = float(std::sin(angle));
                p[1] = float(std::cos(angle));
            }
        auto normals = MakeImage(w, h, 4, FWX_COMPONENT_TYPE_FLOAT32, n.data());
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_MLAA);
        filter.SetParameterImage("normalsImg", normals.get());
        KeepPasses(filter, 1);
        Run(filter, in.get(), out.get());
        const auto edges = Edges(filter, w, h);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(edges[size_t(w) + x][0], degrees > 22.5 && x == w / 2 ? 1.0f : 0.0f) << degrees << " " << x;
    }
}

TEST_F(Mlaa, FlatAndFarPixelsAreCopied)
{
    const int w = 40, h = 32;
    // Flat: no edges anywhere.
    const cv::Mat flat(h, w, CV_32FC4, cv::Scalar(0.3, 0.5, 0.7, 1));
    auto in = FromMat(flat);
    auto out = Zeros(w, h);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_MLAA);
    Run(filter, in.get(), out.get());
    EXPECT_EQ(MaxDifference(ToMat(*out), flat), 0.0);

    // A slanted bright band (a staircase of three-pixel steps) on dark:
    // pixels two or more away from every edge keep their values exactly,
    // pixels along the steps are blended between the two colours.
    cv::Mat band(h, w, CV_32FC4, cv::Scalar(0.1, 0.1, 0.1, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x > 3 + y / 3 * 1 && x < 24 + y / 3)
                band.at<cv::Vec4f>(y, x) = cv::Vec4f(0.9f, 0.9f, 0.9f, 1);
    auto stairs = FromMat(band);
    Run(filter, stairs.get(), out.get());
    const cv::Mat result = ToMat(*out);
    int blended = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool nearEdge = false;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i) {
                    const int xx = std::clamp(x + i, 0, w - 1), yy = std::clamp(y + j, 0, h - 1);
                    nearEdge = nearEdge || band.at<cv::Vec4f>(yy, xx)[0] != band.at<cv::Vec4f>(y, x)[0];
                }
            const cv::Vec4f v = result.at<cv::Vec4f>(y, x);
            if (!nearEdge) {
                EXPECT_EQ(v, band.at<cv::Vec4f>(y, x)) << x << " " << y;
            }
            EXPECT_GE(v[0], 0.1f - 1e-6f);
            EXPECT_LE(v[0], 0.9f + 1e-6f);
            blended += v[0] != band.at<cv::Vec4f>(y, x)[0];
        }
    EXPECT_GT(blended, 20);
}

// A shallow staircase (white below steps of eight pixels) comes much closer
// to the coverage of the straight line through the steps' midpoints.
TEST_F(Mlaa, StaircaseApproachesTheIdealLine)
{
    const int w = 48, h = 12;
    cv::Mat stairs(h, w, CV_32FC4, cv::Scalar(0, 0, 0, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y >= 3 + x / 8)
                stairs.at<cv::Vec4f>(y, x) = cv::Vec4f(1, 1, 1, 1);
    auto in = FromMat(stairs);
    auto out = Zeros(w, h);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_MLAA);
    Run(filter, in.get(), out.get());
    const cv::Mat result = ToMat(*out);
    // The white share of pixel (x, y) below the line y = 3 + (x - 4) / 8.
    auto ideal = [](int x, int y) {
        double covered = 0;
        constexpr int kSamples = 64;
        for (int s = 0; s < kSamples; ++s) {
            const double line = 3 + (x + (s + 0.5) / kSamples - 4) / 8;
            covered += std::clamp(y + 1 - line, 0.0, 1.0);
        }
        return covered / kSamples;
    };
    double before = 0, after = 0;
    // Away from the image's sides, where the staircase has no end.
    for (int y = 0; y < h; ++y)
        for (int x = 8; x < w - 8; ++x) {
            before += std::fabs(stairs.at<cv::Vec4f>(y, x)[0] - ideal(x, y));
            after += std::fabs(result.at<cv::Vec4f>(y, x)[0] - ideal(x, y));
        }
    EXPECT_LT(after, 0.5 * before) << before << " " << after;
}

// A 45-degree staircase, rising to either side: away from the image's
// borders every pixel takes its coverage by the line through the steps'
// midpoints (an eighth on either side of each step).
TEST_F(Mlaa, DiagonalStaircasesTakeTheirCoverage)
{
    const int n = 24;
    for (bool mirrored : {false, true}) {
        cv::Mat stairs(n, n, CV_32FC4, cv::Scalar(0, 0, 0, 1));
        auto column = [&](int x) { return mirrored ? n - 1 - x : x; };
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (y >= column(x))
                    stairs.at<cv::Vec4f>(y, x) = cv::Vec4f(1, 1, 1, 1);
        auto in = FromMat(stairs);
        auto out = Zeros(n, n);
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_MLAA);
        Run(filter, in.get(), out.get());
        const cv::Mat result = ToMat(*out);
        for (int y = 4; y < n - 4; ++y)
            for (int x = 4; x < n - 4; ++x) {
                // White below y = t - 0.5 (t along the unmirrored columns).
                const int c = column(x);
                double covered = 0;
                constexpr int kSamples = 256;
                for (int i = 0; i < kSamples; ++i)
                    covered += std::clamp(y + 1 - (c + (i + 0.5) / kSamples - 0.5), 0.0, 1.0);
                EXPECT_NEAR(result.at<cv::Vec4f>(y, x)[0], covered / kSamples, 0.01)
                    << (mirrored ? "mirrored " : "") << x << " " << y;
            }
    }
}

} // namespace
