// Frame-buffer operations: the frame-buffer query, clearing and filling, saving to files, and the
// light path expression.
//
// A frame buffer's pixels live in the active engine: reading them back, clearing and saving all
// ask the engine (ObRenderer::FrameBufferGetData, FrameBufferClear, FrameBufferClearWithColor).
// The node itself answers its format, size, name, unique id and light path expression. Saving
// pulls the pixels as four floats per pixel and hands them to the file writers (Kzr/Output).

#include <cstdint>
#include <cstring>
#include <string>

#include "FrameBufferErrors.h"
#include "FrameBufferFile.h"
#include "FrameBufferLayers.h"
#include "FrameBufferPixels.h"
#include "InfoQuery.h"
#include "KzrContext.h"
#include "NodeChecks.h"
#include "SetterValues.h"

namespace {

// Every failure of the frame-buffer operations names this source, as the file writers do.
#define KZR_FB_THROW(code, message, object) \
    throw ObException(FrameBufferErrors::kSource, __LINE__, (code), (message), (object))

constexpr const char* kUnsupportedPixelFormat = "TarnelFrameBuffer: Unsupported framebuffer format";
constexpr const char* kNoEngine = "No active compute API set";

SGNode* RequireFrameBuffer(const void* handle)
{
    if (!handle)
        KZR_FB_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
    SGNode* node = AsNode(handle);
    if (node->type != NodeTypes::FrameBuffer)
        KZR_FB_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid argument type", node);
    return node;
}

const kzr_framebuffer_format& Format(const SGNode* node)
{
    return node->properties.GetProperty<kzr_framebuffer_format>(KZR_FRAMEBUFFER_FORMAT);
}

const kzr_framebuffer_desc& Desc(const SGNode* node)
{
    return node->properties.GetProperty<kzr_framebuffer_desc>(KZR_FRAMEBUFFER_DESC);
}

// Bytes of one component in a frame buffer's own format; 0 for a type the engines do not keep.
uint64_t BytesPerComponent(uint32_t type) noexcept
{
    switch (type) {
    case KZR_COMPONENT_TYPE_UINT8: return 1;
    case KZR_COMPONENT_TYPE_FLOAT16: return 2;
    case KZR_COMPONENT_TYPE_FLOAT32: return 4;
    default: return 0;
    }
}

// The byte size of a frame buffer's pixels in its own format: width x height x components x
// bytes per component, exact in 64 bits. A product beyond 64 bits names no buffer a host could
// pass and is refused.
size_t PixelBytes(const SGNode* node)
{
    const kzr_framebuffer_format& format = Format(node);
    const kzr_framebuffer_desc& desc = Desc(node);
    uint64_t bytes = uint64_t{desc.fb_width} * desc.fb_height; // two 32-bit factors: exact
    if (__builtin_mul_overflow(bytes, uint64_t{format.num_components}, &bytes) ||
        __builtin_mul_overflow(bytes, BytesPerComponent(format.type), &bytes) || bytes > SIZE_MAX)
        KZR_FB_THROW(KZR_ERROR_INVALID_PARAMETER, "frame buffer size does not fit in 64 bits",
                     const_cast<SGNode*>(node));
    return static_cast<size_t>(bytes);
}

// True when there is a buffer to write into; a buffer smaller than `needed` fails with an empty
// message and receives nothing.
bool BufferReady(size_t needed, size_t size, const void* data)
{
    if (!data)
        return false;
    if (size < needed)
        KZR_FB_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
    return true;
}

// Answers a query with `count` bytes at `value`.
void Answer(const void* value, size_t count, size_t size, void* data, size_t* sizeRet)
{
    if (BufferReady(count, size, data))
        std::memcpy(data, value, count);
    StoreInfoSize(count, sizeRet);
}

// The engine that answers for the frame buffers of a context, held alive by `holder` while the
// caller uses it. A holder without an engine fails, naming `object`; a context without a holder
// fails with the scene graph's "Property not found".
ObRenderer* ActiveEngine(const SGNode* contextNode, SGRendererHolder& holder, SGNode* object)
{
    holder = contextNode->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
    if (!holder || !holder->renderer)
        KZR_FB_THROW(KZR_ERROR_INVALID_OBJECT, kNoEngine, object);
    return holder->renderer;
}

} // namespace

