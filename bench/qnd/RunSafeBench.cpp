// The cost of a failure through the C entry frame (status, last-error text)
// against a bare try/catch of the same exception that only reads its
// status. Both run interleaved in one loop, so the reported ratio is taken
// under the same machine load; logging is off, as a host that checks
// statuses itself would run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"
#include "common/RunSafe.h"

namespace {

[[gnu::noinline]] void FailingBody(const char* name)
{
    throw QND::Exception(QND_ERROR_BAD_PARAMETER) << "Bad " << name << " parameter";
}

[[gnu::noinline]] _qnd_status BareTryCatch(const char* name)
{
    try {
        FailingBody(name);
        return QND_OK;
    } catch (const QND::Exception& e) {
        return e.Status();
    }
}

[[gnu::noinline]] _qnd_status ThroughRunSafe(const char* name)
{
    return QND::RunSafe([&] { FailingBody(name); });
}

void RunSafeFailureVsBareTryCatch(benchmark::State& state)
{
    qndSetLoggingEnabled(QND_FALSE);
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 32;
    const char* name = "path";
    double frameSeconds = 0.0, bareSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(ThroughRunSafe(name));
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(BareTryCatch(name));
        const auto end = Clock::now();
        const double frame = std::chrono::duration<double>(middle - start).count();
        frameSeconds += frame;
        bareSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(frame / kBatch);
    }
    if (qndGetLastError(nullptr) != std::string("Bad path parameter"))
        state.SkipWithError("the frame did not record the failure");
    state.counters["ratio_frame_vs_bare"] = bareSeconds > 0.0 ? frameSeconds / bareSeconds : 0.0;
    qndSetLoggingEnabled(QND_TRUE);
}
BENCHMARK(RunSafeFailureVsBareTryCatch)->UseManualTime();

} // namespace
