/*
 * Reads an OpenEXR image from a path or a memory block into one interleaved float buffer. Both
 * entry points first run HeadersFitFile, which weighs the sizes the headers declare against the
 * byte count and rewinds the stream, and then open that stream as an Imf::InputFile.
 * LoadExrInternal picks the channels, allocates the buffer with malloc and reads the pixels. The
 * result is 0 on success and -1 on failure, and the caller must free *rgba in both cases. Decode
 * builds a cache record from the outcome.
 */
#include "OpenExrLoader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTileDescription.h>

#include "DecoderSupport.h"
#include "Mem_IStream.h"

namespace {

constexpr int kMagic = 20000630;
constexpr int kMultiPartFlag = 0x1000;

// Deflate, the strongest of OpenEXR's codecs, expands at most about 1000:1;
// float output doubles half data. Pixels beyond this ratio to the file size
// (plus a small allowance for tiny files) cannot come from a sound file.
constexpr uint64_t kMaxExpansion = 4096;
constexpr uint64_t kExpansionSlack = 16u << 20;

// Scan lines per chunk of each compression (the largest one for unknown ones).
uint64_t LinesPerChunk(Imf::Compression compression)
{
    // A larger value means fewer expected chunks, so the 256 used for unknown codecs makes the
    // check in HeaderFitsFile more lenient, not stricter.
    switch (compression) {
    case Imf::NO_COMPRESSION:
    case Imf::RLE_COMPRESSION:
    case Imf::ZIPS_COMPRESSION: return 1;
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION: return 32;
    default: return 256;
    }
}

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    // Adds one for a remainder instead of computing a + b - 1, which could overflow; 1080 lines in
    // chunks of 16 give 67 + 1 = 68. b must not be 0.
    return a / b + (a % b != 0);
}

// Checks one header's data window (and tiles) against the file: the chunk
// offset table it implies must fit in the file, and neither the pixels nor
// one tile may exceed what the file's bytes can expand to.
bool HeaderFitsFile(const Imf::Header& header, uint64_t fileSize)
{
    const Imath::Box2i& window = header.dataWindow();
    // Window corners are inclusive, hence the + 1: 0 to 1919 is 1920 wide. The 64-bit arithmetic
    // keeps extreme 32-bit corners from overflowing.
    const int64_t width = int64_t(window.max.x) - int64_t(window.min.x) + 1;
    const int64_t height = int64_t(window.max.y) - int64_t(window.min.y) + 1;
    if (width <= 0 || height <= 0)
        return false;

    uint64_t channels = 0;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it)
        ++channels;
    // A 1000-byte file gets 4096000 + 16777216 = 20873216 bytes, enough for 1304576 pixels of four
    // channels.
    const uint64_t budget = fileSize * kMaxExpansion + kExpansionSlack;
    // Counts 4 bytes per channel whatever its stored type, as the output is float. A header
    // without channels counts as one, so the product still reflects the window.
    const uint64_t sampleBytes = 4 * (channels == 0 ? 1 : channels);
    uint64_t pixelBytes = 0;
    if (!KzrImageDecode::CheckedProduct({uint64_t(width), uint64_t(height), sampleBytes}, pixelBytes)
        || pixelBytes > budget)
        return false;

    uint64_t chunks = 0;
    if (header.hasTileDescription()) {
        const Imf::TileDescription& tiles = header.tileDescription();
        // Must come before the divisions below, which use both tile sizes as divisors.
        if (tiles.xSize == 0 || tiles.ySize == 0)
            return false;
        uint64_t tileBytes = 0;
        if (!KzrImageDecode::CheckedProduct({tiles.xSize, tiles.ySize, sampleBytes}, tileBytes) || tileBytes > budget)
            return false;
        // Counts the tiles of the full-size level only, so a file with smaller levels is held to a
        // lower bound. The product cannot overflow, since width times height already passed the
        // pixel check.
        chunks = CeilDiv(uint64_t(width), tiles.xSize) * CeilDiv(uint64_t(height), tiles.ySize);
    } else {
        chunks = CeilDiv(uint64_t(height), LinesPerChunk(header.compression()));
    }
    // Each chunk has an 8-byte entry in the offset table. With ZIP, 1080 lines make 68 chunks, so
    // the file must have at least 544 bytes.
    return chunks <= fileSize / 8;
}

