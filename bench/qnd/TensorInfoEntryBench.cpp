// The cost of the C entry layer on a successful call: qndGetTensorInfo
// (frame, handle conversion, base operation) against TensorBase::GetInfo
// called directly on the same tensor. Both run interleaved in one loop, so
// the reported ratio is taken under the same machine load.

#include <benchmark/benchmark.h>

#include <chrono>

#include <Ondrel_Brannox.h>

#include "engine/TensorBase.h"

namespace {

// A tensor of a description only; the benchmark never maps it.
class InfoOnlyTensor : public QND::TensorBase
{
public:
    explicit InfoOnlyTensor(const _qnd_tensor_info& info)
        : TensorBase(&info)
    {
    }

protected:
    void* DoMap(size_t*) override { return nullptr; }
    void DoUnmap(void*) override {}
};

[[gnu::noinline]] _qnd_status EngineCall(QND::TensorBase& tensor, _qnd_tensor_info* info)
{
    tensor.GetInfo(info);
    return QND_OK;
}

void GetTensorInfoEntryVsEngineCall(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 256;
    InfoOnlyTensor tensor({QND_DTYPE_FLOAT16, QND_LAYOUT_NCHW, {1, 9, 1080, 1920}});
    _qnd_tensor* handle = tensor.Handle();
    _qnd_tensor_info info{};
    double entrySeconds = 0.0, engineSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(qndGetTensorInfo(handle, &info));
            benchmark::ClobberMemory();
        }
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(EngineCall(tensor, &info));
            benchmark::ClobberMemory();
        }
        const auto end = Clock::now();
        const double entry = std::chrono::duration<double>(middle - start).count();
        entrySeconds += entry;
        engineSeconds += std::chrono::duration<double>(end - middle).count();
        // One iteration is one batch of entry calls.
        state.SetIterationTime(entry);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (info.shape[3] != 1920)
        state.SkipWithError("the entry did not return the description");
    state.counters["ratio_entry_vs_engine"] = engineSeconds > 0.0 ? entrySeconds / engineSeconds : 0.0;
}
BENCHMARK(GetTensorInfoEntryVsEngineCall)->UseManualTime();

} // namespace
