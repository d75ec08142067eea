#pragma once

// Reading texel arrays out of a scene stream: a payload that claims more
// elements than the stream holds never gets all of that memory up front.
#include <Base/Array.h>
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
} // namespace Tarnel::TexelStreamIo
