/*
 * Packs float pixels into tightly spaced 8-bit RGB triples.
 */
#include "Image/ImageIoFuncBase.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
namespace
{
inline unsigned char toByte(float v)
{
    const float scaled = v * 255.0f;
    // Both range tests come before the cast, since converting an out-of-range float to int is
    // undefined; 0.5 scales to 127.5 and is stored as 127.
    if (!(scaled > 0.0f)) // negative, zero or not a number
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(scaled));
}
} // namespace

bool ImageIoFuncBase::convert(const float4* pixels, const int2& size, Array<unsigned char>& out)
{
    if (size.x < 0 || size.y < 0)
        return false;
    // Widened before multiplying: two int sides can overflow 32 bits, while three times their
    // largest product still fits 64.
    const uint64_t count = static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y);
    if (count != 0 && pixels == nullptr)
        return false;
    if (!out.setSize(count * 3, false))
        return false;
    for (uint64_t i = 0; i < count; ++i)
    {
        const float4& p = pixels[i];
        out[3 * i + 0] = toByte(p.x);
        out[3 * i + 1] = toByte(p.y);
        out[3 * i + 2] = toByte(p.z);
    }
    return true;
}
} // namespace Tarnel
