// Hostile image files, as a new user's assets sometimes are, through the core's
// decoders (from a path and from memory) and through the engines' image
// readers (by name): every one must fail cleanly and quickly, without a hang,
// an abort or an allocation sized from a header the file cannot back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Base/Allocator.h"
#include "Image/ImageIo.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfTileDescription.h>

#include "ImageFixtures.h"
#include "StbInputCheck.h"

using namespace ImageFixtures;

namespace {

struct Hostile
{
    std::string name;
    std::string extension; // as the file is named for both readers
    Bytes bytes;
};

void Put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void Put32At(Bytes& b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

void Put16Be(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

Bytes TgaHeader(unsigned type, uint32_t width, uint32_t height)
{
    Bytes h(18, 0);
    h[2] = static_cast<unsigned char>(type);
    Put16(h, 12, width);
    Put16(h, 14, height);
    h[16] = 24;
    h[17] = 0x20;
    return h;
}

size_t Find(const Bytes& bytes, const Bytes& what)
{
    const auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
    EXPECT_NE(at, bytes.end());
    return static_cast<size_t>(at - bytes.begin());
}

Bytes Cut(const Bytes& bytes, size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
}

// 8 x 6 float RGB in 4 x 4 tiles.
Bytes TiledExr()
{
    Imf::Header header(8, 6);
    header.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
    std::vector<float> plane(48, 0.5f);
    Imf::FrameBuffer frame;
    for (const char* name : {"B", "G", "R"}) {
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        frame.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane.data()), 4, 32));
    }
    return Exr(header, frame);
}

// A 54-byte BMP header (40-byte information header) with the pixel data
// right after it.
Bytes BmpHeader(uint32_t width, uint32_t height, uint32_t bpp, uint32_t compression)
{
    Bytes bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32At(bmp, 2, 54);
    Put32At(bmp, 10, 54);
    Put32At(bmp, 14, 40);
    Put32At(bmp, 18, width);
    Put32At(bmp, 22, height);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, bpp);
    Put32At(bmp, 30, compression);
    return bmp;
}

// Small files whose headers declare far more pixels than their bytes hold,
// in ways the decoder reads differently from a plain reading of the header.
// Each used to make the decoder allocate hundreds of megabytes and walk every
// declared pixel.
std::vector<Hostile> OversizedHeaders()
{
    std::vector<Hostile> out;
    // A width past 32 bits: the decoder keeps its low 32 bits, 15516785.
    const std::string text = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 6 +X 877777077777777777\n";
    Bytes wide(text.begin(), text.end());
    wide.resize(wide.size() + 40, 0x80);
    out.push_back({"hdr width past 32 bits", ".hdr", wide});

    // A negative compression field, which the decoder reads as uncompressed
    // rows: 8 x 16449542 at 24 bits in 100 bytes.
    Bytes negative = BmpHeader(8, 0x00FB0006, 24, 0xFFFFFF00u);
    negative.resize(negative.size() + 100, 0xFF);
    out.push_back({"bmp negative compression", ".bmp", negative});

    // Depths the decoder refuses only after allocating the declared image.
    for (uint32_t bpp : {0u, 48u}) {
        Bytes depth = BmpHeader(16384, 16384, bpp, 0);
        depth.resize(depth.size() + 64, 0x11);
        out.push_back({"bmp " + std::to_string(bpp) + " bits", ".bmp", depth});
    }
    return out;
}

// The JPEG with its third scan component decoding with DC table 3, which no
// DHT segment defines.
Bytes WithUndefinedScanTable(const Bytes& jpeg)
{
    Bytes out = jpeg;
    const size_t sos = Find(out, {0xFF, 0xDA});
    EXPECT_EQ(out[sos + 4], 3); // three components, each an id and a table byte
    out[sos + 10] = 0x31;
    return out;
}

