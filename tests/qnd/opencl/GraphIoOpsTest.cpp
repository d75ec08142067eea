// Graph inputs and outputs on PoCL: descriptions, the caller's buffer
// sizes, device copies, host writes and the failures of unbound buffers.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/Env.h"
#include "brannox/Tensor.h"
#include "brannox/ops/OutputOp.h"
#include "brannox/ops/PackOp.h"
#include "brannox/ops/PlaceholderOp.h"
#include "engine/Alloc.h"
#include "graph/Graph.h"
#include "ClTestSupport.h"
#include "Thrown.h"

namespace {

namespace CL = QND::Brannox::CL;
using QND::Brannox::Env;
using QND::Brannox::OutputOp;
using QND::Brannox::PlaceholderOp;
using QndTest::Thrown;
using IoTensor = QND::Brannox::Tensor;

// Holds placeholders in a graph and plans their memory through the environment's manager.
// Operations under test that are built outside the graph, such as OutputOp, share the environment
// but take no part in Plan.
class QndGraphIoOps : public QndClTest::DeviceTest
{
protected:
    void SetUp() override
    {
        QndClTest::DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_env = std::make_shared<Env>(Env(m_queue).WithMemoryManager());
    }

    // The graph takes ownership of the operation, and the raw pointer stays usable as long as the
    // graph keeps it. The node is also recorded so that Plan can reach it.
    PlaceholderOp* AddPlaceholder(const std::string& name)
    {
        QND::PlaceholderParams params;
        params.name = name;
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = QND_LAYOUT_NCHW;
        auto op = std::make_unique<PlaceholderOp>(params, m_env);
        PlaceholderOp* raw = op.get();
        m_nodes.push_back(m_graph.AddNode({}, std::move(op)));
        return raw;
    }

    // Init of every node inside its planning step, then the commit.
    void Plan()
    {
        auto& manager = *m_env->MemoryManager();
        for (const auto* node : m_nodes) {
            // Init runs between these two calls so that the memory it asks for falls within this
            // node's step. Nodes are visited in the order they were added.
            manager.BeforeAlloc(*node, false);
            node->op->Init();
            manager.AfterAlloc(*node);
        }
        // The commit follows the last node, so produced buffers are read only after Plan has
        // returned.
        manager.CommitAllocs(m_graph);
    }

    // A caller's buffer of `bytes` bytes holding `values` from its start.
    std::unique_ptr<IoTensor> CallerBuffer(size_t bytes, const std::vector<float>& values = {})
    {
        auto tensor = std::make_unique<IoTensor>(m_env);
        tensor->buffer = std::make_shared<CL::Buffer>(m_env->Context(), bytes);
        // Bytes not covered by values hold 0xAB, which lets a test see whether an operation wrote
        // past its data. The values must fit: their count times four may not exceed bytes.
        std::vector<unsigned char> fill(bytes, 0xAB);
        if (!values.empty())
            std::memcpy(fill.data(), values.data(), values.size() * sizeof(float));
        // The write is blocking because the fill vector is gone once this function returns.
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, *tensor->buffer, CL_TRUE, 0, bytes, fill.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        return tensor;
    }

    std::vector<unsigned char> Read(const CL::Buffer& buffer)
    {
        // Run may return with its commands still queued, so they are finished before the contents
        // are read.
        m_queue.Finish();
        std::vector<unsigned char> bytes(buffer.NumBytes());
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, buffer, CL_TRUE, 0, bytes.size(), bytes.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        return bytes;
    }

