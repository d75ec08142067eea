#pragma once

// Tarnel::GammaCorrectionFilterGpu (post-effect kind 4): applies the run
// record's display gamma, r, g and b raised to 1 / gamma (unchanged for
// gamma 1), alpha passing through. It has no parameters.
#include "PostEffect/PostEffectBase.h"

namespace Tarnel
{
class GammaCorrectionFilterGpu : public PostEffectBase
{
public:
    TN_DECLARE_ALLOCATOR(GammaCorrectionFilterGpu)
    static constexpr const char* kKernelName = "GammaCorrectionKernel";

    void exec(const Option& option) override;
};
} // namespace Tarnel
