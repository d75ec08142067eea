/*
 * Checks how creation flags become a device mask, when the Metal flag is added, and which device
 * bit a name key stands for.
 */
#include <gtest/gtest.h>

#include <Plugin/CreationFlags.h>

namespace
{
TEST(CreationFlags, DeviceMaskTable)
{
    // GPU flags skip 0x10, 0x20 and 0x400, so the mask bits close up: 0x40 gives 0x10 and 0x800
    // gives 0x100. The flags in 0x7FBCF are all sixteen, filling 0xFFFF.
    const struct
    {
        uint32_t flags;
        uint32_t mask;
    } cases[] = {
        {0x1, 0x1},          {0x2, 0x2},          {0x4, 0x4},          {0x8, 0x8},
        {0x10, 0x40000000},  {0x20, 0},           {0x40, 0x10},        {0x80, 0x20},
        {0x100, 0x40},       {0x200, 0x80},       {0x400, 0x80000000}, {0x800, 0x100},
        {0x1000, 0x200},     {0x40000, 0x8000},   {0x80000000, 0},     {0x7FBCF, 0xFFFF},
        {0x11, 0x40000001},  {0x80000030, 0x40000000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(Tarnel::deviceMaskFromCreationFlags(c.flags), c.mask);
    }
}

TEST(CreationFlags, MetalFlagOnlyWithAGpuFlag)
{
    EXPECT_EQ(Tarnel::applyMetalFlag(0x1, true), 0x401u);
    EXPECT_EQ(Tarnel::applyMetalFlag(0x40000, true), 0x40400u);
    // With the CPU flag alone nothing is added, even when Metal is asked for.
    EXPECT_EQ(Tarnel::applyMetalFlag(0x10, true), 0x10u);
    EXPECT_EQ(Tarnel::applyMetalFlag(0x1, false), 0x1u);
}

TEST(CreationFlags, DeviceNameKeys)
{
    EXPECT_EQ(Tarnel::deviceBitOfNameKey(0x127, 0), 0x1u);
    EXPECT_EQ(Tarnel::deviceBitOfNameKey(0x12C, 0), 0x10u);
    EXPECT_EQ(Tarnel::deviceBitOfNameKey(0x149, 0), 0x8000u);
    EXPECT_EQ(Tarnel::deviceBitOfNameKey(0x12B, 0), 0x40000000u);
    // The second argument matters for the CPU key: flag 0x400 adds the top bit to 0x40000000.
    EXPECT_EQ(Tarnel::deviceBitOfNameKey(0x12B, 0x400), 0xC0000000u);
    EXPECT_EQ(Tarnel::deviceBitOfNameKey(0x10B, 0x400), 0u);
}
} // namespace
