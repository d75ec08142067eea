// Choosing a light to sample: the second engine's importance chooser (a
// light tree over emitting faces, one random number rescaled per level)
// against the first engine's power sampler over as many lights, both with
// their selection probability. The ratio of the two times is the figure.
#include "../../tests/fixtures/lighttree/LightTreeBuilder.h"
#include "Core/KernelLibrary.h"

#include "Light/PointLight.h"
#include "World/cpu/LightSamplers.h"
#include "World/cpu/RandomNumberGenRNG.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using TarnelNext::float4;
using TarnelNext::make_float4;

// Arguments: emitting faces.
void BM_ImportanceChooser(benchmark::State& state)
{
    // Everything up to the state loop is set-up and stays outside the timing: random leaves, the
    // tree built over them, and the points to shade.
    const int faces = static_cast<int>(state.range(0));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<lighttree::Leaf> leaves;
    std::vector<lighttree::Light> lights;
    const int perMesh = 100;
    // The division drops a remainder, so the face count should be a multiple of 100; the
    // registered 10000 gives 100 meshes.
    for (int m = 0; m < faces / perMesh; ++m)
    {
        const TarnelNext::u32 uid = TarnelNext::u32(1 + m);
        lights.push_back({uid, TarnelNext::u32(perMesh), false});
        const float4 c = make_float4(u(rng) * 50.f - 25.f, u(rng) * 50.f - 25.f, u(rng) * 50.f - 25.f, 0.f);
        for (int f = 0; f < perMesh; ++f)
        {
            const float4 p = c + make_float4(u(rng), u(rng), u(rng), 0.f);
            const float4 a = TarnelNext::normalize3(make_float4(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f, 0.f));
            // The leaf repeats the uid of its mesh's light entry and adds the face's index within
            // that mesh, so a leaf is identified by the pair and not by its place in the vector.
            leaves.push_back({p, p + make_float4(0.1f, 0.1f, 0.1f, 0.f), 0.5f + u(rng), a, 0.f, 1.57f, uid,
                              TarnelNext::u32(f)});
        }
    }
    const lighttree::Block tree = lighttree::Builder(leaves).build(lights);
    std::vector<float4> xs(1024);
    // Points range over -30 to 30 while mesh centres stay within -25 to 25, so some points fall
    // outside the cluster of lights. The w component holds the random number for the pick.
    for (float4& x : xs) x = make_float4(u(rng) * 60.f - 30.f, u(rng) * 60.f - 30.f, u(rng) * 60.f - 30.f, u(rng));
    size_t k = 0;
    float sum = 0.f;
    for (auto _ : state)
    {
        // The mask wraps the index because 1024 is a power of two: k = 1024 reads entry 0 again.
        // Drawing the points beforehand keeps the generator's cost out of the loop.
        const float4 x = xs[k++ & 1023];
        float pdf = 0.f;
        const TarnelNext::uint2 pick = TarnelNext::LightSampler_sample(x, x, &pdf, tree.m_aux.data(), &tree.m_header, x.w);
        // The probability is asked for a second time from the picked pair, so an iteration costs
        // one selection and one separate lookup, like the loop of the power sampler below.
        sum += pdf + TarnelNext::LightSampler_getPdf(x, x, tree.m_aux.data(), &tree.m_header, pick.x, pick.y,
                                                     TarnelNext::u32(perMesh), false);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ImportanceChooser)->Arg(10000);

// A light reduced to what a power-based choice needs: a fixed power, whatever argument getPower
// receives, and a light type.
class BenchLight : public Tarnel::PointLight
{
public:
    explicit BenchLight(float power) : m_power(power) { m_lightType = Tarnel::LIGHT_MESH; }
    float getPower(float) const override { return m_power; }
    float m_power;
};

// The first engine's power sampler over as many lights.
void BM_FirstEnginePowerSampler(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<BenchLight>> owned;
    std::vector<const Tarnel::LightBase*> list;
    for (int i = 0; i < n; ++i)
    {
        // Powers are reproducible and vary from 0.5 to 100.5, repeating every 101 lights: i = 1
        // gives 7919 % 101 = 41, so 41.5. The product fits an int up to about 271,000 lights.
        owned.push_back(std::make_unique<BenchLight>(0.5f + float((i * 7919) % 101)));
        // The list only borrows the lights. They are allocated one by one, so these pointers stay
        // valid when the owning vector grows.
        list.push_back(owned.back().get());
    }
    std::unique_ptr<Tarnel::ELightSamplerBase> sampler(Tarnel::ELightSamplerBase::create(Tarnel::LIGHT_SAMPLER_POWER));
    sampler->updateLight(nullptr, list.data(), n, 10.f);
    Tarnel::RandomNumberGenRNG rng(Tarnel::make_uint2(0xCAFC0FEEu, 0xDEADC0DEu));
    float sum = 0.f;
    for (auto _ : state)
    {
        int index = 0;
        float pdf = 0.f;
        sampler->sample(index, pdf, 0, &rng);
        // The sampled index is used as a position in the list given to updateLight, so the list
        // must keep its order while the sampler is in use.
        sum += pdf + sampler->calcLightSelectionProbability(list[static_cast<size_t>(index)], 0);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FirstEnginePowerSampler)->Arg(10000);
} // namespace
