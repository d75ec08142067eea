#pragma once

// Tarnel::WorldRTGpu: the engine's world on one compute device. It owns what
// lives on the device for one scene (split scene buffers, light, texture and
// data-buffer tables, the camera record, the region's accumulation buffer and
// one half4 buffer per AOV channel, two device memory pools and the
// out-of-core texture cache) and renders a pixel region by cutting it into
// sub-tiles for its algorithm, then adding the result into the caller's frame
// buffers with the copy kernels of WorldRTGpuImpl.
//
// It also carries the engine-wide kernel compile options (ClCompileOptions),
// per-kernel profiling (GpuProfiler) and the table of device memory in use.
#include <Base/Allocator.h>
#include <Base/Array.h>
#include <kvn/DeviceMemManager.h>
#include <Math/Aabb.h>

#include "Camera/CameraBlock.h"
#include "Texture/GpuTextureHeader.h"
#include "Volume/GridCallback.h"
#include "World/CountedRef.h"
#include "World/WorldBase.h"
#include "World/gpu/ClCompileOptions.h"
#include "World/gpu/GpuMemoryUsage.h"
#include "World/gpu/GpuProfiler.h"
#include <kvn/ObjToMemSegment.h>
#include "World/gpu/RayCastFunc.h"
#include "World/gpu/RtGpuAlgorithmBase.h"
#include "kvn/Buffer.h"

#include <memory>
#include <string>
#include <vector>

namespace Tarnel
{
class FileCache;
class FileCacheCLUtil;
class ThreadPool;
class GlobalOption;
class TextureBase;

class WorldRTGpu : public WorldBase
{
public:
    TN_DECLARE_ALLOCATOR(WorldRTGpu)

    // Statuses of the world's own failures.
    static constexpr int kNoAlgorithm = 1;
    static constexpr int kAllocationFailed = 2;
    static constexpr int kNotImplemented = 5;
    static constexpr int kInvalidParameter = 4;
    // The smallest sub-tile edge the halving of render can reach: below it
    // the rounding to even sides never brings a sub-tile under the limit.
    static constexpr int64_t kMinTileSize = 2;

    // The sub-tile edge limits chosen from the device's largest allocation.
    static constexpr int kTileSmall = 512;
    static constexpr int kTileMedium = 1024;
    static constexpr int kTileLarge = 2048;
    // Elements of the render buffer at construction.
    static constexpr int64_t kInitialRenderBufferSize = 0x40000;
    static constexpr int kSceneBufferCount = 9;
    static constexpr int kShaderFlagsSize = 2048;
    // Line size of the out-of-core cache in bytes.
    static constexpr uint64_t kOocLineSize = 512;
    // AOV channel of the variance buffer and the colour output channel.
    static constexpr int kVarianceChannel = AOV_VARIANCE;
    static constexpr int kColorChannel = AOV_MAX;

    // The device-name text whose devices take the two-level ray caster; all
    // others take the fat-node caster.
    static constexpr const char* kTwoLevelChipFamily = "gfx9";
    enum RayCasterKind : int32_t
    {
        RAY_CASTER_TWO_LEVEL = 0,
        RAY_CASTER_FAT_NODE = 1,
    };
    static RayCasterKind chooseRayCaster(const char* deviceName);

    // 16-byte header of one user data buffer (kernel name DataBufferHeader):
    // its first 32-bit value in gDataBuffers, values per element, element
    // count and element type (0 32-bit integers, else floats).
    struct DataBufferHeader
    {
        uint32_t m_offset;
        uint32_t m_channels;
        uint32_t m_size;
        uint32_t m_type;
    };
    static_assert(sizeof(DataBufferHeader) == 16);

    // The largest sub-tile edge for a device whose largest single allocation
    // is maxAllocation bytes; device type 2 always gets the largest.
    static int tileSizeFor(int64_t maxAllocation, int32_t deviceType);

    // Precompiled kernel table (World/gpu/KernelTable.cpp). build true builds
    // every row on the device (as jobs of the pool when one is given, else one
    // after another) and returns the number of rows that failed, i.e. that the
    // device still reports as not built; build false builds nothing and
    // returns that count.
    static int compileKernels(const kvn::Device* device, bool build, ThreadPool* pool);

