/*
 * Constructs GlobalOption and Option objects and reads their defaults, setters and colour table
 * back. The table checks replay the std::rand sequence to get expected entries, and also write
 * through indices outside the table to see where they land. Objects are local to each test, but
 * std::rand state belongs to the whole process, so the first test's seeding order matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "EngineBase/Option.h"

namespace
{
using namespace Tarnel;

TEST(GlobalOption, ColourTableComesFromTheSeededSequence)
{
    // The expected entries follow srand(123), so seeding 7 first proves that construction reseeds
    // instead of continuing the caller's sequence.
    std::srand(7);
    GlobalOption options;
    ASSERT_EQ(options.getColorTable().getSize(), GlobalOption::kColorTableSize);
    EXPECT_EQ(options.m_colorTableChanged, 1);

    // Entries 0 and 1 are the first six draws after srand(123), in half precision.
    std::srand(123);
    for (int entry = 0; entry < 2; ++entry)
    {
        // Three draws per entry, in x, y, z order and none for w; one extra std::rand call here
        // would shift every later expectation.
        float rgb[3];
        for (float& c : rgb)
            c = static_cast<float>(static_cast<double>(std::rand()) / 2147483647.0);
        const float4 got = options.lookupColorTable(entry);
        EXPECT_EQ(got.x, float(half(rgb[0])));
        EXPECT_EQ(got.y, float(half(rgb[1])));
        EXPECT_EQ(got.z, float(half(rgb[2])));
        EXPECT_EQ(got.w, 0.0f);
    }
}

TEST(GlobalOption, ColourTableIndicesWrap)
{
    GlobalOption options;
    // Construction leaves this flag at 1, so it has to be cleared for the check below to prove
    // anything about the setter.
    options.m_colorTableChanged = 0;
    // 65537 is 65536 + 1 and lands on entry 1. The four components are exactly representable in
    // half precision, so exact comparison holds.
    options.setColorOnTable(65537, float4{0.5f, 0.25f, 2.0f, 1.0f});
    EXPECT_EQ(options.m_colorTableChanged, 1);
    const float4 one = options.lookupColorTable(1);
    EXPECT_EQ(one.x, 0.5f);
    EXPECT_EQ(one.y, 0.25f);
    EXPECT_EQ(one.z, 2.0f);
    EXPECT_EQ(one.w, 1.0f);

    // Negative indices wrap upwards: -1 + 65536 and -65537 + 2 * 65536 both give 65535. A plain
    // C++ remainder would stay at -1.
    options.setColorOnTable(-1, float4{0.125f, 0, 0, 0});
    EXPECT_EQ(options.lookupColorTable(65535).x, 0.125f);
    EXPECT_EQ(options.lookupColorTable(-1).x, 0.125f);
    EXPECT_EQ(options.lookupColorTable(-65537).x, 0.125f);
}

TEST(GlobalOption, DefaultsSamplerAndCachePath)
{
    GlobalOption options;
    EXPECT_STREQ(options.getSamplerName(), "sobol");
    EXPECT_EQ(options.m_pairK[0], -1.0f);
    EXPECT_EQ(options.m_maxTextureLevel, 16u);
    EXPECT_EQ(options.m_textureLodOffset, -1.0f);
    EXPECT_EQ(options.m_oocCachePath, "cache");
    EXPECT_TRUE(options.setSamplerName("cmj"));
    EXPECT_FALSE(options.setSamplerName("halton"));
    EXPECT_FALSE(options.setSamplerName(nullptr));
    // The two refused names left the last accepted one in place.
    EXPECT_STREQ(options.getSamplerName(), "cmj");
    options.setOocCachePath("/tmp/x");
    EXPECT_EQ(options.m_oocCacheOnDisk, 1u);
    options.setOocCachePath("");
    EXPECT_EQ(options.m_oocCacheOnDisk, 0u);
}

TEST(Option, DefaultsAndAovs)
{
    Option options;
    EXPECT_EQ(options.m_stage, 0xFFFFu);
    EXPECT_EQ(options.m_maxRefractionDepth, 0xFFFu);
    EXPECT_EQ(options.m_lightSamplerType, 3u);
    EXPECT_EQ(options.m_worldExtent, 100.0f);
    EXPECT_EQ(options.m_yFlip, 1);
    EXPECT_EQ(options.m_countI, 33u);
    EXPECT_EQ(options.m_rrDepth, 0xFFFFFFFFu);
    EXPECT_EQ(options.m_frameCount, Option::kNoFrameCount);
    EXPECT_EQ(options.m_varianceBufferMode, 2u);
    EXPECT_FALSE(options.hasAov());
    // The address serves only as a non-null marker in slot 32; it is no frame buffer, so nothing
    // may be called through it.
    options.m_aovs[32] = reinterpret_cast<FrameBufferBase*>(&options);
    EXPECT_TRUE(options.hasAov());
}
} // namespace
