#pragma once

// An image node's mirror. When the engine loaded the pixels itself (from a
// file), the core's image queries are served from the description the
// mirror reads once from the engine texture.
#include "Core/KzrPlugin/KZRNodeEx_Base.h"

namespace RendererTarnelNext
{
class KZRNodeEx_Image : public KZRNodeEx_Base
{
public:
    KZRNodeEx_Image(SGNode* node, KzrBackend* backend, int32_t subtype, std::shared_ptr<MirrorRegistry> registry)
        : KZRNodeEx_Base(node, backend, KzrBackend::Texture, subtype, std::move(registry))
    {
    }

    // Reads the texture's resolution on the first call (four float channels
    // per texel); later calls keep what was read. Always true.
    bool TryFillInfoForKZR();

    bool m_filled = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_depth = 0;
    uint8_t m_componentCount = 0;
    uint64_t m_dataSize = 0;
    int32_t m_rowPitch = 0;
};
} // namespace RendererTarnelNext
