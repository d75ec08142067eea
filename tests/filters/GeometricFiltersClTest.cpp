// The resamplers, flips and rotation on PoCL, against OpenCV, and the
// Lanczos plan and tables of the resampler.

#include <gtest/gtest.h>

#include "CatalogueFilterClSupport.h"

#include <catalogue/GeometricFilters.h>
#include <engine/FilterPass.h>
#include <kernels/Programs.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using fwx::uint2;
using fwx::uint4;

// The Lanczos tables of the resampler's program, by name.
std::map<std::string, std::vector<std::array<double, 4>>> LanczosTables()
{
    // A table enters this map when its first data row parses. A declaration whose rows no longer
    // fit the pattern below is therefore missing from the result, and the tests see it in the
    // count.
    std::map<std::string, std::vector<std::array<double, 4>>> tables;
    std::istringstream text(cl::Program("Resample")[0]);
    std::string line, current;
    while (std::getline(text, line)) {
        char name[64];
        // The width 63 leaves room for the terminating null in name[64]. The scan set stops at the
        // first character outside capitals, digits and underscore, so the opening bracket of the
        // array ends the name.
        if (std::sscanf(line.c_str(), "__constant float4 LANCZOS_TABLE_%63[A-Z0-9_]", name) == 1) {
            current = name;
            continue;
        }
        std::array<double, 4> row;
        // Rows belong to the last name seen, and rows before the first name are skipped. The
        // leading space in the format accepts any indentation, and the f after each %lf consumes
        // the suffix of an OpenCL float literal. Four conversions are required, so a shorter line
        // is passed over.
        if (!current.empty() &&
            std::sscanf(line.c_str(), " (float4)(%lff, %lff, %lff, %lff)", &row[0], &row[1], &row[2], &row[3]) == 4)
            tables[current].push_back(row);
    }
    return tables;
}

