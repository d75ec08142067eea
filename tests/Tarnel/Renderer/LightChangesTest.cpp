// Light property changes reach the engine lights: what each kind takes of a
// transform, the softness clamp, intensities, the environment image and
// profile textures with their references, and portals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>

#include <ChangeRecords.h>
#include <Kaltor.h>

#include "Light/DirectionalLight.h"
#include "Light/GonioPhotometricLight.h"
#include "Light/Ibl.h"
#include "Light/LightBase.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/PropertyChangeSupport.h"
#include "Shape/ShapeBase.h"
#include "TarnelTestSupport.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace
{
using tarneltest::engineValue;
using tarneltest::expectLanes;
using tarneltest::storeAndNotify;

// Stores light properties on scene nodes, announces them, and reads the result back from the
// engine objects behind those nodes. A shared fixture supplies the scene context and the lookups
// from a node to its engine object, its values and the registered textures. The transform tests
// feed one known matrix to several light kinds and compare the parts each takes. The image,
// profile and portal tests follow links through set, repeat, replace and clear, because reference
// counts and registration depend on what was linked before. Refused changes are followed by a
// check that the earlier state is still there.
constexpr float kLightAngle = 0.5f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// In the LM-63 layout the fourth and fifth numbers of the count line give three vertical angles
// and one horizontal angle. They must match the lines that follow: 0 45 90, then 0, then three
// intensities.
const char kLightIesText[] = "IESNA:LM-63-2002\r\n"
                             "[TEST] profile\r\n"
                             "TILT=NONE\r\n"
                             "1 1000 2 3 1 1 2 0 0 0\r\n"
                             "1 1 100\r\n"
                             "0 45 90\r\n"
                             "0\r\n"
                             "100 80 50\r\n";

// Scale 2, a rotation about y by kLightAngle, then a move to (1, 2, 3).
Kaltor::matrix lightPlacement()
{
    // The scale is folded into the sine and cosine, so each of the first three rows has length 2:
    // c is about 1.755, s about 0.959, and c*c + s*s = 4. The move sits in the last row.
    const float c = 2.0f * std::cos(kLightAngle);
    const float s = 2.0f * std::sin(kLightAngle);
    return Kaltor::matrix(c, 0, -s, 0, //
                          0, 2, 0, 0,  //
                          s, 0, c, 0,  //
                          1, 2, 3, 1);
}

// googletest builds a new fixture for each test, so textures and reference counts from one test
// don't reach the next.
struct LightChangesFixture : ::testing::Test
{
    tarneltest::SceneContext ctx;

    // Reads four lanes from the engine light by value name, so a check sees what arrived in the
    // engine and not what the scene node stores.
    std::array<float, 4> value(SGNode* light, const char* key)
    {
        return engineValue(ctx.api(), Tarnel::engineNodeOf(light), key);
    }
    // Gives null when the engine object is of another kind, which is why the tests assert the
    // result before using it.
    template <class T>
    T* engineAs(SGNode* node)
    {
        return dynamic_cast<T*>(Tarnel::engineNodeOf(node));
    }
    Tarnel::DefaultTextureSystem& textures() { return *Tarnel::DevApi::getTextureSystem(&ctx.api()); }
    size_t registeredCount()
    {
        size_t n = 0;
        // The iterator returned by begin() belongs to the caller; the unique_ptr frees it once the
        // walk is done.
        std::unique_ptr<Tarnel::TextureSystemBase::IteratorBase> it(textures().begin());
        for (; it->isValid(); ++*it)
            ++n;
        return n;
    }
    // Looks the texture up by its pointer, so it tells registration apart from mere existence: a
    // texture can live on through its image while being absent here.
    bool registered(const Tarnel::TextureBase* texture)
    {
        return textures().indexOf(texture) != Tarnel::TextureSystemBase::kNotFound;
    }
};

TEST_F(LightChangesFixture, TransformPartsPerKind)
{
    const float sn = std::sin(kLightAngle);
    const float cs = std::cos(kLightAngle);
    const std::array<float, 4> position = {1, 2, 3, 0};
    const std::array<float, 4> none = {0, 0, 0, 0};
    // This is the matrix's negated z row divided by its scale of 2: (-0.959, 0, -1.755) / 2 gives
    // about (-0.479, 0, -0.878).
    const std::array<float, 4> direction = {-sn, 0, -cs, 0};
    // Rotations are an axis in the first three lanes and an angle in the fourth, here y and 0.5.
    // No rotation is the x axis with angle 0, not four zeros.
    const std::array<float, 4> rotation = {0, 1, 0, kLightAngle};
    const std::array<float, 4> noRotation = {1, 0, 0, 0};
    struct Row
    {
        NodeTypes type;
        std::array<float, 4> position, rotation, scale;
        bool hasDirection;
    };
    const std::array<float, 4> unit = {1, 1, 1, 0};
    const Row rows[] = {
        {NodeTypes::PointLight, position, noRotation, unit, false},
        // The directional light keeps the way towards the light as its position.
        {NodeTypes::DirectionalLight, {sn, 0, cs, 0}, noRotation, unit, false},
        {NodeTypes::SpotLight, position, noRotation, unit, true},
        {NodeTypes::EnvironmentLight, none, rotation, {2, 2, 2, 0}, false},
        {NodeTypes::SkyLight, none, rotation, unit, false},
        {NodeTypes::IESLight, position, rotation, unit, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(static_cast<int>(row.type));
        SGNode* light = ctx.create(row.type);
        auto* engine = engineAs<Tarnel::LightBase>(light);
        ASSERT_NE(engine, nullptr);
        // Sets a known start value. Rows that expect a unit scale then show that the transform
        // left it alone, and the environment row shows that 2 was written.
        engine->m_scale = {1, 1, 1, 0};
        storeAndNotify(light, KZR_LIGHT_TRANSFORM, lightPlacement());
        expectLanes(value(light, "position"), row.position);
        expectLanes(value(light, "rotation"), row.rotation);
        expectLanes(value(light, "scale"), row.scale);
        // Among these kinds, just the spot light is asked for a direction; the directional light
        // carries its own in the position value.
        if (row.hasDirection)
            expectLanes(value(light, "direction"), direction);
    }
}

TEST_F(LightChangesFixture, DirectionEdgesAndUndecomposableTransforms)
{
    SGNode* directional = ctx.create(NodeTypes::DirectionalLight);
    Kaltor::matrix flat;
    // Takes the length out of the z axis, so no direction can be normalised from it. The
    // directional light still accepts this change, in contrast to the lights below.
    flat[2][2] = 0.0f;
    storeAndNotify(directional, KZR_LIGHT_TRANSFORM, flat);
    const auto d = value(directional, "position");
    // One non-finite component is enough; the test does not fix which one it is.
    EXPECT_FALSE(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]));

    Kaltor::matrix singular = lightPlacement();
    // The fourth column is now zero in every row, which makes the matrix singular although its
    // rotation, scale and move are intact.
    singular[3][3] = 0.0f;
    // These are the kinds that take a rotation, and the rotation has to be decomposed from the
    // matrix.
    for (NodeTypes type : {NodeTypes::EnvironmentLight, NodeTypes::SkyLight, NodeTypes::IESLight})
    {
        SCOPED_TRACE(static_cast<int>(type));
        SGNode* light = ctx.create(type);
        const auto before = value(light, "rotation");
        tarneltest::expectRefused([&] { storeAndNotify(light, KZR_LIGHT_TRANSFORM, singular); },
                                  KZR_ERROR_INVALID_PARAMETER, "Singular transform matrix passed");
        // The refusal must come before any write. For the IES light a half-applied change would
        // show up as position (1, 2, 3).
        expectLanes(value(light, "rotation"), before);
        expectLanes(value(light, "position"), {0, 0, 0, 0});
    }
}

