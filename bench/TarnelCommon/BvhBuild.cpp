// Build time of the in-place BVH over a million random boxes, beside embree's
// BVH builder over the same boxes (binary nodes, one primitive per leaf), each
// on one thread and on all threads. Queries over the built tree follow.
#include "Bvh/InplaceBVH.h"

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <omp.h>

#include <new>
#include <random>
#include <vector>

namespace
{
using Tarnel::Aabb;
using Tarnel::InplaceBVH;

// Both builders read one cached set of random boxes, which is generated again if another size is
// asked for. The in-place builder takes the boxes and ids directly, with its thread count set
// through OpenMP. The embree builder needs them converted to its own primitive records, takes its
// thread count from the device configuration and creates nodes through callbacks. The two query
// benchmarks build an in-place tree before their loops and then time random lookups in it.
struct Input
{
    std::vector<Aabb> boxes;
    std::vector<unsigned> ids;
};

const Input& input(int n)
{
    // One size is held at a time, and a call with another n overwrites the boxes that earlier
    // references point to.
    static Input cached;
    if (int(cached.boxes.size()) != n)
    {
        std::mt19937 rng(2024);
        std::uniform_real_distribution<float> pos(0.f, 1000.f), size(0.f, 2.f);
        cached.boxes.resize(n);
        cached.ids.resize(n);
        for (int i = 0; i < n; ++i)
        {
            const float x = pos(rng), y = pos(rng), z = pos(rng);
            // The constructor takes the upper corner first. Sizes are never negative, so the upper
            // corner is not below the lower one.
            cached.boxes[i] = Aabb({x + size(rng), y + size(rng), z + size(rng), 0.f}, {x, y, z, 0.f});
            cached.ids[i] = unsigned(i);
        }
    }
    return cached;
}

void inplaceBuild(benchmark::State& state, int threads)
{
    const Input& in = input(int(state.range(0)));
    // The OpenMP setting outlasts this function, so it is saved here and restored after the loop.
    // Otherwise the one-thread run would also limit the benchmarks that follow. A count of 0
    // leaves the setting as it is.
    const int before = omp_get_max_threads();
    if (threads > 0)
        omp_set_num_threads(threads);
    InplaceBVH bvh;
    for (auto _ : state)
    {
        bvh.build(in.ids.data(), in.boxes.data(), int(in.boxes.size()));
        benchmark::DoNotOptimize(bvh.getNodes().getPtr());
    }
    omp_set_num_threads(before);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InplaceBVHBuildOneThread(benchmark::State& state) { inplaceBuild(state, 1); }
void BM_InplaceBVHBuildAllThreads(benchmark::State& state) { inplaceBuild(state, 0); }
BENCHMARK(BM_InplaceBVHBuildOneThread)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InplaceBVHBuildAllThreads)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// embree's builder writes its own node records through these callbacks.
struct EmbreeInner
{
    // A child is either an inner node or a leaf, and the record has no field that tells which.
    void* child[2];
    RTCBounds bounds[2];
};
struct EmbreeLeaf
{
    unsigned id;
    RTCBounds bounds;
};

void* createNode(RTCThreadLocalAllocator alloc, unsigned, void*)
{
    // The memory comes from the BVH's per-thread allocator, so builder threads need no shared
    // lock, and it is freed with the BVH rather than by delete. The fields stay unset until the
    // two callbacks below fill them.
    return new (rtcThreadLocalAlloc(alloc, sizeof(EmbreeInner), 16)) EmbreeInner;
}
void setNodeChildren(void* node, void** children, unsigned n, void*)
{
    // n cannot exceed the two slots because the build sets maxBranchingFactor to 2.
    for (unsigned i = 0; i < n; ++i) static_cast<EmbreeInner*>(node)->child[i] = children[i];
}
void setNodeBounds(void* node, const RTCBounds** bounds, unsigned n, void*)
{
    for (unsigned i = 0; i < n; ++i) static_cast<EmbreeInner*>(node)->bounds[i] = *bounds[i];
}
void* createLeaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive* prims, size_t, void*)
{
    EmbreeLeaf* leaf = new (rtcThreadLocalAlloc(alloc, sizeof(EmbreeLeaf), 16)) EmbreeLeaf;
    // Reading the first primitive is enough because maxLeafSize is 1.
    leaf->id = prims[0].primID;
    // The two zeros fill the padding after the lower and the upper corner.
    leaf->bounds = {prims[0].lower_x, prims[0].lower_y, prims[0].lower_z, 0.f,
                    prims[0].upper_x, prims[0].upper_y, prims[0].upper_z, 0.f};
    return leaf;
}

