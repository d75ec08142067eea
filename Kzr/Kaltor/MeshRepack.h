#pragma once

// Copies of an engine's strided mesh arrays into a host buffer with the
// elements packed one after another.

#include <cstddef>
#include <cstdint>

// Copies `count` elements of `elementSize` bytes, found every `stride` bytes
// from `source`, to `destination` without gaps (count * elementSize bytes).
// The two regions must not overlap.
void RepackStrided(void* destination, const void* source, uint64_t count, size_t elementSize, uint64_t stride) noexcept;

// The number of face corners of a mesh: the sum of the first `faceCount`
// corner counts, 0 when `cornerCounts` is null or `faceCount` is 0. Throws
// ObException (-12) for a negative corner count.
uint64_t CornerCount(const int32_t* cornerCounts, uint64_t faceCount);
