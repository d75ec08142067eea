// Loading image files through the image cache (the core's decoders) beside the
// decoder library alone on the same file: PNG, JPEG and Radiance HDR against
// stb_image, OpenEXR against OpenEXR's InputFile reading the same float
// channels, TIFF against libtiff's RGBA reader, DDS against reading the file's
// bytes; each at 512^2, 2048^2 and 4096^2 pixels.
//
// The reported time is the loader's; the counters give the library's time
// ("library_ms"), the ratio of the two ("time_ratio", goal: at most 1.15), and
// the heap peak of one load above what was allocated before it as a multiple
// of the decoded pixels, for the loader ("peak_per_pixels", goal: about 1) and
// for the library alone ("library_peak_per_pixels").
//
// The heap is measured by support/HeapCount; under AddressSanitizer, which
// owns malloc, no peak is reported.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfThreading.h>
#include <tiffio.h>

#include <ImageFiles.h>
#include <SimpleImageCache.h>
#include <TiffFiles.h>

#include "support/BenchImageFiles.h"
#include "support/HeapCount.h"

// The library alone: a copy of stb_image of this program's own.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

enum class Format { Png, Jpeg, Hdr, Exr, Tiff, Dds };

// A folder of this process's own for the input files, removed at exit, and
// one for the TIFF writer's scratch file.
class Folder
{
public:
    std::string Path(const std::string& name) const { return m_files.Path(name); }
    const ImageFiles::TempDir& Scratch() const { return m_scratch; }

private:
    ImageFiles::TempDir m_files;
    ImageFiles::TempDir m_scratch;
};

const Folder& TheFolder()
{
    static const Folder folder;
    return folder;
}

using BenchImageFiles::Pixels;

// A DDS of uncompressed BGRA8 texels (one level).
Bytes DdsFile(int side)
{
    Bytes b = {'D', 'D', 'S', ' '};
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put(124);
    put(0x1 | 0x2 | 0x4 | 0x1000);
    put(uint32_t(side));
    put(uint32_t(side));
    put(uint32_t(side) * 4);
    put(0);
    put(1);
    for (int i = 0; i < 11; ++i)
        put(0);
    put(32);
    put(0x40 | 0x1);
    put(0);
    put(32);
    put(0x00FF0000);
    put(0x0000FF00);
    put(0x000000FF);
    put(0xFF000000);
    put(0x1000);
    for (int i = 0; i < 4; ++i)
        put(0);
    const Bytes texels = Pixels(side, 4);
    b.insert(b.end(), texels.begin(), texels.end());
    return b;
}

const char* Extension(Format format)
{
    switch (format) {
    case Format::Png: return ".png";
    case Format::Jpeg: return ".jpg";
    case Format::Hdr: return ".hdr";
    case Format::Exr: return ".exr";
    case Format::Tiff: return ".tif";
    case Format::Dds: return ".dds";
    }
    return "";
}

// The input file of a format and size, written once per process.
const std::string& InputFile(Format format, int side)
{
    static std::map<std::pair<Format, int>, std::string> files;
    std::string& path = files[{format, side}];
    if (!path.empty())
        return path;
    path = TheFolder().Path("input-" + std::to_string(side) + Extension(format));
    Bytes bytes;
    switch (format) {
    case Format::Png: bytes = BenchImageFiles::PngFile(side); break;
    case Format::Jpeg: bytes = ImageFiles::Jpeg(side, side, 3, Pixels(side, 3)); break;
    case Format::Hdr: {
        const Bytes rgb = Pixels(side, 3);
        std::vector<float> floats(rgb.begin(), rgb.end());
        for (float& f : floats)
            f /= 64.0f;
        bytes = ImageFiles::Hdr(side, side, 3, floats);
        break;
    }
    case Format::Exr: bytes = BenchImageFiles::ExrFile(side); break;
    case Format::Tiff: {
        TiffFiles::Layout layout;
        layout.width = layout.height = uint32_t(side);
        layout.compression = COMPRESSION_LZW;
        bytes = TiffFiles::Image(TheFolder().Scratch(), layout, Pixels(side, 3));
        break;
    }
    case Format::Dds: bytes = DdsFile(side); break;
    }
    ImageFiles::WriteFile(path, bytes);
    return path;
}

