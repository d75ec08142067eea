#pragma once

// TarnelNext::IntegratorGpuSimple: the wavefront path tracer of the second
// engine (integrator type 4, "gpusimple"). A batch of 16 x 16 tiles is
// rendered as a wavefront: every pixel sample is a path whose state lives in
// device arrays, and each stage is one kernel launch over all live paths.
//
// This class holds the tracer's state: the per-path buffers it asks the
// device wrapper for (GpuPathBuffers keys 128-145, shared with the other
// integrators on the wrapper), its own counters and bins, the shading data
// records, the material data of the last compileMaterial, the split count
// (samples per pixel traced at once; the path capacity is split x 65,536)
// and the compile definitions that shape its programs.
//
// The files of the class: IntegratorGpuSimple.cpp (state, buffers, split,
// pass and camera definitions, lights), IntegratorGpuSimpleMaterial.cpp
// (material compilation); the wavefront pass, its stages and the light path
// expressions live in files of their own.
#include "Integrator/IntegratorGpu/GpuMaterialData.h"
#include "Integrator/IntegratorGpu/GpuPathBuffers.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"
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

class IntegratorGpuSimple : public IntegratorGpuDebug
{
public:
    static constexpr uint32_t kInitialPaths = 8 * GpuPathBuffers::kPathsPerSplit;
    static constexpr uint32_t kInitialSplit = 8;
    static constexpr uint32_t kMinSplit = 8;
    // Paths of a sweep must fit the shading header's 24-bit count.
    static constexpr uint32_t kMaxSplit = SoaBuffer::kMaxElements / GpuPathBuffers::kPathsPerSplit;
    static constexpr uint64_t kBytesPerSplitCap = 250000000;
    static constexpr int64_t kPathCountBytes = 16;
    static constexpr int64_t kLpeRecordCounterBytes = 4;
    static constexpr int64_t kLpeFilterBytes = 1032;
    // What the path-state log line reports per path.
    static constexpr uint32_t kLoggedBytesPerPath = 672;
    static constexpr uint32_t kLoggedLpeBytesPerPath = 3352;

    // What a pass compiles its programs with.
    struct PassOptions
    {
        // The base's options with the material, light path expression and
        // AOV definitions.
        kvn::CompileOptions m_compileOptions;
        // m_compileOptions flattened, plus " -D ENABLE_MOTION_BLUR " with a
        // shutter interval above 0.
        std::string m_passOptions;
        // m_compileOptions with the camera type's definition, flattened;
        // only the primary ray kernel builds with it.
        std::string m_cameraOptions;
    };

    IntegratorGpuSimple(NodeFactory* factory, DeviceExt* device);
    ~IntegratorGpuSimple() override;

