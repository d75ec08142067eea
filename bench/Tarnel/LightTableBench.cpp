// What the CPU path tracer reads about a light per hit and per light
// sample, through the light table made once per render call, beside the
// look-ups the table replaces: the light sampler's selection probability
// getter (its set, then its probability through the sorted index) and a
// light's entry found from the light (type test, cast, shape flags).
// Arguments: light count; half the lights are point lights, half mesh lights.
#include "Light/MeshLight.h"
#include "Light/PointLight.h"
#include "Scene/Scene.h"
#include "World/cpu/LightSamplers.h"
#include "World/cpu/LightTable.h"
#include "World/cpu/RandomNumberGenRNG.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/WorldRT.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace Tarnel;
using namespace Tarnel::RtEmbreePtImpl;

namespace
{
// A scene of n lights (it holds their references), the renderer's list of
// them with the default sampler, and the table made from both.
struct LtbScene
{
    explicit LtbScene(int n)
    {
        world.setScene(&scene);
        for (int i = 0; i < n; ++i)
        {
            const float power = 0.5f + float((i * 7919) % 101);
            LightBase* light = nullptr;
            if (i % 2 == 0)
                light = new PointLight({power, power, power, 0.f});
            else
            {
                auto* mesh = new MeshLight();
                mesh->m_intensity = {power, power, power, 0.f};
                light = mesh;
            }
            scene.pushBack(light);
            light->removeReference();
            rt.m_lights.pushBack(light);
        }
        rt.m_lightSampler.reset(ELightSamplerBase::create(LIGHT_SAMPLER_SPLIT_POWER));
        rt.m_lightSampler->updateLight(&scene, rt.m_lights.getPtr(), n, 10.f);
        rt.m_lightTable.update(rt, &world);
    }
    ~LtbScene() { world.setScene(nullptr); }

    Scene scene;
    WorldRT world;
    RtEmbree rt{false};
};

// Light indices in a random order, drawn before the timed loop; empty when
// they cannot be held.
constexpr uint64_t kLtbOrder = 4096;
Array<uint32_t> ltbIndices(int n)
{
    RandomNumberGenRNG rng(make_uint2(7u, 11u));
    Array<uint32_t> order;
    if (!order.setSize(kLtbOrder)) order.setSize(0);
    for (uint64_t i = 0; i < order.getSize(); ++i) order[i] = uint32_t(rng.draw() * float(n)) % uint32_t(n);
    return order;
}

// The timed loop every reader below shares: read(scene, light index) for the
// lights in a random order, its results summed so that none is dropped.
template <typename Sum, typename Read>
void ltbReadLoop(benchmark::State& state, Read read)
{
    const int n = int(state.range(0));
    LtbScene s(n);
    const Array<uint32_t> order = ltbIndices(n);
    if (order.getSize() != kLtbOrder) return state.SkipWithError("no memory for the light order");
    uint64_t k = 0;
    Sum sum = 0;
    for (auto _ : state)
    {
        sum += read(s, order[k]);
        k = (k + 1) & (kLtbOrder - 1);
    }
    benchmark::DoNotOptimize(sum);
}

void BM_SelectionThroughTable(benchmark::State& state)
{
    ltbReadLoop<float>(state, [](LtbScene& s, uint32_t i) { return s.rt.m_lightTable.sceneLightSelection(i); });
}
BENCHMARK(BM_SelectionThroughTable)->Arg(16)->Arg(4096);

// Peer: what the path tracer asked per hit before the table.
void BM_SelectionThroughSampler(benchmark::State& state)
{
    ltbReadLoop<float>(state, [](LtbScene& s, uint32_t i) {
        const ELightSamplerBase& sampler = *s.rt.m_lightSampler;
        const LightBase* light = s.scene.getLights()[i];
        return sampler.calcLightSelectionProbability(light, sampler.getLightSetIndex(light));
    });
}
BENCHMARK(BM_SelectionThroughSampler)->Arg(16)->Arg(4096);

void BM_EntryThroughTable(benchmark::State& state)
{
    ltbReadLoop<uint32_t>(state, [](LtbScene& s, uint32_t i) {
        const LightTable::Entry e = s.rt.m_lightTable.light(i, s.rt.m_lights[i], &s.world);
        return e.shapeFlags + (e.mesh != nullptr ? 1u : 0u);
    });
}
BENCHMARK(BM_EntryThroughTable)->Arg(16)->Arg(4096);

// Peer: the entry found from the light at every light sample.
void BM_EntryFromTheLight(benchmark::State& state)
{
    ltbReadLoop<uint32_t>(state, [](LtbScene& s, uint32_t i) {
        const LightTable::Entry e = LightTable::entryOf(s.rt.m_lights[i], &s.world);
        return e.shapeFlags + (e.mesh != nullptr ? 1u : 0u);
    });
}
BENCHMARK(BM_EntryFromTheLight)->Arg(16)->Arg(4096);
} // namespace
