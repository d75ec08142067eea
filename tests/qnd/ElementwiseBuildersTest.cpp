// Builders of the one- and two-input element-wise types: the op type each
// instance makes, output data types and layouts, attributes, Flatten's own
// input and the data-type check of two inputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuilderFixture.h"
#include "graph/AxesBuilders.h"
#include "graph/ElementwiseBuilders.h"

namespace {

using QndTest::Built;

class QndElementwiseBuilders : public QndTest::BuilderTest
{
};

TEST_F(QndElementwiseBuilders, EveryUnaryTypeTakesItsInputsTypeAndLayout)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC);
    size_t made = 0;
#define QND_CHECK_UNARY(Record, Id, Form)                                                                         \
    {                                                                                                              \
        _qnd_op_desc desc = Desc(QND_OP_##Id, #Id);                                                                \
        desc.params.unary.input = x;                                                                               \
        const Built built = Build(&QND::CreateUnaryOp<QND::Record>, desc);                                         \
        ASSERT_EQ(built.status, QND_OK) << #Record << ": " << built.message;                                       \
        EXPECT_EQ(built.op->Type(), QND_OP_##Id);                                                                  \
        EXPECT_EQ(built.op->Name(), #Id);                                                                          \
        EXPECT_EQ(built.op->DataType(), QND_DTYPE_FLOAT16) << #Record;                                             \
        const _qnd_data_layout expected = QND_OP_##Id == QND_OP_FLATTEN ? QND_LAYOUT_NC : QND_LAYOUT_NHWC;         \
        EXPECT_EQ(built.op->Layout(), expected) << #Record;                                                        \
        EXPECT_EQ(built.Params<QND::Record>().input, Output("x")) << #Record;                                      \
        EXPECT_EQ(built.InputNames(), std::vector<std::string>{"x"});                                              \
        ++made;                                                                                                    \
    }
    QND_UNARY_BUILDER_RECORDS(QND_CHECK_UNARY)
#undef QND_CHECK_UNARY
    EXPECT_EQ(made, 32u);
    EXPECT_EQ(graph.GetNode("ABS")->op->TypeString(), "AbsParams");
}

TEST_F(QndElementwiseBuilders, AttributesAreCopiedUnchecked)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);

    _qnd_op_desc elu = Desc(QND_OP_ELU, "elu");
    elu.params.alpha = {x, 0.0f};
    EXPECT_EQ(Build(&QND::CreateUnaryOp<QND::EluParams>, elu).Params<QND::EluParams>().alpha, 0.0f);

    _qnd_op_desc thresholded = Desc(QND_OP_THRESHOLDED_RELU, "thresholded");
    thresholded.params.alpha = {x, -1.5f};
    EXPECT_EQ(Build(&QND::CreateUnaryOp<QND::ThresholdedReluParams>, thresholded)
                  .Params<QND::ThresholdedReluParams>()
                  .alpha,
              -1.5f);

    _qnd_op_desc selu = Desc(QND_OP_SELU, "selu");
    selu.params.selu = {x, 1.67f, 1.05f};
    const QND::SeluParams& seluParams = Build(&QND::CreateUnaryOp<QND::SeluParams>, selu).Params<QND::SeluParams>();
    EXPECT_EQ(seluParams.alpha, 1.67f);
    EXPECT_EQ(seluParams.gamma, 1.05f);

    _qnd_op_desc depth = Desc(QND_OP_DEPTH_TO_SPACE, "depth");
    depth.params.block = {x, 0};
    EXPECT_EQ(Build(&QND::CreateUnaryOp<QND::DepthToSpaceParams>, depth).Params<QND::DepthToSpaceParams>().block_size,
              0u);
    _qnd_op_desc space = Desc(QND_OP_SPACE_TO_DEPTH, "space");
    space.params.block = {x, 3};
    EXPECT_EQ(Build(&QND::CreateUnaryOp<QND::SpaceToDepthParams>, space).Params<QND::SpaceToDepthParams>().block_size,
              3u);

    const struct
    {
        int32_t flag;
        bool expected;
    } flags[] = {{2, true}, {0, false}, {-1, true}};
    for (const auto& c : flags) {
        const std::string name = "lrn" + std::to_string(c.flag);
        _qnd_op_desc lrn = Desc(QND_OP_LRN, name.c_str());
        lrn.params.lrn = {x, 5, 1e-4f, 0.75f, -2.0f, c.flag};
        const Built built = Build(&QND::CreateUnaryOp<QND::LRNParams>, lrn);
        ASSERT_EQ(built.status, QND_OK) << built.message;
        const QND::LRNParams& params = built.Params<QND::LRNParams>();
        EXPECT_EQ(params.flag, c.expected) << c.flag;
        EXPECT_EQ(params.size, 5u);
        EXPECT_EQ(params.alpha, 1e-4f);
        EXPECT_EQ(params.beta, 0.75f);
        EXPECT_EQ(params.bias, -2.0f);
    }
}

