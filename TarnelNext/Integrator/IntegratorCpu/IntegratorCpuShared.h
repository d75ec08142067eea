#pragma once

// TarnelNext::IntegratorCpuShared: the CPU path-tracing integrator of a host
// device (integrator type 1). It keeps the device copies of the world's
// light lists, the per-pixel sample counters, the material headers and
// programs its shading reads, a host tile area that the lines of a batch add
// into and the back buffer the dispatcher reads. A batch of 16 x 16 tiles is
// split into 16-pixel tile lines that one job per pool worker draws from a
// shared counter; what a line computes is renderTileLine: the path tracer
// over the host build of the shading kernel library, with its explicit light
// connections, AOVs, debug render modes and light-path-expression records.
#include "Core/IntegratorBase.h"
#include "Material/MaterialSystem.h"

#include "Core/AovList.h"
#include "Core/KernelTypes.h"
#include "RayCast/RayCastSimple.h"

#include <Base/Array.h>
#include <Base/CacheLineAllocator.h>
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
// A mesh-light face as light sampling reads it (the kernel texts' record).
struct MeshLightFace;
// The faces of one mesh light loaded for a batch of tiles: its header index,
// and its first face and face count among the loaded faces.
struct MeshLightFaces
{
    uint32_t m_header;
    uint32_t m_first;
    uint32_t m_count;
};

class AovInfo;
struct ClosureParams;
class CpuPathDraws;
class LightSamplerPacked;
class Camera;
class DeviceExt;
class Node;
class NodeFactory;
class RayCastCurve;
class WorldGpu;

class IntegratorCpuShared : public IntegratorBase
{
public:
    // Sample counters made at construction: one per pixel of 1920 x 1080.
    static constexpr int64_t kInitialSampleCounters = 1920 * 1080;
    static constexpr int64_t kInitialMaterialBytes = 1024;
    static constexpr int kLinesPerTile = 16;
    static constexpr int kMaxTiles = 256;
    // Records per store slot requested by clearLpeBuffer, and the store's
    // bound (records of 52 bytes: about 218 MB).
    static constexpr uint64_t kLpeRecordsPerSlot = uint64_t(1) << 22;
    static constexpr uint64_t kLpeStoreCapRecords = uint64_t(1) << 22;
    // Records a pixel sample may deposit per store slot, for sizing the
    // store from a batch.
    static constexpr uint64_t kLpeRecordsPerSample = 4;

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
        const kvn::BufferBase* m_xformHeaders = nullptr;
        const kvn::BufferBase* m_aux = nullptr;
        const TextureNodeHeader* m_textureHeaders = nullptr;
        const char* m_textureData = nullptr;
        bool m_needTransmissionEval = false;
        // Looked up once for the casts of a tile line (hostRayScene): the
        // triangle caster's host view, whether curves join the casts, and
        // which closest hits need no more than the lighting fields. A scene
        // not prepared so asks the casters at every cast and fills whole hits.
        bool m_prepared = false;
        bool m_curves = true;
        HitFill m_fill;
        RayCastSimple::HostView m_triangles;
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

