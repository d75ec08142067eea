// The single-pass prefix scan of 16M values on PoCL (standing in for a GPU)
// beside std::exclusive_scan on one core, in the same iteration. "ratio" is
// the device's time over the CPU's.
#include "Common/ParallelPrimitives/PrefixScan.h"

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"
#include "../Tarnel/BenchDevice.h"

#include <numeric>
#include <random>
#include <vector>

namespace
{
void BM_PrefixScan16M(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        const int n = 1 << 24;
        std::vector<uint32_t> values(n), cpu(n);
        std::mt19937 rng(3);
        for (uint32_t& v : values) v = rng() % 256;
        kvn::Buffer<uint32_t> src, dst, total;
        src.allocate(device, n);
        dst.allocate(device, n);
        device->copyH2D(&src, values.data(), int64_t(n) * 4, 0, nullptr);
        device->waitForCompletion();
        TarnelNext::PrefixScan scan(device);
        // The first scan builds the kernel.
        if (!scan.scan(src, dst, n, &total))
        {
            state.SkipWithError("scan failed");
            return;
        }
        device->waitForCompletion();
        double deviceSeconds = 0, cpuSeconds = 0;
        for (auto _ : state)
        {
            const double d = tarnelbench::seconds([&] {
                scan.scan(src, dst, n, &total);
                device->waitForCompletion();
            });
            const double c = tarnelbench::seconds([&] { std::exclusive_scan(values.begin(), values.end(), cpu.begin(), 0u); });
            benchmark::DoNotOptimize(cpu.data());
            state.SetIterationTime(d);
            deviceSeconds += d;
            cpuSeconds += c;
        }
        state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1e3 / state.iterations());
        state.counters["ratio"] = benchmark::Counter(cpuSeconds > 0 ? deviceSeconds / cpuSeconds : 0);
        state.SetItemsProcessed(int64_t(state.iterations()) * n);
    });
}
BENCHMARK(BM_PrefixScan16M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace
