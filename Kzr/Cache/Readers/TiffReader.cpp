#include "TiffReader.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

#include <tiffio.h>

#include "ReaderSupport.h"
#include "HostFile.h"

namespace TiffReader {

namespace {

constexpr const char* kCantLoad = "Can't load TIFF image";

// Stored (uncompressed) sample bytes beyond this ratio to the file size cannot
// come from a sound file: the strongest TIFF codecs stay far below it.
constexpr uint64_t kMaxExpansion = 2048;
constexpr uint64_t kExpansionSlack = 1u << 20;

// The memory client record handed to libtiff as the client handle.
struct MemoryClient
{
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
    bool failed = false;
};

MemoryClient* Client(thandle_t handle)
{
    return static_cast<MemoryClient*>(handle);
}

tmsize_t ClientRead(thandle_t handle, void* buffer, tmsize_t count)
{
    MemoryClient* client = Client(handle);
    if (count <= 0 || client->position >= client->size)
        return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), client->size - client->position);
    std::memcpy(buffer, client->data + client->position, static_cast<size_t>(n));
    client->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t ClientWrite(thandle_t handle, void*, tmsize_t)
{
    Client(handle)->failed = true;
    return 0;
}

// Moves within the block; a position outside it fails and moves nothing.
toff_t ClientSeek(thandle_t handle, toff_t offset, int whence)
{
    MemoryClient* client = Client(handle);
    uint64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = client->position; break;
    case SEEK_END: base = client->size; break;
    default: client->failed = true; return static_cast<toff_t>(-1);
    }
    uint64_t target = 0;
    if (__builtin_add_overflow(base, static_cast<uint64_t>(offset), &target) || target > client->size) {
        client->failed = true;
        return static_cast<toff_t>(-1);
    }
    client->position = target;
    return target;
}

int ClientClose(thandle_t)
{
    return 0;
}

toff_t ClientSize(thandle_t handle)
{
    return Client(handle)->size;
}

int ClientMap(thandle_t handle, void** base, toff_t* size)
{
    MemoryClient* client = Client(handle);
    *base = const_cast<unsigned char*>(client->data);
    *size = client->size;
    return 1;
}

void ClientUnmap(thandle_t, void*, toff_t)
{
}

// libtiff's diagnostics stay with the handle: the failure is reported through
// the status and message of the decoder, not printed.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct OptionsDeleter
{
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct TiffCloser
{
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct TiffFree
{
    void operator()(void* p) const { _TIFFfree(p); }
};

using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;
using TiffBuffer = std::unique_ptr<unsigned char, TiffFree>;

std::unique_ptr<TIFFOpenOptions, OptionsDeleter> MakeOptions(uint64_t fileSize)
{
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &QuietHandler, nullptr);
    // No single allocation of libtiff's own may exceed what the file can hold.
    uint64_t limit = 0;
    if (!KzrImageRead::CheckedProduct({fileSize, kMaxExpansion}, limit) || limit > uint64_t(INT64_MAX) / 2)
        limit = uint64_t(INT64_MAX) / 2;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limit + kExpansionSlack));
    return options;
}

// Every strip or tile the directory names must lie inside the file, so that a
// file cut short fails instead of decoding with holes.
bool StrilesInFile(TIFF* tif, bool tiled, uint64_t fileSize)
{
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
        const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
        if (error || bytes == 0 || offset > fileSize || bytes > fileSize - offset)
            return false;
    }
    return true;
}

// The stored bytes of the image's samples, before any decoding.
bool StoredBytes(TIFF* tif, uint32_t length, uint16_t planar, uint16_t samples, bool tiled, uint64_t& bytes)
{
    if (tiled)
        return KzrImageRead::CheckedProduct({TIFFTileSize64(tif), TIFFNumberOfTiles(tif)}, bytes);
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<uint64_t>(samples, 1) : 1;
    return KzrImageRead::CheckedProduct({TIFFScanlineSize64(tif), length, planes}, bytes);
}

using Failure = const char*;

