/*
 * Settles a texture's own values and the context's options into the record the kernels read, with
 * level counts in range and level offsets in bytes.
 */
#include "Texture/GpuTextureHeader.h"

#include <algorithm>

namespace Tarnel
{
GpuTextureHeader GpuTextureHeader::make(const TextureBase& t, uint64_t offset,
                                        const TextureGlobals& globals)
{
    GpuTextureHeader h{};
    h.m_offset = offset;
    h.m_type = static_cast<uint16_t>(t.m_type);
    h.m_options = static_cast<uint16_t>(t.m_options);
    // The texture's own positive gamma wins over the global one; for the two level settings below,
    // a global that differs from its default wins instead.
    h.m_gamma = t.m_gamma > 0.f ? t.m_gamma : globals.m_gamma > 0.f ? globals.m_gamma : 1.f;
    h.m_width = static_cast<uint32_t>(t.m_res.x);
    h.m_height = static_cast<uint32_t>(t.m_res.y);
    const int levels = std::clamp(t.m_mipmapEnabled ? t.m_maxLodLevel : 1, 1, MAX_TEXTURE_LOD_LEVEL);
    h.m_maxLodLevel = static_cast<uint8_t>(levels);
    const int lodMax = globals.m_maxLodLevel != MAX_TEXTURE_LOD_LEVEL ? globals.m_maxLodLevel : t.m_lodMax;
    h.m_lodMax = static_cast<uint8_t>(std::clamp(lodMax, 0, MAX_TEXTURE_LOD_LEVEL));
    h.m_pad0 = 0;
    h.m_lodOffset = globals.m_lodOffset != 0.f ? globals.m_lodOffset : t.m_lodOffset;
    // The table covers every level the texture has, whether or not
    // mipmapping is on: switching it only changes how many levels are read.
    const uint32_t element = TextureBase::gpuElementSize(t.m_type);
    const int tableLevels = std::clamp(t.m_maxLodLevel, 0, MAX_TEXTURE_LOD_LEVEL);
    // Offsets counted in texels become byte offsets: 256 with 4-byte elements gives 1024. Entries
    // past the last level stay zero from h{}.
    for (int l = 0; l < tableLevels; ++l)
        h.m_lodOffsetTable[l] = t.m_lodOffsetTable[l] * element;
    return h;
}
} // namespace Tarnel