TEST(LanczosResample, TablesSumToOneMirrorAndHoldTheirRows)
{
    const auto tables = LanczosTables();
    ASSERT_EQ(tables.size(), 5u);
    // Two phases pin each table: row 0 has the sample exactly on a source pixel, row 16 has it
    // halfway between two. The default table's row 0 is 0, 1, 0, 0, which copies the pixel, while
    // the reducing tables already spread weight to both neighbours there.
    struct Expected {
        const char* name;
        std::array<double, 4> row0, row16;
    } expected[] = {
        {"DEFAULT", {0, 1, 0, 0}, {-0.0625, 0.5625, 0.5625, -0.0625}},
        {"5_TO_4", {0.1400637348, 0.7198725305, 0.1400637348, 0}, {-0.0230034613, 0.5230034613, 0.5230034613, -0.0230034613}},
        {"3_TO_2", {0.1700119259, 0.6599761482, 0.1700119259, 0}, {-0.0019496785, 0.5019496785, 0.5019496785, -0.0019496785}},
        {"2_TO_1", {0.2503159845, 0.4993680310, 0.2503159845, 0}, {0.0826602833, 0.4173397167, 0.4173397167, 0.0826602833}},
        {"3_TO_1", {0.2800293113, 0.4399413774, 0.2800293113, 0}, {0.1249691575, 0.3750308425, 0.3750308425, 0.1249691575}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        // The map is const, so operator[] is not available; at() throws on a missing name, which
        // fails the test.
        const auto& rows = tables.at(e.name);
        ASSERT_EQ(rows.size(), 32u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(rows[0][k], e.row0[k], 1e-9);
            EXPECT_NEAR(rows[16][k], e.row16[k], 1e-9);
        }
        for (size_t p = 0; p < 32; ++p) {
            EXPECT_NEAR(rows[p][0] + rows[p][1] + rows[p][2] + rows[p][3], 1.0, 1e-9) << p;
            // Row p weighs pixels at distances k - 1 - p / 32, and row 32 - p holds the same
            // distances reversed with opposite sign, so an even kernel must give mirrored rows.
            // Row 0 is left out because its partner would be row 32, which does not exist; row 16
            // is its own partner and must be symmetric.
            if (p > 0) {
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(rows[32 - p][k], rows[p][3 - k], 1e-12) << p;
            }
        }
    }
}

TEST(LanczosResample, PassCountAndLastTables)
{
    // The tables follow the reduction left for the last pass: 100 to 80 is 1.25 and gives 1, 150
    // to 100 is 1.5 and gives 2, 200 to 100 is 2 and gives 3, steeper ones give 4, and equal or
    // larger outputs give 0. A steep reduction on one axis alone, such as 4097 to 1 beside 8 to 8,
    // still takes one pass.
    struct Case {
        uint32_t sw, sh, dw, dh, passes, horizontal, vertical;
    } cases[] = {
        {1024, 1024, 64, 64, 2, 4, 4}, {100, 100, 80, 80, 1, 1, 1},  {200, 100, 100, 10, 1, 3, 4},
        {64, 64, 64, 64, 1, 0, 0},     {32, 32, 64, 64, 1, 0, 0},    {4097, 8, 1, 8, 1, 4, 0},
        {4097, 4097, 1, 1, 7, 0, 0},   {150, 150, 100, 100, 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        // The pass count feeds the table choice, because earlier passes have already reduced the
        // image. For 4097 to 1 six fourfold passes cover 4096, so a seventh is needed, and what is
        // left for it is so close to 1 that table 0 is expected.
        const uint32_t n = fwx::catalogue::LanczosPassCount(c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(n, c.passes);
        EXPECT_EQ(fwx::catalogue::LanczosLastTable(c.sw, c.dw, n), c.horizontal);
        EXPECT_EQ(fwx::catalogue::LanczosLastTable(c.sh, c.dh, n), c.vertical);
    }
}

TEST_F(CatalogueCl, LanczosPassesTheirRectanglesAndRebuildOnANewPassCount)
{
    const cv::Mat big = Random(1024, 1024, 0.0f, 1.0f, 11);
    auto in = FromMat(big);
    // The size is deliberately unlike outSize: the run has to give the output its 64 x 64 size,
    // which the width check below confirms.
    auto out = Zeros(8, 8);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_RESAMPLE);
    // Passes depend on the input's size, which is unknown until a run, so a new filter has none.
    EXPECT_TRUE(filter.GetPasses().empty());
    filter.SetParameter("interpOperator", 3u);
    filter.SetParameter("outSize", uint2{64, 64});
    Run(filter, in.get(), out.get());
    EXPECT_EQ(out->GetDesc().width, 64u);
    ASSERT_EQ(filter.GetPasses().size(), 2u);
    // Ten is two general parameters plus four for each of the two passes: source rectangle,
    // destination rectangle, horizontal table and vertical table.
    ASSERT_EQ(filter.GetParametersCount(), 10u);
    // These entries are read again after the rebuild further down, so the test relies on the
    // per-pass parameters being updated and not replaced.
    const auto& p = filter.GetUserParameters();
    // Rectangles hold inclusive corners, so a width of 1024 ends at 1023. The first pass takes
    // 1024 to 256 and the second 256 to 64; the second one's source must equal the first one's
    // destination, or it would read pixels that were not written.
    EXPECT_EQ(p[2]->GetValue<uint4>(), (uint4{0, 0, 1023, 1023}));
    EXPECT_EQ(p[3]->GetValue<uint4>(), (uint4{0, 0, 255, 255}));
    EXPECT_EQ(p[4]->GetValue<uint32_t>(), 4u);
    EXPECT_EQ(p[6]->GetValue<uint4>(), (uint4{0, 0, 255, 255}));
    EXPECT_EQ(p[7]->GetValue<uint4>(), (uint4{0, 0, 63, 63}));
    EXPECT_EQ(p[8]->GetValue<uint32_t>(), 4u);
    EXPECT_EQ(p[9]->GetValue<uint32_t>(), 4u);
    // A smooth image keeps its mean through the reduction.
    cv::Mat result = ToMat(*out);
    // Values drawn between 0 and 1 average about 0.5, and weights that sum to one keep that
    // average. Weights that did not would shift it twice, once in each pass.
    const cv::Scalar mean = cv::mean(result);
    EXPECT_NEAR(mean[0], 0.5, 0.01);

    // The same parameters on a small input need one pass: rebuilt, and the
    // per-pass parameters are reused.
    const cv::Mat small = Random(100, 100, 0.0f, 1.0f, 12);
    auto in2 = FromMat(small);
    filter.SetParameter("outSize", uint2{80, 80});
    Run(filter, in2.get(), out.get());
    EXPECT_EQ(filter.GetPasses().size(), 1u);
    // One pass needs four of the eight per-pass parameters; the other four stay in place, so the
    // count does not drop to six.
    EXPECT_EQ(filter.GetParametersCount(), 10u);
    // 100 to 80 is a reduction of 1.25 on both axes, hence table 1 in the slots that held table 4
    // before.
    EXPECT_EQ(p[4]->GetValue<uint32_t>(), 1u);
    EXPECT_EQ(p[5]->GetValue<uint32_t>(), 1u);
    // Just the input changes here. With outSize still 80 x 80, 1024 is reduced 12.8 times, more
    // than one fourfold pass covers, so the input's size alone must trigger the rebuild.
    Run(filter, in.get(), out.get());
    EXPECT_EQ(filter.GetPasses().size(), 2u);
}

TEST_F(CatalogueCl, LanczosAtTheSameSizeCopies)
{
    const cv::Mat a = Random(16, 12, 0.0f, 1.0f, 13);
    auto in = FromMat(a);
    auto out = Zeros(4, 4);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_RESAMPLE);
    filter.SetParameter("interpOperator", 3u);
    filter.SetParameter("outSize", uint2{16, 12});
    Run(filter, in.get(), out.get());
    // By the formula of the reference further down, column 15 reads position 15 * 1.00001 =
    // 15.00015. Its fraction times 32 is 0.0048, which truncates to phase 0, and the default row 0
    // is 0, 1, 0, 0: the pixel itself.
    EXPECT_LE(MaxDifference(ToMat(*out), a), 1e-4);
}

TEST_F(CatalogueCl, InterpolatorsMapCornersAndCopyAtTheSameSize)
{
    const cv::Mat a = Random(9, 7, 0.0f, 1.0f, 14);
    auto in = FromMat(a);
    for (uint32_t op : {0u, 1u, 2u}) {
        SCOPED_TRACE(op);
        auto out = Zeros(3, 3);
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_RESAMPLE);
        filter.SetParameter("interpOperator", op);
        filter.SetParameter("outSize", uint2{9, 7});
        Run(filter, in.get(), out.get());
        EXPECT_LE(MaxDifference(ToMat(*out), a), 1e-6);

        // Upscaled, the corners stay the source's corners.
        filter.SetParameter("outSize", uint2{17, 13});
        Run(filter, in.get(), out.get());
        const cv::Mat up = ToMat(*out);
        ASSERT_EQ(up.cols, 17);
        EXPECT_LE(cv::norm(up.at<cv::Vec4f>(0, 0), a.at<cv::Vec4f>(0, 0), cv::NORM_INF), 1e-6);
        // Indices are row first: the last output pixel (12, 16) has to meet the last source pixel
        // (6, 8).
        EXPECT_LE(cv::norm(up.at<cv::Vec4f>(12, 16), a.at<cv::Vec4f>(6, 8), cv::NORM_INF), 1e-6);
    }
    // Bilinear at the midpoint between two pixels is their mean.
    auto out = Zeros(3, 3);
    // The operator is left unset, so this part also fixes bilinear as the default.
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_RESAMPLE);
    filter.SetParameter("outSize", uint2{17, 13});
    Run(filter, in.get(), out.get());
    // Output column 1 lies at source position 0.5 in row 0, halfway between the first two pixels,
    // so both weigh one half.
    const cv::Vec4f mid = ToMat(*out).at<cv::Vec4f>(0, 1);
    const cv::Vec4f mean = (a.at<cv::Vec4f>(0, 0) + a.at<cv::Vec4f>(0, 1)) * 0.5f;
    EXPECT_LE(cv::norm(mid, mean, cv::NORM_INF), 1e-6);
}

