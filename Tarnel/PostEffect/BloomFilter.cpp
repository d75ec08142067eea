#include "PostEffect/BloomFilter.h"

#include "FrameBuffer/FrameBufferBase.h"
#include "EngineBase/KernelSettings.h"

#include <Base/Array.h>
#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Math/Half.h>
#include <Math/VectorMath.h>

#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tarnel
{
namespace
{
// sqrt(2 pi) as the host pass writes it.
constexpr float kSqrt2Pi = 2.5066283f;

// A host image of n float4 pixels, or a failed run.
void sizeBloomImage(Array<float4, 0>& image, uint64_t n)
{
    TN_ASSERT(image.setSize(n, false), "host memory allocation failed", PostEffectBase::kErrorFailed);
}

// The host window of a pass at position c with radius r along an extent of
// n: [trunc(c - r), trunc(c + r)] held inside [0, n - 1], in floats first so
// that a huge radius converts nothing out of range.
void hostWindow(int c, float r, int n, int& lo, int& hi)
{
    const float l = std::trunc(static_cast<float>(c) - r);
    const float h = std::trunc(static_cast<float>(c) + r);
    lo = l > 0.f ? static_cast<int>(l) : 0;
    hi = h < static_cast<float>(n - 1) ? static_cast<int>(h) : n - 1;
}

// Waits for the device when it leaves scope, so that the work buffer,
// destroyed after it, is not freed under a running kernel.
struct DeviceWait
{
    const kvn::Device* device;
    ~DeviceWait() { device->waitForCompletion(); }
};
} // namespace

void BloomFilter::set(const char* name, float* value)
{
    if (!value || !name || !std::isfinite(*value)) return;
    if (std::strcmp(name, "radius") == 0)
        m_radius = std::max(*value, 0.f);
    else if (std::strcmp(name, "threshold") == 0)
        m_threshold = *value;
    else if (std::strcmp(name, "weight") == 0)
        m_weight = std::max(*value, 0.f);
}

void BloomFilter::exec(const Option& option)
{
    TN_ASSERT(m_src && m_dst, "post effect frame buffer is 0", kErrorNullPointer);
    if (m_src->getWidth() != m_dst->getWidth() || m_src->getHeight() != m_dst->getHeight())
    {
        LogWriter::getInstance().print(LOG_ERROR, "%s\n", kSizeMessage);
        return;
    }
    if (isHostRun(m_src, m_dst))
        BloomFilterCPUImpl::exec(*this, option);
    else
        execOnDevice(option);
}

void BloomFilter::execOnDevice(const Option& option) const
{
    std::string vertical = KernelSettings::s_clCompileOption;
    vertical += formatDefine(m_src, true);
    std::string horizontal = vertical;
    vertical += " -D PARAM_RGB16_DST_FRAMEBUFFER";
    horizontal += formatDefine(m_dst, false);
    horizontal += " -D PARAM_RGB16_ORG_FRAMEBUFFER";

    const int2 size = m_dst->getSize();
    if (size.x <= 0 || size.y <= 0) return;
    kvn::Device* device = option.m_device;
    TN_ASSERT(device != nullptr, "device is 0", kErrorNullPointer);

    kvn::Buffer<half> work;
    work.allocate(device, 3 * static_cast<int64_t>(size.x) * size.y, kvn::BufferBase::BUFFER_DEFAULT, 0);
    TN_ASSERT(work.isAllocated(), "bloom work buffer could not be allocated", kErrorFailed);
    const DeviceWait wait{device};

    const float4 params = {m_radius, m_threshold, m_weight, 0.f};
    const KernelConst consts[] = {{&params, sizeof(params)}};
    const kvn::BufferInfo pass0[] = {{kernelBuffer(m_src), 0}, {&work, 0}};
    launchPostKernel(option, kVerticalKernel, vertical, pass0, 2, consts, 1);
    const kvn::BufferInfo pass1[] = {{&work, 0}, {kernelBuffer(m_src), 0}, {kernelBuffer(m_dst), 0}};
    launchPostKernel(option, kHorizontalKernel, horizontal, pass1, 3, consts, 1);
}

void BloomFilterCPUImpl::exec(const BloomFilter& filter, const PostEffectBase::Option&)
{
    FrameBufferBase* srcFb = filter.m_src;
    FrameBufferBase* dstFb = filter.m_dst;
    const int w = srcFb->getWidth(), h = srcFb->getHeight();
    const int dw = dstFb->getWidth(), dh = dstFb->getHeight();
    if (w <= 0 || h <= 0) return;
    const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    const float r = static_cast<float>(w) * filter.m_radius;

    Array<float4, 0> S;
    sizeBloomImage(S, n);
    srcFb->read(0, w, 0, h, &S.getPtr()->x);
    if (r <= 0.5f)
    {
        dstFb->write(0, dw, 0, dh, &S.getPtr()->x);
        return;
    }
    Array<float4, 0> H, O;
    sizeBloomImage(H, static_cast<uint64_t>(dw) * static_cast<uint64_t>(dh));
    sizeBloomImage(O, static_cast<uint64_t>(dw) * static_cast<uint64_t>(dh));

    const float sigma = r / 3.f;
    const float norm = 1.f / (sigma * kSqrt2Pi);
    // Offsets never pass the longer side, however large the radius.
    const int taps = static_cast<int>(std::min(std::ceil(r), static_cast<float>(std::max(w, h))));
    Array<float, 0> W;
    TN_ASSERT(W.setSize(static_cast<uint64_t>(taps) + 1, false), "host memory allocation failed",
              PostEffectBase::kErrorFailed);
    for (int i = 0; i <= taps; ++i) W[i] = PostMath::postBloomTap(static_cast<float>(i), sigma);

    // Pixels below the threshold take part as black: zeroed once here, so
    // that the horizontal pass is a plain convolution.
    const float threshold = filter.m_threshold;
    for (uint64_t i = 0; i < n; ++i)
        O[i] = PostMath::postBloomBright(S[i], threshold) ? S[i] : float4{0.f, 0.f, 0.f, 0.f};
    for (int y = 0; y < h; ++y)
    {
        const float4* row = O.getPtr() + static_cast<int64_t>(y) * w;
        for (int x = 0; x < w; ++x)
        {
            int lo = 0, hi = 0;
            hostWindow(x, r, w, lo, hi);
            float4 sum = {0.f, 0.f, 0.f, 0.f};
            for (int k = lo; k <= hi; ++k) sum += row[k] * W[std::abs(x - k)];
            H[static_cast<uint64_t>(y) * w + x] = sum * norm;
        }
    }
    // Vertical pass row by row: each output row gathers the rows of its
    // window in order, so every pixel sums its taps from the top down.
    const float scale = filter.m_weight * norm;
    for (int y = 0; y < h; ++y)
    {
        int lo = 0, hi = 0;
        hostWindow(y, r, h, lo, hi);
        float4* out = O.getPtr() + static_cast<int64_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = {0.f, 0.f, 0.f, 0.f};
        for (int k = lo; k <= hi; ++k)
        {
            const float4* in = H.getPtr() + static_cast<int64_t>(k) * w;
            const float tap = W[std::abs(y - k)];
            for (int x = 0; x < w; ++x) out[x] += in[x] * tap;
        }
        const float4* source = S.getPtr() + static_cast<int64_t>(y) * w;
        for (int x = 0; x < w; ++x)
        {
            out[x] = out[x] * scale + source[x];
            out[x].w = 1.f;
        }
    }
    dstFb->write(0, dw, 0, dh, &O.getPtr()->x);
}
} // namespace Tarnel
