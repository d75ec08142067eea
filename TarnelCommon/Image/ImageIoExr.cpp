#include "Image/ImageIoExr.h"

#include "Base/LogWriter.h"
#include "Image/CheckedFile.h"
#include "Image/ImageAllocation.h"

#include <tinyexr.h>

#include <ExrHeaderScan.h>
#include <MappedFile.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace Tarnel
{
namespace
{
// Writes RGBA floats as four half-float channels (stored A, B, G, R, the
// order viewers expect), ZIP-compressed unless both sides are below 16, as
// tinyexr's SaveEXR does; every buffer is owned here, so a failed write leaks
// nothing, and a short write or failed close is a failure.
int saveRgbaHalf(const float4* pixels, int width, int height, const char* fileName)
{
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<float> planes[4]; // A, B, G, R
    for (auto& plane : planes)
        plane.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        planes[0][i] = pixels[i].w;
        planes[1][i] = pixels[i].z;
        planes[2][i] = pixels[i].y;
        planes[3][i] = pixels[i].x;
    }
    float* planePointers[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};

    EXRChannelInfo channels[4];
    std::memset(channels, 0, sizeof(channels));
    const char* names[4] = {"A", "B", "G", "R"};
    for (int c = 0; c < 4; ++c)
        channels[c].name[0] = names[c][0];
    int pixelTypes[4];
    int requestedTypes[4];
    for (int c = 0; c < 4; ++c)
    {
        pixelTypes[c] = TINYEXR_PIXELTYPE_FLOAT;
        requestedTypes[c] = TINYEXR_PIXELTYPE_HALF;
    }

    EXRHeader header;
    InitEXRHeader(&header);
    header.compression_type =
        width < 16 && height < 16 ? TINYEXR_COMPRESSIONTYPE_NONE : TINYEXR_COMPRESSIONTYPE_ZIP;
    header.num_channels = 4;
    header.channels = channels;
    header.pixel_types = pixelTypes;
    header.requested_pixel_types = requestedTypes;

    EXRImage image;
    InitEXRImage(&image);
    image.num_channels = 4;
    image.images = reinterpret_cast<unsigned char**>(planePointers);
    image.width = width;
    image.height = height;

    // Encode in memory, then write through a file that checks every byte
    // and the close (tinyexr's file writer ignores a failed close).
    CheckedFile file(fileName);
    if (!file.isOpen())
        return TINYEXR_ERROR_CANT_WRITE_FILE;
    unsigned char* encoded = nullptr;
    const char* err = nullptr;
    const size_t encodedSize = SaveEXRImageToMemory(&image, &header, &encoded, &err);
    if (err)
        FreeEXRErrorMessage(err);
    if (encodedSize == 0 || encoded == nullptr)
    {
        std::free(encoded);
        return TINYEXR_ERROR_SERIALZATION_FAILED;
    }
    file.write(encoded, encodedSize);
    std::free(encoded);
    return file.close() ? TINYEXR_SUCCESS : TINYEXR_ERROR_CANT_WRITE_FILE;
}

struct ExrHeader
{
    EXRHeader header;
    ExrHeader() { InitEXRHeader(&header); }
    ~ExrHeader() { FreeEXRHeader(&header); }
    ExrHeader(const ExrHeader&) = delete;
    ExrHeader& operator=(const ExrHeader&) = delete;
};

struct ExrImage
{
    EXRImage image;
    ExrImage() { InitEXRImage(&image); }
    ~ExrImage() { FreeEXRImage(&image); }
    ExrImage(const ExrImage&) = delete;
    ExrImage& operator=(const ExrImage&) = delete;
};

// Zeroed bytes after a PIZ file's copy: more than the decoder's largest
// unchecked read (a 4-byte range header and an 8 KiB bitmap).
constexpr size_t kPizOverReadPad = 16 * 1024;

// The channel a default-layer name stands for: 0..3 for R, G, B, A, else -1.
int rgbaSlot(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    const char* base = dot ? dot + 1 : name;
    static const char* const kNames[4] = {"R", "G", "B", "A"};
    for (int slot = 0; slot < 4; ++slot)
        if (std::strcmp(base, kNames[slot]) == 0)
            return slot;
    return -1;
}

// Reads an OpenEXR file as RGBA floats the way tinyexr's LoadEXR does: the
// first four channels are matched to R, G, B and A by the name after the last
// dot, a single channel is spread to all four, a missing alpha is 1, and
// R, G and B are required. Unlike LoadEXR it frees the partly decoded image
// when a truncated or corrupt file fails half way.
float4* loadRgba(const char* fileName, int2& size)
{
    // The file is mapped once, and our own walk over its headers checks every
    // attribute size, the data window and the offset table against the bytes
    // (the check the core's decoder uses) before tinyexr reads anything.
    const MappedFile file(fileName);
    if (!file.IsOpen() || !ExrHeaderScan::Scan(file.Data(), file.Size()).acceptable)
        return nullptr;
    EXRVersion version;
    if (ParseEXRVersionFromMemory(&version, file.Data(), file.Size()) != TINYEXR_SUCCESS || version.multipart ||
        version.non_image)
        return nullptr;

    ExrHeader header;
    const char* err = nullptr;
    const int parsed = ParseEXRHeaderFromMemory(&header.header, &version, file.Data(), file.Size(), &err);
    FreeEXRErrorMessage(err);
    if (parsed != TINYEXR_SUCCESS || header.header.num_channels < 1)
        return nullptr;
    for (int c = 0; c < header.header.num_channels; ++c)
        // Half channels decode to floats; unsigned-integer channels cannot be
        // converted by the decoder and stay integers, converted below.
        if (header.header.pixel_types[c] != TINYEXR_PIXELTYPE_UINT)
            header.header.requested_pixel_types[c] = TINYEXR_PIXELTYPE_FLOAT;

    // The PIZ decoder copies a chunk's bitmap range (up to 8 KiB) without
    // checking it against the chunk, so a hostile chunk near the end of the
    // file reads past the mapping. PIZ files are decoded from a copy with a
    // zeroed tail that such a read stays inside; the decoder is still told the
    // file's own size, so it sees the same bytes.
    const unsigned char* bytes = file.Data();
    std::vector<unsigned char> padded;
    if (header.header.compression_type == TINYEXR_COMPRESSIONTYPE_PIZ)
    {
        padded.assign(file.Size() + kPizOverReadPad, 0);
        std::memcpy(padded.data(), file.Data(), file.Size());
        bytes = padded.data();
    }

    ExrImage image;
    // A decode that fails frees what it allocated only for the channels the
    // image already claims; claim them all up front so nothing is left behind.
    image.image.num_channels = header.header.num_channels;
    err = nullptr;
    const int loaded = LoadEXRImageFromMemory(&image.image, &header.header, bytes, file.Size(), &err);
    FreeEXRErrorMessage(err);
    if (loaded != TINYEXR_SUCCESS)
    {
        // The decoder released its buffers but left the pointers behind.
        InitEXRImage(&image.image);
        return nullptr;
    }

    const EXRImage& img = image.image;
    const EXRHeader& hdr = header.header;
    int source[4] = {-1, -1, -1, -1};
    if (hdr.num_channels == 1)
        source[0] = source[1] = source[2] = source[3] = 0;
    else
    {
        const int examined = hdr.num_channels < 4 ? hdr.num_channels : 4;
        for (int c = 0; c < examined; ++c)
        {
            const int slot = rgbaSlot(hdr.channels[c].name);
            if (slot >= 0)
                source[slot] = c;
        }
        if (source[0] < 0 || source[1] < 0 || source[2] < 0)
            return nullptr;
    }

    float4* pixels = allocatePixels(img.width, img.height);
    if (pixels == nullptr)
        return nullptr;
    const size_t width = static_cast<size_t>(img.width);
    const auto fill = [&](unsigned char* const* planes, size_t from, size_t to) {
        float4& p = pixels[to];
        for (int slot = 0; slot < 4; ++slot)
        {
            const int c = source[slot];
            if (c < 0)
                p[slot] = 1.0f;
            else if (hdr.requested_pixel_types[c] == TINYEXR_PIXELTYPE_UINT)
                p[slot] = static_cast<float>(reinterpret_cast<const uint32_t*>(planes[c])[from]);
            else
                p[slot] = reinterpret_cast<const float*>(planes[c])[from];
        }
    };
    if (hdr.tiled)
    {
        std::fill(pixels, pixels + width * static_cast<size_t>(img.height), float4{0.0f, 0.0f, 0.0f, 0.0f});
        for (int t = 0; t < img.num_tiles; ++t)
        {
            const EXRTile& tile = img.tiles[t];
            unsigned char* const* planes = tile.images;
            for (int j = 0; j < hdr.tile_size_y; ++j)
                for (int i = 0; i < hdr.tile_size_x; ++i)
                {
                    const int64_t x = static_cast<int64_t>(tile.offset_x) * hdr.tile_size_x + i;
                    const int64_t y = static_cast<int64_t>(tile.offset_y) * hdr.tile_size_y + j;
                    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
                        continue;
                    fill(planes, static_cast<size_t>(j) * static_cast<size_t>(hdr.tile_size_x) + static_cast<size_t>(i),
                         static_cast<size_t>(y) * width + static_cast<size_t>(x));
                }
        }
    }
    else
    {
        unsigned char* const* planes = img.images;
        const size_t count = width * static_cast<size_t>(img.height);
        for (size_t i = 0; i < count; ++i)
            fill(planes, i, i);
    }
    size.x = img.width;
    size.y = img.height;
    return pixels;
}
} // namespace

float4* ImageIoExr::load(const char* fileName, int2& size) const
{
    float4* pixels = nullptr;
    try
    {
        pixels = fileName ? loadRgba(fileName, size) : nullptr;
    }
    catch (...)
    {
        pixels = nullptr;
    }
    if (pixels == nullptr)
        LogWriter::getInstance().print(LOG_ERROR, "Texture Not Found (%s)\n", fileName ? fileName : "");
    return pixels;
}

float4* ImageIoExr::loadFromData(std::istream&, int2&) const
{
    return nullptr;
}

bool ImageIoExr::write(const char* fileName, const float4* pixels, const int2& size) const
{
    int result = -1;
    if (fileName && pixels && size.x > 0 && size.y > 0)
    {
        try
        {
            result = saveRgbaHalf(pixels, size.x, size.y, fileName);
        }
        catch (const std::bad_alloc&)
        {
            result = -1;
        }
    }
    if (result == TINYEXR_SUCCESS)
        return true;
    LogWriter::getInstance().print(LOG_ERROR, "Texture Not Found (%s)\n", fileName ? fileName : "");
    return false;
}
} // namespace Tarnel
