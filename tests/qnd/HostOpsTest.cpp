// The host-side int32 operations, the shared slice and concatenation
// resolvers, the typed-operation layers and the back end's operation
// factory. Host tensors need no device: they are made without an
// environment.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/BuildOpFactory.h"
#include "brannox/Operation.h"
#include "brannox/ops/BinaryOp.h"
#include "brannox/ops/ConvOp.h"
#include "brannox/ops/PlaceholderOp.h"
#include "brannox/cpu_ops/HostData.h"
#include "brannox/cpu_ops/InitSliceOp.h"
#include "brannox/cpu_ops/PreprocessConcatOp.h"
#include "brannox/cpu_ops/RegisterOps.h"
#include "engine/OpFactoryImpl.h"
#include "BackEndFactory.h"
#include "ConversionFixture.h"
#include "FakeOperation.h"
#include "Thrown.h"

namespace {

using HTensor = QND::Brannox::Tensor;
using QndTest::Thrown;

using HostBase = QND::Brannox::OperationBase;
using HostAdd = QND::CPU::BinaryOp<QND::AddParams, QND::CPU::Add, HostBase, HTensor, QND::Brannox::Env>;
using HostSub = QND::CPU::BinaryOp<QND::SubParams, QND::CPU::Sub, HostBase, HTensor, QND::Brannox::Env>;
using HostMul = QND::CPU::BinaryOp<QND::MulParams, QND::CPU::Mul, HostBase, HTensor, QND::Brannox::Env>;
using HostIdentity = QND::CPU::UnaryOp<QND::IdentityParams, QND::CPU::Identity, HostBase, HTensor, QND::Brannox::Env>;
using HostShape = QND::CPU::ShapeOp<HostBase, HTensor, QND::Brannox::Env>;
using HostSlice = QND::CPU::SliceOp<HostBase, HTensor, QND::Brannox::Env>;
using HostConcat = QND::CPU::ConcatOp<HostBase, HTensor, QND::Brannox::Env>;

// A described tensor; with `values`, they are its host bytes.
std::unique_ptr<HTensor> Host(const std::string& name, _qnd_data_layout layout, std::vector<unsigned int> dims,
                             std::vector<int32_t> values, _qnd_dtype dtype = QND_DTYPE_INT32)
{
    // The null argument stands for the environment, so the tensor has a description and host bytes
    // but nothing on a device.
    auto tensor = std::make_unique<HTensor>(nullptr);
    tensor->name = name;
    tensor->SetInfo(QND::TensorInfo(dtype, layout, std::move(dims)));
    // The size comes from the values and not from dims. With no values the tensor keeps its shape
    // but has no host bytes, which is how these tests stand for a graph input. With another data
    // type the integers are stored as raw bytes.
    tensor->host_data.resize(values.size() * sizeof(int32_t));
    if (!values.empty())
        std::memcpy(tensor->host_data.data(), values.data(), tensor->host_data.size());
    return tensor;
}
std::unique_ptr<HTensor> Ints(const std::string& name, std::vector<int32_t> values)
{
    // The count is taken before the values are moved, since the arguments of the call below may be
    // evaluated in any order.
    const auto n = static_cast<unsigned int>(values.size());
    return Host(name, QND_LAYOUT_C, {n}, std::move(values));
}
std::unique_ptr<HTensor> Scalar(const std::string& name, int32_t value)
{
    // A scalar has no axes but still holds one value, so its byte count is 4 and not 0.
    return Host(name, QND_LAYOUT_SCALAR, {}, {value});
}

std::vector<int32_t> Values(const QND::Tensor* tensor)
{
    // Goes through the library's checked read, which the refusal tests below see fail for another
    // data type or for missing host bytes.
    return QND::GetHostData<int32_t>(*QND::Brannox::GetImpl(tensor));
}

const HTensor& OutOf(QND::Operation& op)
{
    // The result is a reference into the operation, so the operation must outlive it.
    return *QND::Brannox::GetImpl(op.GetOutput());
}

// The defaults, int32 in layout C, suit the host operations, which refuse other data types for
// their operands.
template <class P>
P Named(const std::string& name, _qnd_dtype dtype = QND_DTYPE_INT32, _qnd_data_layout layout = QND_LAYOUT_C)
{
    P params;
    params.name = name;
    params.dtype = dtype;
    params.layout = layout;
    return params;
}

// Init is run right after construction and its failure is caught, so the result has the operation
// and, beside it, the status and message. The operation is returned even when Init failed; a test
// must look at the status before it reads the output.
template <class Op, class P>
std::pair<std::unique_ptr<Op>, std::pair<_qnd_status, std::string>> InitOp(P params)
{
    auto op = std::make_unique<Op>(std::move(params), nullptr);
    auto thrown = Thrown([&] { op->Init(); });
    return {std::move(op), thrown};
}

// Returns the operation before Init has run, as a base pointer, so that one table can drive three
// different types.
template <class Op, class P>
std::unique_ptr<QND::Operation> MakeBinary(const HTensor* first, const HTensor* second)
{
    auto params = Named<P>("r");
    params.input1 = first;
    params.input2 = second;
    return std::make_unique<Op>(std::move(params), nullptr);
}

// ---------------------------------------------------------------------------
// Typed operations

TEST(QndTypedOp, NamedBeforeInitZeroDimsAndQuietDefaults)
{
    auto params = Named<QND::AddParams>("sum", QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC);
    HostAdd op(params, nullptr);
    EXPECT_EQ(op.Name(), "sum");
    EXPECT_STREQ(op.Type(), "Add");
    EXPECT_EQ(OutOf(op).name, "sum");
    const _qnd_tensor_info info = op.GetInitOutputInfo();
    EXPECT_EQ(info.dtype, QND_DTYPE_FLOAT32);
    EXPECT_EQ(info.layout, QND_LAYOUT_NHWC);
    // Before Init the type and layout come from the record, but no dimension is known yet, so the
    // five entries are 0.
    for (uint32_t dim : info.shape)
        EXPECT_EQ(dim, 0u);

    // The defaults do nothing and never fail, even with no inputs bound.
    QND::Operation& base = op;
    // The steps checked below belong to the back end's own base class and are not reached through
    // the general operation type.
    HostBase& impl = QND::Brannox::GetImpl(base);
    HTensor caller(nullptr);
    EXPECT_NO_THROW(impl.Prepare());
    EXPECT_NO_THROW(impl.Run());
    EXPECT_NO_THROW(impl.ResetState());
    EXPECT_NO_THROW(impl.SetInputInfo(QND::TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {3})));
    EXPECT_NO_THROW(impl.SetInput(caller));
    // The info and the input handed over above were ignored: the output still describes 0 bytes.
    EXPECT_EQ(OutOf(op).Info().NumBytes(), 0u);