bool ReadRgba(TiffHandle& tif, uint32_t width, uint32_t length, Image& image, Failure& failure)
{
    uint64_t bytes = 0;
    if (!KzrImageRead::CheckedProduct({width, length, 4}, bytes) || bytes > uint64_t(INT64_MAX)
        || uint64_t(width) * 4 > UINT32_MAX) {
        failure = kCantLoad;
        return false;
    }
    // libtiff writes the raster straight into the image's storage, top row
    // first. Each pixel is one packed word whose bytes from the lowest up are
    // red, green, blue and alpha: on this little-endian host that is already
    // the image's byte order. A strip or tile that cannot be read stops the
    // read instead of leaving a hole.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the raster's words are stored as RGBA bytes");
    KzrImageRead::MallocBytes pixels;
    try {
        pixels = KzrImageRead::AllocateMalloc(bytes);
    } catch (const std::bad_alloc&) {
        failure = "Can't load TIFF image - _TIFFmalloc";
        return false;
    }
    if (TIFFReadRGBAImageOriented(tif.get(), width, length, reinterpret_cast<uint32_t*>(pixels.get()),
                                  ORIENTATION_TOPLEFT, 1)
        == 0) {
        failure = "Can't load TIFF image - TIFFReadRGBAImage";
        return false;
    }
    image.pixels = std::move(pixels);
    image.width = width;
    image.height = length;
    image.channels = 4;
    image.isFloat = false;
    image.rowBytes = uint64_t(width) * 4;
    return true;
}

bool ReadFloat(TiffHandle& tif, uint32_t width, uint32_t length, uint16_t planar, uint16_t samples,
               uint64_t scanline, Image& image, Failure& failure)
{
    failure = kCantLoad;
    uint16_t bitsPerSample = 0;
    TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    const uint64_t pixelBytes = uint64_t(samples) * 4;
    uint64_t rowBytes = 0;
    uint64_t bytes = 0;
    // Only 32-bit IEEE samples are copied as floats; anything else would be
    // reinterpreted bits.
    if (pixelBytes == 0 || bitsPerSample != 32 || planar != PLANARCONFIG_CONTIG
        || !KzrImageRead::CheckedProduct({pixelBytes, width}, rowBytes) || rowBytes > UINT32_MAX
        || scanline < rowBytes || !KzrImageRead::CheckedProduct({rowBytes, length}, bytes))
        return false;

    KzrImageRead::MallocBytes pixels = KzrImageRead::AllocateMalloc(bytes);
    // Rows as wide as a scanline are read straight into place; wider
    // scanlines go through a line buffer.
    TiffBuffer line;
    if (scanline != rowBytes) {
        line.reset(static_cast<unsigned char*>(_TIFFmalloc(static_cast<tmsize_t>(scanline))));
        if (!line)
            return false;
    }
    for (uint32_t row = 0; row < length; ++row) {
        unsigned char* target = pixels.get() + uint64_t(row) * rowBytes;
        if (TIFFReadScanline(tif.get(), line ? line.get() : target, row, 0) != 1)
            return false;
        if (line)
            std::memcpy(target, line.get(), rowBytes);
    }
    image.pixels = std::move(pixels);
    image.width = width;
    image.height = length;
    image.channels = samples;
    image.isFloat = true;
    image.rowBytes = rowBytes;
    return true;
}

bool ReadBytes(TiffHandle& tif, uint32_t width, uint32_t length, uint16_t planar, uint16_t samples,
               uint64_t scanline, Image& image, Failure& failure)
{
    failure = kCantLoad;
    // One bit per pixel: each scanline byte gives 8 samples, 255 for a 0 bit
    // and 0 for a 1 bit, the most significant bit first.
    const bool oneBit = uint64_t(width) == scanline * 8;
    if (oneBit) {
        if (width % 8 != 0)
            return false;
    } else if (scanline == 0 || scanline % width != 0 || scanline / width != samples || samples == 0
               || scanline < uint64_t(samples) * width) {
        return false;
    }
    const uint16_t outSamples = oneBit ? 1 : samples;
    const uint64_t rowBytes = uint64_t(width) * outSamples;
    uint64_t bytes = 0;
    if (planar != PLANARCONFIG_CONTIG || rowBytes > UINT32_MAX
        || !KzrImageRead::CheckedProduct({rowBytes, length}, bytes))
        return false;

    KzrImageRead::MallocBytes pixels = KzrImageRead::AllocateMalloc(bytes);
    // Rows as wide as a scanline are read straight into place.
    const bool direct = !oneBit && scanline == rowBytes;
    TiffBuffer line;
    if (!direct) {
        line.reset(static_cast<unsigned char*>(_TIFFmalloc(static_cast<tmsize_t>(scanline))));
        if (!line)
            return false;
    }
    for (uint32_t row = 0; row < length; ++row) {
        unsigned char* out = pixels.get() + uint64_t(row) * rowBytes;
        if (TIFFReadScanline(tif.get(), direct ? out : line.get(), row, 0) != 1)
            return false;
        if (direct) {
            continue;
        } else if (oneBit) {
            for (uint64_t i = 0; i < scanline; ++i) {
                const unsigned char bits = line.get()[i];
                for (int b = 0; b < 8; ++b)
                    out[i * 8 + b] = (bits & (0x80 >> b)) ? 0 : 255;
            }
        } else {
            std::memcpy(out, line.get(), rowBytes);
        }
    }
    image.pixels = std::move(pixels);
    image.width = width;
    image.height = length;
    image.channels = outSamples;
    image.isFloat = false;
    image.rowBytes = rowBytes;
    return true;
}

