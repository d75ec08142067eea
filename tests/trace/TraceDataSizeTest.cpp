// Byte counts of traced arrays, computed in 64 bits.

#include "TraceDataSize.h"

#include <gtest/gtest.h>

#include <limits>

using TraceDataSize::ImagePitch;

namespace
{
struct ImageCase
{
    const char* label;
    uint32_t components, type;
    bool hasDescription;
    uint32_t width, height, rowPitch, slicePitch;
    uint64_t bytes;
    ImagePitch pitch;
};
} // namespace

TEST(TraceDataSize, ImagePixels)
{
    const ImageCase cases[] = {
        {"no description", 4, 1, false, 64, 64, 0, 0, 0, ImagePitch::Consistent},
        {"uint8", 4, 1, true, 64, 32, 0, 0, 64ull * 4 * 32, ImagePitch::Consistent},
        {"float16", 3, 2, true, 10, 10, 0, 0, 10ull * 3 * 2 * 10, ImagePitch::Consistent},
        {"float32", 4, 3, true, 10, 10, 0, 0, 10ull * 4 * 4 * 10, ImagePitch::Consistent},
        {"other type counts 4 bytes", 1, 9, true, 10, 10, 0, 0, 400, ImagePitch::Consistent},
        {"row pitch", 4, 1, true, 10, 10, 48, 0, 480, ImagePitch::Consistent},
        {"slice pitch", 4, 1, true, 10, 10, 0, 500, 500, ImagePitch::Consistent},
        {"row pitch too small", 4, 1, true, 10, 10, 39, 700, 700, ImagePitch::RowPitchTooSmall},
        {"row pitch too small, no slice pitch", 4, 1, true, 10, 10, 39, 0, 0, ImagePitch::RowPitchTooSmall},
        {"slice pitch too small", 4, 1, true, 10, 10, 0, 399, 0, ImagePitch::SlicePitchTooSmall},
        // Beyond 32 bits: 65536 x 65536 x 4 x 4 bytes is 64 GiB, not a wrapped 0.
        {"large", 4, 3, true, 65536, 65536, 0, 0, 65536ull * 65536 * 16, ImagePitch::Consistent},
        // A product beyond 64 bits copies nothing.
        {"overflow", 0xFFFFFFFFu, 3, true, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, ImagePitch::Consistent},
        {"overflow against slice pitch", 0xFFFFFFFFu, 3, true, 0xFFFFFFFFu, 2, 0, 100, 0,
         ImagePitch::SlicePitchTooSmall},
    };
    for (const ImageCase& c : cases)
    {
        const auto result =
            TraceDataSize::image(c.components, c.type, c.hasDescription, c.width, c.height, c.rowPitch, c.slicePitch);
        EXPECT_EQ(result.bytes, c.bytes) << c.label;
        EXPECT_EQ(result.pitch, c.pitch) << c.label;
    }
}

TEST(TraceDataSize, BufferData)
{
    EXPECT_EQ(TraceDataSize::buffer(true, 10, 1, 3), 120u);
    EXPECT_EQ(TraceDataSize::buffer(true, 10, 2, 1), 40u);
    EXPECT_EQ(TraceDataSize::buffer(true, 10, 3, 1), 0u);
    EXPECT_EQ(TraceDataSize::buffer(false, 10, 2, 1), 0u);
    EXPECT_EQ(TraceDataSize::buffer(true, 0x40000000u, 2, 4), 0x40000000ull * 16); // wraps to 0 in 32 bits
    EXPECT_EQ(TraceDataSize::buffer(true, 0xFFFFFFFFu, 2, 0xFFFF), 0xFFFFFFFFull * 0xFFFF * 4);
    EXPECT_EQ(TraceDataSize::buffer(true, 0xFFFFFFFFu, 2, 0xFFFFFFFFu), 0u); // beyond 64 bits
}

TEST(TraceDataSize, MeshArrays)
{
    EXPECT_EQ(TraceDataSize::stream(100, 12), 1200u);
    EXPECT_EQ(TraceDataSize::stream(1ull << 31, 16), 1ull << 35);
    EXPECT_EQ(TraceDataSize::stream(100, -12), 0u);
    EXPECT_EQ(TraceDataSize::stream(std::numeric_limits<uint64_t>::max(), 2), 0u);
    EXPECT_EQ(TraceDataSize::entries(3, 8), 24u);
    EXPECT_EQ(TraceDataSize::entries(1ull << 62, 8), 0u);

    const int32_t faces[] = {3, 4, -2, 0, 3};
    EXPECT_EQ(TraceDataSize::indexCount(faces, 5), 10u);
    EXPECT_EQ(TraceDataSize::indexCount(faces, 0), 0u);
    EXPECT_EQ(TraceDataSize::indexCount(nullptr, 5), 0u);
    const int32_t large[] = {0x7FFFFFFF, 0x7FFFFFFF, 2};
    EXPECT_EQ(TraceDataSize::indexCount(large, 3), 0x100000000ull); // wraps to 0 in 32 bits
}
