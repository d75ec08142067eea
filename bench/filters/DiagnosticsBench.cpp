// The image-filter library's diagnostics against their peers, each pair run
// interleaved in one loop so that the ratio is taken under the same machine
// load:
// - a logging site whose level is off (the default level 2 and a DEBUG line)
//   against the same loop with no logging site at all;
// - saving a 2048 x 2048 RGBA float image as PNG (conversion to bytes and
//   encoding) against stb's encoder alone on bytes converted beforehand.

#include <benchmark/benchmark.h>

#include <Logging.h>
#include <tools/ComponentConversion.h>
#include <tools/ImageTools.h>

#include <stb/stb_image_write.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void DisabledLogSiteVsEmptyLoop(benchmark::State& state)
{
    constexpr int kSites = 1 << 20;
    // The level is read once, at the first site.
    if (GetLogger().GetLoggingLevel() >= Logger::Debug) {
        state.SkipWithError("FWX_LOG_LEVEL switches DEBUG lines on");
        return;
    }
    double siteSeconds = 0.0, emptySeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kSites; ++i) {
            benchmark::DoNotOptimize(i);
            if (GetLogger().GetLoggingLevel() >= Logger::Debug)
                GetLogger().Log(Logger::Debug, "fwxFlushQueue", "called", "(with args:", "command_queue", '=', i, ')');
        }
        const auto middle = Clock::now();
        for (int i = 0; i < kSites; ++i)
            benchmark::DoNotOptimize(i);
        const auto end = Clock::now();
        const double site = std::chrono::duration<double>(middle - start).count();
        siteSeconds += site;
        emptySeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(site);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSites);
    state.counters["ratio_site_vs_empty"] = emptySeconds > 0.0 ? siteSeconds / emptySeconds : 0.0;
}
BENCHMARK(DisabledLogSiteVsEmptyLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

void AppendBytes(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    bytes->insert(bytes->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

void FloatImageToPngVsStb(benchmark::State& state)
{
    constexpr unsigned kSide = 2048;
    constexpr unsigned kComponents = 4;
    const size_t count = size_t(kSide) * kSide * kComponents;
    // A smooth pattern, as rendered images are, so the encoder's filters
    // and compression do their usual work.
    std::vector<float> pixels(count);
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t pixel = i / kComponents;
        const float x = float(pixel % kSide) / kSide;
        const float y = float(pixel / kSide) / kSide;
        pixels[i] = (i % kComponents == 3) ? 1.0f : x * (1.0f - y) + 0.25f * float(i % kComponents) * y;
        bytes[i] = ImageTools::FloatToByte(pixels[i]);
    }
    char folder[] = "ferrow_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string path = std::string(folder) + "/image.png";

    double oursSeconds = 0.0, stbSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int status = ImageTools::SaveImageData(pixels.data(), path.c_str(), kSide, kSide, kComponents,
                                                     FWX_COMPONENT_TYPE_FLOAT32, 0);
        const auto middle = Clock::now();
        std::vector<unsigned char> encoded;
        const int written = stbi_write_png_to_func(AppendBytes, &encoded, kSide, kSide, kComponents, bytes.data(),
                                                   kSide * kComponents);
        std::FILE* file = std::fopen((std::string(folder) + "/stb.png").c_str(), "wb");
        if (file) {
            std::fwrite(encoded.data(), 1, encoded.size(), file);
            std::fclose(file);
        }
        const auto end = Clock::now();
        if (status != FWX_SUCCESS || written == 0) {
            state.SkipWithError("encoding failed");
            break;
        }
        const double ours = std::chrono::duration<double>(middle - start).count();
        oursSeconds += ours;
        stbSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(ours);
    }
    std::remove(path.c_str());
    std::remove((std::string(folder) + "/stb.png").c_str());
    rmdir(folder);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
    state.counters["ratio_ours_vs_stb"] = stbSeconds > 0.0 ? oursSeconds / stbSeconds : 0.0;
}
BENCHMARK(FloatImageToPngVsStb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
