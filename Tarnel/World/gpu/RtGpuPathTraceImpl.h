#pragma once

// What the wavefront path tracer keeps on its device between stages: two
// generations of rays and shading data (structure-of-arrays buffers), hits,
// hit normals, per-pixel path data, BRDF scratch, light-selection records,
// counters, the per-pixel random states and the sample counters, together
// with the light sampler and the random-number parameters. Buffers only
// grow; a grown buffer loses its contents.
#include "EngineBase/Option.h"
#include "World/gpu/LightSampler/LightSamplerBase.h"
#include "Shape/RayCastRecords.h"
#include "World/gpu/RtGpuAlgorithmBase.h"
#include "World/gpu/SoaBuffer.h"
#include "kvn/Buffer.h"

#include <cstdint>
#include <memory>

namespace Tarnel
{
class MaterialSystemBase;
class Scene;
class WorldRTGpu;

// Per-ray BRDF scratch.
struct BrdfData
{
    int32_t m_index;
    float m_pdf;
    float m_fresnel;
};
static_assert(sizeof(BrdfData) == 12);

class RtGpuPathTraceImpl
{
public:
    // Elements at construction: a tile of 128 x 128 pixels.
    static constexpr int kInitialElements = 16384;
    static constexpr int kInitialSeedResolution = 128;
    // Device memory tags of the counters and of the work buffers.
    static constexpr int32_t kCounterTag = 0;
    static constexpr int32_t kWorkTag = 2;
    // Statuses: kAllocationFailed when a needed buffer is empty or too small.
    static constexpr int kOk = 0;
    static constexpr int kAllocationFailed = 2;
    static constexpr int kKernelMissing = 1;

    // Element sizes of the arrays of the three structure-of-arrays buffers.
    // Rays: Ray, RayDiffs.
    static constexpr std::initializer_list<uint32_t> kRayArrays = {32, 16};
    // Shading data: throughput, random seed, tile pixel, render-target pixel.
    static constexpr std::initializer_list<uint32_t> kShadingArrays = {16, 8, 4, 4};
    // Path data: PathDepth, sample location, uv, PathFlags, previous normal,
    // material stack.
    static constexpr std::initializer_list<uint32_t> kPathArrays = {16, 8, 8, 16, 16, 64};

    enum RandomNumberType : int
    {
        RANDOM_MWC = 0,
        RANDOM_SOBOL = 1,
        RANDOM_CMJ = 2,
    };
    // The type a name selects: exactly "sobol" or "cmj", else multiply-with-
    // carry.
    static RandomNumberType randomNumberTypeOf(const char* name);
    // The compile options that select the device generators.
    static constexpr const char* kSobolOption = " -D TN_QMC=1";
    static constexpr const char* kCmjOption = " -D TN_CMJ=1";
    // The CMJ jitter grid size per axis.
    static constexpr uint32_t kCmjGrid = 8;

    // Scratch sizes per ray of the two users of the work buffer.
    struct WorkSizes
    {
        unsigned m_materialTempBytes; // the material system's
        unsigned m_rayCastTempBytes;  // the ray-cast function's
    };

    RtGpuPathTraceImpl(kvn::Device* device, const Scene* scene);
    ~RtGpuPathTraceImpl();
    RtGpuPathTraceImpl(const RtGpuPathTraceImpl&) = delete;
    RtGpuPathTraceImpl& operator=(const RtGpuPathTraceImpl&) = delete;

    // Random states plus, for Sobol', the matrix (uint2 elements).
    int64_t getMaxSize() const { return m_randSeeds ? m_randSeeds->getSize() : 0; }
    // A tile of n pixels needs one random state per pixel; more fails with
    // "not implemented" (code 5).
    void checkTileSize(int64_t n) const;

    // Grows every per-ray buffer to count elements and the sample counter to
    // the frame resolution; records the memory with the world (when given).
    // 0, or kAllocationFailed when a buffer that had to grow is empty.
    int resizeWorkBuffer(WorldRTGpu* world, int count, int2 resolution, const WorkSizes& sizes);

