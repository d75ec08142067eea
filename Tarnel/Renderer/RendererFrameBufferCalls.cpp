// Frame-buffer and image slots: clearing and filling a frame buffer, reading
// its pixels, resolving a render result into a display frame buffer through
// the context's post effects, evaluating a compositing graph into a frame
// buffer, setting an entry of the index-lookup colour table, and reading an
// image's texels back in the image's own format.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <Kaltor.h>
#include <Math/Half.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/CompositeHelpers.h"
#include "Tarnel/Api.h"
#include "Enums/EnumConversions.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "engineplugin/InputChecks.h"
#include "Texture/TextureBase.h"
#include <Base/Node.h>

namespace Tarnel
{
namespace
{
constexpr const char* kCannotClear = "TarnelFrameBuffer: Can't clear the buffer";
constexpr const char* kCannotResolve = "TarnelContext: can't resolve framebuffer";

// Bytes of one component of an image component type; 0 for other types.
uint32_t componentBytes(uint32_t type)
{
    switch (type)
    {
    case KZR_COMPONENT_TYPE_UINT8: return 1;
    case KZR_COMPONENT_TYPE_FLOAT16: return 2;
    case KZR_COMPONENT_TYPE_FLOAT32: return 4;
    default: return 0;
    }
}

// An 8-bit component of a texel value: 1.0 gives 255, 0.5 gives 127; values
// outside [0, 1] are held at its ends and NaN gives 0.
uint8_t toByte(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(scaled);
}

[[noreturn]] void notSupported(SGNode* context)
{
    KZR_THROW(KZR_ERROR_INVALID_OBJECT, "not supported", context);
}
} // namespace

void Renderer::FrameBufferClear(Node* frameBuffer)
{
    initializedApi().clearFrameBuffer(engineNodeOf(frameBuffer));
    TARNEL_APPLY_CHECK(kCannotClear, m_contextNode);
}

void Renderer::FrameBufferClearWithColor(Node* frameBuffer, float3 colour)
{
    Api& api = initializedApi();
    EngineNode* engine = engineNodeOf(frameBuffer);
    // A NaN component compares unequal to 0 and fills.
    if (colour.x == 0.0f && colour.y == 0.0f && colour.z == 0.0f && colour.w == 0.0f)
    {
        api.clearFrameBuffer(engine);
        TARNEL_APPLY_CHECK(kCannotClear, m_contextNode);
        return;
    }
    auto* target = dynamic_cast<FrameBufferBase*>(engine);
    const uint64_t count = target ? target->getPixelCount() : 0;
    std::vector<float> pixels(count * 4);
    for (uint64_t i = 0; i < count; ++i)
    {
        pixels[i * 4 + 0] = colour.x;
        pixels[i * 4 + 1] = colour.y;
        pixels[i * 4 + 2] = colour.z;
        pixels[i * 4 + 3] = colour.w;
    }
    api.fillFrameBuffer(engine, pixels.data(), static_cast<int>(count));
    TARNEL_APPLY_CHECK(kCannotClear, m_contextNode);
}

void Renderer::FrameBufferGetData(Node* frameBuffer, void* data)
{
    Api& api = initializedApi();
    const SGPropertySet& p = frameBuffer->properties;
    const auto desc = p.GetProperty<kzr_framebuffer_desc>(KZR_FRAMEBUFFER_DESC);
    const auto format = p.GetProperty<kzr_framebuffer_format>(KZR_FRAMEBUFFER_FORMAT);
    // The engine reads four floats a pixel; the host's buffer holds the
    // frame buffer's own format.
    deliverFrameBufferPixels(format, uint64_t{desc.fb_width} * desc.fb_height, data, [&](float* pixels) {
        api.readFrameBuffer(engineNodeOf(frameBuffer), 0, static_cast<int>(desc.fb_width), 0,
                            static_cast<int>(desc.fb_height), pixels);
    });
    TARNEL_APPLY_CHECK("TarnelFrameBuffer: Can't read the data", m_contextNode);
}

void Renderer::ResolveFrameBuffer(Node* source, Node* destination, bool normalizeOnly)
{
    Api& api = initializedApi();
    EngineNode* engineSource = engineNodeOf(source);
    EngineNode* engineDestination = engineNodeOf(destination);

    // The channel of the output the source is bound to; the shadow catcher
    // has its own normalisation and no post effects.
    AOVChannel channel = AOV_FRAMEBUFFER;
    for (const auto& [aov, frameBuffer] : m_contextNode->properties.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP))
    {
        if (frameBuffer != source)
            continue;
        if (aov != KZR_AOV_COLOR)
        {
            channel = ObrinRenderToTarnelAOV(aov);
            if (channel == AOV_SHADOW_CATCHER)
                normalizeOnly = true;
        }
        break;
    }
    if (normalizeOnly)
    {
        api.resolveNormalizeOnly(engineSource, engineDestination, channel);
        TARNEL_APPLY_CHECK(kCannotResolve, m_contextNode);
        return;
    }

    const auto& effects = m_contextNode->properties.GetProperty<SGNodeList>(KZR_CONTEXT_POST_EFFECT_LIST);
    if (!effects.empty())
    {
        preparePostEffectBuffers(source);
        // e1 reads the source; each later effect reads what the one before
        // wrote, alternating fb1 and fb2; the last writes the destination.
        EngineNode* input = engineSource;
        size_t index = 0;
        for (Node* effect : effects)
        {
            EngineNode* engineEffect = engineNodeOf(effect);
            const bool last = ++index == effects.size();
            EngineNode* output = last ? engineDestination : (index % 2 == 1 ? m_postEffectBuffer1 : m_postEffectBuffer2);
            api.set(engineEffect, "in", input);
            api.set(engineEffect, "out", output);
            input = output;
        }
    }
    api.resolve(engineSource, engineDestination, channel);
    TARNEL_APPLY_CHECK(kCannotResolve, m_contextNode);
}

