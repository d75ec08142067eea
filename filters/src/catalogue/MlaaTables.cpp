/*
 * Computes two byte tables of blending areas on first use and returns references to them. An area
 * function gives a pair of values for two distances and two end codes, and Store quantises the
 * pair into one texel. SearchMap holds the orthogonal areas; AreaMap holds the diagonal ones from
 * column 80 on and zeros elsewhere.
 */
#include "catalogue/MlaaTables.h"

#include <algorithm>
#include <cmath>

namespace fwx::catalogue
{
namespace
{
// Five codes of 33 distances span 165 texels per axis.
constexpr unsigned kOrthogonalDistances = 33;
constexpr unsigned kDiagonalDistances = 20;
constexpr unsigned kDiagonalCodes = 4;
constexpr size_t kDiagonalColumn = 80;

// The side a crossing-edge code bends the line toward: +1 across the edge
// (second channel), -1 to the near side (first channel), 0 no bend.
int Bend(unsigned code) { return code == 1 ? 1 : code == 3 ? -1 : 0; }

// The integral over [a, b] of the primitive's derivative.
template <class F>
double Integral(F primitive, double a, double b)
{
    // An empty or reversed range counts as 0, which covers pixels lying wholly in one half.
    return b > a ? primitive(b) - primitive(a) : 0.0;
}

// Clamped before the cast so that it cannot wrap; 0.125 becomes 32.
uint8_t Quantise(double area) { return uint8_t(std::lround(std::clamp(area, 0.0, 1.0) * 255.0)); }

void Store(std::vector<uint8_t>& table, size_t rowTexels, size_t x, size_t y, const Areas& areas)
{
    // Two bytes per texel, row by row.
    const size_t at = 2 * (x + rowTexels * y);
    table[at] = Quantise(areas.first);
    table[at + 1] = Quantise(areas.second);
}
} // namespace

Areas OrthogonalArea(unsigned d1, unsigned d2, unsigned e1, unsigned e2)
{
    const double length = double(d1) + double(d2) + 1.0;
    const double middle = length / 2.0;
    const double a = d1, b = d1 + 1.0;
    // |height| of the first half, 0.5 (1 - 2x / L) on [0, L / 2], and of the
    // second, 0.5 (2x / L - 1) on [L / 2, L]: primitives of both.
    auto first = [length](double x) { return 0.5 * (x - x * x / length); };
    auto second = [length](double x) { return 0.5 * (x * x / length - x); };
    // For d1 = 1, d2 = 2 the length is 4 and the middle 2: near is 0.125 and far is 0. With e1 = 1
    // the result is {0, 0.125}.
    const double near = Integral(first, a, std::min(b, middle));
    const double far = Integral(second, std::max(a, middle), b);
    Areas areas{0.0, 0.0};
    for (const auto& [bend, area] : {std::pair{Bend(e1), near}, std::pair{Bend(e2), far}}) {
        if (bend > 0)
            areas.second += area;
        else if (bend < 0)
            areas.first += area;
    }
    return areas;
}

Areas DiagonalArea(unsigned d1, unsigned d2, unsigned c1, unsigned c2)
{
    const double length = double(d1) + double(d2) + 1.0;
    const double half = length / 2.0;
    const double fromFirst = d1 + 0.5, fromSecond = d2 + 0.5;
    // At d1 = d2 the second end is taken, but the fraction is 1 either way.
    const bool firstHalf = fromFirst < half;
    const bool stops = (firstHalf ? c1 : c2) == 0;
    // d1 = 1, d2 = 4, c1 = 0 gives 1.5 / 3 = 0.5, so both areas are 0.0625.
    const double fraction = stops ? std::min(1.0, (firstHalf ? fromFirst : fromSecond) / half) : 1.0;
    const double area = 0.125 * fraction;
    return {area, area};
}

const std::vector<uint8_t>& SearchMap()
{
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(kSearchMapBytes, 0);
        for (unsigned e2 = 0; e2 < 5; ++e2)
            for (unsigned e1 = 0; e1 < 5; ++e1)
                for (unsigned d2 = 0; d2 < kOrthogonalDistances; ++d2)
                    for (unsigned d1 = 0; d1 < kOrthogonalDistances; ++d1)
                        Store(t, kSearchMapSide, kOrthogonalDistances * e1 + d1, kOrthogonalDistances * e2 + d2,
                              OrthogonalArea(d1, d2, e1, e2));
        return t;
    }();
    return table;
}

const std::vector<uint8_t>& AreaMap()
{
    // Built once; the reference stays valid until the program ends.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(kAreaMapBytes, 0);
        for (unsigned c2 = 0; c2 < kDiagonalCodes; ++c2)
            for (unsigned c1 = 0; c1 < kDiagonalCodes; ++c1)
                for (unsigned d2 = 0; d2 < kDiagonalDistances; ++d2)
                    for (unsigned d1 = 0; d1 < kDiagonalDistances; ++d1)
                        Store(t, kAreaMapWidth, kDiagonalColumn + kDiagonalDistances * c1 + d1,
                              kDiagonalDistances * c2 + d2, DiagonalArea(d1, d2, c1, c2));
        return t;
    }();
    return table;
}
} // namespace fwx::catalogue
