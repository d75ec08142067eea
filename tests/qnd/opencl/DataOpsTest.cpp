// Constants, identity, flatten and concatenation on PoCL: host reordering,
// uploads, shared buffers and the copy kernels at their offsets.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Env.h"
#include "brannox/Model.h"
#include "brannox/Tensor.h"
#include "brannox/ops/ActivationOp.h"
#include "brannox/ops/ConcatOp.h"
#include "brannox/ops/ConstOp.h"
#include "brannox/ops/IdentityOp.h"
#include "brannox/ops/NegOp.h"
#include "brannox/ops/PlaceholderOp.h"
#include "graph/Graph.h"
#include "EntriesTest.h"
#include "Thrown.h"

namespace {

namespace CL = QND::Brannox::CL;
using QND::TensorInfo;
using QND::Brannox::Env;
using QND::Brannox::Tensor;
using QndTest::Printed;
using QndTest::Thrown;

// Values run first, first + 1, and so on: Series(3, 1000) gives 1000, 1001, 1002. Whole steps from
// small starts such as -15.5 are exact in a float, so results can be compared with plain equality.
std::vector<float> Series(size_t n, float first = 0.0f)
{
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = first + float(i);
    return values;
}

// Copies the object representation, so the result is in the host's byte order and sizeof(T) times
// as long as the input. An empty vector may hand out a null data pointer, hence the guard before
// memcpy.
template <class T>
std::vector<unsigned char> Bytes(const std::vector<T>& values)
{
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

class QndDataOps : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A skip or a fatal failure in the base SetUp ends just that function, so it has to be
        // asked for here before the queue is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Planned dereferences the memory manager without a check, so the environment has to be
        // given one here.
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
    }

    // The node has no predecessors. Its output tensor serves as the input of later operations, and
    // the node itself goes into their predecessor lists.
    const QND::GraphNode<QND::Operation>* AddInput(const std::string& name, const TensorInfo& info)
    {
        QND::PlaceholderParams params;
        params.name = name;
        params.dtype = info.DataType();
        params.layout = info.Layout();
        params.dims = info.GetDims();
        return m_graph.AddNode({}, std::make_unique<QND::Brannox::PlaceholderOp>(params, m_env));
    }

    // Init of one operation inside a planning step of its own node.
    template <class Op>
    Op* Planned(std::unique_ptr<Op> op, std::pair<_qnd_status, std::string>* result = nullptr)
    {
        // The address is taken before the graph takes ownership. It stays good as long as the
        // graph keeps the node, so the result must not be used after m_graph is replaced.
        Op* raw = op.get();
        const auto* node = m_graph.AddNode({}, std::move(op));
        auto& manager = *m_env->MemoryManager();
        manager.BeforeAlloc(*node, false);
        // Thrown turns an exception into a status and a message, so AfterAlloc below closes the
        // planning step even when Init refuses. Without that a refused operation would leave the
        // step open for the next one.
        auto thrown = Thrown([&] { raw->Init(); });
        manager.AfterAlloc(*node);
        // A caller that passes a result judges the status itself, which is how refusals are
        // tested. Without one, Init has to succeed.
        if (result)
            *result = thrown;
        else
            EXPECT_EQ(thrown.first, QND_OK) << thrown.second;
        return raw;
    }