TEST_F(CatalogueCl, DynamicBoxCopiesAndHalvesLikeAreaResampling)
{
    const cv::Mat a = Random(32, 24, 0.0f, 1.0f, 15);
    auto in = FromMat(a);
    auto out = Zeros(32, 24);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC);
    ASSERT_EQ(filter.GetParametersCount(), 3u);
    filter.SetParameter("interpOperator", 11u);
    filter.SetParameter("outSize", uint2{32, 24});
    Run(filter, in.get(), out.get());
    EXPECT_LE(MaxDifference(ToMat(*out), a), 1e-6);

    // At exactly half the size a box covers 2 x 2 source pixels with equal weights, the same
    // average that INTER_AREA takes.
    filter.SetParameter("outSize", uint2{16, 12});
    Run(filter, in.get(), out.get());
    cv::Mat expected;
    cv::resize(a, expected, cv::Size(16, 12), 0, 0, cv::INTER_AREA);
    EXPECT_LE(MaxDifference(ToMat(*out), expected), 1e-6);

    // Wider than the input: every output pixel is written.
    filter.SetParameter("interpOperator", 12u);
    filter.SetParameter("outSize", uint2{64, 8});
    // The marker lies outside the input's range of 0 to 1, so a pixel the kernel skips is
    // recognisable. The image already has the requested 64 x 8 size, which leaves no reason to
    // replace it and lose the marker.
    const std::vector<float> marker(size_t(64) * 8 * 4, -7.0f);
    auto wide = MakeImage(64, 8, 4, FWX_COMPONENT_TYPE_FLOAT32, marker.data());
    Run(filter, in.get(), wide.get());
    // Operator 12 is the triangle 1 - |t|, whose weights are not negative; a normalised average of
    // values in 0 to 1 therefore stays in that range.
    for (float v : Read<float>(*wide))
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

