// Builders of resizes, pooling, global pooling and convolutions: the pairs
// they store, the zeros they refuse or replace, explicit pads only, and the
// order of their node inputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuilderFixture.h"
#include "graph/SpatialBuilders.h"

namespace {

using QndTest::Built;
using Pair = std::vector<uint32_t>;

// Each test fills an operation descriptor, hands it with a builder function to Build of the shared
// fixture, and compares the status, the message and the stored record with what it expects. The
// inputs are made first with Input, and the records must then refer to the outputs that Output
// finds by the same names. The pooling and convolution tests walk a table of cases: a refused case
// ends once its message is compared, an accepted one goes on to the record. NextName counts in a
// member, and since gtest makes a new fixture object for each test, the names start again at "op0"
// every time.
class QndSpatialBuilders : public QndTest::BuilderTest
{
protected:
    std::string NextName() { return "op" + std::to_string(m_count++); }

private:
    int m_count = 0;
};

TEST_F(QndSpatialBuilders, ResizeTakesTheInputThenTheSize)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC);
    // The size differs from x in both data type and layout, so the float16 and NHWC expected of
    // the operation can only come from x.
    _qnd_op* size = Input("size", QND_DTYPE_INT32, QND_LAYOUT_C);
    // Counts the expansions of the check, so a record added to or dropped from the list macro
    // fails the final comparison with 2.
    size_t made = 0;
// Expanded once for each entry of the list macro: ##Id pastes the operation's enumerator and #Id
// turns the same word into its name. The braces give each expansion its own desc and built, which
// would otherwise be declared twice in one function.
#define QND_CHECK_RESIZE(Record, Id)                                                                              \
    {                                                                                                              \
        _qnd_op_desc desc = Desc(QND_OP_##Id, #Id);                                                                \
        desc.params.resize_2d = {x, size};                                                                         \
        const Built built = Build(&QND::CreateResizeOp<QND::Record>, desc);                                        \
        ASSERT_EQ(built.status, QND_OK) << built.message;                                                          \
        EXPECT_EQ(built.op->Type(), QND_OP_##Id);                                                                  \
        EXPECT_EQ(built.op->DataType(), QND_DTYPE_FLOAT16);                                                        \
        EXPECT_EQ(built.op->Layout(), QND_LAYOUT_NHWC);                                                            \
        EXPECT_EQ(built.InputNames(), (std::vector<std::string>{"x", "size"}));                                    \
        EXPECT_EQ(built.Params<QND::Record>().input, Output("x"));                                                 \
        EXPECT_EQ(built.Params<QND::Record>().size, Output("size"));                                               \
        ++made;                                                                                                    \
    }
    QND_RESIZE_BUILDER_RECORDS(QND_CHECK_RESIZE)
#undef QND_CHECK_RESIZE
    EXPECT_EQ(made, 2u);
}

TEST_F(QndSpatialBuilders, PoolingWindows)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    // A kernel or stride pair is refused only when both of its values are zero, while each zero
    // dilation becomes 1 by itself. In the third row the kernel {3, 0} and strides {0, 1} are
    // stored as they are, and the dilations {0, 2} become {1, 2}.
    const struct
    {
        _qnd_padding_type padding;
        Pair kernel, strides, dilations;
        _qnd_status status;
        const char* message;
        // The stored values have defaults so that a refused row can end at its message.
        Pair storedKernel = {}, storedStrides = {}, storedDilations = {};
        bool pads = false; // the descriptor's pads stored
    } cases[] = {
        // The kernel is checked first, also when the strides are zero too.
        {QND_PADDING_EXPLICIT, {0, 0}, {0, 0}, {1, 1}, QND_ERROR_BAD_PARAMETER, "Kernel size must be specified."},
        {QND_PADDING_EXPLICIT, {2, 2}, {0, 0}, {1, 1}, QND_ERROR_BAD_PARAMETER, "Strides must be specified."},
        {QND_PADDING_EXPLICIT, {3, 0}, {0, 1}, {0, 2}, QND_OK, "", {3, 0}, {0, 1}, {1, 2}, true},
        {QND_PADDING_SAME_UPPER, {0, 3}, {2, 0}, {0, 0}, QND_OK, "", {0, 3}, {2, 0}, {1, 1}, false},
        {QND_PADDING_VALID, {2, 2}, {2, 2}, {3, 0}, QND_OK, "", {2, 2}, {2, 2}, {3, 1}, false},
        {static_cast<_qnd_padding_type>(0), {1, 1}, {1, 1}, {1, 1}, QND_OK, "", {1, 1}, {1, 1}, {1, 1}, false},
    };
    // Both builders run through the same table, so the average and the maximum pool must treat the
    // parameters alike and differ in the type alone.
    const struct
    {
        QND::OpBuilder builder;
        _qnd_op_type type;
    } members[] = {{&QND::CreatePoolingOp<QND::AvgPoolParams>, QND_OP_AVG_POOL},
                   {&QND::CreatePoolingOp<QND::MaxPoolParams>, QND_OP_MAX_POOL}};
    for (const auto& [builder, type] : members) {
        int i = 0;
        for (const auto& c : cases) {
            const std::string tag = "case " + std::to_string(i++);
            const std::string name = NextName();
            // The descriptor says max pool for both builders. For the average pool the type
            // expected below therefore has to come from the builder and not from the descriptor.
            _qnd_op_desc desc = Desc(QND_OP_MAX_POOL, name.c_str());
            _qnd_op_pool_2d_params& pool = desc.params.pool_2d;
            // The fields are given by position, so their order must follow the struct. The pads
            // {1, 2} and {3, 4} hold four different numbers, so a swap of begin and end or of the
            // two axes shows up.
            pool = {x, c.padding, {c.kernel[0], c.kernel[1]}, {c.strides[0], c.strides[1]},
                    {c.dilations[0], c.dilations[1]}, {1, 2}, {3, 4}, 1};
            const Built built = Build(builder, desc);
            // An assertion, not an expectation: the lines below use built.op, which they may do
            // only after a successful build.
            ASSERT_EQ(built.status, c.status) << tag << ": " << built.message;
            if (c.status != QND_OK) {
                EXPECT_EQ(built.message, c.message) << tag;
                continue;
            }
            EXPECT_EQ(built.op->Type(), type);
            // Reading the record through the common base lets one set of expectations serve both
            // builders. The cast is not checked at run time, so a builder added to the list above
            // must store a record derived from PoolParams.
            const auto& params = static_cast<const QND::PoolParams&>(built.op->GetBasicParams());
            EXPECT_EQ(params.kernel_size, c.storedKernel) << tag;
            EXPECT_EQ(params.strides, c.storedStrides) << tag;
            EXPECT_EQ(params.dilations, c.storedDilations) << tag;
            // The descriptor carries pads in every case, but they reach the record only with
            // explicit padding; otherwise both vectors stay empty.
            EXPECT_EQ(params.pads_begin, c.pads ? Pair({1, 2}) : Pair()) << tag;
            EXPECT_EQ(params.pads_end, c.pads ? Pair({3, 4}) : Pair()) << tag;
            EXPECT_EQ(params.padding_type, c.padding) << tag;
            EXPECT_EQ(params.ceil_mode, 1u) << tag;
            EXPECT_EQ(params.layout, QND_LAYOUT_NCHW);
            EXPECT_EQ(params.input, Output("x"));
        }
    }
}

