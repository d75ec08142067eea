// Operations built from descriptors through the dispatcher: which codes it
// serves, and the builders of the types with descriptor records of their
// own (tensors, joins, Fill, Gemm, Pad, the transposed convolution, ...).

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BuilderFixture.h"
#include "graph/GraphBuilder.h"
#include "common/OpTypes.h"

namespace {

using QndTest::Built;

// Adapts CreateOperation, which takes the descriptor by reference, to the pointer signature that
// Build() is given. The descriptor must not be null.
QND::AbstractOp* DispatchDesc(QND::AbstractGraph& graph, const _qnd_op_desc* desc)
{
    return QND::CreateOperation(graph, *desc);
}

class QndOwnBuilders : public QndTest::BuilderTest
{
protected:
    // A failure comes back as a status and message in the Built result, so that tests can compare
    // both without catching anything.
    Built Make(const _qnd_op_desc& desc) { return Build(&DispatchDesc, desc); }

    static _qnd_tensor_info Info(_qnd_dtype dtype, _qnd_data_layout layout, std::vector<uint32_t> shape)
    {
        // The record starts zeroed, so axes missing from `shape` stay 0, meaning unspecified. The
        // copy below is as long as the argument, which must therefore not have more entries than
        // info.shape.
        _qnd_tensor_info info{};
        info.dtype = dtype;
        info.layout = layout;
        std::copy(shape.begin(), shape.end(), info.shape);
        return info;
    }