// Reads every header of the file and checks it before OpenEXR sizes any
// table or buffer from it; leaves the stream at the start.
bool HeadersFitFile(Imf::IStream& stream, uint64_t fileSize)
{
    // The magic number and the version field take 4 bytes each, and both are read before the first
    // header.
    if (fileSize < 8)
        return false;
    char prefix[8];
    stream.seekg(0);
    stream.read(prefix, 8);
    int magic = 0;
    int version = 0;
    std::memcpy(&magic, prefix, 4); // little-endian file, little-endian host
    std::memcpy(&version, prefix + 4, 4);
    if (magic != kMagic)
        return false;

    const bool multiPart = (version & kMultiPartFlag) != 0;
    // Every header is at least one byte, so this bounds a run of empty parts.
    for (uint64_t part = 0; part < fileSize; ++part) {
        Imf::Header header;
        header.readFrom(stream, version);
        // An empty header ends the header list of a multi-part file. A single-part file has no
        // such end mark, so the loop leaves after its one header.
        if (multiPart && header.readsNothing())
            break;
        if (!HeaderFitsFile(header, fileSize))
            return false;
        if (!multiPart)
            break;
    }
    // Imf::InputFile reads the magic number and headers again itself, so it needs the stream back
    // at the start.
    stream.seekg(0);
    return true;
}

} // namespace

int OpenExrLoader::LoadEXR(float** rgba, int* width, int* height, int* components, const char* path,
                           const char** error)
{
    *rgba = nullptr;
    *width = 0;
    *height = 0;
    *components = 0;
    if (error)
        *error = nullptr;
    // OpenEXR reports errors by throwing; both entry points turn that into -1 so that no exception
    // leaves them.
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return -1;
        file.seekg(0, std::ios::end);
        const std::streamoff end = file.tellg();
        // tellg gives -1 on failure, so this one test covers both an unreadable position and an
        // empty file.
        if (end <= 0)
            return -1;
        file.seekg(0, std::ios::beg);
        Imf::StdIFStream stream(file, path);
        if (!HeadersFitFile(stream, static_cast<uint64_t>(end)))
            return -1;
        Imf::InputFile input(stream, Imf::globalThreadCount());
        return LoadExrInternal(input, rgba, width, height, components);
    } catch (...) {
        // LoadExrInternal may have stored its buffer before something threw. Clearing the pointer
        // after the free keeps the caller from freeing it twice; a null pointer is harmless to
        // free.
        std::free(*rgba);
        *rgba = nullptr;
        return -1;
    }
}

int OpenExrLoader::LoadEXRFromMemory(float** rgba, int* width, int* height, int* components,
                                     const unsigned char* bytes, size_t size, const char** error)
{
    *rgba = nullptr;
    *width = 0;
    *height = 0;
    *components = 0;
    if (error)
        *error = nullptr;
    // Blocks of 2 GiB or more are refused, not passed on as a wrapped length.
    if (bytes == nullptr || size > KzrImageDecode::kMaxSigned32Length)
        return -1;
    try {
        Mem_IStream stream(reinterpret_cast<const char*>(bytes), size);
        if (!HeadersFitFile(stream, size))
            return -1;
        Imf::InputFile input(stream, Imf::globalThreadCount());
        return LoadExrInternal(input, rgba, width, height, components);
    } catch (...) {
        std::free(*rgba);
        *rgba = nullptr;
        return -1;
    }
}

