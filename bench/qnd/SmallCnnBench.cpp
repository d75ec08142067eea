// The two-branch convolutional network of the tests (Conv with bias, Relu,
// a 1x1 Conv, Add, Concat, MaxPool, GlobalAveragePool) at 1x3x224x224: one
// inference through the C entries on PoCL (the queue drained after each
// run), with the plain and the exhaustive algorithm search, against
// OpenCV's DNN module running the same ONNX bytes on the CPU.
// The ratio of the times is the figure of interest. The back end's run also
// reports the device bytes its memory plan commits ("planned") against the
// sum of the byte sizes of every operation's output ("tensors"), which is
// what a runtime without reuse would hold.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <Ondrel_Brannox.h>

#include "SmallCnn.h"
#include "brannox/Model.h"
#include "brannox/Operation.h"
#include "brannox/cl/Devices.h"
#include "brannox/cl/Queue.h"
#include "common/LogStream.h"

namespace {

using QndTest::SmallCnn;

constexpr int kSide = 224;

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

// The output bytes of every operation of the prepared model but the output
// operations, which write into the caller's buffers.
double TensorBytes(_qnd_model* model)
{
    const auto& graph = dynamic_cast<QND::Brannox::Model&>(*QND::ModelBase::FromHandle(model)).GetGraph();
    double bytes = 0;
    for (const auto& node : graph.GetNodes()) {
        if (std::string(node->op->Type()) == "Output")
            continue;
        bytes += double(QND::Brannox::GetImpl(node->op->GetOutput())->Info().NumBytes());
    }
    return bytes;
}

void BackEnd(benchmark::State& state, bool tuning)
{
    const std::string bytes = SmallCnn::Model(kSide).Binary();
    std::vector<float> input = SmallCnn::Input(kSide);
    _qnd_context* context = nullptr;
    _qnd_model* model = nullptr;
    _qnd_tensor* x = nullptr;
    _qnd_tensor* y = nullptr;
    const _qnd_tensor_info xi = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, SmallCnn::kInChannels, kSide, kSide}};
    const _qnd_tensor_info yi = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, SmallCnn::kOutChannels, 1, 1}};
    const auto access = static_cast<_qnd_access_mode>(310);
    bool ok = Check(qndCreateContextFromClQueue(DeviceQueue(), &context), state) &&
              Check(qndSetBrannoxAutoTuningOn(context, tuning ? QND_TRUE : QND_FALSE), state) &&
              Check(qndLoadModelFromBuffer(context, bytes.data(), bytes.size(), QND_GRAPH_FORMAT_ONNX_BINARY, &model),
                    state) &&
              Check(qndPrepareModel(model), state) && Check(qndCreateTensor(context, &xi, access, &x), state) &&
              Check(qndCreateTensor(context, &yi, access, &y), state);
    void* data = nullptr;
    if (ok && Check(qndMapTensor(x, &data, nullptr), state)) {
        std::copy(input.begin(), input.end(), static_cast<float*>(data));
        ok = Check(qndUnmapTensor(x, data), state);
    }
    ok = ok && Check(qndSetModelInput(model, "x", x), state) && Check(qndSetModelOutput(model, "y", y), state) &&
         Check(qndInfer(model), state);
    DeviceQueue().Finish();
    if (ok) {
        for (auto _ : state) {
            if (!Check(qndInfer(model), state))
                break;
            DeviceQueue().Finish();
        }
        _qnd_memory_info memory{};
        if (Check(qndGetModelMemoryInfo(model, &memory), state)) {
            state.counters["planned"] = double(memory.device_memory_size);
            state.counters["tensors"] = TensorBytes(model);
        }
    }
    qndReleaseTensor(x);
    qndReleaseTensor(y);
    qndReleaseModel(model);
    qndReleaseContext(context);
}

void BM_BackEndSmallCnn(benchmark::State& state)
{
    BackEnd(state, false);
}
BENCHMARK(BM_BackEndSmallCnn)->Unit(benchmark::kMillisecond)->UseRealTime();

// With the exhaustive search of convolution algorithms.
void BM_BackEndSmallCnnTuned(benchmark::State& state)
{
    BackEnd(state, true);
}
BENCHMARK(BM_BackEndSmallCnnTuned)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvSmallCnn(benchmark::State& state)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::string bytes = SmallCnn::Model(kSide).Binary();
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    std::vector<float> input = SmallCnn::Input(kSide);
    const int dims[] = {1, SmallCnn::kInChannels, kSide, kSide};
    const cv::Mat blob(4, dims, CV_32F, input.data());
    cv::Mat output;
    for (auto _ : state) {
        net.setInput(blob);
        output = net.forward("y");
        benchmark::DoNotOptimize(output.data);
    }
}
BENCHMARK(BM_OpenCvSmallCnn)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