    int getIntegratorType() const override { return 4; }
    bool hasOocTexture() const override { return m_oocTextures; }
    // The shared light compiler with this integrator's light-sampler node
    // and material buffers.
    void compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes,
                       MemManager* memory, const WorldBase* world) override;
    // Material headers, execution data, hash groups and custom-texture texts
    // (GpuMaterialData::compile), then the bin counters sized for them.
    void compileMaterial(MaterialSystem* system, const void** materials, int count,
                         std::set<const void*>* textures) override;

    // Makes every per-path buffer hold at least `paths` paths and rewrites
    // both shading headers for n = paths; with light path expressions on
    // also the expression buffers. Returns the bytes per path allocated for
    // (720, 2,368 with light path expressions), 0 when nothing had to grow.
    // A buffer the device does not give, or a path count beyond the 24-bit
    // header, raises the engine error "out of video memory" (-3); nothing
    // is then left half-described.
    uint32_t resizeBuffers(uint32_t paths);

    // The split count of a pass: the free memory (the smaller of free device
    // memory and one allocation) over bytesPerPath x 65,536 added to the
    // previous split, capped at memory / 250,000,000, at least 8, then at
    // most what one allocation of the largest per-path buffer serves and
    // kMaxSplit, and never more than the pass's iterations. 64-bit
    // throughout.
    static uint32_t chooseSplit(uint32_t previous, uint64_t bytesPerPath, uint64_t largestBytesPerPath,
                                uint64_t memorySize, uint64_t usedMemory, uint64_t maxAllocation,
                                uint32_t iterations);
    // chooseSplit on this device, stored, logged once, then resizeBuffers
    // for split x 65,536 paths.
    uint32_t updateSplit(uint32_t iterations);

    // The pass definitions for the options and camera (see PassOptions).
    PassOptions makePassOptions(const Options& options, const Camera* camera) const;
    // The definition of a camera type ("TN_CAM_ORTHO=1", ...); empty for
    // perspective.
    static const char* cameraDefinition(uint32_t cameraType);
    // The light path expression AOVs of the options.
    static uint64_t countLpeAovs(const Options& options);

    // Switches light path expressions on or off for the next resizeBuffers
    // and passes.
    void setLpeEnabled(bool on) { m_lpeEnabled = on ? 1 : 0; }
    bool isLpeEnabled() const { return m_lpeEnabled != 0; }

    uint32_t getSplitCount() const { return m_splitCount; }
    uint32_t getPathStateSize() const { return m_pathStateSize; }
    // Paths the per-path buffers are described for (the shading count).
    uint32_t getPathCapacity() const { return m_pathCapacity; }
    const GpuMaterialData& getMaterialData() const { return m_materials; }
    const kvn::Buffer<unsigned int>& getBinCounters() const { return m_binCounters; }
    const kvn::Buffer<unsigned int>& getBinOffsets() const { return m_binOffsets; }
    DeviceExt* getDeviceExt() const { return m_deviceExt; }
    const SoaBuffer* getShadingData() const { return m_shadingData.get(); }
    const SoaBuffer* getShadowShadingData() const { return m_shadowShadingData.get(); }

    // The wavefront pass, its stages and the light path expressions
    // (renderTiles, clearLpeBuffer, getMatchedPaths and their helpers) are
    // declared here by the files that define them.

    // The wavefront pass (IntegratorGpuSimpleRender.cpp): sweeps of at most
    // the split count, each generating, casting and bouncing its paths and
    // storing them into the tile output. A stage that cannot launch ends
    // the pass; getPassStatus then answers its status.
    void renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize, int2 frameBufferSize, int2* tiles,
                     int count, const Options& options, const OptionOverride* override) override;
    // The first-hit render modes (0 to 12) at depth 0 of a sweep.
    void processRenderModeFirstHit(int rays, const WorldBase* world, const Options& options,
                                   const kvn::CompileOptions& passOptions, kvn::Buffer<unsigned int>* pathIndex,
                                   kvn::Buffer<unsigned int>* pathCount, SoaBuffer* shadingData);
    // The definition a first-hit mode adds ("RENDER_MODE_FIRST_HIT_UV=1" for
    // 4); null for modes 0, 1 and any mode outside 0 to 12.
    static const char* firstHitDefinition(int renderMode);
    // 0 when the last pass ran all its stages, else the first failure (a
    // kernel that did not build or launch, a scan or an allocation that
    // failed).
    int32_t getPassStatus() const { return m_passStatus; }
    int32_t getRenderStatus() const override { return m_passStatus; }
    // Where the counters already hold the frame, the next pass sets the
    // frame's pixels only (the rest of the counters is never read), in a
    // fill kernel of its own; a larger frame grows and fills them here.
    void copySampleCount(unsigned samples, int2 frameBufferSize) override;
    // Every launch and scan of the pass goes through the launcher (null
    // restores the device's).
    void setStageLauncher(WavefrontStages::StageLauncher* launcher)
    {
        m_stageLauncher = launcher ? launcher : &m_deviceLauncher;
    }

    // Light path expressions (IntegratorGpuSimpleLpe.cpp).
    // The chip-family marker of the devices whose light path expressions
    // need driver 3188 or newer.
    static constexpr const char* kDefaultLpeDeviceMarker = "Kestrel";
    static constexpr int kMinLpeDriver = 3188;
    static constexpr uint64_t kLpeRecordBytes = 52;
    static constexpr uint64_t kLpeRecordsPerSlot = 524288;
    void clearLpeBuffer(int paths) override;
    bool getMatchedPaths(const Node* aov, AovInfo* info, int pixels, unsigned iterations) override;
    // min(paths x 524,288, maxAllocation / 52) records; maxAllocation <= 0
    // (unknown) bounds nothing.
    static uint64_t lpeRecordCapacity(int paths, int64_t maxAllocation);
    // The driver number between the first parentheses of a device version
    // text ("... (3188.4)" gives 3188); -1 when there is none.
    static int64_t lpeDriverNumber(const char* version);
    void setLpeDeviceMarker(std::string marker) { m_lpeDeviceMarker = std::move(marker); }
    // Records the kernels may write this batch (the records buffer / 52).
    uint32_t getLpeCapacity() const;

