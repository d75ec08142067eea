#pragma once

// The wavefront path tracer: every path of a tile lives in the device work
// buffers of RtGpuPathTraceImpl and each stage of a bounce is one short
// kernel launch over all live paths. prepare steps the random states and
// counts samples; render runs "iterations" passes of renderImpl (primary
// rays, then bounce after bounce) with the adaptive-sampling kernels around
// each pass. Derived algorithms may replace single stages through the four
// overridable stage members.
#include <Base/Allocator.h>

#include "ClKernels/RayTraceWorldGpuKernels_Data.h"
#include "World/gpu/RayCastFunc.h"
#include "Shape/RayCastRecords.h"
#include "World/gpu/RtGpuAlgorithmBase.h"
#include "kvn/Launcher.h"

#include <atomic>
#include <memory>
#include <string>

namespace kvn
{
class Device;
}

namespace Tarnel
{
class MaterialSystemBase;
class PrimaryRaySetupFuncBase;
class RtGpuPathTraceImpl;
class Scene;
class SoaBuffer;

// Path-tracer values of Option::m_stage.
enum PathTraceStage : uint32_t
{
    PT_STAGE_RANDOM_TEST = 0,
    PT_STAGE_NO_LIGHTING = 10,
    PT_STAGE_FIRST_DEBUG_END = 255, // below: first-hit views
    PT_STAGE_DEPTH0_A = 255,
    PT_STAGE_DEPTH0_B = 256,
    PT_STAGE_INDIRECT_ONLY = 257,
    PT_STAGE_NO_FORCED_KILL = 258,
    PT_STAGE_FULL = 65535,
    PT_STAGE_AMBIENT_OCCLUSION = 65536,
};

class RtGpuPathTrace : public RtGpuAlgorithmBase
{
public:
    TN_DECLARE_ALLOCATOR(RtGpuPathTrace)

    // render's statuses: a stage that cannot launch reports 1 as the first-hit
    // program does, and an abort between passes the engine's abort status.
    static constexpr int kOk = 0;
    static constexpr int kFirstHitMissing = 1;
    static constexpr int kAllocationFailed = 2;
    static constexpr int kAborted = 17;
    // Used-BRDF types that need more than one shadow hit: refraction (4),
    // transparent (9), microfacet refraction (14), volume (16), anisotropic
    // microfacet reflection (18) and refraction (19).
    static constexpr uint32_t kMultiShadowHitBrdfs = 0xb4210;
    // Adaptive-sampling modes that let SetFlag1Kernel decide per pixel.
    static constexpr int kAdaptiveModeFlags1 = 1;
    static constexpr int kAdaptiveModeFlags2 = 2;
    // The live-ray count is read back every this many bounces (without
    // waiting for the queue; it bounds the launches a bounce later).
    static constexpr int kLiveCountPeriod = 5;
    static constexpr int kGroupSize = 64;
    static constexpr int kVarianceChannel = AOV_VARIANCE;
    static constexpr int kDebugAovCount = 4;
    static constexpr int kOptionTextSize = 2048;

    // One generation of path rays.
    struct IsectData
    {
        SoaBuffer* m_rays;
        kvn::Buffer<Hit>* m_hits;
        SoaBuffer* m_shadingData;
        kvn::Buffer<int>* m_rayCount; // element 0: the number of rays
    };
    // What every stage of one bounce receives.
    struct Options
    {
        Option m_option;
        int m_bounce; // 0 for the primary hit
        uint4 m_randParam;
        kvn::Buffer<uint2>* m_randSeeds;
        kvn::Buffer<HitNormal>* m_hitNormals;
    };

    // The GPU world factory's default creation function.
    static RtGpuAlgorithmBase* create(const kvn::Device* device, const Scene* scene);

    // The device's buffers are allocated through it (the device itself is
    // changed only by those allocations).
    RtGpuPathTrace(const kvn::Device* device, const Scene* scene);
    ~RtGpuPathTrace() override;

    int render(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, RenderTarget target,
               Option options) override;
    int prepare(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, Option options) override;
    void setFrameCountOverride(unsigned count) override { m_frameCountOverride = count; }
    void setRandomNumberType(const char* name) override;
    int getPadding() const override { return 0; }
    int getPrimaryRayCount(const WorldRTGpu* world) const override;
    void hasLightChanged() override;
    void reset() override { m_frameCountOverride = 0; }
    int getActiveCounts() const override;