TEST_F(QndElementwiseBuilders, FlattenHasItsOwnInputAndAlwaysNC)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    _qnd_op_desc squeeze = Desc(QND_OP_SQUEEZE, "squeezed");
    squeeze.params.squeeze.input = x;
    const Built squeezed = Build(&QND::CreateSqueezeOp, squeeze);
    ASSERT_EQ(squeezed.status, QND_OK) << squeezed.message;
    ASSERT_EQ(squeezed.op->Layout(), QND_LAYOUT_UNDEFINED);

    _qnd_op_desc flatten = Desc(QND_OP_FLATTEN, "flat");
    flatten.params.unary.input = QND::MakeHandle(const_cast<QND::AbstractOp*>(squeezed.op));
    const Built flat = Build(&QND::CreateUnaryOp<QND::FlattenParams>, flatten);
    ASSERT_EQ(flat.status, QND_OK) << flat.message;
    EXPECT_EQ(flat.op->Layout(), QND_LAYOUT_NC);
    const QND::FlattenParams& params = flat.Params<QND::FlattenParams>();
    EXPECT_EQ(params.input, Output("squeezed"));
    EXPECT_EQ(static_cast<const QND::UnaryOpParams&>(params).input, nullptr);

    // Any other one-input type inherits the Undefined layout, which the graph refuses.
    _qnd_op_desc relu = Desc(QND_OP_RELU, "relu");
    relu.params.unary.input = flatten.params.unary.input;
    const Built refused = Build(&QND::CreateUnaryOp<QND::ReluParams>, relu);
    EXPECT_EQ(refused.status, QND_ERROR_INTERNAL);
    EXPECT_EQ(refused.message, "Unspecified operation output layout");
}

TEST_F(QndElementwiseBuilders, BinaryLayoutIsTheInputWithMoreDimensions)
{
    const struct
    {
        _qnd_data_layout first, second;
        _qnd_data_layout expected; // Undefined: refused by the graph
    } cases[] = {
        {QND_LAYOUT_NHWC, QND_LAYOUT_NCHW, QND_LAYOUT_NCHW},     {QND_LAYOUT_NCHW, QND_LAYOUT_C, QND_LAYOUT_NCHW},
        {QND_LAYOUT_C, QND_LAYOUT_NHWC, QND_LAYOUT_NHWC},        {QND_LAYOUT_NC, QND_LAYOUT_HW, QND_LAYOUT_HW},
        {QND_LAYOUT_SCALAR, QND_LAYOUT_UNDEFINED, QND_LAYOUT_UNDEFINED},
        {QND_LAYOUT_UNDEFINED, QND_LAYOUT_SCALAR, QND_LAYOUT_SCALAR},
        {QND_LAYOUT_NDHWC, QND_LAYOUT_NCHW, QND_LAYOUT_NDHWC},   {QND_LAYOUT_CHW, QND_LAYOUT_SCALAR, QND_LAYOUT_CHW},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string tag = std::to_string(i++);
        const std::string name = "add" + tag;
        _qnd_op_desc add = Desc(QND_OP_ADD, name.c_str());
        add.params.binary = {Input("a" + tag, QND_DTYPE_FLOAT32, c.first),
                             Input("b" + tag, QND_DTYPE_FLOAT32, c.second)};
        const Built built = Build(&QND::CreateBinaryOp<QND::AddParams>, add);
        if (c.expected == QND_LAYOUT_UNDEFINED) {
            EXPECT_EQ(built.status, QND_ERROR_INTERNAL) << tag;
            EXPECT_EQ(built.message, "Unspecified operation output layout");
            continue;
        }
        ASSERT_EQ(built.status, QND_OK) << tag << ": " << built.message;
        EXPECT_EQ(built.op->Layout(), c.expected) << tag;
    }
}

