#pragma once

// The mean of an IES profile image over the upper hemisphere around +y:
// n x n correlated multi-jittered directions, uniform on the sphere and
// folded up, each reading the texel of its angles (columns: azimuth from
// +z towards +x over 0 .. 2 pi; rows: polar angle from the last row, at
// the pole +y, to the first).
#include <Math/VectorTypes.h>

#include <cstdint>

namespace TarnelNext
{
class TextureBase;

// n is clamped to the generator's range (1 .. 256 strata per axis). A
// texture without texels averages to (1, 1, 1, 1), as a missing one does.
Tarnel::float4 iesAverage(const TextureBase& texture, Tarnel::uint2 seed, uint32_t n);
} // namespace TarnelNext