// Reads the opened file's first image.
bool ReadOpened(TiffHandle& tif, uint64_t fileSize, Image& image, Failure& failure)
{
    // Absent tags read as 0.
    uint32_t width = 0;
    uint32_t length = 0;
    uint16_t planar = 0;
    uint16_t samples = 0;
    uint16_t sampleFormat = 0;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &tileLength);
    // An absent planar configuration is the format's default, contiguous.
    if (planar == 0)
        planar = PLANARCONFIG_CONTIG;
    const tmsize_t scanlineSize = TIFFScanlineSize(tif.get());
    const uint64_t scanline = scanlineSize > 0 ? static_cast<uint64_t>(scanlineSize) : 0;
    if (width == 0 || length == 0) {
        failure = "Can't load TIFF image - TIFFGetField";
        return false;
    }

    // The header's sizes must be able to come from this file's bytes before
    // anything is allocated from them.
    const bool tiled = tileWidth != 0 || tileLength != 0;
    uint64_t stored = 0;
    if (!StoredBytes(tif.get(), length, planar, samples, tiled, stored) || stored == 0
        || stored / kMaxExpansion > fileSize + kExpansionSlack / kMaxExpansion
        || !StrilesInFile(tif.get(), tiled, fileSize)) {
        failure = kCantLoad;
        return false;
    }

    if (tiled)
        return ReadRgba(tif, width, length, image, failure);
    if (sampleFormat == SAMPLEFORMAT_IEEEFP)
        return ReadFloat(tif, width, length, planar, samples, scanline, image, failure);
    if (sampleFormat == SAMPLEFORMAT_VOID)
        return ReadBytes(tif, width, length, planar, samples, scanline, image, failure);
    return ReadRgba(tif, width, length, image, failure);
}

} // namespace

bool ReadFile(const char* path, Image& image, const char*& failure)
{
    // Only a regular file reaches libtiff, through a descriptor opened
    // without blocking.
    HostFile file(path ? path : "");
    auto options = MakeOptions(file.Size());
    TiffHandle tif;
    if (file.IsOpen()) {
        // libtiff closes the descriptor with the handle; a failed open
        // leaves it to the file.
        tif.reset(TIFFFdOpenExt(file.Descriptor(), path, "r", options.get()));
        if (tif)
            file.Release();
    }
    if (!tif) {
        failure = "Can't load TIFF image - TIFFOpen";
        return false;
    }
    return ReadOpened(tif, file.Size(), image, failure);
}

bool ReadMemory(const void* data, uint64_t size, Image& image, const char*& failure)
{
    MemoryClient client;
    client.data = static_cast<const unsigned char*>(data);
    client.size = data ? size : 0;
    auto options = MakeOptions(client.size);
    TiffHandle tif(TIFFClientOpenExt("Memory", "r", &client, &ClientRead, &ClientWrite, &ClientSeek, &ClientClose,
                                     &ClientSize, &ClientMap, &ClientUnmap, options.get()));
    if (client.failed && tif) {
        failure = "Can't load TIFF image - TIFFClientOpen";
        return false;
    }
    if (!tif) {
        failure = "Can't load TIFF image - TIFFOpen";
        return false;
    }
    return ReadOpened(tif, client.size, image, failure);
}

} // namespace TiffReader