// The decoder library alone on the file; returns the bytes of pixels it made.
uint64_t LibraryLoad(Format format, const std::string& path)
{
    int w = 0, h = 0, n = 0;
    switch (format) {
    case Format::Png:
    case Format::Jpeg: {
        stbi_uc* p = stbi_load(path.c_str(), &w, &h, &n, 0);
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
        return uint64_t(w) * h * n;
    }
    case Format::Hdr: {
        float* p = stbi_loadf(path.c_str(), &w, &h, &n, 0);
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
        return uint64_t(w) * h * n * sizeof(float);
    }
    case Format::Exr: {
        Imf::InputFile file(path.c_str(), Imf::globalThreadCount());
        const Imath::Box2i window = file.header().dataWindow();
        w = window.max.x - window.min.x + 1;
        h = window.max.y - window.min.y + 1;
        const size_t bytes = size_t(w) * h * 4 * sizeof(float);
        std::unique_ptr<float, decltype(&std::free)> p(static_cast<float*>(std::malloc(bytes)), &std::free);
        Imf::FrameBuffer frame;
        const char* names[] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c)
            frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, p.get() + c, window, 16, size_t(w) * 16));
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
        benchmark::DoNotOptimize(p.get());
        return bytes;
    }
    case Format::Tiff: {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &th);
        const size_t bytes = size_t(tw) * th * 4;
        uint32_t* raster = static_cast<uint32_t*>(_TIFFmalloc(tmsize_t(bytes)));
        TIFFReadRGBAImageOriented(tif, tw, th, raster, ORIENTATION_TOPLEFT, 1);
        benchmark::DoNotOptimize(raster);
        _TIFFfree(raster);
        TIFFClose(tif);
        return bytes;
    }
    case Format::Dds: {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const size_t size = size_t(in.tellg());
        std::unique_ptr<char[]> bytes(new char[size]);
        in.seekg(0);
        in.read(bytes.get(), std::streamsize(size));
        benchmark::DoNotOptimize(bytes.get());
        return size - 128;
    }
    }
    return 0;
}

void Load(benchmark::State& state, Format format)
{
    const int side = int(state.range(0));
    const std::string& path = InputFile(format, side);
    ObImageCache::IMAGE_INPUT_INFO request;
    request.kind = 'f';
    request.path = path;
    SGNode* context = reinterpret_cast<SGNode*>(uintptr_t(0x1000));
    SimpleImageCache cache(context);

    double loaderSeconds = 0, librarySeconds = 0;
    int64_t loaderPeak = 0, libraryPeak = 0;
    uint64_t pixelBytes = 0, libraryBytes = 0;
    for (auto _ : state) {
        int64_t base = HeapCount::StartPeak();
        const auto t0 = Clock::now();
        {
            const ObImageCache::Entry entry = cache.LoadImage(context, request);
            pixelBytes = entry.sizeInBytes;
            benchmark::DoNotOptimize(entry.pixels.get());
        }
        const auto t1 = Clock::now();
        loaderPeak = std::max(loaderPeak, HeapCount::PeakAbove(base));

        base = HeapCount::StartPeak();
        const auto t2 = Clock::now();
        libraryBytes = LibraryLoad(format, path);
        const auto t3 = Clock::now();
        libraryPeak = std::max(libraryPeak, HeapCount::PeakAbove(base));

        const double loader = std::chrono::duration<double>(t1 - t0).count();
        loaderSeconds += loader;
        librarySeconds += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(loader);
    }
    const double n = double(state.iterations());
    state.counters["library_ms"] = librarySeconds / n * 1e3;
    state.counters["time_ratio"] = loaderSeconds / librarySeconds;
    state.counters["pixels_MiB"] = double(pixelBytes) / (1 << 20);
    if (HeapCount::kEnabled && pixelBytes != 0 && libraryBytes != 0) {
        state.counters["peak_per_pixels"] = double(loaderPeak) / double(pixelBytes);
        state.counters["library_peak_per_pixels"] = double(libraryPeak) / double(libraryBytes);
    }
    state.SetBytesProcessed(int64_t(n) * int64_t(pixelBytes));
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(512)->Arg(2048)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(Load, Png, Format::Png)->Apply(Sizes);
BENCHMARK_CAPTURE(Load, Jpeg, Format::Jpeg)->Apply(Sizes);
BENCHMARK_CAPTURE(Load, Hdr, Format::Hdr)->Apply(Sizes);
BENCHMARK_CAPTURE(Load, Exr, Format::Exr)->Apply(Sizes);
BENCHMARK_CAPTURE(Load, Tiff, Format::Tiff)->Apply(Sizes);
BENCHMARK_CAPTURE(Load, Dds, Format::Dds)->Apply(Sizes);

} // namespace
