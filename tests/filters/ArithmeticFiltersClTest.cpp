// The arithmetic, binary-operation, conversion and user-defined filter
// types on PoCL, against OpenCV where it has the operation.

#include <gtest/gtest.h>

#include "CatalogueFilterClSupport.h"

#include <engine/FilterPass.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <string>

namespace {

using fwx::float4;

TEST_F(CatalogueCl, BinaryOperationsOfTwoImagesEqualOpenCv)
{
    const cv::Mat a = Random(16, 8, -2.0f, 2.0f, 1);
    // Values start at 0.25 because b is the divisor in the DIV case: no quotient exceeds 2 / 0.25
    // = 8 in size, so every expected value is finite and can be compared.
    const cv::Mat b = Random(16, 8, 0.25f, 3.0f, 2);
    auto lhs = FromMat(a);
    auto rhs = FromMat(b);
    struct Case {
        unsigned type;
        cv::Mat expected;
    } cases[] = {{FWX_IMAGE_FILTER_ADD, cv::Mat()}, {FWX_IMAGE_FILTER_MUL, cv::Mat()},
                 {FWX_IMAGE_FILTER_SUB, cv::Mat()}, {FWX_IMAGE_FILTER_DIV, cv::Mat()},
                 {FWX_IMAGE_FILTER_MAX, cv::Mat()}, {FWX_IMAGE_FILTER_MIN, cv::Mat()}};
    // The expected images are filled in by index, so these calls must keep the order of the types
    // in the table; swapping two entries in one place only would compare a filter with another
    // operation's result.
    cv::add(a, b, cases[0].expected);
    cv::multiply(a, b, cases[1].expected);
    cv::subtract(a, b, cases[2].expected);
    cv::divide(a, b, cases[3].expected);
    cv::max(a, b, cases[4].expected);
    cv::min(a, b, cases[5].expected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        fwx::Filter filter(m_context.get(), c.type);
        ASSERT_EQ(filter.GetParametersCount(), 6u);
        filter.SetParameterImage("lhsImg", lhs.get());
        filter.SetParameterImage("rhsImg", rhs.get());
        auto out = Zeros(16, 8);
        Run(filter, lhs.get(), out.get());
        EXPECT_LE(MaxDifference(ToMat(*out), c.expected), 1e-6);
    }
}

// Follows one filter through three runs and uses the address of its pass and its kernel name to
// tell whether the run kept the pass or built another. A second filter then sets the mode by its
// text instead of through an operand.
TEST_F(CatalogueCl, SettingAnOperandSelectsItsModeAndRebuildsOnlyThen)
{
    const cv::Mat a = Random(8, 4, 0.0f, 1.0f, 3);
    const cv::Mat b = Random(8, 4, 0.0f, 1.0f, 4);
    auto lhs = FromMat(a);
    auto rhs = FromMat(b);
    auto out = Zeros(8, 4);
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_ADD);
    filter.SetParameterImage("lhsImg", lhs.get());
    filter.SetParameterImage("rhsImg", rhs.get());
    Run(filter, lhs.get(), out.get());
    // Kept only for comparing addresses. It must not be dereferenced after the switch to a vector
    // operand below, when the filter may have replaced its passes.
    const fwx::FilterPass* first = filter.GetPasses().at(0).get();
    EXPECT_STREQ(first->GetKernelName(), "BinaryOperationBBKernel");

    // Setting an image again keeps the mode: the same pass runs again.
    filter.SetParameterImage("lhsImg", lhs.get());
    Run(filter, lhs.get(), out.get());
    EXPECT_EQ(filter.GetPasses().at(0).get(), first);

    // Nothing sets the RHS mode by hand: giving the vector has to switch it to VECTOR, although
    // rhsImg is still set from before. The left side stays an image, hence the BV kernel.
    filter.SetParameter("rhsVec", float4{1, 1, 1, 0});
    EXPECT_EQ(filter.FindUserParameter("RHS")->GetValue<std::string>(), "VECTOR");
    Run(filter, lhs.get(), out.get());
    EXPECT_STREQ(filter.GetPasses().at(0)->GetKernelName(), "BinaryOperationBVKernel");
    cv::Mat expected;
    // The fourth component is 0 in both the filter's vector and this scalar, so the sum leaves the
    // fourth channel as it was in a.
    cv::add(a, cv::Scalar(1, 1, 1, 0), expected);
    EXPECT_LE(MaxDifference(ToMat(*out), expected), 1e-6);

