// The service pass of the out-of-core texture cache: one load() of 1M
// device requests (131072 distinct 512-byte lines of three textures, each
// asked eight times, in random order) on PoCL, from an empty cache. The
// time is that of load alone: read-back, sort, de-duplication, staging and
// the two upload kernels. "lines_per_s" counts the lines served.
#include "Common/DeviceExt.h"
#include "Common/FileCacheCLUtil.h"
#include "Common/FileCacheMem.h"

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"
#include "../Tarnel/BenchDevice.h"

#include <algorithm>
#include <random>
#include <vector>

namespace
{
void BM_OocLoad1M(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        device->m_external = true; // the runner releases it
        TarnelNext::DeviceExt ext(device);
        constexpr int kRequests = 1 << 20, kLines = 1 << 17;
        TarnelNext::FileCacheMem cache;
        cache.configure(uint64_t(kLines) * 2 * 512, "", 512);
        std::vector<unsigned char> block(cache.getCacheBytes());
        cache.setCacheStorage(block.data());
        std::vector<std::vector<unsigned char>> textures(3, std::vector<unsigned char>(uint64_t(kLines / 3 + 1) * 512, 7));
        for (int t = 0; t < 3; ++t) cache.createDiskCache(t, textures[t].data(), static_cast<unsigned>(textures[t].size()));
        TarnelNext::FileCacheCLUtil util;
        util.initialize(&ext, &cache);
        util.setRequestCap(TarnelNext::FileCacheCLUtil::kRequestCap);

        std::vector<Tarnel::int2> requests(kRequests);
        for (int i = 0; i < kRequests; ++i) requests[i] = {(i % kLines) % 3, (i % kLines) / 3};
        std::shuffle(requests.begin(), requests.end(), std::mt19937(11));
        const uint32_t counter = kRequests;

        uint64_t served = 0;
        double total = 0;
        for (auto _ : state)
        {
            cache.flush();
            util.prepare(0);
            device->copyH2D(util.getRequestCounter(), &counter, 4, 0, nullptr);
            device->copyH2D(util.getRequests(), requests.data(), int64_t(kRequests) * 8, 0, nullptr);
            device->waitForCompletion();
            uint32_t n = 0;
            const double s = tarnelbench::seconds([&] { n = util.load(); });
            state.SetIterationTime(s);
            served += n;
            total += s;
        }
        state.counters["lines_per_s"] = benchmark::Counter(total > 0 ? served / total : 0);
        state.counters["served"] = benchmark::Counter(double(served) / state.iterations());
        state.SetItemsProcessed(int64_t(state.iterations()) * kRequests);
    });
}
BENCHMARK(BM_OocLoad1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
