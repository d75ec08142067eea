/*
 * Settings such as the camera are passed on to the sub-worlds, while a frame goes through
 * WorldRTMGpus::render, which checks its targets, has the impl render the region in strips and
 * then adds the strips into the colour and AOV frame buffers. The impl's frame counter ties the
 * parts together: it picks the variance mode and decides whether strips are equal, rebalanced or
 * fixed. Rendering leaves each strip's ranges in per-index arrays that the merge reads, so merging
 * must follow it. init has to come before the first frame, since it supplies the sub-worlds and
 * with them the merge device.
 */
#include "World/gpu/WorldRTMGpus.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>
#include <Profiling/ProfLogger.h>

#include "FrameBuffer/FrameBufferGpu.h"
#include "Scene/Scene.h"
#include "World/gpu/LoadBalancer.h"
#include "World/gpu/WorldRTGpu.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
namespace
{
// Adaptive-sampling modes handed to the sub-worlds: clear the variance
// buffer, load it from the variance frame buffer, keep it.
constexpr uint32_t kMgwVarianceClear = 0;
constexpr uint32_t kMgwVarianceLoad = 1;
constexpr uint32_t kMgwVarianceKeep = 2;
// Bytes of the merge buffer made with the world.
constexpr int64_t kMgwInitialMergeBytes = 16;
constexpr int32_t kMgwMergeTag = 0;

[[noreturn]] void mgwNotImplemented()
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", WorldRTMGpus::kNotImplemented);
}

using MgwFloat4Buffer = FrameBufferGpuBase<float4, pixel_f4>;

// The float4 GPU frame buffer behind fb on the merge device; any other kind
// is "not implemented".
MgwFloat4Buffer* mgwMergeTarget(FrameBufferBase* fb, const kvn::Device* device)
{
    auto* f4 = dynamic_cast<MgwFloat4Buffer*>(fb);
    // fb is dereferenced here, so callers pass only non-null buffers; a failed cast is caught by
    // the !f4 test before getDevice is called on it.
    if (fb->isHost() || fb->getPixelFormat() != FrameBufferBase::PIXEL_FLOAT4 || !f4 || !device ||
        f4->getDevice() != device)
        mgwNotImplemented();
    return f4;
}
} // namespace

WorldRTMGpus::WorldRTMGpus() : WorldBase(WORLD_TYPE_MULTI_GPU), m_impl(std::make_unique<WorldRTMGpusImpl>()) {}

// Members are destroyed after this body, so without the explicit reset the impl would outlive the
// references dropped here.
WorldRTMGpus::~WorldRTMGpus()
{
    // The merge buffer and the balancer go before the sub-worlds.
    m_impl.reset();
    for (WorldBase* w : m_worlds) w->removeReference();
}

void WorldRTMGpus::init(const Array<WorldBase*>& worlds)
{
    for (WorldBase* w : worlds)
    {
        if (!w) continue;
        // The impl keeps ranges and statuses in arrays of kMaxWorlds entries, so a further world
        // would index past their ends; the rest of the list is dropped.
        if (m_worlds.getSize() >= uint64_t(kMaxWorlds))
        {
            LogWriter::getInstance().print(LOG_ERROR, "Multi-device world: more than %d sub-worlds\n", kMaxWorlds);
            break;
        }
        // The reference is taken only when the world was stored, which keeps it balanced with the
        // one release per stored world in the destructor.
        if (m_worlds.pushBack(w)) w->addReference();
    }
    // getDevice searches m_worlds, so this must follow the loop. The small buffer is enlarged by
    // the merge when a frame needs more.
    if (kvn::Device* device = getDevice())
    {
        m_impl->m_mergeBuffer = std::make_unique<kvn::Buffer<char>>();
        m_impl->m_mergeBuffer->allocate(device, kMgwInitialMergeBytes, kvn::BufferBase::BUFFER_DEFAULT, kMgwMergeTag);
    }
}

kvn::Device* WorldRTMGpus::getDevice() const
{
    for (WorldBase* w : m_worlds)
        if (dynamic_cast<WorldRTGpu*>(w)) return w->getDevice();
    return nullptr;
}

