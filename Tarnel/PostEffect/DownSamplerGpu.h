#pragma once

// Tarnel::DownSamplerGpu (post-effect kind 1): reduces an image by an integer
// factor. Destination pixel (x, y) is the mean, all four channels, of the
// source pixels in the s x s block at (x s, y s) that lie inside the source;
// (0, 0, 0, 1) when none does (so also for a scale below 1). The caller sizes
// the destination (source size / s for a whole reduction).
#include "PostEffect/PostEffectBase.h"

namespace Tarnel
{
class DownSamplerGpu : public PostEffectBase
{
public:
    TN_DECLARE_ALLOCATOR(DownSamplerGpu)
    static constexpr const char* kKernelName = "DownSampleKernel";

    // "downsample.scale": the factor (truncated); a null value or another
    // name changes nothing.
    void set(const char* name, float* value) override;
    void exec(const Option& option) override;

    // The mean of the block of destination pixel (x, y) in a row-major image.
    static float4 blockMean(const float4* src, int2 srcSize, int x, int y, int32_t scale);

    int32_t m_scale = 1;
};
} // namespace Tarnel
