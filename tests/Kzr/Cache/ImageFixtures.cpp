#include "ImageFixtures.h"

#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include <Decoders/ImageDecoders.h>
#include <ObException.h>
#include <SimpleImageCache.h>

namespace ImageFixtures {

namespace {

SGNode* TestContext()
{
    return reinterpret_cast<SGNode*>(static_cast<uintptr_t>(0x1000));
}

Outcome Decode(const ObImageCache::IMAGE_INPUT_INFO& request)
{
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
        const size_t entry = ifd + 2 + size_t(i) * 12;
        if (read16(entry) != tag)
            continue;
        uint16_t type = read16(entry + 2);
        const size_t at = entry + 8;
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

void Put32(Bytes& bytes, uint32_t value)
{
    for (int b = 0; b < 4; ++b)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * b)));
}

Bytes DdsHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t fourCC, uint32_t pfFlags,
                uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t caps2, uint32_t depth)
{
    Bytes out = {'D', 'D', 'S', ' '};
    Put32(out, 124);
    Put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | (mipCount > 1 ? 0x20000 : 0) | (depth ? 0x800000 : 0));
    Put32(out, height);
    Put32(out, width);
    Put32(out, 0); // pitch or linear size
    Put32(out, depth);
    Put32(out, mipCount);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32); // pixel format block
    Put32(out, pfFlags);
    Put32(out, fourCC);
    Put32(out, bitCount);
    Put32(out, r);
    Put32(out, g);
    Put32(out, b);
    Put32(out, a);
    Put32(out, 0x1000); // caps
    Put32(out, caps2);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    return out;
}

Bytes Dx10Header(uint32_t dxgiFormat, uint32_t dimension, uint32_t miscFlag, uint32_t arraySize)
{
    Bytes out;
    Put32(out, dxgiFormat);
    Put32(out, dimension);
    Put32(out, miscFlag);
    Put32(out, arraySize);
    Put32(out, 0);
    return out;
}

Bytes KtxHeader(uint32_t glType, uint32_t glTypeSize, uint32_t glFormat, uint32_t glInternalFormat, uint32_t width,
                uint32_t height, uint32_t depth, uint32_t arrayElements, uint32_t faces, uint32_t levels)
{
    Bytes out = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    for (uint32_t value : {0x04030201u, glType, glTypeSize, glFormat, glInternalFormat, glFormat, width, height, depth,
                           arrayElements, faces, levels, 0u})
        Put32(out, value);
    return out;
}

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
        EXPECT_TRUE(PixelBytes(a) == PixelBytes(b)) << extension;
    } else if (extension != ".dds" && extension != ".ktx") {
        // Only the texture reader names the path in its message.
        EXPECT_EQ(fromFile.message, fromMemory.message);
    }
    return fromMemory;
}

} // namespace ImageFixtures
