#pragma once

// TarnelNext::IntegratorGpuDebug: the base of every GPU integrator of the
// second engine and, on its own, the "gpudebug" first-hit preview
// (integrator type 0). For one compute device it owns what every GPU
// integrator shares: the camera record, the world's four id lists, the tile
// output and its back buffer, the per-pixel sample counters and the tile
// origins; the compile options and the kernel source prefixes; and the two
// ray casters of the scene, chosen on the first compileGeometry.
//
// The derived integrators (the wavefront path tracer, the contour, diffuse
// and ray-cast test integrators) replace the rendering slots and inherit the
// rest. Every buffer is counted under memory tag 1; a buffer the device
// refuses stays without memory, and the steps that need it skip it.
#include "Core/IntegratorBase.h"

#include <kvn/Buffer.h>
#include <kvn/CompileOptions.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace kvn
{
class Device;
class KernelPrefixPath;
} // namespace kvn

namespace Tarnel
{
class ProfData;
}

namespace TarnelNext
{
class NodeFactory;
class RayCastBase;
class TransformNode;
class WorldGpu;

class IntegratorGpuDebug : public IntegratorBase
{
public:
    static constexpr int kTileSize = 16;
    static constexpr int kTilePixels = kTileSize * kTileSize;
    static constexpr int kMaxTiles = 256;
    static constexpr int64_t kCameraBytes = 128;
    // 256 tiles of 16 x 16 half4 pixels: 524,288 bytes.
    static constexpr int64_t kTileOutputPixels = int64_t(kMaxTiles) * kTilePixels;
    // One counter per pixel of a 1920 x 1080 frame at creation.
    static constexpr int64_t kInitialSampleCounters = 1920 * 1080;
    static constexpr int32_t kBufferTag = 1;
    // Work-items per group of every GPU integrator launch.
    static constexpr int kGroupSize = 64;
    // The mode of the options that adds "TEST_AO=1" to the compile options.
    static constexpr int32_t kRenderModeAo = 0x10000;

    // The world's id lists, in the order prepare uploads them.
    enum IdList : int
    {
        ID_SHAPES = 0,
        ID_LIGHTS = 1,
        ID_DIRECTIONAL_LIGHTS = 2,
        ID_ENVIRONMENT_LIGHTS = 3,
        ID_LIST_COUNT = 4,
    };

    // The device memory a scene's polygon meshes would take in the two-level
    // caster: per mesh its face, vertex (positions, normals, UVs) and BVH
    // bytes, each raised to a multiple of 16, plus (2n - 1) x 128 bytes of
    // top-level tree over the n nodes.
    struct GeometryEstimate
    {
        uint64_t m_faces = 0;
        uint64_t m_vertices = 0;
        uint64_t m_bvh = 0;
        uint64_t m_polygons = 0;
        uint64_t m_nodes = 0;
    };
    enum class CasterKind : int
    {
        Simple = 0,
        Hwi = 1,
        Ooc = 2,
    };

    IntegratorGpuDebug(NodeFactory* factory, kvn::Device* device);
    ~IntegratorGpuDebug() override;

