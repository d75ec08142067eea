// Compiling a 4096 x 4096 RGBA8 image texture (colour pass, mip chain from
// summed-area tables, BC3 blocks of every level) against the block
// compressor alone on the same level-0 texels. Reported: the ratio of the
// two times, and the peak heap above the start per texel of the compile.
#include "Core/Options.h"
#include "Material/Texture/Texture.h"

#include "../Kzr/support/HeapCount.h"

#include <stb/stb_dxt.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace
{
using namespace TarnelNext;

constexpr int kSide = 4096;

std::vector<uint8_t> texels()
{
    std::vector<uint8_t> px(size_t(kSide) * kSide * 4);
    for (size_t y = 0; y < kSide; ++y)
        for (size_t x = 0; x < kSide; ++x)
        {
            uint8_t* p = &px[(y * kSide + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t((x ^ y) & 255);
            p[3] = 255;
        }
    return px;
}

double stbAlone(const std::vector<uint8_t>& px)
{
    std::vector<unsigned char> out(size_t(kSide) * kSide);
    const auto t0 = std::chrono::steady_clock::now();
    unsigned char block[64];
    unsigned char* o = out.data();
    for (int by = 0; by < kSide; by += 4)
        for (int bx = 0; bx < kSide; bx += 4)
        {
            for (int j = 0; j < 4; ++j)
                std::memcpy(block + 16 * j, &px[(size_t(by + j) * kSide + size_t(bx)) * 4], 16);
            stb_compress_dxt_block(o, block, 1, STB_DXT_NORMAL);
            o += 16;
        }
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_TextureCompile4096(benchmark::State& state)
{
    const std::vector<uint8_t> px = texels();
    Options options;
    double compileSeconds = 0, peerSeconds = 0;
    int64_t peak = 0;
    for (auto _ : state)
    {
        Texture t(TEX_RGBA8, 0);
        t.init();
        t.setRes({kSide, kSide});
        TextureBase::load8(&t, px.data(), 4);
        const int64_t base = HeapCount::StartPeak();
        const auto t0 = std::chrono::steady_clock::now();
        t.compile(&options);
        compileSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peak = std::max(peak, HeapCount::PeakAbove(base));
        benchmark::DoNotOptimize(t.beginCompiled());
        peerSeconds += stbAlone(px);
    }
    state.counters["ratio_vs_stb_dxt"] = compileSeconds / peerSeconds;
    // The compiled store (about 1.33 bytes per texel) is included.
    state.counters["peak_bytes_per_texel"] = double(peak) / (double(kSide) * kSide);
}
BENCHMARK(BM_TextureCompile4096)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