void WorldRTMGpus::setCamera(const Camera* camera)
{
    for (WorldBase* w : m_worlds)
    {
        w->setCamera(camera);
        if (w->getDevice()) w->waitForCompletion();
    }
}

int WorldRTMGpus::prepare(int2 xRange, int2 yRange, int2 imageSize, Option options)
{
    if (m_worlds.isEmpty()) return 0;
    int g = static_cast<int>(m_worlds.getSize());
    for (WorldBase* w : m_worlds)
        if (!w->getDevice())
        {
            --g;
            break;
        }
    g = std::max(g, 1);
    Option copy = options;
    // Integer division comes first, then the factor, then truncation: a work load of 1000 with g =
    // 3 gives 333, then 499.
    copy.m_workLoad = static_cast<uint32_t>(static_cast<int>(static_cast<double>(options.m_workLoad / uint32_t(g)) * 1.5));
    int status = 0;
    for (WorldBase* w : m_worlds) status |= w->prepare(xRange, yRange, imageSize, copy);
    return status;
}

int WorldRTMGpus::render(int2 xRange, int2 yRange, FrameBufferBase* target, Option options)
{
    if (m_worlds.isEmpty() || !target) return 0;
    kvn::Device* device = getDevice();
    // Every target is checked before any work is done.
    MgwFloat4Buffer* main = mgwMergeTarget(target, device);
    MgwFloat4Buffer* aovs[AOV_MAX] = {};
    // AOVs in host memory are skipped and get no merge; the others must pass the same test as the
    // colour target.
    for (int i = 0; i < AOV_MAX; ++i)
        if (FrameBufferBase* fb = options.m_aovs[i]; fb && !fb->isHost()) aovs[i] = mgwMergeTarget(fb, device);

    // Read before m_impl->render, which may advance the counter, so that the variance mode and the
    // clear below refer to the same frame.
    const int f = m_impl->m_frameCount;
    Option copy = options;
    copy.m_varianceBufferMode = f < kFixedStripFrame    ? kMgwVarianceClear
                                : f == kFixedStripFrame ? kMgwVarianceLoad
                                                        : kMgwVarianceKeep;
    const int status = m_impl->render(this, xRange, yRange, target->getSize(), copy);
    m_impl->postProcessImplGpu<half4, MgwFloat4Buffer>(this, xRange, yRange, main, false, "Merge16Kernel", AOV_MAX);
    for (int i = 0; i < AOV_MAX; ++i)
    {
        if (!aovs[i]) continue;
        // The merge adds, so from this frame on the variance target is emptied first and holds
        // just the current frame's values. Clearing must wait until after rendering, because frame
        // kFixedStripFrame loads its variance from that buffer.
        if (f >= kFixedStripFrame && i == AOV_VARIANCE) aovs[i]->clear();
        m_impl->postProcessImplGpu<half4, MgwFloat4Buffer>(this, xRange, yRange, aovs[i], false, "Merge16Kernel",
                                                           static_cast<AOVChannel>(i));
    }
    waitForCompletion();
    return status;
}

int WorldRTMGpus::render(int2, int2, int2, Option, bool)
{
    return 1;
}

void WorldRTMGpus::setRandomNumberType(const char* name)
{
    for (WorldBase* w : m_worlds) w->setRandomNumberType(name);
}

void WorldRTMGpus::setRandomNumberOffset(unsigned offset)
{
    for (WorldBase* w : m_worlds) w->setRandomNumberOffset(offset);
}

void WorldRTMGpus::toggleProfiling(int enabled)
{
    for (WorldBase* w : m_worlds) w->toggleProfiling(enabled);
}

void WorldRTMGpus::hasLightChanged()
{
    for (WorldBase* w : m_worlds) w->hasLightChanged();
}

void WorldRTMGpus::reset()
{
    for (WorldBase* w : m_worlds) w->reset();
    // Counter 0 makes the next frame start over with a cleared variance buffer and, with several
    // sub-worlds, equal strips and a reset balancer.
    m_impl->m_frameCount = 0;
}

