// Cost of the core's trace hooks as the entries run them: a framed setter
// with tracing off (the frame tests the tracer's running flag twice, formats
// nothing and allocates nothing) beside the same operation called without its
// frame, and the product's recorders of that setter and of a camera creation
// with a trace running (each record formatted and written).

#include <Kaltor.h>
#include <KzrContext.h>
#include <KzrTrace2.h>

#include "support/BareContext.h"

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
void reportAllocations(benchmark::State& state, long before)
{
    state.counters["allocs/iter"] =
        benchmark::Counter(double(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

struct CameraFixture
{
    CameraFixture() { kzrContextCreateCamera(context.Handle(), &camera); }
    ~CameraFixture() { kzrObjectDelete(camera); }
    BareContext context;
    kzr_camera_t camera = nullptr;
};

// The exported entry: frame, hooks (off) and operation.
void BM_SetterEntryTracingOff(benchmark::State& state)
{
    if (KzrContext::g_trace2.IsTracingRunning())
        state.SkipWithError("a trace is running (KZRTRACEPATH set)");
    CameraFixture f;
    const long before = g_allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(kzrCameraSetFStop(f.camera, 2.8f));
    reportAllocations(state, before);
}
BENCHMARK(BM_SetterEntryTracingOff);

// The same operation without the frame: the peer of the entry above.
void BM_SetterOperationAlone(benchmark::State& state)
{
    CameraFixture f;
    KzrContext* owner = reinterpret_cast<SGNode*>(f.camera)->context;
    const long before = g_allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(owner->kzrCameraSetFStop_impl(f.camera, 2.8f));
    reportAllocations(state, before);
}
BENCHMARK(BM_SetterOperationAlone);

// A trace running into a folder that the benchmark makes and removes.
struct RunningTrace
{
    RunningTrace()
    {
        std::filesystem::create_directories(folder);
        trace.SetTracingFolder(folder.c_str());
        trace.StartTrace();
    }
    ~RunningTrace()
    {
        trace.StopTrace();
        std::filesystem::remove_all(folder);
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kzrtrace-bench";
    KzrTrace2 trace;
};

void BM_SetterRecordersTracingOn(benchmark::State& state)
{
    CameraFixture f;
    RunningTrace running;
    const long before = g_allocations.load();
    for (auto _ : state)
    {
        running.trace.kzrCameraSetFStop_trace_start(f.camera, 2.8f);
        running.trace.kzrCameraSetFStop_trace_end(KZR_SUCCESS, f.camera, 2.8f);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_SetterRecordersTracingOn);

void BM_CreationRecordersTracingOn(benchmark::State& state)
{
    CameraFixture f;
    RunningTrace running;
    kzr_context_t context = f.context.Handle();
    kzr_camera_t camera = f.camera;
    const long before = g_allocations.load();
    for (auto _ : state)
    {
        running.trace.kzrContextCreateCamera_trace_start(context, &camera);
        running.trace.kzrContextCreateCamera_trace_end(KZR_SUCCESS, context, &camera);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_CreationRecordersTracingOn);
} // namespace