    std::shared_ptr<Env> m_env;
    // Declared after the environment, so the graph and its operations are destroyed first. The
    // node pointers below do not own anything.
    QND::Graph<QND::Operation> m_graph;
    std::vector<const QND::GraphNode<QND::Operation>*> m_nodes;
};

// Neighbours differ by an exact 0.5, so a value in the wrong place is noticed: Ramp(48) runs from
// -7 to 16.5.
std::vector<float> Ramp(size_t n)
{
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = 0.5f * float(i) - 7.0f;
    return values;
}

TEST_F(QndGraphIoOps, ChannelFirstInputAndOutputCopyExactly)
{
    PlaceholderOp* input = AddPlaceholder("x");
    // Init depends on SetInputInfo having been called; Plan below calls Init again once the
    // description is there.
    EXPECT_EQ(Thrown([&] { input->Init(); }), std::make_pair(QND_ERROR_INTERNAL, std::string("Info has not been set up")));
    const QND::TensorInfo info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 4, 4});
    input->SetInputInfo(info);
    ASSERT_NO_THROW(Plan());
    ASSERT_NO_THROW(input->Prepare());
    const auto& produced = dynamic_cast<const IoTensor&>(*input->GetOutput());
    EXPECT_EQ(produced.Info(), info);
    // 1 * 3 * 4 * 4 gives 48 floats, which take 192 bytes.
    EXPECT_EQ(produced.GetBuffer().NumBytes(), 192u);

    EXPECT_EQ(Thrown([&] { input->Run(); }).second, "Data have not been fed");
    // One byte short of the need, to test the edge of the size check.
    auto small = CallerBuffer(191);
    EXPECT_EQ(Thrown([&] { input->SetInput(*small); }),
              std::make_pair(QND_ERROR_INTERNAL,
                             std::string("Bad input data size: 191, expected: 192, info: (float32, NCHW, [1, 3, 4, 4])")));
    // The refused buffer was not kept: Run still reports that nothing was fed.
    EXPECT_EQ(Thrown([&] { input->Run(); }).second, "Data have not been fed");

    const std::vector<float> values = Ramp(48);
    auto caller = CallerBuffer(192, values);
    ASSERT_NO_THROW(input->SetInput(*caller));
    ASSERT_NO_THROW(input->Run());
    std::vector<unsigned char> expected(192);
    std::memcpy(expected.data(), values.data(), 192);
    EXPECT_EQ(Read(produced.GetBuffer()), expected);

    QND::OutputParams params;
    params.name = "x";
    params.dtype = QND_DTYPE_FLOAT32;
    // The output reads the placeholder's own tensor, so the bytes checked at its end have passed
    // through both operations. No layout is requested here, and the description comes out
    // unchanged.
    params.input = input->GetOutput();
    OutputOp output(params, m_env);
    EXPECT_STREQ(output.Type(), "Output");
    ASSERT_NO_THROW(output.Init());
    ASSERT_NO_THROW(output.Prepare());
    EXPECT_EQ(dynamic_cast<const IoTensor&>(*output.GetOutput()).Info(), info);
    EXPECT_EQ(Thrown([&] { output.Run(); }), std::make_pair(QND_ERROR_INTERNAL, std::string("Output buffer is not set")));
    auto result = CallerBuffer(192);
    output.SetOutput(*result);
    ASSERT_NO_THROW(output.Run());
    EXPECT_EQ(Read(result->GetBuffer()), expected);

    // A new preparation forgets the bound output buffer.
    ASSERT_NO_THROW(output.Init());
    EXPECT_EQ(Thrown([&] { output.Run(); }).second, "Output buffer is not set");

    // The input keeps its buffer across preparations; one prepared for
    // other sizes refuses it instead of copying past the output.
    m_env->MemoryManager()->ReleaseAllocs();
    // The caller's 192-byte buffer stays bound, as SetInput is not called again. The new shape
    // needs 1 * 1 * 4 * 4 floats, or 64 bytes, so the check in Run has to catch the mismatch.
    input->SetInputInfo(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 1, 4, 4}));
    ASSERT_NO_THROW(Plan());
    EXPECT_EQ(Thrown([&] { input->Run(); }).second,
              "Bad input data size: 192, expected: 64, info: (float32, NCHW, [1, 1, 4, 4])");
}

TEST_F(QndGraphIoOps, HostValuesAreWrittenIntoTheCallersBuffer)
{
    IoTensor shape(m_env);
    shape.name = "shape";
    shape.SetInfo(QND::TensorInfo(QND_DTYPE_INT32, QND_LAYOUT_C, {3}));
    const int32_t values[] = {1, 224, -3};
    // The tensor has host values and no device buffer, so Run must write from host memory instead
    // of copying between buffers.
    shape.host_data.resize(sizeof values);
    std::memcpy(shape.host_data.data(), values, sizeof values);

    QND::OutputParams params;
    params.name = "shape";
    params.dtype = QND_DTYPE_INT32;
    params.input = &shape;
    OutputOp output(params, m_env);
    ASSERT_NO_THROW(output.Init());
    // Three int32 values take 12 bytes; the 4 spare ones show that a larger output buffer is
    // accepted and its tail left alone.
    auto result = CallerBuffer(16);
    output.SetOutput(*result);
    ASSERT_NO_THROW(output.Run());
    const std::vector<unsigned char> bytes = Read(result->GetBuffer());
    EXPECT_EQ(std::memcmp(bytes.data(), values, sizeof values), 0);
    EXPECT_EQ(bytes[12], 0xAB); // past the values the buffer keeps its bytes

    // A caller's buffer too small for the description is refused, not overrun.
    auto small = CallerBuffer(8);
    // SetOutput takes the short buffer without complaint; the size is compared in Run.
    output.SetOutput(*small);
    EXPECT_EQ(Thrown([&] { output.Run(); }).second,
              "Output buffer is too small: 8, expected: 12, info: (int32, C, [3])");
}

