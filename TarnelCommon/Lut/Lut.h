#pragma once

// A 3D colour lookup table of N^3 half-precision RGB entries (red index
// fastest, then green, then blue), applied by trilinear interpolation.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Base/Node.h"
#include "Math/VectorTypes.h"

#include <cstdint>

namespace Tarnel
{
class Lut : public Node
{
public:
    TN_DECLARE_ALLOCATOR(Lut)

    // Largest lattice size load accepts.
    static constexpr int32_t kMaxSize = 256;

    Lut() = default;

    // Stores n and converts the n^3 entries to half precision (round to
    // nearest even). n = 0 empties the table. False, with the table empty,
    // when n is negative or above kMaxSize, or the storage cannot be had.
    bool load(const float4* entries, int32_t n);

    // Maps c through the table; c itself when the table is empty. The lattice
    // scale is N (component / (1 / N)), so 0.5 at N = 2 lands on index 1.
    // Each interpolation step rounds both weighted terms and their sum to half
    // precision. w is passed through.
    float4 lookup(const float4& c) const;

    int32_t getSize() const { return m_n; }
    const half4& entry(int32_t r, int32_t g, int32_t b) const;

    int32_t m_n = 0;
    Array<half4> m_table;
};
} // namespace Tarnel