    // The option text and kernel root shared by every world.
    static constexpr auto& s_clCompileOption = KernelSettings::s_clCompileOption;
    static void addCompileOption(const char* option) { ClCompileOptions::addCompileOption(option); }
    static void removeCompileOption(const char* option) { ClCompileOptions::removeCompileOption(option); }
    static void setCurrentClOptions() { ClCompileOptions::setCurrentClOptions(); }
    // Appends the AOV defines of the mask to a text of capacity bytes.
    static void getAovCompileOption(uint64_t mask, char* text, size_t capacity)
    {
        ClCompileOptions::getAovCompileOption(mask, text, capacity);
    }
    template <size_t N>
    static void getAovCompileOption(uint64_t mask, char (&text)[N])
    {
        ClCompileOptions::getAovCompileOption(mask, text, N);
    }
    static int32_t hashBin(const char* data, unsigned long length) { return Tarnel::hashBin(data, length); }

    // The option is not read. Failed allocations are logged and leave their
    // buffer empty; prepare and render then report kAllocationFailed.
    WorldRTGpu(kvn::Device* device, GlobalOption* option);
    ~WorldRTGpu() override;

    // World interface.
    void setCamera(const Camera* camera) override;
    int prepare(int2 xRange, int2 yRange, int2 imageSize, Option options) override;
    int render(int2 xRange, int2 yRange, FrameBufferBase* target, Option options) override;
    int render(int2 xRange, int2 yRange, int2 imageSize, Option options, bool ownBuffer) override;
    void setRandomNumberType(const char* name) override;
    void setRandomNumberOffset(unsigned offset) override;
    void hasLightChanged() override;
    void clearRenderBuffer(int2 size) override;
    void readRenderBuffer(float4* destination, int count) override;
    void readRenderBuffer(half4* destination, int count, AOVChannel channel) override;
    void waitForCompletion() const override;
    void reset() override;
    kvn::Device* getDevice() const override { return m_device; }
    void printStatistics() const override;
    uint64_t getTexCacheUsage() const override;
    void setFrameCountOverride(unsigned frameIndex) override;
    int getActiveCounts() const override;

    // The algorithm the factory attaches (a reference is taken).
    void setAlgorithm(RtGpuAlgorithmBase* algorithm) { m_algorithm.reset(algorithm); }
    RtGpuAlgorithmBase* getAlgorithm() const { return m_algorithm.get(); }
    const Camera* getCamera() const { return m_camera.get(); }
    bool hasVolume() const { return m_hasVolume != 0; }
    bool hasAoNode() const { return m_hasAoNode != 0; }
    int getPrimaryRayCount() const { return m_algorithm ? m_algorithm->getPrimaryRayCount(this) : 0; }
    int64_t getNSceneLights() const { return m_sceneLights->getSize(); }
    bool isOocEnabled() const { return m_oocStorage.getSize() > 0; }
    kvn::Buffer<char>* getTextureBuffer() const { return m_textureMemory->getMemPtr(); }
    kvn::Buffer<char>* getGridBuffer() const { return m_gridMemory->getMemPtr(); }
    // Sets up the out-of-core texture cache of sizeMB megabytes (on disk
    // under path when toDisk is set); an existing cache is kept as it is.
    // sizeMB 0 releases the cache together with its line storage.
    void setupOoc(unsigned sizeMB, unsigned toDisk, const char* path);
    FileCache* getFileCache() const { return m_fileCache.get(); }
    // The device side of the out-of-core cache: created with the cache,
    // initialised when the texture upload registers the scene's textures.
    FileCacheCLUtil* getFileCacheUtil() const { return m_fileCacheUtil.get(); }

    int getTileSize() const { return m_tileSize; }
    RayCasterKind getRayCasterKind() const { return m_rayCasterKind; }

    // Ray casting: the caster chosen at construction (reference counted); the
    // structure it compiled on this device is held below (getAccelRef).
    void setRayCastFunc(RayCastFuncBase* func) { m_rayCastFunc.reset(func); }
    RayCastFuncBase* getRayCastFunc() const { return m_rayCastFunc.get(); }
    kvn::Buffer<float4>* getRenderBuffer() const { return m_renderBuffer.get(); }
    kvn::Buffer<uint32_t>* getFlagBuffer() const { return m_flagBuffer.get(); }
    kvn::Buffer<half4>* getAovBuffer(int channel) const { return m_aovBuffers[channel].get(); }
    kvn::Buffer<char>* getSceneBuffer(int index) const { return m_sceneBuffers[index].get(); }
    kvn::Buffer<CameraBlock>* getCameraBuffer() const { return m_cameraBuffer.get(); }
    Aabb& getAabb() { return m_aabb; }
    ObjToMemSegment<TextureBase>& getTextureSegments() { return m_textureSegments; }
    // Texture step of the scene compiler (GpuTextureUpload): the pool the
    // texel data lives in and the header table the kernels index.
    DeviceMemManager* getTextureMemory() const { return m_textureMemory.get(); }
    kvn::Buffer<GpuTextureHeader>* getTextureHeaders() const { return m_textureHeaders.get(); }