TEST_F(LightChangesFixture, SoftnessIntensitiesAndGroups)
{
    SGNode* directional = ctx.create(NodeTypes::DirectionalLight);
    auto* engine = engineAs<Tarnel::DirectionalLight>(directional);
    ASSERT_NE(engine, nullptr);
    // The angle is held between 0 and a quarter of pi: 2.0 becomes 0.7853982, -0.5 becomes 0 and
    // 0.3 passes unchanged. NaN compares false with everything, so the order of the clamp's
    // comparisons decides whether it ends as 0.
    const std::pair<float, float> angles[] = {{2.0f, 0.7853982f}, {-0.5f, 0.0f}, {kNaN, 0.0f}, {0.3f, 0.3f}};
    for (const auto& [given, sent] : angles)
    {
        storeAndNotify(directional, KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE, given);
        EXPECT_FLOAT_EQ(engine->getAngle(), sent) << given;
    }

    SGNode* point = ctx.create(NodeTypes::PointLight);
    // The fourth lane depends on the light kind. The point light drops the 7 given here and holds
    // 0, the IES light below shows 1, and the environment light spreads its single scale over all
    // four lanes.
    storeAndNotify(point, KZR_POINT_LIGHT_RADIANT_POWER, Kaltor::float3(1, 2, 3, 7));
    expectLanes(value(point, "intensity"), {1, 2, 3, 0});
    SGNode* ies = ctx.create(NodeTypes::IESLight);
    storeAndNotify(ies, KZR_IES_LIGHT_RADIANT_POWER, Kaltor::float3(4, 5, 6));
    expectLanes(value(ies, "intensity"), {4, 5, 6, 1});
    SGNode* env = ctx.create(NodeTypes::EnvironmentLight);
    storeAndNotify(env, KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE, 2.5f);
    expectLanes(value(env, "intensity"), {2.5f, 2.5f, 2.5f, 2.5f});
    SGNode* spot = ctx.create(NodeTypes::SpotLight);
    storeAndNotify(spot, KZR_SPOT_LIGHT_RADIANT_POWER, Kaltor::float3(7, 8, 9));
    expectLanes(value(spot, "intensity"), {7, 8, 9, 0});

    storeAndNotify(point, KZR_LIGHT_GROUP_ID, SGUInt(2));
    EXPECT_EQ(engineAs<Tarnel::LightBase>(point)->m_lightGroup, 2);
    storeAndNotify(point, KZR_OBJECT_NAME, SGString("lamp"));
    EXPECT_STREQ(ctx.api().getNodeName(Tarnel::engineNodeOf(point)), "lamp");
    // Overrides wait for the next tile render: no engine call, no error.
    storeAndNotify(env, KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND, static_cast<SGNode*>(nullptr));
}

