// The reduction builder: axes given, negative or none, kept or removed
// dimensions and the layouts they leave, the single-axis rule of arg-max and
// arg-min, and the counts and layouts it refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuilderFixture.h"
#include "graph/ReduceBuilder.h"

namespace {

using QndTest::Built;

// Runs reduction builders on descriptors filled from a short argument list and hands back what was
// built. The tests check the status first and touch the built operation or its record only after
// success, since a refused build is described by its status and message. A counter shared by the
// calls of one test gives every operation its own name.
class QndReduceBuilder : public QndTest::BuilderTest
{
protected:
    // The descriptor says QND_OP_REDUCE_ADD whichever builder is passed, so differences between
    // builders come from their record type. The default numAxes, all bits set, means the length of
    // axes; another value lets the count disagree with the list.
    Built Reduce(QND::OpBuilder builder, _qnd_op* input, std::vector<int32_t> axes, bool keepDims,
                 uint64_t numAxes = ~uint64_t(0))
    {
        // The descriptor is given a pointer into this string, so the string has to live until
        // Build returns.
        const std::string name = "reduce" + std::to_string(m_count++);
        _qnd_op_desc desc = Desc(QND_OP_REDUCE_ADD, name.c_str());
        desc.params.reduce.input = input;
        // 7 stands for true to show that any nonzero value counts; the record is later compared
        // with a bool, which a stored 7 would not equal.
        desc.params.reduce.keep_dims = keepDims ? 7 : 0;
        desc.params.reduce.num_axes = numAxes != ~uint64_t(0) ? numAxes : axes.size();
        // The bound keeps a longer list from writing past the five entries of the descriptor's
        // array.
        for (size_t i = 0; i < axes.size() && i < 5; ++i)
            desc.params.reduce.axes[i] = axes[i];
        return Build(builder, desc);
    }

private:
    int m_count = 0;
};

TEST_F(QndReduceBuilder, AxesAndTheLayoutTheyLeave)
{
    const struct
    {
        _qnd_data_layout input;
        std::vector<int32_t> axes;
        bool keepDims;
        _qnd_status status;
        // Kept dimensions leave the input layout as it is. Removed ones drop their letters: NHWC
        // over 1 and 2 leaves NC, while NCHW over 1 leaves NHW, which is refused as no known
        // layout.
        _qnd_data_layout layout;
        // Negative axes are recorded from the front, so -1 of four dimensions becomes 3. Repeats
        // stay, and an empty list becomes all the axes, for NCHW in the order 0, 3, 1, 2, which
        // the comparison checks too.
        std::vector<uint32_t> recorded;
        const char* message;
    } cases[] = {
        {QND_LAYOUT_NCHW, {2, 3}, false, QND_OK, QND_LAYOUT_NC, {2, 3}, ""},
        {QND_LAYOUT_NCHW, {-1}, true, QND_OK, QND_LAYOUT_NCHW, {3}, ""},
        {QND_LAYOUT_NCHW, {}, true, QND_OK, QND_LAYOUT_NCHW, {0, 3, 1, 2}, ""},
        {QND_LAYOUT_NCHW, {}, false, QND_OK, QND_LAYOUT_SCALAR, {0, 3, 1, 2}, ""},
        {QND_LAYOUT_NHWC, {1, 2}, false, QND_OK, QND_LAYOUT_NC, {1, 2}, ""},
        {QND_LAYOUT_CHW, {0}, false, QND_OK, QND_LAYOUT_HW, {0}, ""},
        {QND_LAYOUT_NCHW, {2, 2}, true, QND_OK, QND_LAYOUT_NCHW, {2, 2}, ""},
        // NCHW over H and C leaves NW, which reads as NC.
        {QND_LAYOUT_NCHW, {1, -2}, false, QND_OK, QND_LAYOUT_NC, {1, 2}, ""},
        {QND_LAYOUT_NCHW, {1}, false, QND_ERROR_INTERNAL, {}, {}, "Unspecified operation output layout"},
        {QND_LAYOUT_NCHW, {4}, false, QND_ERROR_BAD_PARAMETER, {}, {}, "Axis value 4 is out of the range: [-4, 4)"},
        {QND_LAYOUT_NCHW, {0, -5}, true, QND_ERROR_BAD_PARAMETER, {}, {}, "Axis value -5 is out of the range: [-4, 4)"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string tag = "case " + std::to_string(i++);
        // i has already moved on, so case 0 uses input x1. Failure tags and input names differ by
        // one.
        const std::string input = "x" + std::to_string(i);
        const Built built = Reduce(&QND::CreateReduceOp<QND::ReduceMaxParams>,
                                   Input(input, QND_DTYPE_FLOAT32, c.input), c.axes, c.keepDims);
        // Fatal, as the lines after the failure branch read the record of a successful build.
        ASSERT_EQ(built.status, c.status) << tag << ": " << built.message;
        if (c.status != QND_OK) {
            EXPECT_EQ(built.message, c.message) << tag;
            continue;
        }
        const QND::ReduceMaxParams& params = built.Params<QND::ReduceMaxParams>();
        EXPECT_EQ(params.layout, c.layout) << tag;
        EXPECT_EQ(params.axes, c.recorded) << tag;
        EXPECT_EQ(params.input_layout, c.input) << tag;
        EXPECT_EQ(params.keep_dims, c.keepDims) << tag;
        EXPECT_EQ(params.input, Output(input)) << tag;
    }
}

TEST_F(QndReduceBuilder, EveryTypeKeepsTheInputDataType)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW);
    size_t made = 0;
#define QND_CHECK_REDUCE(Record, Id)                                                                              \
    {                                                                                                              \
        _qnd_op_desc desc = Desc(QND_OP_##Id, #Id);                                                                \
        desc.params.reduce.input = x;                                                                              \
        desc.params.reduce.num_axes = 1;                                                                           \
        desc.params.reduce.axes[0] = 1;                                                                            \
        desc.params.reduce.keep_dims = 1;                                                                          \
        const Built built = Build(&QND::CreateReduceOp<QND::Record>, desc);                                        \
        ASSERT_EQ(built.status, QND_OK) << #Record << ": " << built.message;                                       \
        EXPECT_EQ(built.op->Type(), QND_OP_##Id);                                                                  \
        EXPECT_EQ(built.op->DataType(), QND_DTYPE_FLOAT16) << #Record;                                             \
        EXPECT_EQ(built.InputNames(), std::vector<std::string>{"x"});                                              \
        ++made;                                                                                                    \
    }
    // Expands the block above once per listed record. A failed assertion leaves the test at once,
    // so the count after it is reached only when every build succeeded. Keeping dimensions
    // matters: removing axis 1 of NCHW would leave no known layout.
    QND_REDUCE_BUILDER_RECORDS(QND_CHECK_REDUCE)
#undef QND_CHECK_REDUCE
    EXPECT_EQ(made, 12u);
}

TEST_F(QndReduceBuilder, ArgMaxAndArgMinTakeAtMostOneAxis)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    // Both builders get the same operation code from Reduce, as does the L2 builder below, so the
    // single-axis rule hangs on the record type alone.
    for (QND::OpBuilder builder :
         {&QND::CreateReduceOp<QND::ReduceArgmaxParams>, &QND::CreateReduceOp<QND::ReduceArgminParams>}) {
        const Built two = Reduce(builder, x, {1, 2}, true);
        EXPECT_EQ(two.status, QND_ERROR_BAD_PARAMETER);
        EXPECT_EQ(two.message, "Unsupported multiple axes");
        // No axes are every axis, not several given ones.
        const Built all = Reduce(builder, x, {}, false);
        ASSERT_EQ(all.status, QND_OK) << all.message;
        // The rule looks at the count given, not at the four axes an empty list grows into;
        // removing all four leaves a scalar.
        EXPECT_EQ(all.op->Layout(), QND_LAYOUT_SCALAR);
    }
    // Other reductions take several.
    EXPECT_EQ(Reduce(&QND::CreateReduceOp<QND::ReduceL2Params>, x, {1, 2, 3}, true).status, QND_OK);
}

TEST_F(QndReduceBuilder, RefusedCountsAndLayouts)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    // A count beyond the five-entry array is refused before any entry is
    // read, ahead of the single-axis rule.
    for (uint64_t count : {uint64_t(6), uint64_t(1) << 62, ~uint64_t(0) - 1}) {
        // 6 is the first count past the limit. 2^62 times a four-byte entry wraps to 0 in 64 bits,
        // so a check on the byte size would miss it. The last is the largest count Reduce can
        // pass, one below its own default.
        const Built built = Reduce(&QND::CreateReduceOp<QND::ReduceArgmaxParams>, x, {0}, true, count);
        EXPECT_EQ(built.status, QND_ERROR_BAD_PARAMETER);
        EXPECT_EQ(built.message, "Bad num_axes parameter: " + std::to_string(count) + ", expected at most 5");
    }
    // Five is still allowed although the input has four dimensions and 0 comes twice: the limit is
    // the array's size, not the rank.
    EXPECT_EQ(Reduce(&QND::CreateReduceOp<QND::ReduceAddParams>, x, {0, 1, 2, 3, 0}, true).status, QND_OK);

    // Weights layouts have no letters to reduce; an Undefined input has no axes.
    _qnd_op* weights = Input("w", QND_DTYPE_FLOAT32, QND_LAYOUT_OIHW);
    EXPECT_EQ(Reduce(&QND::CreateReduceOp<QND::ReduceAddParams>, weights, {0}, false).status, QND_ERROR_INTERNAL);
    // With dimensions kept the layout passes through unchanged, so the same weights input is
    // accepted.
    EXPECT_EQ(Reduce(&QND::CreateReduceOp<QND::ReduceAddParams>, weights, {0}, true).status, QND_OK);
    _qnd_op* undefined = Input("u", QND_DTYPE_FLOAT32, QND_LAYOUT_UNDEFINED);
    // An empty list has to grow into all the axes of the input, which an undefined layout cannot
    // supply, so keeping dimensions does not help.
    EXPECT_EQ(Reduce(&QND::CreateReduceOp<QND::ReduceAddParams>, undefined, {}, true).status, QND_ERROR_INTERNAL);
}

} // namespace
