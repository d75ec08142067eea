#include "StbImageDecoder.h"

#include <cstring>
#include <memory>

#include "DecoderSupport.h"
#include "MappedFile.h"
#include "PngColourChunks.h"
#include "StbInputCheck.h"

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
#include "StbImageWrapped.h"
#pragma GCC diagnostic pop

namespace StbImageDecoder {

namespace {

constexpr const char* kCantLoad = "Can't load image";

// The bytes of the request: the mapped file (kind 'f') or the caller's block,
// checked against their own sizes before stb_image sees them (StbInputCheck).
// stb_image takes a signed 32-bit length: blocks of 2 GiB or more are refused
// rather than handed over as a negative or wrapped length.
class Input
{
public:
    Input(SGNode* context, const ObImageCache::IMAGE_INPUT_INFO& request)
    {
        if (request.kind == 'f') {
            m_file = std::make_unique<MappedFile>(request.path);
            if (!m_file->IsOpen())
                KZR_DECODE_FAIL(kCantLoad, context);
            m_data = m_file->Data();
            m_size = m_file->Size();
        } else {
            if (request.data == nullptr || request.size > KzrImageDecode::kMaxSigned32Length)
                KZR_DECODE_FAIL(kCantLoad, context);
            m_data = static_cast<const unsigned char*>(request.data);
            m_size = static_cast<size_t>(request.size);
        }
        if (m_size > KzrImageDecode::kMaxSigned32Length || !StbInputCheck::Acceptable(m_data, m_size))
            KZR_DECODE_FAIL(kCantLoad, context);
    }
    const stbi_uc* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    int Length() const { return static_cast<int>(m_size); }

private:
    std::unique_ptr<MappedFile> m_file;
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

// The decoder's own array becomes the record's pixels: no copy is made.
SGByteArray Adopt(void* pixels)
{
    return SGByteArray(static_cast<unsigned char*>(pixels), [](unsigned char* p) { stbi_image_free(p); });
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
    const Input input(context, request);

    // A malformed colour chunk fails the whole file.
    PngColourChunks chunks;
    if (isPng) {
        chunks = PngColourChunks::FromMemory(input.Data(), input.Size());
        if (chunks.status == PngColourChunks::Status::Malformed)
            KZR_DECODE_FAIL(kCantLoad, context);
    }

    int width = 0;
    int height = 0;
    int components = 0;
    stbi_uc* decoded = stbi_load_from_memory(input.Data(), input.Length(), &width, &height, &components, 0);
    if (!decoded)
        KZR_DECODE_FAIL(kCantLoad, context);
    SGByteArray pixels = Adopt(decoded);

    uint32_t rowPitch = 0;
    PixelCount(context, width, height, components, 1, rowPitch);
    if (isPng && components == 2) {
        // Grey and alpha become (grey, grey, grey, alpha).
        const uint64_t count = uint64_t(width) * uint64_t(height);
        if (uint64_t(width) * 4 > UINT32_MAX)
            KZR_DECODE_FAIL(kCantLoad, context);
        SGByteArray rgba = KzrImageDecode::AllocateBytes(count * 4);
        const stbi_uc* source = pixels.get();
        unsigned char* out = rgba.get();
        for (uint64_t i = 0; i < count; ++i) {
            const stbi_uc grey = source[2 * i];
            out[4 * i + 0] = grey;
            out[4 * i + 1] = grey;
            out[4 * i + 2] = grey;
            out[4 * i + 3] = source[2 * i + 1];
        }
        pixels = std::move(rgba);
        components = 4;
        rowPitch = static_cast<uint32_t>(uint64_t(width) * 4);
    }

    entry.pixels = std::move(pixels);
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
    const Input input(context, request);
    int width = 0;
    int height = 0;
    int components = 0;
    float* decoded = stbi_loadf_from_memory(input.Data(), input.Length(), &width, &height, &components, 0);
    if (!decoded)
        KZR_DECODE_FAIL(kCantLoad, context);
    SGByteArray pixels = Adopt(decoded);

    uint32_t rowPitch = 0;
    PixelCount(context, width, height, components, sizeof(float), rowPitch);
    entry.pixels = std::move(pixels);
    entry.format = {static_cast<kzr_uint>(components), KZR_COMPONENT_TYPE_FLOAT32};
    entry.desc = {static_cast<kzr_uint>(width), static_cast<kzr_uint>(height), 1, rowPitch, 0};
    return entry;
}

} // namespace StbImageDecoder
