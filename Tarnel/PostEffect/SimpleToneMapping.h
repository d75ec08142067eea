#pragma once

// Tarnel::SimpleToneMapping (post-effect kind 5): a display adjustment of
// frame buffers that already hold normalised colour. It stretches the colour
// around middle grey by the contrast, scales it by 2^exposure and can pass it
// through a filmic curve; alpha becomes 1. Source and destination must have
// the same size.
#include "PostEffect/PostEffectBase.h"

namespace Tarnel
{
class SimpleToneMapping : public PostEffectBase
{
public:
    TN_DECLARE_ALLOCATOR(SimpleToneMapping)
    static constexpr const char* kKernelName = "SimpleToneMappingKernel";

    // "exposure", "contrast" and "tonemap" (on when the value truncated toward
    // zero is not 0); other names and a null value change nothing.
    void set(const char* name, float* value) override;
    void exec(const Option& option) override;

    // The filmic curve: r, g, b raised to at least 0, mapped and clamped to
    // [0, 1]; alpha 0.
    static float4 acesFilm(const float4& x);
    // The adjustment of one pixel with the current parameters.
    float4 apply(const float4& s) const;

    float m_exposure = 0.f;
    float m_contrast = 1.f;
    int32_t m_tonemap = 0;
};
} // namespace Tarnel
