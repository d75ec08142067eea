// Node creation of images and frame buffers. Both start with a null engine
// node, so that a failed creation leaves the node without an engine object.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <Image/DxtDecoder.h>
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"
#include "Util/GlInterop.h"
#include "Enums/EnumConversions.h"

namespace Tarnel
{
namespace
{
constexpr const char* kCannotCreateFrameBuffer = "TarnelFrameBuffer: Can't create Tarnel object";

// Block-compression codes of the core's compressed images, with their DXT family.
constexpr struct
{
    uint32_t code;
    int family;
} kDxtFamilies[] = {{46, 1}, {48, 3}, {50, 5}};

// Engine code of an OpenGL interop that the host cannot serve.
constexpr int kNoOpenGl = 11;

struct FreeDeleter
{
    void operator()(unsigned char* p) const { std::free(p); }
};

// Whether `bytes` hold width x height pixels of `components` values of
// `valueSize` bytes.
bool coversPixels(uint64_t bytes, uint64_t width, uint64_t height, uint64_t components, uint64_t valueSize)
{
    // Width and height are 32-bit; components stay far below 2^16 in any valid image.
    if (components == 0 || components > 0xFFFF)
        return false;
    const unsigned __int128 needed =
        static_cast<unsigned __int128>(width) * height * components * valueSize;
    return needed <= bytes;
}

void notify(SGNode* node, SGKey key)
{
    node->NotifyPropertyChanged(key, nullptr);
}
} // namespace

void Renderer::createImage(Node* node)
{
    Api& api = *m_api;
    SGPropertySet& p = node->properties;
    p.AddProperty(kEngineNodeKey, static_cast<EngineNode*>(nullptr));
    const kzr_image_format format = p.GetProperty<kzr_image_format>(KZR_IMAGE_FORMAT);
    const kzr_image_desc desc = p.GetProperty<kzr_image_desc>(KZR_IMAGE_DESC);
    const SGByteArray data = p.GetProperty<SGByteArray>(KZR_IMAGE_DATA);
    const uint32_t width = desc.image_width;
    const uint32_t height = desc.image_height;
    const uint32_t components = format.num_components;

    EngineNode* texture = nullptr;
    if (width == 0 || height == 0)
    {
        static const uint8_t kBlack[4] = {0, 0, 0, 0};
        texture = api.createTexture("image", kBlack, 1, 1, 4);
    }
    else if (format.type == 4)
    {
        // Block-compressed data, decoded to 8-bit pixels.
        const uint32_t code = p.GetProperty<SGUInt>(KZR_NODE_IMAGE_COMPRESSED_FORMAT);
        const uint32_t levels = p.GetProperty<SGUInt>(KZR_IMAGE_MIP_LEVEL_COUNT);
        const uint64_t size = p.GetProperty<SGUInt64>(KZR_IMAGE_DATA_SIZEBYTE);
        int family = 0;
        for (const auto& entry : kDxtFamilies)
            if (entry.code == code)
                family = entry.family;
        if (family == 0)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "wrong format.type", m_contextNode);
        // The blocks decode to four channels, converted to the image's own
        // count, so that the texture reads exactly the pixels it is given.
        std::unique_ptr<unsigned char, FreeDeleter> pixels;
        if (data && components >= 1 && components <= 4)
            pixels.reset(dds_load__DATA_ONLY(data.get(), static_cast<unsigned>(std::min<uint64_t>(size, UINT32_MAX)),
                                             width, height, 4, static_cast<int>(components),
                                             static_cast<int>(levels), family));
        if (pixels)
        {
            texture = api.createTexture("image", static_cast<const uint8_t*>(pixels.get()), static_cast<int>(width),
                                        static_cast<int>(height), static_cast<int>(components));
            pixels.reset();
            p.SetProperty(KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(uint64_t(width) * height * components));
            notify(node, KZR_IMAGE_DATA_SIZEBYTE);
            p.SetProperty(KZR_IMAGE_FORMAT, kzr_image_format{components, KZR_COMPONENT_TYPE_UINT8});
            notify(node, KZR_IMAGE_FORMAT);
        }
    }
    else
    {
        const uint64_t bytes = p.GetProperty<SGUInt64>(KZR_IMAGE_DATA_SIZEBYTE);
        const int w = static_cast<int>(width);
        const int h = static_cast<int>(height);
        const int c = static_cast<int>(components);
        // The pixels must cover the declared size: an image whose data fall
        // short gets no texture.
        switch (format.type)
        {
        case KZR_COMPONENT_TYPE_FLOAT32:
            if (data && coversPixels(bytes, width, height, components, 4))
                texture = api.createTexture("image", reinterpret_cast<const float*>(data.get()), w, h, c);
            break;
        case KZR_COMPONENT_TYPE_UINT8:
            if (data && coversPixels(bytes, width, height, components, 1))
                texture = api.createTexture("image", static_cast<const uint8_t*>(data.get()), w, h, c);
            break;
        case KZR_COMPONENT_TYPE_FLOAT16:
            if (data && coversPixels(bytes, width, height, components, 2))
                texture = api.createTexture("image", reinterpret_cast<const half*>(data.get()), w, h, c);
            break;
        default:
            break;
        }
    }
    TARNEL_APPLY_CHECK("image create fail 1", m_contextNode);
    if (!texture)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "image create fail 2", m_contextNode);
    p.SetProperty(kEngineNodeKey, texture);
    notify(node, kEngineNodeKey);
}

