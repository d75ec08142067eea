// Writes the small seed files of the image fuzz targets: sound files of each
// kind a target reads, so the fuzzers start inside the formats. The files are
// made with the writers the tests use (tests/Kzr/ImageFiles, TiffFiles).
//
//   seed-files <folder>   writes <folder>/<target>/<seed> for every image target
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfTileDescription.h>

#include "ImageFiles.h"
#include "TiffFiles.h"

namespace fs = std::filesystem;
using ImageFiles::Bytes;

namespace {

// Fills a buffer with repeatable, varied bytes: each is i * 37 modulo 256, so index 7 gives 259 -
// 256 = 3. As 37 is odd, all 256 values appear before the sequence repeats.
Bytes Pattern(size_t count)
{
    Bytes p(count);
    for (size_t i = 0; i < count; ++i)
        p[i] = static_cast<unsigned char>(i * 37);
    return p;
}

// The prefix goes in front of the file's bytes, for targets that read a selector first; by default
// nothing is added. Parent folders are created before the write, so callers can name any target
// folder.
void Write(const fs::path& path, const Bytes& bytes, const Bytes& prefix = {})
{
    Bytes all = prefix;
    all.insert(all.end(), bytes.begin(), bytes.end());
    fs::create_directories(path.parent_path());
    ImageFiles::WriteFile(path.string(), all);
}

// 8 x 6 pixels: alpha as half floats, the colours as floats.
Bytes Exr(bool tiled, Imf::Compression compression)
{
    const int w = 8, h = 6;
    Imf::Header header(w, h);
    header.compression() = compression;
    // 4 x 4 tiles over 8 x 6 pixels make two columns and two rows, the lower row only 2 pixels
    // high, so the tiled seed includes cut-off tiles.
    if (tiled)
        header.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
    std::vector<Imath::half> alpha(w * h);
    for (int i = 0; i < w * h; ++i)
        alpha[i] = Imath::half(float(i) / float(w * h));
    Imf::FrameBuffer frame;
    header.channels().insert("A", Imf::Channel(Imf::HALF));
    // Strides are in bytes: 2 per half and 16 per row here, 4 and 32 for the float planes. A slice
    // keeps only the pointer, so alpha and planes must stay alive and unresized until the file is
    // written below.
    frame.insert("A", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(alpha.data()), 2, 2 * w));
    std::vector<float> planes[3];
    const char* names[3] = {"B", "G", "R"};
    for (int c = 0; c < 3; ++c) {
        header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
        planes[c].resize(w * h);
        // The colours go past 1: the last R value is 47 * 3 * 0.125 = 17.625, while alpha stops at
        // 47/48.
        for (int i = 0; i < w * h; ++i)
            planes[c][i] = float(i * (c + 1)) * 0.125f;
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[c].data()), 4, 4 * w));
    }
    return ImageFiles::Exr(header, frame);
}

Bytes Tiff(const ImageFiles::TempDir& dir, uint16_t samples, uint16_t bits, uint16_t format, uint16_t compression,
           uint32_t tileSide)
{
    TiffFiles::Layout layout;
    layout.width = layout.height = 16;
    layout.samples = samples;
    layout.bits = bits;
    layout.sampleFormat = format;
    layout.compression = compression;
    // Four rows per strip divide the 16 rows into four strips. Callers pass a tileSide of 0 except
    // for the tiled seeds, whose 16 covers the whole image with one tile.
    layout.rowsPerStrip = 4;
    layout.tileSide = tileSide;
    // The pixel bytes must match the layout: 3 samples of 8 bits take 768 bytes, one sample of 32
    // bits takes 1024. Float samples therefore get arbitrary bit patterns, not chosen values.
    return TiffFiles::Image(dir, layout, Pattern(size_t(16) * 16 * samples * bits / 8));
}

