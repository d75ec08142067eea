#pragma once

// How the jobs of a CPU pass share its pixels. The jobs take numbered spans
// from one shared counter: first the tile's rows one by one, then its last
// rows cut into spans of a few pixels, so that the job that takes the
// last span keeps the others waiting for a short span, not for a whole row.
// A pixel's value does not depend on the job or the order that renders it.
#include "Math/VectorTypes.h"

#include <algorithm>
#include <cstdint>

namespace Tarnel::RtEmbreePtImpl
{
class PassSpans
{
public:
    // Rows handed out in spans at the end of the pass, and the least width
    // of a span. At 15 threads on the 512 x 512 box (a row of 512 pixels
    // takes about 3 ms there) the jobs of a pass finished within about
    // 3.5 ms of each other with whole rows, within 0.6 ms with these.
    static constexpr int64_t kSplitRows = 64;
    static constexpr int64_t kSpanWidth = 16;

    // One row's pixels x0 <= x < x1.
    struct Span
    {
        int y;
        int x0;
        int x1;
    };

    // The spans of the tile of columns xRange.x <= x < xRange.y and rows
    // yRange.x <= y < yRange.y; an empty or inverted range has none.
    PassSpans(int2 xRange, int2 yRange) : m_x0(xRange.x), m_y0(yRange.x)
    {
        m_width = std::max<int64_t>(0, static_cast<int64_t>(xRange.y) - xRange.x);
        const int64_t rows = std::max<int64_t>(0, static_cast<int64_t>(yRange.y) - yRange.x);
        if (m_width == 0) return;
        m_split = std::min(rows, kSplitRows);
        m_whole = rows - m_split;
        m_perRow = std::max<int64_t>(1, m_width / kSpanWidth);
    }

    int64_t count() const { return m_whole + m_split * m_perRow; }

    // Span k, 0 <= k < count(): whole rows first, then the split rows
    // span by span from left to right.
    Span span(int64_t k) const
    {
        if (k < m_whole) return {static_cast<int>(m_y0 + k), static_cast<int>(m_x0), static_cast<int>(m_x0 + m_width)};
        const int64_t j = k - m_whole;
        const int64_t row = m_whole + j / m_perRow;
        const int64_t q = j % m_perRow;
        return {static_cast<int>(m_y0 + row), static_cast<int>(m_x0 + q * m_width / m_perRow),
                static_cast<int>(m_x0 + (q + 1) * m_width / m_perRow)};
    }

private:
    int64_t m_x0 = 0, m_y0 = 0;
    int64_t m_width = 0;
    // Rows handed out whole, rows cut into spans, spans per cut row.
    int64_t m_whole = 0, m_split = 0, m_perRow = 1;
};
} // namespace Tarnel::RtEmbreePtImpl
