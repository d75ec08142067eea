#pragma once

// The two lookup tables of the morphological anti-aliasing filter, made by
// the library itself, two 8-bit channels per texel, row-major:
//  - the search table (165 x 165 texels, kSearchMapBytes): for crossing-edge
//    codes E1, E2 (0 none; 1 the crossing edge lies across the edge, in
//    the row above a horizontal edge or the column left of a vertical one;
//    3 it lies on this pixel's side; 4 both; 2 unused) and distances d1, d2 (0 to 32) to the two ends of an
//    edge line, texel (33 E1 + d1, 33 E2 + d2) holds how much of the pixel
//    at d1 the revectorised line covers on each side of the edge;
//  - the area table (160 x 560 texels, kAreaMapBytes): its right half in
//    the first 80 rows holds the same for diagonal lines, texel
//    (80 + 20 c1 + d1, 20 c2 + d2) for end codes c1, c2 (0 to 3) and
//    distances d1, d2 (0 to 19). The rest of it is never addressed and
//    stays zero.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fwx::catalogue
{
inline constexpr size_t kSearchMapSide = 165;
inline constexpr size_t kSearchMapBytes = kSearchMapSide * kSearchMapSide * 2;
inline constexpr size_t kAreaMapWidth = 160;
inline constexpr size_t kAreaMapHeight = 560;
inline constexpr size_t kAreaMapBytes = kAreaMapWidth * kAreaMapHeight * 2;
static_assert(kSearchMapBytes == 54450 && kAreaMapBytes == 179200);

// The areas (first channel: the pixel on the near side of the edge, that is
// below a horizontal edge or right of a vertical one, taking the colour
// across it; second channel: the pixel across the edge taking this side's)
// before quantisation.
struct Areas
{
    double first;
    double second;
};
// An edge line of d1 + d2 + 1 pixels, the pixel at d1 from its first end;
// codes as in the search table. Each half of the line is revectorised
// toward its own end: from half a pixel across the edge at an end with one
// crossing edge (toward the crossing) to the edge at the line's middle; an
// end without a crossing edge, or with both, adds nothing.
Areas OrthogonalArea(unsigned d1, unsigned d2, unsigned e1, unsigned e2);
// A diagonal staircase of d1 + d2 + 1 steps, the pixel at step d1; end
// codes 0 (the staircase stops) to 3. The 45-degree line through the step
// midpoints cuts an eighth of a pixel on either side; toward an end where
// the staircase stops the cut shrinks linearly to nothing at the end.
Areas DiagonalArea(unsigned d1, unsigned d2, unsigned c1, unsigned c2);

// The tables as bytes (made once).
const std::vector<uint8_t>& SearchMap();
const std::vector<uint8_t>& AreaMap();
} // namespace fwx::catalogue
