// The cost of the call tracer while tracing is off: an entry (a parameter
// set to the value it holds) against its operation inside the same catch
// frame without the trace steps (accessor, lock, activation tests, unlock),
// in interleaved batches so that the ratio is taken under the same machine
// load. One iteration is a batch of 1000 calls of each.
#include <benchmark/benchmark.h>

#include <engine/Context.h>
#include <engine/Filter.h>
#include <interface/EntryImpl.h>
#include <interface/Exception.h>
#include <interface/ObjectRegistry.h>
#include <trace/Tracer.h>

#include <kvn/DeviceHost.h>

#include <Ferrow.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kBenchType = 5;

void BuildCounter(fwx::Filter& filter)
{
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("count", 7u, ""));
}

// The entry's operation and error mapping, without any trace step.
fwx_int UntracedSetter(fwx_image_filter filter, const char* name, fwx_uint value) noexcept
{
    try {
        fwx::api::fwxImageFilterSetParameter1u_impl(filter, name, value);
        return FWX_SUCCESS;
    } catch (const fwx::Exception& error) {
        return error.code;
    } catch (...) {
        return FWX_ERROR_INTERNAL_ERROR;
    }
}

void TracingOffEntryVsUntraced(benchmark::State& state)
{
    unsetenv("FWX_TRACING_ENABLED");
    if (Trace::Tracer::Enabled() || (Tracer(), Trace::Tracer::Enabled())) {
        state.SkipWithError("tracing is on");
        return;
    }
    fwx::SetFilterBuilder(kBenchType, BuildCounter);
    auto* context = new fwx::Context(new kvn::DeviceHost(), nullptr, 0);
    fwx::RegisterObject(context);
    auto* filter = new fwx::Filter(context, kBenchType);
    fwx::RegisterObject(filter);
    const auto handle = reinterpret_cast<fwx_image_filter>(filter);
    constexpr int kBatch = 1000;

    double entrySeconds = 0.0, bareSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(fwxImageFilterSetParameter1u(handle, "count", 7));
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(UntracedSetter(handle, "count", 7));
        const auto end = Clock::now();
        const double entry = std::chrono::duration<double>(middle - start).count();
        entrySeconds += entry;
        bareSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(entry);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.counters["ratio_traced_off_vs_untraced"] = bareSeconds > 0.0 ? entrySeconds / bareSeconds : 0.0;

    while (!fwx::g_fwxObjects.empty())
        fwx::DeleteObject(fwx::g_fwxObjects.back());
    fwx::SetFilterBuilder(kBenchType, nullptr);
}
BENCHMARK(TracingOffEntryVsUntraced)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
