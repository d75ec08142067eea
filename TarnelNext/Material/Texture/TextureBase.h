#pragma once

// TarnelNext::TextureBase: base of the engine's textures (image textures and
// UDIM sets), a node of type 5. It carries the texel format, the flag word,
// the resolution, gamma and colour-space name, the mip bookkeeping of the
// compiled data, and the virtual interface through which uploads, the
// material compiler and host shading read a texture. fetch is the host
// bilinear lookup with the device's wrap rule.
#include "Common/Node.h"
#include "Common/VectorTypes.h"
#include "Material/Texture/TextureTypes.h"

#include <cstdint>
#include <string>

namespace TarnelNext
{

// Integer texel coordinate i wrapped into a resolution n >= 1 (the device's
// wrap): periodic and none repeat, mirror reflects every other period, clamp
// and unknown modes leave i; the result is then clamped to [0, n - 1].
int32_t textureWrap(int32_t i, int32_t n, uint32_t mode);

class Options;

class TextureBase : public Node
{
public:
    TextureBase(TextureType type, uint32_t id);
    ~TextureBase() override;

    using Node::compile;
    int compile(const Options*) override = 0;
    virtual uint64_t getNativeSize() = 0;
    virtual void getNativeData(uint8_t* dst, uint64_t size) = 0;
    virtual void load(const char*, const Options*) {}
    virtual const char* getPath() const { return nullptr; }
    virtual int2 getRes() const { return m_res; }
    virtual uint32_t getRawSize() const = 0;
    virtual const void* begin() const = 0;
    virtual uint32_t getRawSizeMip(int) const { return 0; }
    virtual int2 getResMip(int) const { return {-1, -1}; }
    virtual const void* beginMip(int) const { return nullptr; }
    virtual uint32_t getRawSizeLow() const { return 0; }
    virtual int2 getResLow() const { return {-1, -1}; }
    virtual const void* beginLow() const { return nullptr; }
    // The texel (x, y) of a mip level; x and y inside the resolution.
    virtual float4 get(int x, int y, int level) const = 0;
    // Bilinear lookup at (u, v) in [0, 1] with u = 0 and 1 on the centres of
    // the first and last columns (no half-texel offset).
    virtual float4 fetch(float u, float v, uint32_t wrapU, uint32_t wrapV, int level = 0) const;

    bool isCompressed() const { return (m_flags & TEX_FLAG_COMPRESSED) != 0; }
    void setCompressed(bool on) { setFlag(TEX_FLAG_COMPRESSED, on); }
    void setIndexed(bool on) { setFlag(TEX_FLAG_INDEXED, on); }
    bool isResident() const { return (m_flags & TEX_FLAG_RESIDENT) != 0; }
    void setResidence(bool on) { setFlag(TEX_FLAG_RESIDENT, on); }
    void setTextureType(TextureType type) { m_textureType = type; }
    TextureType getTextureType() const { return m_textureType; }
    uint32_t getFlags() const { return m_flags; }
    uint32_t getTextureId() const { return m_textureId; }
    // Offset of mip level 0 in 32-bit words from the start of the data.
    uint32_t getFirstMipOffset() const { return m_mipDataOffsets[0]; }
    bool isMipmapped() const { return m_mipmapped; }
    void setMipmapped(bool on) { m_mipmapped = on; }
    uint32_t getMaxMipLevel() const { return m_maxMipLevel; }
    void setMaxMipLevel(uint32_t level) { m_maxMipLevel = level; }
    // Offset of a mip level (0 to MAX_MIP_LEVEL) in 32-bit words.
    uint32_t getMipDataOffset(int level) const { return m_mipDataOffsets[level]; }
    void setRes(int2 res) { m_res = res; }
    float getGamma() const { return m_gamma; }
    void setGamma(float gamma) { m_gamma = gamma; }
    void setColorSpace(const char* name) { m_colorSpace = name ? name : ""; }

    // Fill the raw store of an image texture whose resolution is set, from
    // 8-bit texels or float texels of `channels` channels (rows flipped for
    // RGBA types). Other textures and types are left alone.
    static void load8(TextureBase* texture, const uint8_t* src, int channels);
    static void load32(TextureBase* texture, const float* src, int channels);

protected:
    void setFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }

    uint32_t m_maxMipLevel = 0;
    uint32_t m_mipDataOffsets[MAX_MIP_LEVEL + 1] = {};
    float m_gamma = 1.f;
    std::string m_colorSpace;
    uint32_t m_textureId;
    bool m_mipmapped = false;
    TextureType m_textureType;
    uint32_t m_flags = 0;
    int2 m_res = {0, 0};
};
} // namespace TarnelNext
