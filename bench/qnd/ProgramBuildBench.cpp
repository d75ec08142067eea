// Building an OpenCL program on PoCL from the kernel cache's binaries
// against compiling it from source (which then writes the cache), in one
// loop so that both sides run under the same machine load; and one counted
// OpenCL call against the same call made directly. The cache lives under a
// home folder of the benchmark's own.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "brannox/cl/Calls.h"
#include "brannox/cl/Devices.h"
#include "brannox/cl/Program.h"
#include "common/LogStream.h"
#include "engine/KernelsCache.h"

namespace {

namespace fs = std::filesystem;
namespace CL = QND::Brannox::CL;

// A kernel of the size of the back end's own: a few helpers and a loop.
const char* const kSource = R"(
float Activate(float x, float alpha) { return x > 0.0f ? x : alpha * (exp(x) - 1.0f); }
float4 Activate4(float4 x, float alpha)
{
    return (float4)(Activate(x.x, alpha), Activate(x.y, alpha), Activate(x.z, alpha), Activate(x.w, alpha));
}
__kernel void Elu(__global const float4* in, __global float4* out, const int n, const float alpha)
{
    for (int i = get_global_id(0); i < n; i += get_global_size(0))
        out[i] = Activate4(in[i], alpha);
}
)";

class BenchHome
{
public:
    BenchHome()
    {
        std::string pattern = (fs::temp_directory_path() / "qnd_program_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_home = pattern;
        ::setenv("HOME", pattern.c_str(), 1);
        // PoCL's CPU device stands in for a GPU on these machines.
        ::setenv("KVN_CPU_AS_GPU", "1", 0);
        QND::LogStream::SetEnabled(false);
    }
    ~BenchHome() { fs::remove_all(m_home); }

private:
    fs::path m_home;
};

BenchHome& Home()
{
    static BenchHome home;
    return home;
}

void CachedLoadVsSourceBuild(benchmark::State& state)
{
    Home();
    const CL::Context context = CL::CreateContext(0u);
    const uint64_t key = CL::Program::ComputeKey(context, kSource, "");
    const fs::path file = QND::KernelsCache::GetKernelsDir() / QND::KernelsCache::GetFilename("Elu", key);

    using Clock = std::chrono::steady_clock;
    double cached = 0.0, source = 0.0;
    for (auto _ : state) {
        fs::remove(file);
        const auto t0 = Clock::now();
        {
            CL::Program built(context, "Elu", kSource, "");
            benchmark::DoNotOptimize(static_cast<cl_program>(built));
        }
        const auto t1 = Clock::now();
        {
            CL::Program loaded(context, "Elu", kSource, "");
            benchmark::DoNotOptimize(static_cast<cl_program>(loaded));
        }
        const auto t2 = Clock::now();
        if (!fs::exists(file)) {
            state.SkipWithError("the build wrote no cache file");
            break;
        }
        source += std::chrono::duration<double>(t1 - t0).count();
        cached += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["source_ms"] = state.iterations() ? 1000.0 * source / double(state.iterations()) : 0.0;
    state.counters["ratio_cached_vs_source"] = source > 0.0 ? cached / source : 0.0;
}
BENCHMARK(CachedLoadVsSourceBuild)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The cost of counting: a cheap query through the counter and directly.
void CountedCallVsDirect(benchmark::State& state)
{
    Home();
    const CL::Context context = CL::CreateContext(0u);
    const cl_context raw = context;
    using Clock = std::chrono::steady_clock;
    double counted = 0.0, direct = 0.0;
    constexpr int kCalls = 1000;
    for (auto _ : state) {
        cl_uint count = 0;
        const auto t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(
                QND_CL(clGetContextInfo, raw, CL_CONTEXT_NUM_DEVICES, sizeof count, &count, nullptr));
        const auto t1 = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(::clGetContextInfo(raw, CL_CONTEXT_NUM_DEVICES, sizeof count, &count, nullptr));
        const auto t2 = Clock::now();
        counted += std::chrono::duration<double>(t1 - t0).count();
        direct += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
    state.counters["ratio_counted_vs_direct"] = direct > 0.0 ? counted / direct : 0.0;
}
BENCHMARK(CountedCallVsDirect)->UseManualTime();

} // namespace
