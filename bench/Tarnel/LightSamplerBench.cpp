// Light selection of the CPU path tracer: one sample and one selection
// probability per iteration for each sampler kind, over few and many
// lights, with the heap counter showing that sampling allocates nothing.
// The probability of a light is looked up through a sorted index; the peer
// is the plain scan of the light list for the light's position.
#include "World/cpu/LightSamplers.h"
#include "World/cpu/RandomNumberGenRNG.h"

#include "HeapCount.h"
#include "Light/PointLight.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Tarnel;

namespace
{
class BenchLight : public PointLight
{
public:
    BenchLight(LightType type, float power) : m_power(power) { m_lightType = type; }
    float getPower(float) const override { return m_power; }
    float m_power;
};

struct LightSet
{
    explicit LightSet(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            owned.push_back(std::make_unique<BenchLight>(i % 5 == 0 ? LIGHT_DIRECTIONAL : LIGHT_MESH,
                                                         0.5f + float((i * 7919) % 101)));
            list.push_back(owned.back().get());
        }
    }
    std::vector<std::unique_ptr<BenchLight>> owned;
    std::vector<const LightBase*> list;
};

std::unique_ptr<ELightSamplerBase> makeSampler(uint32_t kind, const LightSet& lights)
{
    std::unique_ptr<ELightSamplerBase> sampler(ELightSamplerBase::create(kind));
    sampler->updateLight(nullptr, lights.list.data(), static_cast<int>(lights.list.size()), 10.f);
    return sampler;
}

// Arguments: sampler kind, light count.
void BM_SampleAndProbability(benchmark::State& state)
{
    const LightSet lights(static_cast<int>(state.range(1)));
    const auto sampler = makeSampler(static_cast<uint32_t>(state.range(0)), lights);
    const int sets = sampler->getNShadowRayCasts();
    RandomNumberGenRNG rng(make_uint2(0xCAFC0FEEu, 0xDEADC0DEu));
    const int64_t before = HeapCount::allocations.load();
    float sum = 0.f;
    int set = 0;
    for (auto _ : state)
    {
        int index = 0;
        float pdf = 0.f;
        sampler->sample(index, pdf, set, &rng);
        sum += pdf + sampler->calcLightSelectionProbability(lights.list[static_cast<size_t>(index)], set);
        set = set + 1 < sets ? set + 1 : 0;
    }
    benchmark::DoNotOptimize(sum);
    if (HeapCount::kEnabled)
        state.counters["allocs_per_draw"] = benchmark::Counter(
            double(HeapCount::allocations.load() - before) / double(state.iterations() ? state.iterations() : 1));
}
BENCHMARK(BM_SampleAndProbability)->ArgsProduct({{0, 1, 2, 3}, {16, 4096}});

// The probability of a random light through the sampler's sorted index.
void BM_PowerProbabilityIndexed(benchmark::State& state)
{
    const LightSet lights(static_cast<int>(state.range(0)));
    const auto sampler = makeSampler(LIGHT_SAMPLER_POWER, lights);
    RandomNumberGenRNG rng(make_uint2(1u, 2u));
    float sum = 0.f;
    for (auto _ : state)
    {
        const auto i = static_cast<size_t>(rng.draw() * float(lights.list.size()));
        sum += sampler->calcLightSelectionProbability(lights.list[i], 0);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PowerProbabilityIndexed)->Arg(16)->Arg(4096);

// Peer: the same probability found by scanning the list for the light.
void BM_PowerProbabilityScan(benchmark::State& state)
{
    const LightSet lights(static_cast<int>(state.range(0)));
    const auto sampler = makeSampler(LIGHT_SAMPLER_POWER, lights);
    const Array<float>& table = static_cast<const EPowerLightSampler&>(*sampler).getTable();
    RandomNumberGenRNG rng(make_uint2(1u, 2u));
    float sum = 0.f;
    for (auto _ : state)
    {
        const LightBase* light = lights.list[static_cast<size_t>(rng.draw() * float(lights.list.size()))];
        size_t position = 0;
        while (position < lights.list.size() && lights.list[position] != light)
            ++position;
        sum += table[position + 1] - table[position];
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PowerProbabilityScan)->Arg(16)->Arg(4096);
} // namespace
