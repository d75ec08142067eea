// JPEG encoding rate of a 3840 x 2160 RGB frame: the engine's encoder at its
// three quality levels next to stb_image_write's JPEG writer (quality 100 is
// the same work: unit quantisers, no chroma subsampling; 90 subsamples).
#include "Image/JpegEncoder.h"

#include <stb/stb_image_write.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// A frame with smooth shading, edges and some sensor-like noise, so that the
// entropy coder sees a realistic mix of zero runs and large values.
const std::vector<uint8_t>& frame()
{
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> img(static_cast<size_t>(kWidth) * kHeight * 3);
        std::mt19937 rng(42);
        std::normal_distribution<float> noise(0.0f, 3.0f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const float fx = static_cast<float>(x) / kWidth;
                const float fy = static_cast<float>(y) / kHeight;
                const float shade = 0.5f + 0.5f * std::sin(9.0f * fx + 4.0f * fy);
                const bool tile = ((x / 96) + (y / 96)) % 2 == 0;
                const float base[3] = {255.0f * fx, 255.0f * shade, tile ? 190.0f : 60.0f};
                uint8_t* p = &img[(static_cast<size_t>(y) * kWidth + x) * 3];
                for (int c = 0; c < 3; ++c)
                {
                    const float v = base[c] + noise(rng);
                    p[c] = static_cast<uint8_t>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
                }
            }
        return img;
    }();
    return pixels;
}

struct Sink
{
    uint64_t bytes = 0;
};

void countTje(void* context, void*, int size)
{
    static_cast<Sink*>(context)->bytes += static_cast<uint64_t>(size);
}

void countStb(void* context, void*, int size)
{
    static_cast<Sink*>(context)->bytes += static_cast<uint64_t>(size);
}

void report(benchmark::State& state, const Sink& sink)
{
    const int64_t pixels = static_cast<int64_t>(kWidth) * kHeight;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * 3);
    state.counters["encoded_MB"] = static_cast<double>(sink.bytes) / static_cast<double>(state.iterations()) / 1e6;
}

void BM_TarnelJpeg(benchmark::State& state)
{
    const auto& img = frame();
    const int quality = static_cast<int>(state.range(0));
    Sink sink;
    for (auto _ : state)
    {
        const int ok = tje_encode_with_func(countTje, &sink, quality, kWidth, kHeight, 3, img.data());
        benchmark::DoNotOptimize(ok);
    }
    report(state, sink);
}
BENCHMARK(BM_TarnelJpeg)->Arg(3)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StbJpeg(benchmark::State& state)
{
    const auto& img = frame();
    const int quality = static_cast<int>(state.range(0));
    Sink sink;
    for (auto _ : state)
    {
        const int ok = stbi_write_jpg_to_func(countStb, &sink, kWidth, kHeight, 3, img.data(), quality);
        benchmark::DoNotOptimize(ok);
    }
    report(state, sink);
}
BENCHMARK(BM_StbJpeg)->Arg(100)->Arg(90)->Unit(benchmark::kMillisecond);
} // namespace
