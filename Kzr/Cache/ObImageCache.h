#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <Kaltor.h>
#include <SGTypes.h>

// The image cache of one context: image creation loads every image file
// through it. Context creation makes one per context node and keeps it under
// KZR_NODE_IMAGE_CACHE.
class ObImageCache
{
public:
    // What to read: a file ('f', by `path`) or an encoded file in memory ('m',
    // `size` bytes at `data`, its format named by `extension` such as ".png").
    struct IMAGE_INPUT_INFO
    {
        char kind = 'f';
        std::string path;
        std::string extension;
        const void* data = nullptr;
        size_t size = 0;
    };

    // A read image. Image creation copies format, description, the pixel
    // reference, compressed-format code, mip level count and size into the
    // image node, and derives the node's file gamma from `gamma` and `srgb`.
    struct Entry
    {
        std::string path;      // not read by image creation
        std::string extension; // not read by image creation
        kzr_image_format format{};
        kzr_image_desc desc{};
        SGByteArray pixels;
        uint32_t compressedFormat = 0; // 0 for plain pixels
        uint32_t mipLevelCount = 0;
        uint64_t sizeInBytes = 0;
        float gamma = -1.0f;   // -1 when the file declares none
        uint8_t srgb = 0xFF;   // 1 sRGB declared, 0xFF nothing known
    };

    explicit ObImageCache(SGNode* context)
        : m_context(context)
    {
    }
    virtual ~ObImageCache() = default;

    ObImageCache(const ObImageCache&) = delete;
    ObImageCache& operator=(const ObImageCache&) = delete;

    // Reads or decodes the image `request` names.
    virtual Entry CreateImage(SGNode* context, const IMAGE_INPUT_INFO& request) = 0;

    // CreateImage for this cache's own context node, with the size of the
    // pixels worked out when the reader left it at 0. Raises -16 for another
    // context node; failures of CreateImage pass through unchanged.
    Entry LoadImage(SGNode* context, const IMAGE_INPUT_INFO& request);

    SGNode* GetContext() const { return m_context; }

    // Bytes of plain pixel data: bytes per component (1, 2, 4 for component
    // types 1, 2, 3, else 0) x width x height x depth (1 when 0) x components.
    // Raises -6 when the product does not fit 64 bits.
    static uint64_t ComputePixelBytes(const kzr_image_format& format, const kzr_image_desc& desc);

private:
    SGNode* m_context;
};
