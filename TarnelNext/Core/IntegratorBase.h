#pragma once

// TarnelNext::IntegratorBase: the abstract base of every integrator. The tile
// dispatcher drives an integrator through these virtuals; the base answers
// are the ones an integrator that does not care about a step relies on. The
// base also keeps one set of tile buffers per AOV frame buffer.
#include "Common/VectorTypes.h"
#include "Core/KzrBackend.h"

#include <Base/Array.h>

#include <kvn/Buffer.h>

#include <cstdint>
#include <set>
#include <unordered_map>

namespace kvn
{
class Device;
}

namespace TarnelNext
{
class AovInfo;
class Camera;
class MaterialSystem;
class Node;
class Options;
class TransformNode;
class WorldBase;
class MemManager;
class NodeFactory;
struct XformNodeHeader;

class IntegratorBase
{
public:
    // Values a render job hands to renderTiles: an override value (-1 none)
    // and the first worker queue the integrator may put its own jobs on.
    struct OptionOverride
    {
        int32_t m_override = -1;
        const uint32_t* m_firstFreeQueue = nullptr;
    };

    // Device buffers of one AOV: the kernels write front, back is the copy
    // that is read back into host (in the tile-area layout).
    struct BufferSet
    {
        kvn::Buffer<half4> m_front;
        kvn::Buffer<half4> m_back;
        Tarnel::Array<half4> m_host;

        // Front and back buffers of count values on the device, host array of
        // count values; a buffer the device refuses stays empty.
        void allocate(const kvn::Device* device, int count);
        void copyToBackBuffer();
        void readback();
    };

    // Values of a tile area: 256 tiles of 16 x 16 half4 values.
    static constexpr int kTileAreaValues = 65536;

    IntegratorBase() = default;
    IntegratorBase(const IntegratorBase&) = delete;
    IntegratorBase& operator=(const IntegratorBase&) = delete;
    virtual ~IntegratorBase();

    virtual void set(const char* key, void* value);
    virtual void compileGeometry(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes);
    virtual void compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& lights,
                               MemManager* memory, const WorldBase* world);
    virtual void compileMaterial(MaterialSystem* system, const void** materials, int count,
                                 std::set<const void*>* textures) = 0;
    virtual bool useTexture() const { return true; }
    virtual void prepare(const Camera* camera, const WorldBase* world);
    virtual void copySampleCount(unsigned samples, int2 frameBufferSize);
    virtual void renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize, int2 frameBufferSize,
                             int2* tiles, int count, const Options& options, const OptionOverride* override);
    // Copies the last rendered batch (tile-area layout) to destination.
    virtual void readback(void* destination);
    virtual kvn::Device* getDevice() const { return nullptr; }
    virtual kvn::Buffer<half4>* getBackBuffer() { return nullptr; }
    virtual void copyToBackBuffer() {}
    virtual BufferSet* getAovBufferSet(const Node* aov) const;
    virtual void waitForCompletion() {}
    virtual uint64_t getStatistics(const char* key) const;
    virtual bool hasOocTexture() const { return false; }
    virtual int getIntegratorType() const { return 0; }
    virtual int renderPre(const RenderTarget& target, const Options& options);
    virtual void renderPost(const RenderTarget& target, const Options& options);
    virtual bool hasOocGeometry() const { return false; }
    virtual void setOocGeometry(bool on);
    virtual void clearLpeBuffer(int slots);
    virtual bool getMatchedPaths(const Node* aov, AovInfo* info, int pixelCount, unsigned iterations);
    // 0 when the last renderTiles rendered its batch; else the status that
    // stopped it (a kernel that did not build, a failed allocation).
    virtual int32_t getRenderStatus() const { return 0; }

    // The registry's factories (IntegratorRegistry), each for a device entry
    // (a DeviceExt*, or null); null when the integrator cannot be made.
    static IntegratorBase* createDebug(NodeFactory* factory, void* device);
    static IntegratorBase* createDiffuse(NodeFactory* factory, void* device);
    static IntegratorBase* createRayCast(NodeFactory* factory, void* device);
    static IntegratorBase* createSimple(NodeFactory* factory, void* device);
    static IntegratorBase* createContour(NodeFactory* factory, void* device);
    static IntegratorBase* createCpuShared(NodeFactory* factory, void* device);
    static IntegratorBase* createCpuCurve(NodeFactory* factory, void* device);

    // Gives every AOV frame buffer of the options that has none a buffer set
    // of a tile area's values on the device.
    void prepareBufferSets(const kvn::Device* device, const Options& options);

protected:
    std::unordered_map<const Node*, BufferSet*> m_bufferSets;
};
} // namespace TarnelNext
