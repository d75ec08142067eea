#pragma once

// Tarnel::ToneMappingGpu: the tone mapper of engines with devices. The
// operators without a statistic run one per-pixel kernel; auto linear, max
// white and Reinhard 2002 copy the weighted pixels into a power-of-two work
// buffer, reduce it on the device in groups of 256 (512 entries per group),
// combine the few partial results on the host, then run the per-pixel
// kernel. The two work buffers are kept between runs and only grow. A host
// frame buffer on either side is mapped on the host as the CPU tone mapper
// maps it.
#include "PostEffect/ToneMappingBase.h"

namespace Tarnel
{
class ToneMappingGpu : public ToneMappingBase
{
public:
    TN_DECLARE_ALLOCATOR(ToneMappingGpu)

    ~ToneMappingGpu() override;
    void exec(const Option& option) override;

    // The work length for n pixels: the smallest power of two >= n, at least 512.
    static int64_t workLength(int64_t n);

    kvn::Buffer<float4>* m_workBuffer = nullptr;
    kvn::Buffer<float4>* m_reduceBuffer = nullptr;
};

// A float4 buffer on device with at least count elements: buffer itself
// when it already qualifies, else buffer (or a new one, when it is null or on
// another device, which is then destroyed) with fresh memory for exactly
// count elements. A failed allocation leaves the buffer without memory.
kvn::Buffer<float4>* resizeToneMapWorkBuffer(const kvn::Device* device, kvn::Buffer<float4>* buffer, int count);

namespace ToneMapImpl
{
// One run of mapper's operator from source into destination on the run
// record's device; gamma goes to the kernels (the tone mapper passes 1).
void ToneMapFuncGpu(const ToneMappingGpu* mapper, const FrameBufferBase* source, const FrameBufferBase* destination,
                    const PostEffectBase::Option& option, float gamma);
} // namespace ToneMapImpl
} // namespace Tarnel
