// The second engine's image registry reading 4096 x 4096 files (PNG, OpenEXR,
// TIFF in two forms, DDS), each iteration beside its peers on the same file:
// the decoder library alone (stb_image, OpenEXR, libtiff; for DDS, the block
// decoder on blocks already in memory, since no container library stands
// behind ours) and, when the benchmark was built with it, OpenImageIO.
// Counters: the time of each reader and the registry's time over each peer's
// ("time_vs_library", "time_vs_oiio"; below 1 the registry is faster), and
// the heap peak of one load above what was in use before it, as a ratio too
// ("peak_vs_library", "peak_vs_oiio"). Under AddressSanitizer no peak is
// counted.
#include "Common/Image/ImageIo.h"

#include <Image/DxtDecoder.h>

#include <benchmark/benchmark.h>

#include "../Kzr/support/BenchImageFiles.h"
#include "../Kzr/support/HeapCount.h"
#include "../Tarnel/BenchClock.h"

#include <TiffFiles.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <stb/stb_image.h>
#include <tiffio.h>

#ifdef KALTOR_BENCH_OIIO
#include <OpenImageIO/imageio.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using BenchImageFiles::Bytes;
constexpr int kSide = BenchImageFiles::kSide;

// One reader's cost over the iterations.
struct Cost
{
    // Time adds up over the iterations while the peak keeps the largest single load, so report()
    // divides seconds by the iteration count but leaves the peak as it is.
    double seconds = 0.0;
    int64_t peak = 0;
    // Once a load returns null this stays false, whatever later loads do, and report() then drops
    // the counters for the whole run.
    bool ok = true;

    // Runs `load` (which returns the decoded block and a releaser) and
    // counts its time and heap peak; the release is not timed.
    void measure(const std::function<std::pair<void*, std::function<void(void*)>>()>& load)
    {
        // The base is taken right before the load, so memory already in use, such as the DXT5
        // blocks held by Inputs, is not charged to the reader.
        const int64_t base = HeapCount::StartPeak();
        // Declared outside the timed lambda so that the pixels outlive it: the peak is read while
        // they are still held, and they are released after the clock has stopped.
        std::pair<void*, std::function<void(void*)>> result;
        seconds += tarnelbench::seconds([&] { result = load(); });
        peak = std::max(peak, HeapCount::PeakAbove(base));
        ok = ok && result.first != nullptr;
        benchmark::DoNotOptimize(result.first);
        // A failed open comes back as a null pointer with an empty std::function, and calling an
        // empty one throws std::bad_function_call.
        if (result.first)
            result.second(result.first);
    }
};

// The releaser carries its own copy of the path, because ImageIo::free is given the path as well
// as the pointer. The registry itself is captured by reference, which requires the instance behind
// getInstance() to outlive the load.
std::pair<void*, std::function<void(void*)>> viaRegistry(const std::string& path)
{
    TarnelNext::int2 size{0, 0};
    TarnelNext::ImageIo::ImageProps props;
    const TarnelNext::ImageIo& io = TarnelNext::ImageIo::getInstance();
    void* pixels = io.load(path.c_str(), size, props);
    return {pixels, [&io, path](void* p) { io.free(path.c_str(), p); }};
}

// The last argument of 0 asks stb_image for the file's own channel count, so no channel conversion
// is added to the time. A failed decode gives null, which measure() records without calling the
// releaser.
std::pair<void*, std::function<void(void*)>> stbAlone(const std::string& path)
{
    int w = 0, h = 0, n = 0;
    return {stbi_load(path.c_str(), &w, &h, &n, 0), [](void* p) { stbi_image_free(p); }};
}