    Built Const(_qnd_tensor_info info, const void* data, const char* name = "k")
    {
        _qnd_op_desc desc = Desc(QND_OP_CONST, name);
        // The descriptor holds the bare data pointer, so the caller's buffer has to stay alive
        // until Make() returns.
        desc.params.constant = {info, data};
        return Make(desc);
    }
};

TEST_F(QndOwnBuilders, DispatchServesEveryNamedBuiltInTypeButRelu6)
{
    // A cleared descriptor fails inside its builder (a null handle, an
    // unspecified output), never at the dispatch.
    for (const auto& [type, name] : QND::GetOpTypeToStringMap()) {
        // Relu6 has a name but no builder and is checked separately below. Codes above 9000 are
        // left out so that custom types registered in the same process don't affect the result.
        if (type == QND_OP_RELU6 || type > 9000)
            continue;
        // The descriptor has its type and name set and nothing else. Which error follows depends
        // on the builder, so the checks demand some failure and merely rule out the dispatcher's
        // own message.
        const Built built = Make(Desc(type, "cleared"));
        EXPECT_NE(built.status, QND_OK) << name;
        EXPECT_EQ(built.message.find("Unsupported operation type"), std::string::npos) << name << ": " << built.message;
    }

    const struct
    {
        int code;
        const char* message;
    } refused[] = {
        {QND_OP_RELU6, "Unsupported operation type: Relu6"},
        {1130, "Unsupported operation type: Unknown(1130)"},
        {9000, "Unsupported operation type: Unknown(9000)"},
        {-5, "Unsupported operation type: Unknown(-5)"},
    };
    Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    for (const auto& c : refused) {
        _qnd_op_desc desc = Desc(static_cast<_qnd_op_type>(c.code));
        // The input is a valid handle, so the type code is the one thing left to object to.
        desc.params.unary.input = QND::MakeHandle(graph.GetNode("x")->op.get());
        const Built built = Make(desc);
        EXPECT_EQ(built.status, QND_ERROR_BAD_PARAMETER) << c.code;
        EXPECT_EQ(built.message, c.message);
    }
    // Only x is in the graph: neither the failed builds of the first loop nor the refused codes
    // left a node behind.
    EXPECT_EQ(graph.GetNodes().size(), 1u);
}

TEST_F(QndOwnBuilders, ConstChecksItsShapeAndCopiesItsData)
{
    const float values[3] = {1.0f, 2.0f, 3.0f};
    const Built copied = Const(Info(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {3}), values);
    ASSERT_EQ(copied.status, QND_OK) << copied.message;
    const auto& params = copied.Params<QND::ConstParams>();
    EXPECT_EQ(params.dims, std::vector<uint32_t>({3}));
    // Three float32 items of four bytes each.
    ASSERT_EQ(params.data.size(), 12u);
    EXPECT_EQ(std::memcmp(params.data.data(), values, 12), 0);
    // The stored bytes are equal but live elsewhere, so the caller may release or change its
    // buffer once the operation is built.
    EXPECT_NE(static_cast<const void*>(params.data.data()), static_cast<const void*>(values));
    EXPECT_TRUE(copied.node->inputs.empty());

    // Null data is accepted when the shape is complete: the dimensions are kept and the data stays
    // empty.
    const Built empty = Const(Info(QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW, {1, 2, 3, 4}), nullptr, "empty");
    ASSERT_EQ(empty.status, QND_OK) << empty.message;
    EXPECT_TRUE(empty.Params<QND::ConstParams>().data.empty());
    EXPECT_EQ(empty.Params<QND::ConstParams>().dims, std::vector<uint32_t>({1, 2, 3, 4}));

    // Not one byte is read from `values` by the refusals below.
    const uint32_t most = UINT32_MAX;
    // The first two shapes appear both with and without data, so the shape check can't depend on
    // data being there. `values` holds 12 bytes, far fewer than the large shapes call for; a copy
    // started before the check would run past its end.
    const struct
    {
        _qnd_tensor_info info;
        const void* data;
        _qnd_status status;
        const char* message;
    } refused[] = {
        {Info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 0, 2, 2}), values, QND_ERROR_BAD_SHAPE,
         "Shape has unspecified dimensions: (float32, NCHW, [1, ?, 2, 2])"},
        {Info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 0, 2, 2}), nullptr, QND_ERROR_BAD_SHAPE,
         "Shape has unspecified dimensions: (float32, NCHW, [1, ?, 2, 2])"},
        {Info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCDHW, {most, most, most, most, most}), values, QND_ERROR_BAD_SHAPE,
         "Shape is too large: (float32, NCDHW, [4294967295, 4294967295, 4294967295, 4294967295, 4294967295])"},
        {Info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCDHW, {most, most, most, most, most}), nullptr, QND_ERROR_BAD_SHAPE,
         "Shape is too large: (float32, NCDHW, [4294967295, 4294967295, 4294967295, 4294967295, 4294967295])"},
        // 2^62 items fit, their 2^64 bytes do not.
        {Info(QND_DTYPE_INT32, QND_LAYOUT_NCHW, {65536, 65536, 65536, 16384}), values, QND_ERROR_BAD_SHAPE,
         "Shape is too large: (int32, NCHW, [65536, 65536, 65536, 16384])"},
        {Info(static_cast<_qnd_dtype>(7), QND_LAYOUT_C, {3}), values, QND_ERROR_INTERNAL,
         "Unsupported tensor data type: unknown dtype 7"},
    };
    // The status matters as much as the text: a bad shape has a code of its own, while the unknown
    // data type is reported as an internal error.
    for (const auto& c : refused) {
        const Built built = Const(c.info, c.data, "refused");
        EXPECT_EQ(built.status, c.status) << c.message;
        EXPECT_EQ(built.message, c.message);
    }
}

TEST_F(QndOwnBuilders, PlaceholderKeepsUnspecifiedDimensions)
{
    _qnd_op_desc desc = Desc(QND_OP_PLACEHOLDER, "in");
    // NCHW has four axes, so the 7 in the fifth slot is ignored and four dimensions remain. Zeros,
    // which a Const refuses, are kept here as dimensions still open.
    desc.params.placeholder.tensor_info = Info(QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW, {0, 0, 0, 0, 7});
    const Built built = Make(desc);
    ASSERT_EQ(built.status, QND_OK) << built.message;
    EXPECT_EQ(built.Params<QND::PlaceholderParams>().dims, std::vector<uint32_t>({0, 0, 0, 0}));
    EXPECT_EQ(built.op->DataType(), QND_DTYPE_FLOAT16);
    EXPECT_EQ(built.op->Layout(), QND_LAYOUT_NCHW);
}