kzr_status KzrContext::kzrFrameBufferGetInfo_impl(kzr_framebuffer_t frame_buffer, kzr_framebuffer_info key,
                                                  size_t size, void* data, size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireFrameBuffer(frame_buffer);
        switch (key) {
        case KZR_FRAMEBUFFER_FORMAT:
            Answer(&Format(node), sizeof(kzr_framebuffer_format), size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_FRAMEBUFFER_DESC:
            Answer(&Desc(node), sizeof(kzr_framebuffer_desc), size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_FRAMEBUFFER_UNIQUE_ID:
            Answer(&node->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID), sizeof(SGUInt), size, data,
                   size_ret);
            return KZR_SUCCESS;
        case KZR_FRAMEBUFFER_LPE:
        case KZR_FRAMEBUFFER_NAME: {
            const SGString& text = node->properties.GetProperty<SGString>(key);
            Answer(text.c_str(), text.size() + 1, size, data, size_ret);
            return KZR_SUCCESS;
        }
        case KZR_FRAMEBUFFER_DATA: {
            // The size answers for every format; only the engines' half and float formats can
            // be read back.
            const size_t needed = PixelBytes(node);
            if (BufferReady(needed, size, data)) {
                const uint32_t type = Format(node).type;
                if (type != KZR_COMPONENT_TYPE_FLOAT16 && type != KZR_COMPONENT_TYPE_FLOAT32)
                    KZR_FB_THROW(KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, kUnsupportedPixelFormat, node);
                SGRendererHolder holder;
                ActiveEngine(contextNode, holder, node)->FrameBufferGetData(node, data);
            }
            StoreInfoSize(needed, size_ret);
            return KZR_SUCCESS;
        }
        default: {
            // Keys the core does not know are the engine's to answer.
            SGRendererHolder holder;
            ObRenderer* engine = ActiveEngine(contextNode, holder, node);
            const size_t needed = engine->GetInfoSize(node, key);
            if (BufferReady(needed, size, data))
                engine->GetInfo(node, key, data, size);
            StoreInfoSize(needed, size_ret);
            return KZR_SUCCESS;
        }
        }
    });
}

kzr_status KzrContext::kzrFrameBufferClear_impl(kzr_framebuffer_t frame_buffer)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireFrameBuffer(frame_buffer);
        SGRendererHolder holder;
        ActiveEngine(contextNode, holder, node)->FrameBufferClear(node);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrFrameBufferFillWithColor_impl(kzr_framebuffer_t frame_buffer, kzr_float r, kzr_float g,
                                                        kzr_float b, kzr_float a)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireFrameBuffer(frame_buffer);
        SGRendererHolder holder;
        ActiveEngine(contextNode, holder, node)->FrameBufferClearWithColor(node, Kaltor::float3(r, g, b, a));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrFrameBufferSaveToFile_impl(kzr_framebuffer_t frame_buffer, const char* path)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireFrameBuffer(frame_buffer);
        const kzr_framebuffer_desc desc = Desc(node);
        (void)Format(node); // a frame buffer without a format is refused before the engine is asked
        FrameBufferPixels pixels(desc);
        SGRendererHolder holder;
        ActiveEngine(contextNode, holder, node)->FrameBufferGetData(node, pixels.Data());
        // The engine has been asked even when the extension turns out to name no file kind.
        SaveFrameBufferToFile(pixels, path);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrFrameBufferSaveToFileEx_impl(kzr_framebuffer_t* frame_buffers, kzr_uint count,
                                                       const char* path, const void* extra)
{
    return RunOperation([&]() -> kzr_status {
        if (extra)
            KZR_FB_THROW(KZR_ERROR_INVALID_PARAMETER, "param must be NULL", nullptr);
        // Only OpenEXR holds layers: any other file is the first frame buffer alone.
        if (!IsLayeredFilePath(path))
            return kzrFrameBufferSaveToFile_impl(frame_buffers[0], path);

        // Every handle is checked before the engine is asked for any pixels.
        for (kzr_uint i = 0; i < count; ++i)
            RequireOwned(RequireFrameBuffer(frame_buffers[i]));
        SGNode* first = AsNode(frame_buffers[0]);
        FrameBufferLayers layers(Format(first), Desc(first));
        SGRendererHolder holder;
        ObRenderer* engine = nullptr;
        for (kzr_uint i = 0; i < count; ++i) {
            SGNode* node = AsNode(frame_buffers[i]);
            float* pixels = layers.AddLayer(Format(node), Desc(node),
                                            node->properties.GetProperty<SGString>(KZR_OBJECT_NAME));
            if (!engine)
                engine = ActiveEngine(contextNode, holder, node);
            engine->FrameBufferGetData(node, pixels);
        }
        layers.Save(path);
        return KZR_SUCCESS;
    });
}

// The light path expression is stored as given; the engine parses and
// validates it when it hears of the change.
kzr_status KzrContext::kzrFrameBufferSetLPE_impl(kzr_framebuffer_t frame_buffer, const char* lpe)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireNode(frame_buffer, NodeTypes::FrameBuffer);
        if (!lpe)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null text", node);
        StoreAndNotify(node, KZR_FRAMEBUFFER_LPE, SGString(lpe));
        return KZR_SUCCESS;
    });
}