TEST_F(QndGraphIoOps, ChannelLastDataIsConvertedBothWays)
{
    PlaceholderOp* input = AddPlaceholder("x");
    // The caller describes channel-last data, while the operation's own tensor is channel-first,
    // so dimensions {1, 4, 4, 3} become [1, 3, 4, 4].
    input->SetInputInfo(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 4, 4, 3}));
    ASSERT_NO_THROW(Plan());
    const auto& produced = dynamic_cast<const IoTensor&>(*input->GetOutput());
    EXPECT_EQ(QndTest::Printed(produced.Info()), "(float32, NCHW, [1, 3, 4, 4])");
    ASSERT_NO_THROW(input->Prepare());
    auto small = CallerBuffer(191);
    EXPECT_EQ(Thrown([&] { input->SetInput(*small); }).second,
              "Bad input data size: 191, expected: 192, info: (float32, NCHW, [1, 3, 4, 4])");
    const std::vector<float> values = Ramp(48);
    auto caller = CallerBuffer(192, values);
    ASSERT_NO_THROW(input->SetInput(*caller));
    ASSERT_NO_THROW(input->Run());
    std::vector<float> channel_first(48);
    const std::vector<unsigned char> bytes = Read(produced.GetBuffer());
    std::memcpy(channel_first.data(), bytes.data(), bytes.size());
    // With y = 1, x = 2 and c = 1, element (1 * 4 + 1) * 4 + 2 = 22 of the result must equal
    // element (1 * 4 + 2) * 3 + 1 = 19 of the input, which is 2.5.
    for (size_t y = 0; y < 4; ++y)
        for (size_t x = 0; x < 4; ++x)
            for (size_t c = 0; c < 3; ++c)
                EXPECT_EQ(channel_first[(c * 4 + y) * 4 + x], values[(y * 4 + x) * 3 + c]) << y << x << c;

    // Asked for NHWC, the output converts back into the caller's order.
    QND::OutputParams params;
    params.name = "x";
    params.dtype = QND_DTYPE_FLOAT32;
    params.layout = QND_LAYOUT_NHWC;
    params.input = input->GetOutput();
    OutputOp output(params, m_env);
    ASSERT_NO_THROW(output.Init());
    EXPECT_EQ(QndTest::Printed(dynamic_cast<const IoTensor&>(*output.GetOutput()).Info()),
              "(float32, NHWC, [1, 4, 4, 3])");
    ASSERT_NO_THROW(output.Prepare());
    auto result = CallerBuffer(192);
    output.SetOutput(*result);
    // The counters are cleared right before Run, so kernels and copies from the input side and
    // from preparation do not count.
    CL::Calls::Reset();
    ASSERT_NO_THROW(output.Run());
    // One kernel and no buffer copy mean the conversion writes straight into the caller's buffer,
    // without an intermediate one.
    EXPECT_EQ(CL::Calls::Count(CL::Call::clEnqueueNDRangeKernel), 1u);
    EXPECT_EQ(CL::Calls::Count(CL::Call::clEnqueueCopyBuffer), 0u);
    EXPECT_EQ(CL::Calls::Count(CL::Call::clFlush), 1u);
    std::vector<unsigned char> expected(192);
    std::memcpy(expected.data(), values.data(), 192);
    EXPECT_EQ(Read(result->GetBuffer()), expected);

    // HWC has no batch dimension, and Init refuses it even though the batch here is 1.
    params.layout = QND_LAYOUT_HWC;
    OutputOp hwc(params, m_env);
    EXPECT_EQ(Thrown([&] { hwc.Init(); }).second, "Cannot convert NCHW layout to HWC");
}

