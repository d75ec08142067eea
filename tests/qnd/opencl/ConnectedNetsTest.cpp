// Whole networks through the C entries on PoCL: published ONNX test models
// against their stored outputs, and two networks joined by the connector
// against the composition of their functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "NetsTest.h"
#include "OnnxModels.h"
#include "onnx/onnx.pb.h"

namespace {

using QndClTest::LastError;

using QndConnectedNets = QndClTest::NetsTest;

std::vector<float> FloatsOf(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    onnx::TensorProto tensor;
    if (!tensor.ParseFromIstream(&stream) || tensor.data_type() != onnx::TensorProto::FLOAT)
        return {};
    if (!tensor.raw_data().empty()) {
        std::vector<float> values(tensor.raw_data().size() / sizeof(float));
        std::memcpy(values.data(), tensor.raw_data().data(), values.size() * sizeof(float));
        return values;
    }
    return {tensor.float_data().begin(), tensor.float_data().end()};
}

TEST_F(QndConnectedNets, PublishedModelsMatchTheirStoredOutputs)
{
    const std::filesystem::path root = "/usr/share/libonnx-testdata/data";
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "libonnx-testdata is not installed";
    for (const char* name : {"node/test_relu", "node/test_sigmoid", "node/test_tanh",
                             "node/test_neg", "node/test_exp", "pytorch-converted/test_ReLU",
                             "pytorch-converted/test_Sigmoid", "pytorch-converted/test_Tanh",
                             "pytorch-converted/test_Conv2d_no_bias"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path dir = root / name;
        const std::vector<float> input = FloatsOf(dir / "test_data_set_0" / "input_0.pb");
        const std::vector<float> expected = FloatsOf(dir / "test_data_set_0" / "output_0.pb");
        ASSERT_FALSE(input.empty());
        ASSERT_FALSE(expected.empty());
        _qnd_model* model = nullptr;
        ASSERT_EQ(qndLoadModel(m_qnd, (dir / "model.onnx").c_str(), &model), QND_OK) << LastError();
        const std::vector<float> got = Run(model, input, true);
        qndReleaseModel(model);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], 1e-4) << i;
    }
}

TEST_F(QndConnectedNets, JoinedNetworkComputesTheComposition)
{
    // Head: u = relu(x) + b, b a constant. Tail: t2 = sigmoid(in) * in, so
    // the tail input has two consumers, both of which must read u.
    std::vector<float> bias(24);
    for (size_t i = 0; i < bias.size(); ++i)
        bias[i] = 0.1f * float(i % 5) - 0.2f;
    QndTest::OnnxModel head;
    head.Input("x", {1, 2, 3, 4});
    head.FloatInitializer("b", {1, 2, 3, 4}, bias);
    head.Node("Relu", {"x"}, {"h1"}, "h1");
    head.Node("Add", {"h1", "b"}, {"h2"}, "h2");
    head.Graph().add_output()->set_name("h2");
    QndTest::OnnxModel tail;
    tail.Input("in", {1, 2, 3, 4});
    tail.Node("Sigmoid", {"in"}, {"t1"}, "t1");
    tail.Node("Mul", {"t1", "in"}, {"t2"}, "t2");
    tail.Graph().add_output()->set_name("t2");

    _qnd_graph* headGraph = Graph(head);
    _qnd_graph* tailGraph = Graph(tail);
    ASSERT_TRUE(headGraph && tailGraph);
    _qnd_graph* joined = nullptr;
    ASSERT_EQ(qndConnectGraphs(headGraph, tailGraph, "in", &joined), QND_OK) << LastError();
    qndReleaseGraph(headGraph);
    qndReleaseGraph(tailGraph);

    size_t inputs = 0, outputs = 0;
    ASSERT_EQ(qndGetGraphNumInputs(joined, &inputs), QND_OK);
    ASSERT_EQ(qndGetGraphNumOutputs(joined, &outputs), QND_OK);
    EXPECT_EQ(inputs, 1u);
    EXPECT_EQ(outputs, 1u);

    _qnd_model* model = nullptr;
    ASSERT_EQ(qndCreateModelFromGraph(m_qnd, joined, &model), QND_OK) << LastError();
    qndReleaseGraph(joined);
    std::vector<float> input(24);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = -3.0f + 0.25f * float(i);
    const std::vector<float> got = Run(model, input);
    qndReleaseModel(model);
    ASSERT_EQ(got.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        const double u = std::max(0.0, double(input[i])) + double(bias[i]);
        EXPECT_NEAR(got[i], u / (1.0 + std::exp(-u)), 1e-5) << input[i];
    }
}

} // namespace
