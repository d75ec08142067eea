#pragma once

#include <atomic>

namespace Tarnel
{
// Process-wide load formats of HDR and LDR image textures:
// 0 float4, 1 half4, 2 rgba8, 3 block-compressed rgba8, 4 r8, 5 half single channel.
// Contexts made on several threads set and read them at once.
struct TextureLoadFormats
{
    static std::atomic<int> s_hdr;
    static std::atomic<int> s_ldr;
};
} // namespace Tarnel