    // Another back end's operation and a graph-side tensor are refused.
    QndTest::FakeOperation fake("x");
    // The two refusals differ in kind: a foreign operation fails the cast itself, while a foreign
    // tensor gives an error with a message of the library's own.
    EXPECT_THROW(QND::Brannox::GetImpl(fake), std::bad_cast);
    EXPECT_EQ(Thrown([&] { OutOf(fake); }).second, "Tensor is created with wrong context");
}

TEST(QndTypedOp, PlaceholderKeepsItsTypeAndDeclaredDims)
{
    // The name is deliberately that of another operation type, to show that the type is not taken
    // from the name.
    auto params = Named<QND::PlaceholderParams>("Output", QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC);
    params.dims = {1, 0, 0, 3};
    QND::Brannox::PlaceholderOp op(params, nullptr);
    EXPECT_STREQ(op.Type(), "Placeholder");
    const _qnd_tensor_info info = op.GetInitOutputInfo();
    EXPECT_EQ(info.layout, QND_LAYOUT_NHWC);
    // Four declared dimensions go into a five-entry shape. The zeros inside are kept as declared,
    // and the unused last entry is 0.
    EXPECT_EQ(std::vector<uint32_t>(info.shape, info.shape + 5), (std::vector<uint32_t>{1, 0, 0, 3, 0}));
    // The declared dimensions do not count as the tensor's real description. Init refuses until
    // SetInputInfo has supplied one.
    EXPECT_EQ(Thrown([&] { op.Init(); }).second, "Info has not been set up");
}

// ---------------------------------------------------------------------------
// Two-operand and one-operand operations