    // The mode text set directly: a zero left vector multiplies to zero.
    fwx::Filter mul(m_context.get(), FWX_IMAGE_FILTER_MUL);
    // This filter gets no lhsVec, so the zero product below also checks that the vector's default
    // is zero.
    mul.SetParameterImage("rhsImg", rhs.get());
    mul.SetParameter("LHS", "VECTOR");
    Run(mul, lhs.get(), out.get());
    // countNonZero takes single-channel matrices only, so the four channels are first laid out as
    // separate columns.
    EXPECT_EQ(cv::countNonZero(ToMat(*out).reshape(1)), 0);
}

// With both operands given as vectors, every pixel must hold the same four quotients: 1/0, 0/0,
// 1/2 and 1/1. The first two are checked only for not being finite.
TEST_F(CatalogueCl, VectorDivisionByZeroGivesTheFloatResults)
{
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_DIV);
    filter.SetParameter("lhsVec", float4{1, 0, 1, 1});
    filter.SetParameter("rhsVec", float4{0, 0, 2, 1});
    auto in = Zeros(4, 2);
    auto out = Zeros(4, 2);
    Run(filter, in.get(), out.get());
    const std::vector<float> values = Read<float>(*out);
    for (size_t p = 0; p < 8; ++p) {
        // Compiled with relaxed maths, a zero divisor gives inf or NaN.
        EXPECT_FALSE(std::isfinite(values[4 * p])) << values[4 * p];
        EXPECT_FALSE(std::isfinite(values[4 * p + 1])) << values[4 * p + 1];
        EXPECT_FLOAT_EQ(values[4 * p + 2], 0.5f);
        EXPECT_FLOAT_EQ(values[4 * p + 3], 1.0f);
    }
}

// An unknown mode and an operand of the wrong size are both accepted when set and refused when the
// filter is enqueued, so the setters here stand outside the checks for the raised error.
TEST_F(CatalogueCl, BinaryOperationRefusesUnknownModesAndMismatchedOperands)
{
    auto in = Zeros(4, 2);
    auto out = Zeros(4, 2);
    auto small = Zeros(2, 2);
    {
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_SUB);
        filter.SetParameter("RHS", "VECTORS");
        filter.SetParameterImage("srcBuffer", in.get());
        filter.SetParameterImage("dstBuffer", out.get());
        Math::Rect rect = Math::Rect::Empty;
        RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { filter.Enqueue(rect, nullptr); });
        // Still refused at the next run, and mended by a valid mode.
        RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { filter.Enqueue(rect, nullptr); });
        // Only the mode changes. Neither lhsImg nor rhsImg has been set on this filter, and the
        // run must still go through; the single pass shows that the two refused runs left none
        // behind.
        filter.SetParameter("RHS", "BUFFER");
        filter.Enqueue(rect, nullptr);
        EXPECT_EQ(filter.GetPasses().size(), 1u);
    }
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_ADD);
    filter.SetParameterImage("lhsImg", small.get());
    filter.SetParameterImage("srcBuffer", in.get());
    filter.SetParameterImage("dstBuffer", out.get());
    Math::Rect rect = Math::Rect::Empty;
    // The text is compared whole: it names the operand at fault and gives sizes as width x height,
    // 2x2 against 4x2.
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { filter.Enqueue(rect, nullptr); }),
              "Operand lhsImg is 2x2, the output 4x2");
}