TEST_F(LightChangesFixture, EnvironmentImageReferences)
{
    SGNode* env = ctx.create(NodeTypes::EnvironmentLight);
    auto* ibl = engineAs<Tarnel::Ibl>(env);
    ASSERT_NE(ibl, nullptr);
    SGNode* imageA = ctx.create(NodeTypes::Image);
    SGNode* imageB = ctx.create(NodeTypes::Image);
    auto* a = engineAs<Tarnel::TextureBase>(imageA);
    auto* b = engineAs<Tarnel::TextureBase>(imageB);
    ASSERT_TRUE(a && b);
    // Discards the flags raised while the nodes were created, so that the later check sees the
    // flags of the image change.
    ctx.takeFlags();

    storeAndNotify(env, KZR_ENVIRONMENT_LIGHT_IMAGE, imageA);
    EXPECT_EQ(ibl->getTexture(), a);
    EXPECT_TRUE(registered(a));
    EXPECT_EQ(ctx.takeFlags() & 0x20u, 0x20u);
    // Taken after the first link, because setting the same image again must have no net effect on
    // the count.
    const int32_t countWithA = a->getRefCount();

    // The same image again keeps the counts as they were.
    storeAndNotify(env, KZR_ENVIRONMENT_LIGHT_IMAGE, imageA);
    EXPECT_EQ(a->getRefCount(), countWithA);

    storeAndNotify(env, KZR_ENVIRONMENT_LIGHT_IMAGE, imageB);
    EXPECT_EQ(ibl->getTexture(), b);
    EXPECT_FALSE(registered(a));
    // The count runs one below the number of holders: 0 means that a single owner, the image node,
    // is left.
    EXPECT_EQ(a->getRefCount(), 0) << "only the image keeps its texture";

    storeAndNotify(env, KZR_ENVIRONMENT_LIGHT_IMAGE, static_cast<SGNode*>(nullptr));
    EXPECT_EQ(ibl->getTexture(), nullptr);
    EXPECT_FALSE(registered(b));
    EXPECT_EQ(b->getRefCount(), 0);
}