void Renderer::preparePostEffectBuffers(Node* source)
{
    Api& api = *m_api;
    const SGPropertySet& p = source->properties;
    const auto desc = p.GetProperty<kzr_framebuffer_desc>(KZR_FRAMEBUFFER_DESC);
    const auto format = p.GetProperty<kzr_framebuffer_format>(KZR_FRAMEBUFFER_FORMAT);
    const int32_t width = static_cast<int32_t>(desc.fb_width);
    const int32_t height = static_cast<int32_t>(desc.fb_height);
    if (m_postEffectBuffer1 && m_postEffectBufferWidth == width && m_postEffectBufferHeight == height)
        return;
    // The render context owns the pair; removing it drops their references.
    for (EngineNode** buffer : {&m_postEffectBuffer1, &m_postEffectBuffer2})
    {
        if (*buffer)
            api.removeFromContext(*buffer);
        *buffer = nullptr;
    }
    const FrameBufferType type = ObToTarnelFrameBufferType(format, m_contextNode);
    for (auto [buffer, name] : {std::pair{&m_postEffectBuffer1, "fb1"}, std::pair{&m_postEffectBuffer2, "fb2"}})
    {
        *buffer = api.createFrameBuffer(name, type);
        api.set1u64(*buffer, "resolution", Api::frameBufferResolution(desc.fb_width, desc.fb_height));
        TARNEL_APPLY_CHECK("TarnelFrameBuffer: Can't apply the setting", m_contextNode);
    }
    m_postEffectBufferWidth = width;
    m_postEffectBufferHeight = height;
}

void Renderer::ResolveComposite(Node* composite, Node* destination)
{
    // Without an engine the compositing context is null and the graph would
    // silently not run; refuse as the other slots do.
    initializedApi();
    executeCompNew(m_compositingContext, engineNodeOf(composite), engineNodeOf(destination));
    TARNEL_APPLY_CHECK("Renderer::ResolveComposite: executeComp error", m_contextNode);
}

void Renderer::SetAOVindexLookup(int32_t index, float3 colour)
{
    if (!m_api || !m_nodeRenderContext)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "SetAOVindexLookup fail 1", m_contextNode);
    char key[32];
    std::snprintf(key, sizeof key, "colortable%d", index);
    m_api->set(m_nodeRenderContext, key, colour.x, colour.y, colour.z, colour.w);
    TARNEL_APPLY_CHECK("SetAOVindexLookup fail 2", m_contextNode);
}

void Renderer::GetImageData(Node* image, void* data)
{
    const SGPropertySet& p = image->properties;
    const auto format = p.GetProperty<kzr_image_format>(KZR_IMAGE_FORMAT);
    const auto desc = p.GetProperty<kzr_image_desc>(KZR_IMAGE_DESC);
    // The caller's buffer holds the size the image reports for its data.
    const uint64_t capacity = p.GetProperty<SGUInt64>(KZR_IMAGE_DATA_SIZEBYTE);

    const uint32_t components = format.num_components;
    const uint32_t bytes = componentBytes(format.type);
    if (desc.image_depth > 1)
        notSupported(m_contextNode);
    // Rows go out packed, as the image's creation stored them and as the
    // reported data size counts them: a row pitch in the description
    // describes the host's buffer at creation, not the read-back layout.
    const uint64_t rowPitch = uint64_t(components) * desc.image_width * (bytes ? bytes : 1);
    if (components < 1 || components > 4)
        notSupported(m_contextNode);
    auto* texture = dynamic_cast<TextureBase*>(engineNodeOf(image));
    if (!texture)
        KZR_THROW(KZR_ERROR_INVALID_OBJECT, "null", m_contextNode);
    texture->compile();
    if (texture->m_res.x < 0 || texture->m_res.y < 0 || static_cast<uint32_t>(texture->m_res.x) < desc.image_width ||
        static_cast<uint32_t>(texture->m_res.y) < desc.image_height)
        notSupported(m_contextNode);
    if (bytes == 0)
        notSupported(m_contextNode);

    uint64_t total = 0;
    if (__builtin_mul_overflow(rowPitch, uint64_t(desc.image_height), &total) || total > capacity)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "image data larger than its reported size", m_contextNode);

    auto* out = static_cast<uint8_t*>(data);
    for (uint32_t y = 0; y < desc.image_height; ++y)
    {
        uint8_t* row = out + y * rowPitch;
        for (uint32_t x = 0; x < desc.image_width; ++x)
        {
            const float4 texel = texture->get(static_cast<int>(x), static_cast<int>(y), 0);
            const float value[4] = {texel.x, texel.y, texel.z, texel.w};
            uint8_t* pixel = row + uint64_t(x) * components * bytes;
            for (uint32_t c = 0; c < components; ++c)
            {
                if (bytes == 1)
                    pixel[c] = toByte(value[c]);
                else if (bytes == 2)
                {
                    const half h(value[c]);
                    const uint16_t bits = h.bits();
                    std::memcpy(pixel + c * 2, &bits, 2);
                }
                else
                    std::memcpy(pixel + c * 4, &value[c], 4);
            }
        }
    }
}
} // namespace Tarnel
