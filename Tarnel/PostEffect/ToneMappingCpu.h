#pragma once

// Tarnel::ToneMappingCpu: the tone mapper of engines without devices. It
// works on the host whatever the frame buffers are: the statistic of the
// operator is gathered on the calling thread, then the pixels are mapped in
// one OpenMP parallel loop. The exponential operator is device-only; here it
// maps as operator 0.
#include "PostEffect/ToneMappingBase.h"

namespace Tarnel
{
class ToneMappingCpu : public ToneMappingBase
{
public:
    TN_DECLARE_ALLOCATOR(ToneMappingCpu)

    void exec(const Option& option) override;

    // Maps a row-major image of n accumulated pixels into out with the
    // operator and parameters of mapper (m_type must be 0 to 6).
    static void mapImage(const ToneMappingBase& mapper, const float4* in, float4* out, int64_t n, float gamma);
};
} // namespace Tarnel
