// The frame merge of the multi-device world: after the render jobs of a
// frame, one output channel of every strip is gathered on the merge device
// and added into a float4 frame buffer there. Strips of other devices are
// read back as half4 pixels into host staging, uploaded into one byte buffer
// on the merge device at the same offsets and added by "Merge16Kernel"; the
// merge device's own strip is added straight from its buffers.
#include "World/gpu/WorldRTMGpus.h"

#include <Profiling/ProfLogger.h>

#include "FrameBuffer/FrameBufferGpu.h"
#include "World/gpu/WorldRTGpu.h"
#include "World/gpu/WorldRTGpuImpl.h"
#include "kvn/DeviceUtils.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr int kMgmGroup = 8;
constexpr const char* kMgmOwnColourKernel = "MergeKernel";

int64_t mgmPixels(const int2& x, const int2& y)
{
    return int64_t(std::max(x.y - x.x, 0)) * std::max(y.y - y.x, 0);
}
} // namespace

template <typename Pixel, typename FrameBuffer>
void WorldRTMGpusImpl::postProcessImplGpu(const WorldRTMGpus* world, const int2& xRange, const int2& yRange,
                                          FrameBuffer* fb, bool copyFromHead, const char* kernelName,
                                          AOVChannel channel)
{
    constexpr int64_t px = sizeof(Pixel);
    ProfLogger scope(world->getProfile(), kernelName);
    const Array<WorldBase*>& worlds = world->getWorlds();
    const int n = static_cast<int>(worlds.getSize());
    const int2 size = fb->getSize();
    const int64_t s = int64_t(std::max(size.x, 0)) * std::max(size.y, 0);

    // Strip j's pixels and where they start, strips one after another.
    std::vector<int64_t> count(static_cast<size_t>(n)), offset(static_cast<size_t>(n));
    int64_t total = 0;
    for (int j = 0; j < n; ++j)
    {
        offset[size_t(j)] = total;
        count[size_t(j)] = mgmPixels(m_xRanges[j], m_yRanges[j]);
        total += count[size_t(j)];
    }
    // The strips may cover more than the frame buffer: staging holds them all.
    const int64_t bytes = px * std::max(s, total);
    if (total > INT_MAX || (uint64_t(bytes) > m_staging.getSize() && !m_staging.setSize(uint64_t(bytes), true))) return;

    ProfLogger gather(world->getProfile(), "Gather");
    kvn::Device* device = world->getDevice();
    if (!device || fb->getDevice() != device) return;
    auto* dst = fb->getBuffer();
    // Nothing to add into (an image-backed or unsized frame buffer).
    if (!dst || !dst->isAllocated() || dst->getSize() < s || s == 0) return;

    if (!m_mergeBuffer) m_mergeBuffer = std::make_unique<kvn::Buffer<char>>();
    if (m_mergeBuffer->getByteSize() < bytes)
    {
        const int32_t tag = m_mergeBuffer->m_tag;
        if (m_mergeBuffer->isAllocated())
        {
            m_mergeBuffer->release();
            device->waitForCompletion();
        }
        m_mergeBuffer->allocate(device, bytes, kvn::BufferBase::BUFFER_DEFAULT, tag);
    }
    const bool mergeReady = m_mergeBuffer->isAllocated() && m_mergeBuffer->getByteSize() >= bytes;

    {
        ProfLogger down(world->getProfile(), "Down");
        for (int j = 0; j < n; ++j)
            if (worlds[uint64_t(j)]->getDevice() != device && count[size_t(j)] > 0)
                worlds[uint64_t(j)]->readRenderBuffer(
                    reinterpret_cast<half4*>(m_staging.getPtr() + px * offset[size_t(j)]),
                    static_cast<int>(count[size_t(j)]), channel);
        for (WorldBase* w : worlds)
            if (w->getDevice()) kvn::DeviceUtils::flush(w->getDevice());
        for (WorldBase* w : worlds)
            if (w->getDevice()) kvn::DeviceUtils::waitForCompletion(w->getDevice());
    }
    if (mergeReady)
    {
        ProfLogger up(world->getProfile(), "Up");
        for (int j = 0; j < n; ++j)
            if (worlds[uint64_t(j)]->getDevice() != device && count[size_t(j)] > 0)
                device->copyH2D(m_mergeBuffer.get(), m_staging.getPtr() + px * offset[size_t(j)],
                                px * count[size_t(j)], px * offset[size_t(j)], nullptr);
        device->waitForCompletion();
    }

    for (int j = 0; j < n; ++j)
    {
        ProfLogger merge(world->getProfile(), "Merge");
        if (count[size_t(j)] == 0) continue;
        WorldBase* w = worlds[uint64_t(j)];
        kvn::BufferBase* src = nullptr;
        const char* name = kernelName;
        int srcOffset = 0;
        if (w->getDevice() == device)
        {
            const auto* gpu = dynamic_cast<const WorldRTGpu*>(w);
            if (!gpu) continue;
            if (channel == AOV_MAX)
            {
                src = gpu->getRenderBuffer();
                name = kMgmOwnColourKernel;
            }
            else if (channel >= 0 && channel < AOV_MAX)
                src = gpu->getAovBuffer(channel);
            // A strip the sub-world could not render holds nothing to add.
            const int64_t elementBytes = channel == AOV_MAX ? 16 : 8;
            if (!src || !src->isAllocated() || src->getByteSize() < elementBytes * count[size_t(j)]) continue;
        }
        else
        {
            if (!mergeReady) continue;
            src = m_mergeBuffer.get();
            srcOffset = static_cast<int>(offset[size_t(j)]);
        }
        const kvn::Kernel* kernel = WorldRTGpuImpl::getKernel(device, name);
        if (!kernel) continue;
        kvn::Launcher launcher(device, kernel);
        const kvn::BufferInfo buffers[] = {{src, 0}, {dst, 0}};
        launcher.setBuffers(buffers, 2);
        for (const int2& value : {m_xRanges[j], m_yRanges[j], xRange, yRange, size}) launcher.setConst(value);
        launcher.setConst(static_cast<int>(copyFromHead));
        launcher.setConst(srcOffset);
        float ms = 0.f;
        launcher.launch2D(m_xRanges[j].y - m_xRanges[j].x, m_yRanges[j].y - m_yRanges[j].x, kMgmGroup, kMgmGroup,
                          nullptr, ms);
    }
    device->waitForCompletion();
}

template void WorldRTMGpusImpl::postProcessImplGpu<half4, FrameBufferGpuBase<float4, pixel_f4>>(
    const WorldRTMGpus*, const int2&, const int2&, FrameBufferGpuBase<float4, pixel_f4>*, bool, const char*,
    AOVChannel);
} // namespace Tarnel
