/*
 * Describes an engine-loaded texture from its resolution alone, as four 32-bit floats per texel,
 * and keeps that answer, even a zero size.
 */
#include "Core/KzrPlugin/KZRNodeEx_Image.h"

namespace RendererTarnelNext
{
bool KZRNodeEx_Image::TryFillInfoForKZR()
{
    if (m_filled)
        return true;
    int w = 0;
    int h = 0;
    if (KzrBackend* backend = GetBackend())
        backend->onGetInt2(GetHandle(), "resolution", &w, &h);
    m_width = w;
    m_height = h;
    m_depth = 1;
    m_componentCount = 4;
    m_rowPitch = 16 * w;
    // Computed in 64 bits, with negative sizes taken as 0; 640 by 480 gives 16 * 640 * 480 =
    // 4915200 bytes.
    m_dataSize = 16ull * static_cast<uint64_t>(w > 0 ? w : 0) * static_cast<uint64_t>(h > 0 ? h : 0);
    m_filled = true;
    return true;
}
} // namespace RendererTarnelNext