// Int32 host tensors of layout C with the given values.
class QndPackOp : public QndGraphIoOps
{
protected:
    // A layout other than C gets a leading dimension of 1, so {1, 2} with NC has shape [1, 2]. The
    // int32 bytes are stored as they are for other types too, which is enough for tests of the
    // type check. The returned pointer stays valid as m_host grows, because only the owning
    // pointers move.
    const IoTensor* Host(const std::vector<int32_t>& values, _qnd_data_layout layout = QND_LAYOUT_C,
                         _qnd_dtype dtype = QND_DTYPE_INT32)
    {
        auto tensor = std::make_unique<IoTensor>(m_env);
        tensor->SetInfo(layout == QND_LAYOUT_C ? QND::TensorInfo(dtype, layout, {values.size()})
                                               : QND::TensorInfo(dtype, layout, {1u, unsigned(values.size())}));
        tensor->host_data.resize(values.size() * 4);
        std::memcpy(tensor->host_data.data(), values.data(), tensor->host_data.size());
        m_host.push_back(std::move(tensor));
        return m_host.back().get();
    }

    // Gives the status and message of Init, with QND_OK when nothing was thrown. The operation
    // stays in m_pack for inspection until the next call replaces it, which also ends references
    // to its output.
    std::pair<_qnd_status, std::string> Pack(std::vector<const QND::Tensor*> inputs, int32_t axis = 0,
                                             _qnd_dtype dtype = QND_DTYPE_INT32)
    {
        QND::StackParams params;
        params.name = "stack";
        params.dtype = dtype;
        params.layout = QND_LAYOUT_C;
        params.inputs = std::move(inputs);
        params.axis = axis;
        m_pack = std::make_unique<QND::Brannox::PackOp>(params, m_env);
        return Thrown([&] { m_pack->Init(); });
    }

    // Declared before m_pack, so the operation is destroyed before the inputs it was given.
    std::vector<std::unique_ptr<IoTensor>> m_host;
    std::unique_ptr<QND::Brannox::PackOp> m_pack;
};

TEST_F(QndPackOp, StacksHostValuesInOrder)
{
    // Inputs of lengths 2 and 1 are joined end to end into 3 elements; no new dimension is added.
    ASSERT_EQ(Pack({Host({2, 3}), Host({4})}).first, QND_OK);
    EXPECT_STREQ(m_pack->Type(), "Stack");
    const auto& out = dynamic_cast<const IoTensor&>(*m_pack->GetOutput());
    EXPECT_EQ(QndTest::Printed(out.Info()), "(int32, C, [3])");
    std::vector<int32_t> values(3);
    ASSERT_EQ(out.host_data.size(), 12u);
    std::memcpy(values.data(), out.host_data.data(), 12);
    EXPECT_EQ(values, (std::vector<int32_t>{2, 3, 4}));
    // The result stays in host memory, with no device buffer made for it.
    EXPECT_EQ(out.buffer, nullptr);

    const auto* on_device = Host({5});
    // This must directly follow the Host call, since back() is the tensor just made. It keeps its
    // description but loses its host values, which is what the last case needs.
    m_host.back()->host_data.clear();
    struct Case
    {
        std::vector<const QND::Tensor*> inputs;
        int32_t axis;
        _qnd_dtype dtype;
        std::string message; // its beginning
    };
    // Apart from the fault it tests, a case is otherwise valid. In the layout and residence cases
    // the faulty tensor comes second, so checking the first input alone would miss it.
    const std::vector<Case> cases = {
        {{Host({1})}, 1, QND_DTYPE_INT32, "Only axis = 0 is supported, got: 1"},
        {{Host({1})}, 0, QND_DTYPE_FLOAT32, "Expected dtype: int32, got: float32"},
        {{Host({1}), Host({1, 2}, QND_LAYOUT_NC)}, 0, QND_DTYPE_INT32, "Tensor data layout is not "},
        {{Host({1}, QND_LAYOUT_C, QND_DTYPE_FLOAT32)}, 0, QND_DTYPE_INT32, "Tensor data type is not "},
        {{Host({1}), on_device}, 0, QND_DTYPE_INT32, "Input data must reside on host"},
    };
    for (const Case& c : cases) {
        const auto [status, message] = Pack(c.inputs, c.axis, c.dtype);
        EXPECT_EQ(status, QND_ERROR_INTERNAL) << c.message;
        // Searching backwards from position 0 can match only at the start, so the rest of the
        // message is free to vary.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}

} // namespace
