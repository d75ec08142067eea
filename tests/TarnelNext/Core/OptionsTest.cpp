// Render options: defaults, the id colour table and its setter, the
// hardware flag over device lists, and the AOV list's lifetime rules.
#include "Common/FrameBufferHost.h"
#include "Core/Options.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>
#include <vector>

using TarnelNext::Options;

namespace
{
using HostFb = TarnelNext::FrameBufferHostBase<TarnelNext::float4, TarnelNext::f4_f4>;

TEST(NextOptions, DefaultsAndColourTable)
{
    Options o;
    EXPECT_EQ(o.m_iterations, 1);
    EXPECT_EQ(o.m_maxrecursion, 2);
    EXPECT_EQ(o.m_rrDepth, 4);
    EXPECT_FLOAT_EQ(o.m_rayCastEpsilon, 0.0001f);
    EXPECT_EQ(o.m_radianceClamp, FLT_MAX);
    EXPECT_EQ(o.m_renderMode, 65535);
    EXPECT_EQ(o.m_fogDistance, FLT_MAX);
    EXPECT_NE(o.m_cacheIo, nullptr);
    ASSERT_EQ(o.m_colorTable.getSize(), 65536u);
    // Bit-exact: every value is a multiple of 1/65536.
    const TarnelNext::float4 first = o.m_colorTable[0], last = o.m_colorTable[65535];
    EXPECT_EQ(first.x, 0.4837799072265625f);
    EXPECT_EQ(first.y, 0.9147186279296875f);
    EXPECT_EQ(first.z, 0.1196746826171875f);
    EXPECT_EQ(first.w, 0.0f);
    EXPECT_EQ(last.x, 0.887115478515625f);
    EXPECT_EQ(last.y, 0.4246063232421875f);
    EXPECT_EQ(last.z, 0.3677825927734375f);
    EXPECT_EQ(last.w, 0.0f);
}

TEST(NextOptions, SetColorTableWrapsEveryIndexIntoTheTable)
{
    const struct
    {
        int32_t index;
        uint32_t entry;
    } cases[] = {{12, 12}, {65536, 0}, {70000, 4464}, {-5, 65531}, {INT32_MIN, 0}};
    for (const auto& c : cases)
    {
        Options o;
        o.setColorTable(c.index, {1.0f, 2.0f, 3.0f, 4.0f});
        const TarnelNext::float4 e = o.m_colorTable[c.entry];
        EXPECT_EQ(e.x, 1.0f) << c.index;
        EXPECT_EQ(e.w, 4.0f) << c.index;
        EXPECT_EQ(o.getColorTableEntry(c.entry + 65536u).y, 2.0f) << c.index;
    }
    // A table whose storage could not be had takes nothing and shows black.
    Options empty;
    empty.m_colorTable.setSize(0);
    empty.setColorTable(3, {1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(empty.m_colorTable.getSize(), 0u);
    EXPECT_EQ(empty.getColorTableEntry(3).x, 0.0f);
}

TEST(NextOptions, DetectRtHwOverDeviceLists)
{
    EXPECT_FALSE(Options::detectRtHW({}));
    EXPECT_FALSE(Options::detectRtHW({nullptr}));
}

TEST(NextOptions, AovListFollowsItsFrameBuffers)
{
    auto* a = new HostFb();
    HostFb b;
    {
        Options o;
        o.insertAov(29, a);
        o.insertAov(35, &b);
        ASSERT_EQ(o.m_aovs.size(), 2u);
        TarnelNext::AovInfo* info = o.m_aovs.at(a).get();
        // The same channel keeps the descriptor; another one re-sets it.
        o.insertAov(29, a);
        EXPECT_EQ(o.m_aovs.at(a).get(), info);
        o.insertAov(7, a);
        EXPECT_EQ(o.m_aovs.at(a).get(), info);
        EXPECT_EQ(info->getId(), 7u);
        o.clearAovs(99);
        EXPECT_EQ(o.m_aovs.size(), 2u);
        // A frame buffer destroyed while listed leaves the list.
        a->removeReference();
        EXPECT_EQ(o.m_aovs.size(), 1u);
        o.clearAovs(35);
        EXPECT_TRUE(o.m_aovs.empty());
        o.insertAov(35, &b);
    }
    // The options ended first: b no longer calls back into them.
    EXPECT_EQ(b.getCallbacks().getSize(), 0u);
}

// The list keeps the order the frame buffers were attached in, whatever
// their addresses: attaching one again keeps its place, one erased and
// attached again goes to the end.
TEST(NextOptions, AovListKeepsTheAttachOrder)
{
    std::vector<HostFb> fbs(6);
    Options o;
    const auto order = [&o, &fbs] {
        std::vector<size_t> out;
        for (const auto& [node, info] : o.m_aovs)
            out.push_back(size_t(static_cast<const HostFb*>(node) - fbs.data()));
        return out;
    };
    // Against the addresses' order.
    for (size_t i = fbs.size(); i-- > 0;)
        o.insertAov(uint32_t(i) + 1, &fbs[i]);
    EXPECT_EQ(order(), (std::vector<size_t>{5, 4, 3, 2, 1, 0}));
    o.insertAov(20, &fbs[3]);
    o.insertAov(2, &fbs[1]);
    o.eraseAov(&fbs[4]);
    o.insertAov(5, &fbs[4]);
    EXPECT_EQ(order(), (std::vector<size_t>{5, 3, 2, 1, 0, 4}));
    EXPECT_EQ(o.m_aovs.at(&fbs[3])->getId(), 20u);
    o.clearAovs(1);
    EXPECT_EQ(order(), (std::vector<size_t>{5, 3, 2, 1, 4}));
    EXPECT_EQ(o.m_aovs.count(&fbs[0]), 0u);
    EXPECT_THROW(o.m_aovs.at(&fbs[0]), std::out_of_range);
    EXPECT_EQ(o.m_aovs.find(&fbs[0]), o.m_aovs.end());
}
} // namespace