TEST_F(CatalogueCl, DynamicShapesPreserveAConstantImage)
{
    cv::Mat flat(20, 30, CV_32FC4, cv::Scalar(0.25, 0.5, 0.75, 1.0));
    auto in = FromMat(flat);
    // Whatever the shape, normalised weights applied to equal pixels give back the same value. A
    // missing normalisation, above all at the borders where part of the window is cut off, would
    // show as a changed colour.
    for (uint32_t shape = 4; shape <= 19; ++shape) {
        SCOPED_TRACE(shape);
        auto out = Zeros(4, 4);
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC);
        filter.SetParameter("interpOperator", shape);
        filter.SetParameter("outSize", uint2{13, 9});
        Run(filter, in.get(), out.get());
        cv::Mat expected(9, 13, CV_32FC4, cv::Scalar(0.25, 0.5, 0.75, 1.0));
        EXPECT_LE(MaxDifference(ToMat(*out), expected), 1e-5);
    }
}

TEST_F(CatalogueCl, FlipsAndRotationEqualOpenCv)
{
    const cv::Mat a = Random(7, 5, 0.0f, 1.0f, 16);
    auto in = FromMat(a);
    // OpenCV's flip code 0 reverses the order of the rows and 1 that of the columns. The 7 x 5
    // input is not square, so a rotation that mixes up width and height cannot pass.
    struct Case {
        unsigned type;
        cv::Mat expected;
    } cases[3];
    cases[0].type = FWX_IMAGE_FILTER_FLIP_VERT;
    cv::flip(a, cases[0].expected, 0);
    cases[1].type = FWX_IMAGE_FILTER_FLIP_HOR;
    cv::flip(a, cases[1].expected, 1);
    cases[2].type = FWX_IMAGE_FILTER_ROTATE;
    cv::rotate(a, cases[2].expected, cv::ROTATE_90_CLOCKWISE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        fwx::Filter filter(m_context.get(), c.type);
        EXPECT_EQ(filter.GetParametersCount(), 0u);
        // This is the input's size, which suits the flips; for the rotation the run has to turn it
        // to 5 wide and 7 high.
        auto out = Zeros(7, 5);
        EXPECT_TRUE(filter.CheckInOutImages(in.get(), out.get()));
        // These filters read pixels from elsewhere in the image, so writing into the input would
        // destroy values still to be read.
        EXPECT_FALSE(filter.CheckInOutImages(in.get(), in.get()));
        Run(filter, in.get(), out.get());
        // Pixels are moved without arithmetic, so the match must be exact.
        EXPECT_EQ(MaxDifference(ToMat(*out), c.expected), 0.0);
        // Twice more: the rotation keeps its output's turned size.
        Run(filter, in.get(), out.get());
        EXPECT_EQ(MaxDifference(ToMat(*out), c.expected), 0.0);
    }
}