    // The scene of world's buffers, prepared for casts, with whole hits.
    HostRayScene hostRayScene(const WorldGpu* world) const;
    // The materials whose surface programs read of a hit only what a
    // lighting fill gives (see HitFill), from the last material compilation:
    // what a line fills of its closest hits where it reads no AOV and runs
    // no debug render mode.
    HitFill lightingOnlyMaterials() const
    {
        return HitFill{m_lightingOnlySurfaces.data(), u32(m_lightingOnlySurfaces.size())};
    }
    // The hit of the last cast of the ray. transmission becomes the ray's
    // transmission: shadow rays go on through surfaces whose material needs
    // ray extension, multiplied by what their transmitting closures pass;
    // anything else the ray meets blocks it, except the accepted shape (a
    // light that may end the ray). The generator and the cone are left as
    // they are: a ray carried on through surfaces draws from and widens
    // copies of them.
    ShaderInputs castRay(const RayCastInputs& inputs, const WorldGpu* world, float4& transmission,
                         const Options& options, const Tarnel::RandomNumberCmj& rng, const RayCone& cone,
                         unsigned acceptedShape) const;
    ShaderInputs castRay(const RayCastInputs& inputs, const HostRayScene& scene, float4& transmission,
                         const Options& options, const Tarnel::RandomNumberCmj& rng, const RayCone& cone,
                         unsigned acceptedShape) const;
    // The transmission of a shadow ray as castRay gives it, for callers that
    // do not read its hit: the casts fill only what the ray's own steps read
    // (shape, material, point, distance), and the whole record only of a
    // surface the ray is extended through.
    float4 castShadowRay(const RayCastInputs& inputs, const HostRayScene& scene, const Options& options,
                         const Tarnel::RandomNumberCmj& rng, const RayCone& cone, unsigned acceptedShape) const;
    // The cone of a camera ray's first hit; sets the hit's width and spread.
    static RayCone calcFirstRayCone(const Camera* camera, int2 resolution, ShaderInputs& hit);
    // calcFirstRayCone in two steps: the spread angle of the camera at the
    // resolution (the same for every path of a render), then the cone of a
    // first hit with it.
    static float firstRayConeSpread(const Camera* camera, int2 resolution);
    static RayCone firstRayCone(float spreadAngle, ShaderInputs& hit);
    static void updateRayCone(ShaderInputs& hit, RayCone& cone, float spreadDelta);
    const RayCastSimple* getTriangleCaster() const { return m_triangleCaster.get(); }
    const RayCastCurve* getCurveCaster() const { return m_curveCaster.get(); }

    // Renders the 16 lines of one tile in order on the calling thread.
    void renderTile(const Camera* camera, const WorldBase* world, int2 resolution, int tileIndex, int2 tileOrigin,
                    const Options& options, const OptionOverride* override, int reserved, const void* args);
    // False when the last batch could not be run (no tile storage on the
    // host or the device, no line list, or a failed job); the host tile
    // area is then all zero or partly written.
    bool lastBatchSucceeded() const { return m_lastBatchOk; }
    // The dispatcher merges a batch only when this is 0: storage that could
    // not be had gives the out-of-memory status, a failed line its code.
    int32_t getRenderStatus() const override { return m_lastBatchOk ? 0 : m_batchStatus; }
    static constexpr int32_t kStatusOutOfMemory = -3;

    // The entry of pixel (i, line) of tile t in the tile-area layout.
    static int tileEntry(int tile, int line, int i) { return (tile * kLinesPerTile + line) * kLinesPerTile + i; }

    // The tile area starts on a cache line, so that each 16-pixel line (128
    // bytes) fills two lines of its own: the threads rendering neighbouring
    // tile lines never write the same cache line.
    using HostTiles = Tarnel::Array<half4, 128, Tarnel::CacheLineAllocator>;
    const HostTiles& getHostTiles() const { return m_hostTiles; }
    HostTiles& getHostTiles() { return m_hostTiles; }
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

    // The light-path-expression record store: sized for the next batch by
    // clearLpeBuffer (0 turns recording off), read by getMatchedPaths.
    void clearLpeBuffer(int slots) override;
    bool getMatchedPaths(const Node* aov, AovInfo* info, int pixelCount, unsigned iterations) override;
    bool isLpeEnabled() const { return m_lpeEnabled; }
    // Records deposited in the current batch (may exceed the store size,
    // which then kept only the first ones).
    int getLpePathCount() const { return m_lpePathCount; }
    uint64_t getLpeStoreSize() const { return m_lpePaths.size(); }
    const std::vector<FiltersAovs>& getLpeFilters() const { return m_lpeFilters; }

