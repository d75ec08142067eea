/*
 * Hands the run record's gamma to a per-pixel function, on the host when either frame buffer lives
 * there, and otherwise as the single constant that follows the two sizes in the kernel's
 * arguments.
 */
#include "PostEffect/GammaCorrectionFilterGpu.h"

#include <Base/Error.h>

namespace Tarnel
{
void GammaCorrectionFilterGpu::exec(const Option& option)
{
    TN_ASSERT(m_src && m_dst, "post effect frame buffer is 0", kErrorNullPointer);
    const float gamma = option.m_gamma;
    if (isHostRun(m_src, m_dst))
    {
        runOnHost(option, [gamma](const HostImages& im, const Option&) {
            mapPixelsOnHost(im, [gamma](const float4& p) { return PostMath::applyGammaCorrection(gamma, p); });
        });
        return;
    }
    const KernelConst consts[] = {{&gamma, sizeof(gamma)}};
    runOnDevice(option, kKernelName, "", consts, 1);
}
} // namespace Tarnel
