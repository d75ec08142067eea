#pragma once

// Arrays inside shape payloads: an unsigned 64-bit element count, an unsigned
// 64-bit capacity, then the elements. Readers grow the array in bounded steps
// while the elements arrive, so a corrupt count runs into the end of the
// stream before it can claim memory the stream does not hold.
#include "Base/Array.h"
#include "Serialization/StreamBase.h"

#include <algorithm>
#include <cstdint>

namespace Tarnel
{
// Bytes of n elements of a given size, saturated: a corrupt count asks the
// stream to skip past its end rather than wrapping around.
inline unsigned long long skipBytes(uint64_t n, uint64_t elementBytes)
{
    return n > UINT64_MAX / elementBytes ? UINT64_MAX : n * elementBytes;
}

template <typename T, size_t N>
void writePayloadArray(StreamBase& stream, const Array<T, N>& a)
{
    const uint64_t count = a.getSize(), capacity = a.getCapacity();
    stream.write(&count, sizeof(count));
    stream.write(&capacity, sizeof(capacity));
    if (count) stream.write(a.getPtr(), count * sizeof(T));
}

// Reads an array whose elements are stored as S and converted to T by
// convert. Returns false when the array could not hold the count (the
// remaining elements are then skipped).
template <typename S, typename T, size_t N, typename Convert>
bool readPayloadArray(StreamBase& stream, Array<T, N>& a, Convert convert)
{
    uint64_t count = 0, capacity = 0;
    stream.read(&count, sizeof(count));
    stream.read(&capacity, sizeof(capacity));
    constexpr uint64_t kStep = 1u << 16;
    S buffer[256];
    a.clear();
    uint64_t done = 0;
    while (done < count)
    {
        const uint64_t target = std::min(count, std::max<uint64_t>(a.getCapacity(), done + kStep));
        if (target > a.getCapacity() && !a.setSize(target))
        {
            a.clear();
            stream.skip(skipBytes(count - done, sizeof(S)));
            return false;
        }
        a.setSize(target);
        while (done < target)
        {
            const uint64_t n = std::min<uint64_t>(target - done, sizeof(buffer) / sizeof(S));
            stream.read(buffer, n * sizeof(S));
            for (uint64_t k = 0; k < n; ++k) a[done + k] = convert(buffer[k]);
            done += n;
        }
    }
    if (count == 0) return true;
    a.setSize(count);
    // The writer's spare room, when it is plausible for this count.
    if (capacity > a.getCapacity() && capacity <= 2 * count + 128)
    {
        a.setSize(capacity);
        a.setSize(count);
    }
    return true;
}

// Elements stored as they are held.
template <typename T, size_t N>
bool readPayloadArray(StreamBase& stream, Array<T, N>& a)
{
    return readPayloadArray<T>(stream, a, [](const T& v) { return v; });
}
} // namespace Tarnel
