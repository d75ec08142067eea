#include "Sampling/RandomNumberSobol.h"

#include "Sampling/SobolSequence.h"

namespace Tarnel
{
namespace
{
static_assert(RandomNumberSobol::s_dims == SobolSequence::s_size);

// The byte tables of the first s_dims dimensions, from the generator
// matrices (constant data, ready before any dynamic initialisation).
std::array<uint32_t, RandomNumberSobol::s_dims * 2 * RandomNumberSobol::s_byteValues> sobolByteColumns()
{
    constexpr unsigned kValues = RandomNumberSobol::s_byteValues;
    std::array<uint32_t, RandomNumberSobol::s_dims * 2 * kValues> table{};
    for (unsigned d = 0; d < RandomNumberSobol::s_dims; ++d)
    {
        const uint32_t* row = SobolSequence::s_matrix.data() + d * SobolSequence::s_size;
        for (unsigned b = 0; b < 2; ++b)
        {
            uint32_t* out = table.data() + (d * 2 + b) * kValues;
            // Entry k is entry k without its highest bit, XOR that bit's column.
            out[0] = 0;
            for (unsigned k = 1; k < kValues; ++k)
            {
                const unsigned top = 31u - static_cast<unsigned>(std::countl_zero(k));
                out[k] = out[k ^ (1u << top)] ^ row[8 * b + top];
            }
        }
    }
    return table;
}
} // namespace

const std::array<uint32_t, RandomNumberSobol::s_dims * 2 * RandomNumberSobol::s_byteValues>
    RandomNumberSobol::s_byteColumns = sobolByteColumns();
} // namespace Tarnel