    // The AOV fills of a pixel sample (slot: its tile-area entry). Every one
    // walks the options' AOV map and writes into the host memory of the AOV
    // buffer sets; AOVs without a buffer set are skipped.
    using AovMap = AovList;
    void fillMissAovs(const AovMap& aovs, const ShaderInputs& hit, const Camera* camera, int slot) const;
    void fillNonAlphaAovs(const AovMap& aovs, const ShaderInputs& hit, const Camera* camera,
                          const XformNodeHeader* headers, int slot, u32 userId, u32 rayFlags, u32 bounce) const;
    void fillAovs(const AovMap& aovs, const ShaderInputs& hit, const Camera* camera, const XformNodeHeader* headers,
                  int slot, u32 rayFlags, u32 rayDepth, float pick, const ClosureParams* closures, int n,
                  int2 frameSize, bool thinSurface) const;
    void fillBackgroundAov(const AovMap& aovs, const ShaderInputs& hit, const WorldGpu* world,
                           const TextureNodeHeader* textureHeaders, const char* textureData,
                           const XformNodeHeader* headers, const u32* envLights, int2 frameSize, int2 pixel,
                           int slot) const;
    void fillShadowCatcherAov(const AovMap& aovs, const ShaderInputs& hit, float4 toLight, int slot,
                              float4 transmission, float4 radiance, float pdf, bool shadowCatcher) const;
    // The first-hit render modes (below 13): adds the mode's colour with
    // weight 1 to the beauty pixel. Reads nothing of an integrator.
    static void processRenderModeFirstHit(const ShaderInputs& hit, const Options& options, half4& pixel,
                                          const XformNodeHeader* headers, const u8* faces, const u8* vertices);

protected:
    // Renders one 16-pixel line of a tile into the host tile area: every
    // sample of its pixels, interleaved across the pixels.
    virtual void renderTileLine(const Camera* camera, const WorldBase* world, int2 resolution, int tileIndex,
                                int line, int2 tileOrigin, const Options& options, const OptionOverride* override,
                                int reserved, const void* args);

    // Largest number of records the light-path-expression store is given.
    uint64_t m_lpeStoreCap = kLpeStoreCapRecords;

    // Loads, for the batch of tiles about to render with `samples` samples,
    // the faces of the mesh lights without motion (their corners do not
    // depend on the time) while their number stays within a budget that the
    // batch's light connections repay; the others are sampled from the
    // scene. Also copies the light tree for the connections' picks
    // (loadLightTree). Leaves nothing loaded where it cannot.
    void loadMeshLightFaces(const WorldBase* world, int64_t samples);
    // The packed copy of the light tree that the light-sampler header of
    // headers places in aux; none where it cannot be made.
    void loadLightTree(const XformNodeHeader* headers, uint64_t headerCount, const char* aux, uint64_t auxBytes);
    // What loadMeshLightFaces loaded, ordered by header; read by the lines
    // of a batch only while m_meshLightsLoaded, never written meanwhile.
    std::vector<MeshLightFace> m_meshLightFaces;
    std::vector<MeshLightFaces> m_meshLights;
    // The radiance of the loaded faces whose material emits the same over
    // the whole face, front and back side of each (MeshLightFace::m_emission).
    std::vector<float4> m_meshLightEmissions;
    struct LightTreeDeleter
    {
        void operator()(LightSamplerPacked* tree) const;
    };
    std::unique_ptr<LightSamplerPacked, LightTreeDeleter> m_lightTree;
    bool m_meshLightsLoaded = false;

private:
    struct LineJob
    {
        void run(RenderTileArgs* args);
    };
    struct LineContext;
    struct PathState;