    // Selects the random-number type, re-seeds every state of the
    // seedResolution grid and edits the engine's compile options; returns
    // the type.
    RandomNumberType setRandomNumberType(const char* name);
    void setSeedResolution(int2 resolution) { m_seedResolution = resolution; }
    int2 getSeedResolution() const { return m_seedResolution; }
    uint4 getRandParam() const { return m_randParam; }

    // Moves the states of a tile to their next sample (frame -1) or to
    // sample number frame.
    int updateRandSeeds(int2 xRange, int2 yRange, int frame);
    // The random-number test output: three draws of each of the first
    // rayCounts[0] rays added to its render-target pixel (w counts).
    int randomGeneration(int n, kvn::Buffer<float4>* frameBuffer);
    // Clears the path data and sets the previous normal of the tile's
    // pixels to (1, 0, 0, 1).
    int prepare(int2 xRange, int2 yRange);
    void clearSampleCounter();
    int incrementSampleCounter(int2 xRange, int2 yRange, int2 resolution);
    // value into the first n elements of a float4 buffer.
    int fill(kvn::Buffer<float4>* buffer, float4 value, int n);

    // The sampler whose type is asked for: made before the old one goes, so
    // that a failed allocate keeps the old one.
    void selectLightSampler(LightSamplerType type);
    LightSamplerBase* getLightSampler() const { return m_lightSampler.get(); }

    kvn::Device* getDevice() const { return m_device; }
    const Scene* getScene() const { return m_scene; }
    kvn::Buffer<int>& getRayCount(int i) { return m_rayCounts[i]; }
    kvn::Buffer<int>& getActiveCount() { return m_activeCount; }
    SoaBuffer& getRays(int generation) { return *m_rays[generation]; }
    SoaBuffer& getShadingData(int generation) { return *m_shadingData[generation]; }
    SoaBuffer& getPathData() { return *m_pathData; }
    kvn::Buffer<Hit>& getHits(int i) { return m_hits[i]; }
    kvn::Buffer<HitNormal>& getHitNormals() { return m_hitNormals; }
    kvn::Buffer<uint2>* getRandSeeds() { return m_randSeeds.get(); }
    kvn::Buffer<BrdfData>& getBrdfData() { return m_brdfData; }
    kvn::Buffer<unsigned int>& getWorkBuffer() { return m_workBuffer; }
    kvn::Buffer<char>& getActiveIndices() { return m_activeIndices; }
    kvn::Buffer<float2>& getLightSelectionInfo() { return m_lightSelectionInfo; }
    kvn::Buffer<unsigned int>& getSampleCounter() { return m_sampleCounter; }

    // Fetches a kernel of the work-buffer program (or of the utility
    // program) with the engine's compile options.
    const kvn::Kernel* getKernel(const char* name, bool utility = false) const;