TEST_F(QndElementwiseBuilders, EveryBinaryTypeKeepsItsOperandOrder)
{
    _qnd_op* a = Input("a", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    _qnd_op* b = Input("b", QND_DTYPE_FLOAT32, QND_LAYOUT_C);
    size_t made = 0;
#define QND_CHECK_BINARY(Record, Id)                                                                              \
    {                                                                                                              \
        _qnd_op_desc desc = Desc(QND_OP_##Id, #Id);                                                                \
        desc.params.binary = {b, a};                                                                               \
        const Built built = Build(&QND::CreateBinaryOp<QND::Record>, desc);                                        \
        ASSERT_EQ(built.status, QND_OK) << #Record << ": " << built.message;                                       \
        EXPECT_EQ(built.op->Type(), QND_OP_##Id);                                                                  \
        EXPECT_EQ(built.op->DataType(), QND_DTYPE_FLOAT32) << #Record;                                             \
        EXPECT_EQ(built.op->Layout(), QND_LAYOUT_NCHW) << #Record;                                                 \
        EXPECT_EQ(built.Params<QND::Record>().input1, Output("b"));                                                \
        EXPECT_EQ(built.Params<QND::Record>().input2, Output("a"));                                                \
        EXPECT_EQ(built.InputNames(), (std::vector<std::string>{"b", "a"}));                                       \
        ++made;                                                                                                    \
    }
    QND_BINARY_BUILDER_RECORDS(QND_CHECK_BINARY)
#undef QND_CHECK_BINARY
    EXPECT_EQ(made, 15u);
}

TEST_F(QndElementwiseBuilders, BinaryInputsMustShareTheirDataType)
{
    _qnd_op* f32 = Input("f32", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    _qnd_op* f16 = Input("f16", QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW);
    _qnd_op_desc add = Desc(QND_OP_ADD, "add");
    add.params.binary = {f32, f16};
    const Built mismatch = Build(&QND::CreateBinaryOp<QND::AddParams>, add);
    EXPECT_EQ(mismatch.status, QND_ERROR_DTYPE_MISMATCH);
    EXPECT_EQ(mismatch.message, "Mismatching input data types: f32:Placeholder and f16:Placeholder");

    // The same operation twice is one data type, and two inputs of the node.
    _qnd_op_desc sub = Desc(QND_OP_SUB, "sub");
    sub.params.binary = {f16, f16};
    const Built same = Build(&QND::CreateBinaryOp<QND::SubParams>, sub);
    ASSERT_EQ(same.status, QND_OK) << same.message;
    EXPECT_EQ(same.InputNames(), (std::vector<std::string>{"f16", "f16"}));
    EXPECT_EQ(same.op->DataType(), QND_DTYPE_FLOAT16);
}

TEST_F(QndElementwiseBuilders, WhatIsCheckedFirst)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    // One input: the name is copied before the input is resolved.
    _qnd_op_desc relu = Desc(QND_OP_RELU, nullptr);
    EXPECT_EQ(Build(&QND::CreateUnaryOp<QND::ReluParams>, relu).message, "Bad name parameter");
    // Two inputs: both are resolved first, the first before the second.
    _qnd_op_desc add = Desc(QND_OP_ADD, nullptr);
    add.params.binary = {x, nullptr};
    EXPECT_EQ(Build(&QND::CreateBinaryOp<QND::AddParams>, add).message, "Bad abstract operation handle");
    add.params.binary = {x, x};
    const Built unnamed = Build(&QND::CreateBinaryOp<QND::AddParams>, add);
    EXPECT_EQ(unnamed.status, QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(unnamed.message, "Bad name parameter");

    // An empty name is a name; a second one is a duplicate.
    _qnd_op_desc empty = Desc(QND_OP_NEG, "");
    empty.params.unary.input = x;
    EXPECT_EQ(Build(&QND::CreateUnaryOp<QND::NegParams>, empty).status, QND_OK);
    const Built duplicate = Build(&QND::CreateUnaryOp<QND::NegParams>, empty);
    EXPECT_EQ(duplicate.status, QND_ERROR_INTERNAL);
    EXPECT_EQ(duplicate.message, "Operation is already in graph: :Neg, prev: :Neg");
}

} // namespace