std::vector<Hostile> HostileFiles()
{
    std::vector<Hostile> out;

    // A run-length Radiance file cut a few bytes into its first scanline.
    const Bytes hdr = Hdr(16, 16, 3, std::vector<float>(16 * 16 * 3, 0.5f));
    const Bytes sizeLine = {'+', 'X', ' ', '1', '6', '\n'};
    out.push_back({"hdr cut in a run", ".hdr", Cut(hdr, Find(hdr, sizeLine) + sizeLine.size() + 6)});

    // A header line that starts with a NUL byte ends the decoder's header
    // early; the run-length scanline after the size line is cut short.
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n";
    Bytes nul(header.begin(), header.end());
    nul.insert(nul.end(), {0, 'x', '\n', '-', 'Y', ' ', '6', ' ', '+', 'X', ' ', '8', '\n', 2, 2, 0, 8, 0x88, 7});
    out.push_back({"hdr NUL header line", ".hdr", nul});

    // JPEG Huffman code counts adding up past 256.
    Bytes jpeg = Jpeg(16, 16, 3, Pattern(16 * 16 * 3));
    Bytes huffman = jpeg;
    const size_t dht = Find(huffman, {0xFF, 0xC4});
    std::fill(huffman.begin() + dht + 5, huffman.begin() + dht + 21, 0x20);
    out.push_back({"jpeg huffman counts", ".jpg", huffman});
    // The same after fill bytes, which the decoder skips before the start marker.
    Bytes filled = {0xFF, 0xFF};
    filled.insert(filled.end(), huffman.begin(), huffman.end());
    out.push_back({"jpeg huffman counts after fill bytes", ".jpg", filled});

    out.push_back({"jpeg scan with an undefined table", ".jpg", WithUndefinedScanTable(jpeg)});

    // A JPEG whose frame header claims 1024 x 65285, cut before its end.
    Bytes tall = jpeg;
    const size_t sof = Find(tall, {0xFF, 0xC0});
    Put16Be(tall, sof + 5, 65285);
    Put16Be(tall, sof + 7, 1024);
    out.push_back({"jpeg tall, cut", ".jpg", Cut(tall, tall.size() - 40)});
    out.push_back({"jpeg tall", ".jpg", tall});

    // A 19-byte run-length TGA header of 20050 x 64595, and 1.5 KB of runs
    // under a 14406 x 24889 header.
    Bytes tga = TgaHeader(10, 20050, 64595);
    tga.push_back(0xFF);
    out.push_back({"tga 19 bytes", ".tga", tga});
    Bytes runs = TgaHeader(10, 14406, 24889);
    for (int i = 0; i < 370; ++i)
        runs.insert(runs.end(), {0xFF, 1, 2, 3});
    out.push_back({"tga 1.5 KB", ".tga", runs});
    // A TGA header shorter than 18 bytes (the decoder reads the rest as
    // zeros) that would decode as 26478 x 134, also under a Radiance name.
    const Bytes shortTga = {0x81, 0, 2, 7, 0, 0x0A, 0x11, 0, 0, 0, 0x2E, 0x70, 0x6E, 0x67, 0x86, 0, 0x20};
    out.push_back({"tga short header", ".tga", shortTga});
    out.push_back({"tga short header as hdr", ".hdr", shortTga});
    Bytes flatTga = TgaHeader(2, 4000, 4000);
    flatTga.resize(flatTga.size() + 3000, 9);
    out.push_back({"tga uncompressed short", ".tga", flatTga});

    out.push_back({"bmp header only", ".bmp", BmpHeader(16384, 16384, 24, 0)});
    for (const Hostile& file : OversizedHeaders())
        out.push_back(file);

    // GIF content under other names, with a 65535 x 65535 screen.
    Bytes gif = Gif1x1();
    Put16(gif, 6, 65535);
    Put16(gif, 8, 65535);
    out.push_back({"gif screen as png", ".png", gif});
    out.push_back({"gif screen as tga", ".tga", gif});
    out.push_back({"gif screen", ".gif", gif});

    // A PNG whose first data chunk is empty.
    out.push_back({"png empty IDAT", ".png", WithChunkAfterHeader(Png(8, 8, 3, Pattern(192)), "IDAT", {})});

    // OpenEXR data windows at the edge of the 32-bit range.
    std::vector<ExrChannel> channels;
    for (const char* name : {"B", "G", "R"})
        channels.push_back({name, std::vector<float>(16, 1.0f)});
    const Bytes exr = Exr(channels, 0, 0, 4, 4, 0);
    const char key[] = "dataWindow\0box2i";
    const size_t box = Find(exr, Bytes(key, key + sizeof key)) + sizeof key + 4;
    const std::pair<uint32_t, uint32_t> yRanges[] = {{0x80000000u, 3}, {0x80000000u, 0x80000003u},
                                                     {0x7FFFFFFCu, 0x7FFFFFFFu}};
    for (const auto& [minY, maxY] : yRanges) {
        Bytes hostile = exr;
        Put32At(hostile, box + 4, minY);
        Put32At(hostile, box + 12, maxY);
        out.push_back({"exr min_y " + std::to_string(minY), ".exr", hostile});
    }

    // A tiled OpenEXR file whose first tile claims a grid position far
    // outside the image.
    Bytes tiled = TiledExr();
    // The offset table (4 tiles) sits right before the first tile.
    for (size_t table = 0; table + 8 <= tiled.size(); ++table) {
        uint64_t first = 0;
        std::memcpy(&first, &tiled[table], 8);
        if (first == table + 32 && first + 4 <= tiled.size()) {
            Put32At(tiled, size_t(first), 838860800u);
            break;
        }
    }
    EXPECT_NE(tiled, TiledExr());
    out.push_back({"exr tile far outside", ".exr", tiled});

    // A 509-byte OpenEXR file declaring a 2 GiB string attribute.
    Bytes big(exr.begin(), exr.begin() + 8);
    const char owner[] = "owner\0string";
    big.insert(big.end(), owner, owner + sizeof owner);
    big.insert(big.end(), {0xF0, 0xFF, 0xFF, 0x7F});
    big.insert(big.end(), exr.begin() + 8, exr.end());
    out.push_back({"exr 2 GiB attribute", ".exr", Cut(big, 509)});
    return out;
}

