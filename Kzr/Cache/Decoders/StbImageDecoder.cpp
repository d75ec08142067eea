#include "StbImageDecoder.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "DecoderSupport.h"
#include "PngColourChunks.h"
#include "JpegHuffmanCheck.h"
#include "RadianceRunCheck.h"

// The core's own copy of stb_image, with every function static to this file so
// it cannot meet the copy the engines compile.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// Only the formats the loader's extensions name.
#define STBI_NO_PSD
#define STBI_NO_PIC
#define STBI_NO_PNM
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace StbImageDecoder {

namespace {

constexpr const char* kCantLoad = "Can't load image";

struct StbFree
{
    void operator()(void* pixels) const { stbi_image_free(pixels); }
};

template <class T>
using StbPixels = std::unique_ptr<T, StbFree>;

// The length stb_image takes for an in-memory file; files of 2 GiB or more
// are refused rather than handed over as a negative or wrapped length.
int MemoryLength(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request)
{
    if (request.data == nullptr || request.size > KzrImageDecode::kMaxSigned32Length)
        KZR_DECODE_FAIL(kCantLoad, context);
    return static_cast<int>(request.size);
}

// stb_image picks its decoder from the content, whatever the extension, so
// every file that starts like a Radiance or JPEG file is checked first for
// the data that makes those decoders loop for ever or write out of bounds
// (RadianceRunCheck, JpegHuffmanCheck). A file's bytes are read for it only
// in that case.
bool DecoderCanTake(const unsigned char* data, size_t size)
{
    return RadianceRunCheck::DecoderStaysInData(data, size) && JpegHuffmanCheck::TablesFit(data, size);
}

void CheckStbInput(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request, int length)
{
    if (request.kind != 'f') {
        if (!DecoderCanTake(static_cast<const unsigned char*>(request.data), static_cast<size_t>(length)))
            KZR_DECODE_FAIL(kCantLoad, context);
        return;
    }
    unsigned char magic[2] = {0, 0};
    if (std::FILE* file = std::fopen(request.path.c_str(), "rb")) {
        const size_t read = std::fread(magic, 1, 2, file);
        std::fclose(file);
        const bool radiance = magic[0] == '#' && magic[1] == '?';
        const bool jpeg = magic[0] == 0xFF && magic[1] == 0xD8;
        if (read != 2 || (!radiance && !jpeg))
            return;
    }
    std::vector<unsigned char> bytes;
    if (KzrImageDecode::ReadWholeFile(request.path, bytes) && !DecoderCanTake(bytes.data(), bytes.size()))
        KZR_DECODE_FAIL(kCantLoad, context);
}

// Checks the dimensions stb_image returned and the row pitch they give.
uint64_t PixelCount(SGNode* context, int width, int height, int components, uint64_t componentBytes,
                    uint32_t& rowPitch)
{
    uint64_t count = 0;
    uint64_t pitch = 0;
    if (width <= 0 || height <= 0 || components <= 0
        || !KzrImageDecode::CheckedProduct({uint64_t(width), uint64_t(height), uint64_t(components)}, count)
        || !KzrImageDecode::CheckedProduct({uint64_t(width), uint64_t(components), componentBytes}, pitch)
        || pitch > UINT32_MAX)
        KZR_DECODE_FAIL(kCantLoad, context);
    rowPitch = static_cast<uint32_t>(pitch);
    return count;
}

} // namespace

ObImageCache::Entry DecodeEightBit(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request,
                                   const std::string& extension)
{
    ObImageCache::Entry entry = KzrImageDecode::DefaultEntry();
    const bool isPng = extension == ".png";
    const bool fromFile = request.kind == 'f';

    const int length = fromFile ? 0 : MemoryLength(context, request);

    // The colour chunks first: a malformed one fails the whole file, and a
    // header that cannot match its data is refused before stb sizes buffers.
    PngColourChunks chunks;
    if (isPng) {
        chunks = fromFile ? PngColourChunks::FromFile(request.path)
                          : PngColourChunks::FromMemory(static_cast<const unsigned char*>(request.data),
                                                        static_cast<size_t>(length));
        if (chunks.status == PngColourChunks::Status::Malformed)
            KZR_DECODE_FAIL(kCantLoad, context);
    }

    CheckStbInput(context, request, length);
    int width = 0;
    int height = 0;
    int components = 0;
    StbPixels<stbi_uc> decoded;
    if (fromFile) {
        decoded.reset(stbi_load(request.path.c_str(), &width, &height, &components, 0));
    } else {
        decoded.reset(stbi_load_from_memory(static_cast<const stbi_uc*>(request.data), length, &width, &height,
                                            &components, 0));
    }
    if (!decoded)
        KZR_DECODE_FAIL(kCantLoad, context);

    uint32_t rowPitch = 0;
    const uint64_t samples = PixelCount(context, width, height, components, 1, rowPitch);
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const stbi_uc* source = decoded.get();
    if (isPng && components == 2) {
        // Grey and alpha become (grey, grey, grey, alpha).
        if (uint64_t(width) * 4 > UINT32_MAX)
            KZR_DECODE_FAIL(kCantLoad, context);
        SGByteArray rgba = KzrImageDecode::AllocateBytes(pixels * 4);
        unsigned char* out = rgba.get();
        for (uint64_t i = 0; i < pixels; ++i) {
            const stbi_uc grey = source[2 * i];
            out[4 * i + 0] = grey;
            out[4 * i + 1] = grey;
            out[4 * i + 2] = grey;
            out[4 * i + 3] = source[2 * i + 1];
        }
        entry.pixels = std::move(rgba);
        components = 4;
        rowPitch = static_cast<uint32_t>(uint64_t(width) * 4);
    } else {
        SGByteArray copy = KzrImageDecode::AllocateBytes(samples);
        std::memcpy(copy.get(), source, samples);
        entry.pixels = std::move(copy);
    }
    decoded.reset();

    entry.format = {static_cast<kzr_uint>(components), KZR_COMPONENT_TYPE_UINT8};
    entry.desc = {static_cast<kzr_uint>(width), static_cast<kzr_uint>(height), 1, rowPitch, 0};
    if (isPng) {
        entry.gamma = chunks.gamma;
        entry.srgb = chunks.srgbIntent;
    }
    return entry;
}

ObImageCache::Entry DecodeRadiance(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request)
{
    ObImageCache::Entry entry = KzrImageDecode::DefaultEntry();
    int width = 0;
    int height = 0;
    int components = 0;
    StbPixels<float> decoded;
    if (request.kind == 'f') {
        CheckStbInput(context, request, 0);
        decoded.reset(stbi_loadf(request.path.c_str(), &width, &height, &components, 0));
    } else {
        const int length = MemoryLength(context, request);
        CheckStbInput(context, request, length);
        decoded.reset(stbi_loadf_from_memory(static_cast<const stbi_uc*>(request.data), length, &width, &height,
                                             &components, 0));
    }
    if (!decoded)
        KZR_DECODE_FAIL(kCantLoad, context);

    uint32_t rowPitch = 0;
    const uint64_t samples = PixelCount(context, width, height, components, sizeof(float), rowPitch);
    SGByteArray copy = KzrImageDecode::AllocateBytes(samples * sizeof(float));
    std::memcpy(copy.get(), decoded.get(), samples * sizeof(float));
    decoded.reset();

    entry.pixels = std::move(copy);
    entry.format = {static_cast<kzr_uint>(components), KZR_COMPONENT_TYPE_FLOAT32};
    entry.desc = {static_cast<kzr_uint>(width), static_cast<kzr_uint>(height), 1, rowPitch, 0};
    return entry;
}

} // namespace StbImageDecoder