TEST_F(CatalogueCl, ConversionSwapScalingAndDepthPerPixel)
{
    const uint8_t red[] = {255, 0, 0, 255, 255, 0, 0, 255};
    auto bytes = MakeImage(2, 1, 4, FWX_COMPONENT_TYPE_UINT8, red);
    {
        fwx::Filter convert(m_context.get(), FWX_IMAGE_FILTER_CONVERT);
        auto floats = Zeros(2, 1);
        Run(convert, bytes.get(), floats.get());
        // Bytes are normalised on the way to float: 255 becomes 1, not 255.
        EXPECT_EQ(Read<float>(*floats), (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1}));
        auto grey = MakeImage(2, 1, 1, FWX_COMPONENT_TYPE_UINT8);
        Run(convert, bytes.get(), grey.get());
        // Grey is the plain mean of the three colours, (255 + 0 + 0) / 3 = 85. Counting the fourth
        // channel would give about 127, and luma weights would give less than 85 for pure red.
        EXPECT_EQ(Read<uint8_t>(*grey), (std::vector<uint8_t>{85, 85}));
    }
    {
        const float bgra[] = {0.1f, 0.2f, 0.3f, 0.4f};
        auto in = MakeImage(1, 1, 4, FWX_COMPONENT_TYPE_FLOAT32, bgra);
        auto out = Zeros(1, 1);
        fwx::Filter swap(m_context.get(), FWX_IMAGE_FILTER_BGRA_TO_RGBA);
        Run(swap, in.get(), out.get());
        EXPECT_EQ(Read<float>(*out), (std::vector<float>{0.3f, 0.2f, 0.1f, 0.4f}));

        fwx::Filter scale(m_context.get(), FWX_IMAGE_FILTER_SCALAR_MULT);
        Run(scale, in.get(), out.get());
        // No scalar has been set yet, so this run shows that the default is 1.
        EXPECT_EQ(Read<float>(*out), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
        scale.SetParameter("scalar", 2.0f);
        Run(scale, in.get(), out.get());
        // The fourth channel is scaled too, 0.4 to 0.8. Exact comparison works because doubling a
        // float only changes its exponent.
        EXPECT_EQ(Read<float>(*out), (std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f}));
    }
    {
        // Positions with w below, at and above 1.
        const float positions[] = {1, 2, 0.5f, 0.5f, 1, 2, 3, 1, 2, 4, 6, 4};
        auto in = MakeImage(3, 1, 4, FWX_COMPONENT_TYPE_FLOAT32, positions);
        auto out = Zeros(3, 1);
        fwx::Filter depth(m_context.get(), FWX_IMAGE_FILTER_NDC_DEPTH);
        Run(depth, in.get(), out.get());
        const std::vector<float> values = Read<float>(*out);
        // The result is z divided by w only where w exceeds 1: the first pixel keeps z = 0.5 (0.5
        // / 0.5 would give 1), the second gives 3 / 1 = 3 and the third 6 / 4 = 1.5.
        const float expected[] = {0.5f, 3.0f, 1.5f};
        for (int p = 0; p < 3; ++p) {
            EXPECT_FLOAT_EQ(values[4 * p], expected[p]) << p;
            EXPECT_FLOAT_EQ(values[4 * p + 3], 1.0f);
        }
    }
}

TEST_F(CatalogueCl, WeightedSumAndProductOfImageLists)
{
    const cv::Mat a = Random(8, 4, 0.0f, 1.0f, 5);
    const cv::Mat b = Random(8, 4, 0.0f, 1.0f, 6);
    auto ia = FromMat(a);
    auto ib = FromMat(b);
    auto out = Zeros(8, 4);
    fwx::Object* images[] = {ia.get(), ib.get()};

    fwx::Filter sum(m_context.get(), FWX_IMAGE_FILTER_WEIGHTED_SUM);
    ASSERT_EQ(sum.GetParametersCount(), 3u);
    sum.SetParameterImageArray("inputs", images, 2);
    sum.SetParameter("weights", fwx::FloatList{0.25f, 0.75f});
    sum.SetParameter("inputsNum", 2u);
    Run(sum, ia.get(), out.get());
    cv::Mat blend;
    cv::addWeighted(a, 0.25, b, 0.75, 0.0, blend);
    EXPECT_LE(MaxDifference(ToMat(*out), blend), 1e-6);

    // Seven is more than both the two images and the two weights, so the run must throw. The cases
    // further down exceed one list at a time and check the message.
    sum.SetParameter("inputsNum", 7u);
    Math::Rect rect = Math::Rect::Empty;
    EXPECT_THROW(sum.Enqueue(rect, nullptr), fwx::Exception);

    fwx::Filter product(m_context.get(), FWX_IMAGE_FILTER_MULT);
    product.SetParameterImageArray("inputs", images, 2);
    product.SetParameter("inputsNum", 2u);
    Run(product, ia.get(), out.get());
    cv::Mat expected;
    cv::multiply(a, b, expected);
    EXPECT_LE(MaxDifference(ToMat(*out), expected), 1e-6);

    // A count beyond the images set.
    product.SetParameter("inputsNum", 3u);
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { product.Enqueue(rect, nullptr); }),
              "inputsNum is 3, but 2 inputs are set");
    // Back to a count that the two images satisfy, so that the shortened weight list is the only
    // thing left to refuse.
    sum.SetParameter("inputsNum", 2u);
    sum.SetParameter("weights", fwx::FloatList{0.25f});
    EXPECT_EQ(RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { sum.Enqueue(rect, nullptr); }),
              "inputsNum is 2, but 1 weights are set");
    // Restores a valid count, so the next refusal can come only from the image sizes, 8x4 against
    // 4x4.
    product.SetParameter("inputsNum", 2u);

    auto small = Zeros(4, 4);
    fwx::Object* mismatched[] = {ia.get(), small.get()};
    product.SetParameterImageArray("inputs", mismatched, 2);
    RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { product.Enqueue(rect, nullptr); });
}

