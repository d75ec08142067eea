// JPEG encoding of a 3840 x 2160 RGB frame by the engine's encoder beside
// libjpeg-turbo and stb_image_write at equal settings: baseline, 4:4:4 (no
// chroma subsampling), the standard Huffman tables and the same quantisation
// table per coefficient. libjpeg-turbo gets the engine's tables for each of
// its three quality levels; stb_image_write can only match the finest (at its
// quality 100 every quantiser is 1 and nothing is subsampled). Each run
// reports the encoded size and the PSNR of the decoded image against the
// source, so that speed is compared at known size and fidelity.
#include "Image/JpegEncoder.h"
#include "Image/JpegTables.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <jpeglib.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// The encoded bytes of the last run.
struct Sink
{
    std::vector<uint8_t> bytes;
};

void collect(void* context, void* data, int size)
{
    auto* sink = static_cast<Sink*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    sink->bytes.insert(sink->bytes.end(), p, p + size);
}

double psnr(const std::vector<uint8_t>& encoded)
{
    int w = 0, h = 0, n = 0;
    uint8_t* decoded = stbi_load_from_memory(encoded.data(), int(encoded.size()), &w, &h, &n, 3);
    if (!decoded || w != kWidth || h != kHeight)
    {
        stbi_image_free(decoded);
        return 0.0;
    }
    const std::vector<uint8_t>& source = frame();
    double sum = 0.0;
    for (size_t i = 0; i < source.size(); ++i)
    {
        const double d = double(source[i]) - double(decoded[i]);
        sum += d * d;
    }
    stbi_image_free(decoded);
    const double mse = sum / double(source.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

void report(benchmark::State& state, const Sink& sink)
{
    const int64_t pixels = static_cast<int64_t>(kWidth) * kHeight;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["bytes"] = double(sink.bytes.size());
    state.counters["psnr_dB"] = psnr(sink.bytes);
}

// The engine's quantiser of each coefficient at a quality level, in natural
// (row-major) order, as its encoder builds them.
std::vector<unsigned> engineTable(const std::array<uint8_t, 64>& base, int quality)
{
    std::vector<unsigned> natural(64);
    for (int i = 0; i < 64; ++i)
    {
        const int b = base[Tarnel::Jpeg::kNaturalToZigZag[i]];
        natural[i] = quality == 1 ? unsigned(b) : quality == 2 ? unsigned(b / 10 > 0 ? b / 10 : 1) : 1u;
    }
    return natural;
}

void BM_TarnelJpeg(benchmark::State& state)
{
    const auto& img = frame();
    const int quality = static_cast<int>(state.range(0));
    Sink sink;
    for (auto _ : state)
    {
        sink.bytes.clear();
        const int ok = tje_encode_with_func(collect, &sink, quality, kWidth, kHeight, 3, img.data());
        benchmark::DoNotOptimize(ok);
    }
    report(state, sink);
}
BENCHMARK(BM_TarnelJpeg)->Arg(3)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibjpegTurbo(benchmark::State& state)
{
    const auto& img = frame();
    const int quality = static_cast<int>(state.range(0));
    const std::vector<unsigned> luma = engineTable(Tarnel::Jpeg::kLuminanceBase, quality);
    const std::vector<unsigned> chroma = engineTable(Tarnel::Jpeg::kChrominanceBase, quality);
    Sink sink;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    for (auto _ : state)
    {
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        jpeg_mem_dest(&cinfo, &out, &outSize);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_add_quant_table(&cinfo, 0, luma.data(), 100, TRUE);
        jpeg_add_quant_table(&cinfo, 1, chroma.data(), 100, TRUE);
        for (int c = 0; c < 3; ++c)
        {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height)
        {
            JSAMPROW row = const_cast<JSAMPROW>(&img[size_t(cinfo.next_scanline) * kWidth * 3]);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        sink.bytes.assign(out, out + outSize);
        std::free(out);
    }
    jpeg_destroy_compress(&cinfo);
    report(state, sink);
}
BENCHMARK(BM_LibjpegTurbo)->Arg(3)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

// stb_image_write at quality 100: unit quantisers and 4:4:4, the settings of
// the engine's quality 3.
void BM_StbJpeg(benchmark::State& state)
{
    const auto& img = frame();
    Sink sink;
    for (auto _ : state)
    {
        sink.bytes.clear();
        const int ok = stbi_write_jpg_to_func(collect, &sink, kWidth, kHeight, 3, img.data(), 100);
        benchmark::DoNotOptimize(ok);
    }
    report(state, sink);
}
BENCHMARK(BM_StbJpeg)->Unit(benchmark::kMillisecond);
} // namespace
