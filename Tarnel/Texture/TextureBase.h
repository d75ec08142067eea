#pragma once

// Tarnel::TextureBase: the engine's abstract two-dimensional texture. It holds
// what every storage kind shares: the kind, the sampler options, the mipmap
// level table, gamma and level-of-detail settings, the attachment to the
// out-of-core cache and the destruction callbacks. Level-of-detail choice and
// the trilinear blend are computed here from the subclasses' lookups.
#include <Base/Array.h>
#include <Math/VectorTypes.h>
#include <Notify/Observable.h>

#include "Enums/EngineEnums.h"
#include "Texture/TexelStreamIo.h"
#include "Texture/TextureLoadFormats.h"
#include "Notify/CallbackList.h"

#include <Base/Error.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

// The scene graph's node as SGTypes.h instantiates it (SGNode), declared
// here so that texture code builds without the scene-graph headers.
enum class NodeTypes : uint32_t;
class KzrContext;
namespace ObrinSG
{
template <typename Key>
class PropertySet;
template <typename NodeTypeT, typename KeyT, typename PropertySetT, typename OwnerT>
class Node;
} // namespace ObrinSG

namespace Tarnel
{
using ImageNode = ObrinSG::Node<NodeTypes, uint32_t, ObrinSG::PropertySet<uint32_t>, KzrContext>;
class FileCache;

constexpr int MAX_TEXTURE_LOD_LEVEL = 16;
constexpr int TEXTURE_BLOCK_SIZE = 4;

class TextureBase : public Observable
{
public:
    // The storage kinds, numbered as the kernels' TextureType.
    enum Type : int32_t
    {
        TEX_RGBA32F = 0,
        TEX_RGBA16F = 1,
        TEX_RGBA8 = 2,
        TEX_RGBA8_BC = 3,
        TEX_R8 = 4,
        TEX_R16F = 5,
    };

    static constexpr int32_t kNodeKind = 5;
    static constexpr uint32_t kDefaultOptions = TEXTURE_FILTER_LINEAR | TEXTURE_WRAP_REPEAT;
    static constexpr uint32_t kWrapBits = TEXTURE_WRAP_REPEAT | TEXTURE_WRAP_MIRRORED_REPEAT |
                                          TEXTURE_WRAP_CLAMP_TO_EDGE | TEXTURE_WRAP_CLAMP_TO_BORDER |
                                          TEX_WRAP_CLAMP_ZERO | TEX_WRAP_CLAMP_ONE;

    // Bytes of one storage element in the uploaded data (0 for an unknown kind).
    static uint32_t gpuElementSize(int32_t type);
    // A texture over an image node's own pixels (TextureExt2D) for 4 floats,
    // 1 byte or 4 bytes per texel; null for any other layout. A node without
    // format, size or data throws the scene graph's property-not-found error.
    static TextureBase* createFromObNode(ImageNode* imageNode);

    // A new texture (reference count 0, owned by the caller) from pixels of
    // float or half channels: rows one after the other, nChannels values per
    // pixel. The class follows the requested kind and the channel count; a
    // refused combination gives null. status receives the texture's load
    // result by bitwise or (and bit 4 for half pixels refused as float4).
    // Channel counts that cannot be stored fail with code 4.
    template <typename T>
    static TextureBase* load(Type type, const T* pixels, int2 size, int nChannels, uint32_t& status);
    // The same for byte channels; status is left as it is.
    static TextureBase* loadLdr(Type type, const unsigned char* pixels, int2 size, int nChannels,
                                uint32_t& status);

    explicit TextureBase(Type type);
    // Calls onDelete(this) on every registered callback, in list order.
    ~TextureBase() override;
    TextureBase(const TextureBase&) = delete;
    TextureBase& operator=(const TextureBase&) = delete;

    virtual void toggleMipmap(bool enabled) { m_mipmapEnabled = enabled; }
    // With a cache: compiles, registers the raw data with the cache and
    // records the file index. A cache that cannot take the data leaves the
    // texture resident and unattached (the cache has logged why). With null:
    // detaches.
    virtual void setTexCache(FileCache* cache) const;
    // Mean of level 0; (0, 0, 0, 0) for an empty texture.
    virtual float4 getAverage() const;
    virtual float4 fetch(float u, float v, int level) const = 0;
    virtual float4 get(int x, int y, int level) const = 0;
    virtual uint32_t getRawSize() const = 0;
    virtual void getRaw(void* dst) const = 0;
    virtual const void* begin() const = 0;
    virtual uint32_t getOptions() const = 0;
    virtual bool isSwappedOut() const = 0;

