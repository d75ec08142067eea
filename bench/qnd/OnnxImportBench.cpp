// Importing one 2,000-node ONNX model with about 52 MB of initializers
// (1,000 blocks of a 38-channel 3 x 3 convolution with bias and a Relu)
// from memory, against OpenCV's DNN module reading the same bytes. Reported:
// the time of each, their ratio, and the peak heap of one import of each
// (the bytes of the model, held by the caller, are not counted).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include "HeapCount.h"
#include "common/LogStream.h"
#include "graph/onnx/onnx_parser.h"
#include "onnx/onnx.pb.h"

namespace {

// Each block carries 38 * 38 * 9 = 12,996 weights and 38 biases, or 52,136 bytes, which gives
// about 52.1 MB over 1000 blocks.
constexpr int kBlocks = 1000;
constexpr int kChannels = 38;

// The type is set along with the values because ONNX readers use it to tell which field of the
// attribute is filled.
void AddInts(onnx::NodeProto& node, const char* name, std::initializer_list<int64_t> values)
{
    onnx::AttributeProto& attribute = *node.add_attribute();
    attribute.set_name(name);
    attribute.set_type(onnx::AttributeProto_AttributeType_INTS);
    for (int64_t value : values)
        attribute.add_ints(value);
}

// The model's binary form; built once.
const std::string& ModelBytes()
{
    static const std::string kBytes = [] {
        onnx::ModelProto model;
        model.set_ir_version(7);
        model.add_opset_import()->set_version(11);
        onnx::GraphProto& graph = *model.mutable_graph();
        onnx::ValueInfoProto& input = *graph.add_input();
        input.set_name("x");
        auto& tensor = *input.mutable_type()->mutable_tensor_type();
        tensor.set_elem_type(onnx::TensorProto_DataType_FLOAT);
        for (int dim : {1, kChannels, 16, 16})
            tensor.mutable_shape()->add_dim()->set_dim_value(dim);

        const std::vector<float> weights(size_t(kChannels) * kChannels * 9, 0.01f);
        const std::vector<float> bias(kChannels, 0.1f);
        // Holds the name of the tensor the next convolution reads. Nodes are linked purely by
        // these names: x, c0, r0, c1, r1 and so on.
        std::string last = "x";
        for (int i = 0; i < kBlocks; ++i) {
            const std::string id = std::to_string(i);
            onnx::TensorProto& w = *graph.add_initializer();
            w.set_name("w" + id);
            w.set_data_type(onnx::TensorProto_DataType_FLOAT);
            for (int dim : {kChannels, kChannels, 3, 3})
                w.add_dims(dim);
            // Raw data is little-endian by the ONNX standard, so copying the floats as they lie in
            // memory relies on a little-endian host.
            w.set_raw_data(weights.data(), weights.size() * sizeof(float));
            onnx::TensorProto& b = *graph.add_initializer();
            b.set_name("b" + id);
            b.set_data_type(onnx::TensorProto_DataType_FLOAT);
            b.add_dims(kChannels);
            b.set_raw_data(bias.data(), bias.size() * sizeof(float));

            onnx::NodeProto& conv = *graph.add_node();
            conv.set_op_type("Conv");
            conv.add_input(last);
            conv.add_input("w" + id);
            conv.add_input("b" + id);
            conv.add_output("c" + id);
            AddInts(conv, "strides", {1, 1});
            // Padding of 1 keeps the size under a 3 x 3 kernel with stride 1: 16 + 2 - 3 + 1 = 16.
            // With 38 channels in and out, any number of blocks can be chained, and the output can
            // reuse the input's type below.
            AddInts(conv, "pads", {1, 1, 1, 1});
            AddInts(conv, "kernel_shape", {3, 3});
            onnx::NodeProto& relu = *graph.add_node();
            relu.set_op_type("Relu");
            relu.add_input("c" + id);
            relu.add_output("r" + id);
            last = "r" + id;
        }
        onnx::ValueInfoProto& output = *graph.add_output();
        output.set_name(last);
        *output.mutable_type() = input.type();
        return model.SerializeAsString();
    }();
    return kBytes;
}

// Expects one operation for the input and five per block, 5001 in all, although a block has only
// two ONNX nodes and two initializers. A parser change that alters this number must update the
// check. The graph is destroyed on return, so freeing it is timed too.
void ImportOurs(const std::string& bytes)
{
    const QND::Graph<QND::AbstractOp> graph = QND::ONNXGraph::ParseBuffer(bytes.data(), bytes.size());
    if (graph.GetNodes().size() != size_t(1 + 5 * kBlocks))
        std::abort();
}

// Like ImportOurs, it frees its result before returning, so both sides are timed over the same
// span.
void ImportOpenCv(const std::string& bytes)
{
    const cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    if (net.empty())
        std::abort();
}

// The import has already dropped its result when the peak is read; the figure is the highest level
// reached during the call, relative to the heap in use before it.
template <class Import>
int64_t PeakHeap(Import import, const std::string& bytes)
{
    const int64_t base = HeapCount::StartPeak();
    import(bytes);
    return HeapCount::PeakAbove(base);
}

void OnnxImportAgainstOpenCv(benchmark::State& state)
{
    QND::LogStream::SetEnabled(false);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::string& bytes = ModelBytes();
    using Clock = std::chrono::steady_clock;
    double ours = 0.0, peer = 0.0;
    // The order alternates so that neither side always runs on the caches the other left behind.
    // With the six iterations fixed below, each goes first three times.
    bool oursFirst = true;
    for (auto _ : state) {
        auto timed = [&](auto import) {
            const auto start = Clock::now();
            import(bytes);
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        double a = 0.0, b = 0.0;
        if (oursFirst) {
            a = timed(ImportOurs);
            b = timed(ImportOpenCv);
        } else {
            b = timed(ImportOpenCv);
            a = timed(ImportOurs);
        }
        oursFirst = !oursFirst;
        ours += a;
        peer += b;
        // Only this parser's time is reported as the benchmark's time; OpenCV's appears in the
        // counters.
        state.SetIterationTime(a);
    }
    const double iterations = double(state.iterations());
    state.counters["ours_ms"] = 1000.0 * ours / iterations;
    state.counters["opencv_ms"] = 1000.0 * peer / iterations;
    state.counters["ratio_time_ours_vs_opencv"] = peer > 0.0 ? ours / peer : 0.0;
    state.counters["model_MB"] = double(bytes.size()) / 1e6;
    // Peaks are taken outside the timed loop, when both importers have already run, so one-time
    // set-up from their first use is not counted.
    if (HeapCount::kEnabled) {
        const int64_t oursPeak = PeakHeap(ImportOurs, bytes);
        const int64_t peerPeak = PeakHeap(ImportOpenCv, bytes);
        state.counters["ours_peak_MB"] = double(oursPeak) / 1e6;
        state.counters["opencv_peak_MB"] = double(peerPeak) / 1e6;
        state.counters["ratio_peak_ours_vs_opencv"] = peerPeak > 0 ? double(oursPeak) / double(peerPeak) : 0.0;
    }
    QND::LogStream::SetEnabled(true);
}
// The iteration count is fixed and even, which keeps the alternating order balanced.
BENCHMARK(OnnxImportAgainstOpenCv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
