#pragma once

// The two normalisation post effects. NormalizationFilterGpu (kind 2) turns
// an accumulation frame buffer (sums in x, y, z, weight in w) into
// displayable values, filling sparse pixels from their 4 x 4 block, and
// decodes the depth and variance outputs; NormalizationFilterShadow (kind 6)
// turns the shadow-catcher sums into a grey opacity. Neither has parameters.
// Source and destination must have the same size.
#include "PostEffect/PostEffectBase.h"

namespace Tarnel
{
class NormalizationFilterGpu : public PostEffectBase
{
public:
    TN_DECLARE_ALLOCATOR(NormalizationFilterGpu)
    static constexpr const char* kKernelName = "NormalizationKernel";

    void exec(const Option& option) override;
    // The effect's own defines for an output channel.
    static const char* channelDefines(AOVChannel aov);
};

class NormalizationFilterShadow : public PostEffectBase
{
public:
    TN_DECLARE_ALLOCATOR(NormalizationFilterShadow)
    static constexpr const char* kKernelName = "NormalizationShadowKernel";

    void exec(const Option& option) override;
};
} // namespace Tarnel
