#pragma once

// TarnelNext::WorldGpu: the scene data of one compute device (an OpenCL
// device or the host device) as the integrators and kernels read it: one
// XformNodeHeader per transform node, indexed by its transform-node id, the
// id lists of shapes and lights, a pool of device memory for per-face
// material blocks and light data, and the out-of-core texture cache of the
// device. update turns the compiled nodes and the change word into headers,
// materials and textures and runs the integrator's geometry, material and
// light compiles.
//
// Change-word bits: 1 geometry, 4 lights, 8 materials (counts as 1 too), 16
// per-face materials, 32 images, 128 camera (alone: only the camera headers
// are uploaded).
#include "Core/KernelTypes.h"
#include "Core/WorldBase.h"

#include <Base/Array.h>
#include "Common/ObjToMemSegment.h"

#include <kvn/Buffer.h>

#include <cstdint>
#include <memory>

namespace TarnelNext
{
class DeviceExt;
class FileCacheCLUtil;
class FileCacheMem;
class LightBase;
class MaterialSystem;
class Node;
class ShapeBase;
class TextureBase;
class TransformNode;


// Fills bytes 0 to 127 of a header from a node: kind, subtype 0, no light
// type, no faces, the two transforms, visibility 0, the flag word, no
// transmission, the object id. The union is left as it is.
void setBaseInfo(XformNodeHeader& header, const TransformNode& node);

// The pool and segment map the integrators' light compile allocates from.
class MemManager
{
public:
    Tarnel::DeviceMemManager* m_memManager = nullptr;
    ObjToMemSegment<Node>* m_segments = nullptr;
};

class WorldGpu : public WorldBase
{
public:
    enum BufferType : int32_t
    {
        BUFFER_HEADER = 0,
        BUFFER_TEXTURE_HEADER = 1,
        BUFFER_TEXTURE_DATA = 5,
        BUFFER_AUX = 8,
    };

    // A shape's per-face material ids; entries beyond its count are 0.
    struct PerFaceMat
    {
        const ShapeBase* m_shape;
        uint32_t m_ids[MAX_PER_FACE_MATERIALS];
    };

    static constexpr uint64_t kHeaderBytes = sizeof(XformNodeHeader);
    static constexpr int64_t kInitialHeaders = 100;
    static constexpr uint32_t kCacheLineSize = 512;
    static constexpr uint32_t kMinCacheMb = 128;
    static constexpr uint32_t kMinDeviceCacheMb = 512;
    // Cache slot offsets are 32-bit: the largest cache the file cache takes.
    static constexpr uint32_t kMaxCacheMb = 4095;
    static constexpr uint32_t kWarmUpLines = 400000;
    // Change-word bits.
    static constexpr uint32_t kGeometry = 1, kLights = 4, kMaterials = 8, kPerFaceMaterials = 16, kImages = 32,
                              kCamera = 128;

    WorldGpu(MaterialSystem* materialSystem, NodeFactory* nodeFactory, DeviceExt* deviceEntry);
    ~WorldGpu() override;
    // The scene's world maker (Scene::setWorldMaker).
    static WorldBase* make(MaterialSystem* materialSystem, NodeFactory* nodeFactory, DeviceExt* deviceEntry)
    {
        return new WorldGpu(materialSystem, nodeFactory, deviceEntry);
    }

    bool update(IntegratorBase* integrator, Scene* scene, const NodeList& nodes, const uint32_t* counts,
                uint32_t changes, Tarnel::ProfData* profData, Options* options) override;
    bool isEmpty() const override { return m_shapeUids.isEmpty(); }

    // 0 the headers, 1 the texture headers, 5 the texture data, 8 the
    // auxiliary pool; null for any other value.
    kvn::BufferBase* getBuffer(BufferType type) const;

    // The texture cache size in MB: the TNN_TEXTURE_CACHE_SIZE value (when
    // set) at least 128, else an eighth of the device memory at least 512;
    // never above kMaxCacheMb.
    static uint32_t textureCacheMegabytes(bool sizeSet, int32_t sizeMb, int64_t deviceBytes);

