#include "ImageFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace ImageFiles {

namespace {

void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const unsigned char*>(data);
    out->insert(out->end(), p, p + size);
}

void PutBigEndian32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The PNG signature (8 bytes) and the IHDR chunk (4 + 4 + 13 + 4 bytes).
constexpr size_t kAfterHeader = 8 + 25;

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kzr-images-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const
{
    const std::string path = Path(name);
    WriteFile(path, bytes);
    return path;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

Bytes Png(int width, int height, int components, const Bytes& pixels)
{
    Bytes out;
    if (!stbi_write_png_to_func(AppendBytes, &out, width, height, components, pixels.data(), width * components))
        throw std::runtime_error("PNG encoding failed");
    return out;
}

Bytes Jpeg(int width, int height, int components, const Bytes& pixels)
{
    Bytes out;
    stbi_write_jpg_to_func(AppendBytes, &out, width, height, components, pixels.data(), 95);
    return out;
}

Bytes Hdr(int width, int height, int components, const std::vector<float>& pixels)
{
    Bytes out;
    stbi_write_hdr_to_func(AppendBytes, &out, width, height, components, pixels.data());
    return out;
}

Bytes Bmp(int width, int height, int components, const Bytes& pixels)
{
    Bytes out;
    stbi_write_bmp_to_func(AppendBytes, &out, width, height, components, pixels.data());
    return out;
}

Bytes Gif1x1()
{
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // screen, global table of 2
            0xFF, 0xFF, 0xFF, 0, 0, 0,                             // white, black
            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,                       // image at (0, 0), 1 x 1
            2, 2, 0x44, 0x01, 0,                                   // LZW: clear, 0, end
            0x3B};
}

Bytes Tga(int width, int height, int components, const Bytes& pixels)
{
    Bytes out;
    stbi_write_tga_to_func(AppendBytes, &out, width, height, components, pixels.data());
    return out;
}

Bytes WithChunkAfterHeader(const Bytes& png, const char (&type)[5], const Bytes& data)
{
    Bytes chunk;
    PutBigEndian32(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    PutBigEndian32(chunk, static_cast<uint32_t>(crc));

    Bytes out(png.begin(), png.begin() + kAfterHeader);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

Bytes GammaChunk(uint32_t value)
{
    Bytes out;
    PutBigEndian32(out, value);
    return out;
}

Bytes Exr(const Imf::Header& header, const Imf::FrameBuffer& frame)
{
    Imf::StdOSStream stream;
    if (header.hasTileDescription()) {
        Imf::TiledOutputFile file(stream, header);
        file.setFrameBuffer(frame);
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::OutputFile file(stream, header);
        file.setFrameBuffer(frame);
        const Imath::Box2i& window = header.dataWindow();
        file.writePixels(window.max.y - window.min.y + 1);
    }
    const std::string text = stream.str();
    return Bytes(text.begin(), text.end());
}

Bytes Exr(const std::vector<ExrChannel>& channels, int minX, int minY, int width, int height, int compression)
{
    const Imath::Box2i window(Imath::V2i(minX, minY), Imath::V2i(minX + width - 1, minY + height - 1));
    Imf::Header header(window, window);
    header.compression() = static_cast<Imf::Compression>(compression);
    Imf::FrameBuffer frame;
    for (const ExrChannel& channel : channels) {
        header.channels().insert(channel.name, Imf::Channel(Imf::FLOAT));
        frame.insert(channel.name, Imf::Slice::Make(Imf::FLOAT, channel.values.data(), window));
    }
    return Exr(header, frame);
}

Bytes Exr(int width, int height, const std::vector<float>& rgba)
{
    Imf::Header header(width, height);
    const char* names[] = {"R", "G", "B", "A"};
    Imf::FrameBuffer frame;
    for (int c = 0; c < 4; ++c) {
        header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(rgba.data() + c)),
                                          4 * sizeof(float), size_t(width) * 4 * sizeof(float)));
    }
    return Exr(header, frame);
}

} // namespace ImageFiles
