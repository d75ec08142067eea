// Image creation from large image files through the core's entries
// (kzrContextCreateImageFromFile and kzrContextCreateImageFromFileMemory, the
// image cache and its decoders, the image node): a 4096 x 4096 RGBA PNG and a
// 4096 x 4096 RGBA OpenEXR file (ZIP-compressed half channels, decoded to
// floats), each from
// memory and from a file. ImageFileDecoders measures the decoders alone. Besides the time, each run reports the
// peak of heap memory the creation used above what was allocated before it,
// as a multiple of the decoded pixel array ("peak_per_pixels"): the goal is
// about 2 (the decoder's own output and the array the image hands to the
// engines).
//
// The heap is measured by support/HeapCount; under AddressSanitizer, which
// owns malloc, no peak is reported.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <Kaltor.h>
#include <KzrContext.h>
#include <SimpleImageCache.h>

#include "support/BareContext.h"
#include "support/BenchImageFiles.h"
#include "support/HeapCount.h"


namespace {

using BenchImageFiles::Bytes;
using BenchImageFiles::kSide;

// ---- Benchmarks ----------------------------------------------------------------------------------

enum class Source { Memory, File };

template <class Create>
void RunCreation(benchmark::State& state, uint64_t pixelBytes, const Create& create)
{
    BareContext context(/*withImageCache=*/true);
    int64_t worstPeak = 0;
    for (auto _ : state) {
        const int64_t base = HeapCount::StartPeak();
        kzr_image_t image = nullptr;
        const kzr_status status = create(context.Handle(), &image);
        worstPeak = std::max(worstPeak, HeapCount::PeakAbove(base));
        if (status != KZR_SUCCESS) {
            state.SkipWithError(("image creation failed with status " + std::to_string(status)).c_str());
            break;
        }
        kzrObjectDelete(image);
    }
    state.counters["pixels_MiB"] = double(pixelBytes) / (1 << 20);
    if (HeapCount::kEnabled) {
        state.counters["peak_MiB"] = double(worstPeak) / (1 << 20);
        state.counters["peak_per_pixels"] = double(worstPeak) / double(pixelBytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixelBytes));
}

void Png(benchmark::State& state, Source source)
{
    const Bytes& file = BenchImageFiles::Png();
    const uint64_t pixelBytes = uint64_t(kSide) * kSide * BenchImageFiles::kChannels;
    if (source == Source::Memory) {
        RunCreation(state, pixelBytes, [&](kzr_context_t context, kzr_image_t* image) {
            return kzrContextCreateImageFromFileMemory(context, ".png", file.data(), file.size(), image);
        });
    } else {
        const std::string path = BenchImageFiles::WriteTemporary(file, "kzr-image-creation", ".png");
        RunCreation(state, pixelBytes, [&](kzr_context_t context, kzr_image_t* image) {
            return kzrContextCreateImageFromFile(context, path.c_str(), image);
        });
        std::remove(path.c_str());
    }
}

void OpenExr(benchmark::State& state, Source source)
{
    const Bytes& file = BenchImageFiles::Exr();
    const uint64_t pixelBytes = uint64_t(kSide) * kSide * BenchImageFiles::kChannels * sizeof(float);
    if (source == Source::Memory) {
        RunCreation(state, pixelBytes, [&](kzr_context_t context, kzr_image_t* image) {
            return kzrContextCreateImageFromFileMemory(context, ".exr", file.data(), file.size(), image);
        });
    } else {
        const std::string path = BenchImageFiles::WriteTemporary(file, "kzr-image-creation", ".exr");
        RunCreation(state, pixelBytes, [&](kzr_context_t context, kzr_image_t* image) {
            return kzrContextCreateImageFromFile(context, path.c_str(), image);
        });
        std::remove(path.c_str());
    }
}

BENCHMARK_CAPTURE(Png, FromMemory, Source::Memory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Png, FromFile, Source::File)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenExr, FromMemory, Source::Memory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenExr, FromFile, Source::File)->Unit(benchmark::kMillisecond);

} // namespace
