#pragma once

// The two engine plug-ins registered with the core for the benchmarks that
// run the same calls on both, a scratch folder for their caches, and one
// CPU context on a plug-in.
#include <Kaltor.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchplugin
{
struct BothEngines
{
    int next = -1;
    int first = -1;
    std::string folder;

    BothEngines()
    {
        setenv("KVN_CPU_AS_GPU", "1", 0);
        setenv("POCL_CACHE_DIR", (std::string(TARNEL_BENCH_KERNEL_CACHE) + "/pocl").c_str(), 0);
        next = kzrRegisterPlugin(ZEPHANE64_PATH);
        first = kzrRegisterPlugin(TARNEL64_PATH);
        char pattern[] = "/tmp/zephane-bench-XXXXXX";
        if (mkdtemp(pattern))
            folder = pattern;
    }
    ~BothEngines()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    bool registered() const { return next >= 0 && first >= 0 && !folder.empty(); }
};

// Registered once per program.
inline BothEngines& bothEngines()
{
    static BothEngines e;
    return e;
}

struct Context
{
    kzr_context_t context = nullptr;
    Context(int plugin, const std::string& cache)
    {
        const kzr_int ids[] = {plugin};
        if (kzrCreateContext(KZR_API_VERSION, ids, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, cache.c_str(),
                             &context) != KZR_SUCCESS)
            context = nullptr;
    }
    ~Context()
    {
        if (context)
            kzrObjectDelete(context);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};
// A CPU context on each engine, or a skipped benchmark.
struct BothContexts
{
    Context next;
    Context first;
    explicit BothContexts(BothEngines& e) : next(e.next, e.folder + "/next"), first(e.first, e.folder + "/first") {}
    bool open(benchmark::State& state) const
    {
        if (next.context && first.context)
            return true;
        state.SkipWithError("an engine library could not be registered or a context did not open");
        return false;
    }
};
} // namespace benchplugin
