// Shading through the CPU closure interpreter: execute of a small layered
// program, then eval and sampleSurface of its record. The heap counter shows
// that none of the three allocates.
#include <benchmark/benchmark.h>

#include "HeapCount.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/closures/ClosureEval.h"
#include "Sampling/RandomNumberGenBase.h"

#include <cstring>

namespace
{
using namespace Tarnel;

// A repeatable generator: next, set and jump do nothing, so the sequence depends only on the fixed
// start state and the number of draws.
class BenchRng final : public RandomNumberGenBase
{
public:
    void next() override {}
    void set(uint2) override {}
    void jump(unsigned) override {}
    float drawNext() override
    {
        m_state = m_state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 fit a float exactly and stay below 1. The first draw
        // is 3967065 / 16777216, about 0.236.
        return float(m_state >> 8) * (1.f / 16777216.f);
    }

private:
    uint32_t m_state = 1u;
};

// Program words are integers, so a float constant travels as its bit pattern: 1.f becomes
// 0x3F800000. The memcpy does this without breaking the aliasing rules.
uint32_t benchBits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// add(diffuse(checker colour), microfacet(fresnel-weighted constant)).
void benchProgram(Array<uint4>& words)
{
    const uint32_t N = NODE_NULL;
    const uint4 prog[] = {
        make_uint4(NODE_ADD_CLOSURE, 1, 3, N),
        make_uint4(NODE_CHECKER_TEXTURE, N, N, N),
        make_uint4(NODE_CLOSURE_DIFFUSE, 0, N, N),
        make_uint4(NODE_CONSTANT_TEXTURE, benchBits(0.9f), benchBits(0.8f), benchBits(0.7f)),
        make_uint4(N, benchBits(1.f), N, N),
        make_uint4(NODE_FRESNEL, N, N, N),
        make_uint4(N, N, N, N),
        make_uint4(NODE_ARITHMETIC, 0, 0, N),
        make_uint4(N, N, OP_MUL, N),
        make_uint4(NODE_CONSTANT_TEXTURE, benchBits(0.3f), 0, 0),
        make_uint4(N, 0, N, N),
        make_uint4(NODE_CLOSURE_MICROFACET, 0, N, N),
        make_uint4(N, 0, N, N),
    };
    // The count follows from the array, so rows can be added without touching the copy.
    const size_t n = sizeof(prog) / sizeof(prog[0]);
    words.setSize(n);
    for (size_t i = 0; i < n; ++i) words[i] = prog[i];
}

// One record from execute feeds both eval and sampleSurface in each iteration. Inputs, program and
// generator are set up once, outside the loop.
void BM_ShadeExecuteEvalSample(benchmark::State& state)
{
    Array<uint4> words;
    benchProgram(words);
    Array<gm::GraphMaterialDescCmp> descs;
    descs.setSize(1);
    descs[0] = gm::GraphMaterialDescCmp{};
    BenchRng rng;
    ShaderInputs in{};
    in.m_n = make_float4(0.f, 0.f, 1.f, 1.f);
    in.m_ng = in.m_n;
    in.m_ng.w = 0.f;
    // The incoming direction heads down onto the surface and the outgoing one leaves it, on the
    // side of the +z normal; both have unit length.
    in.m_inVec = normalize3(make_float4(0.3f, 0.1f, -1.f, 0.f));
    in.m_outVec = normalize3(make_float4(-0.2f, 0.1f, 1.f, 0.f));
    in.m_dpdu = make_float4(1.f, 0.f, 0.f, 0.f);
    in.m_dpdv = make_float4(0.f, 1.f, 0.f, 0.f);
    in.m_uv = {0.3f, 0.6f, 0.f};
    in.m_rng = &rng;
    GraphMaterialSystem::EvalInput evalInput;

    // Read after the set-up, so that the growth of the program and descriptor arrays is not
    // charged to shading.
    const int64_t before = HeapCount::allocations.load();
    float sum = 0.f;
    for (auto _ : state)
    {
        float4 mul;
        gm::ClosureParams p = GraphMaterialSystem::execute(in, 0, words, descs, &evalInput, 1, 0.f, true, &mul);
        float pdf = 0.f;
        float4 v = GraphMaterialSystem::eval(p, in, &pdf, nullptr, nullptr, nullptr);
        float4 dir;
        uint32_t type = 0;
        float4 w = GraphMaterialSystem::sampleSurface(p, in, dir, pdf, type, nullptr);
        // Adding up the results keeps all three calls alive until DoNotOptimize takes the sum.
        sum += v.x + w.x + pdf;
    }
    benchmark::DoNotOptimize(sum);
    const int64_t allocations = HeapCount::allocations.load() - before;
    // Without counting enabled a zero would say nothing, so the counter is left out. With it, 3000
    // allocations over 1000 iterations would show as 3; the divisor falls back to 1 for a run
    // without iterations.
    if (HeapCount::kEnabled)
        state.counters["allocs_per_shade"] =
            benchmark::Counter(double(allocations) / double(state.iterations() ? state.iterations() : 1));
}
BENCHMARK(BM_ShadeExecuteEvalSample);
} // namespace