    // One pixel sample of a line (the path loop): sample sampleIndex of the
    // pixel's generator pixelRng.
    void traceSample(const LineContext& c, int2 pixel, int slot, const Tarnel::RandomNumberCmj& pixelRng,
                     unsigned sampleIndex) const;
    // The explicit light connections of a shaded hit: object lights, the
    // environment with its overrides, directional lights. normals[i] is
    // getNG(&closures[i]), decoded once for the hit; plainColour, where the
    // hit's one closure is a plain diffuse material's, its getCoeffG (null
    // otherwise).
    void connectLights(const LineContext& c, PathState& s, const ShaderInputs& hit, const ClosureParams* closures,
                       const float4* normals, const float4* plainColour, int n, bool shadowCatcher, int& shadowed,
                       int& unshadowed) const;
    void connectObjectLights(const LineContext& c, PathState& s, const ShaderInputs& hit,
                             const ClosureParams* closures, const float4* normals, const float4* plainColour, int n,
                             bool shadowCatcher, int& shadowed, int& unshadowed) const;
    void connectEnvironment(const LineContext& c, PathState& s, const ShaderInputs& hit,
                            const ClosureParams* closures, const float4* normals, int n, bool shadowCatcher,
                            int& shadowed, int& unshadowed) const;
    void connectDirectionalLights(const LineContext& c, PathState& s, const ShaderInputs& hit,
                                  const ClosureParams* closures, int n, bool shadowCatcher, int& shadowed,
                                  int& unshadowed) const;
    // Light_sample at the hit for the picked light, with the numbers it
    // reads drawn from the connection's run of dimensions.
    float4 connectionSampleLight(const LineContext& c, const PathState& s, const ShaderInputs& hit,
                                 const XformNodeHeader* light, uint2 picked, const MeshLightFace* loaded,
                                 const CpuPathDraws& draws, float4& toLight, float& lightPdf) const;
    // The transmission of a connection's shadow ray from the hit towards
    // `toward`, ending at `to` (the accepted shape may end it unblocked).
    float4 connectionTransmission(const LineContext& c, PathState& s, const ShaderInputs& hit, const float4& toward,
                                  float4 to, unsigned acceptedShape) const;
    // castRay; with wholeHit false a shadow ray's casts fill only what its
    // own steps read of their hits, and so does the returned record.
    ShaderInputs castRayWith(const RayCastInputs& inputs, const HostRayScene& scene, float4& transmission,
                             const Options& options, const Tarnel::RandomNumberCmj& rng, const RayCone& cone,
                             unsigned acceptedShape, bool wholeHit) const;
    // Sizes the record store for a batch of tiles from what clearLpeBuffer
    // asked; logs a failed growth.
    void sizeLpeStore(int tileCount, int iterations);
    // Logs once per batch when deposits overflowed the store.
    void reportLpeOverflow();
    // A material whose surface program is the plain diffuse one: its
    // closure's colour word and type, which the path loop writes without
    // running the program, the colour decoded (getCoeffG), and the
    // closure's brdfGetAvgRoughness and brdfGetRoughness.
    struct PlainDiffuse
    {
        float4 m_colour{0.f, 0.f, 0.f, 0.f};
        uint32_t m_coeff = 0;
        uint32_t m_type = 0;
        float m_avgRoughness = 0.f;
        float m_roughness = 0.f;
        bool m_plain = false;
    };
    // m_plainDiffuse for the material headers and programs as they are
    // (left empty where it cannot be had: every program then runs); made
    // after each material compilation and before each batch.
    void preparePlainDiffuse();
    half4* aovPixel(const Node* aov, int slot) const;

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
    HostTiles m_hostTiles;
    std::vector<const void*> m_compiledMaterials;
    Tarnel::ProfData* m_profileData = nullptr;
    std::unordered_map<uint32_t, MaterialSystem::CustomTextureFunction> m_customTextureFuncs;
    // Per material header: 1 where its surface program reads only the
    // lighting fields of a hit (surfaceReadsLightingFieldsOnly).
    std::vector<u8> m_lightingOnlySurfaces;
    bool m_lastBatchOk = true;
    int32_t m_batchStatus = 0;
    std::unique_ptr<RayCastSimple> m_triangleCaster;
    // Curves join every cast: the nearer of a triangle and a curve hit.
    std::unique_ptr<RayCastCurve> m_curveCaster;
    struct NodeDeleter
    {
        void operator()(TransformNode* node) const;
    };
    std::unique_ptr<TransformNode, NodeDeleter> m_lightSamplerNode;
    std::vector<PlainDiffuse> m_plainDiffuse;
    std::vector<FiltersAovs> m_lpeFilters;
    std::vector<LpePathData> m_lpePaths;
    // Raised atomically by the deposits of the tile lines.
    mutable int m_lpePathCount = 0;
    uint64_t m_lpeSlots = 0;
    bool m_lpeEnabled = false;
    bool m_lpeOverflowReported = false;
};
} // namespace TarnelNext
