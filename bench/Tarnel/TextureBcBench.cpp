// Block-compressed textures: compiling a 512 x 512 RGBA8 image into DXT5
// blocks (one level, and with its mip chain) against the block compressor
// alone on the same pixels, and texel reads from memory and through the
// out-of-core line cache (one 16-byte block per read) against the plain
// RGBA8 texture.
#include <benchmark/benchmark.h>

#include "BenchTexelCache.h"
#include "Texture/Texture.h"
#include "Texture/TextureBc.h"

#include <Image/DxtCompressor.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Tarnel;

namespace
{
// The read benchmarks and the compile benchmarks share one lazily built fixture, which holds the
// source pixels, a plain texture and two compiled block textures. One block texture has the line
// cache attached after it is compiled, and the other is left without it. The read benchmarks pass
// one of these textures to the same random-read loop, so their times differ by the texture's read
// path. The compile benchmarks take just the pixels and build a new texture in each iteration.
constexpr int kSide = 512;

std::vector<u8x4> image()
{
    std::vector<u8x4> px(size_t(kSide) * kSide);
    // Channels wrap at 256, so x = 300, y = 5 gives {44, 5, 41, 211}.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            px[size_t(y) * kSide + x] = {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(255 - x)};
    return px;
}

struct Fixture
{
    Fixture() : pixels(image())
    {
        plain.load(pixels.data(), {kSide, kSide});
        for (TextureBc* t : {&resident, &swapped})
        {
            t->load(pixels.data(), {kSide, kSide});
            t->compile();
        }
        swapped.setTexCache(&store.cache);
    }
    // Detaches the cache while both the texture and the store are still alive.
    ~Fixture() { swapped.setTexCache(nullptr); }
    std::vector<u8x4> pixels;
    tarnelbench::BenchTexelCache store;
    Texture2DRgba8 plain;
    TextureBc resident, swapped;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void readTexels(benchmark::State& state, const TextureBase& t)
{
    uint32_t seed = 12345;
    float sum = 0.f;
    for (auto _ : state)
    {
        seed = seed * 1664525u + 1013904223u;
        // The two coordinates come from separate bits of the seed, 8 to 16 and 20 to 28. The mask
        // keeps them in 0..511, which works because kSide is a power of two.
        sum += t.get(int(seed >> 8) & (kSide - 1), int(seed >> 20) & (kSide - 1), 0).x;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
} // namespace

static void BM_CompressorPeer(benchmark::State& state)
{
    const auto& px = fixture().pixels;
    // DXT5 takes 16 bytes per 4 x 4 block, one byte per texel: 65,536 words of 4 bytes hold the
    // 16,384 blocks.
    std::vector<unsigned> blocks(size_t(kSide) * kSide / 4);
    for (auto _ : state)
    {
        DxtCompressor::compress(px.data(), {kSide, kSide}, blocks.data());
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CompressorPeer)->Unit(benchmark::kMillisecond);

static void BM_CompileOneLevel(benchmark::State& state)
{
    const auto& px = fixture().pixels;
    for (auto _ : state)
    {
        // Construction, load and destruction of the texture are timed along with compile().
        TextureBc t;
        t.load(px.data(), {kSide, kSide});
        t.compile();
        benchmark::DoNotOptimize(t.begin());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CompileOneLevel)->Unit(benchmark::kMillisecond);

static void BM_CompileMipChain(benchmark::State& state)
{
    const auto& px = fixture().pixels;
    for (auto _ : state)
    {
        TextureBc t;
        t.load(px.data(), {kSide, kSide});
        t.toggleMipmap(true);
        t.m_gamma = 2.2f;
        t.compile();
        benchmark::DoNotOptimize(t.begin());
    }
    // Counts the texels of the base level alone, so the rate compares directly with the one-level
    // run.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CompileMipChain)->Unit(benchmark::kMillisecond);

static void BM_GetPlainRgba8Peer(benchmark::State& state) { readTexels(state, fixture().plain); }
BENCHMARK(BM_GetPlainRgba8Peer);

static void BM_GetResident(benchmark::State& state) { readTexels(state, fixture().resident); }
BENCHMARK(BM_GetResident);

static void BM_GetSwappedOut(benchmark::State& state) { readTexels(state, fixture().swapped); }
BENCHMARK(BM_GetSwappedOut);

BENCHMARK_MAIN();