    // The values must cover info.NumBytes() as floats: a (1, 2, 4, 4) float tensor reads 32
    // values, 128 bytes. The write is blocking, so a temporary vector may be passed.
    std::unique_ptr<Tensor> Filled(const TensorInfo& info, const std::vector<float>& values)
    {
        const _qnd_tensor_info c = info;
        auto tensor = std::make_unique<Tensor>(&c, QndClTest::kReadWrite, m_env);
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, tensor->GetBuffer(), CL_TRUE, 0, info.NumBytes(), values.data(), 0,
                                       nullptr, nullptr),
                  CL_SUCCESS);
        return tensor;
    }

    std::vector<float> Values(const Tensor& tensor)
    {
        // Work queued earlier by an inference has to be done before the buffer is read. The vector
        // then takes NumBytes() bytes into NumItems() floats, which fits four-byte float tensors.
        m_queue.Finish();
        std::vector<float> values(tensor.Info().NumItems());
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, tensor.GetBuffer(), CL_TRUE, 0, tensor.Info().NumBytes(), values.data(),
                                      0, nullptr, nullptr),
                  CL_SUCCESS);
        return values;
    }

    // An int32 host tensor holding the axis.
    const Tensor* Axis(int32_t axis)
    {
        // The tensor carries its value in host_data and is given no device buffer. The returned
        // pointer survives later additions, because the vector moves its unique_ptrs and not the
        // tensors, but m_tensors.clear() ends it.
        m_tensors.push_back(std::make_unique<Tensor>(m_env));
        m_tensors.back()->SetInfo(TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {1}));
        m_tensors.back()->host_data = Bytes(std::vector<int32_t>{axis});
        return m_tensors.back().get();
    }

    std::shared_ptr<Env> m_env;
    std::vector<std::unique_ptr<Tensor>> m_tensors;
    // Members are destroyed in reverse order, so the graph and its operations go first, then the
    // tensors whose addresses those operations were given, and the environment reference last.
    QND::Graph<QND::Operation> m_graph;
};

// The data size is not compared with the description here, so a test can build a constant whose
// bytes do not fit its shape and leave the refusal to Init.
QND::ConstParams Constant(const std::string& name, const TensorInfo& info, std::vector<unsigned char> data)
{
    QND::ConstParams params;
    params.name = name;
    params.dtype = info.DataType();
    params.layout = info.Layout();
    params.dims = info.GetDims();
    params.data = std::move(data);
    return params;
}

TEST_F(QndDataOps, ConstantsAreReorderedAndUploaded)
{
    // NHWC (1, 4, 6, 3): item (y, x, c) holds 100 c + 10 y + x.
    std::vector<float> nhwc;
    // The innermost loop runs over channels, as NHWC stores them. Item (y 1, x 2, c 2) has the
    // value 212 and sits at (1 * 6 + 2) * 3 + 2 = 26; in NCHW it belongs at (2 * 4 + 1) * 6 + 2 =
    // 56. All 72 values differ, so a misplaced item cannot go unnoticed.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                nhwc.push_back(float(100 * c + 10 * y + x));
    const TensorInfo info(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 4, 6, 3});
    auto* op = Planned(std::make_unique<QND::Brannox::ConstOp>(Constant("k", info, Bytes(nhwc)), m_env));
    EXPECT_STREQ(op->Type(), "Const");
    const auto& out = dynamic_cast<const Tensor&>(*op->GetOutput());
    // The output is described in the device's channel-first order as soon as Init is done, before
    // Prepare has put any data into it.
    EXPECT_EQ(Printed(out.Info()), "(float32, NCHW, [1, 3, 4, 6])");
    ASSERT_NO_THROW(op->Prepare());
    std::vector<float> expected;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                expected.push_back(float(100 * c + 10 * y + x));
    EXPECT_EQ(Values(out), expected);
    // The host copy is in device order as well, so it agrees with the output's own description and
    // not with the layout the caller gave.
    EXPECT_EQ(out.host_data, Bytes(expected));

    // One byte short of the description.
    std::vector<unsigned char> short_data = Bytes(nhwc);
    // 72 floats are 288 bytes, so one byte less gives the 287 of the message. The shape in that
    // message is the caller's NHWC one.
    short_data.pop_back();
    std::pair<_qnd_status, std::string> result;
    Planned(std::make_unique<QND::Brannox::ConstOp>(Constant("s", info, short_data), m_env), &result);
    EXPECT_EQ(result, std::make_pair(QND_ERROR_INTERNAL,
                                     std::string("Shape does not match data: shape: (1, 4, 6, 3), data size: 287")));

    // Undefined layouts cannot be converted.
    QND::ConstParams undefined = Constant("u", TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_C, {2}), Bytes(Series(2)));
    // Just the layout is spoiled: two floats are the 8 bytes that the shape (2) asks for, so the
    // refusal cannot come from the size check.
    undefined.layout = QND_LAYOUT_UNDEFINED;
    Planned(std::make_unique<QND::Brannox::ConstOp>(undefined, m_env), &result);
    EXPECT_EQ(result.first, QND_ERROR_INTERNAL);
    EXPECT_NE(result.second.find("Cannot convert"), std::string::npos) << result.second;

    // Int32 stays on the host.
    const std::vector<int32_t> shape = {1, -1, 7};
    auto* ints = Planned(std::make_unique<QND::Brannox::ConstOp>(
        Constant("i", TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {3}), Bytes(shape)), m_env));
    // Counting starts after Init, so the total below covers Prepare alone: preparing an int32
    // constant makes no OpenCL call.
    CL::Calls::Reset();
    ASSERT_NO_THROW(ints->Prepare());
    const auto& host = dynamic_cast<const Tensor&>(*ints->GetOutput());
    EXPECT_EQ(host.buffer, nullptr);
    EXPECT_EQ(host.host_data, Bytes(shape));
    EXPECT_EQ(CL::Calls::Total(), 0u);
}

