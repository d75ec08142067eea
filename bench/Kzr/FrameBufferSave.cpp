// Saving a 3840 x 2160 frame buffer: PNG (8-bit conversion, filtering and
// deflate), single-layer OpenEXR (tinyexr, four half channels, ZIP) and
// multi-layer OpenEXR (OpenEXR, three half channels a layer, ZIPS).
#include <benchmark/benchmark.h>

#include "FrameBufferFile.h"
#include "FrameBufferLayers.h"
#include "FrameBufferPixels.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// 8,294,400 pixels. At four floats each, as FillRender writes them, one image or layer takes about
// 133 MB.
constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;

// Something like a converged render with a little noise left: smooth
// gradients and shapes, plus a small hash-based jitter per pixel.
void FillRender(float* data, uint32_t width, uint32_t height, uint32_t seed)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            // The jitter depends only on x, y and seed, so each run saves the same pixels. The
            // unsigned products are meant to wrap.
            uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            // The low 16 bits scale to 0..1, then to -0.02..0.02.
            const float noise = static_cast<float>(h & 0xFFFF) / 65535.0f * 0.04f - 0.02f;
            const float u = static_cast<float>(x) / width;
            const float v = static_cast<float>(y) / height;
            // A disc in u, v of radius about 0.245, hence an ellipse in the 16:9 image. It lifts
            // red above 1: at the centre 0.2 + 0.35 + 0.6 = 1.15 before noise.
            const float disc = (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) < 0.06f ? 0.6f : 0.0f;
            float* p = data + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = 0.2f + 0.7f * u + disc + noise;
            p[1] = 0.3f + 0.5f * v + noise;
            p[2] = 0.5f + 0.4f * std::sin(u * 12.0f) * v + noise;
            p[3] = 1.0f;
        }
}

// The process id keeps simultaneous runs from writing to the same file. The name comes last so
// that its extension ends the path.
std::string OutputPath(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            ("kzr-bench-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// Both single-image benchmarks share this body and differ only in the path's ending, which
// therefore decides the format written.
void SaveSingle(benchmark::State& state, const char* extension)
{
    FrameBufferPixels pixels(kWidth, kHeight);
    FillRender(pixels.Data(), kWidth, kHeight, 1);
    const std::string path = OutputPath(extension);
    for (auto _ : state)
        SaveFrameBufferToFile(pixels, path.c_str());
    // Each iteration overwrites the same path, so this is the size of the last save, in units of
    // 10^6 bytes. file_size throws if there is no file.
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(pixels.PixelCount()) * state.iterations() / 1e6,
                           benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}

void BM_SavePng(benchmark::State& state)
{
    SaveSingle(state, "save.png");
}

void BM_SaveExr(benchmark::State& state)
{
    SaveSingle(state, "save.exr");
}

void BM_SaveExrLayers(benchmark::State& state)
{
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {kWidth, kHeight};
    FrameBufferLayers layers(format, desc);
    const auto count = static_cast<uint32_t>(state.range(0));
    // Each layer gets its own seed, so layers share the shapes but differ in noise.
    for (uint32_t i = 0; i < count; ++i)
        FillRender(layers.AddLayer(format, desc, i == 0 ? "beauty" : ""), kWidth, kHeight, i + 1);
    const std::string path = OutputPath("layers.exr");
    for (auto _ : state)
        layers.Save(path.c_str());
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    // Pixels are counted once per layer: three layers make about 24.9 Mpixel a save, which keeps
    // the rate comparable with the one-layer row.
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight * count * state.iterations() / 1e6,
                           benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}

// Wall time also covers disk waits and work on other threads, which the main thread's CPU time
// would miss. The Mpixel/s rates are divided by it as well.
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveExr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveExrLayers)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
