// Cost of the thread pool per trivial job: a batch of jobs that do almost
// nothing is pushed, started and waited for, so the time per job is the
// pool's own overhead (allocation, queueing under the mutex, hand-off to a
// worker, deletion, completion counting).
#include "Base/Thread/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace
{
std::atomic<long> g_sink{0};

struct TrivialBody
{
    void operator()(long v) { g_sink.fetch_add(v, std::memory_order_relaxed); }
};

void runBatches(benchmark::State& state, int threads)
{
    const int jobs = static_cast<int>(state.range(0));
    std::unique_ptr<Tarnel::ThreadPool> pool(new Tarnel::ThreadPool(threads, 0));
    for (auto _ : state)
    {
        for (int i = 0; i < jobs; ++i) pool->pushBack(Tarnel::makeJob<TrivialBody>(1L));
        pool->start();
        pool->waitForCompletion();
    }
    state.SetItemsProcessed(state.iterations() * jobs);
    state.counters["per_job"] = benchmark::Counter(
        static_cast<double>(jobs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PoolTrivialJobs4Workers(benchmark::State& state) { runBatches(state, 4); }
void BM_PoolTrivialJobs1Worker(benchmark::State& state) { runBatches(state, 1); }
void BM_PoolTrivialJobsSingleThreadMode(benchmark::State& state) { runBatches(state, -1); }
} // namespace

BENCHMARK(BM_PoolTrivialJobs4Workers)->Arg(1)->Arg(64)->Arg(1024)->Arg(10000)->UseRealTime();
BENCHMARK(BM_PoolTrivialJobs1Worker)->Arg(1024)->UseRealTime();
BENCHMARK(BM_PoolTrivialJobsSingleThreadMode)->Arg(1024)->UseRealTime();
