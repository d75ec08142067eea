// Explicit light connection at one vertex of a diffuse plane under a point
// light, with the shadow ray traced, against its peer: the bare shadow-ray
// query of the same segment. The ratio shows what the light sampling,
// closure evaluation, weighting and output filing add to the ray itself;
// the heap counter shows that neither allocates.
#include <benchmark/benchmark.h>

#include "HeapCount.h"
#include "Light/PointLight.h"
#include "World/LightConnectionSupport.h"
#include "World/cpu/ShadowRay.h"

using namespace Tarnel;

namespace
{
struct BenchScene
{
    BenchScene() : light({4, 4, 4, 0})
    {
        scene.quad(10, 0, scene.diffuse(0.5f));
        light.m_translation = {1, 0, 2, 0};
        scene.lights({&light});
        hit = scene.vertex();
        for (int c : {AOV_DIRECT_ILLUMINATION, AOV_DIRECT_DIFFUSE, AOV_LIGHT_GROUP0}) scene.output(c);
        light.m_lightGroup = 0;
    }
    TarnelTest::ConnectionScene scene;
    PointLight light;
    RtEmbreePtImpl::CurrentHitInfo hit;
};

void countAllocations(benchmark::State& state, int64_t before)
{
    if (HeapCount::kEnabled)
        state.counters["allocs_per_call"] = benchmark::Counter(
            double(HeapCount::allocations.load() - before) / double(state.iterations() ? state.iterations() : 1));
}

void BM_ExplicitConnection(benchmark::State& state)
{
    BenchScene b;
    const RtEmbreeImpl::ERay ray = RtEmbreeImpl::setRay({0, 0, 5, 0}, {0, 0, -1, 0}, 0.f, 1e30f, 0.f);
    const ShaderInputs inputs = b.scene.inputs();
    float4 colour = {0, 0, 0, 0};
    int closureType = 0;
    const int64_t before = HeapCount::allocations.load();
    for (auto _ : state)
    {
        RtEmbreePtImpl::explicitConnection(&b.scene.w.rt, &b.scene.w.world, nullptr, b.scene.options, ray,
                                           {1, 1, 1, 1}, inputs, &b.scene.rng, b.hit, RtEmbreePtImpl::SAMPLING_MIS,
                                           closureType, colour, 0, false);
        benchmark::DoNotOptimize(colour);
    }
    countAllocations(state, before);
}
BENCHMARK(BM_ExplicitConnection);

// The peer: the shadow ray of the same connection alone.
void BM_ShadowRayOnly(benchmark::State& state)
{
    BenchScene b;
    const float4 origin = {0, 0, 0.0001f, 0};
    const float4 toLight = b.light.m_translation - origin;
    const float distance = length3(toLight);
    float4 transmittance;
    const int64_t before = HeapCount::allocations.load();
    for (auto _ : state)
    {
        RtEmbreeImpl::ERay shadow =
            RtEmbreeImpl::setRay(origin, toLight / distance, 0.f, (1.f - 0.0001f) * distance, 0.f);
        RtEmbreeImpl::setRayMask(shadow, 0x8);
        RtEmbreePtImpl::traceShadowRay(transmittance, &b.scene.w.rt, &b.scene.w.world, nullptr, b.scene.options,
                                       shadow, 2, &b.scene.rng);
        benchmark::DoNotOptimize(transmittance);
    }
    countAllocations(state, before);
}
BENCHMARK(BM_ShadowRayOnly);
} // namespace