    // Level of detail from the screen-space derivatives of the texture
    // coordinate; by size alone when dTdx is zero.
    float computeLod(float2 dTdx, float2 dTdy) const;
    // Blend of the two levels around lod.
    float4 fetchLerp(float u, float v, float lod) const;
    // The in-memory address of the texels, or (width << 32) | height.
    uint64_t getHash() const;

    void addCallback(CallbackBase* callback);
    void removeCallback(CallbackBase* callback);
    uint64_t getCallbackCount() const { return m_callbacks.getSize(); }
    CallbackBase* getCallback(uint64_t i) const { return m_callbacks[i]; }

    // The id that names this texture's cache file; unique within the process.
    uint64_t getCacheFileId() const { return m_cacheFileId; }

    int32_t m_type;
    uint32_t m_options = kDefaultOptions;
    uint32_t m_lodOffsetTable[MAX_TEXTURE_LOD_LEVEL] = {};
    int32_t m_maxLodLevel = 1;
    int32_t m_lodMax = MAX_TEXTURE_LOD_LEVEL;
    float m_lodOffset = 0.f;
    bool m_mipmapEnabled = false;
    int2 m_res = {0, 0};
    float m_gamma = -1.f;
    mutable FileCache* m_fileCache = nullptr;
    mutable int32_t m_cacheFileIndex = -1;
    CallbackList m_callbacks;

    // The storage kinds of textures made from float images and from 8-bit
    // images or image files.
    static inline std::atomic<int>& s_loadFormatHDR = TextureLoadFormats::s_hdr;
    static inline std::atomic<int>& s_loadFormatLDR = TextureLoadFormats::s_ldr;

protected:
    // The attach step of setTexCache; true when the texture is now attached
    // to cache (always true for null).
    bool attachCache(FileCache* cache) const;
    // Copies the first bytes of the raw data out of the attached cache, one
    // line at a time under the spin lock. False (the rest zeroed) when there
    // is no cache or it cannot be read.
    bool readRawFromCache(void* dst, uint32_t bytes) const;

    // The parts of the interface that the kinds keeping their raw data in
    // one array of `count` elements share: data is empty while swapped out.
    template <typename A>
    void getRawOf(const A& data, void* dst) const
    {
        const uint32_t bytes = getRawSize();
        if (!dst || bytes == 0) return;
        if (data.getSize())
            std::memcpy(dst, data.getPtr(), std::min<uint64_t>(bytes, data.getSize() * sizeof(data[0])));
        else
            readRawFromCache(dst, bytes);
    }
    // Attaching releases the in-memory data (down to one element); leaving a
    // cache brings it back before the cache file goes, so later reads still
    // see it.
    template <typename A>
    void setTexCacheOf(A& data, uint64_t count, FileCache* cache) const
    {
        if (!cache && m_fileCache && data.getSize() == 0 && count)
        {
            if (data.setSize(count, false) && !readRawFromCache(data.getPtr(), getRawSize())) data.setSize(0);
        }
        if (attachCache(cache) && cache) data.setSize(0);
    }
    // The payload of width, height, count, capacity and elements. Swapped
    // out, the data comes back from the cache first (count and capacity
    // then both `count`), so a store that cannot be read fails (code 3)
    // before anything is written.
    template <typename A>
    void serializeOf(StreamBase& stream, const A& data, uint64_t count) const
    {
        if (data.getSize() || !m_fileCache)
        {
            TexelStreamIo::writePayload(stream, m_res, data.getPtr(), data.getSize(), data.getCapacity());
            return;
        }
        A buffer;
        uint64_t n = 0;
        if (count && buffer.setSize(count, false))
        {
            TN_ASSERT(readRawFromCache(buffer.getPtr(), getRawSize()), "Ooc texture cache inconsistent", 3);
            n = count;
        }
        TexelStreamIo::writePayload(stream, m_res, buffer.getPtr(), n, n);
    }

private:
    uint64_t m_cacheFileId;
};
} // namespace Tarnel