    // Ray casting: the compiled structure on this device, which the caster's
    // compile makes when the slot is empty.
    RayCastAccelBase*& getAccelRef() { return m_accel.ref(); }
    RayCastAccelBase* getAccel() const { return m_accel.get(); }

    // Profiling (active while isProfilingEnabled()): mode 1 keeps per-kernel
    // totals, any other mode also writes the CSV file.
    void addProfile(const char* name, float ms, int globalX, int globalY, int localX, int localY, const char* file,
                    const char* options);
    void kernelCountClear() const;
    const ProfilerBase* getProfiler() const { return m_profiler.get(); }
    // Where a CSV profiler made from now on writes ("kernels_stat.csv").
    void setProfileFilePath(const char* path) { m_profileFilePath = path ? path : Profiler::kDefaultFileName; }

    void setGpuMemoryUsage(const char* name, unsigned long long bytes) const { m_gpuMemoryUsage.set(name, bytes); }
    void incGpuMemoryUsage(const char* name, unsigned long long bytes) const
    {
        m_gpuMemoryUsage.increase(name, bytes);
    }
    const GpuMemoryUsageTable& getGpuMemoryUsage() const { return m_gpuMemoryUsage; }

    // The scene compiler's tables (scene buffers, data buffers, lights and
    // the grid pool with its segment map).
    void setSceneBuffer(int index, std::unique_ptr<kvn::Buffer<char>> buffer)
    {
        m_sceneBuffers[index] = std::move(buffer);
    }
    // The constant closure records of the compiled materials (one
    // gm::ConstantClosureEntry per material record), empty when every
    // material's program runs at each hit; with the host's view of the same
    // table: per material record, whether it has an entry and the entry's
    // roughness clamp (the one at which a deeper vertex takes the entry).
    struct ConstantClosureInfo
    {
        bool m_valid;
        float m_roughnessClamp;
    };
    void setConstantClosures(std::unique_ptr<kvn::Buffer<char>> buffer, std::vector<ConstantClosureInfo> info = {})
    {
        m_constantClosures = std::move(buffer);
        m_constantClosureInfo = m_constantClosures ? std::move(info) : std::vector<ConstantClosureInfo>{};
    }
    kvn::Buffer<char>* getConstantClosures() const { return m_constantClosures.get(); }
    const std::vector<ConstantClosureInfo>& getConstantClosureInfo() const { return m_constantClosureInfo; }
    kvn::Buffer<DataBufferHeader>* getDataBufferHeaders() const { return m_dataBufferHeaders.get(); }
    kvn::Buffer<float>* getDataBuffers() const { return m_dataBuffers.get(); }
    std::unique_ptr<kvn::Buffer<int2>>& lightHeaderSlot() { return m_lightHeader; }
    std::unique_ptr<kvn::Buffer<int>>& sceneLightsSlot() { return m_sceneLights; }
    std::unique_ptr<kvn::Buffer<char>>& lightDataSlot() { return m_lightData; }
    DeviceMemManager* getGridMemory() const { return m_gridMemory.get(); }
    ObjToMemSegment<GridCallback>& getGridSegments() { return m_gridSegments; }

    // Scene update and duplication (WorldRTGpuFactory): the colour table, the
    // auxiliary byte buffer after the scene buffers, the light tables and the
    // camera record.
    kvn::Buffer<half4>* getColorTable() const { return m_colorTable.get(); }
    kvn::Buffer<char>* getBvhBuffer() const { return m_bvhBuffer.get(); }
    kvn::Buffer<int>* getSceneLights() const { return m_sceneLights.get(); }
    kvn::Buffer<int2>* getLightHeader() const { return m_lightHeader.get(); }
    kvn::Buffer<char>* getLightData() const { return m_lightData.get(); }
    // Positions in m_sceneIndices: the environment lights by closure kind and
    // the background light (indices into the scene's light list), then the
    // camera medium (a material index); -1 where absent.
    enum SceneIndexSlot : int
    {
        INDEX_ENV_BASE = 0,
        INDEX_ENV_REFLECT = 1,
        INDEX_ENV_REFRACT = 2,
        INDEX_ENV_TRANSPARENT = 3,
        INDEX_BACKGROUND_LIGHT = 4,
        INDEX_CAMERA_MEDIUM = 5,
    };

private:
    // Grows the render and flag buffers for n pixels and clears the render
    // buffer; false when device memory could not be had.
    bool prepareRegionBuffers(int64_t n);
    // Gives every requested AOV channel a buffer of n elements, prepared for
    // a frame; a status.
    int prepareAovBuffers(int64_t n, int2 xRange, int2 yRange, const Option& options);
    // The option handed to the algorithm: world extent at least 1.5 times
    // the scene diagonal (infinite without geometry).
    Option withWorldExtent(const Option& options) const;
    // The copy of the colour and the AOVs into the frame buffers.
    int copyResult(int2 xRange, int2 yRange, FrameBufferBase* target, const Option& options);
    // Logs a failed allocation; false.
    static bool allocationFailed();

