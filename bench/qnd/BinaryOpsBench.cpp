// An Add of two 1 x 64 x 256 x 256 float tensors: one inference of the back
// end on PoCL (its own broadcast kernel, the queue drained after each run)
// against OpenCV's DNN module running the same ONNX bytes on the CPU. The
// ratio of the two times is the figure of interest; absolute times on a
// shared machine are noise.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <Ondrel_Brannox.h>

#include "brannox/cl/Devices.h"
#include "brannox/cl/Queue.h"
#include "common/LogStream.h"
#include "onnx/onnx.pb.h"

namespace {

constexpr int kChannels = 64;
constexpr int kSide = 256;
const std::vector<int64_t> kShape = {1, kChannels, kSide, kSide};
constexpr size_t kItems = size_t(kChannels) * kSide * kSide;

std::string AddNetwork()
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
    add_value(*graph.add_input(), "a");
    add_value(*graph.add_input(), "b");
    add_value(*graph.add_output(), "y");
    onnx::NodeProto& node = *graph.add_node();
    node.set_op_type("Add");
    node.set_name("y");
    node.add_input("a");
    node.add_input("b");
    node.add_output("y");
    return model.SerializeAsString();
}

std::vector<float> Input(int seed)
{
    std::vector<float> values(kItems);
    for (size_t i = 0; i < kItems; ++i)
        values[i] = float(int((i + size_t(seed)) % 1021) - 510) * 0.01f;
    return values;
}

QND::Brannox::CL::Queue& DeviceQueue()
{
    static QND::Brannox::CL::Queue queue = [] {
        ::setenv("KVN_CPU_AS_GPU", "1", 0);
        QND::LogStream::SetEnabled(false);
        return QND::Brannox::CL::Queue(QND::Brannox::CL::CreateContext(0u));
    }();
    return queue;
}

bool Ok(_qnd_status status, benchmark::State& state)
{
    if (status != QND_OK)
        state.SkipWithError(qndGetLastError(nullptr));
    return status == QND_OK;
}

void BM_BackEndAdd(benchmark::State& state)
{
    const std::string bytes = AddNetwork();
    _qnd_context* context = nullptr;
    _qnd_model* model = nullptr;
    if (!Ok(qndCreateContextFromClQueue(DeviceQueue(), &context), state))
        return;
    const _qnd_tensor_info info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, kChannels, kSide, kSide}};
    _qnd_tensor *a = nullptr, *b = nullptr, *y = nullptr;
    bool ok = Ok(qndLoadModelFromBuffer(context, bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &model),
                 state) &&
              Ok(qndPrepareModel(model), state) && Ok(qndCreateTensor(context, &info, QND_ACCESS_WRITE, &a), state) &&
              Ok(qndCreateTensor(context, &info, QND_ACCESS_WRITE, &b), state) &&
              Ok(qndCreateTensor(context, &info, QND_ACCESS_READ, &y), state);
    for (auto [tensor, seed] : {std::pair{a, 0}, std::pair{b, 7}}) {
        void* data = nullptr;
        if (!ok || !Ok(qndMapTensor(tensor, &data, nullptr), state)) {
            ok = false;
            break;
        }
        const std::vector<float> values = Input(seed);
        std::copy(values.begin(), values.end(), static_cast<float*>(data));
        ok = Ok(qndUnmapTensor(tensor, data), state);
    }
    ok = ok && Ok(qndSetModelInput(model, "a", a), state) && Ok(qndSetModelInput(model, "b", b), state) &&
         Ok(qndSetModelOutput(model, "y", y), state) && Ok(qndInfer(model), state);
    DeviceQueue().Finish();
    if (ok) {
        for (auto _ : state) {
            if (qndInfer(model) != QND_OK) {
                state.SkipWithError(qndGetLastError(nullptr));
                break;
            }
            DeviceQueue().Finish();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(3 * kItems * sizeof(float)));
    qndReleaseTensor(a);
    qndReleaseTensor(b);
    qndReleaseTensor(y);
    qndReleaseModel(model);
    qndReleaseContext(context);
}
BENCHMARK(BM_BackEndAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvAdd(benchmark::State& state)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::string bytes = AddNetwork();
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    std::vector<float> first = Input(0), second = Input(7);
    const int dims[] = {1, kChannels, kSide, kSide};
    const cv::Mat a(4, dims, CV_32F, first.data()), b(4, dims, CV_32F, second.data());
    cv::Mat output;
    for (auto _ : state) {
        net.setInput(a, "a");
        net.setInput(b, "b");
        output = net.forward();
        benchmark::DoNotOptimize(output.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(3 * kItems * sizeof(float)));
}
BENCHMARK(BM_OpenCvAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
