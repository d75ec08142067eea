// Cost of a trace hook pair as the core entries call it, with tracing off (one
// flag test, nothing formatted, nothing allocated) and, for scale, with a
// trace running (the whole record written and flushed).

#include "Logger.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

namespace
{
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace
{
// A start hook of a setter, shaped like the recorders of the core entries.
__attribute__((noinline)) void setFStopStart(Logger& trace, const void* camera, float fstop)
{
    if (!trace.IsTracingRunning())
        return;
    trace.FunctionMutexLock();
    trace.printTrace("status = ");
    trace.Trace__FunctionOpen("kzrCameraSetFStop");
    trace.TraceArg__kzr_camera(camera);
    trace.TraceArg__COMMA();
    trace.TraceArg__kzr_float(fstop);
    trace.Trace__FunctionClose();
    trace.FunctionMutexUnlock();
}

// The matching end hook: a failure line for a non-zero status.
__attribute__((noinline)) void setFStopEnd(Logger& trace, int status, const void*, float)
{
    if (status == 0)
        return;
    trace.FunctionMutexLock();
    trace.Trace__FunctionFailed(nullptr, "kzrCameraSetFStop", status);
    trace.FunctionMutexUnlock();
}

__attribute__((noinline)) void emptyHook(Logger&, const void*, float)
{
    benchmark::ClobberMemory();
}

void reportAllocations(benchmark::State& state, long before)
{
    state.counters["allocs/iter"] =
        benchmark::Counter(double(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_EmptyCallForScale(benchmark::State& state)
{
    Logger trace;
    const void* camera = reinterpret_cast<const void*>(0x1000);
    const long before = g_allocations.load();
    for (auto _ : state)
        emptyHook(trace, camera, 2.8f);
    reportAllocations(state, before);
}
BENCHMARK(BM_EmptyCallForScale);

void BM_HookPairTracingOff(benchmark::State& state)
{
    Logger trace;
    const void* camera = reinterpret_cast<const void*>(0x1000);
    const long before = g_allocations.load();
    for (auto _ : state)
    {
        setFStopStart(trace, camera, 2.8f);
        setFStopEnd(trace, 0, camera, 2.8f);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_HookPairTracingOff);

void BM_HookPairTracingOffFailedCall(benchmark::State& state)
{
    Logger trace;
    const void* camera = reinterpret_cast<const void*>(0x1000);
    const long before = g_allocations.load();
    for (auto _ : state)
    {
        setFStopStart(trace, camera, 2.8f);
        setFStopEnd(trace, -12, camera, 2.8f);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_HookPairTracingOffFailedCall);

void BM_HookPairTracingOn(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kzrtrace-bench";
    std::filesystem::create_directories(folder);
    {
        Logger trace;
        trace.SetTracingFolder(folder.c_str());
        trace.StartTrace();
        const void* camera = reinterpret_cast<const void*>(0x1000);
        const long before = g_allocations.load();
        for (auto _ : state)
        {
            setFStopStart(trace, camera, 2.8f);
            setFStopEnd(trace, 0, camera, 2.8f);
        }
        reportAllocations(state, before);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HookPairTracingOn);
} // namespace