    kvn::Device* m_device;
    int32_t m_tileSize = kTileLarge;
    std::unique_ptr<kvn::Buffer<char>> m_sceneBuffers[kSceneBufferCount];
    std::unique_ptr<kvn::Buffer<char>> m_bvhBuffer;
    std::unique_ptr<kvn::Buffer<char>> m_constantClosures;
    std::vector<ConstantClosureInfo> m_constantClosureInfo;
    RayCastAccelSlot m_accel;
    Aabb m_aabb;
    std::unique_ptr<kvn::Buffer<GpuTextureHeader>> m_textureHeaders;
    std::unique_ptr<kvn::Buffer<float>> m_dataBuffers;
    std::unique_ptr<kvn::Buffer<DataBufferHeader>> m_dataBufferHeaders;
    std::unique_ptr<kvn::Buffer<int>> m_sceneLights;
    std::unique_ptr<kvn::Buffer<int2>> m_lightHeader;
    std::unique_ptr<kvn::Buffer<char>> m_lightData;

public:
    // Environment, background and light indices kept by the scene compiler
    // (SceneIndexSlot), and the directional lights' indices.
    int32_t m_sceneIndices[6] = {-1, -1, -1, -1, -1, -1};
    Array<int, 0> m_sceneIndexList;
    int32_t m_sceneIndexLast = -1;
    uint8_t m_hasVolume = 0;
    uint8_t m_hasAoNode = 0;
    // The scene's materials were compiled and none lets light through: a
    // shadow ray is blocked by whichever surface it meets, so shadow casts
    // may end at the first hit they find.
    bool m_opaqueShadows = false;
    int32_t m_portalShapeCount = 0;
    // Mesh-light records of the device light table that are portals of an
    // environment light, counted from the table as it is uploaded: the
    // kernels skip the portal tests of a hit without one.
    int32_t m_portalLightCount = 0;
    int32_t m_visibilityFlagMask = 0;
    // Some shape is hidden from some kind of path ray: the casts need the
    // per-ray visibility masks (without, every ray sees every shape).
    bool m_pathRayMasksNeeded = true;
    char m_shaderFlags[kShaderFlagsSize] = {};
    uint32_t m_sceneCompilerFlags = 0;
    uint8_t m_sceneCompilerFlag = 0;
    // Position of the scene's background texture in the texture list, -1
    // without one (written by the texture step).
    int32_t m_backgroundTextureIndex = -1;

private:
    CountedRef<Camera> m_camera;
    std::unique_ptr<kvn::Buffer<CameraBlock>> m_cameraBuffer;
    std::unique_ptr<kvn::Buffer<float4>> m_renderBuffer;
    // Elements at the start of the render buffer that may hold sums (those
    // of the last region; all of new memory); the rest is zero.
    int64_t m_renderBufferUsed = kInitialRenderBufferSize;
    std::unique_ptr<kvn::Buffer<half4>> m_aovBuffers[RtGpuAlgorithmBase::kAovBufferCount];
    std::unique_ptr<kvn::Buffer<uint32_t>> m_flagBuffer;
    std::unique_ptr<kvn::Buffer<float4>> m_halfReadBuffer;
    std::unique_ptr<kvn::Buffer<half4>> m_colorTable;
    CountedRef<RtGpuAlgorithmBase> m_algorithm;
    RayCasterKind m_rayCasterKind = RAY_CASTER_FAT_NODE;
    // Ray casting (the caster before the accel, which the caster's compile
    // fills).
    CountedRef<RayCastFuncBase> m_rayCastFunc;
    mutable GpuMemoryUsageTable m_gpuMemoryUsage;
    CountedRef<DeviceMemManager> m_textureMemory;
    ObjToMemSegment<TextureBase> m_textureSegments;
    CountedRef<DeviceMemManager> m_gridMemory;
    ObjToMemSegment<GridCallback> m_gridSegments;
    std::unique_ptr<FileCache> m_fileCache;
    std::unique_ptr<FileCacheCLUtil> m_fileCacheUtil; // mirrors m_fileCache on the device
    Array<uint8_t, 0> m_oocStorage;
    std::unique_ptr<ProfilerBase> m_profiler;
    std::string m_profileFilePath = Profiler::kDefaultFileName;
    // Some buffer of the construction could not be allocated.
    bool m_constructionFailed = false;
};
} // namespace Tarnel