TEST_F(QndDataOps, IdentityAndFlattenShareTheInputsBuffer)
{
    // emplace_back returns the new unique_ptr, and the reference is to the tensor behind it. It
    // therefore holds when m_tensors grows for the next tensor.
    Tensor& input = *m_tensors.emplace_back(std::make_unique<Tensor>(m_env));
    input.SetInfo(TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}));
    // No model runs here, so the input gets its buffer by hand: 2 * 3 * 4 * 5 floats, 480 bytes.
    // The sharing checks compare against this very object.
    input.buffer = std::make_shared<CL::Buffer>(m_env->Context(), input.Info().NumBytes());

    QND::IdentityParams identity;
    identity.name = "id";
    identity.input = &input;
    auto* id = Planned(std::make_unique<QND::Brannox::IdentityOp>(identity, m_env));
    const auto& shared = dynamic_cast<const Tensor&>(*id->GetOutput());
    // Shared pointers are compared, so this asks for the same buffer object. A copy with equal
    // contents would fail.
    EXPECT_EQ(shared.buffer, input.buffer);
    EXPECT_EQ(shared.Info(), input.Info());

    // Int32 host values are copied along.
    Tensor& ints = *m_tensors.emplace_back(std::make_unique<Tensor>(m_env));
    ints.SetInfo(TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {2}));
    ints.host_data = Bytes(std::vector<int32_t>{4, 5});
    identity.input = &ints;
    identity.name = "id2";
    auto* id2 = Planned(std::make_unique<QND::Brannox::IdentityOp>(identity, m_env));
    EXPECT_EQ(dynamic_cast<const Tensor&>(*id2->GetOutput()).host_data, ints.host_data);

    // The sizes before the axis make the first dimension, in the order the
    // tensor holds its items, whatever its layout.
    struct Case
    {
        TensorInfo in;
        int32_t axis;
        const char* out; // null: refused
    };
    // With axis 3 the sizes 2 * 3 * 4 = 24 come before it and 5 is left. -2 counts from the end, 4
    // - 2 = 2, and gives 6 by 20. The axis may equal the rank, which leaves an empty product of 1
    // behind it; 5 is past that, and -4 with three dimensions becomes -1. HWC stays in its stored
    // order: 3 * 4 = 12 by 5.
    const Case cases[] = {
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}), 1, "(float32, NC, [2, 60])"},
        {TensorInfo(QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW, {1, 3, 4, 5}), 1, "(float16, NC, [1, 60])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}), 0, "(float32, NC, [1, 120])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}), 3, "(float32, NC, [24, 5])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}), -2, "(float32, NC, [6, 20])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}), 4, "(float32, NC, [120, 1])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_CHW, {3, 4, 5}), 1, "(float32, NC, [3, 20])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_HWC, {3, 4, 5}), 2, "(float32, NC, [12, 5])"},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {2, 3, 4, 5}), 5, nullptr},
        {TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_CHW, {3, 4, 5}), -4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printed(c.in) + " axis " + std::to_string(c.axis));
        // The description changes while the 480-byte buffer stays. The largest case, 120 floats,
        // needs exactly that much and the others need less.
        input.SetInfo(c.in);
        QND::FlattenParams flatten;
        // The case's index in the array makes the name, f0 to f9, because all these operations
        // become nodes of the one graph.
        flatten.name = "f" + std::to_string(&c - cases);
        flatten.input = &input;
        flatten.axis = c.axis;
        std::pair<_qnd_status, std::string> result;
        auto* op = Planned(std::make_unique<QND::Brannox::FlattenOp>(flatten, m_env), &result);
        if (!c.out) {
            EXPECT_EQ(result.first, QND_ERROR_BAD_PARAMETER);
            // rfind with position 0 can match at the start alone, so this tests the beginning of
            // the message and leaves the rest open.
            EXPECT_EQ(result.second.rfind("Flatten axis ", 0), 0u) << result.second;
            continue;
        }
        ASSERT_EQ(result.first, QND_OK) << result.second;
        const auto& flat = dynamic_cast<const Tensor&>(*op->GetOutput());
        EXPECT_EQ(Printed(flat.Info()), c.out);
        // Flattening changes the description and moves no data, so even the half tensor and the
        // channel-last one keep the input's buffer.
        EXPECT_EQ(flat.buffer, input.buffer);
    }
}

