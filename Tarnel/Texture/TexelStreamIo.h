#pragma once

// Reading texel arrays out of a scene stream: a payload that claims more
// elements than the stream holds never gets all of that memory up front.
#include <Base/Array.h>
#include <Math/VectorTypes.h>
#include <Serialization/StreamBase.h>

#include <algorithm>
#include <cstdint>

namespace Tarnel::TexelStreamIo
{
// Elements read per step.
constexpr uint64_t kReadChunkBytes = 4ull << 20;

// Reads count elements into array in bounded steps; false when storage
// cannot be had.
template <typename T, size_t N>
bool readChunked(StreamBase& stream, Array<T, N>& array, uint64_t count)
{
    const uint64_t step = std::max<uint64_t>(1, kReadChunkBytes / sizeof(T));
    uint64_t done = 0;
    array.setSize(0);
    while (done < count)
    {
        const uint64_t n = std::min(step, count - done);
        if (!array.setSize(done + n)) return false;
        stream.read(array.getPtr() + done, n * sizeof(T));
        done += n;
    }
    return true;
}
// Writes a texture payload: width and height as two 32-bit integers, the
// element count and the capacity as 64-bit values, then the elements.
template <typename T>
void writePayload(StreamBase& stream, int2 size, const T* elements, uint64_t count, uint64_t capacity)
{
    const int32_t W = size.x, H = size.y;
    stream.write(&W, sizeof W);
    stream.write(&H, sizeof H);
    stream.write(&count, sizeof count);
    stream.write(&capacity, sizeof capacity);
    if (count) stream.write(elements, count * sizeof(T));
}
} // namespace Tarnel::TexelStreamIo