    // One pass over all bounces of the tile; the int and the bool are not
    // read. Returns 1.
    int renderImpl(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, const RenderTarget& target,
                   const Option& options, int, bool);

    // Replaces the primary-ray setup (a reference is taken; null keeps none).
    void setPrimaryRaySetupFunc(PrimaryRaySetupFuncBase* func);
    PrimaryRaySetupFuncBase* getPrimaryRaySetupFunc() const { return m_primaryRaySetupFunc; }
    kvn::Buffer<float2>* getLightSelectionInfo() const;
    RtGpuPathTraceImpl* getImpl() const { return m_impl.get(); }
    unsigned getFrameCountOverride() const { return m_frameCountOverride; }
    bool isFirstFrame() const { return m_firstFrame; }
    // Bounces the last pass ran (the loop's count, for diagnostics and tests).
    int getLastBounceCount() const { return m_lastBounceCount; }
    // The per-frame compile options of the shading kernels.
    const char* getOptionText() const { return m_optionText; }

    // Geometric AOVs (RtGpuPathTraceAov.cpp): the constant block of
    // FillAOVF4Kernel, from the world's camera, colour table and background.
    struct FillAovF4KernelArgs
    {
        float4 m_eyeVec; // unit viewing axis; zero when the camera has none
        float4 m_eyePos;
        int2 m_resolution;
        int32_t m_colorCount;
        int32_t m_backgroundLight;
        int32_t m_backgroundTexture;
        float m_far;
        int32_t m_xFlip; // "xflip" and "yflip": where the sample location
        int32_t m_yFlip; // lies in the picture the CPU world draws
        uint4 m_randParam;
    };
    static FillAovF4KernelArgs fillAovArgs(const WorldRTGpu* world, int2 resolution, const Options& options);

    // The process-wide mark of the first-hit program check of the first
    // render; set before the check runs.
    static std::atomic<bool>& firstHitChecked();

    // The scene has emitting surfaces: an emissive or pass-through BRDF in
    // use, or shapes carrying a portal.
    static bool hasEmissiveMaterial(const WorldRTGpu* world);

protected:
    // Stages a derived algorithm may replace.
    virtual int shaderExec(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                            const IsectData& next, const Options& options, const RenderTarget* target);
    virtual int implicitConnection(WorldRTGpu* world, const int2& xRange, const int2& yRange,
                                    const int2& resolution, kvn::ThreadsToExec& launch, const IsectData& current,
                                    const RenderTarget& target, const Options& options,
                                    kvn::Buffer<float4>* frameBuffer);
    virtual int directIllumination(WorldRTGpu* world, const int2& xRange, const int2& yRange,
                                    const int2& resolution, const RayCastFuncBase* rayCast,
                                    kvn::ThreadsToExec& launch, const IsectData& current, const IsectData& next,
                                    const RenderTarget& target, const Options& options,
                                    kvn::Buffer<float4>* frameBuffer);
    virtual int sampleNextRay(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                               const IsectData& next, const Options& options);

    // The fixed stages of a bounce (RtGpuPathTraceStages.cpp).
    // Ray-cast flags and first-hit stages (RtGpuPathTraceFirstHit.cpp).
    int setRayCastFlags(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                         const RayCastFuncBase::Option& castOption);
    // The per-ray masks setRayCastFlags leaves for the cast, or null when
    // no shape of the scene hides from any kind of path ray: then it writes
    // none and the cast takes every ray as visible to all kinds.
    static kvn::Buffer<int>* rayCastFlags(const WorldRTGpu* world, kvn::BufferBase* workBuffer);
    int markFirstHit(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current, int2 xRange,
                      int2 yRange, const RenderTarget& target);
    int processFirstHit(WorldRTGpu* world, const IsectData& current, int2 xRange, int2 yRange,
                         const RenderTarget& target, const Options& options);
    int fillAOVs(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                  const RenderTarget& target, const Options& options);
    // The background AOV with out-of-core textures and no background
    // texture: the environment light along each primary ray, its image paged
    // in through the texture cache.
    int fillBackgroundAOVbyIBL_OOC(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                                    const RenderTarget& target, const Options& options);
    int shadowRaySample(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                         const IsectData& next, const Option& option, int repetition);
    int clearHits(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& data);
    int aoAccumulate(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                      const IsectData& next, const RenderTarget& target, const Options& options);
    int incrementDepth(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                        const Options& options);

    MaterialSystemBase* getMaterialSystem() const { return m_materialSystem; }