TEST_F(CatalogueCl, ResamplersRefuseInPlaceAndAcceptOtherSizes)
{
    auto a = Zeros(8, 8);
    auto b = Zeros(3, 5);
    for (unsigned type : {FWX_IMAGE_FILTER_RESAMPLE, FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC}) {
        fwx::Filter filter(m_context.get(), type);
        EXPECT_FALSE(filter.CheckInOutImages(a.get(), a.get()));
        EXPECT_TRUE(filter.CheckInOutImages(a.get(), b.get()));
        // One zero dimension is enough for the refusal. The images are bound by name because
        // Enqueue is called directly here, and both are valid, which leaves the size as the cause
        // of the error.
        filter.SetParameter("outSize", uint2{0, 4});
        filter.SetParameterImage("srcBuffer", a.get());
        filter.SetParameterImage("dstBuffer", b.get());
        Math::Rect rect = Math::Rect::Empty;
        RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { filter.Enqueue(rect, nullptr); });
    }
}
} // namespace

namespace {
// Half-precision computing (where the device has it) builds every kernel of
// these types and stays within half precision of the float result.
TEST_F(CatalogueCl, HalfComputeMatchesFloatWithinHalfPrecision)
{
    const cv::Mat a = Random(12, 8, 0.0f, 1.0f, 17);
    auto in = FromMat(a);
    struct Case {
        unsigned type;
        const char* parameter; // an unsigned parameter to set, or null
        unsigned value;
    } cases[] = {
        {FWX_IMAGE_FILTER_ADD, nullptr, 0},           {FWX_IMAGE_FILTER_SCALAR_MULT, nullptr, 0},
        {FWX_IMAGE_FILTER_BGRA_TO_RGBA, nullptr, 0},  {FWX_IMAGE_FILTER_ROTATE, nullptr, 0},
        {FWX_IMAGE_FILTER_RESAMPLE, "interpOperator", 2}, {FWX_IMAGE_FILTER_RESAMPLE, "interpOperator", 3},
        {FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC, "interpOperator", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cv::Mat results[2];
        // The compute type doubles as the index into results, so both runs of a case end up side
        // by side for the comparison.
        for (unsigned computeType : {0u, 1u}) {
            fwx::Filter filter(m_context.get(), c.type);
            filter.SetComputeType(computeType);
            // The cases that name a parameter are the resamplers, so outSize is set along with it;
            // the others have no such setting here.
            if (c.parameter) {
                filter.SetParameter(c.parameter, c.value);
                filter.SetParameter("outSize", uint2{7, 5});
            }
            // The addition takes its image under a name of its own and a constant vector as the
            // second operand.
            if (c.type == FWX_IMAGE_FILTER_ADD) {
                filter.SetParameterImage("lhsImg", in.get());
                filter.SetParameter("rhsVec", fwx::float4{0.5f, 0.25f, 0, 1});
            }
            auto out = Zeros(12, 8);
            Run(filter, in.get(), out.get());
            results[computeType] = ToMat(*out);
        }
        // Half precision has 11 significant bits: neighbouring values are about 0.0005 apart from
        // 0.5 to 1 and 0.001 from 1 to 2. The limit allows for a few such rounding steps.
        EXPECT_LE(MaxDifference(results[0], results[1]), 2e-3);
    }
}
} // namespace

namespace {
// The resampling kernels other than box and bilinear against their formulas,
// evaluated here directly, at outputs whose source positions fall between
// pixels (sizes that do not divide each other, up and down).

double Sinc(double x)
{
    const double y = M_PI * x;
    // The quotient is 0 / 0 at zero, so small arguments use the series 1 - y²/6 + y⁴/120. At the
    // switch, y = 0.01, the first omitted term is about 2e-16, so the two branches join without a
    // visible step.
    return std::abs(y) < 0.01 ? 1.0 + y * y * (-1.0 / 6.0 + y * y / 120.0) : std::sin(y) / y;
}

double BesselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200; ++k) {
        // Each term is made from the previous one by (x / 2)² / k², which avoids large factorials.
        // For x = 2 the terms are 1, 1, 0.25, 0.0278 and so on, adding up to about 2.2796. For x =
        // 0 the first term is 0 and the loop ends with 1.
        term *= (x / 2) * (x / 2) / (double(k) * k);
        sum += term;
        if (term <= 1e-16 * sum)
            break;
    }
    return sum;
}

