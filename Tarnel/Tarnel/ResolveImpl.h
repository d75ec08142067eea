#pragma once

// One normalisation pass from a source frame buffer into a destination of the
// same size, outside the render context's post-effect chain: the shadow
// catcher's resolve (NormalizationFilterShadow) and the normalise-only resolve
// (NormalizationFilterGpu). Reports through the engine error record like every
// interface call: code 1 for wrong or differently sized nodes or no current
// render context, an effect's failure as its code.
#include "FrameBuffer/FrameBufferBase.h"
#include "PostEffect/NormalizationFilter.h"
#include "Renderer/RenderContextNode.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ApiNodes.h"

namespace Tarnel
{
// The run record of the post effects: the first device (null on the CPU),
// the render context's display gamma and the channel being resolved.
inline PostEffectBase::Option postEffectOptions(const ApiImpl& impl, const RenderContextNode& context,
                                                AOVChannel channel)
{
    PostEffectBase::Option option;
    const DeviceList& devices = impl.getDevices();
    option.m_device = devices.isEmpty() ? nullptr : devices[0];
    option.m_gamma = context.getGlobalOptions().m_displayGamma;
    option.m_aov = channel;
    return option;
}

// Holds a frame buffer's interop buffer for one scope, also when the work
// inside throws.
class InteropScope
{
public:
    explicit InteropScope(FrameBufferBase* frameBuffer) : m_frameBuffer(frameBuffer)
    {
        m_frameBuffer->acquireInteropBuffer();
    }
    ~InteropScope() { m_frameBuffer->releaseInteropBuffer(); }
    InteropScope(const InteropScope&) = delete;
    InteropScope& operator=(const InteropScope&) = delete;

private:
    FrameBufferBase* m_frameBuffer;
};

template <class Filter>
void resolveImpl(Node* sourceNode, Node* destinationNode, ApiImpl* impl, AOVChannel channel)
{
    apiEntryVoid([&] {
        auto* source = dynamic_cast<FrameBufferBase*>(sourceNode);
        auto* destination = dynamic_cast<FrameBufferBase*>(destinationNode);
        RenderContextNode* context = impl ? impl->getCurrentRenderContext() : nullptr;
        if (!source || !destination || !context || source->getSize().x != destination->getSize().x ||
            source->getSize().y != destination->getSize().y)
        {
            s_error.m_code = 1;
            return;
        }
        InteropScope interop(destination);
        const PostEffectBase::Option option = postEffectOptions(*impl, *context, channel);
        NodeRef<Filter> filter(new Filter);
        filter->m_src = source;
        filter->m_dst = destination;
        filter->exec(option);
    });
}
} // namespace Tarnel
