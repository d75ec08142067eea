// Host texture fetches of the kernel library on a 512 x 512 BC3 mip chain:
// bilinear reads of level 0 and trilinear reads between levels 1 and 2,
// against the first engine's block-compressed texture lookup on the very
// same blocks (its bilinear fetch, and two of them blended for the
// trilinear peer). The ratio of each pair is the figure of merit.
#include <benchmark/benchmark.h>

#include "Core/KernelLibrary.h"

#include "Texture/TextureBc.h"

#include <cstring>
#include <vector>

namespace
{
constexpr int kSide = 512;

// Compresses the image once with the first engine, then builds the kernel library's header by hand
// around a byte copy of the same blocks. Differences in compression therefore cannot enter the
// comparison.
struct Fixture
{
    Fixture()
    {
        std::vector<Tarnel::u8x4> px(size_t(kSide) * kSide);
        // Channels wrap at 256: the texel at x = 300, y = 5 becomes 44, 5, 41, 211.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                px[size_t(y) * kSide + x] = {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(255 - x)};
        // Mipmaps are switched on ahead of compile, since the trilinear benchmarks read levels 1
        // and 2.
        first.toggleMipmap(true);
        first.load(px.data(), {kSide, kSide});
        first.compile();
        std::memset(&header, 0, sizeof header);
        header.m_type = TarnelNext::TEX_RGBA8;
        header.m_options = TarnelNext::TEX_FLAG_COMPRESSED | TarnelNext::TEX_FLAG_RESIDENT;
        header.m_resx = header.m_resy = kSide;
        header.m_resLowx = header.m_resLowy = kSide;
        // The last level's index is one less than the level count, capped at MAX_MIP_LEVEL; the
        // loop below includes that index.
        header.m_maxMipLevel = uint32_t(std::min(first.m_maxLodLevel - 1, int(TarnelNext::MAX_MIP_LEVEL)));
        // Offsets are taken over unchanged, so blocks must keep the exact layout of first.m_data
        // from its first byte.
        for (int k = 0; k <= int(header.m_maxMipLevel); ++k) header.m_mipDataOffsets[k] = first.m_lodOffsetTable[k];
        header.m_gamma = 1.f;
        blocks.resize(size_t(first.m_data.getSize()) * 4);
        std::memcpy(blocks.data(), first.m_data.getPtr(), blocks.size());
    }
    Tarnel::TextureBc first;
    TarnelNext::TextureNodeHeader header;
    std::vector<char> blocks;
};

// Built on the first call and shared by the four benchmarks. Each calls it before its loop, which
// keeps compression out of the timing.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// A fixed pseudo-random walk over the texture.
struct Coords
{
    uint32_t seed = 12345;
    void next(float& u, float& v)
    {
        // The 32-bit product wraps by design. Dropping the low 8 bits leaves 24, which a float
        // holds exactly, so the result runs from 0 to 16777215 / 16777216 and never reaches 1.
        // Each benchmark starts its own walk at the same seed and so visits the same points.
        seed = seed * 1664525u + 1013904223u;
        u = float(seed >> 8) * (1.f / 16777216.f);
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) * (1.f / 16777216.f);
    }
};

// Periodic in both directions, so a filter footprint that crosses an edge continues on the
// opposite side.
const Tarnel::uint4 kOpts = {TarnelNext::WRAP_PERIODIC, TarnelNext::WRAP_PERIODIC, 0u, 0u};
} // namespace

static void BM_BilinearFirstEngine(benchmark::State& state)
{
    const Fixture& f = fixture();
    Coords c;
    float sum = 0.f, u, v;
    for (auto _ : state)
    {
        c.next(u, v);
        sum += f.first.fetch(u, v, 0).x;
    }
    // Using the sum keeps the compiler from discarding the fetches.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BilinearFirstEngine);

static void BM_BilinearKernelLibrary(benchmark::State& state)
{
    const Fixture& f = fixture();
    Coords c;
    float sum = 0.f, u, v;
    for (auto _ : state)
    {
        c.next(u, v);
        Tarnel::float3 uv = {u, v, 0.f};
        sum += TarnelNext::texFetchLodImpl(f.blocks.data(), uv, 0.f, kOpts, &f.header).x;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BilinearKernelLibrary);

static void BM_TrilinearFirstEngine(benchmark::State& state)
{
    const Fixture& f = fixture();
    Coords c;
    float sum = 0.f, u, v;
    for (auto _ : state)
    {
        c.next(u, v);
        const Tarnel::float4 a = f.first.fetch(u, v, 1), b = f.first.fetch(u, v, 2);
        // The weights belong to level of detail 1.4: 0.6 of level 1 and 0.4 of level 2. They must
        // change along with the 1.4f in BM_TrilinearKernelLibrary.
        sum += a.x * 0.6f + b.x * 0.4f;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrilinearFirstEngine);

static void BM_TrilinearKernelLibrary(benchmark::State& state)
{
    const Fixture& f = fixture();
    Coords c;
    float sum = 0.f, u, v;
    for (auto _ : state)
    {
        c.next(u, v);
        Tarnel::float3 uv = {u, v, 0.f};
        // The fractional level 1.4 makes this single call read both levels and blend them, where
        // the peer needs two fetches.
        sum += TarnelNext::texFetchLodImpl(f.blocks.data(), uv, 1.4f, kOpts, &f.header).x;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrilinearKernelLibrary);