    // Any key: value becomes the profiling record; a non-null record also
    // makes every launch on the device wait and measure itself.
    void set(const char* key, void* value) override;
    // Chooses the casters on the first call, then compiles both.
    void compileGeometry(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes) override;
    // The preview has no light tree.
    void compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& lights,
                       MemManager* memory, const WorldBase* world) override;
    // Drops the built preview kernel so that the next preview builds it with
    // the current options.
    void compileMaterial(MaterialSystem* system, const void** materials, int count,
                         std::set<const void*>* textures) override;
    // Uploads the world's four id lists (a WorldGpu) and the camera record.
    void prepare(const Camera* camera, const WorldBase* world) override;
    // Every per-pixel counter becomes samples; the counters grow to the
    // frame when it is larger than they are.
    void copySampleCount(unsigned samples, int2 frameBufferSize) override;
    // The previews (this one and the diffuse and ray-cast test ones, the
    // types below kFirstPathTracerType) trace one sample per pixel in a
    // pass, whatever its iteration count: the pass counts that one (none for
    // no iterations). The path tracers built on this class trace them all.
    static constexpr int kFirstPathTracerType = 4;
    int renderPre(const RenderTarget& target, const Options& options) override;
    // The first-hit preview: one launch of the debug program per tile, then
    // one FillAovKernel per AOV of the options over the first hits it stored.
    void renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize, int2 frameBufferSize,
                     int2* tiles, int count, const Options& options, const OptionOverride* override) override;
    // The status of the last preview batch: 0, or why it could not render
    // (a buffer without memory, a program that does not build or launch).
    int32_t getRenderStatus() const override { return m_previewStatus; }
    void readback(void* destination) override;
    kvn::Device* getDevice() const override { return m_device; }
    kvn::Buffer<half4>* getBackBuffer() override { return &m_backBuffer; }
    // Device copy of the tile output into the back buffer (whole pixels).
    void copyToBackBuffer() override;
    void waitForCompletion() override;
    // The geometry caster keeps geometry out of core; false before the first
    // compileGeometry.
    bool hasOocGeometry() const override;
    // Matters only before the first compileGeometry.
    void setOocGeometry(bool on) override;

    // Replaces every occurrence of from by to, searching on after each
    // inserted text (so to may contain from). An empty from changes nothing.
    static void findAndReplaceAll(std::string& text, const std::string& from, const std::string& to);

    // The estimate of the meshes among nodes (node type shape, shape type
    // polygon mesh); other nodes count only in the top-level term.
    static GeometryEstimate estimateGeometry(const Tarnel::Array<const TransformNode*>& nodes);
    // The geometry caster for an estimate: out of core when asked for,
    // hardware intersection when the device has it, the two-level caster
    // when every pool fits one allocation and all fit the memory, out of
    // core otherwise. Sums are taken without wrapping.
    static CasterKind chooseGeometryCaster(const GeometryEstimate& estimate, bool oocRequested, bool rtHardware,
                                           uint64_t maxAllocation, uint64_t memorySize);

    // The definitions, include paths and flags every program of the
    // integrator starts from.
    const kvn::CompileOptions& getCompileOptions() const { return m_compileOptions; }
    // Whether those definitions have the diffuse closures show the texture
    // coordinates (TNN_DEBUG_UV, read from the environment with them).
    bool diffuseShowsUv() const { return m_diffuseShowsUv; }
    // The program path of a program name on this device's type.
    std::string getSourcePath(const char* programName) const;
    const kvn::Buffer<char>& getCameraBuffer() const { return m_cameraBuffer; }
    const kvn::Buffer<int>& getIdBuffer(IdList list) const { return m_idBuffers[list]; }
    // The id count of a list at the last prepare.
    int getIdCount(IdList list) const { return m_idCounts[list]; }
    const kvn::Buffer<half4>& getTileOutput() const { return m_tileOutput; }
    const kvn::Buffer<int2>& getTileOrigins() const { return m_tileOrigins; }
    const kvn::Buffer<unsigned>& getSampleCounters() const { return m_sampleCounters; }
    RayCastBase* getGeometryCaster() const { return m_geometryCaster.get(); }
    RayCastBase* getCurveCaster() const { return m_curveCaster.get(); }
    Tarnel::ProfData* getProfData() const { return m_profData; }
    TransformNode* getLightSamplerNode() const { return m_lightSamplerNode.get(); }

    // One AOV fill of a pass: the channel and the device buffer it writes.
    struct AovFill
    {
        const Node* m_frameBuffer;
        uint32_t m_channel;
        kvn::Buffer<half4>* m_target;
    };
    // The fills of a pass, in the order of the options' AOV list: every
    // entry whose buffer set has memory.
    std::vector<AovFill> getAovFills(const Options& options) const;

protected:
    // Makes the casters of the kind (the test devices replace it to observe
    // the choice); the curve caster may be null while none is available.
    virtual std::unique_ptr<RayCastBase> createGeometryCaster(CasterKind kind);
    virtual std::unique_ptr<RayCastBase> createCurveCaster();
    // Whether the device has ray-intersection hardware.
    virtual bool hasRayHardware() const;

    // Clears the tile output; false when it has no memory.
    bool clearTileOutput();
    // Copies count tile origins to the device; false when they do not fit.
    bool uploadTileOrigins(const int2* tiles, int count);
    // Creates the light-sampler node (node type light, the next transform id,
    // no name) unless one exists.
    void createLightSamplerNode();

    kvn::Device* m_device = nullptr;
    NodeFactory* m_nodeFactory = nullptr;
    kvn::Buffer<char> m_cameraBuffer;
    kvn::CompileOptions m_compileOptions;
    bool m_diffuseShowsUv = false;
    const kvn::KernelPrefixPath* m_prefixPath = nullptr;
    kvn::Buffer<int> m_idBuffers[ID_LIST_COUNT];
    int m_idCounts[ID_LIST_COUNT] = {};
    // The first entry of the environment list at the last prepare (-1: an
    // empty slot or none).
    int32_t m_firstEnvironmentLight = -1;
    int32_t m_previewStatus = 0;
    kvn::Buffer<half4> m_tileOutput;
    kvn::Buffer<int2> m_tileOrigins;
    kvn::Buffer<unsigned> m_sampleCounters;
    kvn::Buffer<half4> m_backBuffer;
    bool m_oocGeometry = false;
    std::unique_ptr<RayCastBase> m_geometryCaster;
    std::unique_ptr<RayCastBase> m_curveCaster;
    Tarnel::ProfData* m_profData = nullptr;
    // Nodes are reference counted: the integrator gives its reference back.
    struct NodeDeleter
    {
        void operator()(TransformNode* node) const;
    };
    std::unique_ptr<TransformNode, NodeDeleter> m_lightSamplerNode;
    // The preview kernel writes each pixel's first hit here (192 bytes a
    // pixel of the batch); grown by the preview only.
    kvn::Buffer<char> m_previewShaderInputs;
};
} // namespace TarnelNext