std::pair<void*, std::function<void(void*)>> openExrAlone(const std::string& path)
{
    Imf::InputFile file(path.c_str());
    // Both corners of an OpenEXR data window are inclusive, hence the + 1 below: a window from 0
    // to 4095 is 4096 pixels wide.
    const Imath::Box2i window = file.header().dataWindow();
    const size_t w = size_t(window.max.x - window.min.x + 1);
    const size_t h = size_t(window.max.y - window.min.y + 1);
    // Four interleaved floats per pixel whatever channels the file has, so the buffer takes w * h
    // * 16 bytes.
    float* pixels = static_cast<float*>(std::malloc(w * h * 4 * sizeof(float)));
    // Slice::Make gets the data window along with the pointer, so the window's first pixel lands
    // at the start of the buffer even if the window does not begin at 0. Channel c starts c floats
    // into the pixel, with 16 bytes between pixels and w * 16 between rows. A channel absent from
    // the file is filled with the last argument: 0 for a colour, 1 for alpha.
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c)
        frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, pixels + c, window, 4 * sizeof(float),
                                                w * 4 * sizeof(float), 1, 1, c == 3 ? 1.0 : 0.0));
    file.setFrameBuffer(frame);
    // Both row numbers are inclusive, so this reads the whole window.
    file.readPixels(window.min.y, window.max.y);
    return {pixels, [](void* p) { std::free(p); }};
}

// Float files are read scanline by scanline in their own sample layout; other files go through
// libtiff's RGBA conversion to 8 bits per channel. Either way the pixels come from malloc, so one
// releaser serves both.
std::pair<void*, std::function<void(void*)>> tiffAlone(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return {nullptr, {}};
    uint32_t w = 0, h = 0;
    // These start at 0 because TIFFGetField leaves its output untouched when a tag is absent. A
    // file without a sample format tag therefore takes the RGBA branch.
    uint16_t format = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    void* pixels = nullptr;
    if (format == SAMPLEFORMAT_IEEEFP)
    {
        // Bytes of one scanline of interleaved 32-bit samples: 4096 pixels of 3 samples make
        // 49,152 bytes. The row offset below relies on the samples being 32 bits wide and stored
        // interleaved.
        const size_t row = size_t(w) * samples * sizeof(float);
        pixels = std::malloc(row * h);
        for (uint32_t y = 0; y < h; ++y)
            TIFFReadScanline(tif, static_cast<char*>(pixels) + row * y, y, 0);
    }
    else
    {
        // One packed 32-bit RGBA value per pixel, independent of the file's sample count. The
        // top-left orientation puts the image's top row first; libtiff's plain RGBA read would
        // start at the bottom.
        pixels = std::malloc(size_t(w) * h * 4);
        TIFFReadRGBAImageOriented(tif, w, h, static_cast<uint32_t*>(pixels), ORIENTATION_TOPLEFT, 1);
    }
    TIFFClose(tif);
    return {pixels, [](void* p) { std::free(p); }};
}

#ifdef KALTOR_BENCH_OIIO
// Reads all channels of the first subimage at its top mip level, converted to float or to 8 bits.
// The element size in `bytes` has to follow the same flag as the TypeDesc, or the read would
// overrun the buffer.
std::pair<void*, std::function<void(void*)>> oiio(const std::string& path, bool asFloat)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in)
        return {nullptr, {}};
    const OIIO::ImageSpec& header = in->spec();
    const size_t bytes = size_t(header.width) * header.height * header.nchannels * (asFloat ? 4 : 1);
    void* pixels = std::malloc(bytes);
    const bool read = in->read_image(0, 0, 0, header.nchannels, asFloat ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8,
                                     pixels);
    in->close();
    if (!read)
    {
        // The buffer is freed here because measure() does not call a releaser when the pointer is
        // null.
        std::free(pixels);
        return {nullptr, {}};
    }
    return {pixels, [](void* p) { std::free(p); }};
}
#endif

// The benchmark's input files, written once per process.
class Inputs
{
public:
    // Built on first use and destroyed at normal process exit, when the destructor deletes the
    // files listed in m_paths. The benchmarks thus share one set of inputs, and a file is written
    // when a benchmark first asks for it.
    static Inputs& get()
    {
        static Inputs inputs;
        return inputs;
    }
    ~Inputs()
    {
        for (const std::string& path : m_paths)
            std::remove(path.c_str());
    }

