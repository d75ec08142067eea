// Writes the small seed files of the image fuzz targets: one sound file of
// each kind each target reads, so the fuzzers start inside the formats.
//
//   seed-files <folder>   writes <folder>/<target>/<seed> for every image target
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <tiffio.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

void Append(void* context, void* data, int size)
{
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

Bytes Pixels(int count)
{
    Bytes p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        p[i] = static_cast<unsigned char>(i * 37);
    return p;
}

void Write(const fs::path& path, const Bytes& bytes, const Bytes& prefix = {})
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), std::streamsize(prefix.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An OpenEXR output stream into memory.
class MemoryOut : public Imf::OStream
{
public:
    MemoryOut() : Imf::OStream("seed") {}
    void write(const char c[], int n) override
    {
        if (m_position + n > m_bytes.size())
            m_bytes.resize(m_position + n);
        std::memcpy(m_bytes.data() + m_position, c, size_t(n));
        m_position += uint64_t(n);
    }
    uint64_t tellp() override { return m_position; }
    void seekp(uint64_t pos) override { m_position = pos; }
    Bytes m_bytes;

private:
    uint64_t m_position = 0;
};

Bytes Exr(bool tiled, Imf::Compression compression)
{
    const int w = 8, h = 6;
    Imf::Header header(w, h);
    header.compression() = compression;
    // Alpha is stored as half floats, the colours as floats.
    std::vector<Imath::half> alpha(w * h);
    std::vector<float> planes[3];
    Imf::FrameBuffer frame;
    header.channels().insert("A", Imf::Channel(Imf::HALF));
    for (int i = 0; i < w * h; ++i)
        alpha[i] = Imath::half(float(i) / float(w * h));
    frame.insert("A", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(alpha.data()), 2, 2 * w));
    const char* names[3] = {"B", "G", "R"};
    for (int c = 0; c < 3; ++c) {
        header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
        planes[c].resize(w * h);
        for (int i = 0; i < w * h; ++i)
            planes[c][i] = float(i * (c + 1)) * 0.125f;
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[c].data()), 4, 4 * w));
    }
    MemoryOut out;
    if (tiled) {
        header.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
        Imf::TiledOutputFile file(out, header);
        file.setFrameBuffer(frame);
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::OutputFile file(out, header);
        file.setFrameBuffer(frame);
        file.writePixels(h);
    }
    return out.m_bytes;
}

Bytes Tiff(const fs::path& scratch, int samples, int bits, int format, uint16_t compression, bool tiled)
{
    const int w = 16, h = 16;
    {
        TIFF* tif = TIFFOpen(scratch.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        const size_t row = size_t(w) * samples * bits / 8;
        const Bytes data = Pixels(int(row) * h);
        if (tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            TIFFWriteEncodedTile(tif, 0, const_cast<unsigned char*>(data.data()), tmsize_t(data.size()));
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
            for (int y = 0; y < h; ++y)
                TIFFWriteScanline(tif, const_cast<unsigned char*>(data.data()) + y * row, uint32_t(y), 0);
        }
        TIFFClose(tif);
    }
    std::ifstream in(scratch, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(scratch);
    return bytes;
}

void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A 8 x 8 DDS of BC3 blocks with its two levels.
Bytes Dds(bool dx10)
{
    Bytes b = {'D', 'D', 'S', ' '};
    Put32(b, 124);
    Put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    Put32(b, 8);
    Put32(b, 8);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 2);
    for (int i = 0; i < 11; ++i)
        Put32(b, 0);
    Put32(b, 32);
    Put32(b, 0x4);
    Put32(b, dx10 ? 0x30315844 : 0x35545844);
    for (int i = 0; i < 5; ++i)
        Put32(b, 0);
    Put32(b, 0x1000);
    for (int i = 0; i < 4; ++i)
        Put32(b, 0);
    if (dx10) {
        Put32(b, 77);
        Put32(b, 3);
        Put32(b, 0);
        Put32(b, 1);
        Put32(b, 0);
    }
    const Bytes blocks = Pixels(64 + 16);
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

// A 4 x 4 KTX of RGBA bytes with its three levels.
Bytes Ktx()
{
    Bytes b = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    for (uint32_t v : {0x04030201u, 0x1401u, 1u, 0x1908u, 0x8058u, 0x1908u, 4u, 4u, 0u, 0u, 1u, 3u, 0u})
        Put32(b, v);
    for (uint32_t size : {64u, 16u, 4u}) {
        Put32(b, size);
        const Bytes level = Pixels(int(size));
        b.insert(b.end(), level.begin(), level.end());
    }
    return b;
}

Bytes Gif()
{
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];
    const int w = 8, h = 6;
    Bytes png, grey, jpg, bmp, tga, hdr;
    const Bytes rgb = Pixels(w * h * 3);
    stbi_write_png_to_func(Append, &png, w, h, 3, rgb.data(), w * 3);
    stbi_write_png_to_func(Append, &grey, w, h, 2, rgb.data(), w * 2);
    stbi_write_jpg_to_func(Append, &jpg, w, h, 3, rgb.data(), 80);
    stbi_write_bmp_to_func(Append, &bmp, w, h, 3, rgb.data());
    stbi_write_tga_to_func(Append, &tga, w, h, 3, rgb.data());
    std::vector<float> floats(size_t(w) * h * 3);
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = float(i) * 0.37f;
    stbi_write_hdr_to_func(Append, &hdr, w, h, 3, floats.data());

    // The core's 8-bit target reads a selector byte first (0 PNG, 1 JPEG,
    // 2 BMP, 3 TGA, 4 GIF).
    const std::pair<const char*, const Bytes*> eightBit[] = {{"png", &png}, {"grey.png", &grey}, {"jpg", &jpg},
                                                             {"bmp", &bmp}, {"tga", &tga}};
    const unsigned char selector[] = {0, 0, 1, 2, 3};
    for (size_t i = 0; i < 5; ++i) {
        Write(root / "core-stb" / eightBit[i].first, *eightBit[i].second, {selector[i]});
        Write(root / "tarnel-stb" / eightBit[i].first, *eightBit[i].second);
    }
    Write(root / "core-stb" / "gif", Gif(), {4});
    Write(root / "tarnel-stb" / "gif", Gif());
    for (const char* target : {"core-hdr", "tarnel-hdr"})
        Write(root / target / "hdr", hdr);
    for (const char* target : {"core-exr", "tarnel-exr"}) {
        Write(root / target / "zip", Exr(false, Imf::ZIP_COMPRESSION));
        Write(root / target / "piz", Exr(false, Imf::PIZ_COMPRESSION));
        Write(root / target / "tiled", Exr(true, Imf::NO_COMPRESSION));
    }
    const fs::path scratch = root / "scratch.tif";
    Write(root / "core-tiff" / "rgb-lzw", Tiff(scratch, 3, 8, SAMPLEFORMAT_UINT, COMPRESSION_LZW, false));
    Write(root / "core-tiff" / "float", Tiff(scratch, 1, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE, false));
    Write(root / "core-tiff" / "bytes", Tiff(scratch, 2, 8, SAMPLEFORMAT_VOID, COMPRESSION_NONE, false));
    Write(root / "core-tiff" / "tiled", Tiff(scratch, 4, 8, SAMPLEFORMAT_UINT, COMPRESSION_PACKBITS, true));
    Write(root / "core-texture" / "dds", Dds(false));
    Write(root / "core-texture" / "dds-dx10", Dds(true));
    Write(root / "core-texture" / "ktx", Ktx());
    return 0;
}
