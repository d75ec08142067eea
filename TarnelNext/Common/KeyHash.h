#pragma once

// The 32-bit value by which the engine's keyed setters and getters select a
// key text: h = c + 65599 * h over the bytes taken as signed 8-bit values
// (modulo 2^32), then h ^ (h >> 16). Keys are compared by this value only,
// so texts with equal hashes select the same key.
#include <cstdint>

namespace TarnelNext
{
constexpr uint32_t keyHash(const char* text)
{
    uint32_t h = 0;
    if (text)
        for (; *text; ++text)
            h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text))) + 65599u * h;
    return h ^ (h >> 16);
}
} // namespace TarnelNext
