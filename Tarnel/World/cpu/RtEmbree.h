#pragma once

// The CPU tile renderer: the render algorithm of the CPU world. For one
// render call it runs the requested number of sample passes over the region;
// in each pass one path-tracer job per worker of the scene's thread pool
// claims the region's rows one at a time from a shared cursor. Afterwards it
// hands the region's sums to the world and counts the pixels that adaptive
// sampling still refines.
//
// It also holds the state that the path tracer and the functions it calls
// read while they render: the embree scenes and their shape index tables,
// the compiled materials, the lights and their sampler, the pixel-filter
// sampler, the per-pixel seeds, the counters of a pass and the
// adaptive-sampling table. The renderer writes it between passes; the
// path-tracer jobs only read it, except for the pixels of the rows they own.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <embree3/rtcore.h>

#include <Base/Allocator.h>
#include <Base/Array.h>

#include "ClKernels/GraphMaterialDescCmp.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "ImageFilter/ImageFilters.h"
#include "World/RtAlgorithmBase.h"
#include "World/cpu/EmbreeAdapter.h"
#include "World/cpu/EmbreeShapeGeometry.h"
#include "World/cpu/LightSamplers.h"
#include "World/cpu/LightTable.h"
#include "World/cpu/SurfaceClosureTable.h"

namespace Tarnel
{
class DataBuffer;
class FrameBufferBase;
class LightBase;
class Scene;
class ThreadPool;

class RtEmbree : public RtAlgorithmBase
{
public:
    TN_DECLARE_ALLOCATOR(RtEmbree)

    // Instance id of a shape that has no instance in the top-level scene.
    static constexpr unsigned kNoInstance = 0xFFFFFFFFu;
    // The sample sequence a new renderer starts with.
    static constexpr const char* kDefaultSequence = "sobol";

    // A pass never runs more jobs than this, whatever the pool holds.
    static constexpr int kMaxJobs = 128;
    // Seeds cover this frame size from construction on.
    static constexpr int kInitialSeedSize = 128;
    // Resolution of the pixel-filter importance table.
    static constexpr int kFilterTableResolution = 32;

    // A new renderer (the world factory's algorithm creator). spinWait: a
    // pass waits for its own jobs only, asleep until they finish, instead of for the
    // whole pool (a renderer run from a job of that pool must not wait for
    // the pool), and its calling thread renders rows too.
    static RtAlgorithmBase* create(bool spinWait);

    // spinWait selects how a pass waits for its jobs. Makes its own embree
    // device with an empty top-level scene.
    explicit RtEmbree(bool spinWait);
    // Releases the embree scenes and device the renderer holds.
    ~RtEmbree() override;

    // Covers the frame with seeds and sets the two process-wide material
    // switches from the options; returns 0.
    int prepare(int2 xRange, int2 yRange, int2 frameBufferSize, Option options) override;
    // Runs the option's "iterations" passes over [x0, x1) x [y0, y1), copies
    // the region's sums (colour in xyz, samples in w) into out, and counts
    // the pixels still being refined; returns 0. out must hold the region.
    // A region the path tracer cannot render returns kRefused before any
    // pass (its reason in the engine's error text); an abort from another
    // thread ends the call before the next pass with kAborted, the finished
    // passes copied into out.
    int render(const WorldRT* world, int2 xRange, int2 yRange, int2 frameBufferSize, Array<float4>& out,
               Option options) override;
    void setFrameCountOverride(unsigned frameIndex) override { m_frameIndex = frameIndex; }
    void reset() override { m_frameIndex = 0; }
    int getActiveCounts() const override { return m_activeCount; }

    static constexpr int kRefused = 1;
    static constexpr int kAborted = 17;

    // Regenerates the per-pixel seeds for exactly `size` unless the current
    // seeds already cover it. The seed kind follows the sequence name of the
    // moment: "sobol", "cmj" or plain pseudo-random numbers. Seeds of another
    // kind than the current name's are made again at the covered size: the
    // low-discrepancy layouts hold x = 0 for every pixel, which would give
    // the pseudo-random generator one shared lane across the frame.
    void resize(int2 size);
    // One error value per tileSize x tileSize tile of the frame: the largest
    // difference, at or above threshold, between the gamma-encoded means of
    // the checkerboard half and of all samples of a pixel (tiles outside the
    // region get 0). A variance buffer that is not a host float4 buffer is
    // logged and leaves the table as it was.
    void updateTileVariance(FrameBufferBase* variance, int2 xRange, int2 yRange, int2 frameBufferSize,
                            unsigned tileSize, float threshold);

