// Building the three shading programs of the wavefront integrators (the
// shading stage, the path tracer and its first-hit variant) on PoCL, cold
// (an option text no cache has seen, so the compiler runs) against warm from
// the device layer's binary cache on disk (the in-memory kernel forgotten
// first). "ratio" is cold time over warm time. A one-line kernel is appended
// to each list so that the build can be asked for a kernel by name.
#include "Core/ClKernels/KernelSourceLists.h"

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"
#include "../Tarnel/BenchDevice.h"

#include <kvn/Device.h>

#include <string>
#include <vector>

namespace
{
using TarnelNext::ClKernels::Program;

const Program kPrograms[] = {Program::SimpleShader, Program::Simple, Program::SimpleFirstHit};
const char* const kProbe = "\n__kernel void ProgramBuildBenchKernel(__global int* out) { out[0] = 1; }\n";

bool buildAll(kvn::Device* device, const std::string& options)
{
    for (Program p : kPrograms)
    {
        const TarnelNext::ClKernels::SourceList list = TarnelNext::ClKernels::programSources(p);
        std::vector<const char*> texts(list.m_texts, list.m_texts + list.m_count);
        texts.push_back(kProbe);
        const std::string path = std::string("ProgramBuildBench/") + TarnelNext::ClKernels::programName(p);
        if (!device->getKernel(path.c_str(), "ProgramBuildBenchKernel", options.c_str(), texts.data(),
                               int(texts.size()), nullptr, 0, true))
            return false;
    }
    return true;
}

void forgetAll(kvn::Device* device, const std::string& options)
{
    for (Program p : kPrograms)
    {
        const std::string path = std::string("ProgramBuildBench/") + TarnelNext::ClKernels::programName(p);
        device->removeKernel(path.c_str(), "ProgramBuildBenchKernel", options.c_str());
    }
}

void BM_ShadingProgramsColdVsCached(benchmark::State& state)
{
    tarnelbench::runOnClDevice(state, [&](kvn::Device* device) {
        double coldSeconds = 0, warmSeconds = 0;
        int run = 0;
        const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        for (auto _ : state)
        {
            const std::string options =
                "-D TN_CMJ=1 -D TN_USE_R_2=1 -D MAX_CLOSURES=6 -D TNN_BENCH_RUN=" + stamp + std::to_string(run++);
            bool ok = true;
            const double cold = tarnelbench::seconds([&] { ok = buildAll(device, options); });
            forgetAll(device, options);
            const double warm = tarnelbench::seconds([&] { ok = ok && buildAll(device, options); });
            forgetAll(device, options);
            if (!ok)
            {
                state.SkipWithError("a program did not build");
                return;
            }
            state.SetIterationTime(cold);
            coldSeconds += cold;
            warmSeconds += warm;
        }
        state.counters["cached_ms"] = benchmark::Counter(warmSeconds * 1e3 / state.iterations());
        state.counters["ratio"] = benchmark::Counter(warmSeconds > 0 ? coldSeconds / warmSeconds : 0);
    });
}
BENCHMARK(BM_ShadingProgramsColdVsCached)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