TEST_F(CatalogueCl, UserDefinedKernelRunsTheCallersCode)
{
    const cv::Mat a = Random(4, 4, 0.0f, 1.0f, 7);
    auto in = FromMat(a);
    // One float for each channel of the 4x4 image, 4 * 4 * 4 = 64. A known non-zero value shows
    // whether the kernel wrote anything.
    const std::vector<float> marker(64, 0.625f);
    auto out = MakeImage(4, 4, 4, FWX_COMPONENT_TYPE_FLOAT32, marker.data());
    {
        // Default declarations and code: an empty kernel that writes nothing.
        fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_USER_DEFINED);
        ASSERT_EQ(filter.GetParametersCount(), 2u);
        Run(filter, in.get(), out.get());
        EXPECT_EQ(Read<float>(*out), marker);
    }
    fwx::Filter filter(m_context.get(), FWX_IMAGE_FILTER_USER_DEFINED);
    filter.SetParameter("declarations", "inline float4 Twice(float4 v) { return 2.0f * v; }");
    filter.SetParameter("code", "int2 c; GET_COORD_OR_RETURN(c, GET_BUFFER_SIZE(outputImage)); "
                                "WritePixelTyped(outputImage, c.x, c.y, gain * Twice(ReadPixelTyped(inputImage, c.x, c.y)))");
    // The name is not one of the filter's two own parameters: setting it adds a third, which the
    // kernel code above can then use as gain.
    filter.SetParameter("gain", 0.5f);
    EXPECT_EQ(filter.GetParametersCount(), 3u);
    Run(filter, in.get(), out.get());
    // The gain of 0.5 cancels the doubling in Twice, so the output equals the input; with a gain
    // of 1 the second run gives 2 * a.
    EXPECT_LE(MaxDifference(ToMat(*out), a), 1e-6);
    filter.SetParameter("gain", 1.0f);
    Run(filter, in.get(), out.get());
    EXPECT_LE(MaxDifference(ToMat(*out), a * 2.0), 1e-6);

    // None of these can be an identifier in kernel code: a leading digit, a space, a hyphen, an
    // empty name and a stray bracket. Each must be refused without adding a parameter, so the
    // count stays at 3.
    for (const char* name : {"1st", "a b", "x-y", "", "gain)"})
        RaisedMessage(FWX_ERROR_INVALID_PARAMETER, [&] { filter.SetParameter(name, 1.0f); });
    EXPECT_EQ(filter.GetParametersCount(), 3u);
}

TEST_F(CatalogueCl, ArithmeticTestKernelMeasuresFiveOperations)
{
    const float inputs[] = {4.0f, 3.0f, 4.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    auto in = MakeImage(2, 1, 4, FWX_COMPONENT_TYPE_FLOAT32, inputs);
    auto out = Zeros(2, 1);
    fwx::Filter filter(m_context.get(), 0);
    Run(filter, in.get(), out.get());
    const std::vector<float> values = Read<float>(*out);
    // Five floats are checked: the four channels of the first pixel, then the first channel of the
    // second, whose input is all zeros. The tolerance grows with the value, since neighbouring
    // floats near 32 are already about 4e-6 apart.
    EXPECT_NEAR(values[0], 0.25f, 1e-6f);
    EXPECT_NEAR(values[1], 9.0f, 1e-5f);
    EXPECT_NEAR(values[2], 32.0f, 1e-4f);
    EXPECT_NEAR(values[3], 0.0f, 1e-6f);
    EXPECT_NEAR(values[4], 1.0f, 1e-6f);
}
} // namespace