// x -> r = Relu(x) -> s = Identity(r); n = Neg(x) asks for memory while s
// is still to be delivered: it must not get r's.
TEST_F(QndDataOps, ASharedBufferIsNotHandedOutWhileStillToBeRead)
{
    const TensorInfo info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 2, 4, 4});
    const auto* x = AddInput("x", info);
    QND::ReluParams relu;
    relu.name = "r";
    relu.input = x->GetOutput();
    const auto* r = m_graph.AddNode(
        {x}, std::make_unique<QND::Brannox::ActivationOp<QND::ReluParams, brannoxActivationRelu>>(relu, m_env));
    QND::IdentityParams identity;
    identity.name = "s";
    identity.input = r->GetOutput();
    // The identity has no memory of its own: its output is r's buffer. A plan that looked at r's
    // direct readers alone would count that buffer as free once s has run.
    m_graph.AddNode({r}, std::make_unique<QND::Brannox::IdentityOp>(identity, m_env));
    QND::NegParams neg;
    neg.name = "n";
    neg.input = x->GetOutput();
    m_graph.AddNode({x}, std::make_unique<QND::Brannox::NegOp>(neg, m_env));
    // The graph moves into the model, so m_graph is not used again in this test. Both s and n are
    // named as outputs, so both are still needed at the end of the run.
    QND::Brannox::Model model(std::move(m_graph), m_env);
    const char* outputs[] = {"s", "n"};
    model.SetOutputNames(2, outputs);
    ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);
    // The inputs go from -15.5 to 15.5 and skip zero, so Relu and negation differ at every index:
    // -15.5 gives 0 against 15.5, and 0.5 gives 0.5 against -0.5. One result written over the
    // other shows in any item.
    const std::vector<float> in = Series(32, -15.5f);
    auto xt = Filled(info, in), st = Filled(info, Series(32)), nt = Filled(info, Series(32));
    model.SetInput("x", xt->Handle());
    model.SetOutput("s", st->Handle());
    model.SetOutput("n", nt->Handle());
    ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
    std::vector<float> relu_ref(32), neg_ref(32);
    for (size_t i = 0; i < in.size(); ++i) {
        relu_ref[i] = in[i] < 0 ? 0.0f : in[i];
        neg_ref[i] = -in[i];
    }
    EXPECT_EQ(Values(*st), relu_ref);
    EXPECT_EQ(Values(*nt), neg_ref);
}