    std::string png() { return once(m_png, [] { return BenchImageFiles::Png(); }, ".png"); }
    std::string exr() { return once(m_exr, [] { return BenchImageFiles::Exr(); }, ".exr"); }
    std::string tiffRgba()
    {
        return once(
            m_tiffRgba,
            [] {
                TiffFiles::Layout layout;
                layout.width = layout.height = kSide;
                // Four 8-bit samples match what tiffAlone's RGBA branch returns. With 32 rows per
                // strip, a 4096-row image is split into 128 separately compressed strips.
                layout.samples = 4;
                layout.compression = COMPRESSION_LZW;
                layout.rowsPerStrip = 32;
                return TiffFiles::Image(m_scratch, layout, BenchImageFiles::Pixels(kSide, 4));
            },
            ".tif");
    }
    std::string tiffFloat()
    {
        return once(
            m_tiffFloat,
            [] {
                TiffFiles::Layout layout;
                layout.width = layout.height = kSide;
                layout.samples = 3;
                layout.bits = 32;
                layout.sampleFormat = SAMPLEFORMAT_IEEEFP;
                layout.rowsPerStrip = 32;
                // The 8-bit pattern divided by 64 gives floats from 0 to about 3.98 (255 / 64), so
                // the file also holds values above 1. The floats are then copied bytewise, since
                // the TIFF writer takes raw bytes in the host's order.
                const Bytes grey = BenchImageFiles::Pixels(kSide, 3);
                std::vector<float> values(grey.size());
                for (size_t i = 0; i < grey.size(); ++i)
                    values[i] = grey[i] / 64.0f;
                Bytes bytes(values.size() * sizeof(float));
                std::memcpy(bytes.data(), values.data(), bytes.size());
                return TiffFiles::Image(m_scratch, layout, bytes);
            },
            ".tif");
    }
    // DXT5 blocks of a pattern (any 16 bytes are a valid block).
    const Bytes& dxt5Blocks()
    {
        if (m_blocks.empty())
        {
            // One 16-byte block covers 4 x 4 pixels: a side of 4096 gives 1024 * 1024 blocks, or
            // 16 MiB.
            m_blocks.resize(size_t(kSide / 4) * (kSide / 4) * 16);
            // A linear congruential generator with a fixed seed, so every run decodes the same
            // blocks. The top byte is used because the low bits of such a generator repeat after
            // short periods.
            uint32_t state = 12345;
            for (unsigned char& b : m_blocks)
            {
                state = state * 1664525u + 1013904223u;
                b = static_cast<unsigned char>(state >> 24);
            }
        }
        return m_blocks;
    }
    std::string dds()
    {
        return once(
            m_dds,
            [this] {
                Bytes file = {'D', 'D', 'S', ' '};
                // Appends a 32-bit value lowest byte first, as DDS stores it, whatever the host's
                // byte order: 124 becomes 7C 00 00 00.
                const auto put = [&](uint32_t v) {
                    for (int i = 0; i < 4; ++i)
                        file.push_back(static_cast<unsigned char>(v >> (8 * i)));
                };
                // After the four magic bytes come 7 values here, 11 zeros and 13 values below: 31
                // values of 4 bytes make the 124-byte header that the first value announces.
                // Adding or dropping one would shift the blocks that follow.
                for (uint32_t v : {124u, 0x1007u, uint32_t(kSide), uint32_t(kSide), 0u, 0u, 1u})
                    put(v);
                for (int i = 0; i < 11; ++i)
                    put(0);
                for (uint32_t v : {32u, 0x4u, 0x35545844u, 0u, 0u, 0u, 0u, 0u, 0x1000u, 0u, 0u, 0u, 0u})
                    put(v);
                // The file carries the same blocks that BM_DdsDxt5 hands straight to the block
                // decoder, so both sides decode identical data.
                const Bytes& blocks = dxt5Blocks();
                file.insert(file.end(), blocks.begin(), blocks.end());
                return file;
            },
            ".dds");
    }

private:
    // An empty path means "not written yet": the first call runs `make`, writes the bytes to a
    // temporary file and records it for deletion; later calls return the stored path without
    // building the image again.
    template <typename Make>
    std::string once(std::string& path, Make make, const char* extension)
    {
        if (path.empty())
        {
            path = BenchImageFiles::WriteTemporary(make(), "tarnelnext-image-bench", extension);
            m_paths.push_back(path);
        }
        return path;
    }

