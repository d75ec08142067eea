#include "BenchImageFiles.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>

#include <ImageFiles.h>

namespace BenchImageFiles {

namespace {

constexpr size_t kPixels = size_t(kSide) * kSide;

} // namespace

const Bytes& Png()
{
    static const Bytes file = [] {
        Bytes pixels(kPixels * kChannels);
        uint32_t noise = 12345;
        for (size_t i = 0; i < kPixels; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const size_t x = i % kSide, y = i / kSide;
            pixels[4 * i + 0] = static_cast<unsigned char>(x / 16);
            pixels[4 * i + 1] = static_cast<unsigned char>(y / 16);
            pixels[4 * i + 2] = static_cast<unsigned char>((x + y) / 32 + (noise >> 29));
            pixels[4 * i + 3] = 255;
        }
        return ImageFiles::Png(kSide, kSide, kChannels, pixels);
    }();
    return file;
}

const Bytes& Exr()
{
    static const Bytes file = [] {
        std::vector<Imath::half> rgba(kPixels * kChannels);
        for (size_t i = 0; i < kPixels; ++i) {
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
        for (int c = 0; c < kChannels; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::HALF));
            frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(rgba.data() + c),
                                              kChannels * sizeof(Imath::half),
                                              size_t(kSide) * kChannels * sizeof(Imath::half)));
        }
        return ImageFiles::Exr(header, frame);
    }();
    return file;
}

std::string WriteTemporary(const Bytes& bytes, const std::string& stem, const char* extension)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()) + extension)).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace BenchImageFiles
