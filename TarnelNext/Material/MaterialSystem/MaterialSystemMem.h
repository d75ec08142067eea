#pragma once

// The texture state the material system keeps per device: the pool that
// holds all texel data, which texture owns which segment of it, and the
// buffer of 64-byte texture headers indexed by texture id. compile writes
// the headers of a set of textures and uploads the data of those that have
// no current segment.
#include "Common/ObjToMemSegment.h"

#include <kvn/DeviceMemManager.h>

#include <Base/Array.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace kvn
{
class Device;
template <typename T>
class Buffer;
} // namespace kvn

namespace TarnelNext
{
class FileCache;
class Node;
class NodeFactory;
class TextureBase;

class MaterialSystemMem
{
public:
    // Pools grow in steps of this many bytes.
    static constexpr uint64_t kPoolGrowStep = 10485760;
    static constexpr int64_t kInitialHeaderBytes = 256;
    static constexpr int64_t kHeaderBytes = 64;

    explicit MaterialSystemMem(kvn::Device* device);
    ~MaterialSystemMem();
    MaterialSystemMem(const MaterialSystemMem&) = delete;
    MaterialSystemMem& operator=(const MaterialSystemMem&) = delete;

    // Writes the headers of the textures and uploads their data; false when
    // the header buffer or a pool cannot hold what is needed (the pools and
    // the segments handed out before stay valid).
    bool compile(const NodeFactory* factory, Tarnel::DeviceMemManager* auxManager,
                 Tarnel::ObjToMemSegment<Node>& auxSegments, const Tarnel::Array<TextureBase*>& textures,
                 FileCache* fileCache, bool forceInCore);

    kvn::Buffer<char>* getHeaderBuffer() const { return m_headerBuffer.get(); }
    Tarnel::DeviceMemManager* getTexturePool() const { return m_texturePool; }
    const Tarnel::ObjToMemSegment<TextureBase>& getTextureSegments() const { return m_textureSegments; }

    // The next multiple of the growth step that holds current + extra bytes;
    // 0 when that overflows.
    static uint64_t grownPoolSize(uint64_t current, uint64_t extra);

private:
    // What a texture's segment was made from; a change uploads the data again.
    struct Upload
    {
        bool m_inCore = false;
        uint32_t m_buildHash = 0;
    };

    bool ensureHeaderBuffer(uint64_t bytes);
    // The bytes the texture's data take in the texture pool.
    static uint64_t poolBytes(const TextureBase* texture, bool inCore);
    static uint32_t buildHash(const TextureBase* texture);
    // A segment of size bytes, growing the pool once when it has no room.
    static bool allocateGrowing(Tarnel::DeviceMemManager* pool, uint64_t size, Tarnel::MemSegment& out);
    bool uploadUdim(TextureBase* texture, Tarnel::DeviceMemManager* auxManager,
                    Tarnel::ObjToMemSegment<Node>& auxSegments, uint32_t& dataOffset);
    // False only when the pool cannot grow.
    bool uploadImage(TextureBase* texture, bool inCore, uint32_t& dataOffset, bool& zeroSize);

    kvn::Device* m_device;
    Tarnel::DeviceMemManager* m_texturePool = nullptr;
    Tarnel::ObjToMemSegment<TextureBase> m_textureSegments;
    std::unique_ptr<kvn::Buffer<char>> m_headerBuffer;
    std::unordered_map<const TextureBase*, Upload> m_uploads;
};
} // namespace TarnelNext
