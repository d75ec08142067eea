/*
 * Builds the benchmarks' input images in memory from formulas, so a given side yields the same
 * pixels on every run. The 8-bit pattern feeds the PNG encoder, while the OpenEXR path computes
 * its own half-float values. The two fixed-size files are encoded on first use and then shared.
 */
#include "BenchImageFiles.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>

#include <ImageFiles.h>

namespace BenchImageFiles {

Bytes Pixels(int side, int channels)
{
    const size_t count = size_t(side) * side;
    Bytes pixels(count * channels);
    uint32_t noise = 12345;
    for (size_t i = 0; i < count; ++i) {
        // The fixed seed and wrapping 32-bit arithmetic make the noise repeatable; its top three
        // bits add 0 to 7 to the third channel.
        noise = noise * 1664525u + 1013904223u;
        const size_t x = i % side, y = i / side;
        // At side 4096, x = 4095 gives 255. The third value can wrap: 8190 / 32 + 7 is 262, stored
        // as 6.
        const unsigned char v[4] = {static_cast<unsigned char>(x * 256 / side), static_cast<unsigned char>(y * 256 / side),
                                    static_cast<unsigned char>((x + y) / 32 + (noise >> 29)), 255};
        std::memcpy(&pixels[i * channels], v, size_t(channels));
    }
    return pixels;
}

Bytes PngFile(int side)
{
    return ImageFiles::Png(side, side, kChannels, Pixels(side, kChannels));
}

Bytes ExrFile(int side)
{
    const size_t count = size_t(side) * side;
    std::vector<Imath::half> rgba(count * kChannels);
    for (size_t i = 0; i < count; ++i) {
        const size_t x = i % side, y = i / side;
        rgba[4 * i + 0] = float(x) / side * 4.0f;
        rgba[4 * i + 1] = float(y) / side;
        rgba[4 * i + 2] = float((x ^ y) & 255) / 64.0f;
        rgba[4 * i + 3] = 1.0f;
    }
    Imf::Header header(side, side);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B", "A"};
    for (int c = 0; c < kChannels; ++c) {
        header.channels().insert(names[c], Imf::Channel(Imf::HALF));
        // Slices point into the interleaved rgba, so it must outlive the encoding call. At side
        // 4096 a pixel takes 8 bytes and a row 32768.
        frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(rgba.data() + c),
                                          kChannels * sizeof(Imath::half),
                                          size_t(side) * kChannels * sizeof(Imath::half)));
    }
    return ImageFiles::Exr(header, frame);
}

const Bytes& Png()
{
    static const Bytes file = PngFile(kSide);
    return file;
}

const Bytes& Exr()
{
    static const Bytes file = ExrFile(kSide);
    return file;
}

std::string WriteTemporary(const Bytes& bytes, const std::string& stem, const char* extension)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()) + extension)).string();
    // The unnamed stream is destroyed when this statement ends, which closes the file before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace BenchImageFiles