int OpenExrLoader::LoadExrInternal(Imf::InputFile& file, float** rgba, int* width, int* height, int* components)
{
    const Imath::Box2i window = file.header().dataWindow();
    const int64_t w = int64_t(window.max.x) - int64_t(window.min.x) + 1;
    const int64_t h = int64_t(window.max.y) - int64_t(window.min.y) + 1;
    // The sizes are returned as int, so anything beyond INT32_MAX is refused before the narrowing
    // casts.
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
        return -1;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);

    // Slots R, G, B, A; "?" marks an unfilled one.
    enum { R, G, B, A, SlotCount };
    std::string slots[SlotCount] = {"?", "?", "?", "?"};
    const Imf::ChannelList& channels = file.header().channels();
    int channelCount = 0;
    for (auto it = channels.begin(); it != channels.end(); ++it)
        ++channelCount;
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        const std::string name = it.name();
        if (name.empty())
            continue;
        // Only the last letter counts, in either case, so "diffuse.r" can fill the R slot. The
        // first match in the list's order keeps the slot.
        const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(name.back())));
        // A lone channel goes to the first slot whatever its name, so a file holding just "Y" or
        // "Z" loads with one component.
        if (channelCount == 1 || (slots[R] == "?" && last == 'R'))
            slots[R] = name;
        else if (slots[G] == "?" && last == 'G')
            slots[G] = name;
        else if (slots[B] == "?" && last == 'B')
            slots[B] = name;
        else if (slots[A] == "?" && last == 'A')
            slots[A] = name;
    }

    int count = 0;
    // Two channels, or several without a full R, G and B, are refused; A only decides between
    // three and four components.
    if (channelCount == 1)
        count = 1;
    else if (slots[R] != "?" && slots[G] != "?" && slots[B] != "?")
        count = slots[A] != "?" ? 4 : 3;
    else
        return -1;
    if (slots[R] == "?")
        return -1; // a one-channel file whose channel has no name
    *components = count;

    uint64_t bytes = 0;
    if (!KzrImageDecode::CheckedProduct({uint64_t(w), uint64_t(h), uint64_t(count), sizeof(float)}, bytes)
        || bytes > static_cast<uint64_t>(PTRDIFF_MAX))
        return -1;
    float* buffer = static_cast<float*>(std::malloc(static_cast<size_t>(bytes)));
    if (!buffer)
        return -1;
    *rgba = buffer;

    // Samples are interleaved: 100 pixels of three components give an xStride of 12 bytes and a
    // yStride of 1200.
    const size_t xStride = size_t(count) * sizeof(float);
    const size_t yStride = size_t(w) * xStride;
    Imf::FrameBuffer frameBuffer;
    for (int slot = 0; slot < count; ++slot) {
        const double fill = slot == A ? 1.0 : 0.0;
        // Each slot starts one float after the previous one. Passing the window lets Make shift
        // the base address, so a window that does not begin at (0, 0) still lands at the start of
        // the buffer.
        frameBuffer.insert(slots[slot],
                           Imf::Slice::Make(Imf::FLOAT, buffer + slot, window, xStride, yStride, 1, 1, fill));
    }
    try {
        file.setFrameBuffer(frameBuffer);
        file.readPixels(window.min.y, window.max.y);
    } catch (...) {
        // The buffer stays in *rgba here; the caller must free it even though the read failed.
        return -1;
    }
    return 0;
}

namespace OpenExrDecoder {

ObImageCache::Entry Decode(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request)
{
    float* rgba = nullptr;
    int width = 0;
    int height = 0;
    int components = 0;
    const char* error = nullptr;
    const int result = request.kind == 'f'
        ? OpenExrLoader::LoadEXR(&rgba, &width, &height, &components, request.path.c_str(), &error)
        : OpenExrLoader::LoadEXRFromMemory(&rgba, &width, &height, &components,
                                           static_cast<const unsigned char*>(request.data), request.size, &error);
    // Takes ownership before the checks, so the buffer is freed on each failure below, also when
    // the allocation of the copy throws.
    std::unique_ptr<float, decltype(&std::free)> owned(rgba, &std::free);
    if (result != 0 || rgba == nullptr)
        KZR_DECODE_FAIL("Can't load image", context);

    uint64_t pitch = uint64_t(width) * uint64_t(components) * sizeof(float);
    if (pitch > UINT32_MAX)
        KZR_DECODE_FAIL("Can't load image", context);
    // Cannot overflow: the pitch is below 2^32 and the height below 2^31.
    const uint64_t bytes = pitch * uint64_t(height);
    SGByteArray pixels = KzrImageDecode::AllocateBytes(bytes);
    std::memcpy(pixels.get(), rgba, bytes);
    owned.reset();

    ObImageCache::Entry entry = KzrImageDecode::DefaultEntry();
    entry.pixels = std::move(pixels);
    entry.format = {static_cast<kzr_uint>(components), KZR_COMPONENT_TYPE_FLOAT32};
    entry.desc = {static_cast<kzr_uint>(width), static_cast<kzr_uint>(height), 1, static_cast<kzr_uint>(pitch), 0};
    return entry;
}

} // namespace OpenExrDecoder
