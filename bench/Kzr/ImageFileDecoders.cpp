// The image cache's file decoders on their own, without image creation: a
// 4096 x 4096 RGBA PNG and a 4096 x 4096 RGBA OpenEXR file (ZIP-compressed
// half channels, decoded to floats), each from a file and from memory.
// Besides the time, each run reports the heap peak of one decode above what
// was allocated before it, as a multiple of the decoded pixel array
// ("peak_per_pixels"); the goal is about 1 (the decoder library's output
// becomes the record's array). ImageLoading.cpp sets the loader beside the
// decoder libraries alone.
//
// The heap is measured by support/HeapCount; under AddressSanitizer, which
// owns malloc, no peak is reported.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <SimpleImageCache.h>

#include "support/BenchImageFiles.h"
#include "support/HeapCount.h"

namespace {

using BenchImageFiles::Bytes;

enum class Source { Memory, File };

void Decode(benchmark::State& state, const Bytes& file, const char* extension, Source source)
{
    ObImageCache::IMAGE_INPUT_INFO request;
    std::string path;
    if (source == Source::File) {
        path = BenchImageFiles::WriteTemporary(file, "kzr-image-file-decoders", extension);
        request.kind = 'f';
        request.path = path;
    } else {
        request.kind = 'm';
        request.extension = extension;
        request.data = file.data();
        request.size = file.size();
    }

    SGNode* context = reinterpret_cast<SGNode*>(uintptr_t(0x1000));
    SimpleImageCache cache(context);
    int64_t worstPeak = 0;
    uint64_t pixelBytes = 0;
    for (auto _ : state) {
        const int64_t base = HeapCount::StartPeak();
        const ObImageCache::Entry entry = cache.LoadImage(context, request);
        worstPeak = std::max(worstPeak, HeapCount::PeakAbove(base));
        pixelBytes = entry.sizeInBytes;
        benchmark::DoNotOptimize(entry.pixels.get());
    }
    if (!path.empty())
        std::remove(path.c_str());

    state.counters["file_MiB"] = double(file.size()) / (1 << 20);
    state.counters["pixels_MiB"] = double(pixelBytes) / (1 << 20);
    if (HeapCount::kEnabled && pixelBytes != 0) {
        state.counters["peak_MiB"] = double(worstPeak) / (1 << 20);
        state.counters["peak_per_pixels"] = double(worstPeak) / double(pixelBytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixelBytes));
}

void Png(benchmark::State& state, Source source)
{
    Decode(state, BenchImageFiles::Png(), ".png", source);
}

void OpenExr(benchmark::State& state, Source source)
{
    Decode(state, BenchImageFiles::Exr(), ".exr", source);
}

BENCHMARK_CAPTURE(Png, FromMemory, Source::Memory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Png, FromFile, Source::File)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenExr, FromMemory, Source::Memory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenExr, FromFile, Source::File)->Unit(benchmark::kMillisecond);

} // namespace
