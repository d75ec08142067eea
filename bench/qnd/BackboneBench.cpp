// A convolutional backbone of the kind image classifiers, denoisers and
// upscalers use (3x3 and 1x1 convolutions with bias and ReLU, 32 to 256
// channels, 48 x 192 down to 3 x 12), loaded from one ONNX file by the
// library (through qnd* on the first OpenCL device, PoCL's CPU device here)
// and by OpenCV's DNN module, on the same number of threads.
//
// Every iteration runs one inference of each, one after the other, so that
// both see the same load; the counters give both times and their ratio
// (qnd / OpenCV). Run with --benchmark_repetitions=N for rounds and their
// medians. The thread count is the process's CPU affinity (run under
// taskset to choose it): OpenCV takes it through setNumThreads, PoCL through
// POCL_CPU_MAX_CU_COUNT, set before its platform starts.
//
// BM_BackboneLayer/i runs the network's layer i alone on both sides.
// BM_BackboneFirstInference starts this program again as a child that loads
// the model, prepares it and runs its first inference, with every kernel
// cache empty (a fresh HOME for the library's cache, a fresh POCL_CACHE_DIR)
// and then once more with the caches it filled.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <Ondrel_Brannox.h>

#include "onnx/onnx.pb.h"

namespace {

constexpr int kHeight = 48, kWidth = 192, kInputChannels = 3;

// One convolution: output channels, kernel side, stride.
struct Layer
{
    int channels, kernel, stride;
};

// Stages of a 3x3 convolution (stride 2 from the second stage on) followed
// by a 1x1 and a 3x3 block, the usual shape of such backbones.
const std::vector<Layer>& Layers()
{
    static const std::vector<Layer> layers = [] {
        std::vector<Layer> all;
        const int stages[][2] = {{32, 1}, {64, 2}, {128, 2}, {256, 2}, {256, 2}};
        for (const auto& stage : stages) {
            all.push_back({stage[0], 3, stage[1]});
            all.push_back({stage[0], 1, 1});
            all.push_back({stage[0], 3, 1});
        }
        return all;
    }();
    return layers;
}

struct Shape
{
    int channels, height, width;
};

Shape InputOf(size_t layer)
{
    Shape shape{kInputChannels, kHeight, kWidth};
    for (size_t i = 0; i < layer; ++i) {
        const Layer& l = Layers()[i];
        shape = {l.channels, (shape.height + 2 * (l.kernel / 2) - l.kernel) / l.stride + 1,
                 (shape.width + 2 * (l.kernel / 2) - l.kernel) / l.stride + 1};
    }
    return shape;
}

std::vector<float> Values(size_t count, int seed, float scale)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = scale * float(int((i * 7919 + size_t(seed) * 104729) % 201) - 100) / 100.0f;
    return values;
}

void AddInts(onnx::NodeProto& node, const char* name, std::initializer_list<int64_t> values)
{
    auto& attribute = *node.add_attribute();
    attribute.set_name(name);
    attribute.set_type(onnx::AttributeProto_AttributeType_INTS);
    for (int64_t v : values)
        attribute.add_ints(v);
}

void AddValue(onnx::ValueInfoProto& value, const std::string& name, const Shape& shape)
{
    value.set_name(name);
    auto& tensor = *value.mutable_type()->mutable_tensor_type();
    tensor.set_elem_type(onnx::TensorProto_DataType_FLOAT);
    for (int64_t dim : {1, shape.channels, shape.height, shape.width})
        tensor.mutable_shape()->add_dim()->set_dim_value(dim);
}

void AddInitializer(onnx::GraphProto& graph, const std::string& name, std::initializer_list<int64_t> dims, int seed,
                    float scale)
{
    onnx::TensorProto& tensor = *graph.add_initializer();
    tensor.set_name(name);
    tensor.set_data_type(onnx::TensorProto_DataType_FLOAT);
    size_t count = 1;
    for (int64_t d : dims) {
        tensor.add_dims(d);
        count *= size_t(d);
    }
    for (float v : Values(count, seed, scale))
        tensor.add_float_data(v);
}

