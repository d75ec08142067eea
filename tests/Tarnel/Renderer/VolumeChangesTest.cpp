// Heterogeneous-volume property changes carried onto the engine volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "ExpectFloat4.h"
#include "Renderer/BoundContextSupport.h"
#include "Renderer/EngineNodeKeys.h"
#include "Scene/Scene.h"
#include "Tarnel/Api.h"
#include "TarnelTestSupport.h"
#include "Volume/GridBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "Volume/RemapFunction.h"

namespace
{
using VcCtx = tarneltest::MirrorContext;
using Tarnel::HeteroVolumeNode;

struct VcVolume
{
    // Members are initialised in declaration order and engine is looked up from node, so node must
    // stay declared before engine. The cast gives null if the engine object is not a heterogeneous
    // volume.
    explicit VcVolume(VcCtx& c)
        : ctx(c)
        , scene(c.create(NodeTypes::Scene))
        , node(c.create(NodeTypes::HeteroVolume))
        , engine(dynamic_cast<HeteroVolumeNode*>(Tarnel::engineNodeOf(node)))
    {
    }
    Tarnel::Scene* engineScene() { return dynamic_cast<Tarnel::Scene*>(Tarnel::engineNodeOf(scene)); }
    template <typename T>
    void set(SGKey key, const T& value)
    {
        // The value must be stored before the notice, which carries only the key and a null
        // record, so the handler has to read the value from the node.
        node->properties.SetProperty(key, value);
        node->NotifyPropertyChanged(key, nullptr);
    }
    SGNode* grid(uint64_t n)
    {
        return ctx.create(NodeTypes::Grid, [n](SGNode* g) {
            g->properties.SetProperty(KZR_GRID_SIZE_X, SGUInt64{n});
            g->properties.SetProperty(KZR_GRID_SIZE_Y, SGUInt64{n});
            g->properties.SetProperty(KZR_GRID_SIZE_Z, SGUInt64{n});
        });
    }

    VcCtx& ctx;
    SGNode* scene;
    SGNode* node;
    HeteroVolumeNode* engine;
};

TEST(VolumeChanges, TransformRaisesTheVolumeFlag)
{
    VcCtx ctx;
    VcVolume v(ctx);
    ASSERT_NE(v.engine, nullptr);
    ASSERT_NE(v.engineScene(), nullptr);
    // Read after the volume exists and before the transform is set. The bit is checked to be clear
    // here, so finding it set later can only come from the transform.
    const uint32_t before = v.engineScene()->getDirty();

    // Scale 2, a quarter turn about z, then a translation (row vectors).
    const Kaltor::matrix m(0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1);
    v.set(KZR_HETEROVOLUME_TRANSFORM, m);
    EXPECT_EQ(v.engineScene()->getDirty() & 0x20000u, 0x20000u);
    EXPECT_EQ(before & 0x20000u, 0u);
    TarnelTest::expectNear(v.engine->m_translation, {1, 2, 3, 0});
    TarnelTest::expectNear(v.engine->m_scale, {2, 2, 2, 0});
    // The x axis maps to row 0, (0, 2, 0), and adding the translation (1, 2, 3) gives (1, 4, 3).
    // The translation applies although the fourth lane of the input is 0.
    const Tarnel::float4 x = v.engine->transform({1, 0, 0, 0});
    TarnelTest::expectNear(x, {1, 4, 3, 0}, 1e-4f);

    // A singular matrix is refused before the engine hears of it.
    v.engine->m_translation = {9, 9, 9, 0};
    Kaltor::matrix singular;
    singular.m[3][3] = 0.f;
    tarneltest::expectObException([&] { v.set(KZR_HETEROVOLUME_TRANSFORM, singular); }, KZR_ERROR_INVALID_PARAMETER,
                                  "Singular transform matrix passed", false);
    // The 9s were written straight into the engine volume and match no matrix used here, so any
    // write made before the refusal would show.
    TarnelTest::expectNear(v.engine->m_translation, {9, 9, 9, 0});
}

TEST(VolumeChanges, GridsLookupsScalesAndName)
{
    VcCtx ctx;
    VcVolume v(ctx);
    SGNode* grid = v.grid(8);
    Tarnel::Node* engineGrid = Tarnel::engineNodeOf(grid);
    ASSERT_EQ(ctx.api().getNodeType(engineGrid), Tarnel::NODE_GRID);

    const struct
    {
        SGKey grid, scale;
        HeteroVolumeNode::GridType channel;
    } channels[] = {
        {KZR_HETEROVOLUME_ALBEDO_GRID, KZR_HETEROVOLUME_ALBEDO_SCALE, HeteroVolumeNode::GRID_ALBEDO},
        {KZR_HETEROVOLUME_DENSITY_GRID, KZR_HETEROVOLUME_DENSITY_SCALE, HeteroVolumeNode::GRID_DENSITY},
        {KZR_HETEROVOLUME_EMISSION_GRID, KZR_HETEROVOLUME_EMISSION_SCALE, HeteroVolumeNode::GRID_EMISSION},
    };
    for (const auto& c : channels)
    {
        SCOPED_TRACE(c.channel);
        v.set(c.grid, grid);
        EXPECT_EQ(v.engine->get(c.channel), engineGrid);
        v.set(c.grid, static_cast<SGNode*>(nullptr)); // a null grid is accepted
        EXPECT_EQ(v.engine->get(c.channel), nullptr);
        // Adding the channel number gives each channel a scale of its own, so a value that belongs
        // to another channel cannot pass by coincidence.
        v.set(c.scale, 2.5f + static_cast<float>(c.channel));
        EXPECT_EQ(v.engine->m_scaling[c.channel], 2.5f + static_cast<float>(c.channel));
    }

    // A lookup sends the count stored with it, whatever comes later.
    std::shared_ptr<unsigned char[]> table(new unsigned char[24]);
    const float rgb[6] = {0, 0, 0, 1, 2, 3};
    std::memcpy(table.get(), rgb, sizeof rgb);
    // The count is stored without a notice, because the notice for the table is what sends both.
    // Count first, table second is the order that works; the later count of 1 leaves the map at 2
    // entries.
    v.node->properties.SetProperty(KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES_COUNT, SGUInt{2});
    v.set(KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES, SGByteArray(table));
    v.set(KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES_COUNT, SGUInt{1}); // ignored by itself
    const Tarnel::RemapFunction* map = v.engine->getMap(HeteroVolumeNode::GRID_DENSITY);
    EXPECT_EQ(map->getCount(), 2u);
    // Halfway between the entries (0, 0, 0) and (1, 2, 3), linear interpolation gives (0.5, 1,
    // 1.5).
    TarnelTest::expectNear(map->map(0.5f), {0.5f, 1, 1.5f, 0});
    // A count without its table is an engine error, reported by the check.
    v.node->properties.SetProperty(KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES_COUNT, SGUInt{3});
    tarneltest::expectObException([&] { v.set(KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES, SGByteArray()); },
                                  -27, "can't apply the setting", false); // engine code 14

    v.set(KZR_OBJECT_NAME, SGString("fog"));
    EXPECT_STREQ(v.engine->getName(), "fog");

    // Only grids can be bound to a channel.
    SGNode* other = ctx.create(NodeTypes::HeteroVolume);
    // The other volume is a valid engine node, just of the wrong type, so the refusal comes from
    // the engine and surfaces as an internal error.
    tarneltest::expectObException([&] { v.set(KZR_HETEROVOLUME_DENSITY_GRID, other); }, KZR_ERROR_INTERNAL_ERROR,
                                  "TarnelContext::SetParameter can't apply the setting", false);
}
} // namespace
