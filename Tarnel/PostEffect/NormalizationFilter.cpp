/*
 * Runs both effects through the base class's host or device path, after a size check that lets one
 * index serve source and destination. On the host the output channel picks the formula at run
 * time; on the device it picks a define, so the kernel is built per channel.
 */
#include "PostEffect/NormalizationFilter.h"

#include "FrameBuffer/FrameBufferBase.h"
#include "PostEffect/NormalizationMath.h"

namespace Tarnel
{
namespace
{
// The variance is taken from the pixel as read, as the kernel does, so that
// both paths give the same image also in sparse blocks.
void normalizeOnHost(const PostEffectBase::HostImages& im, const PostEffectBase::Option& option)
{
    const int64_t n = static_cast<int64_t>(im.dstSize.x) * im.dstSize.y;
    if (option.m_aov == AOV_VARIANCE)
    {
        for (int64_t i = 0; i < n; ++i) im.dst[i] = Normalization::variance(im.src[i]);
        return;
    }
    const bool depth = option.m_aov == AOV_DEPTH;
    Normalization::forEachNormalized(im.src, im.srcSize, [&](int x, int y, float4 p) {
        // Decoding follows the division by weight, because the mean is taken over logarithms: in a
        // block of weight 2 pixels, a sum of 6 gives 3 and then 2^3 = 8.
        if (depth)
            p = Normalization::decodeDepth(p);
        else
            p.w = 1.f;
        im.dst[static_cast<int64_t>(y) * im.dstSize.x + x] = p;
    });
}

void shadowOnHost(const PostEffectBase::HostImages& im, const PostEffectBase::Option&)
{
    const int64_t n = static_cast<int64_t>(im.dstSize.x) * im.dstSize.y;
    for (int64_t i = 0; i < n; ++i) im.dst[i] = Normalization::shadow(im.src[i]);
}
} // namespace

const char* NormalizationFilterGpu::channelDefines(AOVChannel aov)
{
    // The leading space matters, as the text is appended directly to the other options.
    if (aov == AOV_DEPTH) return " -D POSTEFFECT_AOV_DEPTH";
    if (aov == AOV_VARIANCE) return " -D AOV_VARIANCE";
    return "";
}

void NormalizationFilterGpu::exec(const Option& option)
{
    requireLinkedEqualSizes();
    if (isHostRun(m_src, m_dst))
        runOnHost(option, normalizeOnHost);
    else
        runOnDevice(option, kKernelName, channelDefines(option.m_aov));
}

void NormalizationFilterShadow::exec(const Option& option)
{
    requireLinkedEqualSizes();
    if (isHostRun(m_src, m_dst))
        runOnHost(option, shadowOnHost);
    else
        runOnDevice(option, kKernelName, "");
}
} // namespace Tarnel