// One concatenation in NCHW. A negative axis counts from the end, so -1 joins along the width.
struct ConcatCase
{
    std::vector<TensorInfo> inputs;
    int32_t axis;
    // Counted in items of the output, not in bytes.
    std::vector<uint64_t> offsets; // where each input's first item lands
};

TEST_F(QndDataOps, ConcatenationPlacesEachInputAtItsOffset)
{
    const auto nchw = [](std::initializer_list<unsigned int> dims) {
        return TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, dims);
    };
    // An input starts after the product of the sizes before it on the axis and behind it. Two
    // channels of 4 by 4 put the second input at 32, and so does one batch of 2 * 4 * 4. Along the
    // last axis the widths 4, 1 and 2 make rows of 7, so the starts are 0, 4 and 5.
    const ConcatCase cases[] = {
        {{nchw({1, 2, 4, 4}), nchw({1, 3, 4, 4})}, 1, {0, 32}},
        {{nchw({1, 2, 4, 4}), nchw({2, 2, 4, 4})}, 0, {0, 32}},
        {{nchw({1, 2, 3, 4}), nchw({1, 2, 3, 1}), nchw({1, 2, 3, 2})}, -1, {0, 4, 5}},
        {{nchw({1, 2, 4, 4})}, 1, {0}},
    };
    for (const ConcatCase& c : cases) {
        SCOPED_TRACE(c.axis);
        // The previous round moved the graph into its model, which is gone by now together with
        // its operations. The axis tensors can therefore be dropped, and the new ones are made on
        // the new environment.
        m_graph = QND::Graph<QND::Operation>();
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
        m_tensors.clear();
        QND::ConcatParams params;
        params.name = "c";
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = QND_LAYOUT_NCHW;
        params.axis = Axis(c.axis);
        std::vector<const QND::GraphNode<QND::Operation>*> nodes;
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            nodes.push_back(AddInput("x" + std::to_string(i), c.inputs[i]));
            // The tensors are listed in the same order as the nodes, and that order decides where
            // each input lands in the output.
            params.inputs.push_back(nodes.back()->GetOutput());
        }
        m_graph.AddNode(nodes, std::make_unique<QND::Brannox::ConcatOp>(params, m_env));
        QND::Brannox::Model model(std::move(m_graph), m_env);
        const char* outputs[] = {"c"};
        model.SetOutputNames(1, outputs);
        std::vector<std::unique_ptr<Tensor>> feeds;
        // The model is prepared twice to show that a second preparation rebuilds the kernels: a
        // list that was appended to would hold four entries for two inputs.
        for (int preparation = 0; preparation < 2; ++preparation) {
            ASSERT_EQ(Thrown([&] { model.Prepare(); }).first, QND_OK);
            const auto& op = dynamic_cast<const QND::Brannox::ConcatOp&>(*model.GetGraph().GetNode("c")->op);
            ASSERT_EQ(op.Kernels().size(), c.inputs.size()) << "one kernel per input at every preparation";
            // A lone input still has its entry in the list, but the entry is null.
            EXPECT_EQ(op.Kernels().front() == nullptr, c.inputs.size() == 1) << "a single input is copied whole";
            const TensorInfo out = dynamic_cast<const Tensor&>(*op.GetOutput()).Info();
            // The model is handed tensor handles, so the vector keeps the feeds alive through
            // Infer. They are replaced after the second preparation, not before it.
            feeds.clear();
            for (size_t i = 0; i < c.inputs.size(); ++i) {
                // Input i holds 1000 * (i + 1) plus the item's index. No input has more than 64
                // items, so the ranges cannot meet and a value tells both its input and its place
                // there.
                feeds.push_back(Filled(c.inputs[i], Series(c.inputs[i].NumItems(), 1000.0f * float(i + 1))));
                model.SetInput(("x" + std::to_string(i)).c_str(), feeds.back()->Handle());
            }
            // No input contains -1, so an output item that no copy reaches stays visible.
            auto result = Filled(out, std::vector<float>(out.NumItems(), -1.0f));
            model.SetOutput("c", result->Handle());
            ASSERT_EQ(Thrown([&] { model.Infer(); }).first, QND_OK);
            const std::vector<float> got = Values(*result);
            for (size_t i = 0; i < c.inputs.size(); ++i)
                EXPECT_EQ(got.at(c.offsets[i]), 1000.0f * float(i + 1)) << "input " << i;
            // Host reference: every output item along the axis comes from
            // the input covering it.
            const uint64_t axis = uint64_t(c.axis < 0 ? c.axis + 4 : c.axis);
            std::vector<float> expected(out.NumItems());
            for (uint64_t item = 0; item < out.NumItems(); ++item) {
                // The item number is taken apart from the last dimension, which varies fastest. In
                // the (1, 2, 3, 7) output, item 25 leaves 25 % 7 = 4 with 3 over, then 3 % 3 = 0
                // with 1 over, so the coordinates are (0, 1, 0, 4).
                uint64_t coord[4], rest = item;
                for (int k = 3; k >= 0; --k) {
                    coord[k] = rest % out.Dim(k);
                    rest /= out.Dim(k);
                }
                uint64_t start = 0;
                for (size_t i = 0; i < c.inputs.size(); ++i) {
                    const TensorInfo& in = c.inputs[i];
                    // Starts only grow, so the first input whose end lies beyond the coordinate is
                    // the one covering it. For item 25 input 0 ends at 4, and input 1 covers 4 to
                    // 5. Its local width position is 0, its index (0 * 2 + 1) * 3 = 3, and the
                    // expected value 2003.
                    if (coord[axis] < start + in.Dim(axis)) {
                        uint64_t local[4] = {coord[0], coord[1], coord[2], coord[3]};
                        local[axis] -= start;
                        const uint64_t index = ((local[0] * in.Dim(1) + local[1]) * in.Dim(2) + local[2]) * in.Dim(3) +
                                               local[3];
                        expected[item] = 1000.0f * float(i + 1) + float(index);
                        // Later inputs end beyond the coordinate too, so without leaving here they
                        // would overwrite the right value.
                        break;
                    }
                    start += in.Dim(axis);
                }
            }
            EXPECT_EQ(got, expected);
        }
    }
}

