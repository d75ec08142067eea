// A Relu and a per-channel bias over a 1 x 64 x 256 x 256 float tensor: one
// inference of the back end on PoCL (through the primitives layer's
// kernels, the queue drained after each run) against OpenCV's DNN module
// running the ONNX network on the CPU. The ratio of the two times is the
// figure of interest; absolute times on a shared machine are noise.
//
// The Relu network is the same ONNX bytes on both sides. The back end has
// no constant operation yet, so its bias network takes the bias as a second
// graph input where OpenCV's holds it as an initializer of the Add.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <Ondrel_Brannox.h>

#include "brannox/Env.h"
#include "brannox/Model.h"
#include "brannox/Tensor.h"
#include "brannox/bnx/ActivationDesc.h"
#include "brannox/cl/Devices.h"
#include "brannox/cl/Queue.h"
#include "brannox/ops/BiasAddOp.h"
#include "brannox/ops/PlaceholderOp.h"
#include "common/LogStream.h"
#include "onnx/onnx.pb.h"

namespace {

// These sizes describe the tensor for every benchmark in the file. The ONNX bytes, the hand-built
// graph, the OpenCV blob and the buffer lengths all derive from them, so a change here reaches
// both sides of the comparison.
constexpr int kChannels = 64;
constexpr int kSide = 256;
const std::vector<int64_t> kShape = {1, kChannels, kSide, kSide};
// The cast comes first so that the whole product is taken in size_t: 64 * 256 * 256 = 4,194,304
// floats, or 16,777,216 bytes.
constexpr size_t kItems = size_t(kChannels) * kSide * kSide;

// Builds a one-node model, x to y. The operator type and the bias flag are not checked against
// each other, so callers must pair them: "Relu" with false, "Add" with true.
onnx::ModelProto Network(const char* op_type, bool with_bias)
{
    onnx::ModelProto model;
    model.set_ir_version(7);
    model.add_opset_import()->set_version(13);
    onnx::GraphProto& graph = *model.mutable_graph();
    auto add_value = [](onnx::ValueInfoProto& value, const char* name) {
        value.set_name(name);
        auto& tensor = *value.mutable_type()->mutable_tensor_type();
        tensor.set_elem_type(onnx::TensorProto_DataType_FLOAT);
        for (int64_t dim : kShape)
            tensor.mutable_shape()->add_dim()->set_dim_value(dim);
    };
    add_value(*graph.add_input(), "x");
    add_value(*graph.add_output(), "y");
    onnx::NodeProto& node = *graph.add_node();
    node.set_op_type(op_type);
    node.set_name("y");
    node.add_input("x");
    if (with_bias) {
        // The bias is not listed among the graph inputs, which ONNX allows from IR version 4 on,
        // so a reader can treat it as a constant.
        onnx::TensorProto& bias = *graph.add_initializer();
        bias.set_name("b");
        bias.set_data_type(onnx::TensorProto_DataType_FLOAT);
        // ONNX broadcasting lines shapes up from the last axis. A plain {64} would meet the width
        // of 256 and be rejected, whereas 1 x 64 x 1 x 1 gives each channel its own value.
        for (int64_t dim : {1, kChannels, 1, 1})
            bias.add_dims(dim);
        // Channel c gets 0.5 * c, so 0 up to 31.5. BM_BackEndBias fills its bias tensor by the
        // same formula; the two must stay equal for the runs to do the same work.
        for (int c = 0; c < kChannels; ++c)
            bias.add_float_data(0.5f * float(c));
        node.add_input("b");
    }
    node.add_output("y");
    return model;
}

// Gives a repeatable ramp from -5.10 to 5.10 in steps of 0.01 that restarts every 1021 items, so
// Relu meets both signs. The remainder is cast to int before 510 is subtracted, because in size_t
// the subtraction would wrap for remainders below 510.
std::vector<float> Input()
{
    std::vector<float> values(kItems);
    for (size_t i = 0; i < kItems; ++i)
        values[i] = float(int(i % 1021) - 510) * 0.01f;
    return values;
}

// The PoCL queue of the back-end side.
QND::Brannox::CL::Queue& DeviceQueue()
{
    // The initializer runs once, on the first call, and the environment variable is set before the
    // context is created. The final 0 given to setenv keeps a value the user has already set.
    static QND::Brannox::CL::Queue queue = [] {
        ::setenv("KVN_CPU_AS_GPU", "1", 0);
        QND::LogStream::SetEnabled(false);
        return QND::Brannox::CL::Queue(QND::Brannox::CL::CreateContext(0u));
    }();
    return queue;
}

// Records the failure and returns normally, so the caller carries on with its next statement. A
// run marked this way before its timing loop executes no iterations.
void Check(_qnd_status status, benchmark::State& state)
{
    if (status != QND_OK)
        state.SkipWithError(qndGetLastError(nullptr));
}

void BM_BackEndRelu(benchmark::State& state)
{
    const std::string bytes = Network("Relu", false).SerializeAsString();
    _qnd_context* context = nullptr;
    _qnd_model* model = nullptr;
    Check(qndCreateContextFromClQueue(DeviceQueue(), &context), state);
    Check(qndLoadModelFromBuffer(context, bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &model), state);
    Check(qndPrepareModel(model), state);
    const _qnd_tensor_info info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, kChannels, kSide, kSide}};
    _qnd_tensor *x = nullptr, *y = nullptr;
    Check(qndCreateTensor(context, &info, QND_ACCESS_WRITE, &x), state);
    Check(qndCreateTensor(context, &info, QND_ACCESS_READ, &y), state);
    // The mapped pointer is used only between the map and unmap calls, and the input is in place
    // before the first inference.
    void* data = nullptr;
    Check(qndMapTensor(x, &data, nullptr), state);
    const std::vector<float> input = Input();
    std::copy(input.begin(), input.end(), static_cast<float*>(data));
    Check(qndUnmapTensor(x, data), state);
    Check(qndSetModelInput(model, "x", x), state);
    Check(qndSetModelOutput(model, "y", y), state);
    // The first run builds the layer's kernels.
    Check(qndInfer(model), state);
    // Drains the warm-up run, so that none of its work is left to be waited for inside the first
    // timed iteration.
    DeviceQueue().Finish();
    for (auto _ : state) {
        // The status is tested here rather than through Check because a range-for loop has to be
        // left explicitly after SkipWithError.
        if (qndInfer(model) != QND_OK) {
            state.SkipWithError(qndGetLastError(nullptr));
            break;
        }
        // Without this wait an iteration could end once the work is queued, and the time would not
        // cover its execution.
        DeviceQueue().Finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kItems * sizeof(float)));
    // The context goes last, after the tensors and the model that were made from it.
    qndReleaseTensor(x);
    qndReleaseTensor(y);
    qndReleaseModel(model);
    qndReleaseContext(context);
}
// Wall time is used because work done on the device's own threads would not show in the CPU time
// of the calling thread.
BENCHMARK(BM_BackEndRelu)->Unit(benchmark::kMillisecond)->UseRealTime();

