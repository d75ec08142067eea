#pragma once

// The state of the CPU tile renderer that the path tracer and the functions
// it calls read while they render: the embree scenes and their shape index
// tables, the compiled materials, the lights and their sampler, the
// pixel-filter sampler, the per-pixel seeds, the counters of a pass and the
// adaptive-sampling table. The tile renderer writes it between passes; the
// path-tracer jobs only read it, except for the pixels of the rows they own.
#include <atomic>
#include <memory>
#include <vector>

#include <embree3/rtcore.h>

#include <Base/Allocator.h>
#include <Base/Array.h>

#include "ClKernels/GraphMaterialDescCmp.h"
#include "ImageFilter/ImageFilters.h"
#include "World/RtAlgorithmBase.h"
#include "World/cpu/EmbreeAdapter.h"
#include "World/cpu/EmbreeShapeGeometry.h"
#include "World/cpu/LightSamplers.h"

namespace Tarnel
{
class LightBase;

class RtEmbree : public RtAlgorithmBase
{
public:
    TN_DECLARE_ALLOCATOR(RtEmbree)

    // Instance id of a shape that has no instance in the top-level scene.
    static constexpr unsigned kNoInstance = 0xFFFFFFFFu;
    // The sample sequence a new renderer starts with.
    static constexpr const char* kDefaultSequence = "sobol";

    // spinWait selects how a pass waits for its jobs.
    explicit RtEmbree(bool spinWait);
    // Releases the embree scenes and device the renderer holds.
    ~RtEmbree() override;

    void setFrameCountOverride(unsigned frameIndex) override { m_frameIndex = frameIndex; }
    void reset() override { m_frameIndex = 0; }
    int getActiveCounts() const override { return m_activeCount; }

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
    // Per world shape: the geometry id of its instance in m_rtcScene.
    Array<unsigned> m_instanceIds;
    // Per instance geometry id: the world shape index.
    Array<unsigned> m_shapeIndices;
    Array<gm::GraphMaterialDescCmp> m_materialDescs;
    Array<uint4> m_programs;
    // Sums of the current call's samples, one pixel per region pixel.
    Array<float4> m_tileBuffer;
    // Per-pixel sequence seeds, m_seedSize.x per row.
    Array<uint2> m_pixelSeeds;
    int2 m_seedSize = {1, 1};
    Array<const LightBase*> m_lights;
    std::unique_ptr<ELightSamplerBase> m_lightSampler;
    std::unique_ptr<ImageFilterSampler> m_filterSampler;
    std::atomic<int32_t> m_pendingJobs{0};
    int32_t m_activeCount = 0;
    // One error value per adaptive-sampling tile of the frame.
    Array<float> m_tileVariance;
    float m_shutterInterval = 0.0f;
    const bool m_spinWait;
};

// Squared distance of p from the line through a and b (xyz); |a - p|^2 when
// a = b.
float dist2(const float4& a, const float4& b, const float4& p);
} // namespace Tarnel
