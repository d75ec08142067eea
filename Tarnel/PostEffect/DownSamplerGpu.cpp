#include "PostEffect/DownSamplerGpu.h"

#include "FrameBuffer/FrameBufferBase.h"

#include <Base/Error.h>

#include <algorithm>
#include <cstring>

namespace Tarnel
{
void DownSamplerGpu::set(const char* name, float* value)
{
    if (!value || !name) return;
    if (std::strcmp(name, "downsample.scale") == 0) m_scale = truncateParam(*value);
}

float4 DownSamplerGpu::blockMean(const float4* src, int2 srcSize, int x, int y, int32_t scale)
{
    if (scale < 1) return PostMath::postOutsideSource();
    // 64-bit block corners: x * scale may pass the 32-bit range.
    const int64_t x0 = static_cast<int64_t>(x) * scale, y0 = static_cast<int64_t>(y) * scale;
    const int64_t x1 = std::min<int64_t>(x0 + scale, srcSize.x), y1 = std::min<int64_t>(y0 + scale, srcSize.y);
    if (x0 >= x1 || y0 >= y1) return PostMath::postOutsideSource();
    // Rows from the top, left to right: the kernel's order.
    float4 sum = {0.f, 0.f, 0.f, 0.f};
    for (int64_t j = y0; j < y1; ++j)
        for (int64_t i = x0; i < x1; ++i) sum += src[j * srcSize.x + i];
    return sum / static_cast<float>((x1 - x0) * (y1 - y0));
}

void DownSamplerGpu::exec(const Option& option)
{
    TN_ASSERT(m_src && m_dst, "post effect frame buffer is 0", kErrorNullPointer);
    const int32_t s = m_scale;
    if (isHostRun(m_src, m_dst))
    {
        runOnHost(option, [s](const HostImages& im, const Option&) {
            for (int y = 0; y < im.dstSize.y; ++y)
                for (int x = 0; x < im.dstSize.x; ++x)
                    im.dst[static_cast<int64_t>(y) * im.dstSize.x + x] = blockMean(im.src, im.srcSize, x, y, s);
        });
        return;
    }
    // The reduced source size goes along for the kernel's signature; with a
    // scale of 0 there is nothing to divide by and it is sent as 0.
    const int2 srcSize = m_src->getSize();
    const int2 reduced = s != 0 ? int2{srcSize.x / s, srcSize.y / s} : int2{0, 0};
    const KernelConst consts[] = {{&reduced, sizeof(reduced)}, {&s, sizeof(s)}};
    runOnDevice(option, kKernelName, "", consts, 2);
}
} // namespace Tarnel
