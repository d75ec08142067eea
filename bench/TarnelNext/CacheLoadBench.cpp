// What the build cache saves: loading a mesh's BVH from its cache file
// beside building the BVH again from the triangles' boxes, in the same
// iteration. "ratio" is the load's time over the build's (below 1: the
// cache pays).
#include "Common/CacheIo.h"

#include <Bvh/InplaceBVH.h>

#include <benchmark/benchmark.h>

#include "../Tarnel/BenchClock.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
// Boxes of small random triangles in a unit cube.
std::vector<Tarnel::Aabb> triangleBoxes(int n)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<Tarnel::Aabb> boxes(static_cast<size_t>(n));
    for (Tarnel::Aabb& b : boxes)
    {
        const float x = u(rng), y = u(rng), z = u(rng), r = 0.002f + 0.004f * u(rng);
        b = Tarnel::Aabb({x + r, y + r, z + r, 0.f}, {x - r, y - r, z - r, 0.f});
    }
    return boxes;
}

void BM_CacheLoadVsBvhBuild(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<Tarnel::Aabb> boxes = triangleBoxes(n);
    std::vector<unsigned> ids(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = unsigned(i);

    char pattern[] = "/tmp/tarnelnext-bench-XXXXXX";
    if (!mkdtemp(pattern))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = pattern;
    TarnelNext::CacheIo cache;
    cache.setCustomCacheLocation(dir.c_str());
    std::string name;
    TarnelNext::CacheIo::getFileName(name, boxes.data(), boxes.size() * sizeof(Tarnel::Aabb), nullptr, 0, "geo_",
                                     nullptr);
    {
        Tarnel::InplaceBVH bvh;
        bvh.build(ids.data(), boxes.data(), n);
        cache.store(name, bvh.getNodes().getPtr(), bvh.getNodeCount() * sizeof(Tarnel::InplaceBVH::Node), nullptr, 0);
    }

    double load = 0, build = 0;
    for (auto _ : state)
    {
        Tarnel::Array<unsigned char> bytes;
        load += tarnelbench::seconds([&] { cache.load(name, bytes); });
        Tarnel::InplaceBVH bvh;
        build += tarnelbench::seconds([&] { bvh.build(ids.data(), boxes.data(), n); });
        benchmark::DoNotOptimize(bytes.getPtr());
        benchmark::DoNotOptimize(bvh.getNodes().getPtr());
    }
    state.counters["ratio"] = load / build;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CacheLoadVsBvhBuild)->ArgName("triangles")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
} // namespace