// The argument runs from -1 to 1 over the window. The coefficients add up to 1, the value at the
// centre; at the ends about 0.0069 remains, so the window does not quite reach zero.
double Blackman(double x) { return 0.42659071 + 0.49656062 * std::cos(M_PI * x) + 0.07684867 * std::cos(2 * M_PI * x); }

double Quadratic(double t, double r)
{
    const double a = std::abs(t);
    // Both pieces give 0.5 at |t| = 0.5 whatever r is, and the outer one reaches 0 at 1.5. Beyond
    // that the formula no longer describes the kernel, so callers must cut off there.
    return a <= 0.5 ? -2 * r * t * t + 0.5 * (r + 1) : r * t * t + (-2 * r - 0.5) * a + 0.75 * (r + 1);
}

// Mitchell and Netravali's cubic family.
double MitchellNetravali(double t, double b, double c)
{
    const double x = std::abs(t);
    // The pieces meet at b / 6 for x = 1, and the second one falls to 0 at x = 2, the limit of its
    // use.
    if (x < 1)
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
    return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6;
}

struct Shape {
    uint32_t value;
    // Half the kernel's width, in the units of t. The function pointer may be called just for |t|
    // below it: past the support the triangle turns negative, and the Bessel window would take the
    // root of a negative number.
    double support;
    double (*k)(double);
};

// Snaps values next to a zero crossing to exactly zero; sin(pi * n) in floating point leaves a
// tiny remainder at whole n.
double Small(double v) { return std::abs(v) < 0.0000125 ? 0.0 : v; }

const Shape kShapes[] = {
    {4, 4, [](double t) { return Small(Sinc(t) * Sinc(t / 4)); }},
    {5, 6, [](double t) { return Small(Sinc(t) * Sinc(t / 6)); }},
    {6, 12, [](double t) { return Small(Sinc(t) * Sinc(t / 12)); }},
    {7, 3, [](double t) { return Small(Sinc(t) * Sinc(t / 3)); }},
    {8, 3,
     [](double t) {
         const double a = std::exp(0.4 * std::log(0.58417 * (40 - 20.96))) + 0.07886 * (40 - 20.96);
         // Dividing by BesselI0(a) makes the window 1 at t = 0. Towards |t| = 3 the root goes to 0
         // and the window falls to 1 / BesselI0(a).
         return Small(Sinc(t) * BesselI0(a * std::sqrt(1 - (t / 3) * (t / 3))) / BesselI0(a));
     }},
    {9, 3, [](double t) { return Small(Sinc(t) * Blackman(t / 3)); }},
    {10, 1.25, [](double t) { return Small(std::exp(-2 * t * t) * std::sqrt(2 / M_PI) * Blackman(t / 1.25)); }},
    {12, 1, [](double t) { return 1 - std::abs(t); }},
    {13, 1.5, [](double t) { return std::abs(t) < 0.5 ? 0.75 - t * t : 0.5 * (std::abs(t) - 1.5) * (std::abs(t) - 1.5); }},
    {14, 2,
     [](double t) {
         const double a = std::abs(t);
         // Both pieces give 1 / 6 at a = 1, and the outer one ends at 0 for a = 2.
         return a < 1 ? 0.5 * a * a * a - t * t + 2.0 / 3.0 : (2 - a) * (2 - a) * (2 - a) / 6;
     }},
    {15, 1.5, [](double t) { return Quadratic(t, 1.0); }},
    {16, 1.5, [](double t) { return Quadratic(t, 0.5); }},
    {17, 1.5, [](double t) { return Quadratic(t, 0.8); }},
    {18, 2, [](double t) { return MitchellNetravali(t, 1.0 / 3.0, 1.0 / 3.0); }},
    {19, 2, [](double t) { return MitchellNetravali(t, 0.0, 0.5); }},
};