void embreeBuild(benchmark::State& state, const char* config)
{
    const Input& in = input(int(state.range(0)));
    std::vector<RTCBuildPrimitive> source(in.boxes.size());
    for (size_t i = 0; i < in.boxes.size(); ++i)
    {
        const Aabb& b = in.boxes[i];
        // The fourth field is the geometry id, 0 throughout, and the last is the primitive id that
        // createLeaf stores.
        source[i] = {b.m_min.x, b.m_min.y, b.m_min.z, 0u, b.m_max.x, b.m_max.y, b.m_max.z, unsigned(i)};
    }
    std::vector<RTCBuildPrimitive> prims(source.size());
    RTCDevice device = rtcNewDevice(config);
    RTCBVH bvh = rtcNewBVH(device);
    for (auto _ : state)
    {
        state.PauseTiming(); // the builder reorders its input
        prims = source;
        state.ResumeTiming();
        RTCBuildArguments args = rtcDefaultBuildArguments();
        args.byteSize = sizeof(args);
        args.buildQuality = RTC_BUILD_QUALITY_MEDIUM;
        args.maxBranchingFactor = 2;
        // A binary tree with 2^20 single-primitive leaves is at least 20 levels deep, so 1024
        // leaves ample room for unbalanced splits.
        args.maxDepth = 1024;
        args.sahBlockSize = 1;
        args.minLeafSize = 1;
        args.maxLeafSize = 1;
        args.traversalCost = 1.f;
        args.intersectionCost = 1.f;
        args.bvh = bvh;
        args.primitives = prims.data();
        args.primitiveCount = prims.size();
        // The capacity equals the count, leaving no room for extra primitives. Medium quality
        // needs none, while spatial splits at high quality would.
        args.primitiveArrayCapacity = prims.size();
        args.createNode = createNode;
        args.setNodeChildren = setNodeChildren;
        args.setNodeBounds = setNodeBounds;
        args.createLeaf = createLeaf;
        benchmark::DoNotOptimize(rtcBuildBVH(&args));
    }
    // The BVH owns the nodes made by the callbacks, so this frees them too.
    rtcReleaseBVH(bvh);
    rtcReleaseDevice(device);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EmbreeBuildOneThread(benchmark::State& state) { embreeBuild(state, "threads=1"); }
// A null configuration leaves embree at its default thread count.
void BM_EmbreeBuildAllThreads(benchmark::State& state) { embreeBuild(state, nullptr); }
BENCHMARK(BM_EmbreeBuildOneThread)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmbreeBuildAllThreads)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Walks over the finished tree: short random segments and small boxes.
void BM_InplaceBVHCastRay(benchmark::State& state)
{
    const Input& in = input(1 << 20);
    InplaceBVH bvh;
    bvh.build(in.ids.data(), in.boxes.data(), int(in.boxes.size()));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(0.f, 1000.f), step(-10.f, 10.f);
    unsigned hits[64];
    for (auto _ : state)
    {
        // Drawing the random numbers is part of the timed work. The segments reach at most 10
        // units along each axis in a space about 1000 units wide.
        const Tarnel::float4 from = {pos(rng), pos(rng), pos(rng), 0.f};
        // One item is one box, so the rate reads as boxes per second.
        const Tarnel::float4 to = {from.x + step(rng), from.y + step(rng), from.z + step(rng), 0.f};
        // The 64 matches the length of hits and must change with it.
        benchmark::DoNotOptimize(bvh.castRay(from, to, hits, 64, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InplaceBVHCastRay);

void BM_InplaceBVHQueryVolume(benchmark::State& state)
{
    const Input& in = input(1 << 20);
    InplaceBVH bvh;
    bvh.build(in.ids.data(), in.boxes.data(), int(in.boxes.size()));
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> pos(0.f, 1000.f);
    unsigned hits[64];
    for (auto _ : state)
    {
        const Tarnel::float4 p = {pos(rng), pos(rng), pos(rng), 0.f};
        // A cube with sides of 5 units, passed with its upper corner first as in input().
        const Aabb query({p.x + 5.f, p.y + 5.f, p.z + 5.f, 0.f}, p);
        benchmark::DoNotOptimize(bvh.queryVolume(query, hits, 64));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InplaceBVHQueryVolume);
} // namespace