float WorldRTMGpus::getWorkLoad(int deviceIndex) const
{
    const Array<float>& load = m_impl->m_workLoad;
    if (deviceIndex >= 0 && uint64_t(deviceIndex) < load.getSize()) return load[uint64_t(deviceIndex)];
    // Until strips have been computed there is no stored share, so an even one is reported, 0.25
    // for four sub-worlds; the max avoids dividing by zero.
    return 1.f / float(std::max<uint64_t>(m_worlds.getSize(), 1));
}

void WorldRTMGpus::setFrameCountOverride(unsigned frameIndex)
{
    for (WorldBase* w : m_worlds) w->setFrameCountOverride(frameIndex);
    m_impl->m_frameCount = static_cast<int32_t>(frameIndex);
}

int WorldRTMGpus::getActiveCounts() const
{
    // Summed unsigned so that a large total wraps instead of overflowing a signed int.
    uint32_t sum = 0;
    for (WorldBase* w : m_worlds) sum += static_cast<uint32_t>(w->getActiveCounts());
    return static_cast<int>(sum);
}

void WorldRTMGpus::waitForCompletion()
{
    if (kvn::Device* device = getDevice()) device->waitForCompletion();
}

int WorldRTMGpus::getFrameCount() const
{
    return m_impl->m_frameCount;
}

WorldRTMGpusImpl::WorldRTMGpusImpl() : m_balancer(new SemiStaticLoadBalancer()) {}

WorldRTMGpusImpl::~WorldRTMGpusImpl()
{
    m_balancer->removeReference();
}

void WorldRTMGpusImpl::computeSplits(LoadBalancerBase& balancer, int frameCount, bool variance, int asTile,
                                     int2 xRange, int n, int* splits)
{
    const int x0 = xRange.x;
    // A reversed range becomes an empty one at x0, which keeps the boundaries in order.
    const int x1 = std::max(xRange.y, x0);
    const int w = x1 - x0;
    splits[0] = x0;
    splits[n] = x1;
    // Frames 0 and 1 have equal strips, and the last takes the remainder: [0, 1000) on three
    // devices gives 0, 333, 666, 1000.
    if (frameCount <= 1)
    {
        balancer.reset(n);
        const int step = static_cast<int>(static_cast<float>(w) / static_cast<float>(n));
        for (int i = 1; i < n; ++i) splits[i] = x0 + i * step;
        return;
    }
    // With a variance buffer the balancer stops stepping at kFixedStripFrame, so strips stay put
    // while each sub-world keeps the variance it loaded for its own strip.
    if (frameCount < WorldRTMGpus::kFixedStripFrame || !variance) balancer.step(n);

    int64_t offset = 0;
    for (int i = 1; i < n; ++i)
    {
        // A share outside [0, 1] (or not a number) cannot place a strip.
        const float score = balancer.getScore(i - 1);
        const float share = score >= 0.f ? std::min(score, 1.f) : 0.f;
        // Each width is truncated and the last strip takes what is left: shares 0.5 and 0.25 of
        // [0, 1001) give boundaries 500 and 750, leaving 251. Shares adding up to more than 1 are
        // cut off at x1.
        offset += static_cast<int64_t>(share * static_cast<float>(w));
        splits[i] = static_cast<int>(std::min<int64_t>(x0 + offset, x1));
    }
    const bool snap = variance && n != 1 && asTile >= 1;
    for (int i = 1; i < n; ++i)
    {
        int s = splits[i];
        // Rounds to the nearest multiple of the tile size, counted from 0 and not from x0: with
        // tile 8, 333 becomes 337 / 8 * 8 = 336. The 64-bit sum cannot overflow.
        if (snap) s = static_cast<int>((static_cast<int64_t>(s) + asTile / 2) / asTile * asTile);
        // Snapping can pass the region's end or the previous boundary: the
        // strips keep widths of at least 0 inside the region.
        splits[i] = std::clamp(s, splits[i - 1], x1);
    }
}

