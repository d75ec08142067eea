#pragma once

// A piecewise-linear function over irregularly spaced, ascending sample
// positions: constant beyond the ends, linear in between.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace Tarnel
{
template <typename T>
class IrregularFunction
{
public:
    // Where x falls among the positions: below the first (both indices 0),
    // above the last (both the last index), or between positions k - 1 and
    // k with the weight t of the upper one. Functions that share positions
    // share the segment, so it can be found once and blended many times.
    struct Segment
    {
        size_t lower = 0;
        size_t upper = 0;
        float t = 0.0f;
        bool interior = false;

        T blend(const T* values) const
        {
            if (!interior)
                return values[lower];
            return T((1.0f - t) * values[lower] + t * values[upper]);
        }
    };

    IrregularFunction() = default;
    IrregularFunction(std::vector<double> positions, std::vector<T> values)
        : m_positions(std::move(positions)), m_values(std::move(values))
    {
    }

    const std::vector<double>& positions() const { return m_positions; }
    const std::vector<T>& values() const { return m_values; }

    // `positions` must not be empty.
    static Segment locate(const std::vector<double>& positions, double x)
    {
        const size_t n = positions.size();
        if (x <= positions.front())
            return {0, 0, 0.0f, false};
        if (x >= positions.back())
            return {n - 1, n - 1, 0.0f, false};
        // First position greater than x. The clamp only matters for
        // positions that are not ascending; ascending ones give 1..n-1.
        size_t k = size_t(std::upper_bound(positions.begin(), positions.end(), x) -
                          positions.begin());
        k = std::clamp<size_t>(k, 1, n - 1);
        const float t = float((x - positions[k - 1]) / (positions[k] - positions[k - 1]));
        return {k - 1, k, t, true};
    }

    // Positions and values must be non-empty and of equal length.
    T evaluate(double x) const { return locate(m_positions, x).blend(m_values.data()); }

private:
    std::vector<double> m_positions;
    std::vector<T> m_values;
};
} // namespace Tarnel