TEST_F(LightChangesFixture, PortalsAttachAndDetach)
{
    SGNode* env = ctx.create(NodeTypes::EnvironmentLight);
    SGNode* sky = ctx.create(NodeTypes::SkyLight);
    SGNode* mesh = ctx.triangle();
    auto* shape = engineAs<Tarnel::ShapeBase>(mesh);
    ASSERT_NE(shape, nullptr);
    // Portal changes travel in a change record and not in a stored property. The record lives on
    // this lambda's stack, so it can be used only while the notification runs.
    auto notify = [&](SGNode* light, SGKey key, int32_t op, SGNode* scene) {
        NodeListChange change{op, mesh, scene};
        light->NotifyPropertyChanged(key, &change);
    };

    notify(env, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST, NodeListChange::Added, ctx.scene);
    EXPECT_EQ(shape->getPortal(), Tarnel::engineNodeOf(env));
    // Operation 2 is neither an addition nor a removal, and it must leave the portal as it was.
    notify(env, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST, 2, ctx.scene);
    EXPECT_EQ(shape->getPortal(), Tarnel::engineNodeOf(env));
    // Detaching through the sky light clears whichever light held it.
    notify(sky, KZR_SKY_LIGHT_PORTAL_LIST, NodeListChange::Removed, ctx.scene);
    EXPECT_EQ(shape->getPortal(), nullptr);
    notify(sky, KZR_SKY_LIGHT_PORTAL_LIST, NodeListChange::Added, ctx.scene);
    EXPECT_EQ(shape->getPortal(), Tarnel::engineNodeOf(sky));

    // An addition must name a scene. A mesh and a null node are both refused, and the sky light
    // set just before stays the portal's light.
    for (SGNode* notAScene : {mesh, static_cast<SGNode*>(nullptr)})
        tarneltest::expectRefused(
            [&] { notify(env, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST, NodeListChange::Added, notAScene); },
            KZR_ERROR_INTERNAL_ERROR, "TarnelContext::SetParameter can't apply the setting");
    EXPECT_EQ(shape->getPortal(), Tarnel::engineNodeOf(sky));
}

TEST_F(LightChangesFixture, IesProfileFromTextFromPathAndWrongData)
{
    SGNode* ies = ctx.create(NodeTypes::IESLight);
    auto* gonio = engineAs<Tarnel::GonioPhotometricLight>(ies);
    ASSERT_NE(gonio, nullptr);

    // With a null path the profile is parsed from the text; the first two numbers become the
    // texture's width and height.
    storeAndNotify(ies, KZR_IES_LIGHT_IMAGE_DESC, kzr_ies_image_desc{16, 8, kLightIesText, nullptr});
    const Tarnel::TextureBase* fromText = gonio->getTexture();
    ASSERT_NE(fromText, nullptr);
    EXPECT_EQ(fromText->m_res.x, 16);
    EXPECT_EQ(fromText->m_res.y, 8);
    EXPECT_EQ(fromText->m_options, 18u);
    EXPECT_TRUE(registered(fromText));
    EXPECT_EQ(fromText->getRefCount(), 1) << "held by the light and the texture system";
    // Baseline for the replacement below, where one texture leaves and one enters, so the total
    // must not move.
    const size_t countWithOneProfile = registeredCount();

    tarneltest::TempDir dir;
    const std::string path = (dir.path() / "profile.ies").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // light reads it.
    std::ofstream(path) << kLightIesText;
    // The path wins over the text: "ignored" is no valid profile, yet the change succeeds.
    storeAndNotify(ies, KZR_IES_LIGHT_IMAGE_DESC, kzr_ies_image_desc{32, 4, "ignored", path.c_str()});
    const Tarnel::TextureBase* fromPath = gonio->getTexture();
    ASSERT_NE(fromPath, nullptr);
    // The profile replaced leaves the texture system.
    EXPECT_EQ(registeredCount(), countWithOneProfile);
    EXPECT_EQ(fromPath->m_res.x, 32);
    EXPECT_TRUE(registered(fromPath));
    // The index kept by the light must match the position after the replacement; a stale one would
    // point at another texture or at none.
    EXPECT_EQ(textures().indexOf(fromPath), static_cast<uint32_t>(gonio->getTextureIndex()));

    // An unreadable file and a description with neither text nor path fail with different codes,
    // so a host can tell a bad path from missing data.
    const std::string missing = (dir.path() / "missing.ies").string();
    tarneltest::expectRefused(
        [&] { storeAndNotify(ies, KZR_IES_LIGHT_IMAGE_DESC, kzr_ies_image_desc{8, 8, nullptr, missing.c_str()}); },
        KZR_ERROR_IO_ERROR, "TarnelIESLight: can't create the texture");
    tarneltest::expectRefused(
        [&] { storeAndNotify(ies, KZR_IES_LIGHT_IMAGE_DESC, kzr_ies_image_desc{8, 8, nullptr, nullptr}); },
        KZR_ERROR_INVALID_PARAMETER, "TarnelIESLight: wrong data");
    // Both failures leave the last working profile on the light.
    EXPECT_EQ(gonio->getTexture(), fromPath);
}
} // namespace