TEST(QndHostOps, BinaryTable)
{
    const auto c3 = Ints("c3", {1, 2, 3});
    const auto ten = Scalar("ten", 10);
    const auto nc = Host("nc", QND_LAYOUT_NC, {2, 2}, {1, -2, 3, 4});
    const auto max = Scalar("max", INT_MAX);
    const auto one = Ints("one", {1});
    const auto min = Ints("min", {INT_MIN});
    struct Case
    {
        const char* kind;
        const HTensor* first;
        const HTensor* second;
        std::vector<int32_t> expected;
    };
    // The scalar may stand on either side, and the order of the operands is kept: 10 - 1 is 9 but
    // 1 - 10 is -9. The last three cases demand wrapping at 32 bits: INT_MAX + 1 gives INT_MIN,
    // INT_MIN - 1 gives INT_MAX, and INT_MIN squared is 2 to the power 62, whose low 32 bits are
    // 0. Signed overflow is undefined in C++, so plain int arithmetic would not guarantee these
    // results.
    const Case cases[] = {
        {"Add", c3.get(), ten.get(), {11, 12, 13}},
        {"Sub", ten.get(), c3.get(), {9, 8, 7}},
        {"Sub", c3.get(), ten.get(), {-9, -8, -7}},
        {"Mul", nc.get(), nc.get(), {1, 4, 9, 16}},
        {"Add", max.get(), one.get(), {INT_MIN}},
        {"Sub", min.get(), one.get(), {INT_MAX}},
        {"Mul", min.get(), min.get(), {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " of " + c.first->name + ", " + c.second->name);
        std::unique_ptr<QND::Operation> op;
        if (std::string(c.kind) == "Add")
            op = MakeBinary<HostAdd, QND::AddParams>(c.first, c.second);
        else if (std::string(c.kind) == "Sub")
            op = MakeBinary<HostSub, QND::SubParams>(c.first, c.second);
        else
            op = MakeBinary<HostMul, QND::MulParams>(c.first, c.second);
        ASSERT_NO_THROW(op->Init());
        EXPECT_EQ(Values(op->GetOutput()), c.expected);
        // The output takes the description of the operand that is not a scalar. Where neither is
        // one, the two descriptions are equal in this table, so the first will do.
        const HTensor& tensor_operand = c.first->Info().Layout() == QND_LAYOUT_SCALAR ? *c.second : *c.first;
        EXPECT_EQ(OutOf(*op).Info(), tensor_operand.Info());
    }
}

TEST(QndHostOps, BinaryRefusals)
{
    const auto c3 = Ints("a", {1, 2, 3});
    const auto c4 = Ints("b", {1, 2, 3, 4});
    const auto s1 = Scalar("s", 1);
    const auto f3 = Host("f", QND_LAYOUT_C, {3}, {0, 0, 0}, QND_DTYPE_FLOAT32);
    const auto input = Host("in", QND_LAYOUT_C, {3}, {}); // a graph input: no host bytes
    struct Case
    {
        const HTensor* first;
        const HTensor* second;
        const char* message;
    };
    // Two scalars are refused although their shapes agree, because one operand has to be a tensor.
    // The last two cases put the operand without host bytes second, once beside a tensor and once
    // beside a scalar, so both ways through the operation must check it.
    const Case cases[] = {
        {c3.get(), c4.get(), "Unsupported broadcasting scenario: (int32, C, [3]) and (int32, C, [4])"},
        {s1.get(), s1.get(), "Unsupported broadcasting scenario: (int32, Scalar, []) and (int32, Scalar, [])"},
        {c3.get(), f3.get(), "Tensor data type is not int32: (float32, C, [3])"},
        {c3.get(), input.get(), "Wrong tensor data size: 0 tensor: in, (int32, C, [3])"},
        {s1.get(), input.get(), "Wrong tensor data size: 0 tensor: in, (int32, C, [3])"},
    };
    for (const Case& c : cases) {
        auto params = Named<QND::AddParams>("r");
        params.input1 = c.first;
        params.input2 = c.second;
        const auto [op, thrown] = InitOp<HostAdd>(params);
        EXPECT_EQ(thrown, std::make_pair(QND_ERROR_INTERNAL, std::string(c.message)));
    }
    // A record whose input was never bound.
    EXPECT_EQ(InitOp<HostAdd>(Named<QND::AddParams>("r")).second.second, "Tensor is created with wrong context");
}

TEST(QndHostOps, FiveAxesAndIdentity)
{
    // The dimensions 2, 1, 2, 1, 2 multiply to 8 items.
    std::vector<int32_t> values(8);
    for (int i = 0; i < 8; ++i)
        values[i] = i;
    const auto a = Host("a", QND_LAYOUT_NCDHW, {2, 1, 2, 1, 2}, values);
    const auto s = Scalar("s", 100);
    auto params = Named<QND::AddParams>("r");
    params.input1 = a.get();
    params.input2 = s.get();
    const auto [sum, thrown] = InitOp<HostAdd>(params);
    ASSERT_EQ(thrown.first, QND_OK) << thrown.second;
    // Item i becomes 100 + i, which also shows that the five axes are walked in storage order.
    EXPECT_EQ(Values(sum->GetOutput()), (std::vector<int32_t>{100, 101, 102, 103, 104, 105, 106, 107}));

    auto identity = Named<QND::IdentityParams>("id");
    identity.input = a.get();
    const auto [copy, copied] = InitOp<HostIdentity>(identity);
    ASSERT_EQ(copied.first, QND_OK) << copied.second;
    // The identity gives the same eight values in an output of its own.
    EXPECT_EQ(Values(copy->GetOutput()), values);
    const auto f = Host("f", QND_LAYOUT_C, {1}, {0}, QND_DTYPE_FLOAT32);
    // The same record is used again with a float input. Its single item has the right number of
    // bytes, so the data type alone is at fault.
    identity.input = f.get();
    EXPECT_EQ(InitOp<HostIdentity>(identity).second.second, "Tensor data type is not int32: (float32, C, [1])");
}

// ---------------------------------------------------------------------------
// Shape

TEST(QndHostOps, ShapeReportsTheImportedOrderFromFourAxes)
{
    // The image is float and has no host bytes. Shape reads the description and not the contents,
    // so neither matters.
    const auto image = Host("image", QND_LAYOUT_NCHW, {1, 3, 224, 224}, {}, QND_DTYPE_FLOAT32);
    auto params = Named<QND::ShapeParams>("shape");
    params.input = image.get();
    params.input_layout = QND_LAYOUT_NHWC;
    const auto [op, thrown] = InitOp<HostShape>(params);
    ASSERT_EQ(thrown.first, QND_OK) << thrown.second;
    // The tensor is held as NCHW [1, 3, 224, 224] but was imported as NHWC, so the dimensions are
    // reported in the model's order: 1, 224, 224, 3.
    EXPECT_EQ(Values(op->GetOutput()), (std::vector<int32_t>{1, 224, 224, 3}));
    EXPECT_EQ(QndTest::Printed(OutOf(*op).Info()), "(int32, C, [4])");

    const auto chw = Host("chw", QND_LAYOUT_CHW, {3, 5, 7}, {}, QND_DTYPE_FLOAT32);
    params.input = chw.get();
    params.input_layout = QND_LAYOUT_HWC;
    const auto [three, ok] = InitOp<HostShape>(params);
    ASSERT_EQ(ok.first, QND_OK) << ok.second;
    // With three axes the dimensions come out as they are held, 3, 5, 7, even though the record
    // names HWC as the imported layout.
    EXPECT_EQ(Values(three->GetOutput()), (std::vector<int32_t>{3, 5, 7}));
}

// ---------------------------------------------------------------------------
// Slice

struct SliceCase
{
    // An empty axes list is passed on as a null pointer, not as an empty tensor.
    std::vector<int32_t> begins, ends, steps, axes;
    std::vector<int32_t> expected;
    const char* message; // null: success
};

TEST(QndHostOps, SliceTable)
{
    const auto input = Ints("x", {10, 11, 12, 13, 14});
    // Negative bounds count from the end: with 5 items, begin -2 is 3 and selects 13 and 14. Going
    // down, end -6 becomes -1, one place before the first item, so item 0 is still taken; an end
    // of -1 would mean item 4. In the reversed case from 3 to 1 with step 1, the length is -2,
    // which as an unsigned 64-bit number is 18446744073709551614 and fails the narrowing, while
    // equal bounds give an empty result.
    const SliceCase cases[] = {
        {{1}, {4}, {1}, {}, {11, 12, 13}, nullptr},
        {{-2}, {INT_MAX}, {1}, {}, {13, 14}, nullptr},
        {{0}, {5}, {2}, {}, {10, 12, 14}, nullptr},
        {{4}, {-6}, {-1}, {}, {14, 13, 12, 11, 10}, nullptr},
        {{1}, {4}, {1}, {-1}, {11, 12, 13}, nullptr},
        // Begins below -dim and past the end are clamped, as are large ends.
        {{-7}, {5}, {1}, {}, {10, 11, 12, 13, 14}, nullptr},
        {{9}, {INT_MIN}, {-1}, {}, {14, 13, 12, 11, 10}, nullptr},
        {{INT_MIN}, {INT_MAX}, {INT_MAX}, {}, {10}, nullptr},
        {{2}, {2}, {1}, {}, {}, nullptr},
        {{3}, {1}, {1}, {}, {}, "Could not apply narrow cast for 18446744073709551614"},
        {{0}, {5}, {0}, {}, {}, "Slice step cannot be 0 on axis 0"},
        {{0, 1}, {5, 5, 5}, {1, 1}, {}, {}, "Begin data size does not match end data size: 2 and 3"},
        {{0, 1}, {5, 5}, {1}, {}, {}, "Begin data size does not match step data size: 2 and 1"},
        {{0}, {5}, {1}, {0, 0}, {}, "Axes data size does not match begin data size: 2 and 1"},
        {{0}, {5}, {1}, {1}, {}, "Axis value 1 is out of the range: [-1, 1)"},
    };
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.begins) + ::testing::PrintToString(c.ends) +
                     ::testing::PrintToString(c.steps));
        // The four tensors are owned here because the record holds plain pointers to them; they
        // must live until Init has run.
        const auto begins = Ints("b", c.begins);
        const auto ends = Ints("e", c.ends);
        const auto steps = Ints("s", c.steps);
        const auto axes = Ints("a", c.axes);
        auto params = Named<QND::SliceParams>("slice");
        params.input = input.get();
        params.begin = begins.get();
        params.end = ends.get();
        params.strides = steps.get();
        // Without axes the one bound applies to axis 0, the single axis of the input.
        params.axes = c.axes.empty() ? nullptr : axes.get();
        const auto [op, thrown] = InitOp<HostSlice>(params);
        if (c.message) {
            // For a refusal the message is compared and the output is not looked at.
            EXPECT_EQ(thrown.second, c.message);
            continue;
        }
        ASSERT_EQ(thrown.first, QND_OK) << thrown.second;
        const HTensor& out = OutOf(*op);
        EXPECT_EQ(out.Info().Dim(0), c.expected.size());
        // An int32 item takes 4 bytes, so three items give 12 bytes and an empty slice gives none.
        EXPECT_EQ(out.host_data.size(), c.expected.size() * 4);
        // An empty result is judged by its dimension and byte count alone, since it has no values
        // to read.
        if (!c.expected.empty()) {
            EXPECT_EQ(Values(&out), c.expected);
        }
    }
}

