#pragma once

// TarnelNext::IntegratorCpuShared: the CPU path-tracing integrator of a host
// device (integrator type 1). It keeps the device copies of the world's
// light lists, the per-pixel sample counters, the material headers and
// programs its shading reads, a host tile area that the lines of a batch add
// into and the back buffer the dispatcher reads. A batch of 16 x 16 tiles is
// split into 16-pixel tile lines that one job per pool worker draws from a
// shared counter; what a line computes is renderTileLine.
#include "Core/IntegratorBase.h"
#include "Material/MaterialSystem.h"

#include "Core/KernelTypes.h"

#include <Base/Array.h>
#include <Sampling/RandomNumberCmj.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Tarnel
{
struct ProfData;
}

namespace TarnelNext
{
class Camera;
class DeviceExt;
class NodeFactory;
class RayCastSimple;
class WorldGpu;

class IntegratorCpuShared : public IntegratorBase
{
public:
    // Sample counters made at construction: one per pixel of 1920 x 1080.
    static constexpr int64_t kInitialSampleCounters = 1920 * 1080;
    static constexpr int64_t kInitialMaterialBytes = 1024;
    static constexpr int kLinesPerTile = 16;
    static constexpr int kMaxTiles = 256;

    // One 16-pixel line of a tile of the batch.
    struct TileLine
    {
        int2 m_tileOrigin;
        int m_tileIndex;
        int m_line;
    };

    // Shared by the jobs of one renderTiles call.
    struct RenderTileArgs
    {
        IntegratorCpuShared* m_integrator = nullptr;
        const Camera* m_camera = nullptr;
        const WorldBase* m_world = nullptr;
        int2 m_resolution{0, 0};
        const TileLine* m_lines = nullptr;
        int m_lineCount = 0;
        const Options* m_options = nullptr;
        const OptionOverride* m_override = nullptr;
        int m_reserved = 0;
        std::atomic<int> m_nextLine{0};
        std::atomic<int> m_runningJobs{0};
        bool m_geometryDebug = false;
    };

    // One ray query: the segment from -> to at a time, with its visibility
    // flags (XF_VISIBLE_SHADOW marks a shadow ray).
    struct RayCastInputs
    {
        float4 m_from{0.f, 0.f, 0.f, 0.f};
        float4 m_to{0.f, 0.f, 0.f, 0.f};
        float m_time = 0.f;
        u32 m_rayFlags = 0;
        u32 m_rayDepth = 0;
        u32 m_ignoredShape = TN_INVALID_IDX;
    };

    // What a host ray cast reads of a world: the transform headers, the aux
    // buffer, host views of the texture headers and data, and whether any
    // shape needs its transmission evaluated.
    struct HostRayScene
    {
        const kvn::Buffer<char>* m_xformHeaders = nullptr;
        const kvn::Buffer<char>* m_aux = nullptr;
        const TextureNodeHeader* m_textureHeaders = nullptr;
        const char* m_textureData = nullptr;
        bool m_needTransmissionEval = false;
    };

    IntegratorCpuShared(NodeFactory* factory, DeviceExt* device);
    ~IntegratorCpuShared() override;

    void set(const char* key, void* value) override;
    void compileMaterial(MaterialSystem* system, const void** materials, int count,
                         std::set<const void*>* textures) override;
    void prepare(const Camera* camera, const WorldBase* world) override;
    void copySampleCount(unsigned samples, int2 frameBufferSize) override;
    void renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize, int2 frameBufferSize,
                     int2* tiles, int count, const Options& options, const OptionOverride* override) override;
    kvn::Device* getDevice() const override { return m_device; }
    kvn::Buffer<half4>* getBackBuffer() override { return &m_backBuffer; }
    void copyToBackBuffer() override;
    bool hasOocTexture() const override { return false; }
    int getIntegratorType() const override { return 1; }

