// Volumes and grids through the string-keyed interface.
#include <gtest/gtest.h>

#include <cmath>

#include "ApiTestSupport.h"
#include "ExpectFloat4.h"
#include "Notify/Observer.h"
#include "Volume/HeteroVolumeNode.h"
#include "Volume/RemapFunction.h"
#include "Volume/SparseGrid.h"

namespace
{
using Tarnel::Api;
using Tarnel::GridBase;
using Tarnel::HeteroVolumeNode;
using Tarnel::Node;
using tarneltest::expectError;
using AvGrid = Tarnel::SparseGrid<Tarnel::half, 8>;

class AvFixture : public tarneltest::ApiCpuFixture
{
};

// Keeps the kinds of all notifications in the order they arrive. The tests place it on the stack,
// so each one must unregister it before returning.
class AvListener : public Tarnel::Observer
{
public:
    void notify(unsigned kind) override { m_kinds.push_back(kind); }
    std::vector<unsigned> m_kinds;
};

// Samples a grid of n voxels per side at the centre of voxel (x, y, z). The grid spans -0.5 to
// 0.5, so x = 1 with n = 4 gives -0.5 + 1.5 * 0.25 = -0.125. An absent voxel returns NaN, which
// equals nothing and so fails an equality check.
float avSample(Node* grid, int x, int y, int z, int n)
{
    const float cell = 1.f / static_cast<float>(n);
    Tarnel::half h(-1.f);
    const Tarnel::float4 p = {-0.5f + (x + 0.5f) * cell, -0.5f + (y + 0.5f) * cell, -0.5f + (z + 0.5f) * cell, 0};
    return dynamic_cast<GridBase*>(grid)->sample(p, &h) ? float(h) : NAN;
}

TEST_F(AvFixture, GridsFromPairsAndVoxelByVoxel)
{
    // Both index triples name voxel (1, 2, 3), to show how duplicates are settled.
    const int idx[6] = {1, 2, 3, 1, 2, 3};
    const float values[2] = {0.5f, 0.25f}; // the later pair wins
    Node* sparse = m_api->createVolume(4, 4, 4, idx, values, 2);
    ASSERT_NE(sparse, nullptr);
    expectError(0);
    EXPECT_EQ(sparse->getType(), Tarnel::NODE_GRID);
    EXPECT_EQ(avSample(sparse, 1, 2, 3, 4), 0.25f);
    // The filled voxel begins at x = -0.25, so a lower bound of -0.5 means the box covers the
    // grid's whole extent and not just the filled part.
    EXPECT_EQ(dynamic_cast<GridBase*>(sparse)->getAabb().m_min.x, -0.5f);

    Node* grid = m_api->createVolume(10, 10, 10);
    ASSERT_NE(grid, nullptr);
    AvListener listener;
    dynamic_cast<GridBase*>(grid)->addObserver(&listener);
    // A voxel that was never set is absent; it does not read as zero.
    EXPECT_TRUE(std::isnan(avSample(grid, 2, 2, 2, 10)));
    const float one = 1.f;
    m_api->setVolume(grid, 2, 2, 2, &one);
    expectError(0);
    // The listener was attached before the voxel was set, and still holds one entry after this
    // call: writing and compiling together notify once.
    m_api->compileVolume(grid);
    EXPECT_EQ(avSample(grid, 2, 2, 2, 10), 1.f);
    EXPECT_EQ(listener.m_kinds, std::vector<unsigned>{0x10000u});

    // The codes tell the failures apart: 14 for missing data, 1 for a null node or one that is no
    // grid, and 4 for a size out of range.
    m_api->setVolume(grid, 1, 1, 1, nullptr);
    expectError(14);
    m_api->setVolume(nullptr, 1, 1, 1, &one);
    expectError(1);
    m_api->setVolume(m_scene, 1, 1, 1, &one);
    expectError(1);
    EXPECT_EQ(m_api->createVolume(-1, 4, 4), nullptr);
    expectError(4);
    EXPECT_EQ(m_api->createVolume(4, 4, 4, nullptr, nullptr, 3), nullptr);
    expectError(14);

    dynamic_cast<GridBase*>(grid)->deleteObserver(&listener);
    Api::removeReference(grid);
    Api::removeReference(sparse);
}

// Follows keys to the transform, the channel scales, the grid bindings and the colour maps of one
// volume, while a listener counts the changes.
TEST_F(AvFixture, VolumeKeysReachTheChannels)
{
    Node* node = m_api->createHeterogeneousVolumeNode();
    ASSERT_NE(node, nullptr);
    auto* volume = dynamic_cast<HeteroVolumeNode*>(node);
    ASSERT_NE(volume, nullptr);
    AvListener listener;
    volume->addObserver(&listener);

    m_api->set(node, "Translation", 1, 2, 3, 0);
    m_api->set(node, "rotation", 0, 0, 2, static_cast<float>(M_PI)); // axis normalised
    m_api->set(node, "scale", 2, 2, 2, 0);
    // Only the first component is used. The nines must not leak into another channel, so the
    // albedo scale is checked to be still 1.
    m_api->set(node, "density.scale", 3, 9, 9, 9);
    m_api->set(node, "no.such.key", 1, 1, 1, 1);
    expectError(0);
    TarnelTest::expectNear(volume->m_translation, {1, 2, 3, 0});
    TarnelTest::expectNear(volume->m_quaternion, {0, 0, 1, 0});
    TarnelTest::expectNear(volume->m_scale, {2, 2, 2, 0});
    EXPECT_EQ(volume->m_scaling[HeteroVolumeNode::GRID_DENSITY], 3.f);
    EXPECT_EQ(volume->m_scaling[HeteroVolumeNode::GRID_ALBEDO], 1.f);

    Node* grid = m_api->createVolume(4, 4, 4);
    // The binding does not use up the creating reference, which is given back at the end of the
    // test.
    m_api->set(node, "density", grid);
    expectError(0);
    EXPECT_EQ(volume->get(HeteroVolumeNode::GRID_DENSITY), grid);
    m_api->set(node, "density", static_cast<Node*>(nullptr)); // null clears
    EXPECT_EQ(volume->get(HeteroVolumeNode::GRID_DENSITY), nullptr);
    m_api->set(node, "something", grid); // unknown channel: albedo
    EXPECT_EQ(volume->get(HeteroVolumeNode::GRID_ALBEDO), grid);
    m_api->set(node, "emission", m_scene); // not a grid
    expectError(4);
    EXPECT_EQ(volume->get(HeteroVolumeNode::GRID_EMISSION), nullptr);

    const float rgb[6] = {0, 0, 0, 2, 4, 6};
    // Two RGB entries form a ramp over 0 to 1. Position 0.5 lies halfway between (0, 0, 0) and (2,
    // 4, 6), which gives (1, 2, 3).
    m_api->setPtr(node, "emission", rgb, 2);
    expectError(0);
    TarnelTest::expectNear(volume->getMap(HeteroVolumeNode::GRID_EMISSION)->map(0.5f), {1, 2, 3, 0});
    m_api->setPtr(node, "density", nullptr, 2);
    expectError(14);
    m_api->setPtr(m_scene, "density", rgb, 2); // other kinds: nothing
    expectError(0);
    m_api->setPtr(nullptr, "density", rgb, 2);
    expectError(1);

    // Every accepted call above notified the volume with "everything",
    // which reaches the observers as the volume's own change kind.
    EXPECT_EQ(listener.m_kinds.size(), 9u);
    // The nine are five float writes, the unknown key included, three grid bindings, one of them
    // null, and one colour map. The refused calls add nothing.
    for (unsigned k : listener.m_kinds)
        EXPECT_EQ(k, 0x20000u);
    // Must happen while both exist: the volume is released next, and the listener ends with this
    // scope.
    volume->deleteObserver(&listener);
    Api::removeReference(node); // releases its albedo binding
    Api::removeReference(grid);
}
} // namespace
