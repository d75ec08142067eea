// The spans a CPU pass hands out to its jobs: together they cover every
// pixel of the tile once, whole rows first, the last rows cut into spans.
#include "World/cpu/PassSpans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using Tarnel::int2;
using Tarnel::RtEmbreePtImpl::PassSpans;

TEST(PassSpans, CoverEveryPixelOnceWithTheLastRowsCut)
{
    struct Case
    {
        int2 xRange, yRange;
        int64_t spans;
    };
    const Case cases[] = {
        {{0, 512}, {0, 512}, 448 + 64 * 32}, // the benchmark's frame
        {{3, 200}, {5, 70}, 1 + 64 * 12},    // offset tile, width not a multiple of the span
        {{0, 100}, {0, 10}, 10 * 6},         // fewer rows than are cut
        {{0, 20}, {0, 3}, 3 * 1},            // rows narrower than two spans stay whole
        {{-40, 90}, {-7, 30}, 37 * 8},       // negative corner
        {{0, 1}, {0, 1}, 1},
        {{0, 0}, {0, 10}, 0},                // no columns
        {{0, 10}, {4, 4}, 0},                // no rows
        {{10, 0}, {0, 10}, 0},               // inverted
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "[" << k.xRange.x << ", " << k.xRange.y << ") x [" << k.yRange.x << ", "
                                        << k.yRange.y << ")");
        const PassSpans p(k.xRange, k.yRange);
        ASSERT_EQ(p.count(), k.spans);
        const int width = std::max(0, k.xRange.y - k.xRange.x), height = std::max(0, k.yRange.y - k.yRange.x);
        std::vector<int> hits(static_cast<size_t>(width) * height, 0);
        int lastRow = k.yRange.x, lastEnd = k.xRange.x;
        for (int64_t i = 0; i < p.count(); ++i)
        {
            const PassSpans::Span span = p.span(i);
            ASSERT_GE(span.y, k.yRange.x);
            ASSERT_LT(span.y, k.yRange.y);
            ASSERT_GE(span.x0, k.xRange.x);
            ASSERT_LT(span.x0, span.x1);
            ASSERT_LE(span.x1, k.xRange.y);
            // In row order, left to right within a row.
            ASSERT_TRUE(span.y > lastRow || (span.y == lastRow && span.x0 >= lastEnd) || i == 0) << i;
            lastRow = span.y;
            lastEnd = span.x1;
            // Only the last rows are cut.
            const bool whole = span.x0 == k.xRange.x && span.x1 == k.xRange.y;
            if (k.yRange.y - span.y > PassSpans::kSplitRows)
            {
                EXPECT_TRUE(whole) << i;
            }
            for (int x = span.x0; x < span.x1; ++x)
                ++hits[static_cast<size_t>(span.y - k.yRange.x) * width + (x - k.xRange.x)];
        }
        for (size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i], 1) << "pixel " << i;
    }
}
