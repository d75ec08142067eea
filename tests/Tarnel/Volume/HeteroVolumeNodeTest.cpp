/*
 * Checks how a volume node holds its grids and remap curves, and how it survives a trip through a
 * stream. Binding a grid to a channel takes a reference, and rebinding, unbinding or destroying
 * the node gives it back. The stream tests fill a node, write it to a memory stream and read it
 * into a second node, which must match field by field and write the same bytes again. Truncated
 * copies of such a stream must make reading throw.
 */
#include "Volume/HeteroVolumeNode.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include "ExpectFloat4.h"
#include "Scene/SceneTestSupport.h"
#include "Volume/RemapFunction.h"
#include "Volume/SparseGrid.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarnel;
using TarnelTest::expectNear;

namespace
{
using HvGrid = SparseGrid<half, 8>;

// The maximum corner comes first, then the minimum: a unit cube centred on the origin.
const Aabb kHvBox = {{0.5f, 0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f, -0.5f}};
} // namespace

TEST(HeteroVolumeNode, FreshVolumeAndGridReferences)
{
    int destroyed = 0;
    auto* g = new TarnelTest::Counted<HvGrid>(&destroyed);
    auto* h = new TarnelTest::Counted<HvGrid>(&destroyed);
    {
        HeteroVolumeNode v;
        EXPECT_EQ(v.getType(), NODE_HETERO_VOLUME);
        EXPECT_EQ(v.getDefaultChangeKind(), 0x20000u);
        for (int t = 0; t < HeteroVolumeNode::GRID_TYPE_COUNT; ++t)
        {
            const auto channel = static_cast<HeteroVolumeNode::GridType>(t);
            EXPECT_EQ(v.get(channel), nullptr);
            EXPECT_EQ(v.m_scaling[t], 1.f);
            ASSERT_NE(v.getMap(channel), nullptr);
            EXPECT_EQ(v.getMap(channel)->getCount(), 0u);
            // A curve without samples returns its input in all four components.
            expectNear(v.getMap(channel)->map(0.3f), {0.3f, 0.3f, 0.3f, 0.3f});
        }

        v.set(HeteroVolumeNode::GRID_DENSITY, g);
        EXPECT_EQ(g->getRefCount(), 1);
        v.set(HeteroVolumeNode::GRID_DENSITY, g); // rebinding keeps the count
        EXPECT_EQ(g->getRefCount(), 1);
        v.set(HeteroVolumeNode::GRID_ALBEDO, g); // a second channel holds its own
        EXPECT_EQ(g->getRefCount(), 2);
        // Replacing g in the albedo channel releases only that channel's reference, and density
        // still holds the other.
        v.set(HeteroVolumeNode::GRID_ALBEDO, h);
        EXPECT_EQ(g->getRefCount(), 1);
        v.set(HeteroVolumeNode::GRID_EMISSION, h);
        // Binding null gives up the emission channel's reference, so h is left with the one from
        // albedo.
        v.set(HeteroVolumeNode::GRID_EMISSION, nullptr);
        EXPECT_EQ(v.get(HeteroVolumeNode::GRID_EMISSION), nullptr);
        EXPECT_EQ(h->getRefCount(), 1);
    }
    // The volume dropped its references; the creators still own both.
    EXPECT_EQ(destroyed, 0);
    // The count leaves out the creator: a new grid stands at 0, and one more removeReference at 0
    // destroys it.
    EXPECT_EQ(g->getRefCount(), 0);
    g->removeReference();
    h->removeReference();
    EXPECT_EQ(destroyed, 2);
}

