// The records of folded operations and the members of ordinary records that
// graph conversion uses to fill them: base-part assignment and the slice's
// input references.

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "graph/FusedParams.h"
#include "graph/Tensor.h"

namespace {

using QND::Tensor;

TEST(QndFusedParams, DefaultsLeaveEverythingFoldedInUnset)
{
    const QND::FusedConvParams conv;
    EXPECT_EQ(conv.bias, nullptr);
    EXPECT_EQ(conv.activation.type, 0);
    EXPECT_EQ(conv.activation.alpha, FLT_MAX);
    EXPECT_EQ(conv.activation.gamma, FLT_MAX);
    EXPECT_EQ(conv.num_groups, 4294967295u); // the convolution's own defaults
    const QND::FusedGemmParams gemm;
    EXPECT_EQ(gemm.activation.type, 0);
    EXPECT_EQ(gemm.activation.alpha, FLT_MAX);
    EXPECT_EQ(gemm.activation.gamma, FLT_MAX);
    EXPECT_EQ(gemm.beta, FLT_MAX);
    EXPECT_STREQ(QND::FusedConvParams::kType, "FusedConv");
    EXPECT_STREQ(QND::FusedGemmParams::kType, "FusedGemm");
    EXPECT_STREQ(QND::Relu6Params::kType, "Relu6");
}

TEST(QndFusedParams, AssigningTheUnfusedRecordKeepsWhatWasFoldedIn)
{
    Tensor input, weights, bias, a, b, c;
    QND::ConvParams conv;
    conv.name = "conv";
    conv.dtype = QND_DTYPE_FLOAT16;
    conv.layout = QND_LAYOUT_NCHW;
    conv.input = &input;
    conv.weights = &weights;
    conv.padding_type = QND_PADDING_EXPLICIT;
    conv.pads_begin = {1, 2};
    conv.pads_end = {3, 4};
    conv.strides = {2, 2};
    conv.dilations = {1, 3};
    conv.num_groups = 8;

    auto fused = std::make_unique<QND::FusedConvParams>();
    fused->bias = &bias;
    fused->activation.type = QND_OP_SELU;
    fused->activation.alpha = 1.5f;
    fused->activation.gamma = 0.5f;
    static_cast<QND::ConvParams&>(*fused) = conv;
    EXPECT_EQ(fused->name, "conv");
    EXPECT_EQ(fused->dtype, QND_DTYPE_FLOAT16);
    EXPECT_EQ(fused->layout, QND_LAYOUT_NCHW);
    EXPECT_EQ(fused->input, &input);
    EXPECT_EQ(fused->weights, &weights);
    EXPECT_EQ(fused->padding_type, QND_PADDING_EXPLICIT);
    EXPECT_EQ(fused->pads_begin, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(fused->pads_end, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(fused->strides, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(fused->dilations, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(fused->num_groups, 8u);
    EXPECT_EQ(fused->bias, &bias);
    EXPECT_EQ(fused->activation.type, QND_OP_SELU);
    EXPECT_EQ(fused->activation.alpha, 1.5f);
    EXPECT_EQ(fused->activation.gamma, 0.5f);
    // The lists are the target's own copies.
    conv.strides[0] = 9;
    EXPECT_EQ(fused->strides[0], 2u);

    // Assigned through its root it stays a fused record.
    QND::BasicParams renamed;
    renamed.name = "relu";
    static_cast<QND::BasicParams&>(*fused) = renamed;
    const std::unique_ptr<QND::BasicParams> record = std::move(fused);
    const auto* still = dynamic_cast<const QND::FusedConvParams*>(record.get());
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->name, "relu");
    EXPECT_EQ(still->weights, &weights);
    EXPECT_EQ(still->bias, &bias);

    QND::GemmParams gemm;
    gemm.name = "gemm";
    gemm.input_a = &a;
    gemm.input_b = &b;
    gemm.input_c = &c;
    gemm.alpha = 2.0f;
    gemm.beta = 0.25f;
    gemm.transpose_b = true;
    QND::FusedGemmParams fusedGemm;
    fusedGemm.activation.type = QND_OP_RELU;
    static_cast<QND::GemmParams&>(fusedGemm) = gemm;
    EXPECT_EQ(fusedGemm.name, "gemm");
    EXPECT_EQ(fusedGemm.input_c, &c);
    EXPECT_EQ(fusedGemm.alpha, 2.0f);
    EXPECT_EQ(fusedGemm.beta, 0.25f);
    EXPECT_FALSE(fusedGemm.transpose_a);
    EXPECT_TRUE(fusedGemm.transpose_b);
    EXPECT_EQ(fusedGemm.activation.type, QND_OP_RELU);
}

TEST(QndFusedParams, SliceInputsAreFourOrFiveWritableReferences)
{
    Tensor input, axes, begin, end, strides, replaced;
    QND::SliceParams slice;
    slice.input = &input;
    slice.begin = &begin;
    slice.end = &end;
    slice.strides = &strides;

    const QND::TensorRefs four = slice.GetInputs();
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0].get(), &input);
    EXPECT_EQ(four[1].get(), &begin);
    EXPECT_EQ(four[2].get(), &end);
    EXPECT_EQ(four[3].get(), &strides);

    slice.axes = &axes;
    const QND::TensorRefs five = slice.GetInputs();
    ASSERT_EQ(five.size(), 5u);
    const std::vector<const Tensor*> order{&input, &axes, &begin, &end, &strides};
    for (size_t i = 0; i < five.size(); ++i)
        EXPECT_EQ(five[i].get(), order[i]) << i;
    five[1].get() = &replaced;
    five[4].get() = &replaced;
    EXPECT_EQ(slice.axes, &replaced);
    EXPECT_EQ(slice.strides, &replaced);
    EXPECT_EQ(slice.input, &input);
}

TEST(QndFusedParams, Relu6CopiesItsInputAndDiesThroughTheRoot)
{
    Tensor input;
    QND::Relu6Params relu6;
    relu6.name = "r6";
    relu6.input = &input;
    std::unique_ptr<QND::BasicParams> copy = std::make_unique<QND::Relu6Params>(relu6);
    const auto* typed = dynamic_cast<const QND::Relu6Params*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->input, &input);
    EXPECT_EQ(typed->name, "r6");
}

} // namespace