// Appends the low byte first whatever the host's byte order, as DDS needs: 0x1401 becomes 01 14 00
// 00.
void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// An 8 x 8 DDS of BC3 blocks with its two levels, with or without the DX10 header.
Bytes Dds(bool dx10)
{
    Bytes b = {'D', 'D', 'S', ' '};
    // These 7 words, the 11 zeros and the 13 words after them make 31 words, the 124 bytes that
    // the first value states. Adding or dropping a word would shift every later field.
    for (uint32_t v : {124u, 0x1u | 0x2u | 0x4u | 0x1000u | 0x20000u, 8u, 8u, 0u, 0u, 2u})
        Put32(b, v);
    for (int i = 0; i < 11; ++i)
        Put32(b, 0);
    // The third word is a four-letter code, stored low byte first as DX10 or DXT5. DX10 announces
    // the five extra words appended below, so both choices must depend on the same flag.
    for (uint32_t v : {32u, 0x4u, dx10 ? 0x30315844u : 0x35545844u, 0u, 0u, 0u, 0u, 0u, 0x1000u, 0u, 0u, 0u, 0u})
        Put32(b, v);
    if (dx10) {
        for (uint32_t v : {77u, 3u, 0u, 1u, 0u})
            Put32(b, v);
    }
    // BC3 takes 16 bytes per 4 x 4 block: the 8 x 8 level has four blocks (64 bytes) and the 4 x 4
    // level has one (16).
    const Bytes blocks = Pattern(64 + 16);
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

// A 4 x 4 KTX of RGBA bytes with its three levels.
Bytes Ktx()
{
    Bytes b = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    // The first word comes out as 01 02 03 04, which tells a KTX reader that the following words
    // are little-endian. The 3 near the end is the level count and must agree with the loop below.
    for (uint32_t v : {0x04030201u, 0x1401u, 1u, 0x1908u, 0x8058u, 0x1908u, 4u, 4u, 0u, 0u, 1u, 3u, 0u})
        Put32(b, v);
    // At 4 bytes per pixel, the 4 x 4, 2 x 2 and 1 x 1 levels take 64, 16 and 4 bytes. Each is
    // preceded by its size, and all are multiples of 4, so no padding is needed between them.
    for (uint32_t size : {64u, 16u, 4u}) {
        Put32(b, size);
        const Bytes level = Pattern(size);
        b.insert(b.end(), level.begin(), level.end());
    }
    return b;
}

// A 8 x 4 KTX of DXT5 (RGBA, unsigned normalised) blocks, one level.
Bytes KtxDxt5()
{
    Bytes b = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    // The type and format words are 0, as KTX requires for compressed data; the internal format
    // alone names the block kind.
    for (uint32_t v : {0x04030201u, 0u, 1u, 0u, 0x83F3u, 0u, 8u, 4u, 0u, 0u, 1u, 1u, 0u})
        Put32(b, v);
    // 8 x 4 pixels are two blocks of 16 bytes, hence 32.
    Put32(b, 32);
    const Bytes blocks = Pattern(32);
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];
    const int w = 8, h = 6;
    // 144 bytes shared by the 8-bit writers; the two-channel PNG needs only 96 of them.
    const Bytes rgb = Pattern(size_t(w) * h * 3);
    std::vector<float> floats(size_t(w) * h * 3);
    // Values run up to 143 * 0.37, about 52.9, so the Radiance seed holds pixels well above 1.
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = float(i) * 0.37f;

    // The core's 8-bit target reads a selector byte first (0 PNG, 1 JPEG,
    // 2 BMP, 3 TGA, 4 GIF).
    const struct
    {
        const char* name;
        unsigned char selector;
        Bytes bytes;
    } eightBit[] = {
        {"png", 0, ImageFiles::Png(w, h, 3, rgb)}, {"grey.png", 0, ImageFiles::Png(w, h, 2, rgb)},
        {"jpg", 1, ImageFiles::Jpeg(w, h, 3, rgb)}, {"bmp", 2, ImageFiles::Bmp(w, h, 3, rgb)},
        {"tga", 3, ImageFiles::Tga(w, h, 3, rgb)},  {"gif", 4, ImageFiles::Gif1x1()},
    };
    for (const auto& file : eightBit) {
        // Only core-stb takes the selector byte; the same image goes to tarnel-stb bare, where an
        // extra leading byte would spoil the signature.
        Write(root / "core-stb" / file.name, file.bytes, {file.selector});
        Write(root / "tarnel-stb" / file.name, file.bytes);
    }
    // Header fields that the decoder reads in its own way: a BMP compression
    // field of -256 (read as uncompressed rows) and a Radiance width of
    // 2^32 + 8, which the decoder truncates to 8.
    Bytes negative = ImageFiles::Bmp(w, h, 3, rgb);
    // The compression field is bytes 30 to 33, low byte first. Byte 30 stays 0, so the field
    // becomes 0xFFFFFF00, which is -256 as a signed number.
    negative[33] = negative[32] = negative[31] = 0xFF;
    Write(root / "core-stb" / "bmp-negative-compression", negative, {2});
    Write(root / "tarnel-stb" / "bmp-negative-compression", negative);
    const Bytes hdr = ImageFiles::Hdr(w, h, 3, floats);
    // Must match the end of the resolution line exactly as the writer emits it for w = 8, because
    // the position found is used directly as an offset. Change it together with w.
    const std::string sizeLine = "+X 8\n";
    const std::string hdrText(hdr.begin(), hdr.end());
    const size_t at = hdrText.find(sizeLine);
    Bytes wide(hdr.begin(), hdr.begin() + static_cast<std::ptrdiff_t>(at));
    const std::string wideLine = "+X 4294967304\n";
    wide.insert(wide.end(), wideLine.begin(), wideLine.end());
    // Only the width text is replaced; the pixel data still describes rows of 8, so it fits the
    // truncated width.
    wide.insert(wide.end(), hdr.begin() + static_cast<std::ptrdiff_t>(at + sizeLine.size()), hdr.end());
    for (const char* target : {"core-hdr", "tarnel-hdr"}) {
        Write(root / target / "hdr", hdr);
        Write(root / target / "hdr-width-past-32-bits", wide);
    }
    for (const char* target : {"core-exr", "tarnel-exr"}) {
        // Six rows fit into a single ZIP block (16 rows) or PIZ block (32 rows), so each of these
        // files holds one compressed chunk.
        Write(root / target / "zip", Exr(false, Imf::ZIP_COMPRESSION));
        Write(root / target / "piz", Exr(false, Imf::PIZ_COMPRESSION));
        Write(root / target / "tiled", Exr(true, Imf::NO_COMPRESSION));
    }
    // Shared by all the Tiff calls down to the next-tif seeds, so it must stay in scope until the
    // last of them.
    const ImageFiles::TempDir scratch;
    Write(root / "core-tiff" / "rgb-lzw", Tiff(scratch, 3, 8, SAMPLEFORMAT_UINT, COMPRESSION_LZW, 0));
    Write(root / "core-tiff" / "float", Tiff(scratch, 1, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE, 0));
    Write(root / "core-tiff" / "bytes", Tiff(scratch, 2, 8, SAMPLEFORMAT_VOID, COMPRESSION_NONE, 0));
    Write(root / "core-tiff" / "tiled", Tiff(scratch, 4, 8, SAMPLEFORMAT_UINT, COMPRESSION_PACKBITS, 16));
    Write(root / "core-texture" / "dds", Dds(false));
    Write(root / "core-texture" / "dds-dx10", Dds(true));
    Write(root / "core-texture" / "ktx", Ktx());
    // The second engine's readers, by extension.
    Write(root / "next-dds" / "dds", Dds(false));
    Write(root / "next-dds" / "dds-dx10", Dds(true));
    // The block-compressed KTX goes to this target only; core-texture gets just the RGBA one.
    Write(root / "next-ktx" / "ktx-dxt5", KtxDxt5());
    Write(root / "next-ktx" / "ktx-rgba", Ktx());
    Write(root / "next-tif" / "rgb-lzw", Tiff(scratch, 3, 8, SAMPLEFORMAT_UINT, COMPRESSION_LZW, 0));
    // Three float samples here, against one in the core-tiff seed of the same name, so the pixel
    // data is 3072 bytes instead of 1024.
    Write(root / "next-tif" / "float", Tiff(scratch, 3, 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_ADOBE_DEFLATE, 0));
    Write(root / "next-tif" / "bytes", Tiff(scratch, 2, 8, SAMPLEFORMAT_VOID, COMPRESSION_NONE, 0));
    Write(root / "next-tif" / "tiled", Tiff(scratch, 4, 8, SAMPLEFORMAT_UINT, COMPRESSION_PACKBITS, 16));
    Write(root / "next-exr" / "zip", Exr(false, Imf::ZIP_COMPRESSION));
    Write(root / "next-exr" / "piz", Exr(false, Imf::PIZ_COMPRESSION));
    Write(root / "next-exr" / "tiled", Exr(true, Imf::NO_COMPRESSION));
    return 0;
}