// Assembles the network by hand: two placeholders feed a BiasAddOp, the model takes over the
// graph, and tensors are then bound to it by name.
void BM_BackEndBias(benchmark::State& state)
{
    using namespace QND::Brannox;
    auto env = std::make_shared<Env>(Env(DeviceQueue()).WithMemoryManager());
    QND::Graph<QND::Operation> graph;
    auto input = [&](const char* name, _qnd_data_layout layout, std::vector<unsigned int> dims) {
        QND::PlaceholderParams params;
        params.name = name;
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = layout;
        params.dims = std::move(dims);
        return graph.AddNode({}, std::make_unique<PlaceholderOp>(params, env));
    };
    const auto* x = input("x", QND_LAYOUT_NCHW, {1, kChannels, kSide, kSide});
    // The bias is one-dimensional here, 64 values in layout C, while the ONNX form spells it 1 x
    // 64 x 1 x 1. The numbers are the same.
    const auto* b = input("b", QND_LAYOUT_C, {kChannels});
    QND::BiasAddParams params;
    params.name = "y";
    params.dtype = QND_DTYPE_FLOAT32;
    params.layout = QND_LAYOUT_NCHW;
    // The operands are given twice, as outputs in the parameters and as nodes in the AddNode call
    // below. Both must refer to the same two nodes.
    params.input = x->GetOutput();
    params.bias = b->GetOutput();
    graph.AddNode({x, b}, std::make_unique<BiasAddOp>(params, env));
    // The graph is moved into the model, so every node has to be added before this line.
    Model model(std::move(graph), env);
    model.Prepare();
    const _qnd_tensor_info image = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, kChannels, kSide, kSide}};
    const _qnd_tensor_info channels = {QND_DTYPE_FLOAT32, QND_LAYOUT_C, {kChannels}};
    Tensor xt(&image, QND_ACCESS_WRITE, env), bt(&channels, QND_ACCESS_WRITE, env), yt(&image, QND_ACCESS_READ, env);
    const std::vector<float> values = Input();
    DeviceQueue().WriteBuffer(xt.GetBuffer(), values.data());
    std::vector<float> bias(kChannels);
    for (int c = 0; c < kChannels; ++c)
        bias[c] = 0.5f * float(c);
    DeviceQueue().WriteBuffer(bt.GetBuffer(), bias.data());
    // Completes both uploads before the first inference. The host vectors live until the function
    // returns, so they outlast the writes.
    DeviceQueue().Finish();
    // These names must match those given to the placeholders and, for the output, to the
    // BiasAddParams above.
    model.SetInput("x", xt.Handle());
    model.SetInput("b", bt.Handle());
    model.SetOutput("y", yt.Handle());
    model.Infer();
    DeviceQueue().Finish();
    for (auto _ : state) {
        model.Infer();
        DeviceQueue().Finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kItems * sizeof(float)));
}
BENCHMARK(BM_BackEndBias)->Unit(benchmark::kMillisecond)->UseRealTime();