    // --- Surface shading stages (RtGpuPathTraceShading.cpp) ---
    // What the frame adds to every shading launch: the per-frame option
    // text and the debug AOV buffers (set by the tracer before its stages).
    struct ShadingFrame
    {
        const char* m_options = "";
        kvn::BufferBase* m_debugAovs[4] = {};
        int m_debugAovCount = 0;
    };
    void setShadingFrame(const ShadingFrame& frame) { m_shadingFrame = frame; }
    const ShadingFrame& getShadingFrame() const { return m_shadingFrame; }
    // Shading of each hit into its closure record: UpdateHitInfoForMiss,
    // then ShaderExecute (or, with out-of-core textures and the graph
    // material system, the page-in loop of OocShaderExec).
    int shaderExec(const MaterialSystemBase* materials, WorldRTGpu* world, kvn::ThreadsToExec& launch,
                   SoaBuffer* rays, kvn::Buffer<Hit>* hits, kvn::Buffer<int>* rayCount, SoaBuffer* shadingData,
                   kvn::Buffer<float2>* aoResult, const Option& option,
                   const RtGpuAlgorithmBase::RenderTarget* target);
    // Light the path reached by itself (background, environment and
    // emitters), then the end of paths at their depth limits. After the
    // pass's last bounce nothing reads the hits again, and the paths are not
    // ended (unless a debug view paints them); before another bounce of the
    // graph material system the end of paths is left to incrementDepth,
    // which does both in one pass.
    int implicitConnection(const MaterialSystemBase* materials, WorldRTGpu* world, int2 xRange, int2 yRange,
                           int2 resolution, kvn::ThreadsToExec& launch, SoaBuffer* rays, kvn::Buffer<Hit>* hits,
                           SoaBuffer* shadingData, kvn::Buffer<int>* rayCount,
                           const RtGpuAlgorithmBase::RenderTarget& target, const Option& option,
                           kvn::Buffer<float4>* frameBuffer, bool lastBounce = false);
    int incrementDepth(const MaterialSystemBase* materials, WorldRTGpu* world, kvn::ThreadsToExec& launch,
                       kvn::Buffer<Hit>* hits, SoaBuffer* shadingData, kvn::Buffer<int>* rayCount,
                       const Option& option);
    // The closure's response to each shadow ray, into the shadow throughput.
    int brdfEvaluate(const MaterialSystemBase* materials, WorldRTGpu* world, kvn::ThreadsToExec& launch,
                     const RtGpuAlgorithmBase::RenderTarget* target, SoaBuffer* rays, kvn::Buffer<Hit>* hits,
                     SoaBuffer* shadingData, kvn::Buffer<int>* rayCount, SoaBuffer* shadowRays,
                     SoaBuffer* shadowShadingData, kvn::Buffer<int>* shadowCount, const Option& option);
    // The next generation of path rays, compacted, with the source index of
    // each in the work buffer.
    int sampleSurfaceSecondary(const MaterialSystemBase* materials, WorldRTGpu* world, kvn::ThreadsToExec& launch,
                               SoaBuffer* rays, kvn::Buffer<Hit>* hits, SoaBuffer* shadingData,
                               kvn::Buffer<int>* rayCount, SoaBuffer* nextRays, SoaBuffer* nextShadingData,
                               kvn::Buffer<int>* nextCount, const Option& option);

private:
    // Writes the states of every pixel of the seed grid (and the Sobol'
    // matrix) into the mapped random-state buffer.
    void seedRandomStates(RandomNumberType type, int64_t states);

    kvn::Device* m_device;
    const Scene* m_scene;
    kvn::Buffer<int> m_rayCounts[4];
    kvn::Buffer<int> m_activeCount;
    std::unique_ptr<SoaBuffer> m_rays[2];
    kvn::Buffer<Hit> m_hits[2];
    kvn::Buffer<HitNormal> m_hitNormals;
    std::unique_ptr<kvn::Buffer<uint2>> m_randSeeds;
    int2 m_seedResolution = {kInitialSeedResolution, kInitialSeedResolution};
    std::unique_ptr<SoaBuffer> m_shadingData[2];
    kvn::Buffer<BrdfData> m_brdfData;
    // Scratch of the ray caster and the shadow stages, addressed as words.
    kvn::Buffer<unsigned int> m_workBuffer;
    kvn::Buffer<char> m_activeIndices;
    kvn::Buffer<float2> m_lightSelectionInfo;
    kvn::Buffer<unsigned int> m_sampleCounter;
    std::unique_ptr<SoaBuffer> m_pathData;
    std::unique_ptr<LightSamplerBase> m_lightSampler;
    uint4 m_randParam = {0, 0, 0, 0};
    // Surface shading stages.
    ShadingFrame m_shadingFrame;
    // The end of paths the last implicit connection left to incrementDepth:
    // pending from implicitConnection to the incrementDepth of the same
    // bounce (shaderExec, which every bounce runs first, drops what a pass
    // that stopped left), with the values KillRaysKernel takes.
    struct DeferredKill
    {
        bool m_pending = false;
        uint32_t m_forceKill = 0;
        int m_maxRecursion = 0;
    } m_deferredKill;
};
} // namespace Tarnel
