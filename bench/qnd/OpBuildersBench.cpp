// Building 10,000 operations from descriptors through the builders against
// adding the same 10,000 operations, made beforehand, with Graph::AddNode.
// The chain cycles through seven kinds (Relu, Add, Conv, MaxPool, a kept
// ReduceAvg and two Transposes), each taking the operation before it, so
// that every builder family resolves its inputs, fills its record and works
// out its layout. The ratio is the builders' cost over the graph's own
// insertion. A second ratio compares with filling the same records by hand,
// making the operations and adding them at once, which leaves the builders'
// own work (input resolution, checks, layouts). All run interleaved in one
// loop under the same machine load; graphs are freed outside the timed
// parts.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "graph/AxesBuilders.h"
#include "graph/ElementwiseBuilders.h"
#include "graph/ReduceBuilder.h"
#include "graph/SpatialBuilders.h"

namespace {

constexpr size_t kOperations = 10000;
constexpr size_t kKinds = 7;

using QND::AbstractGraph;
using QND::AbstractNode;
using QND::AbstractOp;

std::vector<std::string> OperationNames()
{
    std::vector<std::string> names;
    names.reserve(kOperations);
    for (size_t i = 0; i < kOperations; ++i)
        names.push_back("net/block_" + std::to_string(i / kKinds) + "/op_" + std::to_string(i % kKinds));
    return names;
}

template <class X>
X Record(const std::string& name, _qnd_data_layout layout)
{
    X params;
    params.name = name;
    params.dtype = QND_DTYPE_FLOAT32;
    params.layout = layout;
    return params;
}

// The graph's input and weights, as both chains start from them.
struct Sources
{
    const AbstractNode* input;
    const AbstractNode* weights;
};

Sources AddSources(AbstractGraph& graph)
{
    const AbstractNode* input =
        graph.AddNode({}, QND::MakeAbstractOp(Record<QND::PlaceholderParams>("input", QND_LAYOUT_NCHW)));
    const AbstractNode* weights =
        graph.AddNode({}, QND::MakeAbstractOp(Record<QND::PlaceholderParams>("weights", QND_LAYOUT_OIHW)));
    return {input, weights};
}

_qnd_op* Handle(const AbstractNode* node)
{
    return QND::MakeHandle(node->op.get());
}

// The chain built from descriptors, as a host or an importer builds it.
void BuildWithBuilders(AbstractGraph& graph, const std::vector<std::string>& names)
{
    const Sources sources = AddSources(graph);
    _qnd_op* input = Handle(sources.input);
    _qnd_op* weights = Handle(sources.weights);
    _qnd_op* last = input;
    for (size_t i = 0; i < kOperations; ++i) {
        _qnd_op_desc desc{};
        desc.name = names[i].c_str();
        QND::OpBuilder builder = nullptr;
        switch (i % kKinds) {
        case 0:
            desc.op_type = QND_OP_RELU;
            desc.params.unary.input = last;
            builder = &QND::CreateUnaryOp<QND::ReluParams>;
            break;
        case 1:
            desc.op_type = QND_OP_ADD;
            desc.params.binary = {last, input};
            builder = &QND::CreateBinaryOp<QND::AddParams>;
            break;
        case 2:
            desc.op_type = QND_OP_CONV;
            desc.params.conv_2d = {last, weights, QND_PADDING_SAME_UPPER, {1, 1}, {1, 1}, {0, 0}, {0, 0}, 1};
            builder = &QND::CreateConvOp<QND::ConvParams>;
            break;
        case 3:
            desc.op_type = QND_OP_MAX_POOL;
            desc.params.pool_2d = {last, QND_PADDING_EXPLICIT, {3, 3}, {1, 1}, {0, 0}, {1, 1}, {1, 1}, 0, 0};
            builder = &QND::CreatePoolingOp<QND::MaxPoolParams>;
            break;
        case 4:
            desc.op_type = QND_OP_REDUCE_AVG;
            desc.params.reduce = {last, 1, 2, {2, 3}};
            builder = &QND::CreateReduceOp<QND::ReduceAvgParams>;
            break;
        case 5:
            desc.op_type = QND_OP_TRANSPOSE;
            desc.params.transpose = {last, 4, {0, 2, 3, 1}};
            builder = &QND::CreateTransposeOp;
            break;
        default:
            desc.op_type = QND_OP_TRANSPOSE;
            desc.params.transpose = {last, 4, {0, 3, 1, 2}};
            builder = &QND::CreateTransposeOp;
            break;
        }
        last = QND::MakeHandle(builder(graph, &desc));
    }
    benchmark::DoNotOptimize(last);
}

// One operation of the chain made by hand, its record filled as its
// builder fills it; besides the operation before it, its node takes the
// graph's input (Add) or the weights (Conv).
struct MadeOp
{
    std::unique_ptr<AbstractOp> op;
    const AbstractNode* extraInput = nullptr;
};

MadeOp MakeOperation(size_t i, const std::string& name, const QND::Tensor* last, const Sources& sources)
{
    switch (i % kKinds) {
    case 0: {
        auto params = Record<QND::ReluParams>(name, QND_LAYOUT_NCHW);
        params.input = last;
        return {QND::MakeAbstractOp(std::move(params))};
    }
    case 1: {
        auto params = Record<QND::AddParams>(name, QND_LAYOUT_NCHW);
        params.input1 = last;
        params.input2 = sources.input->GetOutput();
        return {QND::MakeAbstractOp(std::move(params)), sources.input};
    }
    case 2: {
        auto params = Record<QND::ConvParams>(name, QND_LAYOUT_NCHW);
        params.input = last;
        params.weights = sources.weights->GetOutput();
        params.padding_type = QND_PADDING_SAME_UPPER;
        params.strides = {1, 1};
        params.dilations = {1, 1};
        params.num_groups = 1;
        return {QND::MakeAbstractOp(std::move(params)), sources.weights};
    }
    case 3: {
        auto params = Record<QND::MaxPoolParams>(name, QND_LAYOUT_NCHW);
        params.input = last;
        params.padding_type = QND_PADDING_EXPLICIT;
        params.pads_begin = {1, 1};
        params.pads_end = {1, 1};
        params.kernel_size = {3, 3};
        params.strides = {1, 1};
        params.dilations = {1, 1};
        params.ceil_mode = 0;
        return {QND::MakeAbstractOp(std::move(params))};
    }
    case 4: {
        auto params = Record<QND::ReduceAvgParams>(name, QND_LAYOUT_NCHW);
        params.input = last;
        params.axes = {2, 3};
        params.input_layout = QND_LAYOUT_NCHW;
        params.keep_dims = true;
        return {QND::MakeAbstractOp(std::move(params))};
    }
    default: {
        auto params = Record<QND::TransposeParams>(name, i % kKinds == 5 ? QND_LAYOUT_NHWC : QND_LAYOUT_NCHW);
        params.input = last;
        return {QND::MakeAbstractOp(std::move(params))};
    }
    }
}

const AbstractNode* AddMade(AbstractGraph& graph, const AbstractNode* previous, MadeOp&& made)
{
    std::vector<const AbstractNode*> inputs{previous};
    if (made.extraInput)
        inputs.push_back(made.extraInput);
    return graph.AddNode(std::move(inputs), std::move(made.op));
}

// The chain's operations made ahead, ready to be added.
std::vector<MadeOp> MakeReadyChain(const Sources& sources, const std::vector<std::string>& names)
{
    std::vector<MadeOp> chain;
    chain.reserve(kOperations);
    const QND::Tensor* last = sources.input->GetOutput();
    for (size_t i = 0; i < kOperations; ++i) {
        chain.push_back(MakeOperation(i, names[i], last, sources));
        last = chain.back().op->GetOutput();
    }
    return chain;
}

void AddReadyChain(AbstractGraph& graph, const Sources& sources, std::vector<MadeOp>& chain)
{
    const AbstractNode* last = sources.input;
    for (MadeOp& made : chain)
        last = AddMade(graph, last, std::move(made));
    benchmark::DoNotOptimize(last);
}

// Each operation made by hand and added at once.
void BuildByHand(AbstractGraph& graph, const Sources& sources, const std::vector<std::string>& names)
{
    const AbstractNode* last = sources.input;
    for (size_t i = 0; i < kOperations; ++i)
        last = AddMade(graph, last, MakeOperation(i, names[i], last->GetOutput(), sources));
    benchmark::DoNotOptimize(last);
}

void BuildersVsAddNode(benchmark::State& state)
{
    const std::vector<std::string> names = OperationNames();
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    double builderSeconds = 0.0, addNodeSeconds = 0.0, byHandSeconds = 0.0;
    for (auto _ : state) {
        auto ready = std::make_unique<AbstractGraph>();
        const Sources readySources = AddSources(*ready);
        std::vector<MadeOp> chain = MakeReadyChain(readySources, names);
        auto built = std::make_unique<AbstractGraph>();
        auto byHand = std::make_unique<AbstractGraph>();
        const Sources byHandSources = AddSources(*byHand);

        const auto start = Clock::now();
        AddReadyChain(*ready, readySources, chain);
        const auto added = Clock::now();
        BuildWithBuilders(*built, names);
        const auto builtEnd = Clock::now();
        BuildByHand(*byHand, byHandSources, names);
        const auto end = Clock::now();

        addNodeSeconds += seconds(start, added);
        builderSeconds += seconds(added, builtEnd);
        byHandSeconds += seconds(builtEnd, end);
        state.SetIterationTime(seconds(added, builtEnd));
        ready.reset();
        built.reset();
        byHand.reset();
    }
    state.counters["ratio_builders_vs_add_node"] = addNodeSeconds > 0.0 ? builderSeconds / addNodeSeconds : 0.0;
    state.counters["ratio_builders_vs_by_hand"] = byHandSeconds > 0.0 ? builderSeconds / byHandSeconds : 0.0;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kOperations));
}
BENCHMARK(BuildersVsAddNode)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
