#pragma once

// Tarnel::WorldRTMGpus: one frame rendered on several devices. Each frame
// the region is cut into vertical strips, one per sub-world, whose widths
// come from the load balancer; one render job per sub-world renders its
// strip into that sub-world's own buffers, all in parallel on the scene's
// thread pool; then the strips are gathered on the merge device (the device
// of the first GPU sub-world) and added into the frame buffers there. Strips
// of other devices travel as half4 pixels, the merge device's own strip is
// added from its float4 render buffer.
#include <Base/Allocator.h>
#include <Base/Array.h>

#include "EngineBase/Option.h"
#include "World/WorldBase.h"
#include "kvn/Buffer.h"

#include <memory>

namespace Tarnel
{
class LoadBalancerBase;
class Scene;
class WorldRTGpu;
class WorldRTMGpusImpl;
template <typename T, typename Conv>
class FrameBufferGpuBase;
struct pixel_f4;

class WorldRTMGpus : public WorldBase
{
public:
    TN_DECLARE_ALLOCATOR(WorldRTMGpus)

    // At most this many sub-worlds.
    static constexpr int kMaxWorlds = 32;
    // Frame from which, with adaptive sampling, the strips stay fixed.
    static constexpr int kFixedStripFrame = 32;
    static constexpr int kNotImplemented = 5;

    WorldRTMGpus();
    ~WorldRTMGpus() override;

    // Takes the sub-worlds (a reference on each) and makes the merge buffer.
    void init(const Array<WorldBase*>& worlds);

    void setCamera(const Camera* camera) override;
    int prepare(int2 xRange, int2 yRange, int2 imageSize, Option options) override;
    // Renders the frame and merges it; the OR of the sub-worlds' render
    // statuses, so a failed strip is not reported as success.
    int render(int2 xRange, int2 yRange, FrameBufferBase* target, Option options) override;
    // Not used on the multi-device world: renders nothing and returns 1.
    int render(int2 xRange, int2 yRange, int2 imageSize, Option options, bool ownBuffer) override;
    void setRandomNumberType(const char* name) override;
    void setRandomNumberOffset(unsigned offset) override;
    void toggleProfiling(int enabled) override;
    void hasLightChanged() override;
    void clearRenderBuffer(int2) override {}
    void readRenderBuffer(float4*, int) override {}
    void readRenderBuffer(half4*, int, AOVChannel) override {}
    void reset() override;
    // The merge device; null when no sub-world is a GPU world.
    kvn::Device* getDevice() const override;
    float getWorkLoad(int deviceIndex) const override;
    void setFrameCountOverride(unsigned frameIndex) override;
    int getActiveCounts() const override;
    // Waits for all work queued on the merge device.
    virtual void waitForCompletion();
    using WorldBase::waitForCompletion;

    void setScene(const Scene* scene) { m_scene = scene; }
    const Scene* getScene() const { return m_scene; }
    const Array<WorldBase*>& getWorlds() const { return m_worlds; }
    WorldRTMGpusImpl* getImpl() const { return m_impl.get(); }
    int getFrameCount() const;

private:
    Array<WorldBase*> m_worlds;
    const Scene* m_scene = nullptr;
    std::unique_ptr<WorldRTMGpusImpl> m_impl;
};

// The per-frame state of the multi-device world.
class WorldRTMGpusImpl
{
public:
    WorldRTMGpusImpl();
    ~WorldRTMGpusImpl();
    WorldRTMGpusImpl(const WorldRTMGpusImpl&) = delete;
    WorldRTMGpusImpl& operator=(const WorldRTMGpusImpl&) = delete;

    // Splits the region among the sub-worlds, renders the strips in parallel
    // and advances the frame counter; the OR of the sub-worlds' statuses.
    int render(WorldRTMGpus* world, int2 xRange, int2 yRange, int2 imageSize, Option option);

    // The strip boundaries s_0 .. s_n of frame `frameCount` over xRange for
    // n devices (splits holds n + 1 entries), resetting or stepping the
    // balancer as the frame asks. The boundaries never decrease and stay in
    // xRange. With a variance buffer the inner boundaries snap to multiples
    // of the adaptive-sampling tile size.
    static void computeSplits(LoadBalancerBase& balancer, int frameCount, bool variance, int asTile, int2 xRange,
                              int n, int* splits);

    // Gathers one channel of every strip onto the merge device and adds it
    // into fb (AOV_MAX = the colour).
    template <typename Pixel, typename FrameBuffer>
    void postProcessImplGpu(const WorldRTMGpus* world, const int2& xRange, const int2& yRange, FrameBuffer* fb,
                            bool copyFromHead, const char* kernelName, AOVChannel channel);

    std::unique_ptr<kvn::Buffer<char>> m_mergeBuffer;
    int2 m_xRanges[WorldRTMGpus::kMaxWorlds] = {};
    int2 m_yRanges[WorldRTMGpus::kMaxWorlds] = {};
    // The status of sub-world i's last strip render (written by its job).
    int32_t m_renderStatus[WorldRTMGpus::kMaxWorlds] = {};
    Array<uint8_t> m_staging;
    LoadBalancerBase* m_balancer;
    int32_t m_frameCount = 0;
    Array<float> m_workLoad;
};

// Renders strip `index` on its sub-world, timed by the balancer.
struct WorldMGpuRenderJob
{
    void operator()(int index, WorldRTMGpusImpl* impl, const Array<WorldBase*>* worlds, int* splits, float* times,
                    int2 xRange, int2 yRange, int2 imageSize, Option option) const;
};
} // namespace Tarnel
