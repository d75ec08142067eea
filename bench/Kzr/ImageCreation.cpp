// Image creation from large image files through the core's entries
// (kzrContextCreateImageFromFile and kzrContextCreateImageFromFileMemory, the
// image cache and its decoders, the image node): a 4096 x 4096 RGBA PNG and a
// 4096 x 4096 RGB OpenEXR file (half channels, decoded to floats), each from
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

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <Imath/half.h>

#include <Kaltor.h>
#include <KzrContext.h>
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

// ---- Input files ---------------------------------------------------------------------------------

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
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                noise = noise * 1664525u + 1013904223u;
                unsigned char* p = &pixels[(size_t(y) * kSide + x) * 4];
                p[0] = static_cast<unsigned char>(x / 16);
                p[1] = static_cast<unsigned char>(y / 16);
                p[2] = static_cast<unsigned char>((x + y) / 32 + (noise >> 29));
                p[3] = 255;
            }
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
        // Stored as half channels, which the reader converts to floats.
        std::vector<Imath::half> rgb(size_t(kSide) * kSide * 3);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                Imath::half* p = &rgb[(size_t(y) * kSide + x) * 3];
                p[0] = float(x) / kSide * 4.0f;
                p[1] = float(y) / kSide;
                p[2] = float((x ^ y) & 255) / 64.0f;
            }
        }
        Imf::Header header(kSide, kSide);
        Imf::FrameBuffer frame;
        const char* names[] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::HALF));
            frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(rgb.data() + c),
                                              3 * sizeof(Imath::half), size_t(kSide) * 3 * sizeof(Imath::half)));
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

// The file written once into the temporary folder.
std::string WrittenFile(const Bytes& bytes, const char* extension)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kzr-image-decode-" + std::to_string(getpid()) + extension))
                                 .string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// ---- A context without an engine -----------------------------------------------------------------

// A context node with its graph, its image cache and no active engine: image
// creation decodes through the cache and no engine keeps the pixels, so each
// image's pixel array is released when its creation returns.
struct DecodingContext
{
    DecodingContext()
    {
        graph = std::make_shared<SGraph>();
        node = graph->CreateNode(
            NodeTypes::Context,
            [this](SGNode* n) {
                n->properties.AddProperty(KZR_NODE_SCENE_GRAPH, graph);
                n->properties.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder());
                n->properties.AddProperty(KZR_NODE_IMAGE_CACHE, SGImageCachePtr(std::make_shared<SimpleImageCache>(n)));
            },
            &owner);
    }

    ~DecodingContext() { graph->DeleteNode(node); }

    kzr_context_t Handle() const { return reinterpret_cast<kzr_context_t>(node); }

    KzrContext owner;
    SGraphPtr graph;
    SGNode* node = nullptr;
};

// ---- Benchmarks ----------------------------------------------------------------------------------

enum class Source { Memory, File };

template <class Create>
void RunCreation(benchmark::State& state, uint64_t pixelBytes, const Create& create)
{
    DecodingContext context;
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
    const Bytes& file = PngFile();
    const uint64_t pixelBytes = uint64_t(kSide) * kSide * 4;
    if (source == Source::Memory) {
        RunCreation(state, pixelBytes, [&](kzr_context_t context, kzr_image_t* image) {
            return kzrContextCreateImageFromFileMemory(context, ".png", file.data(), file.size(), image);
        });
    } else {
        const std::string path = WrittenFile(file, ".png");
        RunCreation(state, pixelBytes, [&](kzr_context_t context, kzr_image_t* image) {
            return kzrContextCreateImageFromFile(context, path.c_str(), image);
        });
        std::remove(path.c_str());
    }
}

void OpenExr(benchmark::State& state, Source source)
{
    const Bytes& file = ExrFile();
    const uint64_t pixelBytes = uint64_t(kSide) * kSide * 3 * sizeof(float);
    if (source == Source::Memory) {
        RunCreation(state, pixelBytes, [&](kzr_context_t context, kzr_image_t* image) {
            return kzrContextCreateImageFromFileMemory(context, ".exr", file.data(), file.size(), image);
        });
    } else {
        const std::string path = WrittenFile(file, ".exr");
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
