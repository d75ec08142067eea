#pragma once

// The frame buffers of a square render through the public interface: a
// float RGBA colour buffer set as the colour AOV and, on request, a second
// one to resolve it into; the context's owner keeps both.
#include <Kaltor.h>

#include "KzrCheck.h"
#include "SampleContext.h"

#include <cstdint>

namespace benchsample
{
struct ColourTargets
{
    kzr_framebuffer_t colour = nullptr;
    kzr_framebuffer_t display = nullptr;
};

inline ColourTargets colourTargets(sample::SampleContext& owner, uint32_t side, bool display)
{
    const kzr_context_t context = owner.get();
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {side, side};
    ColourTargets t;
    KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &t.colour));
    owner.keep(t.colour);
    if (display)
    {
        KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &t.display));
        owner.keep(t.display);
    }
    KZR_CHECK(context, kzrContextSetAOV(context, KZR_AOV_COLOR, t.colour));
    return t;
}
} // namespace benchsample
