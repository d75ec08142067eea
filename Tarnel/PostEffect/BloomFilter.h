#pragma once

// Tarnel::BloomFilter (post-effect kind 7): a soft glow around bright
// pixels. Source pixels whose brightest colour channel reaches the threshold
// are blurred with a separable Gaussian of radius r = width * radius pixels
// (deviation r / 3); the blur, scaled by the weight, is added to the source.
// Source and destination must have the same size: otherwise the run logs
// why and writes nothing.
//
// Both frame buffers on the device: two PostKernels kernels (a vertical pass
// into a work buffer of three halves per pixel, then a horizontal pass that
// adds the source), alpha set to 1. Otherwise BloomFilterCPUImpl on the host,
// horizontal pass first. The paths differ in their tap windows: the device
// takes the offsets |j| < r, the host the window trunc(x - r) .. trunc(x + r),
// and for r <= 0.5 the host copies the source unchanged.
#include "PostEffect/PostEffectBase.h"

namespace Tarnel
{
class BloomFilter : public PostEffectBase
{
public:
    TN_DECLARE_ALLOCATOR(BloomFilter)
    static constexpr const char* kVerticalKernel = "Bloom0FilterKernel";
    static constexpr const char* kHorizontalKernel = "Bloom1FilterKernel";
    static constexpr const char* kSizeMessage = "input output buffer has different size. please set same size.";

    // "radius" (held at 0 or more), "threshold", "weight" (held at 0 or
    // more). A null, NaN or infinite value, or another name, changes nothing.
    void set(const char* name, float* value) override;
    void exec(const Option& option) override;

    float m_radius = 0.1f;
    float m_threshold = 1.f;
    float m_weight = 0.1f;

private:
    void execOnDevice(const Option& option) const;
};

class BloomFilterCPUImpl
{
public:
    // The host path of a bloom run; option is not used.
    static void exec(const BloomFilter& filter, const PostEffectBase::Option& option);
};
} // namespace Tarnel
