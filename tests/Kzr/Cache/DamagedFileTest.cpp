/*
 * Takes small valid images in many formats, damages them and checks that decoding ends in a plain
 * status. Fixtures encodes one sound file per format or variant, and the first two tests cut those
 * files short or alter some of their bytes. The last test builds its own files and patches chosen
 * header fields or cuts the data at chosen places. Everything goes through DecodeBoth, where
 * damage must give KZR_ERROR_IO_ERROR, except that randomly altered files may also decode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ImageFixtures.h"

using namespace ImageFixtures;

namespace {

// The name only labels failures. The extension, with its leading dot, selects the decoder, so it
// has to match the bytes.
struct Fixture
{
    std::string name;
    std::string extension;
    Bytes bytes;
};

// Every file returned here must decode undamaged, which the truncation test asserts before cutting
// it. The directory is needed only by the TIFF writer.
std::vector<Fixture> Fixtures(const TempDir& dir)
{
    std::vector<Fixture> out;
    const Bytes rgb = Pattern(16 * 16 * 3);
    // The decoder stops at the last pixel, so a PNG cut inside IEND still decodes.
    out.push_back({"png", ".png", Png(16, 16, 3, rgb)});
    // The four bytes are the big-endian number 45455. PNG stores gamma times 100000, so this is
    // about 1/2.2.
    out.push_back({"png gAMA", ".png", WithChunkAfterHeader(Png(8, 8, 2, Pattern(128)), "gAMA", {0, 0, 0xB1, 0x8F})});
    out.push_back({"jpeg", ".jpg", Jpeg(16, 16, 3, rgb)});
    out.push_back({"bmp", ".bmp", Bmp(16, 16, 3, rgb)});
    out.push_back({"tga", ".tga", Tga(16, 16, 4, Pattern(16 * 16 * 4, 1))});
    out.push_back({"gif", ".gif", Gif1x1()});
    std::vector<float> floats(16 * 16 * 3);
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = float(i) * 0.01f;
    out.push_back({"hdr", ".hdr", Hdr(16, 16, 3, floats)});

    std::vector<ExrChannel> channels;
    for (const char* name : {"R", "G", "B", "A"}) {
        ExrChannel channel{name, {}};
        for (int i = 0; i < 16 * 16; ++i)
            channel.values.push_back(float(i) + float(name[0]));
        channels.push_back(channel);
    }
    for (int compression : {0, 3, 4}) // none, zip, piz
        out.push_back({"exr " + std::to_string(compression), ".exr", Exr(channels, 3, 5, 16, 16, compression)});

    TiffFiles::Layout rgbTiff;
    rgbTiff.width = rgbTiff.height = 16;
    rgbTiff.compression = COMPRESSION_LZW;
    // Sixteen rows at 4 rows per strip give four strips, while the float variant below puts all 16
    // rows into one.
    rgbTiff.rowsPerStrip = 4;
    out.push_back({"tiff rgb", ".tif", TiffFiles::Image(dir, rgbTiff, rgb)});
    TiffFiles::Layout floatTiff = rgbTiff;
    floatTiff.bits = 32;
    floatTiff.sampleFormat = SAMPLEFORMAT_IEEEFP;
    floatTiff.compression = COMPRESSION_ADOBE_DEFLATE;
    floatTiff.rowsPerStrip = 16;
    const auto* floatBytes = reinterpret_cast<const unsigned char*>(floats.data());
    out.push_back({"tiff float", ".tif",
                   TiffFiles::Image(dir, floatTiff, Bytes(floatBytes, floatBytes + floats.size() * sizeof(float)))});

    Bytes dds = DdsHeader(16, 16, 5, 0x35545844);
    // Five mip levels at 16 bytes per 4 x 4 block: 256 for 16 x 16, 64 for 8 x 8, then 16 each for
    // 4 x 4, 2 x 2 and 1 x 1, since a level takes at least one block. The sum is 368.
    const Bytes bc3 = Pattern(368);
    dds.insert(dds.end(), bc3.begin(), bc3.end());
    out.push_back({"dds", ".dds", dds});
    Bytes ktx = KtxHeader(0, 1, 0, 0x83F3, 16, 16, 0, 0, 1, 5);
    uint64_t offset = 0;
    // KTX puts a byte count before each level. These sizes must add up to the 368 bytes of bc3, or
    // the copy would run past its end.
    for (uint32_t size : {256u, 64u, 16u, 16u, 16u}) {
        Put32(ktx, size);
        ktx.insert(ktx.end(), bc3.begin() + offset, bc3.begin() + offset + size);
        offset += size;
    }
    out.push_back({"ktx", ".ktx", ktx});
    return out;
}

} // namespace

TEST(DamagedImageFiles, TruncatedFilesFailCleanly)
{
    TempDir dir;
    for (const Fixture& fixture : Fixtures(dir)) {
        // Without this check a fixture that never decoded would pass every truncation below.
        ASSERT_EQ(DecodeBoth(dir, fixture.extension, fixture.bytes).status, 0) << fixture.name;
        const size_t n = fixture.bytes.size();
        for (size_t size : {size_t(0), size_t(1), size_t(8), size_t(20), size_t(40), n / 4, n / 2, 3 * n / 4, n - 9,
                            n - 1}) {
            // Fixed sizes can exceed a small file, and n - 9 wraps to a huge unsigned value when n
            // is below 9. Both are skipped here, before the iterator arithmetic.
            if (size >= n)
                continue;
            const Bytes truncated(fixture.bytes.begin(), fixture.bytes.begin() + size);
            const Outcome outcome = DecodeBoth(dir, fixture.extension, truncated);
            EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR) << fixture.name << " cut to " << size;
        }
    }
}

TEST(DamagedImageFiles, CorruptedFilesDecodeOrFailCleanly)
{
    TempDir dir;
    // The fixed seed makes every run damage the same bytes. The state carries on from fixture to
    // fixture, so adding or reordering fixtures changes the damage done to the later ones.
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return seed >> 8;
    };
    for (const Fixture& fixture : Fixtures(dir)) {
        const size_t n = fixture.bytes.size();
        for (int trial = 0; trial < 96; ++trial) {
            Bytes damaged = fixture.bytes;
            // Headers are where sizes live: aim half of the damage at the first 160 bytes.
            const size_t span = trial % 2 == 0 ? std::min<size_t>(n, 160) : n;
            const int hits = 1 + trial % 4;
            for (int hit = 0; hit < hits; ++hit) {
                const size_t at = next() % span;
                // Trial 6, for example, makes three hits within the first 160 bytes and writes
                // 0xFF each time; trial 7 makes four hits anywhere and flips one bit each. Hits
                // may land on pixel data or undo each other, which is why success is accepted
                // below.
                damaged[at] = trial % 3 == 0 ? 0xFF : static_cast<unsigned char>(damaged[at] ^ (1u << (next() % 8)));
            }
            const Outcome outcome = DecodeBoth(dir, fixture.extension, damaged);
            EXPECT_TRUE(outcome.status == 0 || outcome.status == KZR_ERROR_IO_ERROR)
                << fixture.name << " trial " << trial << ": " << outcome.status;
        }
    }
}

TEST(DamagedImageFiles, HostileHeadersAreRefusedBeforeAllocating)
{
    TempDir dir;
    // A PNG header of 30000 x 30000 over a few bytes of pixel data.
    Bytes png = Png(4, 4, 4, Pattern(64));
    for (int i = 0; i < 2; ++i) {
        // The width starts at byte 16, after the 8-byte signature and the chunk's length and type,
        // and the height follows at 20. Both are big-endian, and 0x7530 is 30000.
        png[16 + 4 * i + 2] = 0x75;
        png[16 + 4 * i + 3] = 0x30;
    }
    EXPECT_EQ(DecodeBoth(dir, ".png", png).status, KZR_ERROR_IO_ERROR);

    // A JPEG Huffman table claiming more than 256 codes.
    Bytes jpeg = Jpeg(8, 8, 3, Pattern(192));
    const unsigned char dht[] = {0xFF, 0xC4};
    const auto table = std::search(jpeg.begin(), jpeg.end(), dht, dht + 2);
    ASSERT_NE(table, jpeg.end());
    // The 16 code counts follow the marker (2 bytes), the segment length (2) and the table id (1).
    // Their sum becomes 512.
    std::fill(table + 5, table + 21, 0x20); // 16 lengths x 32 codes
    EXPECT_EQ(DecodeBoth(dir, ".jpg", jpeg).status, KZR_ERROR_IO_ERROR);

    // A run-length Radiance file cut inside a scanline (the decoder would
    // read zero run counts for ever), and one whose flat pixels run short.
    std::vector<float> floats(16 * 4 * 3, 0.5f);
    const Bytes hdr = Hdr(16, 4, 3, floats);
    for (size_t cut : {hdr.size() - 1, hdr.size() - 30}) {
        const Outcome outcome = DecodeBoth(dir, ".hdr", Bytes(hdr.begin(), hdr.begin() + cut));
        EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR) << cut;
    }
    const Bytes flat = Hdr(4, 4, 3, std::vector<float>(48, 0.5f)); // narrower than 8: stored flat
    EXPECT_EQ(DecodeBoth(dir, ".hdr", flat).status, 0);
    // Flat pixels take 4 bytes each, so 15 of the 16 remain.
    EXPECT_EQ(DecodeBoth(dir, ".hdr", Bytes(flat.begin(), flat.end() - 4)).status, KZR_ERROR_IO_ERROR);

    // OpenEXR data windows far beyond what the file holds.
    std::vector<ExrChannel> channels;
    for (const char* name : {"B", "G", "R"})
        channels.push_back({name, std::vector<float>(16, 1.0f)});
    const Bytes exr = Exr(channels, 0, 0, 4, 4, 3);
    // sizeof counts the final NUL, so the search matches the attribute name and type with both
    // terminators.
    const char key[] = "dataWindow\0box2i";
    const auto at = std::search(exr.begin(), exr.end(), key, key + sizeof key);
    ASSERT_NE(at, exr.end());
    const size_t box = static_cast<size_t>(at - exr.begin()) + sizeof key + 4; // after the attribute size
    // The pairs stretch the height alone, the width alone, both to the 32-bit limit, where adding
    // 1 for the size overflows, and both to 60000, where only the product is huge. The box stores
    // min x, min y, max x, max y, hence offsets 8 and 12.
    const std::pair<int32_t, int32_t> maxima[] = {{3, 1 << 30}, {1 << 30, 3}, {0x7FFFFFFF, 0x7FFFFFFF}, {60000, 60000}};
    for (const auto& [maxX, maxY] : maxima) {
        Bytes hostile = exr;
        std::memcpy(&hostile[box + 8], &maxX, 4);
        std::memcpy(&hostile[box + 12], &maxY, 4);
        EXPECT_EQ(DecodeBoth(dir, ".exr", hostile).status, KZR_ERROR_IO_ERROR) << maxX << " " << maxY;
    }
    Bytes inverted = exr;
    // The maximum x stays 3, so the width would come out as 3 - 100 + 1 = -96.
    const int32_t minX = 100;
    std::memcpy(&inverted[box], &minX, 4);
    EXPECT_EQ(DecodeBoth(dir, ".exr", inverted).status, KZR_ERROR_IO_ERROR);
}
