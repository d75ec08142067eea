// Converting a graph of 10,000 abstract operations into executable ones
// against copying the same records one by one onto the heap, which is the
// least any conversion does. The graph is a chain of blocks Conv, BiasAdd,
// Relu, Add (the Add reading the block's input too) after one input and the
// shared weights and bias. The factory's creators make the lightest
// operation there can be (a name and an output tensor), so the ratio shows
// the converter's own work: rewiring by name, dispatch and the compute
// graph's bookkeeping. Both run interleaved in one loop, so the ratio is
// taken under the same machine load. With a fused convolution on offer each
// block also runs the fusion patterns and becomes three operations.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/ConvertGraph.h"
#include "graph/FusedParams.h"
#include "graph/Params.h"

namespace {

constexpr size_t kNumNodes = 10000;

class BenchOperation final : public QND::Operation
{
public:
    explicit BenchOperation(const std::string& name)
        : m_name(name)
    {
    }
    const std::string& Name() const override { return m_name; }
    const char* Type() const override { return "Bench"; }
    _qnd_tensor_info GetInitOutputInfo() const override { return {}; }
    using QND::Operation::GetOutput;
    QND::Tensor* GetOutput() override { return &m_output; }
    void Init() override {}
    void Prepare() override {}
    void Run() override {}
    void ResetState() override {}

private:
    std::string m_name;
    QND::Tensor m_output;
};

QND::OpFactory MakeFactory(bool fused)
{
    QND::OpFactory factory;
    auto creator = [](const QND::BasicParams& params) { return std::make_unique<BenchOperation>(params.name); };
    for (const char* kind : {"Placeholder", "Conv", "BiasAdd", "Relu", "Add"})
        factory.RegisterOp(kind, creator, false);
    if (fused)
        factory.RegisterOp(QND::FusedConvParams::kType, creator, false);
    return factory;
}

template <class X>
X Record(const std::string& name)
{
    X params;
    params.name = name;
    params.dtype = QND_DTYPE_FLOAT32;
    params.layout = QND_LAYOUT_NCHW;
    return params;
}

QND::Graph<QND::AbstractOp> MakeGraph()
{
    using Node = const QND::GraphNode<QND::AbstractOp>*;
    QND::Graph<QND::AbstractOp> graph;
    auto add = [&](auto params, std::vector<Node> inputs) {
        return graph.AddNode(std::move(inputs), QND::MakeAbstractOp(std::move(params)));
    };
    Node last = add(Record<QND::PlaceholderParams>("input"), {});
    const Node weights = add(Record<QND::PlaceholderParams>("weights"), {});
    const Node bias = add(Record<QND::PlaceholderParams>("bias"), {});
    for (size_t block = 0; graph.GetNodes().size() + 4 <= kNumNodes; ++block) {
        const std::string prefix = "net/block_" + std::to_string(block) + "/";
        auto conv = Record<QND::ConvParams>(prefix + "conv");
        conv.input = last->GetOutput();
        conv.weights = weights->GetOutput();
        conv.padding_type = QND_PADDING_EXPLICIT;
        conv.pads_begin = conv.pads_end = {1, 1};
        conv.strides = conv.dilations = {1, 1};
        conv.num_groups = 1;
        const Node convNode = add(std::move(conv), {last, weights});
        auto biasAdd = Record<QND::BiasAddParams>(prefix + "bias_add");
        biasAdd.input = convNode->GetOutput();
        biasAdd.bias = bias->GetOutput();
        const Node biasNode = add(std::move(biasAdd), {convNode, bias});
        auto relu = Record<QND::ReluParams>(prefix + "relu");
        relu.input = biasNode->GetOutput();
        const Node reluNode = add(std::move(relu), {biasNode});
        auto sum = Record<QND::AddParams>(prefix + "add");
        sum.input1 = reluNode->GetOutput();
        sum.input2 = last->GetOutput();
        last = add(std::move(sum), {reluNode, last});
    }
    while (graph.GetNodes().size() < kNumNodes) {
        auto relu = Record<QND::ReluParams>("net/tail_" + std::to_string(graph.GetNodes().size()));
        relu.input = last->GetOutput();
        last = add(std::move(relu), {last});
    }
    return graph;
}

// Every record copied onto the heap as its own type.
void CopyRecords(const QND::Graph<QND::AbstractOp>& graph)
{
    std::vector<std::unique_ptr<QND::BasicParams>> copies;
    copies.reserve(graph.GetNodes().size());
    for (const QND::GraphNode<QND::AbstractOp>* node : graph.GetNodes()) {
        const QND::AbstractOp& op = *node->op;
        switch (op.Type()) {
        case QND_OP_CONV:
            copies.push_back(std::make_unique<QND::ConvParams>(op.GetParams<QND::ConvParams>()));
            break;
        case QND_OP_BIAS_ADD:
            copies.push_back(std::make_unique<QND::BiasAddParams>(op.GetParams<QND::BiasAddParams>()));
            break;
        case QND_OP_RELU:
            copies.push_back(std::make_unique<QND::ReluParams>(op.GetParams<QND::ReluParams>()));
            break;
        case QND_OP_ADD:
            copies.push_back(std::make_unique<QND::AddParams>(op.GetParams<QND::AddParams>()));
            break;
        default:
            copies.push_back(std::make_unique<QND::PlaceholderParams>(op.GetParams<QND::PlaceholderParams>()));
        }
    }
    benchmark::DoNotOptimize(copies.data());
}

void ConvertVsCopyRecords(benchmark::State& state)
{
    const bool fused = state.range(0) != 0;
    const QND::Graph<QND::AbstractOp> graph = MakeGraph();
    const QND::OpFactory factory = MakeFactory(fused);
    const size_t computeNodes = QND::ConvertGraph(graph, factory).GetNodes().size();

    using Clock = std::chrono::steady_clock;
    double convertSeconds = 0.0, copySeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            QND::ComputeGraph compute = QND::ConvertGraph(graph, factory);
            benchmark::DoNotOptimize(compute.GetNodes().data());
        }
        const auto middle = Clock::now();
        CopyRecords(graph);
        const auto end = Clock::now();
        const double convert = std::chrono::duration<double>(middle - start).count();
        convertSeconds += convert;
        copySeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(convert);
    }
    state.counters["ratio_convert_vs_copy_records"] = copySeconds > 0.0 ? convertSeconds / copySeconds : 0.0;
    state.counters["abstract_nodes"] = double(graph.GetNodes().size());
    state.counters["compute_nodes"] = double(computeNodes);
}
BENCHMARK(ConvertVsCopyRecords)->ArgName("fused_conv")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