    // Ends one pixel sample whose colour has been added into tilePixel:
    // tilePixel.w becomes its value at the start of the sample (start.w)
    // plus one. With a variance pixel (the option's variance buffer, indexed
    // like the tile), l = the mean of the sample's xyz change is added to its
    // z and 1 to its w; on the checkerboard half where column + row +
    // frameIndex is even, also to its x and y. The variance buffer so holds
    // the mean of half of the samples (x / y) beside the mean of all (z / w).
    static void endSample(float4& tilePixel, const float4& start, float4* variancePixel, int column, int row,
                          unsigned frameIndex);

    // m_shapeIndices gets one entry per m_instanceIds entry; entry (instance
    // id of shape i) becomes i for every shape that has an instance.
    void buildShapeIdxReverse();

    // Every data buffer of the scene's data-buffer manager, appended to out;
    // false when out could not grow.
    static bool collectDataBuffers(const Scene* scene, Array<DataBuffer*>& out);

    uint32_t m_frameIndex = 0;
    // The embree device behind its adapter; every scene below is made and
    // queried through it.
    std::unique_ptr<EmbreeAdapter> m_device;
    RTCScene m_rtcScene = nullptr;
    // Per world shape: its own embree scene, null for instanced shapes.
    Array<RTCScene> m_shapeScenes;
    // User data of the curve geometries in m_shapeScenes; embree reads it
    // until those scenes are deleted, so it is released only after them.
    std::vector<std::unique_ptr<CurveGeometryData>> m_curveData;
    // The vertex and face arrays embree reads in place (per mesh built:
    // shape, first record and count of each), as the last scene build found
    // them. A shape list whose meshes no longer match must be built again
    // before anything is traced.
    struct SharedVertices
    {
        const void* shape;
        const void* vertices;
        int count;
        const void* faces;
        int faceCount;
        bool operator==(const SharedVertices&) const = default;
    };
    std::vector<SharedVertices> m_sharedVertices;
    // Per world shape: the geometry id of its instance in m_rtcScene.
    Array<unsigned> m_instanceIds;
    // Per instance geometry id: the world shape index.
    Array<unsigned> m_shapeIndices;
    Array<gm::GraphMaterialDescCmp> m_materialDescs;
    // Set by render when no compiled surface holds a transmitting closure:
    // whatever a shadow ray meets then blocks it, and the ray is traced by
    // an occlusion query alone.
    bool m_opaqueShadows = false;
    Array<uint4> m_programs;
    // Sums of the current call's samples, one pixel per region pixel.
    Array<float4> m_tileBuffer;
    // Per-pixel sequence seeds, m_seedSize.x per row.
    Array<uint2> m_pixelSeeds;
    int2 m_seedSize = {1, 1};
    // Sequence kind the seeds were made for (see resize); -1 before any.
    int m_seedKind = -1;
    Array<const LightBase*> m_lights;
    std::unique_ptr<ELightSamplerBase> m_lightSampler;
    // What the passes read about m_lights, made with the sampler.
    RtEmbreePtImpl::LightTable m_lightTable;
    // The surface programs' records that are the same at every hit, made
    // with m_lightTable.
    RtEmbreePtImpl::SurfaceClosureTable m_surfaceClosures;
    std::unique_ptr<ImageFilterSampler> m_filterSampler;
    std::atomic<int32_t> m_pendingJobs{0};
    // Counts m_pendingJobs down by one and wakes the pass waiting in
    // runPass when it reaches zero.
    void jobFinished();
    int32_t m_activeCount = 0;
    // One error value per adaptive-sampling tile of the frame.
    Array<float> m_tileVariance;
    float m_shutterInterval = 0.0f;
    const bool m_spinWait;

protected:
    // A renderer over a device the caller configured (tests choose embree's
    // thread count and the mask emulation).
    RtEmbree(bool spinWait, std::unique_ptr<EmbreeAdapter> device);

private:
    // Sleeps until m_pendingJobs is zero.
    void waitForJobs();
    std::mutex m_jobsMutex;
    std::condition_variable m_jobsDone;

    // One pass: the jobs over the region on the scene's pool, then the wait.
    void runPass(const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput, int2 xRange, int2 yRange,
                 int2 frameBufferSize, const Option& options, int pass);
    // One pass of a renderer that runs inside a job of `pool` (spin-wait
    // mode): the calling thread renders too, helped by up to jobs - 1 jobs
    // of the pool, and waits only for the helpers that have started.
    void runNestedPass(ThreadPool& pool, int jobs, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput,
                       int2 xRange, int2 yRange, int2 frameBufferSize, const Option& options, int pass,
                       int& rowCursor);
    // Copies the tile into out and counts its active pixels by the adaptive
    // and preview rules, for the frame index the call started at.
    void resolveRegion(int2 xRange, int2 yRange, int2 frameBufferSize, Array<float4>& out, const Option& options,
                       uint32_t startFrame);
};

// Squared distance of p from the line through a and b (xyz); |a - p|^2 when
// a = b.
float dist2(const float4& a, const float4& b, const float4& p);
} // namespace Tarnel