TEST_F(QndSpatialBuilders, GlobalPoolingReadsOnlyItsInput)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC);
    _qnd_op_desc desc = Desc(QND_OP_GLOBAL_AVG_POOL, "global");
    // Whatever the pooling fields of the union hold is ignored.
    desc.params.pool_2d = {x, QND_PADDING_EXPLICIT, {0, 0}, {0, 0}, {5, 5}, {1, 1}, {1, 1}, 1};
    // The same zero kernel and strides make CreatePoolingOp fail in the test above, so success
    // here already shows that this builder does not check them.
    const Built built = Build(&QND::CreateGlobalPoolingOp<QND::GlobalAvgPoolParams>, desc);
    ASSERT_EQ(built.status, QND_OK) << built.message;
    EXPECT_EQ(built.op->Type(), QND_OP_GLOBAL_AVG_POOL);
    const QND::GlobalAvgPoolParams& params = built.Params<QND::GlobalAvgPoolParams>();
    EXPECT_EQ(params.padding_type, QND_PADDING_VALID);
    // The 1s are the builder's own, as the descriptor says 5.
    EXPECT_EQ(params.dilations, Pair({1, 1}));
    EXPECT_TRUE(params.kernel_size.empty() && params.strides.empty());
    EXPECT_TRUE(params.pads_begin.empty() && params.pads_end.empty());
    // The record does not take over the 1 that the descriptor holds for this field.
    EXPECT_EQ(params.ceil_mode, 0xFFFFFFFFu);
    EXPECT_EQ(params.dtype, QND_DTYPE_FLOAT16);
    EXPECT_EQ(params.layout, QND_LAYOUT_NHWC);
    EXPECT_EQ(params.input, Output("x"));
}

