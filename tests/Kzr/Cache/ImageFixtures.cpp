/*
 * Turns a path or a block of memory into an image cache request, decodes it, and returns the
 * record or the failure as a plain Outcome, so tests can compare failures without catching
 * ObException. DecodeFile and DecodeMemory differ just in the request they fill; both end in
 * Decode. DecodeBoth sends the same bytes down both routes and reports differences as failures of
 * the running test.
 */
#include "ImageFixtures.h"

#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include <Decoders/ImageDecoders.h>
#include <ObException.h>
#include <SimpleImageCache.h>

namespace ImageFixtures {

namespace {

// No SGNode lives at this address: the value is non-null and the same on each call, but must not
// be dereferenced.
SGNode* TestContext()
{
    return reinterpret_cast<SGNode*>(static_cast<uintptr_t>(0x1000));
}

Outcome Decode(const ObImageCache::IMAGE_INPUT_INFO& request)
{
    // The cache is destroyed on return while the entry lives on in the Outcome, so callers read
    // the pixels after their cache is gone. Exceptions other than ObException pass through.
    SimpleImageCache cache(TestContext());
    Outcome outcome;
    try {
        outcome.entry = cache.LoadImage(TestContext(), request);
    } catch (const ObException& e) {
        outcome.status = e.GetErrorCode();
        outcome.message = e.what();
    }
    return outcome;
}

} // namespace

void PatchTiffTag(Bytes& tiff, uint16_t tag, uint32_t value)
{
    auto read16 = [&](size_t at) { return uint16_t(tiff.at(at) | (tiff.at(at + 1) << 8)); };
    auto read32 = [&](size_t at) { return uint32_t(read16(at)) | (uint32_t(read16(at + 2)) << 16); };
    const uint32_t ifd = read32(4);
    const uint16_t count = read16(ifd);
    for (uint16_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 starts
        // at 22 and its value at 30.
        const size_t entry = ifd + 2 + size_t(i) * 12;
        if (read16(entry) != tag)
            continue;
        uint16_t type = read16(entry + 2);
        const size_t at = entry + 8;
        // 70000 needs more than 16 bits, so the entry becomes a LONG and the hex bytes 70 11 01 00
        // fill its value.
        if (type == 3 && value > 0xFFFF) { // widen a SHORT entry to LONG
            tiff.at(entry + 2) = 4;
            type = 4;
        }
        if (type == 3) { // SHORT
            tiff.at(at) = static_cast<unsigned char>(value);
            tiff.at(at + 1) = static_cast<unsigned char>(value >> 8);
        } else {
            for (int b = 0; b < 4; ++b)
                tiff.at(at + b) = static_cast<unsigned char>(value >> (8 * b));
        }
        return;
    }
    throw std::runtime_error("tag not found");
}

// Bytes start at 3 and wrap at 256: step 7 gives 3, 10, 17 and so on, 255 at index 36, then 6.
Bytes Pattern(size_t count, unsigned step)
{
    Bytes out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(i * step + 3);
    return out;
}

Outcome DecodeFile(const std::string& path)
{
    ObImageCache::IMAGE_INPUT_INFO request;
    request.kind = 'f';
    request.path = path;
    return Decode(request);
}

Outcome DecodeMemory(const std::string& extension, const void* data, size_t size)
{
    ObImageCache::IMAGE_INPUT_INFO request;
    request.kind = 'm';
    request.extension = extension;
    request.data = data;
    // Passed on unchecked, so a test can claim more bytes than `data` holds.
    request.size = size;
    return Decode(request);
}

Bytes PixelBytes(const ObImageCache::Entry& entry)
{
    if (!entry.pixels)
        return Bytes();
    return Bytes(entry.pixels.get(), entry.pixels.get() + entry.sizeInBytes);
}

Outcome DecodeBoth(const TempDir& dir, const std::string& extension, const Bytes& bytes)
{
    const std::string path = dir.Path("fixture" + extension);
    WriteFile(path, bytes);
    Outcome fromFile = DecodeFile(path);
    Outcome fromMemory = DecodeMemory(extension, bytes.data(), bytes.size());

    EXPECT_EQ(fromFile.status, fromMemory.status) << extension;
    if (fromFile.status == 0 && fromMemory.status == 0) {
        const ObImageCache::Entry& a = fromFile.entry;
        const ObImageCache::Entry& b = fromMemory.entry;
        EXPECT_EQ(a.format.num_components, b.format.num_components);
        EXPECT_EQ(a.format.type, b.format.type);
        EXPECT_EQ(0, std::memcmp(&a.desc, &b.desc, sizeof a.desc));
        EXPECT_EQ(a.compressedFormat, b.compressedFormat);
        EXPECT_EQ(a.mipLevelCount, b.mipLevelCount);
        EXPECT_EQ(a.sizeInBytes, b.sizeInBytes);
        EXPECT_EQ(a.gamma, b.gamma);
        EXPECT_EQ(a.srgb, b.srgb);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both pixel blocks.
        EXPECT_TRUE(PixelBytes(a) == PixelBytes(b)) << extension;
    } else if (extension != ".dds" && extension != ".ktx") {
        // Only the texture reader names the path in its message.
        EXPECT_EQ(fromFile.message, fromMemory.message);
    }
    return fromMemory;
}

} // namespace ImageFixtures
