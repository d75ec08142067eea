// Copying a ConstParams that holds 64 MB of constant data against memcpy of
// the same bytes into a fresh buffer (the copy's own storage is fresh too).
// Both run interleaved in one loop, so the ratio is taken under the same
// machine load.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "graph/Params.h"

namespace {

void ConstParamsCopyVsMemcpy(benchmark::State& state)
{
    constexpr size_t kBytes = size_t(64) << 20;
    QND::ConstParams source;
    source.name = "weights";
    source.dtype = QND_DTYPE_FLOAT32;
    source.layout = QND_LAYOUT_C;
    source.dims = {kBytes / 4};
    source.data.assign(kBytes, 0x5a);

    using Clock = std::chrono::steady_clock;
    double copySeconds = 0.0, memcpySeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            QND::ConstParams copy = source;
            benchmark::DoNotOptimize(copy.data.data());
        }
        const auto middle = Clock::now();
        {
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[kBytes]);
            std::memcpy(bytes.get(), source.data.data(), kBytes);
            benchmark::DoNotOptimize(bytes.get());
        }
        const auto end = Clock::now();
        const double copy = std::chrono::duration<double>(middle - start).count();
        copySeconds += copy;
        memcpySeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    state.counters["ratio_copy_vs_memcpy"] = memcpySeconds > 0.0 ? copySeconds / memcpySeconds : 0.0;
}
BENCHMARK(ConstParamsCopyVsMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