TEST(HeteroVolumeNode, StreamRoundTripWithAnEmptyChannel)
{
    std::vector<half> data(12 * 12 * 12, half(0.f));
    // The index is x + 12 * (y + 12 * z), so this sets voxel (5, 6, 7).
    data[5 + 12 * (6 + 12 * 7)] = half(3.f);
    GridBase* density = GridBase::allocate(0);
    density->set(kHvBox, {12, 12, 12, 0}, data.data());
    GridBase* emission = GridBase::allocate(0);
    emission->set(kHvBox, {4, 4, 4, 0}, 0.2f); // built, all empty

    HeteroVolumeNode v;
    v.m_translation = {1, 2, 3, 0};
    v.m_scale = {2, 3, 4, 1};
    v.m_quaternion = {0.5f, 0.5f, 0.5f, 0.5f};
    v.m_volumeIndex = 7;
    v.m_scaling[0] = 0.5f;
    v.m_scaling[2] = 4.f;
    v.set(HeteroVolumeNode::GRID_DENSITY, density);
    v.set(HeteroVolumeNode::GRID_EMISSION, emission);
    // The creator's share is given up while the node holds one reference. The raw pointers
    // therefore stay usable for as long as v lives, as the size comparison further down needs.
    density->removeReference();
    emission->removeReference();
    // Two RGB samples, (0, 0, 0) and (1, 0.5, 0.25). Halfway between them lies (0.5, 0.25, 0.125),
    // the value checked after reading.
    const float curve[] = {0, 0, 0, 1, 0.5f, 0.25f};
    v.setMap(HeteroVolumeNode::GRID_ALBEDO, 2, curve);

    TarnelTest::MemoryStream s;
    v.serialize(s);
    // The albedo channel has no grid: an empty grid's header stands for it.
    float4 conjugated{};
    // The quaternion sits at byte 32 and is stored conjugated, with x, y and z negated and w kept.
    // Reading has to negate them back, or the rotation would come out inverted.
    std::memcpy(&conjugated, s.bytes().data() + 32, 16);
    expectNear(conjugated, {-0.5f, -0.5f, -0.5f, 0.5f});

    HeteroVolumeNode r;
    r.deserialize(s, 13);
    EXPECT_EQ(s.getRemaining(), 0u);
    expectNear(r.m_translation, v.m_translation);
    expectNear(r.m_scale, v.m_scale);
    expectNear(r.m_quaternion, v.m_quaternion);
    EXPECT_EQ(r.m_volumeIndex, 7u);
    EXPECT_EQ(r.m_scaling[0], 0.5f);
    EXPECT_EQ(r.m_scaling[1], 1.f);
    EXPECT_EQ(r.m_scaling[2], 4.f);
    // Two kinds of empty must stay apart: a channel without a grid reads back as null, while a
    // grid that was built but has no voxels reads back as a grid.
    EXPECT_EQ(r.get(HeteroVolumeNode::GRID_ALBEDO), nullptr);
    ASSERT_NE(r.get(HeteroVolumeNode::GRID_DENSITY), nullptr);
    ASSERT_NE(r.get(HeteroVolumeNode::GRID_EMISSION), nullptr);
    EXPECT_EQ(r.get(HeteroVolumeNode::GRID_EMISSION)->getSerializedDataSize(), emission->getSerializedDataSize());
    expectNear(r.getMap(HeteroVolumeNode::GRID_ALBEDO)->map(0.5f), {0.5f, 0.25f, 0.125f, 0});
    EXPECT_EQ(r.getMap(HeteroVolumeNode::GRID_DENSITY)->getCount(), 0u);

    // Same bytes when written again.
    TarnelTest::MemoryStream again;
    // Comparing bytes also covers what the field checks above leave out.
    r.serialize(again);
    EXPECT_EQ(again.bytes(), s.bytes());

    // The grid reads back with its voxel.
    const float cell = 1.f / 12.f;
    // The point is the centre of voxel (5, 6, 7), half a cell beyond its lower corner. On x that
    // is -0.5 + 5.5/12, about -0.042.
    half value(0.f);
    ASSERT_TRUE(r.get(HeteroVolumeNode::GRID_DENSITY)
                    ->sample({-0.5f + 5.5f * cell, -0.5f + 6.5f * cell, -0.5f + 7.5f * cell, 0}, &value));
    EXPECT_EQ(float(value), 3.f);
}

TEST(HeteroVolumeNode, CutShortStreamLeavesNoLeak)
{
    HeteroVolumeNode v;
    GridBase* g = GridBase::allocate(0);
    g->set(kHvBox, {8, 8, 8, 0}, 0.2f);
    v.set(HeteroVolumeNode::GRID_EMISSION, g);
    g->removeReference();
    TarnelTest::MemoryStream s;
    v.serialize(s);
    std::vector<unsigned char> bytes = s.bytes();
    // The cuts run from one missing byte down to a stream of only 70 bytes.
    for (size_t cut : {bytes.size() - 1, size_t(200), size_t(70)})
    {
        SCOPED_TRACE(cut);
        TarnelTest::MemoryStream t;
        t.write(bytes.data(), cut);
        // A new node for each cut, destroyed right after the throw, so its destructor has to cope
        // with whatever had been read by then.
        HeteroVolumeNode r;
        EXPECT_ANY_THROW(r.deserialize(t, 13));
    }
}
