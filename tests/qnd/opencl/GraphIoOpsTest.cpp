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
            manager.BeforeAlloc(*node, false);
            node->op->Init();
            manager.AfterAlloc(*node);
        }
        manager.CommitAllocs(m_graph);
    }

    // A caller's buffer of `bytes` bytes holding `values` from its start.
    std::unique_ptr<IoTensor> CallerBuffer(size_t bytes, const std::vector<float>& values = {})
    {
        auto tensor = std::make_unique<IoTensor>(m_env);
        tensor->buffer = std::make_shared<CL::Buffer>(m_env->Context(), bytes);
        std::vector<unsigned char> fill(bytes, 0xAB);
        if (!values.empty())
            std::memcpy(fill.data(), values.data(), values.size() * sizeof(float));
        EXPECT_EQ(clEnqueueWriteBuffer(m_queue, *tensor->buffer, CL_TRUE, 0, bytes, fill.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        return tensor;
    }

    std::vector<unsigned char> Read(const CL::Buffer& buffer)
    {
        m_queue.Finish();
        std::vector<unsigned char> bytes(buffer.NumBytes());
        EXPECT_EQ(clEnqueueReadBuffer(m_queue, buffer, CL_TRUE, 0, bytes.size(), bytes.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        return bytes;
    }

    std::shared_ptr<Env> m_env;
    QND::Graph<QND::Operation> m_graph;
    std::vector<const QND::GraphNode<QND::Operation>*> m_nodes;
};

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
    EXPECT_EQ(Thrown([&] { input->Init(); }), std::make_pair(QND_ERROR_INTERNAL, std::string("Info has not been set up")));
    const QND::TensorInfo info(QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 4, 4});
    input->SetInputInfo(info);
    ASSERT_NO_THROW(Plan());
    ASSERT_NO_THROW(input->Prepare());
    const auto& produced = dynamic_cast<const IoTensor&>(*input->GetOutput());
    EXPECT_EQ(produced.Info(), info);
    EXPECT_EQ(produced.GetBuffer().NumBytes(), 192u);

    EXPECT_EQ(Thrown([&] { input->Run(); }).second, "Data have not been fed");
    auto small = CallerBuffer(191);
    EXPECT_EQ(Thrown([&] { input->SetInput(*small); }),
              std::make_pair(QND_ERROR_INTERNAL,
                             std::string("Bad input data size: 191, expected: 192, info: (float32, NCHW, [1, 3, 4, 4])")));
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
    shape.host_data.resize(sizeof values);
    std::memcpy(shape.host_data.data(), values, sizeof values);

    QND::OutputParams params;
    params.name = "shape";
    params.dtype = QND_DTYPE_INT32;
    params.input = &shape;
    OutputOp output(params, m_env);
    ASSERT_NO_THROW(output.Init());
    auto result = CallerBuffer(16);
    output.SetOutput(*result);
    ASSERT_NO_THROW(output.Run());
    const std::vector<unsigned char> bytes = Read(result->GetBuffer());
    EXPECT_EQ(std::memcmp(bytes.data(), values, sizeof values), 0);
    EXPECT_EQ(bytes[12], 0xAB); // past the values the buffer keeps its bytes

    // A caller's buffer too small for the description is refused, not overrun.
    auto small = CallerBuffer(8);
    output.SetOutput(*small);
    EXPECT_EQ(Thrown([&] { output.Run(); }).second,
              "Output buffer is too small: 8, expected: 12, info: (int32, C, [3])");
}

TEST_F(QndGraphIoOps, ChannelLastDataNeedsTheConversionKernel)
{
    PlaceholderOp* input = AddPlaceholder("x");
    input->SetInputInfo(QND::TensorInfo(QND_DTYPE_FLOAT32, QND_LAYOUT_NHWC, {1, 4, 4, 3}));
    ASSERT_NO_THROW(Plan());
    EXPECT_EQ(QndTest::Printed(dynamic_cast<const IoTensor&>(*input->GetOutput()).Info()),
              "(float32, NCHW, [1, 3, 4, 4])");
    EXPECT_EQ(Thrown([&] { input->Prepare(); }).first, QND_ERROR_UNSUPPORTED);

    QND::OutputParams params;
    params.name = "x";
    params.layout = QND_LAYOUT_HWC;
    params.input = input->GetOutput();
    OutputOp output(params, m_env);
    EXPECT_EQ(Thrown([&] { output.Init(); }).second, "Cannot convert NCHW layout to HWC");
}

} // namespace