// The builders without checks of their own: their node inputs, in order,
// and their output.
TEST_F(QndOwnBuilders, PlainBuildersConnectTheirInputsInOrder)
{
    // The five inputs differ from one another in data type or layout, so an expected output type
    // can be traced to the input it came from. Most rows take both from x: float16 and NHWC.
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC);
    _qnd_op* a = Input("a", QND_DTYPE_FLOAT32, QND_LAYOUT_C);
    _qnd_op* b = Input("b", QND_DTYPE_INT32, QND_LAYOUT_C);
    _qnd_op* c = Input("c", QND_DTYPE_FLOAT32, QND_LAYOUT_NC);
    _qnd_op* d = Input("d", QND_DTYPE_FLOAT32, QND_LAYOUT_HW);
    const struct
    {
        const char* name;
        _qnd_op_type type;
        // A plain function pointer, so the lambdas can't capture and get all five handles as
        // arguments. Each row sets the one params member that belongs to its type.
        void (*fill)(_qnd_op_desc&, _qnd_op*, _qnd_op*, _qnd_op*, _qnd_op*, _qnd_op*);
        std::vector<std::string> inputs;
        _qnd_dtype dtype;
        _qnd_data_layout layout;
    } cases[] = {
        {"reshape", QND_OP_RESHAPE, [](_qnd_op_desc& s, _qnd_op* x, _qnd_op* a, _qnd_op*, _qnd_op*, _qnd_op*) {
             s.params.reshape = {x, a};
         }, {"x", "a"}, QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC},
        {"bias", QND_OP_BIAS_ADD, [](_qnd_op_desc& s, _qnd_op* x, _qnd_op* a, _qnd_op*, _qnd_op*, _qnd_op*) {
             s.params.bias_add = {x, a};
         }, {"x", "a"}, QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC},
        {"shape", QND_OP_SHAPE, [](_qnd_op_desc& s, _qnd_op* x, _qnd_op*, _qnd_op*, _qnd_op*, _qnd_op*) {
             // The result describes a list of dimensions, so it is int32 with layout C whatever x
             // is.
             s.params.unary.input = x;
         }, {"x"}, QND_DTYPE_INT32, QND_LAYOUT_C},
        {"cast", QND_OP_CAST, [](_qnd_op_desc& s, _qnd_op* x, _qnd_op*, _qnd_op*, _qnd_op*, _qnd_op*) {
             // 999 is passed through as the output data type; the builder doesn't check it.
             s.params.cast = {x, static_cast<_qnd_dtype>(999)};
         }, {"x"}, static_cast<_qnd_dtype>(999), QND_LAYOUT_NHWC},
        {"clip", QND_OP_CLIP, [](_qnd_op_desc& s, _qnd_op* x, _qnd_op*, _qnd_op*, _qnd_op*, _qnd_op*) {
             // The bounds are inverted, 2 above -1, and are taken as they are.
             s.params.clip = {x, 2.0f, -1.0f};
         }, {"x"}, QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC},
        {"norm", QND_OP_BATCH_NORM, [](_qnd_op_desc& s, _qnd_op* x, _qnd_op* a, _qnd_op* b, _qnd_op* c, _qnd_op* d) {
             s.params.batch_norm = {x, a, b, c, d, 0.0f};
         }, {"x", "a", "b", "c", "d"}, QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC},
        {"variable", QND_OP_VARIABLE, [](_qnd_op_desc& s, _qnd_op* x, _qnd_op*, _qnd_op*, _qnd_op*, _qnd_op*) {
             s.params.variable.input = x;
         }, {"x"}, QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC},
        {"slice", QND_OP_SLICE, [](_qnd_op_desc& s, _qnd_op* x, _qnd_op* a, _qnd_op* b, _qnd_op* c, _qnd_op* d) {
             s.params.slice = {x, a, b, c, d};
         }, {"x", "a", "b", "c", "d"}, QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC},
        {"slice without axes", QND_OP_SLICE,
         [](_qnd_op_desc& s, _qnd_op* x, _qnd_op*, _qnd_op* b, _qnd_op* c, _qnd_op* d) {
             // The absent axes leave no gap in the node inputs: the list shrinks from five to four
             // and b moves up to second place. A reader of the inputs by position must first look
             // at params.axes, which is null in this case.
             s.params.slice = {x, nullptr, b, c, d};
         }, {"x", "b", "c", "d"}, QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC},
    };
    for (const auto& t : cases) {
        _qnd_op_desc desc = Desc(t.type, t.name);
        t.fill(desc, x, a, b, c, d);
        // The nodes stay in the graph under the row's name, which is how the checks after the loop
        // find them.
        const Built built = Make(desc);
        ASSERT_EQ(built.status, QND_OK) << t.name << ": " << built.message;
        EXPECT_EQ(built.op->Type(), t.type) << t.name;
        EXPECT_EQ(built.InputNames(), t.inputs) << t.name;
        EXPECT_EQ(built.op->DataType(), t.dtype) << t.name;
        EXPECT_EQ(built.op->Layout(), t.layout) << t.name;
    }

    const QND::AbstractOp* clip = graph.GetNode("clip")->op.get();
    EXPECT_EQ(clip->GetParams<QND::ClipParams>().min, 2.0f);
    EXPECT_EQ(clip->GetParams<QND::ClipParams>().input, Output("x"));
    // The output has layout C, so the input's layout is recorded separately or it would be lost.
    EXPECT_EQ(graph.GetNode("shape")->op->GetParams<QND::ShapeParams>().input_layout, QND_LAYOUT_NHWC);
    // The input of a variable becomes its initial value. The dimensions aren't derived at this
    // point and stay empty.
    EXPECT_EQ(graph.GetNode("variable")->op->GetParams<QND::VariableParams>().initial_value, Output("x"));
    EXPECT_TRUE(graph.GetNode("variable")->op->GetParams<QND::VariableParams>().dims.empty());
    EXPECT_EQ(graph.GetNode("slice without axes")->op->GetParams<QND::SliceParams>().axes, nullptr);
    const auto& norm = graph.GetNode("norm")->op->GetParams<QND::BatchNormParams>();
    // The last of the five handles is the offset; this pins the order of the descriptor's fields
    // to that of the params.
    EXPECT_EQ(norm.offset, Output("d"));
    EXPECT_EQ(norm.epsilon, 0.0f);
}