TEST(QndHostOps, SliceOfAnImportedChannelLastTensor)
{
    // NHWC [1, 2, 2, 3] held as NCHW [1, 3, 2, 2]; item (n, c, h, w) = 100c + 10h + w.
    std::vector<int32_t> values;
    // The channel loop is outermost to match NCHW storage, so each value tells from which place it
    // came: 211 is channel 2, row 1, column 1.
    for (int c = 0; c < 3; ++c)
        for (int h = 0; h < 2; ++h)
            for (int w = 0; w < 2; ++w)
                values.push_back(100 * c + 10 * h + w);
    const auto input = Host("x", QND_LAYOUT_NCHW, {1, 3, 2, 2}, values);
    // The model's axes: W from 1, C from 2 downwards.
    const auto begins = Ints("b", {1, 2});
    // The column range 1 to 2 keeps column 1. The channel end -4 becomes -1 with 3 channels, so
    // the step -1 visits channels 2, 1 and 0.
    const auto ends = Ints("e", {2, -4});
    const auto steps = Ints("s", {1, -1});
    // Counted in NHWC, axis 2 is W and axis 3 is C. Read as NCHW places they would be H and W, and
    // another part of the tensor would be cut out.
    const auto axes = Ints("a", {2, 3});
    // The record has the model's layout, NHWC, while the input tensor has NCHW. Both are needed to
    // turn the model's axes into those of the stored tensor.
    auto params = Named<QND::SliceParams>("slice", QND_DTYPE_INT32, QND_LAYOUT_NHWC);
    params.input = input.get();
    params.axes = axes.get();
    params.begin = begins.get();
    params.end = ends.get();
    params.strides = steps.get();
    const auto [op, thrown] = InitOp<HostSlice>(params);
    ASSERT_EQ(thrown.first, QND_OK) << thrown.second;
    const HTensor& out = OutOf(*op);
    EXPECT_EQ(QndTest::Printed(out.Info()), "(int32, NCHW, [1, 3, 2, 1])");
    // The channels come out in reverse, each with its two rows at column 1: 201 and 211 for
    // channel 2, 101 and 111 for channel 1, then 1 and 11 for channel 0.
    EXPECT_EQ(Values(&out), (std::vector<int32_t>{201, 211, 101, 111, 1, 11}));

    // The shared resolver hands the bounds over in the device order.
    QND::SliceInfo<int> info;
    // The resolver is called directly with an output of its own, so what it finds is read from
    // info and not from a finished slice.
    HTensor output(nullptr);
    QND::InitSliceOp(params, output, info);
    // In the order N, C, H, W the named axes land at places 1 and 3: channel from 2, column from
    // 1. The axes not named, N and H, begin at 0 with stride 1.
    EXPECT_EQ(info.begins, (std::vector<int>{0, 2, 0, 1}));
    EXPECT_EQ(info.strides, (std::vector<int>{1, -1, 1, 1}));
}