    kvn::Device* getDevice() const { return m_device; }
    const Tarnel::Array<int32_t>& getShapeUids() const { return m_shapeUids; }
    const Tarnel::Array<int32_t>& getLightUids() const { return m_lightUids; }
    const Tarnel::Array<int32_t>& getDirLightUids() const { return m_dirLightUids; }
    const Tarnel::Array<int32_t>& getEnvLightUids() const { return m_envLightUids; }
    bool needTransmissionEval() const { return m_needTransmissionEval; }
    bool hasApproxTransmission() const { return m_hasApproxTransmission; }
    // Some uploaded node header carries a non-zero transmission colour (the
    // only headers a visibility ray can be generated on).
    bool hasTransmittingHeader() const { return m_hasTransmittingHeader; }
    FileCacheMem* getFileCache() const { return m_fileCache.get(); }
    FileCacheCLUtil* getCacheUtil() const { return m_cacheUtil.get(); }
    uint64_t getCacheStorageBytes() const { return m_cacheStorage.getSize(); }
    Tarnel::DeviceMemManager* getMemManager() const { return m_memManager; }
    const ObjToMemSegment<Node>& getSegments() const { return m_segments; }
    // Line requests of the last warm-up.
    uint32_t getWarmUpRequests() const { return m_warmUpRequests; }
    // Whether the texture cache serves any texture (one was registered with
    // it); without one no kernel asks the cache for a line.
    bool hasOutOfCoreTextures() const;

private:
    using NodeArray = Tarnel::Array<const TransformNode*>;

    bool updateCameraOnly(const NodeList& nodes, const uint32_t* counts);
    bool ensureHeaderCapacity(uint64_t headers);
    void clearHeadersFrom(uint64_t first);
    void fillEnvLightUids(const Scene* scene);
    bool needUpdateLight(const NodeList& nodes, uint64_t begin, uint64_t end) const;
    void updateLightNode(const LightBase& light, XformNodeHeader& header);
    void updateShapeNode(const ShapeBase& shape, XformNodeHeader& header, NodeArray& lights,
                         Tarnel::Array<PerFaceMat>& perFace);
    void updateWorldAabb(const NodeArray& geometry);
    bool updatePerFaceMaterials(const Tarnel::Array<PerFaceMat>& records, XformNodeHeader* headers);
    void updateInstanceShapes(const NodeArray& geometry, XformNodeHeader* headers);
    bool compileMaterialsAndTextures(IntegratorBase* integrator, Scene* scene, const NodeList& nodes,
                                     uint64_t shapeLightEnd);
    void warmUpTextureCache(const Tarnel::Array<TextureBase*>& textures);
    void logUpdate(double ms, uint32_t shapes) const;

    kvn::Device* m_device = nullptr;
    DeviceExt* m_deviceEntry = nullptr;
    kvn::Buffer<XformNodeHeader> m_headerBuffer;
    MaterialSystem* m_materialSystem;
    bool m_needTransmissionEval = false;
    bool m_hasApproxTransmission = false;
    bool m_hasTransmittingHeader = false;
    Tarnel::DeviceMemManager* m_memManager = nullptr;
    ObjToMemSegment<Node> m_segments;
    std::unique_ptr<FileCacheCLUtil> m_cacheUtil;
    std::unique_ptr<FileCacheMem> m_fileCache;
    Tarnel::Array<uint8_t> m_cacheStorage;
    Tarnel::Array<int32_t> m_shapeUids;
    Tarnel::Array<int32_t> m_lightUids;
    Tarnel::Array<int32_t> m_dirLightUids;
    Tarnel::Array<int32_t> m_envLightUids;
    // Headers of the device buffer that hold defined bytes (zeros or an
    // upload); the rest is read back as zeros.
    uint64_t m_uploadedHeaders = 0;
    // What each processed kind contributed to the two transmission flags:
    // an update keeps the contributions of the kinds it does not process.
    bool m_kindApprox[3] = {false, false, false};
    bool m_shapeNeedsEval = false;
    uint32_t m_warmUpRequests = 0;
};
} // namespace TarnelNext