TEST_F(QndOwnBuilders, AssignAndFillCheckTheirInputsInOrder)
{
    _qnd_op* f32 = Input("f32", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    _qnd_op* f16 = Input("f16", QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW);
    _qnd_op_desc assign = Desc(QND_OP_ASSIGN, "assign");
    // The variable comes first and the value second, and the message below names their data types
    // in that order.
    assign.params.assign = {f32, f16};
    const Built mismatched = Make(assign);
    EXPECT_EQ(mismatched.status, QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(mismatched.message, "Mismatching variable data type and value data type values: float32 and float16");
    // One node may serve as both operands. It is then listed twice among the inputs and not merged
    // into one.
    assign.params.assign = {f16, f16};
    const Built assigned = Make(assign);
    ASSERT_EQ(assigned.status, QND_OK) << assigned.message;
    EXPECT_EQ(assigned.InputNames(), std::vector<std::string>({"f16", "f16"}));

    _qnd_op* shape = Input("shape", QND_DTYPE_INT32, QND_LAYOUT_C);
    // Each bad input has a single fault: this one has the right data type and the wrong layout, so
    // it passes the first check and fails the second. `vector` does the same for the value.
    _qnd_op* shapeHW = Input("shape hw", QND_DTYPE_INT32, QND_LAYOUT_HW);
    _qnd_op* value = Input("value", QND_DTYPE_FLOAT16, QND_LAYOUT_SCALAR);
    _qnd_op* intValue = Input("int value", QND_DTYPE_INT32, QND_LAYOUT_SCALAR);
    _qnd_op* vector = Input("vector", QND_DTYPE_FLOAT32, QND_LAYOUT_C);
    const struct
    {
        _qnd_op* shape;
        _qnd_op* value;
        const char* message;
    } refused[] = {
        // Each shape check comes before the value is even resolved.
        {f32, nullptr, "Bad shape.dtype parameter: float32, expected: int32"},
        {shapeHW, nullptr, "Bad shape.layout parameter: HW, expected: C"},
        {shape, nullptr, "Bad abstract operation handle"},
        {shape, intValue, "Bad value.dtype parameter: int32"},
        {shape, vector, "Bad value.layout parameter: C, expected: Scalar"},
    };
    // The order of the rows is the order of the checks: shape data type, shape layout, value
    // handle, value data type, value layout.
    for (const auto& c : refused) {
        _qnd_op_desc fill = Desc(QND_OP_FILL, "fill");
        fill.params.fill = {c.shape, c.value, QND_LAYOUT_NHWC};
        const Built built = Make(fill);
        EXPECT_EQ(built.status, QND_ERROR_BAD_PARAMETER) << c.message;
        EXPECT_EQ(built.message, c.message);
    }
    _qnd_op_desc fill = Desc(QND_OP_FILL, "fill");
    fill.params.fill = {shape, value, QND_LAYOUT_NHWC};
    const Built filled = Make(fill);
    ASSERT_EQ(filled.status, QND_OK) << filled.message;
    // The data type comes from the value and the layout from the descriptor. The shape input,
    // int32 with layout C, contributes to neither.
    EXPECT_EQ(filled.op->DataType(), QND_DTYPE_FLOAT16);
    EXPECT_EQ(filled.op->Layout(), QND_LAYOUT_NHWC);
    EXPECT_EQ(filled.InputNames(), std::vector<std::string>({"shape", "value"}));
}

TEST_F(QndOwnBuilders, GemmTakesTheLayoutWithMoreDimensions)
{
    _qnd_op* nc = Input("nc", QND_DTYPE_FLOAT16, QND_LAYOUT_NC);
    _qnd_op* nchw = Input("nchw", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    _qnd_op* nhwc = Input("nhwc", QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC);
    _qnd_op* c = Input("c", QND_DTYPE_FLOAT32, QND_LAYOUT_C);
    // The first two rows swap the operands, so the layout with more axes wins from either side. In
    // the tie both have four axes, and the layout of b is taken.
    const struct
    {
        const char* name;
        _qnd_op* a;
        _qnd_op* b;
        _qnd_op* c;
        _qnd_data_layout layout;
        std::vector<std::string> inputs;
    } cases[] = {
        {"a nc, b nchw", nc, nchw, nullptr, QND_LAYOUT_NCHW, {"nc", "nchw"}},
        {"a nchw, b nc", nchw, nc, c, QND_LAYOUT_NCHW, {"nchw", "nc", "c"}},
        {"tie", nchw, nhwc, nullptr, QND_LAYOUT_NHWC, {"nchw", "nhwc"}},
    };
    for (const auto& t : cases) {
        _qnd_op_desc desc = Desc(QND_OP_GEMM, t.name);
        // A zero alpha is kept as given and not replaced by a default. The transpose flags are
        // integers, and 2 is chosen to show that any non-zero value counts as true.
        desc.params.gemm = {t.a, t.b, t.c, 0.0f, 0.5f, 2, 0};
        const Built built = Make(desc);
        ASSERT_EQ(built.status, QND_OK) << t.name << ": " << built.message;
        EXPECT_EQ(built.op->Layout(), t.layout) << t.name;
        EXPECT_EQ(built.InputNames(), t.inputs) << t.name;
        const auto& params = built.Params<QND::GemmParams>();
        // Unlike the layout, the data type always follows a: in the first row the result is
        // float16 from nc but NCHW from nchw.
        EXPECT_EQ(built.op->DataType(), QND::GetDType(QND::GetAbstractNode(graph, t.a))) << t.name;
        EXPECT_EQ(params.alpha, 0.0f);
        EXPECT_EQ(params.beta, 0.5f);
        EXPECT_TRUE(params.transpose_a);
        EXPECT_FALSE(params.transpose_b);
        // The third input is optional; without it the field is null and the input list has two
        // names.
        EXPECT_EQ(params.input_c, t.c ? QND::GetAbstractNode(graph, t.c)->GetOutput() : nullptr);
    }
}

TEST_F(QndOwnBuilders, PadTakesOneAmountPerAxisOfItsInput)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    _qnd_op_desc desc = Desc(QND_OP_PAD, "pad");
    // All five slots are filled although NCHW has four axes, so it will show how many of them are
    // read.
    desc.params.pad = {x, QND_PAD_REFLECT, 1.5f, 3, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
    const Built wrong = Make(desc);
    EXPECT_EQ(wrong.status, QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(wrong.message, "Bad num_dims parameter: 3, expected: 4");
    // 2^40 has zeros in its low 32 bits. The message must show the full number, which proves that
    // the count is compared as 64 bits and not cut down to 0.
    desc.params.pad.num_dims = uint64_t(1) << 40;
    EXPECT_EQ(Make(desc).message, "Bad num_dims parameter: 1099511627776, expected: 4");

    desc.params.pad.num_dims = 4;
    const Built built = Make(desc);
    ASSERT_EQ(built.status, QND_OK) << built.message;
    const auto& params = built.Params<QND::PadParams>();
    // Four amounts are taken from each array; the fifth ones, 5 and 10, are left behind.
    EXPECT_EQ(params.pads_begin, std::vector<uint32_t>({1, 2, 3, 4}));
    EXPECT_EQ(params.pads_end, std::vector<uint32_t>({6, 7, 8, 9}));
    EXPECT_EQ(params.mode, uint32_t(QND_PAD_REFLECT));
    EXPECT_EQ(params.value, 1.5f);
}

TEST_F(QndOwnBuilders, ConcatAndStackTakeTheLastInputsLayout)
{
    _qnd_op* nchw = Input("nchw", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW);
    _qnd_op* nhwc = Input("nhwc", QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC);
    _qnd_op* nc = Input("nc", QND_DTYPE_FLOAT32, QND_LAYOUT_NC);
    _qnd_op* axis = Input("axis", QND_DTYPE_INT32, QND_LAYOUT_SCALAR);

    // Both have four axes but differ in layout and data type. The output must be NHWC and float16,
    // which are those of the second entry.
    _qnd_op* twins[] = {nchw, nhwc};
    _qnd_op_desc concat = Desc(QND_OP_CONCAT, "concat");
    concat.params.concat = {2, twins, axis};
    const Built joined = Make(concat);
    ASSERT_EQ(joined.status, QND_OK) << joined.message;
    EXPECT_EQ(joined.op->Layout(), QND_LAYOUT_NHWC);
    EXPECT_EQ(joined.op->DataType(), QND_DTYPE_FLOAT16);
    EXPECT_EQ(joined.InputNames(), std::vector<std::string>({"nchw", "nhwc", "axis"}));
    const auto& params = joined.Params<QND::ConcatParams>();
    // The axis tensor is kept apart from the joined ones in the params, while the node's input
    // list has it appended at the end.
    EXPECT_EQ(params.inputs, std::vector<const QND::Tensor*>({Output("nchw"), Output("nhwc")}));
    EXPECT_EQ(params.axis, Output("axis"));

    _qnd_op_desc stack = Desc(QND_OP_STACK, "stack");
    // Here the axis is a plain number and not a node. The negative value is stored as it is, not
    // turned into a position counted from the front.
    stack.params.stack = {2, twins, -1};
    const Built stacked = Make(stack);
    ASSERT_EQ(stacked.status, QND_OK) << stacked.message;
    EXPECT_EQ(stacked.op->Layout(), QND_LAYOUT_NHWC);
    EXPECT_EQ(stacked.Params<QND::StackParams>().axis, -1);
    EXPECT_EQ(stacked.InputNames(), std::vector<std::string>({"nchw", "nhwc"}));

    // The last entry sets the target layout NC, and the four-axis NCHW of the first can't be
    // expressed in two axes. Reversed, the target would be NCHW.
    _qnd_op* mixed[] = {nchw, nc};
    // Each descriptor is filled by a lambda called on the spot, as the rows need different params
    // members. They point to `mixed`, which must live until the loop is done. A null list is
    // refused if the count is above zero; with a count of zero it passes, and the failure comes
    // later.
    const struct
    {
        _qnd_op_desc desc;
        _qnd_status status;
        const char* message;
    } refused[] = {
        {[&] { auto d = Desc(QND_OP_CONCAT, "bad"); d.params.concat = {2, mixed, axis}; return d; }(),
         QND_ERROR_INTERNAL, "Cannot convert NCHW layout to NC"},
        {[&] { auto d = Desc(QND_OP_STACK, "bad"); d.params.stack = {2, mixed, 0}; return d; }(),
         QND_ERROR_INTERNAL, "Cannot convert NCHW layout to NC"},
        {[&] { auto d = Desc(QND_OP_CONCAT, "bad"); d.params.concat = {2, nullptr, axis}; return d; }(),
         QND_ERROR_BAD_PARAMETER, "Bad inputs parameter"},
        {[&] { auto d = Desc(QND_OP_STACK, "bad"); d.params.stack = {1, nullptr, 0}; return d; }(),
         QND_ERROR_BAD_PARAMETER, "Bad inputs parameter"},
        // No inputs: the axis is still resolved first, then the graph refuses
        // an output without a data type.
        {[&] { auto d = Desc(QND_OP_CONCAT, "bad"); d.params.concat = {0, nullptr, nullptr}; return d; }(),
         QND_ERROR_BAD_PARAMETER, "Bad abstract operation handle"},
        {[&] { auto d = Desc(QND_OP_CONCAT, "bad"); d.params.concat = {0, nullptr, axis}; return d; }(),
         QND_ERROR_INTERNAL, "Unspecified operation output data type"},
        {[&] { auto d = Desc(QND_OP_STACK, "bad"); d.params.stack = {0, nullptr, 0}; return d; }(),
         QND_ERROR_INTERNAL, "Unspecified operation output data type"},
    };
    for (const auto& c : refused) {
        const Built built = Make(c.desc);
        EXPECT_EQ(built.status, c.status) << c.message;
        EXPECT_EQ(built.message, c.message);
    }
}

TEST_F(QndOwnBuilders, TransposedConvolutionDefaults)
{
    _qnd_op* x = Input("x", QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC);
    _qnd_op* w = Input("w", QND_DTYPE_FLOAT32, QND_LAYOUT_HWIO);
    _qnd_op_desc desc = Desc(QND_OP_CONV_2D_TRANSPOSE, "defaults");
    // Mostly zeros, to show which fields have a default. The pads are set on purpose although the
    // padding type is not explicit, so that dropping them can be seen.
    desc.params.conv_2d_transpose = {x, w, QND_PADDING_SAME_LOWER, {0, 2}, {0, 0}, {1, 1}, {2, 2}, 0, {0, 0}, {0, 1}};
    const Built built = Make(desc);
    ASSERT_EQ(built.status, QND_OK) << built.message;
    const auto& params = built.Params<QND::Conv2DTransposeParams>();
    // Zero dilations and a zero group count both become 1. A zero stride is not replaced and stays
    // 0.
    EXPECT_EQ(params.dilations, std::vector<uint32_t>({1, 1}));
    EXPECT_EQ(params.num_groups, 1u);
    EXPECT_EQ(params.strides, std::vector<uint32_t>({0, 2}));
    EXPECT_TRUE(params.pads_begin.empty());
    EXPECT_TRUE(params.pads_end.empty());
    // An output shape of zeros counts as not given and leaves the vector empty, whereas the output
    // padding {0, 1} has one non-zero entry and is kept whole, zero included.
    EXPECT_TRUE(params.output_shape.empty());
    EXPECT_EQ(params.output_padding, std::vector<uint32_t>({0, 1}));
    EXPECT_EQ(params.padding_type, QND_PADDING_SAME_LOWER);
    EXPECT_EQ(built.InputNames(), std::vector<std::string>({"x", "w"}));
    EXPECT_EQ(built.op->Layout(), QND_LAYOUT_NHWC);

    desc.name = "explicit";
    // With explicit padding the same pads fields do count. The mixed pairs test whether defaults
    // apply per axis or to the pair.
    desc.params.conv_2d_transpose = {x, w, QND_PADDING_EXPLICIT, {2, 2}, {0, 3}, {1, 2}, {3, 4}, 4, {8, 0}, {0, 0}};
    const Built explicitPads = Make(desc);
    ASSERT_EQ(explicitPads.status, QND_OK) << explicitPads.message;
    const auto& given = explicitPads.Params<QND::Conv2DTransposeParams>();
    EXPECT_EQ(given.pads_begin, std::vector<uint32_t>({1, 2}));
    EXPECT_EQ(given.pads_end, std::vector<uint32_t>({3, 4}));
    // Dilations are defaulted axis by axis: {0, 3} becomes {1, 3}.
    EXPECT_EQ(given.dilations, std::vector<uint32_t>({1, 3}));
    EXPECT_EQ(given.num_groups, 4u);
    // One non-zero entry is enough to keep the pair, so the 0 stays in place beside the 8. The
    // output padding, zero in both entries this time, comes out empty.
    EXPECT_EQ(given.output_shape, std::vector<uint32_t>({8, 0}));
    EXPECT_TRUE(given.output_padding.empty());
}

} // namespace
