#include "Image/ExrChannels.h"

#include "CheckedFile.h"

#include <tinyexr.h>

#include <ExrHeaderScan.h>
#include <MappedFile.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Tarnel
{
namespace
{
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

bool decode(const char* fileName, ExrChannels& out)
{
    // The file is mapped once, and our own walk over its headers checks every
    // attribute size, the data window and the offset table against the bytes
    // (the check the core's decoder uses) before tinyexr reads anything.
    const MappedFile file(fileName);
    if (!file.IsOpen() || !ExrHeaderScan::Scan(file.Data(), file.Size()).acceptable)
        return false;
    EXRVersion version;
    if (ParseEXRVersionFromMemory(&version, file.Data(), file.Size()) != TINYEXR_SUCCESS || version.multipart ||
        version.non_image)
        return false;

    ExrHeader header;
    const char* err = nullptr;
    const int parsed = ParseEXRHeaderFromMemory(&header.header, &version, file.Data(), file.Size(), &err);
    FreeEXRErrorMessage(err);
    if (parsed != TINYEXR_SUCCESS || header.header.num_channels < 1)
        return false;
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
        return false;
    }

    const EXRImage& img = image.image;
    const EXRHeader& hdr = header.header;
    if (img.width <= 0 || img.height <= 0)
        return false;
    const size_t width = static_cast<size_t>(img.width);
    const size_t count = width * static_cast<size_t>(img.height);
    out.width = img.width;
    out.height = img.height;
    out.names.resize(static_cast<size_t>(hdr.num_channels));
    out.planes.resize(static_cast<size_t>(hdr.num_channels));
    for (int c = 0; c < hdr.num_channels; ++c)
    {
        out.names[c] = hdr.channels[c].name;
        // Tiles need not cover the whole window; what they leave is 0.
        out.planes[c].assign(count, 0.0f);
    }
    const auto value = [&](unsigned char* const* planes, int c, size_t from) {
        if (hdr.requested_pixel_types[c] == TINYEXR_PIXELTYPE_UINT)
            return static_cast<float>(reinterpret_cast<const uint32_t*>(planes[c])[from]);
        return reinterpret_cast<const float*>(planes[c])[from];
    };
    if (hdr.tiled)
    {
        for (int t = 0; t < img.num_tiles; ++t)
        {
            const EXRTile& tile = img.tiles[t];
            for (int j = 0; j < hdr.tile_size_y; ++j)
                for (int i = 0; i < hdr.tile_size_x; ++i)
                {
                    const int64_t x = static_cast<int64_t>(tile.offset_x) * hdr.tile_size_x + i;
                    const int64_t y = static_cast<int64_t>(tile.offset_y) * hdr.tile_size_y + j;
                    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
                        continue;
                    const size_t from =
                        static_cast<size_t>(j) * static_cast<size_t>(hdr.tile_size_x) + static_cast<size_t>(i);
                    const size_t to = static_cast<size_t>(y) * width + static_cast<size_t>(x);
                    for (int c = 0; c < hdr.num_channels; ++c)
                        out.planes[c][to] = value(tile.images, c, from);
                }
        }
    }
    else
    {
        for (int c = 0; c < hdr.num_channels; ++c)
            for (size_t i = 0; i < count; ++i)
                out.planes[c][i] = value(img.images, c, i);
    }
    return true;
}
} // namespace

bool writeExr(const char* fileName, const float* pixels, int width, int height, int components, bool half)
{
    if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0 ||
        (components != 1 && components != 3 && components != 4))
        return false;
    try
    {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        // Planes in file order: the component each one takes.
        static const int kSources[5][4] = {{}, {0}, {}, {2, 1, 0}, {3, 2, 1, 0}};
        static const char* const kNames[5][4] = {{}, {"A"}, {}, {"B", "G", "R"}, {"A", "B", "G", "R"}};
        const int* sources = kSources[components];
        std::vector<float> planes[4];
        float* planePointers[4] = {};
        EXRChannelInfo channels[4];
        std::memset(channels, 0, sizeof(channels));
        int pixelTypes[4];
        int requestedTypes[4];
        for (int c = 0; c < components; ++c)
        {
            const auto from = static_cast<size_t>(sources[c]);
            planes[c].resize(count);
            for (size_t i = 0; i < count; ++i)
                planes[c][i] = pixels[i * static_cast<size_t>(components) + from];
            planePointers[c] = planes[c].data();
            channels[c].name[0] = kNames[components][c][0];
            pixelTypes[c] = TINYEXR_PIXELTYPE_FLOAT;
            requestedTypes[c] = half ? TINYEXR_PIXELTYPE_HALF : TINYEXR_PIXELTYPE_FLOAT;
        }

        EXRHeader header;
        InitEXRHeader(&header);
        header.compression_type =
            width < 16 && height < 16 ? TINYEXR_COMPRESSIONTYPE_NONE : TINYEXR_COMPRESSIONTYPE_ZIP;
        header.num_channels = components;
        header.channels = channels;
        header.pixel_types = pixelTypes;
        header.requested_pixel_types = requestedTypes;

        EXRImage image;
        InitEXRImage(&image);
        image.num_channels = components;
        image.images = reinterpret_cast<unsigned char**>(planePointers);
        image.width = width;
        image.height = height;

        // Encode in memory, then write through a file that checks every byte
        // and the close (tinyexr's file writer ignores a failed close).
        CheckedFile file(fileName);
        if (!file.IsOpen())
            return false;
        unsigned char* encoded = nullptr;
        const char* err = nullptr;
        const size_t encodedSize = SaveEXRImageToMemory(&image, &header, &encoded, &err);
        if (err)
            FreeEXRErrorMessage(err);
        if (encodedSize == 0 || encoded == nullptr)
        {
            std::free(encoded);
            return false;
        }
        file.Write(encoded, encodedSize);
        std::free(encoded);
        return file.Close();
    }
    catch (...)
    {
        return false;
    }
}

bool readExrChannels(const char* fileName, ExrChannels& out)
{
    out = ExrChannels();
    bool ok = false;
    try
    {
        ok = fileName != nullptr && decode(fileName, out);
    }
    catch (...)
    {
        ok = false;
    }
    if (!ok)
        out = ExrChannels();
    return ok;
}
} // namespace Tarnel
