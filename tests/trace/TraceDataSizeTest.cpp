// Byte counts of traced arrays, computed in 64 bits.

#include "TraceDataSize.h"

#include <gtest/gtest.h>

#include <limits>

using TraceDataSize::ImagePitch;

namespace
{
// The numbers stand in the order of the arguments of imagePitch, followed by the expected result.
// The label identifies the case in a failure message.
struct PitchCase
{
    const char* label;
    uint32_t components, type;
    uint32_t width, height, rowPitch, slicePitch;
    ImagePitch pitch;
};
} // namespace

TEST(TraceDataSize, ImagePitches)
{
    // Type 1 counts 1 byte per component, type 2 counts 2 and the others here 4. A pitch of 0
    // means none was given. Three components of type 2 in 10 pixels need 60 bytes, so 59 is too
    // small. Four of type 1 need 40 per row and 400 per slice, so 39 and 399 fail. A given row
    // pitch counts for the slice: 100 x 10 = 1000, so 999 fails.
    const PitchCase cases[] = {
        {"no pitches", 4, 1, 64, 32, 0, 0, ImagePitch::Consistent},
        {"row pitch", 4, 1, 10, 10, 48, 0, ImagePitch::Consistent},
        {"slice pitch", 4, 1, 10, 10, 0, 500, ImagePitch::Consistent},
        {"float16 rows", 3, 2, 10, 10, 59, 0, ImagePitch::RowPitchTooSmall},
        {"other type counts 4 bytes", 1, 9, 10, 10, 39, 0, ImagePitch::RowPitchTooSmall},
        {"row pitch too small", 4, 1, 10, 10, 39, 700, ImagePitch::RowPitchTooSmall},
        {"slice pitch too small", 4, 1, 10, 10, 0, 399, ImagePitch::SlicePitchTooSmall},
        {"slice pitch below row pitch x height", 4, 1, 10, 10, 100, 999, ImagePitch::SlicePitchTooSmall},
        // A huge row pitch is consistent: the pitches never size the copy.
        {"huge row pitch", 4, 1, 2, 2, 0xFFFFFFF0u, 0, ImagePitch::Consistent},
        // A row beyond 64 bits is larger than any slice pitch.
        {"overflow against slice pitch", 0xFFFFFFFFu, 3, 0xFFFFFFFFu, 2, 0, 100, ImagePitch::SlicePitchTooSmall},
    };
    for (const PitchCase& c : cases)
        EXPECT_EQ(TraceDataSize::imagePitch(c.components, c.type, c.width, c.height, c.rowPitch, c.slicePitch),
                  c.pitch)
            << c.label;
}

TEST(TraceDataSize, BufferData)
{
    // The size is the second argument times the fourth times 4 bytes: 10 * 3 * 4 = 120. The third
    // argument must be 1 or 2 here, and 3 gives 0, as does false in front.
    EXPECT_EQ(TraceDataSize::buffer(true, 10, 1, 3), 120u);
    EXPECT_EQ(TraceDataSize::buffer(true, 10, 2, 1), 40u);
    EXPECT_EQ(TraceDataSize::buffer(true, 10, 3, 1), 0u);
    EXPECT_EQ(TraceDataSize::buffer(false, 10, 2, 1), 0u);
    EXPECT_EQ(TraceDataSize::buffer(true, 0x40000000u, 2, 4), 0x40000000ull * 16); // wraps to 0 in 32 bits
    // About 2 to the power of 50, which still fits. The next case would need about 2 to the power
    // of 66 and gives 0, not a wrapped value.
    EXPECT_EQ(TraceDataSize::buffer(true, 0xFFFFFFFFu, 2, 0xFFFF), 0xFFFFFFFFull * 0xFFFF * 4);
    EXPECT_EQ(TraceDataSize::buffer(true, 0xFFFFFFFFu, 2, 0xFFFFFFFFu), 0u); // beyond 64 bits
}

TEST(TraceDataSize, MeshArrays)
{
    EXPECT_EQ(TraceDataSize::stream(100, 12), 1200u);
    EXPECT_EQ(TraceDataSize::stream(1ull << 31, 16), 1ull << 35);
    // A negative stride gives 0 and is not converted to a huge unsigned one.
    EXPECT_EQ(TraceDataSize::stream(100, -12), 0u);
    EXPECT_EQ(TraceDataSize::stream(std::numeric_limits<uint64_t>::max(), 2), 0u);
    EXPECT_EQ(TraceDataSize::entries(3, 8), 24u);
    // 2 to the power of 62 times 8 is 2 to the power of 65, so the overflow gives 0.
    EXPECT_EQ(TraceDataSize::entries(1ull << 62, 8), 0u);

    // Only positive entries count: 3 + 4 + 3 = 10, with -2 and 0 adding nothing.
    const int32_t faces[] = {3, 4, -2, 0, 3};
    EXPECT_EQ(TraceDataSize::indexCount(faces, 5), 10u);
    EXPECT_EQ(TraceDataSize::indexCount(faces, 0), 0u);
    // A null array gives 0 even when the count says 5.
    EXPECT_EQ(TraceDataSize::indexCount(nullptr, 5), 0u);
    const int32_t large[] = {0x7FFFFFFF, 0x7FFFFFFF, 2};
    EXPECT_EQ(TraceDataSize::indexCount(large, 3), 0x100000000ull); // wraps to 0 in 32 bits
}
