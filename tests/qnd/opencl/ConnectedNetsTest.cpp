// Whole networks through the C entries on PoCL: published ONNX test models
// against their stored outputs, two networks joined by the connector
// against the composition of their functions, and a TensorFlow network
// against its ONNX twin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "SmallCnn.h"
#include "onnx/onnx.pb.h"

namespace {

using QndClTest::LastError;

using QndConnectedNets = QndClTest::NetsTest;

// An empty result stands for a file that does not parse or a tensor that is not FLOAT. Callers
// must check for it, as the published-model test does before loading the model.
std::vector<float> FloatsOf(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    onnx::TensorProto tensor;
    if (!tensor.ParseFromIstream(&stream) || tensor.data_type() != onnx::TensorProto::FLOAT)
        return {};
    // ONNX keeps tensor values either as packed bytes in raw_data or as the repeated float_data
    // field. The bytes are copied with memcpy because a string's buffer need not be aligned for
    // float; 24 bytes give 6 values. Raw data is little-endian, so the plain copy expects a host
    // of the same order.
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
                             "pytorch-converted/test_Conv2d", "pytorch-converted/test_Conv2d_strided",
                             "pytorch-converted/test_Conv2d_padding", "pytorch-converted/test_Conv2d_no_bias",
                             "pytorch-converted/test_AvgPool2d", "pytorch-converted/test_MaxPool2d"}) {
        // Adds the model's name to every failure message in this pass of the loop, since the
        // assertions themselves show only numbers.
        SCOPED_TRACE(name);
        const std::filesystem::path dir = root / name;
        const std::vector<float> input = FloatsOf(dir / "test_data_set_0" / "input_0.pb");
        const std::vector<float> expected = FloatsOf(dir / "test_data_set_0" / "output_0.pb");
        // An unreadable test file stops the test here, rather than showing up later as a size
        // mismatch that looks like a wrong network result.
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
    // The bias runs through -0.2, -0.1, 0, 0.1, 0.2 and starts again at i = 5. Its negative values
    // let u drop below zero although relu cannot, so reading h1 instead of u would change the
    // result.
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
    // The name "in" picks the tail input that the head's output replaces.
    ASSERT_EQ(qndConnectGraphs(headGraph, tailGraph, "in", &joined), QND_OK) << LastError();
    qndReleaseGraph(headGraph);
    qndReleaseGraph(tailGraph);

    // After the join only x may remain as input and t2 as output. A count of 2 would mean that the
    // tail's "in" or the head's h2 was still exposed.
    size_t inputs = 0, outputs = 0;
    ASSERT_EQ(qndGetGraphNumInputs(joined, &inputs), QND_OK);
    ASSERT_EQ(qndGetGraphNumOutputs(joined, &outputs), QND_OK);
    EXPECT_EQ(inputs, 1u);
    EXPECT_EQ(outputs, 1u);

    _qnd_model* model = nullptr;
    ASSERT_EQ(qndCreateModelFromGraph(m_qnd, joined, &model), QND_OK) << LastError();
    qndReleaseGraph(joined);
    // The inputs go from -3.0 to 2.75 in steps of 0.25 and cross zero at i = 12, so both branches
    // of relu are used.
    std::vector<float> input(24);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = -3.0f + 0.25f * float(i);
    const std::vector<float> got = Run(model, input);
    qndReleaseModel(model);
    ASSERT_EQ(got.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        // For i = 0, x = -3 gives relu 0, and the bias -0.2 makes u = -0.2. The output is then
        // -0.2 / (1 + e^0.2), about -0.090. The same u goes into both factors, as in the tail.
        const double u = std::max(0.0, double(input[i])) + double(bias[i]);
        EXPECT_NEAR(got[i], u / (1.0 + std::exp(-u)), 1e-5) << input[i];
    }
}

// A TensorFlow convolutional network in protobuf text (channel-last input,
// HWIO filters, Conv2D, BiasAdd, Relu6, MaxPool) and its ONNX twin
// (channel-first input, OIHW filters, Conv with bias, Clip, MaxPool) with the
// same values compute the same function.
constexpr int kTwinSide = 8, kTwinIn = 2, kTwinOut = 3;

