#pragma once

// Generator matrices of the Sobol' sequence: s_maxDim dimensions of s_size
// direction numbers each (row-major). Entry k of a row is the matrix column
// for bit k of the sample index. Row 0 is the van der Corput sequence; rows
// 1 ... s_maxDim - 1 come from the direction numbers of Joe and Kuo.
#include <array>
#include <cstdint>

namespace Tarnel
{
class SobolSequence
{
public:
    static constexpr unsigned s_maxDim = 1024;
    static constexpr unsigned s_size = 52;
    static const std::array<uint32_t, s_maxDim * s_size> s_matrix;
};
} // namespace Tarnel
