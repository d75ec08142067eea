// The host material interpreter of the second engine against the first
// engine's closure interpreter, on the same ten-node material: add(diffuse
// (checker colour), microfacet(fresnel x constant colour, roughness 0.3)).
// The ratio of the two times is the figure to read.
#include <benchmark/benchmark.h>

#include "Core/KernelLibrary.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/closures/ShaderInputs.h"
#include "Sampling/RandomNumberGenBase.h"

#include <cstring>
#include <vector>

namespace
{
uint32_t benchBits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

void BM_NextShaderExec(benchmark::State& state)
{
    using namespace TarnelNext;
    // The record is zeroed first, so the fields not named here hold 0. m_secondStackIdx is then
    // set explicitly, since 0 would not equal TN_INVALID_IDX.
    auto rec = [](u32 type, u32 mask = 0, u32 uid = 0) {
        MaterialBits b;
        std::memset(&b, 0, sizeof b);
        b.m_type = type;
        b.m_secondStackIdx = TN_INVALID_IDX;
        b.u.m_uidData.m_childMask = mask;
        b.u.m_uidData.m_uid = uid;
        return b;
    };
    auto konst = [&](float x, float y, float z) {
        MaterialBits b = rec(NODE_CONSTANT_TEXTURE);
        b.u.m_constant = {x, y, z};
        return b;
    };
    // The add comes first and its closures follow, while the inputs of the other nodes stand ahead
    // of them. The number of mask bits matches the inputs: 3 for the product of constant and
    // fresnel, 1 | 8 for the microfacet's product and roughness 0.3. NODE_NULL closes the program.
    const std::vector<MaterialBits> prog = {
        rec(NODE_ADD_CLOSURE, 6u),
        rec(NODE_CHECKER_TEXTURE),
        rec(NODE_CLOSURE_DIFFUSE, 1u),
        konst(0.9f, 0.8f, 0.7f),
        rec(NODE_FRESNEL),
        rec(NODE_ARITHMETIC, 3u, OP_MUL),
        konst(0.3f, 0.f, 0.f),
        rec(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, 1u | 8u),
        rec(NODE_NULL),
    };
    // Normal, incoming direction, tangents and uv must equal those in BM_FirstEngineExecute, or
    // the two times would not describe the same shading point.
    ShaderInputs in;
    std::memset(&in, 0, sizeof in);
    in.m_ns = make_float4(0.f, 0.f, 1.f, 0.f);
    in.m_ng = in.m_ns;
    in.m_inVec = normalize3(make_float4(0.3f, 0.1f, -1.f, 0.f));
    in.m_dpdu = make_float4(1.f, 0.f, 0.f, 0.f);
    in.m_dpdv = make_float4(0.f, 1.f, 0.f, 0.f);
    // The uv is packed as half floats here, while the other engine's input takes plain floats.
    store4HalfsFromFloat4(make_float4(0.3f, 0.6f, 0.f, 0.f), in.m_uv);
    const tnMap<u32, CustomTextureFunc> custom;
    ClosureParams closures[MAX_CLOSURES];
    int sum = 0;
    for (auto _ : state)
    {
        // The return value is the number of closures written, which adjustClosurePdfs needs to
        // know how much of the array to process.
        const int n = shaderExec(0, nullptr, nullptr, nullptr, prog.data(), 0u, &in, closures, 0.f, 0.5f, custom,
                                 nullptr);
        adjustClosurePdfs(n, closures);
        sum += n + closures[0].m_pdf;
        // Makes the compiler assume memory was read and changed, so the closure writes cannot be
        // dropped or the work moved out of the loop.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_NextShaderExec);

// Returns a constant and keeps no state, so random number generation adds next to nothing to the
// time and each iteration draws the same value.
class BenchRng final : public Tarnel::RandomNumberGenBase
{
public:
    void next() override {}
    void set(Tarnel::uint2) override {}
    void jump(unsigned) override {}
    float drawNext() override { return 0.5f; }
};

void BM_FirstEngineExecute(benchmark::State& state)
{
    using namespace Tarnel;
    const uint32_t N = NODE_NULL;
    // Some nodes take two rows here; a row that starts with N continues the node above it. The 13
    // rows hold 8 nodes, five of them with a second row.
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
    Array<uint4> words;
    const size_t n = sizeof(prog) / sizeof(prog[0]);
    words.setSize(n);
    for (size_t i = 0; i < n; ++i) words[i] = prog[i];
    Array<gm::GraphMaterialDescCmp> descs;
    descs.setSize(1);
    descs[0] = gm::GraphMaterialDescCmp{};
    BenchRng rng;
    ShaderInputs in{};
    in.m_n = make_float4(0.f, 0.f, 1.f, 1.f);
    in.m_ng = in.m_n;
    in.m_ng.w = 0.f;
    in.m_inVec = normalize3(make_float4(0.3f, 0.1f, -1.f, 0.f));
    in.m_dpdu = make_float4(1.f, 0.f, 0.f, 0.f);
    in.m_dpdv = make_float4(0.f, 1.f, 0.f, 0.f);
    in.m_uv = {0.3f, 0.6f, 0.f};
    // The input stores only a pointer, so rng has to outlive the loop.
    in.m_rng = &rng;
    GraphMaterialSystem::EvalInput evalInput;
    float sum = 0.f;
    for (auto _ : state)
    {
        float4 mul;
        // The closure comes back as the return value and its weight through mul. Both are consumed
        // below so that the call is not optimised away.
        gm::ClosureParams p = GraphMaterialSystem::execute(in, 0, words, descs, &evalInput, 1, 0.f, true, &mul);
        sum += mul.x;
        benchmark::DoNotOptimize(p);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FirstEngineExecute);
} // namespace
