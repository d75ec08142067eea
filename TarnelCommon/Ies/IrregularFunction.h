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
    IrregularFunction() = default;
    IrregularFunction(std::vector<double> positions, std::vector<T> values)
        : m_positions(std::move(positions)), m_values(std::move(values))
    {
    }

    const std::vector<double>& positions() const { return m_positions; }
    const std::vector<T>& values() const { return m_values; }

    // Positions and values must be non-empty and of equal length.
    T evaluate(double x) const
    {
        const size_t n = m_positions.size();
        if (x <= m_positions.front())
            return m_values.front();
        if (x >= m_positions.back())
            return m_values.back();
        // First position greater than x. The clamp only matters for
        // positions that are not ascending; ascending ones give 1..n-1.
        size_t k = size_t(std::upper_bound(m_positions.begin(), m_positions.end(), x) -
                          m_positions.begin());
        k = std::clamp<size_t>(k, 1, n - 1);
        const float t =
            float((x - m_positions[k - 1]) / (m_positions[k] - m_positions[k - 1]));
        return T((1.0f - t) * m_values[k - 1] + t * m_values[k]);
    }

private:
    std::vector<double> m_positions;
    std::vector<T> m_values;
};
} // namespace Tarnel
