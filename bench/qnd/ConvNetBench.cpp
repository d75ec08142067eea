// A 9 -> 32 -> 32 -> 3 channel network of 3x3 same-padded convolutions over
// a 256 x 256 image: one inference of the back end on PoCL (the queue
// drained after each run), with the plain and the exhaustive algorithm
// search, against OpenCV's DNN module running the ONNX network on the CPU.
// The ratio of the times is the figure of interest.
//
// OpenCV reads the filters as initializers of the ONNX file; the back end
// has no constant operation yet, so its graph takes them as inputs, filled
// with the same values.

#include <benchmark/benchmark.h>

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

constexpr int kSide = 256;
constexpr int kChannels[] = {9, 32, 32, 3};
constexpr int kLayers = 3;

std::vector<float> Values(size_t count, int seed, float scale)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = scale * float(int((i * 7919 + size_t(seed) * 104729) % 201) - 100) / 100.0f;
    return values;
}

size_t FilterItems(int layer)
{
    return size_t(kChannels[layer + 1]) * size_t(kChannels[layer]) * 9;
}

onnx::ModelProto Network()
{
    onnx::ModelProto model;
    model.set_ir_version(7);
    model.add_opset_import()->set_version(13);
    onnx::GraphProto& graph = *model.mutable_graph();
    auto add_value = [](onnx::ValueInfoProto& value, const std::string& name, int channels) {
        value.set_name(name);
        auto& tensor = *value.mutable_type()->mutable_tensor_type();
        tensor.set_elem_type(onnx::TensorProto_DataType_FLOAT);
        for (int64_t dim : {1, channels, kSide, kSide})
            tensor.mutable_shape()->add_dim()->set_dim_value(dim);
    };
    add_value(*graph.add_input(), "x", kChannels[0]);
    add_value(*graph.add_output(), "y3", kChannels[kLayers]);
    for (int layer = 0; layer < kLayers; ++layer) {
        const std::string w = "w" + std::to_string(layer + 1);
        onnx::TensorProto& filters = *graph.add_initializer();
        filters.set_name(w);
        filters.set_data_type(onnx::TensorProto_DataType_FLOAT);
        for (int64_t dim : {kChannels[layer + 1], kChannels[layer], 3, 3})
            filters.add_dims(dim);
        for (float value : Values(FilterItems(layer), layer + 1, 0.1f))
            filters.add_float_data(value);
        onnx::NodeProto& node = *graph.add_node();
        node.set_op_type("Conv");
        node.add_input(layer == 0 ? std::string("x") : "y" + std::to_string(layer));
        node.add_input(w);
        node.add_output("y" + std::to_string(layer + 1));
        auto& pads = *node.add_attribute();
        pads.set_name("pads");
        pads.set_type(onnx::AttributeProto_AttributeType_INTS);
        for (int i = 0; i < 4; ++i)
            pads.add_ints(1);
        auto& kernel = *node.add_attribute();
        kernel.set_name("kernel_shape");
        kernel.set_type(onnx::AttributeProto_AttributeType_INTS);
        kernel.add_ints(3);
        kernel.add_ints(3);
    }
    return model;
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

bool Check(_qnd_status status, benchmark::State& state)
{
    if (status != QND_OK)
        state.SkipWithError(qndGetLastError(nullptr));
    return status == QND_OK;
}

_qnd_op* Placeholder(_qnd_graph* graph, const char* name, _qnd_data_layout layout, std::vector<uint32_t> dims)
{
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_PLACEHOLDER;
    desc.name = name;
    desc.params.placeholder.tensor_info.dtype = QND_DTYPE_FLOAT32;
    desc.params.placeholder.tensor_info.layout = layout;
    for (size_t i = 0; i < dims.size(); ++i)
        desc.params.placeholder.tensor_info.shape[i] = dims[i];
    _qnd_op* op = nullptr;
    qndCreateOperation(graph, &desc, &op);
    return op;
}

void BackEnd(benchmark::State& state, bool tuning)
{
    _qnd_context* context = nullptr;
    _qnd_graph* graph = nullptr;
    _qnd_model* model = nullptr;
    std::vector<_qnd_tensor*> tensors;
    const auto tensor = [&](const _qnd_tensor_info& info, const std::vector<float>& values) {
        _qnd_tensor* t = nullptr;
        if (qndCreateTensor(context, &info, static_cast<_qnd_access_mode>(310), &t) != QND_OK)
            return t;
        tensors.push_back(t);
        void* data = nullptr;
        if (!values.empty() && qndMapTensor(t, &data, nullptr) == QND_OK) {
            std::copy(values.begin(), values.end(), static_cast<float*>(data));
            qndUnmapTensor(t, data);
        }
        return t;
    };
    bool ok = Check(qndCreateContextFromClQueue(DeviceQueue(), &context), state) &&
              Check(qndSetBrannoxAutoTuningOn(context, tuning ? QND_TRUE : QND_FALSE), state) &&
              Check(qndCreateGraph(&graph), state);
    if (ok) {
        _qnd_op* previous = Placeholder(graph, "x", QND_LAYOUT_NCHW, {1, uint32_t(kChannels[0]), kSide, kSide});
        for (int layer = 0; layer < kLayers && previous; ++layer) {
            const std::string w = "w" + std::to_string(layer + 1), y = "y" + std::to_string(layer + 1);
            _qnd_op* filters = Placeholder(graph, w.c_str(), QND_LAYOUT_OIHW,
                                           {uint32_t(kChannels[layer + 1]), uint32_t(kChannels[layer]), 3, 3});
            _qnd_op_desc conv{};
            conv.op_type = QND_OP_CONV;
            conv.name = y.c_str();
            conv.params.conv_2d = {previous, filters, QND_PADDING_EXPLICIT, {1, 1}, {1, 1}, {1, 1}, {1, 1}, 1};
            previous = nullptr;
            ok = Check(qndCreateOperation(graph, &conv, &previous), state);
        }
        ok = ok && Check(qndCreateModelFromGraph(context, graph, &model), state) &&
             Check(qndPrepareModel(model), state);
    }
    if (ok) {
        const _qnd_tensor_info xi = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, uint32_t(kChannels[0]), kSide, kSide}};
        ok = Check(qndSetModelInput(model, "x", tensor(xi, Values(size_t(kChannels[0]) * kSide * kSide, 0, 1.0f))),
                   state);
        for (int layer = 0; layer < kLayers && ok; ++layer) {
            const std::string w = "w" + std::to_string(layer + 1);
            const _qnd_tensor_info wi = {
                QND_DTYPE_FLOAT32, QND_LAYOUT_OIHW, {uint32_t(kChannels[layer + 1]), uint32_t(kChannels[layer]), 3, 3}};
            ok = Check(qndSetModelInput(model, w.c_str(), tensor(wi, Values(FilterItems(layer), layer + 1, 0.1f))),
                       state);
        }
        const _qnd_tensor_info yi = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, uint32_t(kChannels[kLayers]), kSide, kSide}};
        ok = ok && Check(qndSetModelOutput(model, "y3", tensor(yi, {})), state) && Check(qndInfer(model), state);
        DeviceQueue().Finish();
    }
    if (ok) {
        for (auto _ : state) {
            if (!Check(qndInfer(model), state))
                break;
            DeviceQueue().Finish();
        }
    }
    for (_qnd_tensor* t : tensors)
        qndReleaseTensor(t);
    qndReleaseModel(model);
    qndReleaseGraph(graph);
    qndReleaseContext(context);
}

void BM_BackEndConvNet(benchmark::State& state)
{
    BackEnd(state, false);
}
BENCHMARK(BM_BackEndConvNet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BackEndConvNetTuned(benchmark::State& state)
{
    BackEnd(state, true);
}
BENCHMARK(BM_BackEndConvNetTuned)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvConvNet(benchmark::State& state)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::string bytes = Network().SerializeAsString();
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    std::vector<float> values = Values(size_t(kChannels[0]) * kSide * kSide, 0, 1.0f);
    const int dims[] = {1, kChannels[0], kSide, kSide};
    const cv::Mat blob(4, dims, CV_32F, values.data());
    cv::Mat output;
    for (auto _ : state) {
        net.setInput(blob);
        output = net.forward();
        benchmark::DoNotOptimize(output.data);
    }
}
BENCHMARK(BM_OpenCvConvNet)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