// The primitives layer's Relu call alone, without the graph's input and
// output copies.
void BM_LayerRelu(benchmark::State& state)
{
    using namespace QND::Brannox;
    const Env env(DeviceQueue());
    const _qnd_tensor_info image = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, kChannels, kSide, kSide}};
    auto shared = std::make_shared<Env>(env);
    Tensor x(&image, QND_ACCESS_WRITE, shared), y(&image, QND_ACCESS_READ, shared);
    const std::vector<float> values = Input();
    DeviceQueue().WriteBuffer(x.GetBuffer(), values.data());
    const Bnx::ActivationDesc relu(brannoxActivationRelu, 0, 0);
    // The call takes these by address, so they are named variables that outlive each use of the
    // lambda, which captures them by reference.
    const float one = 1.0f, zero = 0.0f;
    const auto run = [&] {
        return brannoxActivationForward(*env.Handle(), relu, &one, x.Descriptor(), x.GetBuffer(), &zero,
                                        y.Descriptor(), y.GetBuffer());
    };
    run();
    DeviceQueue().Finish();
    for (auto _ : state) {
        if (run() != brannoxStatusSuccess) {
            state.SkipWithError("brannoxActivationForward failed");
            break;
        }
        DeviceQueue().Finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kItems * sizeof(float)));
}
BENCHMARK(BM_LayerRelu)->Unit(benchmark::kMillisecond)->UseRealTime();

// Common body of the two OpenCV benchmarks. The model is parsed once, outside the timing, and no
// queue is drained because forward() on the CPU returns a finished result.
void RunOpenCv(benchmark::State& state, const char* op_type, bool with_bias)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::string bytes = Network(op_type, with_bias).SerializeAsString();
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    std::vector<float> values = Input();
    const int dims[] = {1, kChannels, kSide, kSide};
    // This Mat wraps the vector's memory without copying it, so values must neither be resized nor
    // destroyed while blob is in use.
    const cv::Mat blob(4, dims, CV_32F, values.data());
    cv::Mat output;
    for (auto _ : state) {
        // Setting the input is timed along with the forward pass, so any copy it makes counts
        // towards OpenCV's figure.
        net.setInput(blob);
        output = net.forward();
        benchmark::DoNotOptimize(output.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kItems * sizeof(float)));
}

void BM_OpenCvRelu(benchmark::State& state)
{
    RunOpenCv(state, "Relu", false);
}
BENCHMARK(BM_OpenCvRelu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvBias(benchmark::State& state)
{
    RunOpenCv(state, "Add", true);
}
BENCHMARK(BM_OpenCvBias)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