TEST_F(QndDataOps, ConcatenationChecksItsInputs)
{
    Tensor& a = *m_tensors.emplace_back(std::make_unique<Tensor>(m_env));
    a.SetInfo(TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 2, 4, 4}));
    Tensor& b = *m_tensors.emplace_back(std::make_unique<Tensor>(m_env));
    // The channel counts 2 and 3 may differ, since axis 1 is the one being joined. The widths 4
    // and 5 may not.
    b.SetInfo(TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 4, 5}));
    QND::ConcatParams params;
    params.name = "c";
    params.dtype = QND_DTYPE_FLOAT32;
    params.layout = QND_LAYOUT_NCHW;
    params.axis = Axis(1);
    params.inputs = {&a, &b};
    std::pair<_qnd_status, std::string> result;
    Planned(std::make_unique<QND::Brannox::ConcatOp>(params, m_env), &result);
    EXPECT_EQ(result.second, "Shapes do not match for all axes except 1: (float32, NCHW, [1, 2, 4, 4]) and "
                             "(float32, NCHW, [1, 3, 4, 5])");
    // Four dimensions have the axes 0 to 3, so 4 is refused here, although flattening accepts an
    // axis equal to the rank.
    params.axis = Axis(4);
    params.name = "c2";
    Planned(std::make_unique<QND::Brannox::ConcatOp>(params, m_env), &result);
    EXPECT_EQ(result.first, QND_ERROR_BAD_PARAMETER) << result.second;
}

} // namespace