void Renderer::createFrameBuffer(Node* node)
{
    Api& api = *m_api;
    SGPropertySet& p = node->properties;
    p.AddProperty(kEngineNodeKey, static_cast<EngineNode*>(nullptr));
    EngineNode* frameBuffer = nullptr;
    const uint32_t glTexture = p.GetProperty<SGUInt>(KZR_FRAMEBUFFER_GL_TEXTURE);
    if (glTexture != 0)
    {
        // A frame buffer over an OpenGL 2D texture (the stored target is not
        // consulted), sized and typed from the texture's level.
        const int level = p.GetProperty<SGInt>(KZR_FRAMEBUFFER_GL_MIPLEVEL);
        GlInterop::TextureLevel texture;
        if (!GlInterop::readTextureLevel(glTexture, level, texture))
            ThrowIfFailed(__FILE__, __LINE__, kNoOpenGl, "no OpenGL context is current", kCannotCreateFrameBuffer,
                          m_contextNode);
        const kzr_framebuffer_format format{
            4, texture.internalFormat == GlInterop::kRgba16f ? KZR_COMPONENT_TYPE_FLOAT16 : KZR_COMPONENT_TYPE_FLOAT32};
        p.SetProperty(KZR_FRAMEBUFFER_FORMAT, format);
        notify(node, KZR_FRAMEBUFFER_FORMAT);
        p.SetProperty(KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{static_cast<kzr_uint>(texture.width),
                                                                 static_cast<kzr_uint>(texture.height)});
        notify(node, KZR_FRAMEBUFFER_DESC);
        frameBuffer = DevApi::createFrameBufferFromGLTexture(&api, "framebuffergl", glTexture);
        TARNEL_APPLY_CHECK(kCannotCreateFrameBuffer, m_contextNode);
    }
    else
    {
        const auto format = p.GetProperty<kzr_framebuffer_format>(KZR_FRAMEBUFFER_FORMAT);
        const auto desc = p.GetProperty<kzr_framebuffer_desc>(KZR_FRAMEBUFFER_DESC);
        frameBuffer = api.createFrameBuffer("framebuffer", ObToTarnelFrameBufferType(format, m_contextNode));
        TARNEL_APPLY_CHECK(kCannotCreateFrameBuffer, m_contextNode);
        api.set1u64(frameBuffer, "resolution", Api::frameBufferResolution(desc.fb_width, desc.fb_height));
        TARNEL_APPLY_CHECK("TarnelFrameBuffer: Can't apply the setting", m_contextNode);
    }
    p.SetProperty(kEngineNodeKey, frameBuffer);
    notify(node, kEngineNodeKey);
}
} // namespace Tarnel
