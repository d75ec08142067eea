// 10,000 operations added to a graph through the C entry qndCreateOperation
// against the same descriptors handed to QND::CreateOperation directly. The
// ratio is the cost of the entry's frame (argument checks, handle
// conversion, the catch contract) over the dispatch and the builders. The
// chain cycles through six kinds (Relu, BiasAdd, a two-input Concat, Pad
// and two Transposes), each taking the operation before it. Both run
// interleaved in one loop under the same machine load, each going first in
// every other round; graphs are made and freed outside the timed parts.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "graph/GraphBuilder.h"

namespace {

constexpr size_t kChainLength = 10000;
constexpr size_t kChainKinds = 6;

std::vector<std::string> ChainNames()
{
    std::vector<std::string> names;
    names.reserve(kChainLength);
    for (size_t i = 0; i < kChainLength; ++i)
        names.push_back("net/block_" + std::to_string(i / kChainKinds) + "/op_" + std::to_string(i % kChainKinds));
    return names;
}

// Adds one operation and returns its handle; `add` is one of the two ways.
using AddOp = _qnd_op* (*)(_qnd_graph* graph, const _qnd_op_desc& desc);

_qnd_op* AddThroughEntry(_qnd_graph* graph, const _qnd_op_desc& desc)
{
    _qnd_op* op = nullptr;
    if (qndCreateOperation(graph, &desc, &op) != QND_OK)
        std::abort();
    return op;
}

_qnd_op* AddDirectly(_qnd_graph* graph, const _qnd_op_desc& desc)
{
    return QND::MakeHandle(QND::CreateOperation(*QND::FromHandle(graph), desc));
}

struct ChainSources
{
    _qnd_op* input;
    _qnd_op* bias;
    _qnd_op* axis;
};

ChainSources AddChainSources(_qnd_graph* graph)
{
    static const float biasValues[8] = {};
    static const int axisValue = 1;
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_PLACEHOLDER;
    desc.name = "input";
    desc.params.placeholder.tensor_info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 8, 64, 64, 0}};
    _qnd_op* input = AddDirectly(graph, desc);
    desc = {};
    desc.op_type = QND_OP_CONST;
    desc.name = "bias";
    desc.params.constant = {{QND_DTYPE_FLOAT32, QND_LAYOUT_C, {8, 0, 0, 0, 0}}, biasValues};
    _qnd_op* bias = AddDirectly(graph, desc);
    desc = {};
    desc.op_type = QND_OP_CONST;
    desc.name = "axis";
    desc.params.constant = {{QND_DTYPE_INT32, QND_LAYOUT_SCALAR, {0, 0, 0, 0, 0}}, &axisValue};
    return {input, bias, AddDirectly(graph, desc)};
}

void BuildChain(_qnd_graph* graph, const ChainSources& sources, const std::vector<std::string>& names, AddOp add)
{
    _qnd_op* last = sources.input;
    _qnd_op* joined[2] = {nullptr, sources.input};
    for (size_t i = 0; i < kChainLength; ++i) {
        _qnd_op_desc desc{};
        desc.name = names[i].c_str();
        switch (i % kChainKinds) {
        case 0:
            desc.op_type = QND_OP_RELU;
            desc.params.unary.input = last;
            break;
        case 1:
            desc.op_type = QND_OP_BIAS_ADD;
            desc.params.bias_add = {last, sources.bias};
            break;
        case 2:
            joined[0] = last;
            desc.op_type = QND_OP_CONCAT;
            desc.params.concat = {2, joined, sources.axis};
            break;
        case 3:
            desc.op_type = QND_OP_PAD;
            desc.params.pad = {last, QND_PAD_CONSTANT, 0.0f, 4, {0, 0, 1, 1, 0}, {0, 0, 1, 1, 0}};
            break;
        case 4:
            desc.op_type = QND_OP_TRANSPOSE;
            desc.params.transpose = {last, 4, {0, 2, 3, 1}};
            break;
        default:
            desc.op_type = QND_OP_TRANSPOSE;
            desc.params.transpose = {last, 4, {0, 3, 1, 2}};
            break;
        }
        last = add(graph, desc);
    }
    benchmark::DoNotOptimize(last);
}

void EntryVsCreateOperation(benchmark::State& state)
{
    qndSetLoggingEnabled(QND_FALSE);
    const std::vector<std::string> names = ChainNames();
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    double entrySeconds = 0.0, directSeconds = 0.0;
    bool entryFirst = true;
    for (auto _ : state) {
        _qnd_graph* viaEntry = nullptr;
        _qnd_graph* direct = nullptr;
        if (qndCreateGraph(&viaEntry) != QND_OK || qndCreateGraph(&direct) != QND_OK)
            std::abort();
        const ChainSources entrySources = AddChainSources(viaEntry);
        const ChainSources directSources = AddChainSources(direct);

        auto timed = [&](_qnd_graph* graph, const ChainSources& sources, AddOp add) {
            const auto start = Clock::now();
            BuildChain(graph, sources, names, add);
            return seconds(start, Clock::now());
        };
        double entry = 0.0, plain = 0.0;
        if (entryFirst) {
            entry = timed(viaEntry, entrySources, &AddThroughEntry);
            plain = timed(direct, directSources, &AddDirectly);
        } else {
            plain = timed(direct, directSources, &AddDirectly);
            entry = timed(viaEntry, entrySources, &AddThroughEntry);
        }
        entryFirst = !entryFirst;
        entrySeconds += entry;
        directSeconds += plain;
        state.SetIterationTime(entry);
        qndReleaseGraph(viaEntry);
        qndReleaseGraph(direct);
    }
    state.counters["ratio_entry_vs_create_operation"] = directSeconds > 0.0 ? entrySeconds / directSeconds : 0.0;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kChainLength));
    qndSetLoggingEnabled(QND_TRUE);
}
BENCHMARK(EntryVsCreateOperation)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