namespace {

// Graphs of the C entries, run on the caller's queue.
class QndDataNets : public QndClTest::EntriesTest
{
protected:
    _qnd_op* Op(_qnd_op_desc desc)
    {
        // Stays null unless the call sets it. The check is an EXPECT because a fatal assertion
        // cannot be used in a function that returns a value.
        _qnd_op* op = nullptr;
        EXPECT_EQ(qndCreateOperation(m_graph, &desc, &op), QND_OK) << QndClTest::LastError();
        return op;
    }

    _qnd_op* Input(const char* name, const _qnd_tensor_info& info)
    {
        _qnd_op_desc desc{};
        desc.op_type = QND_OP_PLACEHOLDER;
        desc.name = name;
        desc.params.placeholder.tensor_info = info;
        return Op(desc);
    }

    _qnd_op* IntConstant(const char* name, const std::vector<int32_t>& values)
    {
        _qnd_op_desc desc{};
        desc.op_type = QND_OP_CONST;
        desc.name = name;
        desc.params.constant.tensor_info = {QND_DTYPE_INT32, QND_LAYOUT_C, {unsigned(values.size())}};
        // The description carries a bare pointer into the caller's vector, so the vector has to be
        // alive at least for the call.
        desc.params.constant.data = values.data();
        return Op(desc);
    }

    // A tensor over a caller's buffer of `bytes` bytes.
    _qnd_status OverBuffer(const _qnd_tensor_info& info, size_t bytes, _qnd_tensor** tensor)
    {
        cl_int status = CL_SUCCESS;
        cl_mem mem = clCreateBuffer(m_context, CL_MEM_READ_WRITE, bytes, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        const _qnd_status result = qndCreateTensorFromClBuffer(m_qnd, mem, &info, QndClTest::kReadWrite, tensor);
        // This function's reference is dropped whether or not a tensor was made. For the buffer to
        // live on, the tensor must hold a reference of its own.
        clReleaseMemObject(mem);
        // A failed creation adds nothing to the list, so it holds just tensors that exist.
        if (result == QND_OK)
            m_tensors.push_back(*tensor);
        return result;
    }
};

TEST_F(QndDataNets, ChannelLastInputThroughIdentityComesBackUnchanged)
{
    const _qnd_tensor_info info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 4, 4, 3}};
    _qnd_op_desc identity{};
    identity.op_type = QND_OP_IDENTITY;
    identity.name = "y";
    identity.params.unary.input = Input("x", info);
    Op(identity);
    _qnd_model* model = CreateModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(qndPrepareModel(model), QND_OK) << QndClTest::LastError();
    _qnd_tensor_info out{};
    // The output is reported in the caller's NHWC order, although the input check further down
    // describes the same data as NCHW inside the model.
    ASSERT_EQ(qndGetModelOutputInfo(model, "y", &out), QND_OK) << QndClTest::LastError();
    EXPECT_EQ(Printed(TensorInfo(out)), "(float32, NHWC, [1, 4, 4, 3])");

    const std::vector<unsigned char> input = QndClTest::FloatBytes(48, -3.0f);
    _qnd_tensor* x = NewTensor(info, input);
    _qnd_tensor* y = NewTensor(info, std::vector<unsigned char>(192, 0));
    ASSERT_EQ(qndSetModelInput(model, "x", x), QND_OK) << QndClTest::LastError();
    ASSERT_EQ(qndSetModelOutput(model, "y", y), QND_OK) << QndClTest::LastError();
    ASSERT_EQ(qndInfer(model), QND_OK) << QndClTest::LastError();
    EXPECT_EQ(Read(y), input);