// The normalised weights of output index `point` along an axis of `src`
// source and `dst` output pixels: (first source index, weights).
std::pair<int, std::vector<double>> DynamicWeights(const Shape& shape, int src, int dst, float sharpness, int point)
{
    const float scale = float(dst) / float(src);
    // The support is given in output pixels and converted here to source pixels. From 30 to 13 the
    // scale is 0.4333, so the triangle of support 1 reaches 2.31 source pixels to each side, or
    // 1.36 at sharpness 1.7.
    const float halfWindow = float(shape.support) / scale / sharpness;
    // Pixel centres lie at half positions, hence the 0.5 added before and removed after scaling.
    // Output 0 of 13 over 30 source pixels is centred at 0.5 / 0.4333 - 0.5 = 0.654.
    const float center = (float(point) + 0.5f) / scale - 0.5f;
    auto k = [&](int j) {
        const double t = (double(center) - j) * scale * sharpness;
        // The cut-off is needed because the range below is rounded outwards and can include pixels
        // beyond the support.
        return std::abs(t) >= shape.support ? 0.0 : shape.k(t);
    };
    if (halfWindow > 0.5f) {
        // For that output 0 and the triangle at sharpness 1, the range -1.65 to 2.96 becomes -2 to
        // 3 and is clamped to 0 to 3. Pixels 0 to 2 get 0.717, 0.85 and 0.417, and pixel 3 gets 0.
        // Divided by their total of 1.983 these become 0.361, 0.429 and 0.210.
        const int left = std::clamp(int(std::floor(center - halfWindow)), 0, src - 1);
        const int right = std::clamp(int(std::ceil(center + halfWindow)), 0, src - 1);
        double total = 0;
        for (int j = left; j <= right; ++j)
            total += k(j);
        std::vector<double> weights;
        for (int j = left; j <= right; ++j)
            weights.push_back(k(j) / total);
        return {left, weights};
    }
    // A window this narrow may contain no pixel centre, and the total would then be 0, so a single
    // pixel is taken with full weight. The sizes tested below stay clear of this branch: their
    // smallest half window is 1 / 0.45 / 1.7, about 1.31.
    return {int(std::clamp(center, 0.0f, float(src - 1))), {1.0}};
}

cv::Mat DynamicReference(const cv::Mat& a, const Shape& shape, int ow, int oh, float sharpness)
{
    cv::Mat out(oh, ow, CV_32FC4);
    for (int y = 0; y < oh; ++y) {
        const auto [top, wy] = DynamicWeights(shape, a.rows, oh, sharpness, y);
        for (int x = 0; x < ow; ++x) {
            const auto [left, wx] = DynamicWeights(shape, a.cols, ow, sharpness, x);
            // The kernel is separable, so a pixel's weight is the product of its row and column
            // weights. The sum is kept in double and rounded to float once at the end.
            cv::Vec4d sum = 0;
            for (size_t j = 0; j < wy.size(); ++j)
                for (size_t i = 0; i < wx.size(); ++i)
                    sum += wy[j] * wx[i] * cv::Vec4d(a.at<cv::Vec4f>(top + int(j), left + int(i)));
            out.at<cv::Vec4f>(y, x) = cv::Vec4f(sum);
        }
    }
    return out;
}

TEST_F(CatalogueCl, DynamicShapesEqualTheirFormulasBetweenPixels)
{
    // The sizes of the constant-image test above, so that the programs
    // compiled there serve (the sharpness is a kernel argument).
    const cv::Mat a = Random(30, 20, 0.0f, 1.0f, 18);
    auto in = FromMat(a);
    struct Size {
        int w, h;
        float sharpness;
    } sizes[] = {{13, 9, 1.0f}, {13, 9, 1.7f}};
    for (const Shape& shape : kShapes) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::to_string(shape.value) + " to " + std::to_string(size.w) + "x" + std::to_string(size.h));
            auto out = Zeros(4, 4);
            fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_RESAMPLE_DYNAMIC);
            filter.SetParameter("interpOperator", shape.value);
            filter.SetParameter("outSize", uint2{uint32_t(size.w), uint32_t(size.h)});
            filter.SetParameter("sharpness", size.sharpness);
            Run(filter, in.get(), out.get());
            EXPECT_LE(MaxDifference(ToMat(*out), DynamicReference(a, shape, size.w, size.h, size.sharpness)), 2e-5);
        }
    }
}

// Catmull-Rom through p0 .. p3 at t between p1 and p2.
cv::Vec4d CatmullRom(const cv::Vec4d (&p)[4], double t)
{
    // Coefficients of the cubic in t, evaluated below by Horner's scheme. At t = 0 the result is
    // p[1]; at t = 1 everything but p[2] cancels, so neighbouring segments join.
    const cv::Vec4d a = 1.5 * (p[1] - p[2]) + 0.5 * (p[3] - p[0]);
    const cv::Vec4d b = p[0] - 2.5 * p[1] + 2.0 * p[2] - 0.5 * p[3];
    const cv::Vec4d c = 0.5 * (p[2] - p[0]);
    return ((a * t + b) * t + c) * t + p[1];
}

