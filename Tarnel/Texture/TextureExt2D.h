#pragma once

// Tarnel::TextureExt2D: a texture over texels it does not own, read for CPU
// lookups straight from a scene-graph image node's pixel memory. The image is
// untiled (texel (x, y) is element x + y * width) and keeps its own size; the
// texture has one level, is never cached, uploaded or serialized, and is
// valid only as long as the node's pixels are. Lookups repeat the image at
// its edges whatever wrap mode is set.
#include "Texture/Texture.h"

#include <SGTypes.h>

namespace Tarnel
{
template <typename T, typename Conv>
class TextureExt2D : public Texture2D<T, Conv>
{
public:
    TN_DECLARE_ALLOCATOR(TextureExt2D)

    // Over the pixels of the node's image-data property; throws the scene
    // graph's property-not-found error when the node has none.
    TextureExt2D(int2 size, SGNode* imageNode);
    // Over texels at data (not owned).
    TextureExt2D(int2 size, const T* data);

    // Texel (x mod width, y mod height); the level is ignored.
    float4 get(int x, int y, int level) const override;
    // Half-texel shifted lookup: the texel itself at a texel centre, else the
    // bilinear blend of the four around it with TEXTURE_FILTER_LINEAR, or
    // their per-channel minimum without it.
    float4 fetch(float u, float v, int level) const override;
    const void* begin() const override { return m_extData; }

    // The external image has no serialized form and no in-engine texel
    // array: these do nothing (or report nothing) rather than describe it.
    void serialize(StreamBase&) const override {}
    void deserialize(StreamBase&, unsigned) override {}
    uint32_t getRawSize() const override { return 0; }
    void getRaw(void*) const override {}
    bool isSwappedOut() const override { return false; }
    void setTexCache(FileCache*) const override {}
    int compile() override { return 0; }
    int load(const T*, int2) { return 0; }

    virtual void loadF4(const float4*, int2) {}
    // fetch(u, v, 0); the other arguments are not used.
    virtual float4 fetchLerp(float u, float v, float) const { return fetch(u, v, 0); }
    virtual float4 fetchLerp(float u, float v, float, float, float, float) const { return fetch(u, v, 0); }
    virtual int2 getRes() const { return this->m_res; }
    virtual const T* getPtr() const { return m_extData; }
    virtual void deserialize(StreamBase&) {}

    const T* m_extData = nullptr;
};

using TextureExt2DFloat4 = TextureExt2D<float4, f4_f4>;
using TextureExt2DRgba8 = TextureExt2D<u8x4, u8x4_f4>;
using TextureExt2DR8 = TextureExt2D<unsigned char, u8_f4>;
} // namespace Tarnel
