#pragma once

// TarnelNext::IntegratorGpuRayCastTest: the ray-cast test integrator
// (integrator type 3, "gpuraycasttest"). It exercises the geometry caster on
// its own: one primary ray per pixel, then by render mode either the first
// hit's shading normal into the tile output, or one ambient-occlusion ray
// per hit and its result (white where it escapes, black where it is
// blocked). It loads no materials and no textures.
//
// Every buffer is made once by the constructor for the largest batch
// (65,536 rays: 256 tiles of 16 x 16), so rendering allocates nothing. A
// kernel that does not build or launch, or a buffer the device refused,
// ends the pass with a status (getRenderStatus).
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"
#include "Integrator/IntegratorGpu/SoaBuffer.h"

#include <kvn/Buffer.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace kvn
{
class Kernel;
}

namespace TarnelNext
{
class IntegratorGpuRayCastTest : public IntegratorGpuDebug
{
public:
    static constexpr int kIntegratorType = 3;
    // One ray per pixel of the dispatcher's largest batch.
    static constexpr int64_t kRayCapacity = int64_t(kMaxTiles) * kTilePixels;
    // Render modes from this value on take the occlusion path.
    static constexpr int32_t kRenderModeAll = 0xFFFF;
    // Ray flags of every ray: visible to primary rays.
    static constexpr uint32_t kPrimaryVisibility = 0x100;
    // Memory tags: the shading data is counted under 1, the rest under 0.
    static constexpr int32_t kShadingTag = 1;
    static constexpr int32_t kRayTag = 0;
    // Statuses of a pass that could not run.
    static constexpr int32_t kStatusKernelNotBuilt = -11;
    static constexpr int32_t kStatusOutOfMemory = -3;

    IntegratorGpuRayCastTest(NodeFactory* factory, kvn::Device* device);
    ~IntegratorGpuRayCastTest() override;

    // No materials: nothing to compile.
    void compileMaterial(MaterialSystem* system, const void** materials, int count,
                         std::set<const void*>* textures) override;
    bool useTexture() const override { return false; }
    // One pass over count tiles: primary rays, the cast, then the first-hit
    // fill (render modes below 0xFFFF) or the occlusion rays, their cast and
    // the occlusion fill. A world without shapes renders nothing.
    void renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize, int2 frameBufferSize,
                     int2* tiles, int count, const Options& options, const OptionOverride* override) override;
    // "cachesize" and "cacheusage" of the out-of-core geometry caster while
    // TNN_GEOM_OOC is defined; 0 for anything else.
    uint64_t getStatistics(const char* key) const override;
    int getIntegratorType() const override { return kIntegratorType; }
    int32_t getRenderStatus() const override { return m_renderStatus; }

    const SoaBuffer& getShadingData() const { return *m_shadingData; }
    const kvn::Buffer<unsigned>& getRayIndices() const { return m_rayIndices; }
    const kvn::Buffer<float4>& getRays() const { return m_rays; }
    const kvn::Buffer<int4>& getRayData() const { return m_rayData; }
    const kvn::Buffer<unsigned>& getRayCounter() const { return m_rayCounter; }
    const kvn::Buffer<unsigned>& getRayFlags() const { return m_rayFlags; }
    const kvn::Buffer<float4>& getTransmission() const { return m_transmission; }

private:
    // The kernel of the test program, or null (status set) when it does not
    // build.
    const kvn::Kernel* kernel(const char* name);
    // The geometry caster over the batch's rays with the pass's shutter and
    // render mode.
    void castRays(int32_t rays, float shutter, uint32_t renderMode, const kvn::Buffer<char>* headers,
                  const kvn::Buffer<char>* aux);
    // Whether every buffer of the integrator holds its memory.
    bool buffersReady() const;
    // Logs the failure and keeps its status for getRenderStatus.
    void fail(const char* what, int32_t status);

    kvn::Buffer<unsigned> m_rayIndices;
    std::unique_ptr<SoaBuffer> m_shadingData;
    kvn::Buffer<float4> m_rays;
    kvn::Buffer<int4> m_rayData;
    kvn::Buffer<unsigned> m_rayCounter;
    kvn::Buffer<unsigned> m_rayFlags;
    kvn::Buffer<float4> m_transmission;
    std::string m_options;
    int32_t m_renderStatus = 0;
};
} // namespace TarnelNext