// Layers [first, last) as an ONNX model with input "x" and output "y".
std::string Network(size_t first, size_t last)
{
    onnx::ModelProto model;
    model.set_ir_version(7);
    model.add_opset_import()->set_version(13);
    onnx::GraphProto& graph = *model.mutable_graph();
    graph.set_name("backbone");
    AddValue(*graph.add_input(), "x", InputOf(first));
    AddValue(*graph.add_output(), "y", InputOf(last));
    std::string previous = "x";
    for (size_t i = first; i < last; ++i) {
        const Layer& l = Layers()[i];
        const int in = InputOf(i).channels;
        const std::string id = std::to_string(i);
        // Weights scaled so that activations keep their size through the stack.
        AddInitializer(graph, "w" + id, {l.channels, in, l.kernel, l.kernel}, int(i) + 1,
                       1.0f / float(in * l.kernel * l.kernel) * 3.0f);
        AddInitializer(graph, "b" + id, {l.channels}, int(i) + 101, 0.05f);
        onnx::NodeProto& conv = *graph.add_node();
        conv.set_name("conv" + id);
        conv.set_op_type("Conv");
        conv.add_input(previous);
        conv.add_input("w" + id);
        conv.add_input("b" + id);
        conv.add_output("c" + id);
        const int64_t pad = l.kernel / 2;
        AddInts(conv, "kernel_shape", {l.kernel, l.kernel});
        AddInts(conv, "pads", {pad, pad, pad, pad});
        AddInts(conv, "strides", {l.stride, l.stride});
        AddInts(conv, "dilations", {1, 1});
        onnx::NodeProto& relu = *graph.add_node();
        relu.set_name("relu" + id);
        relu.set_op_type("Relu");
        relu.add_input("c" + id);
        previous = i + 1 == last ? "y" : "r" + id;
        relu.add_output(previous);
    }
    return model.SerializeAsString();
}

int Threads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return 1;
}

// Both sides on the same threads; PoCL reads its setting when it starts.
void SetUpThreads()
{
    static const bool once = [] {
        const std::string count = std::to_string(Threads());
        ::setenv("POCL_CPU_MAX_CU_COUNT", count.c_str(), 0);
        ::setenv("KVN_CPU_AS_GPU", "1", 0);
        cv::setNumThreads(Threads());
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        qndSetLoggingEnabled(QND_FALSE);
        return true;
    }();
    (void)once;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One model of the library with its input and output bound.
class QndRun
{
public:
    QndRun(const std::string& onnx, const Shape& in, const Shape& out, bool tuning)
    {
        m_ok = qndCreateDefaultContext(nullptr, &m_context) == QND_OK &&
               qndSetBrannoxAutoTuningOn(m_context, tuning ? QND_TRUE : QND_FALSE) == QND_OK &&
               qndLoadModelFromBuffer(m_context, onnx.data(), onnx.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &m_model) ==
                   QND_OK &&
               qndPrepareModel(m_model) == QND_OK;
        m_ok = m_ok && Bind("x", in, true) && Bind("y", out, false);
    }
    ~QndRun()
    {
        qndReleaseModel(m_model);
        for (_qnd_tensor* t : m_tensors)
            qndReleaseTensor(t);
        qndReleaseContext(m_context);
    }
    QndRun(const QndRun&) = delete;
    QndRun& operator=(const QndRun&) = delete;

    // One inference, finished: reading the output waits for the device.
    bool Infer()
    {
        if (!m_ok || qndInfer(m_model) != QND_OK)
            return false;
        void* data = nullptr;
        if (qndMapTensor(m_tensors.back(), &data, nullptr) != QND_OK)
            return false;
        benchmark::DoNotOptimize(data);
        return qndUnmapTensor(m_tensors.back(), data) == QND_OK;
    }
    bool Ok() const { return m_ok; }

private:
    bool Bind(const char* name, const Shape& shape, bool input)
    {
        const _qnd_tensor_info info = {
            QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW,
            {1, uint32_t(shape.channels), uint32_t(shape.height), uint32_t(shape.width), 0}};
        _qnd_tensor* tensor = nullptr;
        if (qndCreateTensor(m_context, &info, static_cast<_qnd_access_mode>(310), &tensor) != QND_OK)
            return false;
        m_tensors.push_back(tensor);
        if (input) {
            void* data = nullptr;
            if (qndMapTensor(tensor, &data, nullptr) != QND_OK)
                return false;
            const std::vector<float> values = Values(size_t(shape.channels) * shape.height * shape.width, 7, 1.0f);
            std::memcpy(data, values.data(), values.size() * sizeof(float));
            if (qndUnmapTensor(tensor, data) != QND_OK)
                return false;
            return qndSetModelInput(m_model, name, tensor) == QND_OK;
        }
        return qndSetModelOutput(m_model, name, tensor) == QND_OK;
    }

    _qnd_context* m_context = nullptr;
    _qnd_model* m_model = nullptr;
    std::vector<_qnd_tensor*> m_tensors;
    bool m_ok = false;
};

// Layers [first, last) on both sides, alternately.
void SideBySide(benchmark::State& state, size_t first, size_t last, bool tuning)
{
    SetUpThreads();
    const std::string onnx = Network(first, last);
    const Shape in = InputOf(first), out = InputOf(last);
    QndRun qnd(onnx, in, out, tuning);
    if (!qnd.Ok() || !qnd.Infer()) {
        state.SkipWithError(qndGetLastError(nullptr));
        return;
    }
    cv::dnn::Net net = cv::dnn::readNetFromONNX(onnx.data(), onnx.size());
    std::vector<float> values = Values(size_t(in.channels) * in.height * in.width, 7, 1.0f);
    const int dims[] = {1, in.channels, in.height, in.width};
    const cv::Mat blob(4, dims, CV_32F, values.data());
    net.setInput(blob);
    net.forward();
    double qndSeconds = 0.0, cvSeconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!qnd.Infer()) {
            state.SkipWithError(qndGetLastError(nullptr));
            break;
        }
        const double q = Seconds(start);
        start = std::chrono::steady_clock::now();
        net.setInput(blob);
        cv::Mat output = net.forward();
        benchmark::DoNotOptimize(output.data);
        cvSeconds += Seconds(start);
        qndSeconds += q;
        state.SetIterationTime(q);
    }
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["qnd_ms"] = 1e3 * qndSeconds / n;
        state.counters["opencv_ms"] = 1e3 * cvSeconds / n;
        state.counters["ratio"] = qndSeconds / cvSeconds;
    }
    state.counters["threads"] = Threads();
}