TEST_F(QndSpatialBuilders, Convolutions)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    // The weights' data type and layout are not consulted.
    _qnd_op* w = Input("w", QND_DTYPE_FLOAT16, QND_LAYOUT_OIHW);
    // Kept in named constants because the type expectation below compares the case's builder with
    // conv.
    const QND::OpBuilder conv = &QND::CreateConvOp<QND::ConvParams>;
    const QND::OpBuilder depthwise = &QND::CreateConvOp<QND::Conv2DDepthwiseParams>;
    // Here one zero stride is enough for a refusal, unlike in pooling. Zero groups become 1, a
    // convolution keeps 32 groups, and the depthwise builder accepts just 0 or 1. The last row has
    // both a zero stride and 5 groups, and its text shows that the strides are checked first.
    const struct
    {
        QND::OpBuilder builder;
        _qnd_padding_type padding;
        Pair strides, dilations;
        uint32_t groups;
        _qnd_status status;
        const char* message;
        uint32_t storedGroups = 0;
        Pair storedDilations = {};
    } cases[] = {
        {conv, QND_PADDING_EXPLICIT, {1, 1}, {0, 2}, 0, QND_OK, "", 1, {1, 2}},
        {conv, QND_PADDING_SAME_LOWER, {2, 1}, {3, 0}, 32, QND_OK, "", 32, {3, 1}},
        {depthwise, QND_PADDING_EXPLICIT, {1, 2}, {1, 1}, 0, QND_OK, "", 1, {1, 1}},
        {depthwise, QND_PADDING_VALID, {1, 1}, {2, 2}, 1, QND_OK, "", 1, {2, 2}},
        {depthwise, QND_PADDING_VALID, {1, 1}, {1, 1}, 2, QND_ERROR_BAD_PARAMETER,
         "Number of groups must be left 0 or set to 1."},
        // A zero stride would divide the output size by zero.
        {conv, QND_PADDING_VALID, {0, 0}, {1, 1}, 1, QND_ERROR_BAD_PARAMETER, "Bad strides parameter"},
        {conv, QND_PADDING_VALID, {0, 1}, {1, 1}, 1, QND_ERROR_BAD_PARAMETER, "Bad strides parameter"},
        {depthwise, QND_PADDING_VALID, {3, 0}, {1, 1}, 5, QND_ERROR_BAD_PARAMETER, "Bad strides parameter"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string tag = "case " + std::to_string(i++);
        const std::string name = NextName();
        _qnd_op_desc desc = Desc(QND_OP_CONV, name.c_str());
        desc.params.conv_2d = {x, w, c.padding, {c.strides[0], c.strides[1]}, {c.dilations[0], c.dilations[1]},
                               {1, 2}, {3, 4}, c.groups};
        const Built built = Build(c.builder, desc);
        ASSERT_EQ(built.status, c.status) << tag << ": " << built.message;
        if (c.status != QND_OK) {
            EXPECT_EQ(built.message, c.message) << tag;
            continue;
        }
        // The records of both builders are read as ConvParams, so the expectations below hold for
        // the depthwise one too.
        const QND::ConvParams& params = built.Params<QND::ConvParams>();
        EXPECT_EQ(built.op->Type(), c.builder == conv ? QND_OP_CONV : QND_OP_CONV_2D_DEPTHWISE);
        EXPECT_EQ(params.num_groups, c.storedGroups) << tag;
        EXPECT_EQ(params.dilations, c.storedDilations) << tag;
        EXPECT_EQ(params.strides, c.strides) << tag;
        // As in pooling, the pads of the descriptor are stored for explicit padding alone.
        const bool pads = c.padding == QND_PADDING_EXPLICIT;
        EXPECT_EQ(params.pads_begin, pads ? Pair({1, 2}) : Pair()) << tag;
        EXPECT_EQ(params.pads_end, pads ? Pair({3, 4}) : Pair()) << tag;
        EXPECT_EQ(params.padding_type, c.padding) << tag;
        // Type and layout follow x; the weights were given float16 and OIHW to tell the two apart.
        EXPECT_EQ(params.dtype, QND_DTYPE_FLOAT32);
        EXPECT_EQ(params.layout, QND_LAYOUT_NCHW);
        EXPECT_EQ(params.input, Output("x"));
        EXPECT_EQ(params.weights, Output("w"));
        EXPECT_EQ(built.InputNames(), (std::vector<std::string>{"x", "w"}));
    }
}

} // namespace