protected:
    friend struct IntegratorGpuSimpleImpl;
    // What the pass needs to know of the world beyond its buffers.
    struct WorldFlags
    {
        // Surfaces with approximate transmission: visibility rays.
        bool m_visibilityRays = false;
        // See-through materials: shadow rays are extended.
        bool m_transmission = false;
        // An environment light with its sampler.
        bool m_envLightSampler = false;
    };
    virtual WorldFlags worldFlags(const WorldGpu* world) const;
    // The world's device buffer of a type (WorldGpu::getBuffer); null
    // without a world.
    virtual kvn::BufferBase* worldBuffer(const WorldGpu* world, int type) const;

    WavefrontStages::StageLauncher m_deviceLauncher;
    WavefrontStages::StageLauncher* m_stageLauncher = &m_deviceLauncher;
    int32_t m_passStatus = 0;
    std::string m_lpeDeviceMarker = kDefaultLpeDeviceMarker;

protected:
    // Keyed buffers of the device wrapper (not owned).
    kvn::Buffer<unsigned int>* m_pathIndexA = nullptr;
    kvn::Buffer<unsigned int>* m_pathIndexB = nullptr;
    kvn::Buffer<unsigned int>* m_prefixSum = nullptr;
    kvn::Buffer<unsigned int>* m_activeFlags = nullptr;
    std::unique_ptr<SoaBuffer> m_shadingData;
    std::unique_ptr<SoaBuffer> m_shadowShadingData;
    kvn::Buffer<float4>* m_rays = nullptr;
    kvn::Buffer<unsigned int> m_pathCountA;
    kvn::Buffer<unsigned int> m_pathCountB;
    kvn::Buffer<float4>* m_transmission = nullptr;
    kvn::Buffer<unsigned int>* m_rayFlags = nullptr;
    kvn::Buffer<unsigned char>* m_pathData = nullptr;
    kvn::Buffer<unsigned char>* m_closures = nullptr;
    kvn::Buffer<unsigned char>* m_shadowRayData = nullptr;
    // Material bits and headers, bin count, closure limit, texts, MaterialX.
    GpuMaterialData m_materials;
    kvn::Buffer<unsigned int>* m_materialIndex = nullptr;
    kvn::Buffer<unsigned int>* m_sortedIndex = nullptr;
    // One counter per bin (64, or the material data's bin limit).
    kvn::Buffer<unsigned int> m_binCounters;
    // Mesh-light face points kept for a pass (keepMeshLightPoints): the
    // table by header (1 + first record, 0: not kept), the kept lights
    // (uid, first record), their number and faces', and the 96-byte records.
    static constexpr int64_t kMeshLightPointBytes = 96;
    static constexpr int64_t kMaxKeptMeshLightFaces = 16384;
    kvn::Buffer<int32_t> m_meshLightFirst;
    kvn::Buffer<unsigned int> m_meshLightJobs;
    kvn::Buffer<int32_t> m_meshLightCounts;
    kvn::Buffer<unsigned char> m_meshLightPoints;
    kvn::Buffer<unsigned int> m_binOffsets;
    kvn::Buffer<unsigned char>* m_visibilityOffsets = nullptr;
    kvn::Buffer<LpePathSet>* m_lpePathSets = nullptr;
    kvn::Buffer<LpePathData>* m_lpeRecords = nullptr;
    kvn::Buffer<int> m_lpeRecordCounter;
    kvn::Buffer<FiltersAovs>* m_lpeFilters = nullptr;
    bool m_oocTextures = true;
    DeviceExt* m_deviceExt = nullptr;
    std::unique_ptr<PrefixScan> m_prefixScan;
    uint32_t m_pathStateSize = 0;
    uint32_t m_splitCount = kInitialSplit;
    // The count copySampleCount left for the next pass to set in the first
    // m_pendingCounters sample counters (0: nothing to set).
    uint32_t m_pendingSamples = 0;
    int32_t m_pendingCounters = 0;
    uint32_t m_pathCapacity = 0;
    uint32_t m_servedPaths = 0;
    int m_lpeEnabled = 0;

private:
    // Asks the wrapper for key's buffer of at least bytes; raises the engine
    // error when the device cannot give them.
    template <typename T>
    kvn::Buffer<T>* request(uint32_t key, uint64_t bytes);
    void requestShadingData(std::unique_ptr<SoaBuffer>& record, uint32_t key, uint32_t paths);
    void requestLpeBuffers(uint32_t paths);
    // Rewrites both shading headers for n paths.
    void writeShadingHeaders(uint32_t paths);
    // Grows the bin counters and offsets to the material data's bin limit.
    void sizeBinBuffers();
};
} // namespace TarnelNext