    // The caller's buffer must hold exactly the input's bytes.
    _qnd_tensor* wrong = nullptr;
    // 48 floats need 192 bytes. A buffer of 191 is refused when the tensor is made. One of 193 is
    // large enough for a tensor and is refused when it is bound as the input, where the size has
    // to match exactly.
    EXPECT_NE(OverBuffer(info, 191, &wrong), QND_OK);
    ASSERT_EQ(OverBuffer(info, 193, &wrong), QND_OK) << QndClTest::LastError();
    EXPECT_EQ(qndSetModelInput(model, "x", wrong), QND_ERROR_INTERNAL);
    EXPECT_EQ(QndClTest::LastError(),
              "Bad input data size: 193, expected: 192, info: (float32, NCHW, [1, 3, 4, 4])");
    qndReleaseModel(model);
}

TEST_F(QndDataNets, StackOfHostShapes)
{
    struct Case
    {
        int32_t axis;
        bool floats;
        const char* error; // null: runs
    };
    // Axis 0 joins the one-dimensional shapes end to end: [2, 3] and [4] give [2, 3, 4]. Each
    // refused case changes one thing, the axis or the data type, and its message starts with the
    // operation's name and type.
    const Case cases[] = {
        {0, false, nullptr},
        {1, false, "s:Stack: Only axis = 0 is supported, got: 1"},
        {0, true, "s:Stack: Expected dtype: int32, got: float32"},
    };
    const std::vector<int32_t> first = {2, 3}, second = {4};
    const std::vector<float> float_values = {2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        // The operations of the last case live in the old graph. A new one lets the names a, b and
        // s be used again, and it takes the fixture's place for the graph CreateModel works on.
        qndReleaseGraph(m_graph);
        ASSERT_EQ(qndCreateGraph(&m_graph), QND_OK);
        _qnd_op* inputs[2];
        if (c.floats) {
            _qnd_op_desc desc{};
            desc.op_type = QND_OP_CONST;
            desc.name = "a";
            desc.params.constant.tensor_info = {QND_DTYPE_FLOAT32, QND_LAYOUT_C, {2}};
            desc.params.constant.data = float_values.data();
            inputs[0] = Op(desc);
            desc.name = "b";
            desc.params.constant.tensor_info = {QND_DTYPE_FLOAT32, QND_LAYOUT_C, {1}};
            // Starts at the third value, 4, so the two float constants have the same shapes and
            // numbers as the integer ones and differ in type alone.
            desc.params.constant.data = float_values.data() + 2;
            inputs[1] = Op(desc);
        } else {
            inputs[0] = IntConstant("a", first);
            inputs[1] = IntConstant("b", second);
        }
        _qnd_op_desc stack{};
        stack.op_type = QND_OP_STACK;
        stack.name = "s";
        stack.params.stack.num_inputs = 2;
        stack.params.stack.inputs = inputs;
        stack.params.stack.axis = c.axis;
        Op(stack);
        _qnd_model* model = CreateModel();
        ASSERT_NE(model, nullptr);
        // The refusals come from preparing: creating the operations and the model has to succeed
        // in each case.
        const _qnd_status prepared = qndPrepareModel(model);
        if (c.error) {
            EXPECT_EQ(prepared, QND_ERROR_INTERNAL);
            EXPECT_EQ(QndClTest::LastError(), c.error);
            qndReleaseModel(model);
            continue;
        }
        ASSERT_EQ(prepared, QND_OK) << QndClTest::LastError();
        const _qnd_tensor_info info = {QND_DTYPE_INT32, QND_LAYOUT_C, {3}};
        // All bits set read as -1 in each int32, which is not among the expected values, so an
        // output left unwritten fails.
        _qnd_tensor* s = NewTensor(info, std::vector<unsigned char>(12, 0xFF));
        ASSERT_EQ(qndSetModelOutput(model, "s", s), QND_OK) << QndClTest::LastError();
        ASSERT_EQ(qndInfer(model), QND_OK) << QndClTest::LastError();
        std::vector<int32_t> values(3);
        const std::vector<unsigned char> bytes = Read(s);
        std::memcpy(values.data(), bytes.data(), 12);
        EXPECT_EQ(values, (std::vector<int32_t>{2, 3, 4}));
        qndReleaseModel(model);
    }
}

} // namespace
