// The image cache's file decoders on their own, without image creation: a
// 4096 x 4096 RGBA PNG and a 4096 x 4096 RGBA OpenEXR file (ZIP-compressed
// half channels, decoded to floats), each from a file and from memory.
// Besides the time, each run reports the heap peak of one decode above what
// was allocated before it, as a multiple of the decoded pixel array
// ("peak_per_pixels"); the goal is about 2 (the decoder library's own output
// and the record's array it is copied into).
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

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <Imath/half.h>

#include <SimpleImageCache.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "support/HeapCount.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int kSide = 4096;

void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const unsigned char*>(data);
    out->insert(out->end(), p, p + size);
}

// Gradients with a little noise, so that neither file compresses to nothing.
const Bytes& PngFile()
{
    static const Bytes file = [] {
        Bytes pixels(size_t(kSide) * kSide * 4);
        uint32_t noise = 12345;
        for (size_t i = 0; i < size_t(kSide) * kSide; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const size_t x = i % kSide, y = i / kSide;
            pixels[4 * i + 0] = static_cast<unsigned char>(x / 16);
            pixels[4 * i + 1] = static_cast<unsigned char>(y / 16);
            pixels[4 * i + 2] = static_cast<unsigned char>((x + y) / 32 + (noise >> 29));
            pixels[4 * i + 3] = 255;
        }
        Bytes out;
        stbi_write_png_to_func(AppendBytes, &out, kSide, kSide, 4, pixels.data(), kSide * 4);
        return out;
    }();
    return file;
}

const Bytes& ExrFile()
{
    static const Bytes file = [] {
        std::vector<Imath::half> rgba(size_t(kSide) * kSide * 4);
        for (size_t i = 0; i < size_t(kSide) * kSide; ++i) {
            const size_t x = i % kSide, y = i / kSide;
            rgba[4 * i + 0] = float(x) / kSide * 4.0f;
            rgba[4 * i + 1] = float(y) / kSide;
            rgba[4 * i + 2] = float((x ^ y) & 255) / 64.0f;
            rgba[4 * i + 3] = 1.0f;
        }
        Imf::Header header(kSide, kSide);
        header.compression() = Imf::ZIP_COMPRESSION;
        Imf::FrameBuffer frame;
        const char* names[] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::HALF));
            frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(rgba.data() + c),
                                              4 * sizeof(Imath::half), size_t(kSide) * 4 * sizeof(Imath::half)));
        }
        Imf::StdOSStream stream;
        {
            Imf::OutputFile out(stream, header);
            out.setFrameBuffer(frame);
            out.writePixels(kSide);
        }
        const std::string text = stream.str();
        return Bytes(text.begin(), text.end());
    }();
    return file;
}

enum class Source { Memory, File };

void Decode(benchmark::State& state, const Bytes& file, const char* extension, Source source)
{
    ObImageCache::IMAGE_INPUT_INFO request;
    std::string path;
    if (source == Source::File) {
        path = (std::filesystem::temp_directory_path()
                / ("kzr-image-file-decoders-" + std::to_string(getpid()) + extension))
                   .string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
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
    Decode(state, PngFile(), ".png", source);
}

void OpenExr(benchmark::State& state, Source source)
{
    Decode(state, ExrFile(), ".exr", source);
}

BENCHMARK_CAPTURE(Png, FromMemory, Source::Memory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Png, FromFile, Source::File)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenExr, FromMemory, Source::Memory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenExr, FromFile, Source::File)->Unit(benchmark::kMillisecond);

} // namespace