struct PixelDeleter
{
    void operator()(Tarnel::float4* p) const { Tarnel::DefaultAllocator::getInstance().deallocate(p); }
};

} // namespace

TEST(HostileImageFiles, CoreDecodersRefuseThem)
{
    TempDir dir;
    for (const Hostile& file : HostileFiles()) {
        const Outcome outcome = DecodeBoth(dir, file.extension, file.bytes);
        EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR) << file.name;
    }
}

// The shared check refuses these before any decoder sizes an image from them
// (a decoder that refuses a file after allocating its declared pixels still
// returns the same error).
TEST(HostileImageFiles, SharedCheckRefusesOversizedHeaders)
{
    for (const Hostile& file : OversizedHeaders())
        EXPECT_FALSE(StbInputCheck::Acceptable(file.bytes.data(), file.bytes.size())) << file.name;
    // The same shapes backed by their bytes pass.
    Bytes backed = BmpHeader(8, 6, 24, 0xFFFFFF00u);
    backed.resize(backed.size() + 6 * 24, 0x40);
    EXPECT_TRUE(StbInputCheck::Acceptable(backed.data(), backed.size()));
    Bytes wideRows = BmpHeader(8, 6, 48, 0);
    wideRows.resize(wideRows.size() + 6 * 32, 0x40);
    EXPECT_TRUE(StbInputCheck::Acceptable(wideRows.data(), wideRows.size()));
    wideRows.pop_back();
    EXPECT_FALSE(StbInputCheck::Acceptable(wideRows.data(), wideRows.size()));
}

TEST(HostileImageFiles, SharedCheckRefusesScansWithUndefinedTables)
{
    const Bytes jpeg = Jpeg(16, 16, 3, Pattern(16 * 16 * 3));
    EXPECT_TRUE(StbInputCheck::Acceptable(jpeg.data(), jpeg.size()));
    const Bytes undefined = WithUndefinedScanTable(jpeg);
    EXPECT_FALSE(StbInputCheck::Acceptable(undefined.data(), undefined.size()));
}

