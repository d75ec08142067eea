#pragma once

// Parser of the text of a .cube 3D colour lookup table.
//
// Lines end at a line feed (the last may lack it) with an optional carriage
// return before it. A line that is blank or starts with '#' is skipped, as is
// one containing "TITLE". A line containing "LUT_3D_SIZE" gives the lattice
// size N in its second blank-separated word and discards the entries read so
// far. Every other line is one entry: red, green and blue, separated by
// blanks, with anything after them ignored. There are no other keywords.
#include "Math/VectorTypes.h"

#include <cstdint>
#include <istream>
#include <vector>

namespace Tarnel
{
struct CubeTable
{
    int32_t size = 0;           // N
    std::vector<float4> entries; // N^3, red fastest, then green, then blue
};

class CubeParser
{
public:
    // Largest accepted lattice size. Sizes outside 1..kMaxSize are refused as
    // soon as the size line is read, before any entry is stored, so a crafted
    // size can neither exhaust memory nor wrap N^3 into a matching count.
    static constexpr int32_t kMaxSize = 256;

    // True with the table filled when exactly N^3 entries follow the last
    // size line; false when no size line came, a size is out of range or
    // unreadable, or the count differs.
    static bool parse(std::istream& stream, CubeTable& table);
};
} // namespace Tarnel
