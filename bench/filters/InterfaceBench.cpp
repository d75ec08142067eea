// Costs of the C interface. First the frame's: an entry that changes nothing (a
// parameter set to the value it holds) against the bare engine call it
// makes, in interleaved batches so that the ratio is taken under the same
// machine load. The filter lives in a context over the host device; the
// registry holds the context and eight filters, as a small host's would. One
// iteration is a batch of 1000 calls of each.

#include <benchmark/benchmark.h>

#include <engine/Context.h>
#include <engine/Filter.h>
#include <interface/ObjectRegistry.h>

#include <kvn/DeviceCL.h>
#include <kvn/DeviceHost.h>
#include <kvn/DeviceUtils.h>

#include <Ferrow.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kBenchType = 5;

void BuildCounter(fwx::Filter& filter)
{
    filter.AddUserParameter(std::make_shared<fwx::FilterParameter>("count", 7u, ""));
}

void UnchangedSetterVsBareCall(benchmark::State& state)
{
    fwx::SetFilterBuilder(kBenchType, BuildCounter);
    auto* context = new fwx::Context(new kvn::DeviceHost(), nullptr, 0);
    fwx::RegisterObject(context);
    std::vector<fwx::Filter*> filters;
    for (int i = 0; i < 8; ++i) {
        filters.push_back(new fwx::Filter(context, kBenchType));
        fwx::RegisterObject(filters.back());
    }
    fwx::Filter* filter = filters.back();
    const auto handle = reinterpret_cast<fwx_image_filter>(filter);
    const fwx::ParameterValue same(7u);
    constexpr int kBatch = 1000;

    double entrySeconds = 0.0, bareSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(fwxImageFilterSetParameter1u(handle, "count", 7));
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            filter->SetParameter("count", same);
            benchmark::ClobberMemory();
        }
        const auto end = Clock::now();
        const double entry = std::chrono::duration<double>(middle - start).count();
        entrySeconds += entry;
        bareSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(entry);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.counters["ratio_entry_vs_bare"] = bareSeconds > 0.0 ? entrySeconds / bareSeconds : 0.0;

    while (!fwx::g_fwxObjects.empty())
        fwx::DeleteObject(fwx::g_fwxObjects.back());
    fwx::SetFilterBuilder(kBenchType, nullptr);
}
BENCHMARK(UnchangedSetterVsBareCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A parameter-info query (the value address of the last parameter) against
// the C++ accessor it reads, interleaved as above.
void ParameterValueQueryVsAccessor(benchmark::State& state)
{
    fwx::SetFilterBuilder(kBenchType, BuildCounter);
    auto* context = new fwx::Context(new kvn::DeviceHost(), nullptr, 0);
    fwx::RegisterObject(context);
    std::vector<fwx::Filter*> filters;
    for (int i = 0; i < 8; ++i) {
        filters.push_back(new fwx::Filter(context, kBenchType));
        fwx::RegisterObject(filters.back());
    }
    fwx::Filter* filter = filters.back();
    const auto handle = reinterpret_cast<fwx_image_filter>(filter);
    const fwx_uint last = fwx_uint(filter->GetParametersCount() - 1);
    constexpr int kBatch = 1000;

    double entrySeconds = 0.0, bareSeconds = 0.0;
    for (auto _ : state) {
        const void* address = nullptr;
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(
                fwxParameterGetInfo(handle, last, FWX_PARAMETER_VALUE, sizeof(address), &address, nullptr));
            benchmark::DoNotOptimize(address);
        }
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            address = filter->GetParameterValue(last);
            benchmark::DoNotOptimize(address);
        }
        const auto end = Clock::now();
        const double entry = std::chrono::duration<double>(middle - start).count();
        entrySeconds += entry;
        bareSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(entry);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.counters["ratio_query_vs_accessor"] = bareSeconds > 0.0 ? entrySeconds / bareSeconds : 0.0;

    while (!fwx::g_fwxObjects.empty())
        fwx::DeleteObject(fwx::g_fwxObjects.back());
    fwx::SetFilterBuilder(kBenchType, nullptr);
}
BENCHMARK(ParameterValueQueryVsAccessor)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Creating and deleting a filter context on the OpenCL device against the
// raw OpenCL context and command queue it wraps, interleaved.
void ContextCreateDeleteVsOpenCl(benchmark::State& state)
{
    setenv("KVN_CPU_AS_GPU", "1", 0);
    fwx_context probe = nullptr;
    if (fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_OPENCL, 0, nullptr, &probe) != FWX_SUCCESS) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    // The device the context chose; its id makes the raw context.
    const cl_device_id deviceId =
        static_cast<kvn::DeviceCL*>(reinterpret_cast<fwx::Context*>(probe)->GetDevice())->m_deviceId;

    double contextSeconds = 0.0, rawSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        fwx_context context = nullptr;
        if (fwxCreateContext(FWX_API_VERSION, FWX_BACKEND_API_OPENCL, 0, nullptr, &context) != FWX_SUCCESS ||
            fwxObjectDelete(context) != FWX_SUCCESS) {
            state.SkipWithError("context creation failed");
            break;
        }
        const auto middle = Clock::now();
        cl_int status = CL_SUCCESS;
        cl_context raw = __clewCreateContext(nullptr, 1, &deviceId, nullptr, nullptr, &status);
        cl_command_queue queue = __clewCreateCommandQueue(raw, deviceId, 0, &status);
        __clewReleaseCommandQueue(queue);
        __clewReleaseContext(raw);
        const auto end = Clock::now();
        const double made = std::chrono::duration<double>(middle - start).count();
        contextSeconds += made;
        rawSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(made);
    }
    state.counters["ratio_context_vs_opencl"] = rawSeconds > 0.0 ? contextSeconds / rawSeconds : 0.0;
    fwxObjectDelete(probe);
}
BENCHMARK(ContextCreateDeleteVsOpenCl)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
