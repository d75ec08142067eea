// Bilinear lookups of a 1024 x 1024 float4 texture: resident, and swapped
// out to the disk-backed line cache (128 MiB, 512-byte lines, as the texture
// system configures it). The ratio of the two is the cost of the cache path;
// a plain row-major bilinear sum over the same data is the peer for the
// resident path.
#include <benchmark/benchmark.h>

#include "BenchTexelCache.h"
#include "Texture/Texture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Tarnel;

namespace
{
constexpr int kSize = 1024;

std::vector<float4> image()
{
    std::vector<float4> px(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            px[size_t(y) * kSize + x] = {float(x), float(y), float(x ^ y), 1.f};
    return px;
}

struct Fixture
{
    Fixture() : pixels(image())
    {
        resident.load(pixels.data(), {kSize, kSize});
        swapped.load(pixels.data(), {kSize, kSize});
        swapped.setTexCache(&store.cache);
    }
    ~Fixture() { swapped.setTexCache(nullptr); }
    std::vector<float4> pixels;
    tarnelbench::BenchTexelCache store;
    Texture2DFloat4 resident, swapped;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

template <typename Lookup>
void run(benchmark::State& state, Lookup&& lookup)
{
    uint32_t seed = 12345;
    float sum = 0.f;
    for (auto _ : state)
    {
        seed = seed * 1664525u + 1013904223u;
        const float u = float(seed >> 8) * (1.f / 16777216.f);
        const float v = float((seed * 2654435761u) >> 8) * (1.f / 16777216.f);
        sum += lookup(u, v).x;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
} // namespace

static void BM_PlainBilinearPeer(benchmark::State& state)
{
    const auto& px = fixture().pixels;
    run(state, [&](float u, float v) {
        const float x = u * kSize - 0.5f, y = v * kSize - 0.5f;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = x - float(x0), fy = y - float(y0);
        auto at = [&](int xx, int yy) {
            xx = (xx % kSize + kSize) % kSize;
            yy = (yy % kSize + kSize) % kSize;
            return px[size_t(yy) * kSize + xx];
        };
        const float4 a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
        const float w0 = (1 - fx) * (1 - fy), w1 = fx * (1 - fy), w2 = (1 - fx) * fy, w3 = fx * fy;
        return float4{w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x, 0.f, 0.f, 0.f};
    });
}

static void BM_ResidentFetch(benchmark::State& state)
{
    const auto& t = fixture().resident;
    run(state, [&](float u, float v) { return t.fetch(u, v, 0); });
}

static void BM_SwappedOutFetch(benchmark::State& state)
{
    const auto& t = fixture().swapped;
    run(state, [&](float u, float v) { return t.fetch(u, v, 0); });
}

BENCHMARK(BM_PlainBilinearPeer);
BENCHMARK(BM_ResidentFetch);
BENCHMARK(BM_SwappedOutFetch);