    // Media along path rays (RtGpuPathTraceVolume.cpp): each launch covers
    // the tile's pixels; emission goes into frameBuffer.
    int applyVolumeToPathRay(WorldRTGpu* world, int2 xRange, int2 yRange, kvn::ThreadsToExec& launch,
                              const IsectData& current, const Options& options, kvn::Buffer<float4>* frameBuffer);

    // Explicit light connection (RtGpuPathTraceDirect.cpp).
public:
    // The constant block of the shadow-ray and BRDF kernels.
    gm::BrdfEvalConstants brdfEvalConstants(const Option& option, const WorldRTGpu* world) const;
    // Options of the shadow-ray extension kernel: the per-frame text, the
    // world's shader flags, the volume and material defines and, with
    // out-of-core textures, the cache defines.
    static std::string shadowExtendOptions(const char* perFrame, const WorldRTGpu* world,
                                           const MaterialSystemBase* materialSystem, bool outOfCore);

    // Nothing in the world transmits light and no medium attenuates it: a
    // shadow ray ends at its first hit, and never reads its differentials.
    static bool nothingTransmits(const WorldRTGpu* world);
    // The light connection's shadow rays take the caster's one-launch opaque
    // form: nothing transmits, textures are in core and the caster takes it.
    // Only their throughput is read after the light sampling then.
    static bool opaqueShadowForm(const WorldRTGpu* world);

protected:
    // Adds each unoccluded, BRDF-weighted light sample to the frame buffer
    // and the lighting AOVs.
    int directLightAccumulate(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                               const IsectData& next, const RenderTarget& target, const Options& options,
                               kvn::Buffer<float4>* frameBuffer);
    // Weights each shadow ray's light sample by the BRDF for its direction
    // (a stage of the surface shading stages).
    int brdfEvaluate(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current,
                      const IsectData& shadow, const RenderTarget& target, const Options& options);

private:
    // Appends the per-frame defines of the shading kernels to the
    // implementation's option text.
    void buildOptionText(const WorldRTGpu* world, const RenderTarget& target, const Option& options);
    // The passes of render: adaptive sampling around each renderImpl.
    int runPasses(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, const RenderTarget& target,
                   const Option& options);
    IsectData generation(int i, int hits);
    // Enqueues a copy of value into the active-count buffer.
    void setActiveCount(int value);
    // Surface shading (RtGpuPathTraceShading.cpp): hands the frame's option
    // text and debug AOVs to the implementation's shading stages, and runs
    // the ambient-occlusion node passes into the AO result buffer.
    void syncShadingFrame();
    int aoNodePasses(WorldRTGpu* world, kvn::ThreadsToExec& launch, const IsectData& current, const IsectData& next,
                      const Options& options, kvn::Buffer<float2>& aoResult);

    struct DebugAov
    {
        kvn::Buffer<half4>* m_buffer;
        bool m_readOnly;
    };

    // How a frame's light connection is taken (RtGpuPathTraceDirect.cpp):
    // whether its shadow rays take the caster's one-launch opaque form, the
    // options of the emissive shader pass (empty without one), and whether
    // the sampling kernel takes every light sample's emission from the
    // constant closure table in its place. None of it changes during a
    // frame: render works it out once, before the passes.
    struct ShadowForm
    {
        bool m_opaque = false;
        bool m_emitterShading = false;
        bool m_tableEmission = false;
        std::string m_emissiveOptions;
    };
    void updateShadowForm(const WorldRTGpu* world, const Option& options);

    std::unique_ptr<RtGpuPathTraceImpl> m_impl;
    // Per-pixel luminance before a pass (adaptive sampling).
    std::unique_ptr<kvn::Buffer<float>> m_luminance;
    char m_optionText[kOptionTextSize] = {};
    DebugAov m_debugAovs[kDebugAovCount] = {};
    int m_debugAovCount = 0;
    ShadowForm m_shadowForm;
    PrimaryRaySetupFuncBase* m_primaryRaySetupFunc = nullptr;
    MaterialSystemBase* m_materialSystem = nullptr;
    uint32_t m_frameCountOverride = 0;
    bool m_firstFrame = false;
    int m_lastBounceCount = 0;
    // Host source of the active-count copies (read when the queue gets there).
    int m_activeCountSource = 0;
    // Host target of the live-count reads of the bounce loop.
    int m_liveCount = 0;
};
} // namespace Tarnel