    // Static, so the capture-free lambdas in tiffRgba() and tiffFloat() can use it.
    static inline ImageFiles::TempDir m_scratch;
    std::string m_png, m_exr, m_tiffRgba, m_tiffFloat, m_dds;
    Bytes m_blocks;
    std::vector<std::string> m_paths;
};

// Writes no counters at all if one reader failed, since a ratio against a failed load would mean
// nothing. `oiio` is null when the benchmark is built without OpenImageIO, and its counters are
// then left out.
void report(benchmark::State& state, const Cost& registry, const Cost& library, const Cost* oiio)
{
    if (!registry.ok || !library.ok || (oiio && !oiio->ok))
    {
        state.SkipWithError("a reader failed");
        return;
    }
    const double n = double(state.iterations());
    state.counters["registry_ms"] = 1e3 * registry.seconds / n;
    state.counters["library_ms"] = 1e3 * library.seconds / n;
    state.counters["time_vs_library"] = registry.seconds / library.seconds;
    if (HeapCount::kEnabled)
    {
        state.counters["peak_MiB"] = double(registry.peak) / (1 << 20);
        state.counters["peak_vs_library"] = double(registry.peak) / double(library.peak);
    }
    if (oiio)
    {
        state.counters["oiio_ms"] = 1e3 * oiio->seconds / n;
        state.counters["time_vs_oiio"] = registry.seconds / oiio->seconds;
        if (HeapCount::kEnabled)
            state.counters["peak_vs_oiio"] = double(registry.peak) / double(oiio->peak);
    }
}

using Loader = std::pair<void*, std::function<void(void*)>> (*)(const std::string&);

// The readers take turns within each iteration, so a slow phase of the machine touches them alike.
// The time the framework prints covers all of them together, releases included; the figure for a
// single reader is in the counters.
void run(benchmark::State& state, const std::string& path, Loader alone, bool oiioFloat)
{
    Cost registry, library;
#ifdef KALTOR_BENCH_OIIO
    Cost peer;
#endif
    for (auto _ : state)
    {
        registry.measure([&] { return viaRegistry(path); });
        library.measure([&] { return alone(path); });
#ifdef KALTOR_BENCH_OIIO
        peer.measure([&] { return oiio(path, oiioFloat); });
#endif
    }
    (void)oiioFloat;
#ifdef KALTOR_BENCH_OIIO
    report(state, registry, library, &peer);
#else
    report(state, registry, library, nullptr);
#endif
}

void BM_Png(benchmark::State& state)
{
    // The path is an argument of run(), so the file is written before the timed loop starts. The
    // same holds for the benchmarks below.
    run(state, Inputs::get().png(), stbAlone, false);
}
void BM_OpenExr(benchmark::State& state)
{
    run(state, Inputs::get().exr(), openExrAlone, true);
}
void BM_TiffRgbaLzw(benchmark::State& state)
{
    run(state, Inputs::get().tiffRgba(), tiffAlone, false);
}
void BM_TiffFloatStrips(benchmark::State& state)
{
    run(state, Inputs::get().tiffFloat(), tiffAlone, true);
}
void BM_DdsDxt5(benchmark::State& state)
{
    // The block decoder alone, on blocks already in memory.
    run(
        state, Inputs::get().dds(),
        [](const std::string&) -> std::pair<void*, std::function<void(void*)>> {
            // The loader must be a plain function pointer, so the lambda captures nothing, ignores
            // the path and fetches the blocks from Inputs. They exist by then, because dds() built
            // the file from them before run() began, so their generation is not timed.
            Bytes& b = const_cast<Bytes&>(Inputs::get().dxt5Blocks());
            return {dds_load__DATA_ONLY(b.data(), unsigned(b.size()), kSide, kSide, 4, 4, 1, 5),
                    [](void* p) { std::free(p); }};
        },
        false);
}

BENCHMARK(BM_Png)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenExr)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffRgbaLzw)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffFloatStrips)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsDxt5)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
