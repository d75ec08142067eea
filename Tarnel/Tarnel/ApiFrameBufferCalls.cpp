// Frame-buffer calls of the interface: clearing, reading, filling and saving
// pixels, and resolving a render result through the render context's post
// effects.
#include <cstdio>
#include <memory>

#include <Base/Allocator.h>
#include <Image/ImageIo.h>
#include <Profiling/ProfLogger.h>

#include "FrameBuffer/FrameBufferBase.h"
#include "PostEffect/NormalizationFilter.h"
#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ResolveImpl.h"

namespace Tarnel
{
namespace
{
FrameBufferBase* asFrameBuffer(Node* node)
{
    return dynamic_cast<FrameBufferBase*>(node);
}

// A frame-buffer operation its device could not carry out: the device code
// stored why; should nothing have been stored, the failure still leaves a
// code, never a success.
void failedOnDevice(const char* operation)
{
    if (s_error.m_code != TN_NO_ERROR)
        return;
    s_error.m_code = 1;
    std::snprintf(s_error.m_message, sizeof s_error.m_message, "frame buffer %s failed on its device", operation);
}
} // namespace

void Api::clearFrameBuffer(Node* node)
{
    apiEntryVoid([&] {
        if (FrameBufferBase* frameBuffer = asFrameBuffer(node); frameBuffer && !frameBuffer->clear())
            failedOnDevice("clear");
    });
}

void Api::readFrameBuffer(Node* node, int x0, int x1, int y0, int y1, float* out)
{
    apiEntryVoid([&] {
        FrameBufferBase* frameBuffer = asFrameBuffer(node);
        if (!frameBuffer || !out)
            return;
        // A rectangle outside the frame buffer would read outside its pixels,
        // and a frame buffer without pixels has nothing to give: either is a
        // failed read, never a success with nothing written.
        if (frameBuffer->getPixelCount() == 0 || !frameBuffer->rectInside(x0, x1, y0, y1))
        {
            s_error.m_code = 4;
            std::snprintf(s_error.m_message, sizeof s_error.m_message,
                          "frame buffer of %d x %d pixels holds no rectangle [%d, %d) x [%d, %d)",
                          frameBuffer->getWidth(), frameBuffer->getHeight(), x0, x1, y0, y1);
            return;
        }
        ProfLogger scope(m_impl ? m_impl->getProfData() : nullptr, "readFb");
        if (!frameBuffer->read(x0, x1, y0, y1, out))
            failedOnDevice("read");
    });
}

void Api::fillFrameBuffer(Node* node, const float* data, int pixelCount)
{
    apiEntryVoid([&] {
        FrameBufferBase* frameBuffer = asFrameBuffer(node);
        if (!frameBuffer || !data || pixelCount < 0 || frameBuffer->getPixelCount() == 0 ||
            frameBuffer->getPixelCount() != static_cast<uint64_t>(pixelCount))
            return;
        if (!frameBuffer->write(0, frameBuffer->getWidth(), 0, frameBuffer->getHeight(), data))
            failedOnDevice("write");
    });
}

void Api::writeFrameBuffer(Node* node, const char* path)
{
    apiEntryVoid([&] {
        FrameBufferBase* frameBuffer = asFrameBuffer(node);
        if (!frameBuffer || !path)
            return;
        const uint64_t count = frameBuffer->getPixelCount();
        std::unique_ptr<float4[]> pixels(new float4[count ? count : 1]);
        // Pixels the device did not give are not saved as an image.
        if (count && !frameBuffer->read(0, frameBuffer->getWidth(), 0, frameBuffer->getHeight(), &pixels[0].x))
        {
            failedOnDevice("read");
            return;
        }
        ImageIo::getInstance()->write(path, pixels.get(), frameBuffer->getSize());
    });
}

void Api::resolve(Node* sourceNode, Node* destinationNode, AOVChannel channel)
{
    s_error.clear();
    if (channel == AOV_SHADOW_CATCHER)
    {
        resolveImpl<NormalizationFilterShadow>(sourceNode, destinationNode, m_impl, AOV_MAX);
        return;
    }
    bool normalizeOnly = false;
    apiEntryVoid([&] {
        ProfLogger scope(m_impl ? m_impl->getProfData() : nullptr, "resolve");
        FrameBufferBase* source = asFrameBuffer(sourceNode);
        FrameBufferBase* destination = asFrameBuffer(destinationNode);
        RenderContextNode* context = m_impl ? m_impl->getCurrentRenderContext() : nullptr;
        if (!source || !destination || !context)
        {
            s_error.m_code = 1;
            return;
        }
        Array<PostEffectBase*>& effects = context->getPostEffects();
        if (effects.isEmpty())
        {
            // Nothing to apply: the destination still gets the displayable
            // (normalised) source rather than being left stale.
            normalizeOnly = true;
            return;
        }
        InteropScope interop(destination);
        const PostEffectBase::Option option = postEffectOptions(*m_impl, *context, channel);
        // The caller links the intermediate buffers with "in" and "out".
        effects[0]->m_src = source;
        effects[effects.getSize() - 1]->m_dst = destination;
        for (PostEffectBase* effect : effects)
        {
            if (!effect || !effect->m_src || !effect->m_dst)
            {
                s_error.m_code = 4;
                return;
            }
            effect->exec(option);
        }
    });
    if (normalizeOnly)
        resolveImpl<NormalizationFilterGpu>(sourceNode, destinationNode, m_impl, channel);
}

void Api::resolveNormalizeOnly(Node* sourceNode, Node* destinationNode, AOVChannel channel)
{
    if (channel == AOV_SHADOW_CATCHER)
        resolveImpl<NormalizationFilterShadow>(sourceNode, destinationNode, m_impl, AOV_MAX);
    else
        resolveImpl<NormalizationFilterGpu>(sourceNode, destinationNode, m_impl, channel);
}
} // namespace Tarnel
