#pragma once

// The CPU path tracer's ray and hit record. Its layout is the classic
// single-ray record of the ray-tracing kernel library (origin, direction,
// segment, time, mask, then the hit), followed by one engine word. The
// record is the engine's own: the embree adapter copies it into embree's
// record before a query and the hit back out after it, never aliasing it.
#include <cstddef>
#include <cstdint>

namespace Tarnel::RtEmbreeImpl
{
struct alignas(16) ERay
{
    // Id of "no geometry, primitive or instance".
    static constexpr uint32_t kInvalidId = 0xFFFFFFFFu;

    float org[3];
    float align0;
    float dir[3];
    float align1;
    float tnear;
    float tfar;
    float time;
    // Visibility mask; the path tracer's ray flags are bits of this word.
    uint32_t mask;
    // Unnormalised geometric normal of the hit, in the hit shape's frame.
    float Ng[3];
    float align2;
    // Hit coordinates: barycentric on a triangle, bilinear over a quad.
    float u;
    float v;
    uint32_t geomID;
    uint32_t primID;
    uint32_t instID;
    // Cleared by clear; free for the engine.
    uint64_t m_engineWord;
};
static_assert(offsetof(ERay, tnear) == 32 && offsetof(ERay, mask) == 44);
static_assert(offsetof(ERay, Ng) == 48 && offsetof(ERay, u) == 64);
static_assert(offsetof(ERay, geomID) == 72 && offsetof(ERay, instID) == 80);
static_assert(offsetof(ERay, m_engineWord) == 88 && sizeof(ERay) == 96);
} // namespace Tarnel::RtEmbreeImpl