// Sound files with the same odd fields decode as the plain files do.
TEST(HostileImageFiles, OddFieldsBackedByTheirBytesStillDecode)
{
    TempDir dir;
    const Bytes rgb = Pattern(8 * 6 * 3);
    const Bytes plainBmp = Bmp(8, 6, 3, rgb);
    Bytes negative = plainBmp;
    Put32At(negative, 30, 0xFFFFFF00u);
    const std::vector<float> floats(8 * 6 * 3, 0.75f);
    const Bytes plainHdr = Hdr(8, 6, 3, floats);
    const Bytes sizeLine = {'+', 'X', ' ', '8', '\n'};
    const size_t at = Find(plainHdr, sizeLine);
    Bytes wide(plainHdr.begin(), plainHdr.begin() + static_cast<std::ptrdiff_t>(at));
    const std::string wideLine = "+X 4294967304\n"; // 2^32 + 8
    wide.insert(wide.end(), wideLine.begin(), wideLine.end());
    wide.insert(wide.end(), plainHdr.begin() + static_cast<std::ptrdiff_t>(at + sizeLine.size()), plainHdr.end());

    const struct
    {
        const char* extension;
        const Bytes& plain;
        const Bytes& odd;
    } pairs[] = {{".bmp", plainBmp, negative}, {".hdr", plainHdr, wide}};
    for (const auto& pair : pairs) {
        const Outcome plain = DecodeBoth(dir, pair.extension, pair.plain);
        const Outcome odd = DecodeBoth(dir, pair.extension, pair.odd);
        ASSERT_EQ(plain.status, 0) << pair.extension;
        ASSERT_EQ(odd.status, 0) << pair.extension << ": " << odd.message;
        EXPECT_EQ(odd.entry.desc.image_width, 8u) << pair.extension;
        EXPECT_EQ(odd.entry.desc.image_height, 6u) << pair.extension;
        EXPECT_EQ(PixelBytes(odd.entry), PixelBytes(plain.entry)) << pair.extension;
    }
}

TEST(HostileImageFiles, EngineReadersRefuseThem)
{
    TempDir dir;
    Tarnel::ImageIo::init();
    for (const Hostile& file : HostileFiles()) {
        const std::string path = dir.Write("hostile" + file.extension, file.bytes);
        Tarnel::int2 size{0, 0};
        const std::unique_ptr<Tarnel::float4, PixelDeleter> pixels(
            Tarnel::ImageIo::getInstance()->load(path.c_str(), size));
        EXPECT_EQ(pixels, nullptr) << file.name;
    }
    Tarnel::ImageIo::quit();
}

// 2 x 2 RGB of unsigned-integer channels holding 0, 1, 2, 3.
Bytes UintExr()
{
    Imf::Header header(2, 2);
    static const uint32_t values[4] = {0, 1, 2, 3};
    Imf::FrameBuffer frame;
    for (const char* name : {"B", "G", "R"}) {
        header.channels().insert(name, Imf::Channel(Imf::UINT));
        frame.insert(name, Imf::Slice(Imf::UINT, reinterpret_cast<char*>(const_cast<uint32_t*>(values)), 4, 8));
    }
    return Exr(header, frame);
}

TEST(HostileImageFiles, EngineReadersStillReadSoundFiles)
{
    TempDir dir;
    Tarnel::ImageIo::init();
    std::vector<ExrChannel> channels;
    for (const char* name : {"A", "B", "G", "R"})
        channels.push_back({name, std::vector<float>(12, 0.25f)});
    const std::pair<std::string, Bytes> files[] = {
        {".png", Png(4, 3, 3, Pattern(36))},         {".jpg", Jpeg(4, 3, 3, Pattern(36))},
        {".bmp", Bmp(4, 3, 3, Pattern(36))},         {".tga", Tga(4, 3, 4, Pattern(48))},
        {".gif", Gif1x1()},                          {".hdr", Hdr(4, 3, 3, std::vector<float>(36, 2.0f))},
        {".exr", Exr(channels, -2, 7, 4, 3, 3)},
        {".exr", TiledExr()},
        {".exr", UintExr()},
    };
    for (const auto& [extension, bytes] : files) {
        const std::string path = dir.Write("sound" + extension, bytes);
        Tarnel::int2 size{0, 0};
        const std::unique_ptr<Tarnel::float4, PixelDeleter> pixels(
            Tarnel::ImageIo::getInstance()->load(path.c_str(), size));
        ASSERT_NE(pixels, nullptr) << extension;
        EXPECT_GT(size.x, 0) << extension;
        EXPECT_GT(size.y, 0) << extension;
    }
    // Unsigned-integer channels arrive as their values.
    const std::string path = dir.Write("uint.exr", UintExr());
    Tarnel::int2 size{0, 0};
    const std::unique_ptr<Tarnel::float4, PixelDeleter> pixels(Tarnel::ImageIo::getInstance()->load(path.c_str(), size));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels.get()[3].x, 3.0f);
    EXPECT_EQ(pixels.get()[3].w, 1.0f);
    Tarnel::ImageIo::quit();
}