TEST(QndHostOps, SliceBoundsMustLiveOnTheHost)
{
    const auto input = Ints("x", {1, 2, 3});
    const auto begins = Host("b", QND_LAYOUT_C, {1}, {}); // an int32 graph input
    const auto ends = Ints("e", {2});
    const auto steps = Ints("s", {1});
    // It holds one item of 4 bytes, so its size is right and the refusal can come from the data
    // type alone.
    const auto floats = Host("f", QND_LAYOUT_C, {1}, {1}, QND_DTYPE_FLOAT32);
    auto params = Named<QND::SliceParams>("slice");
    params.input = input.get();
    params.begin = begins.get();
    params.end = ends.get();
    params.strides = steps.get();
    EXPECT_EQ(InitOp<HostSlice>(params).second.second, "Wrong tensor data size: 0 tensor: b, (int32, C, [1])");
    // The tensor of the ends takes the place of the missing begins, which leaves the strides as
    // the one fault.
    params.begin = ends.get();
    params.strides = floats.get();
    EXPECT_EQ(InitOp<HostSlice>(params).second.second, "Tensor data type is not int32: (float32, C, [1])");
    // The sliced input itself must hold its host bytes too.
    const auto device_input = Host("d", QND_LAYOUT_C, {3}, {});
    params.input = device_input.get();
    // The good strides are put back, so the input is now the one tensor without host bytes.
    params.strides = steps.get();
    EXPECT_EQ(InitOp<HostSlice>(params).second.second, "Wrong tensor data size: 0 tensor: d, (int32, C, [3])");
}