    void compileGeometry(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes) override;
    // Forwards to the static form with this integrator's device, light-sampler
    // node and material buffers.
    void compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes, MemManager* memory,
                       const WorldBase* world) override;
    // The light tree of the emitting shapes and sphere and disk lights of
    // nodes (ascending xform uid) and the summed-area table of each
    // environment light, in pool segments whose byte offsets go to the
    // light-sampler node's header (words 0-3: nodes, light offsets, bit
    // trails, end) and to each environment light's header (word 0). The
    // material buffers are those the last material compilation wrote. False
    // when a table could not be built or placed.
    static bool compileLights(const kvn::Device* device, const WorldBase* world, TransformNode* lightSamplerNode,
                              XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes,
                              MemManager* memory, kvn::Buffer<unsigned char>* materialPrograms,
                              kvn::Buffer<unsigned char>* materialHeaders);
    // The node whose header carries the light tree's offsets.
    TransformNode* getLightSamplerNode() const { return m_lightSamplerNode.get(); }

    // The hit of the last cast of the ray. transmission becomes the ray's
    // transmission: shadow rays go on through surfaces whose material needs
    // ray extension, multiplied by what their transmitting closures pass;
    // anything else the ray meets blocks it, except the accepted shape (a
    // light that may end the ray). The generator and the cone are copies.
    ShaderInputs castRay(const RayCastInputs& inputs, const WorldGpu* world, float4& transmission,
                         const Options& options, Tarnel::RandomNumberCmj rng, RayCone cone,
                         unsigned acceptedShape) const;
    ShaderInputs castRay(const RayCastInputs& inputs, const HostRayScene& scene, float4& transmission,
                         const Options& options, Tarnel::RandomNumberCmj rng, RayCone cone,
                         unsigned acceptedShape) const;
    // The cone of a camera ray's first hit; sets the hit's width and spread.
    static RayCone calcFirstRayCone(const Camera* camera, int2 resolution, ShaderInputs& hit);
    static void updateRayCone(ShaderInputs& hit, RayCone& cone, float spreadDelta);
    const RayCastSimple* getTriangleCaster() const { return m_triangleCaster.get(); }

    // Renders the 16 lines of one tile in order on the calling thread.
    void renderTile(const Camera* camera, const WorldBase* world, int2 resolution, int tileIndex, int2 tileOrigin,
                    const Options& options, const OptionOverride* override, int reserved, const void* args);
    // False when the last batch could not be run (no tile storage on the
    // host or the device, no line list, or a failed job); the host tile
    // area is then all zero or partly written.
    bool lastBatchSucceeded() const { return m_lastBatchOk; }

    // The entry of pixel (i, line) of tile t in the tile-area layout.
    static int tileEntry(int tile, int line, int i) { return (tile * kLinesPerTile + line) * kLinesPerTile + i; }

    const Tarnel::Array<half4>& getHostTiles() const { return m_hostTiles; }
    Tarnel::Array<half4>& getHostTiles() { return m_hostTiles; }
    const kvn::Buffer<unsigned int>& getSampleCounters() const { return m_sampleCounters; }
    const kvn::Buffer<unsigned char>& getMaterialHeaders() const { return m_materialHeaders; }
    const kvn::Buffer<unsigned char>& getMaterialPrograms() const { return m_materialPrograms; }
    const kvn::Buffer<int>& getLightList() const { return m_lightList; }
    const kvn::Buffer<int>& getDirLightList() const { return m_dirLightList; }
    const kvn::Buffer<int>& getEnvLightList() const { return m_envLightList; }
    const kvn::Buffer<int>& getWorldIndexList() const { return m_worldIndexList; }
    // The host functions of the custom textures of the last material
    // compilation, which this integrator's shading calls.
    const std::unordered_map<uint32_t, MaterialSystem::CustomTextureFunction>& getCustomTextureFuncs() const
    {
        return m_customTextureFuncs;
    }
    const std::vector<const void*>& getCompiledMaterials() const { return m_compiledMaterials; }
    Tarnel::ProfData* getProfileData() const { return m_profileData; }

protected:
    // Renders one 16-pixel line of a tile into the host tile area.
    virtual void renderTileLine(const Camera* camera, const WorldBase* world, int2 resolution, int tileIndex,
                                int line, int2 tileOrigin, const Options& options, const OptionOverride* override,
                                int reserved, const void* args) = 0;

private:
    struct LineJob
    {
        void run(RenderTileArgs* args);
    };

    kvn::Device* m_device;
    NodeFactory* m_nodeFactory;
    kvn::Buffer<int> m_worldIndexList;
    kvn::Buffer<int> m_lightList;
    kvn::Buffer<int> m_dirLightList;
    kvn::Buffer<int> m_envLightList;
    kvn::Buffer<unsigned int> m_sampleCounters;
    kvn::Buffer<half4> m_backBuffer;
    kvn::Buffer<unsigned char> m_materialPrograms;
    kvn::Buffer<unsigned char> m_materialHeaders;
    Tarnel::Array<half4> m_hostTiles;
    std::vector<const void*> m_compiledMaterials;
    Tarnel::ProfData* m_profileData = nullptr;
    std::unordered_map<uint32_t, MaterialSystem::CustomTextureFunction> m_customTextureFuncs;
    bool m_lastBatchOk = true;
    std::unique_ptr<RayCastSimple> m_triangleCaster;
    struct NodeDeleter
    {
        void operator()(TransformNode* node) const;
    };
    std::unique_ptr<TransformNode, NodeDeleter> m_lightSamplerNode;
};
} // namespace TarnelNext