int WorldRTMGpusImpl::render(WorldRTMGpus* world, int2 xRange, int2 yRange, int2 imageSize, Option option)
{
    const Array<WorldBase*>& worlds = world->getWorlds();
    const int n = static_cast<int>(worlds.getSize());
    if (n == 0) return 0;
    if (n == 1)
    {
        // No job runs for a single sub-world, so the ranges the merge reads are filled in here.
        m_xRanges[0] = xRange;
        m_yRanges[0] = yRange;
        worlds[0]->clearRenderBuffer(imageSize);
        return worlds[0]->render(xRange, yRange, imageSize, option, false);
    }

    int splits[WorldRTMGpus::kMaxWorlds + 1] = {};
    const bool variance = option.m_aovs[AOV_VARIANCE] != nullptr;
    computeSplits(*m_balancer, m_frameCount, variance, static_cast<int>(option.m_asTileSize), xRange, n, splits);

    int64_t total = 0;
    for (int i = 0; i < n; ++i) total += splits[i + 1] - splits[i];
    // Shares are taken from the final widths, not the balancer's scores, so they include the
    // snapping; an empty region reports even shares.
    m_workLoad.setSize(uint64_t(n), false);
    for (int i = 0; i < n; ++i)
        m_workLoad[uint64_t(i)] =
            total > 0 ? float(splits[i + 1] - splits[i]) / float(total) : 1.f / float(n);

    {
        ProfLogger scope(world->getProfile(), "RenderJob");
        float times[WorldRTMGpus::kMaxWorlds] = {};
        ThreadPool* pool = world->getScene() ? world->getScene()->getThreadPool() : nullptr;
        bool anyCpu = false;
        for (WorldBase* w : worlds) anyCpu |= w->getDevice() == nullptr;
        // Job i is then bound to queue i instead of any queue. Checking the first world's
        // profiling is enough when it is switched through toggleProfiling, which sets them all
        // alike.
        const bool ownQueues = anyCpu || worlds[0]->isProfilingEnabled() != 0;
        for (int i = 0; i < n; ++i)
        {
            if (pool)
                pool->pushBack(makeJob<WorldMGpuRenderJob>(i, this, &worlds, &splits[0], &times[0], xRange, yRange,
                                                           imageSize, option),
                               ownQueues ? i : ThreadPool::kAnyQueue);
            else
                WorldMGpuRenderJob{}(i, this, &worlds, splits, times, xRange, yRange, imageSize, option);
        }
        if (pool)
        {
            pool->start(ownQueues ? ThreadPool::kAnyQueue : n);
            // The jobs hold pointers to splits and times on this stack frame, so they must finish
            // before it is left. The statuses and ranges are complete only after this wait too.
            pool->waitForCompletion();
        }
    }
    ++m_frameCount;
    int status = 0;
    for (int i = 0; i < n; ++i) status |= m_renderStatus[i];
    return status;
}

void WorldMGpuRenderJob::operator()(int index, WorldRTMGpusImpl* impl, const Array<WorldBase*>* worlds, int* splits,
                                    float* times, int2, int2 yRange, int2 imageSize, Option option) const
{
    // The const pointer makes the waits below use the const overload of waitForCompletion.
    const WorldBase* w = (*worlds)[uint64_t(index)];
    WorldBase* world = (*worlds)[uint64_t(index)];
    LoadBalancerBase* balancer = impl->m_balancer;
    const bool semiStatic = dynamic_cast<SemiStaticLoadBalancer*>(balancer) != nullptr;
    const int2 strip = {splits[index], splits[index + 1]};
    // Work queued earlier would otherwise be counted in this strip's time. The second wait, after
    // render, makes the time cover the device's work and not just its launch.
    if (semiStatic) w->waitForCompletion();
    balancer->start(index);
    // Each job writes only the entries of its own index, so parallel jobs need no lock.
    impl->m_renderStatus[index] = world->render(strip, yRange, imageSize, option, true);
    if (semiStatic) w->waitForCompletion();
    const float width = static_cast<float>(strip.y - strip.x);
    times[index] = balancer->stop(index, width, width);
    impl->m_xRanges[index] = strip;
    impl->m_yRanges[index] = yRange;
}
} // namespace Tarnel