void BM_Backbone(benchmark::State& state)
{
    SideBySide(state, 0, Layers().size(), false);
}
BENCHMARK(BM_Backbone)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_BackboneTuned(benchmark::State& state)
{
    SideBySide(state, 0, Layers().size(), true);
}
BENCHMARK(BM_BackboneTuned)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_BackboneLayer(benchmark::State& state)
{
    const size_t layer = size_t(state.range(0));
    const Layer& l = Layers()[layer];
    const Shape in = InputOf(layer);
    state.SetLabel(std::to_string(in.channels) + "->" + std::to_string(l.channels) + " " + std::to_string(l.kernel) +
                   "x" + std::to_string(l.kernel) + "/" + std::to_string(l.stride) + " at " +
                   std::to_string(in.height) + "x" + std::to_string(in.width));
    SideBySide(state, layer, layer + 1, false);
}
BENCHMARK(BM_BackboneLayer)->DenseRange(0, 14)->Unit(benchmark::kMillisecond)->UseManualTime();

// The child's work: load, prepare, first inference; exit status 0 on success.
int FirstInferenceChild()
{
    SetUpThreads();
    const std::string onnx = Network(0, Layers().size());
    QndRun qnd(onnx, InputOf(0), InputOf(Layers().size()), false);
    if (!qnd.Ok() || !qnd.Infer()) {
        std::fprintf(stderr, "first inference failed: %s\n", qndGetLastError(nullptr));
        return 1;
    }
    return 0;
}

// Seconds the child took with HOME and POCL_CACHE_DIR set to `caches`.
double RunChild(const std::filesystem::path& caches, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string home = (caches / "home").string(), pocl = (caches / "pocl").string();
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("POCL_CACHE_DIR", pocl.c_str(), 1);
        ::execl("/proc/self/exe", "bench", "--first-inference-child", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ok = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return Seconds(start);
}

void BM_BackboneFirstInference(benchmark::State& state)
{
    for (auto _ : state) {
        char pattern[] = "/tmp/qnd-first-XXXXXX";
        if (!::mkdtemp(pattern)) {
            state.SkipWithError("no temporary folder");
            break;
        }
        const std::filesystem::path caches(pattern);
        std::filesystem::create_directories(caches / "home");
        std::filesystem::create_directories(caches / "pocl");
        bool cold = false, warm = false;
        const double coldSeconds = RunChild(caches, cold);
        const double warmSeconds = RunChild(caches, warm);
        std::error_code ignored;
        std::filesystem::remove_all(caches, ignored);
        if (!cold || !warm) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(coldSeconds);
        state.counters["cold_s"] = coldSeconds;
        state.counters["warm_s"] = warmSeconds;
    }
}
BENCHMARK(BM_BackboneFirstInference)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--first-inference-child") == 0)
        return FirstInferenceChild();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
