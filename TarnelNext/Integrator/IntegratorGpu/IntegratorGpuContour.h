#pragma once

// TarnelNext::IntegratorGpuContour: the outline integrator (integrator type
// 5, "gpucontour") on one OpenCL device. Its device part is a reduced
// wavefront: primary rays, material sorting and shading, and only
// transparent continuation (a path ends at its first opaque hit), filling
// the AOVs the host asked for, among them object id, material index and
// shading normal. Its host part (renderPost, ContourPostPass) turns those
// three AOVs into the outline image in the colour frame buffer.
//
// The path buffers are the wavefront tracer's keyed buffers of the device
// wrapper (the same device objects; ContourPlan::kPathRows), 412 bytes a
// path; each integrator rewrites the shading-data header before it uses it.
#include "Integrator/IntegratorGpu/GpuMaterialData.h"
#include "Integrator/IntegratorGpu/IntegratorGpuContourStages.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"
#include "Integrator/IntegratorGpu/SoaBuffer.h"

#include <kvn/Buffer.h>
#include <kvn/CompileOptions.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace TarnelNext
{
class DeviceExt;
class PrefixScan;

class IntegratorGpuContour : public IntegratorGpuDebug
{
public:
    static constexpr int kIntegratorType = 5;
    static constexpr int64_t kPathCountBytes = 16;
    // The status a pass ends with when its buffers cannot be had.
    static constexpr int32_t kStatusOutOfMemory = -3;
    // The engine's assertion code of a failed prefix scan.
    static constexpr int32_t kStatusScanFailed = 5;

    // The option strings of one pass.
    struct PassStrings
    {
        // The base's options with the material definitions, flattened; plus
        // " -D ENABLE_MOTION_BLUR " with a shutter interval above 0.
        std::string m_shading;
        // The same definitions with the camera type's, flattened; no motion
        // blur definition.
        std::string m_rayGen;
    };

    IntegratorGpuContour(NodeFactory* factory, DeviceExt* deviceExt);
    ~IntegratorGpuContour() override;

    // The shared light compiler with this integrator's light-sampler node
    // and material buffers.
    void compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes,
                       MemManager* memory, const WorldBase* world) override;
    // Material headers, execution data, hash groups and texts, then the bin
    // buffers sized for them.
    void compileMaterial(MaterialSystem* system, const void** materials, int count,
                         std::set<const void*>* textures) override;
    // All samples of one pass for count 16 x 16 tiles. A kernel that does
    // not build or launch, buffers the device does not give, or a failed
    // scan end the pass: the failure is logged and its code becomes the
    // render status.
    void renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize, int2 frameBufferSize,
                     int2* tiles, int count, const Options& options, const OptionOverride* override) override;
    // 0 when the last renderTiles rendered its batch, else the status that
    // stopped it.
    int32_t getRenderStatus() const override { return m_renderStatus; }
    bool hasOocTexture() const override { return m_oocTextures; }
    int getIntegratorType() const override { return kIntegratorType; }
    // Clears the host frame buffer of every AOV of the options; 1, so that
    // every pass with this integrator has one iteration.
    int renderPre(const RenderTarget& target, const Options& options) override;
    // The outline of the pass's AOVs into the colour frame buffer.
    void renderPost(const RenderTarget& target, const Options& options) override;

    // Makes every path buffer hold at least `paths` paths and rewrites the
    // shading-data header for n = paths. Returns 412 when buffers had to
    // grow, 0 when they all held enough. A buffer the device does not give,
    // or a count beyond the 24-bit header, leaves the integrator without
    // usable buffers (isReady false) and returns 0.
    uint32_t resizeBuffers(uint32_t paths);
    bool isReady() const { return m_ready; }

    // The option strings for the options and camera.
    PassStrings makePassStrings(const Camera* camera) const;

    // Replaces the launcher every stage goes through (tests record them).
    void setStageLauncher(std::unique_ptr<ContourStages::StageLauncher> launcher);

    uint32_t getSplitCount() const { return m_splitCount; }
    uint32_t getPathStateSize() const { return m_pathStateSize; }
    uint32_t getPathCapacity() const { return m_pathCapacity; }
    const SoaBuffer* getShadingData() const { return m_shadingData.get(); }
    const GpuMaterialData& getMaterialData() const { return m_materials; }
    DeviceExt* getDeviceExt() const { return m_deviceExt; }

private:
    struct PassContext;
    // renderTiles' work; failures raise the engine exception.
    void renderPass(const Camera* camera, const WorldBase* world, int2 targetSize, int2 frameBufferSize, int2* tiles,
                    int count, const Options& options, const OptionOverride* override);
    // One launch of a contour kernel; raises the engine exception with the
    // launch's status when it fails.
    void launch(ContourStages::Kernel kernel, const std::string& options, const WavefrontStages::ArgList& args,
                int32_t items, int32_t group = kGroupSize, FileCacheCLUtil* ooc = nullptr);
    void castRays(const PassContext& pass, kvn::Buffer<unsigned>* list, kvn::Buffer<unsigned>* counter);
    void fillAovStages(const PassContext& pass, int depth);
    void sortAndShade(const PassContext& pass);
    void growBinBuffers();

    DeviceExt* m_deviceExt = nullptr;
    kvn::Buffer<unsigned>* m_pathIndexA = nullptr;
    kvn::Buffer<unsigned>* m_pathIndexB = nullptr;
    kvn::Buffer<unsigned>* m_prefixSum = nullptr;
    kvn::Buffer<unsigned>* m_activeFlags = nullptr;
    std::unique_ptr<SoaBuffer> m_shadingData;
    kvn::Buffer<float4>* m_rays = nullptr;
    kvn::Buffer<unsigned> m_pathCountA;
    kvn::Buffer<unsigned> m_pathCountB;
    kvn::Buffer<float4>* m_transmission = nullptr;
    kvn::Buffer<unsigned>* m_rayFlags = nullptr;
    kvn::Buffer<unsigned char>* m_pathData = nullptr;
    kvn::Buffer<unsigned char>* m_closures = nullptr;
    GpuMaterialData m_materials;
    kvn::Buffer<unsigned>* m_materialIndex = nullptr;
    kvn::Buffer<unsigned>* m_sortedIndex = nullptr;
    kvn::Buffer<unsigned> m_binCounters;
    kvn::Buffer<unsigned> m_binScan;
    bool m_oocTextures = true;
    std::unique_ptr<PrefixScan> m_prefixScan;
    uint32_t m_pathStateSize = 0;
    uint32_t m_splitCount = 8;
    uint32_t m_pathCapacity = 0;
    bool m_ready = false;
    int32_t m_renderStatus = 0;
    std::unique_ptr<ContourStages::StageLauncher> m_launcher;
};
} // namespace TarnelNext