TEST_F(CatalogueCl, BicubicAndLanczosEqualTheirFormulasBetweenPixels)
{
    const cv::Mat a = Random(9, 7, 0.0f, 1.0f, 19);
    auto in = FromMat(a);
    const int ow = 20, oh = 11;
    // Taps beyond the image repeat the edge pixel, which both references need at their borders.
    auto pixel = [&](int x, int y) {
        return cv::Vec4d(a.at<cv::Vec4f>(std::clamp(y, 0, a.rows - 1), std::clamp(x, 0, a.cols - 1)));
    };

    // Bicubic: the corners map onto the corners.
    cv::Mat bicubic(oh, ow, CV_32FC4);
    const double sx = double(a.cols - 1) / (ow - 1), sy = double(a.rows - 1) / (oh - 1);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            const double px = sx * x, py = sy * y;
            // Positions are not negative, so truncation equals floor. Rounding may put the last
            // column at 8 or just below it; either t = 0 from pixel 8 or t near 1 from pixel 7
            // then yields the corner pixel.
            const int ix = int(px), iy = int(py);
            cv::Vec4d rows[4];
            for (int k = 0; k < 4; ++k) {
                const cv::Vec4d q[4] = {pixel(ix - 1, iy - 1 + k), pixel(ix, iy - 1 + k), pixel(ix + 1, iy - 1 + k),
                                        pixel(ix + 2, iy - 1 + k)};
                rows[k] = CatmullRom(q, px - ix);
            }
            bicubic.at<cv::Vec4f>(y, x) = cv::Vec4f(CatmullRom(rows, py - iy));
        }

    // Lanczos of two lobes at 32 phases, an upscale using the default table:
    // tap k of phase p weighs the pixel k - 1 from the one the position
    // falls in by sinc(d) sinc(d / 2), d = k - 1 - p / 32, normalised.
    cv::Mat lanczos(oh, ow, CV_32FC4);
    auto taps = [](float s, int& base) {
        base = int(s);
        // The phase is truncated, not rounded: position 0.45001 gives 14.4 and so phase 14. The
        // upper bound keeps it within the 32 rows.
        const int phase = std::min(int((s - std::floor(s)) * 32.0f), 31);
        std::array<double, 4> w;
        double total = 0;
        for (int k = 0; k < 4; ++k) {
            const double d = k - 1 - phase / 32.0;
            // For phase 16 the two middle taps come to about 0.573 and the outer ones to -0.064.
            // Divided by their sum of 1.019 they are 0.5625 and -0.0625, the default table's row
            // 16 checked in the first test.
            w[k] = Sinc(d) * Sinc(d / 2);
            total += w[k];
        }
        for (double& v : w)
            v /= total;
        return w;
    };
    // The small addition keeps positions that belong on a phase boundary from rounding below it:
    // column 10 lies at 4.5, and 4.5001 safely truncates to phase 16. Unlike the dynamic
    // resampler, no half-pixel shift is applied.
    const float rx = float(a.cols) / float(ow) + 0.00001f, ry = float(a.rows) / float(oh) + 0.00001f;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            int bx, by;
            const auto wx = taps(float(x) * rx, bx);
            const auto wy = taps(float(y) * ry, by);
            cv::Vec4d sum = 0;
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j)
                    sum += wy[k] * wx[j] * pixel(bx - 1 + j, by - 1 + k);
            lanczos.at<cv::Vec4f>(y, x) = cv::Vec4f(sum);
        }

    for (const auto& [op, expected] : {std::pair{2u, bicubic}, std::pair{3u, lanczos}}) {
        SCOPED_TRACE(op);
        auto out = Zeros(4, 4);
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_RESAMPLE);
        filter.SetParameter("interpOperator", op);
        filter.SetParameter("outSize", uint2{uint32_t(ow), uint32_t(oh)});
        Run(filter, in.get(), out.get());
        EXPECT_LE(MaxDifference(ToMat(*out), expected), 2e-5);
    }
}
} // namespace