// ---------------------------------------------------------------------------
// Concat

TEST(QndHostOps, ConcatOfVectorsOnBothAxisForms)
{
    const auto a = Ints("a", {1, 2});
    const auto b = Ints("b", {3, 4, 5});
    // With one axis, -1 counts from the end and gives 0, so both forms must join the vectors in
    // the same way.
    for (const int32_t axis_value : {0, -1}) {
        const auto axis = Ints("axis", {axis_value});
        auto params = Named<QND::ConcatParams>("cat");
        params.inputs = {a.get(), b.get()};
        params.axis = axis.get();
        const auto [op, thrown] = InitOp<HostConcat>(params);
        ASSERT_EQ(thrown.first, QND_OK) << thrown.second;
        EXPECT_EQ(Values(op->GetOutput()), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    }
}

TEST(QndHostOps, ConcatOfChannelsPlacesTheSecondInputAtItsSlab)
{
    // The inputs have 2 and 4 channels of 3 by 3 items, that is 18 and 36 values. The first input
    // is filled with ones and the second counts from 100, so the place of each in the output can
    // be told.
    std::vector<int32_t> first(18, 1);
    std::vector<int32_t> second(36);
    for (int i = 0; i < 36; ++i)
        second[i] = 100 + i;
    const auto a = Host("a", QND_LAYOUT_NCHW, {1, 2, 3, 3}, first);
    const auto b = Host("b", QND_LAYOUT_NCHW, {1, 4, 3, 3}, second);
    const auto axis = Ints("axis", {1});
    auto params = Named<QND::ConcatParams>("cat", QND_DTYPE_INT32, QND_LAYOUT_NCHW);
    params.inputs = {a.get(), b.get()};
    params.axis = axis.get();
    const auto [op, thrown] = InitOp<HostConcat>(params);
    ASSERT_EQ(thrown.first, QND_OK) << thrown.second;
    const std::vector<int32_t> out = Values(op->GetOutput());
    EXPECT_EQ(QndTest::Printed(OutOf(*op).Info()), "(int32, NCHW, [1, 6, 3, 3])");
    // Six channels of 9 items make 54.
    ASSERT_EQ(out.size(), 54u);
    // The first input fills items 0 to 17, so the second begins at 18 with 100 and ends at 53 with
    // 100 + 35. With a batch of 1, joining channels puts one block behind the other.
    EXPECT_EQ(out[17], 1);
    EXPECT_EQ(out[18], 100);
    EXPECT_EQ(out[53], 135);
}

TEST(QndHostOps, ConcatRefusals)
{
    // It has its host bytes, so the layout is the one reason to refuse it.
    const auto nhwc = Host("n", QND_LAYOUT_NHWC, {1, 1, 1, 2}, {1, 2});
    const auto a = Ints("a", {1, 2});
    const auto nc = Host("nc", QND_LAYOUT_NC, {1, 2}, {1, 2});
    const auto axis = Ints("axis", {0});
    // A dimension of 0 is printed as a question mark, and there is no value from which an axis
    // could be read.
    const auto no_axis = Host("none", QND_LAYOUT_C, {0}, {});
    const auto device_input = Host("d", QND_LAYOUT_C, {2}, {});
    struct Case
    {
        std::vector<const QND::Tensor*> inputs;
        const HTensor* axis;
        const char* message;
    };
    // The missing host bytes are in the second input, so a check of the first alone would not find
    // them. The last case has no message: it has to fail, but its text is not fixed here.
    const Case cases[] = {
        {{nhwc.get()}, axis.get(), "Tensor data layout is not one of C, NCHW: (int32, NHWC, [1, 1, 1, 2])"},
        {{}, axis.get(), "Concat has no inputs: cat"},
        {{a.get()}, no_axis.get(), "Wrong tensor data size: 0 tensor: none, (int32, C, [?])"},
        {{a.get(), device_input.get()}, axis.get(), "Wrong tensor data size: 0 tensor: d, (int32, C, [2])"},
        {{a.get(), nc.get()}, axis.get(), nullptr},
    };
    for (const Case& c : cases) {
        auto params = Named<QND::ConcatParams>("cat");
        params.inputs = c.inputs;
        params.axis = c.axis;
        // The operation is dropped, since the status and the message are what this test reads.
        const auto thrown = InitOp<HostConcat>(params).second;
        if (c.message) {
            EXPECT_EQ(thrown.second, c.message);
        } else {
            EXPECT_NE(thrown.first, QND_OK); // another rank than the first input's
        }
    }
}

// ---------------------------------------------------------------------------
// The operation factory

TEST(QndBackEndFactory, MapsMatchTheBackEndsKeys)
{
    // A null environment is enough for looking up what is registered, and for making the host
    // operations below.
    const QND::OpFactory factory = QND::Brannox::BuildOpFactory(nullptr);
    auto listed = [](const std::vector<std::string>& keys, const char* key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    size_t gpu = 0;
// The table file expands this macro once for each record, so it must be defined before the include
// and undefined after it. The host map is compared in both directions here: a key too many fails
// as well as a missing one. For the device, a row checks that a registered record is on the list
// and counts it; the loop further down checks the other direction. The row's Id and Kind are not
// used.
#define QND_PARAMS_ROW(Record, Id, Kind)                                                                          \
    EXPECT_EQ(factory.IsRegisteredOp<QND::Record>(true), listed(QndTest::kBackEndCpu, QND::Record::kType))      \
        << QND::Record::kType;                                                                                     \
    if (factory.IsRegisteredOp<QND::Record>(false)) {                                                              \
        EXPECT_TRUE(listed(QndTest::kBackEndGpu, QND::Record::kType)) << QND::Record::kType;                      \
        ++gpu;                                                                                                     \
    }
#include "graph/ParamsTable.def"
#undef QND_PARAMS_ROW
    // Every device key is registered, and no record of the table has a device
    // creator beyond the 35 keys.
    for (const std::string& key : QndTest::kBackEndGpu)
        EXPECT_TRUE(factory.IsRegisteredOp(key, false)) << key;
    EXPECT_EQ(QndTest::kBackEndGpu.size(), 35u);
    EXPECT_EQ(QndTest::kBackEndCpu.size(), 7u);
    // Together with the membership check in the rows, this count shows that the table and the list
    // cover the same number of device operations.
    EXPECT_EQ(gpu, 35u);
    for (const char* key : {"Softmax", "Gemm", "BatchNorm", "Clip", "FusedGemm", "Relu6", "Abs"})
        EXPECT_FALSE(factory.IsRegisteredOp(key, false)) << key;
    // A convolution with the bias and ReLU after it runs as one operation.
    EXPECT_TRUE(factory.IsRegisteredOp<QND::FusedConvParams>(false));
    EXPECT_TRUE(factory.IsRegisteredFuseOp(QND_OP_RELU));
    EXPECT_TRUE(factory.IsRegisteredFuseOp(QND_OP_LEAKY_RELU));
    EXPECT_FALSE(factory.IsRegisteredFuseOp(QND_OP_SIGMOID));
    EXPECT_TRUE(factory.IsRegisteredOp<QND::PlaceholderParams>(false));
    EXPECT_FALSE(factory.IsRegisteredOp("Abs", false));
    EXPECT_FALSE(factory.IsRegisteredOp("Abs", true));
    // The record's key is AbsParams and not Abs, which is why both look-ups of Abs above fail.
    EXPECT_STREQ(QND::AbsParams::kType, "AbsParams");
    EXPECT_FALSE(factory.IsRegisteredCustomOp(QND_OP_RELU));

    // A record of another type than the key's is refused by the creator.
    auto relu = Named<QND::ReluParams>("r");
    // The key and the record can disagree when the key is given as text, so the creator has to
    // check the record's type itself.
    EXPECT_EQ(Thrown([&] { factory.CreateOp("Add", relu, true); }),
              std::make_pair(QND_ERROR_INTERNAL, std::string("Bad parameters for op type: Add")));
    auto add = Named<QND::AddParams>("sum");
    // Here the key comes from the record's own type, so the two cannot disagree.
    const auto op = factory.CreateOp(add, true);
    EXPECT_STREQ(op->Type(), "Add");
    EXPECT_EQ(op->Name(), "sum");
}

TEST(QndBackEndFactory, DeviceCreatorsCheckTheirRecordsAndShareTheEnvironment)
{
    // References are counted on an owner of its own; no device is needed to
    // construct a convolution.
    const auto owner = std::make_shared<int>(0);
    // This shares the owner's count while pointing at nothing. A plain null shared_ptr would count
    // 0 however often it was copied, and the checks below could not tell whether a reference was
    // taken or given back.
    std::shared_ptr<QND::Brannox::Env> env(owner, nullptr);
    const QND::OpFactory factory = QND::Brannox::BuildOpFactory(env);
    // Read after the factory is built, so the references the factory keeps are part of the base
    // value.
    const long held = env.use_count();
    EXPECT_EQ(Thrown([&] { factory.CreateOp("Conv", Named<QND::ReluParams>("r"), false); }),
              std::make_pair(QND_ERROR_INTERNAL, std::string("Bad parameters for op type: Conv")));
    // A refused creation leaves no reference behind.
    EXPECT_EQ(env.use_count(), held);
    auto op = factory.CreateOp(Named<QND::ConvParams>("c", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW), false);
    EXPECT_NE(dynamic_cast<QND::Brannox::ConvOp*>(op.get()), nullptr);
    EXPECT_STREQ(op->Type(), "Conv");
    EXPECT_EQ(OutOf(*op).name, "c");
    EXPECT_EQ(env.use_count(), held + 2); // the operation and its output tensor
    op.reset();
    // Destroying the operation releases its output tensor too, and the count returns to the base
    // value.
    EXPECT_EQ(env.use_count(), held);
    // The absolute value is found only under its record's name.
    auto abs = factory.CreateOp(Named<QND::AbsParams>("a", QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW), false);
    EXPECT_STREQ(abs->Type(), "AbsParams");
    // The record is the right one, but the key is looked up first and is unknown, so the error is
    // an unsupported operation and not bad parameters.
    EXPECT_EQ(Thrown([&] { factory.CreateOp("Abs", Named<QND::AbsParams>("a"), false); }),
              std::make_pair(QND_ERROR_UNSUPPORTED, std::string("Unsupported GPU operation: Abs")));
}

class QndBackEndConversion : public QndTest::ConversionTest
{
protected:
    // With a null environment, conversion can construct device operations and their types can be
    // compared, but there is no device on which to run them.
    QND::OpFactory factory = QND::Brannox::BuildOpFactory(nullptr);
};

TEST_F(QndBackEndConversion, Int32ArithmeticAndShapeRunOnTheHostFloatOnTheDevice)
{
    const Node ints = Input("ints", QND_DTYPE_INT32, QND_LAYOUT_C);
    const Node image = Input("image");
    // The same Add record is used for int32 and, further down, for float32, so the data type alone
    // decides between host and device.
    Binary<QND::AddParams>("sum", ints, ints, QND_DTYPE_INT32);
    auto shape = Record<QND::ShapeParams>("shape", QND_DTYPE_INT32, QND_LAYOUT_C);
    shape.input = Out(image);
    Add(std::move(shape), {image});
    Binary<QND::AddParams>("fsum", image, image);
    const QND::ComputeGraph compute = Convert(factory);
    // The converted order is the order of addition, and the indices below rely on it: 2 is the
    // int32 sum, 3 the shape and 4 the float sum.
    ASSERT_EQ(Names(compute), (std::vector<std::string>{"ints", "image", "sum", "shape", "fsum"}));
    const auto& nodes = compute.GetNodes();
    EXPECT_NE(dynamic_cast<const QND::Brannox::BinaryOp<QND::AddParams>*>(nodes[4]->op.get()), nullptr);
    EXPECT_NE(dynamic_cast<const HostAdd*>(nodes[2]->op.get()), nullptr);
    // The shape reads a float image but gives int32, and it is made on the host.
    EXPECT_NE(dynamic_cast<const HostShape*>(nodes[3]->op.get()), nullptr);
    // An int32 placeholder is not a host operation: it stays the back end's own placeholder.
    EXPECT_NE(dynamic_cast<const QND::Brannox::PlaceholderOp*>(nodes[0]->op.get()), nullptr);
}

TEST_F(QndBackEndConversion, UnsupportedOperationsNameTheirMap)
{
    {
        // The node belongs to the graph that is replaced below, so it is kept in a block of its
        // own and cannot be used afterwards.
        const Node ints = Input("ints", QND_DTYPE_INT32, QND_LAYOUT_C);
        Unary<QND::ReluParams>("r", ints, QND_DTYPE_INT32);
        EXPECT_EQ(Failure(factory), std::make_pair(QND_ERROR_INTERNAL,
                                                   std::string("Cannot create r:Relu: Unsupported CPU operation: Relu")));
    }
    // Starts again with an empty graph; otherwise conversion would still meet the int32 Relu
    // before the new node.
    graph = {};
    const Node image = Input("image");
    Unary<QND::SoftmaxParams>("soft", image);
    // A float operation is sought among the device creators, so the message names GPU, where the
    // int32 Relu above was reported for CPU.
    EXPECT_EQ(Failure(factory), std::make_pair(QND_ERROR_INTERNAL, std::string("Cannot create soft:Softmax: "
                                                                                "Unsupported GPU operation: Softmax")));
}

} // namespace