std::string FloatList(const std::vector<float>& values)
{
    std::string text;
    char number[32];
    for (float value : values) {
        // Nine significant digits bring a float back exactly, so both networks get identical
        // weights. The longest text, such as -1.17549435e-38 after the 12-character prefix, takes
        // 28 bytes with its terminator and fits the buffer. The leading blank separates the
        // entries.
        std::snprintf(number, sizeof number, " float_val: %.9g", double(value));
        text += number;
    }
    return text;
}

std::string TwinTfText(const std::vector<float>& hwio, const std::vector<float>& bias)
{
    // The sizes in this text are literals and must agree with kTwinSide, kTwinIn and kTwinOut: 8x8
    // pixels, 2 channels in, 3 out. The weights need 3 * 3 * 2 * 3 = 54 values in HWIO order, the
    // bias 3. Changing a constant alone would leave the text describing another network.
    return R"(node {
  name: "x" op: "Placeholder"
  attr { key: "dtype" value { type: DT_FLOAT } }
  attr { key: "shape" value { shape { dim { size: -1 } dim { size: 8 } dim { size: 8 } dim { size: 2 } } } }
}
node {
  name: "conv/weights" op: "Const"
  attr { key: "dtype" value { type: DT_FLOAT } }
  attr { key: "value" value { tensor { dtype: DT_FLOAT
    tensor_shape { dim { size: 3 } dim { size: 3 } dim { size: 2 } dim { size: 3 } })" +
           FloatList(hwio) + R"( } } }
}
node {
  name: "conv" op: "Conv2D" input: "x" input: "conv/weights"
  attr { key: "T" value { type: DT_FLOAT } }
  attr { key: "padding" value { s: "SAME" } }
  attr { key: "strides" value { list { i: 1 i: 1 i: 1 i: 1 } } }
  attr { key: "data_format" value { s: "NHWC" } }
}
node {
  name: "bias" op: "Const"
  attr { key: "dtype" value { type: DT_FLOAT } }
  attr { key: "value" value { tensor { dtype: DT_FLOAT tensor_shape { dim { size: 3 } })" +
           FloatList(bias) + R"( } } }
}
node { name: "biased" op: "BiasAdd" input: "conv" input: "bias" }
node { name: "r6" op: "Relu6" input: "biased" }
node {
  name: "pool" op: "MaxPool" input: "r6"
  attr { key: "ksize" value { list { i: 1 i: 2 i: 2 i: 1 } } }
  attr { key: "strides" value { list { i: 1 i: 2 i: 2 i: 1 } } }
  attr { key: "padding" value { s: "VALID" } }
}
)";
}

TEST_F(QndConnectedNets, TensorFlowNetEqualsItsOnnxTwin)
{
    const std::vector<float> hwio = QndTest::SmallCnn::Values(size_t(9) * kTwinIn * kTwinOut, 11, 0.8f);
    const std::vector<float> bias = {0.5f, -1.0f, 2.0f};
    std::vector<float> oihw(hwio.size());
    // Reorders the filter from HWIO to OIHW. For h = 1, w = 2, i = 1, o = 2 the value moves from
    // ((1 * 3 + 2) * 2 + 1) * 3 + 2 = 35 to ((2 * 2 + 1) * 3 + 1) * 3 + 2 = 50.
    for (int h = 0; h < 3; ++h)
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < kTwinIn; ++i)
                for (int o = 0; o < kTwinOut; ++o)
                    oihw[((o * kTwinIn + i) * 3 + h) * 3 + w] = hwio[((h * 3 + w) * kTwinIn + i) * kTwinOut + o];
    // Inputs large enough for Relu6 to cut at both ends.
    const size_t pixels = size_t(kTwinSide) * kTwinSide;
    const std::vector<float> nchw = QndTest::SmallCnn::Values(pixels * kTwinIn, 12, 3.0f);
    std::vector<float> nhwc(nchw.size());
    // The same pixels in channel-last order: with 64 pixels per channel, channel 1 of pixel 10
    // moves from 74 to 21.
    for (size_t c = 0; c < size_t(kTwinIn); ++c)
        for (size_t p = 0; p < pixels; ++p)
            nhwc[p * kTwinIn + c] = nchw[c * pixels + p];

    const std::string text = TwinTfText(hwio, bias);
    _qnd_model* tf = nullptr;
    ASSERT_EQ(qndLoadModelFromBuffer(m_qnd, text.data(), text.size(), QND_GRAPH_FORMAT_TF_TEXT, &tf), QND_OK)
        << LastError();
    const std::vector<float> fromTf = Run(tf, nhwc, true);
    const char* outName = nullptr;
    _qnd_tensor_info outInfo{};
    // The output is looked up by the name the model itself reports. Both queries come before the
    // release, while the model that supplied the name still exists.
    ASSERT_EQ(qndGetModelOutputNames(tf, 1, &outName), QND_OK);
    ASSERT_EQ(qndGetModelOutputInfo(tf, outName, &outInfo), QND_OK);
    qndReleaseModel(tf);
    // The comparison at the end indexes fromTf as channel-last, so the layout the model reports
    // has to say the same.
    EXPECT_EQ(outInfo.layout, QND_LAYOUT_NHWC);

    QndTest::OnnxModel twin;
    twin.Input("x", {1, kTwinIn, kTwinSide, kTwinSide});
    twin.FloatInitializer("w", {kTwinOut, kTwinIn, 3, 3}, oihw);
    twin.FloatInitializer("b", {kTwinOut}, bias);
    onnx::NodeProto& conv = twin.Node("Conv", {"x", "w", "b"}, {"conv"}, "conv");
    QndTest::Ints(conv, "kernel_shape", {3, 3});
    QndTest::Ints(conv, "strides", {1, 1});
    // One pixel of padding on each side equals TensorFlow's SAME for a 3x3 filter with stride 1: 8
    // + 2 - 3 + 1 = 8, so the size is kept.
    QndTest::Ints(conv, "pads", {1, 1, 1, 1});
    onnx::NodeProto& clip = twin.Node("Clip", {"conv"}, {"r6"}, "r6");
    // Clip takes its limits as attributes here, the form used before ONNX operator set 11 turned
    // them into inputs. The limits 0 and 6 make it equal to Relu6.
    QndTest::Float(clip, "min", 0.0f);
    QndTest::Float(clip, "max", 6.0f);
    onnx::NodeProto& pool = twin.Node("MaxPool", {"r6"}, {"pool"}, "pool");
    QndTest::Ints(pool, "kernel_shape", {2, 2});
    QndTest::Ints(pool, "strides", {2, 2});
    twin.Graph().add_output()->set_name("pool");
    const std::string bytes = twin.Binary();
    _qnd_model* onnxModel = nullptr;
    ASSERT_EQ(qndLoadModelFromBuffer(m_qnd, bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &onnxModel),
              QND_OK)
        << LastError();
    const std::vector<float> fromOnnx = Run(onnxModel, nchw);
    qndReleaseModel(onnxModel);

    // Pooling 2x2 with stride 2 turns 8x8 into 4x4, so there are 16 pixels per channel and 48
    // values in all.
    const size_t half = size_t(kTwinSide / 2) * (kTwinSide / 2);
    ASSERT_EQ(fromTf.size(), half * kTwinOut);
    ASSERT_EQ(fromOnnx.size(), fromTf.size());
    size_t low = 0, high = 0;
    for (size_t c = 0; c < size_t(kTwinOut); ++c) {
        for (size_t p = 0; p < half; ++p) {
            // One value, two positions: for channel 1 and pixel 5 the ONNX output is read at 1 *
            // 16 + 5 = 21 and the TensorFlow output at 5 * 3 + 1 = 16.
            const float expected = fromOnnx[c * half + p];
            EXPECT_NEAR(fromTf[p * kTwinOut + c], expected, 1e-5) << "channel " << c << " pixel " << p;
            // Exact comparison works because clipping yields the limit itself, not a value near
            // it. Each true result adds 1 to the count.
            low += expected == 0.0f;
            high += expected == 6.0f;
        }
    }
    // Both ends of Relu6 were reached, and most values lie between them.
    EXPECT_GT(low, 0u);
    EXPECT_GT(high, 0u);
    // Fewer than 24 of the 48 values may sit at a limit. If clipping flattened most of them, the
    // two networks could agree even with different convolutions.
    EXPECT_LT(low + high, fromTf.size() / 2);
}

} // namespace
