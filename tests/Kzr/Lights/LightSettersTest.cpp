// The light setters: kind tests, NaN and infinity rules, stored values and
// their notifications, group ids, transforms, images and overrides.

#include <limits>

#include "ObjectTestSupport.h"

namespace {

using N = NodeTypes;


// One setter that takes a float: the kind it accepts, the key it writes, how
// it is called with the tested value `v`, the floats the query then reads
// back, and whether a NaN is refused.
struct FloatSetter
{
    // Ends up in the gtest name of the row, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    NodeTypes kind;
    uint32_t key;
    // A plain function pointer: the lambdas in the table capture nothing, and any further
    // arguments of the setter are fixed inside them.
    kzr_status (*call)(kzr_light_t, float v);
    // Gives the floats as the query returns them, including the unused fourth component of a
    // colour or direction. It must repeat the constants used in `call`.
    std::vector<float> (*stored)(float v);
    // Selects the branch the test takes for NaN: true expects a refusal that leaves the old value,
    // false expects the NaN to be stored.
    bool refusesNaN;
};

std::vector<float> One(float v) { return {v}; }
// Mirrors the power rows of the table, which pass v as the middle component: for 0.25 the query
// must return 1, 0.25, 2 and a fourth float of 0.
std::vector<float> Power(float v) { return {1.0f, v, 2.0f, 0.0f}; }

// Radii, the disk angle and the radiant powers refuse NaN; the other rows store it. A new row
// needs constants that agree between its `call` and its `stored`, as 3 and 4 do for the sky
// direction.
const FloatSetter kFloatSetters[] = {
    {"ShadowSoftnessAngle", N::DirectionalLight, KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE,
     [](kzr_light_t l, float v) { return kzrDirectionalLightSetShadowSoftnessAngle(l, v); }, One, false},
    {"SphereRadius", N::SphereLight, KZR_SPHERE_LIGHT_RADIUS,
     [](kzr_light_t l, float v) { return kzrSphereLightSetRadius(l, v); }, One, true},
    {"DiskRadius", N::DiskLight, KZR_DISK_LIGHT_RADIUS,
     [](kzr_light_t l, float v) { return kzrDiskLightSetRadius(l, v); }, One, true},
    {"DiskAngle", N::DiskLight, KZR_DISK_LIGHT_ANGLE,
     [](kzr_light_t l, float v) { return kzrDiskLightSetAngle(l, v); }, One, true},
    {"IntensityScale", N::EnvironmentLight, KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE,
     [](kzr_light_t l, float v) { return kzrEnvironmentLightSetIntensityScale(l, v); }, One, false},
    {"Turbidity", N::SkyLight, KZR_SKY_LIGHT_TURBIDITY,
     [](kzr_light_t l, float v) { return kzrSkyLightSetTurbidity(l, v); }, One, false},
    {"Albedo", N::SkyLight, KZR_SKY_LIGHT_ALBEDO,
     [](kzr_light_t l, float v) { return kzrSkyLightSetAlbedo(l, v); }, One, false},
    {"SkyScale", N::SkyLight, KZR_SKY_LIGHT_SCALE,
     [](kzr_light_t l, float v) { return kzrSkyLightSetScale(l, v); }, One, false},
    {"SkyDirection", N::SkyLight, KZR_SKY_LIGHT_DIRECTION,
     [](kzr_light_t l, float v) { return kzrSkyLightSetDirection(l, v, 3.0f, 4.0f); },
     [](float v) { return std::vector<float>{v, 3.0f, 4.0f, 0.0f}; }, false},
    {"ConeShape", N::SpotLight, KZR_SPOT_LIGHT_CONE_SHAPE,
     [](kzr_light_t l, float v) { return kzrSpotLightSetConeShape(l, 0.5f, v); },
     [](float v) { return std::vector<float>{0.5f, v}; }, false},
    {"PointPower", N::PointLight, KZR_POINT_LIGHT_RADIANT_POWER,
     [](kzr_light_t l, float v) { return kzrPointLightSetRadiantPower3f(l, 1.0f, v, 2.0f); }, Power, true},
    {"DirectionalPower", N::DirectionalLight, KZR_DIRECTIONAL_LIGHT_RADIANT_POWER,
     [](kzr_light_t l, float v) { return kzrDirectionalLightSetRadiantPower3f(l, 1.0f, v, 2.0f); }, Power, true},
    {"SpotPower", N::SpotLight, KZR_SPOT_LIGHT_RADIANT_POWER,
     [](kzr_light_t l, float v) { return kzrSpotLightSetRadiantPower3f(l, 1.0f, v, 2.0f); }, Power, true},
    {"SpherePower", N::SphereLight, KZR_SPHERE_LIGHT_RADIANT_POWER,
     [](kzr_light_t l, float v) { return kzrSphereLightSetRadiantPower3f(l, 1.0f, v, 2.0f); }, Power, true},
    {"DiskPower", N::DiskLight, KZR_DISK_LIGHT_RADIANT_POWER,
     [](kzr_light_t l, float v) { return kzrDiskLightSetRadiantPower3f(l, 1.0f, v, 2.0f); }, Power, true},
    {"IESPower", N::IESLight, KZR_IES_LIGHT_RADIANT_POWER,
     [](kzr_light_t l, float v) { return kzrIESLightSetRadiantPower3f(l, 1.0f, v, 2.0f); }, Power, true},
};

// Runs its test once per row of kFloatSetters and reads values back as plain floats, so one test
// body serves single floats, pairs and colours.
class LightSetterTest : public ObjectTest, public ::testing::WithParamInterface<FloatSetter>
{
protected:
    std::vector<float> Read(kzr_light_t light, uint32_t key)
    {
        // The size query decides how many floats are read: 4 bytes give one, 16 give four. A key
        // of unexpected width thus shows up as a count mismatch in ExpectSame.
        size_t size = 0;
        EXPECT_EQ(kzrLightGetInfo(light, key, 0, nullptr, &size), KZR_SUCCESS);
        std::vector<float> values(size / sizeof(float));
        EXPECT_EQ(kzrLightGetInfo(light, key, size, values.data(), nullptr), KZR_SUCCESS);
        return values;
    }

    static void ExpectSame(const std::vector<float>& actual, const std::vector<float>& expected)
    {
        // A failed ASSERT leaves only this helper, before the loop could index past the shorter
        // vector; the calling test carries on.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            // NaN never compares equal to itself, so an expected NaN needs its own check. A NaN
            // where a number was expected still fails the comparison below.
            if (std::isnan(expected[i]))
                EXPECT_TRUE(std::isnan(actual[i])) << "element " << i;
            else
                EXPECT_EQ(actual[i], expected[i]) << "element " << i;
        }
    }
};

TEST_P(LightSetterTest, ValidNaNInfinityAndWrongKind)
{
    const FloatSetter& setter = GetParam();
    // One light goes through all the steps, so each step starts from the value the step before it
    // stored.
    kzr_light_t light = MakeLight(setter.kind);

    // A plain value is stored and announced once.
    ASSERT_EQ(setter.call(light, 0.25f), KZR_SUCCESS);
    ExpectSame(Read(light, setter.key), setter.stored(0.25f));
    EXPECT_EQ(ChangesOf(setter.key), 1);

    // Infinity is accepted everywhere.
    ASSERT_EQ(setter.call(light, kInf), KZR_SUCCESS);
    ExpectSame(Read(light, setter.key), setter.stored(kInf));

    // NaN: refused without a store or a notification, or stored as given.
    ASSERT_EQ(setter.call(light, 0.5f), KZR_SUCCESS);
    // Taken after the valid stores, so the check below sees only what the NaN call adds.
    const int announced = ChangesOf(setter.key);
    if (setter.refusesNaN) {
        EXPECT_EQ(setter.call(light, kNaN), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "NAN float");
        ExpectSame(Read(light, setter.key), setter.stored(0.5f));
        EXPECT_EQ(ChangesOf(setter.key), announced);
    } else {
        EXPECT_EQ(setter.call(light, kNaN), KZR_SUCCESS);
        ExpectSame(Read(light, setter.key), setter.stored(kNaN));
    }

    // A light of another kind is refused and keeps its values.
    const NodeTypes other = setter.kind == N::PointLight ? N::SpotLight : N::PointLight;
    kzr_light_t wrong = MakeLight(other);
    EXPECT_EQ(setter.call(wrong, 0.75f), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    // Any other node is refused the same way.
    EXPECT_EQ(setter.call(reinterpret_cast<kzr_light_t>(MakeCamera()), 0.75f), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

// Each table row becomes a separate test with the row's name as its suffix, so a failure names the
// setter at once.
INSTANTIATE_TEST_SUITE_P(EverySetter, LightSetterTest, ::testing::ValuesIn(kFloatSetters),
                         [](const ::testing::TestParamInfo<FloatSetter>& info) { return info.param.name; });

using LightSetters = ObjectTest;

TEST_F(LightSetters, PowerStopsAtTheFirstNaNComponentAndStoresNothing)
{
    kzr_light_t light = MakeLight(N::PointLight);
    // The first component is valid. A setter that stored components as it checked them would leave
    // 1 in the property, but all four must still be 0.
    EXPECT_EQ(kzrPointLightSetRadiantPower3f(light, 1.0f, kNaN, kNaN), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "NAN float");
    EXPECT_EQ(Prop<Kaltor::float3>(light, KZR_POINT_LIGHT_RADIANT_POWER), Kaltor::float3(0, 0, 0, 0));
    EXPECT_EQ(ChangesOf(KZR_POINT_LIGHT_RADIANT_POWER), 0);
    // Negative and zero powers are stored unchanged.
    EXPECT_EQ(kzrPointLightSetRadiantPower3f(light, -1.0f, 0.0f, 3.0f), KZR_SUCCESS);
    EXPECT_EQ(Prop<Kaltor::float3>(light, KZR_POINT_LIGHT_RADIANT_POWER), Kaltor::float3(-1, 0, 3, 0));
}

TEST_F(LightSetters, NullHandleIsRefusedByTheEntry)
{
    MarkLastError();
    EXPECT_EQ(kzrSphereLightSetRadius(nullptr, 1.0f), KZR_ERROR_INVALID_PARAMETER);
    // The marker is still there, so a null light handle is refused with a status and no new
    // message. The portal functions differ: they report "null object" for a null light.
    EXPECT_EQ(LastMessage(), "marker");
}

TEST_F(LightSetters, GroupIdIsJudgedBeforeTheHandle)
{
    kzr_light_t light = MakeLight(N::DiskLight);
    // The accepted ids are 0 to 3 and the all-ones value, which is also what a new light reports.
    for (uint32_t id : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) {
        EXPECT_EQ(kzrLightSetGroupId(light, id), KZR_SUCCESS) << id;
        EXPECT_EQ(Prop<SGUInt>(light, KZR_LIGHT_GROUP_ID), id);
    }
    // The loop ended on 0xFFFFFFFF; storing 2 gives the refusals below a value to preserve.
    EXPECT_EQ(kzrLightSetGroupId(light, 2), KZR_SUCCESS);
    // These are the first id past the range, the one just below all ones, and one with only the
    // top bit set. The last would pass a signed "less than 4" comparison, since it is negative as
    // a signed int.
    for (uint32_t id : {4u, 0xFFFFFFFEu, 0x80000000u}) {
        EXPECT_EQ(kzrLightSetGroupId(light, id), KZR_ERROR_INVALID_OBJECT) << id;
        EXPECT_EQ(LastMessage(), "invalid groupId");
        EXPECT_EQ(Prop<SGUInt>(light, KZR_LIGHT_GROUP_ID), 2u);
    }
    // A camera with a bad id fails on the id; with a good one on its type.
    kzr_light_t camera = reinterpret_cast<kzr_light_t>(MakeCamera());
    EXPECT_EQ(kzrLightSetGroupId(camera, 4), KZR_ERROR_INVALID_OBJECT);
    EXPECT_EQ(LastMessage(), "invalid groupId");
    // The id is now valid, so the call gets as far as the handle and fails on its type.
    EXPECT_EQ(kzrLightSetGroupId(camera, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

TEST_F(LightSetters, TransformIsStoredAsGivenOrTransposedWithoutFloatTests)
{
    kzr_light_t light = MakeLight(N::SpotLight);
    float m[16];
    // Each element holds its own index, so a stored value tells which position it came from.
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    // Element 5 lies on the diagonal and stays put when transposed; element 9 moves to 6. Both are
    // accepted, as the transform is not tested for NaN or infinity.
    m[5] = kInf;
    m[9] = kNaN;
    ASSERT_EQ(kzrLightSetTransform(light, 0, m), KZR_SUCCESS);
    float stored[16];
    ASSERT_EQ(kzrLightGetInfo(light, KZR_LIGHT_TRANSFORM, sizeof stored, stored, nullptr), KZR_SUCCESS);
    EXPECT_EQ(stored[1], 1.0f);
    // With a transpose flag of 0 every element keeps its place.
    EXPECT_EQ(stored[4], 4.0f);
    EXPECT_TRUE(std::isinf(stored[5]));
    EXPECT_TRUE(std::isnan(stored[9]));

    ASSERT_EQ(kzrLightSetTransform(light, 1, m), KZR_SUCCESS);
    ASSERT_EQ(kzrLightGetInfo(light, KZR_LIGHT_TRANSFORM, sizeof stored, stored, nullptr), KZR_SUCCESS);
    // Transposing swaps row and column: position 1 now holds element 4, position 4 holds element
    // 1, and position 14 (row 3, column 2) holds element 11 (row 2, column 3).
    EXPECT_EQ(stored[1], 4.0f);
    EXPECT_EQ(stored[4], 1.0f);
    EXPECT_EQ(stored[14], 11.0f);
    EXPECT_TRUE(std::isnan(stored[6]));
    // One notification for each of the two successful calls; reading the transform adds none.
    EXPECT_EQ(ChangesOf(KZR_LIGHT_TRANSFORM), 2);

    EXPECT_EQ(kzrLightSetTransform(light, 0, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");
    EXPECT_EQ(kzrLightSetTransform(reinterpret_cast<kzr_light_t>(MakeCamera()), 0, m), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

TEST_F(LightSetters, EnvironmentImageTakesImagesOrNull)
{
    kzr_light_t light = MakeLight(N::EnvironmentLight);
    SGNode* image = MakeNode(N::Image);
    ASSERT_EQ(kzrEnvironmentLightSetImage(light, reinterpret_cast<kzr_image_t>(image)), KZR_SUCCESS);
    // The property holds the image's node pointer itself.
    EXPECT_EQ(Prop<SGNode*>(light, KZR_ENVIRONMENT_LIGHT_IMAGE), image);

    EXPECT_EQ(kzrEnvironmentLightSetImage(light, reinterpret_cast<kzr_image_t>(MakeCamera())),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    // The refused camera leaves the earlier image in place.
    EXPECT_EQ(Prop<SGNode*>(light, KZR_ENVIRONMENT_LIGHT_IMAGE), image);

    ASSERT_EQ(kzrEnvironmentLightSetImage(light, nullptr), KZR_SUCCESS);
    EXPECT_EQ(Prop<SGNode*>(light, KZR_ENVIRONMENT_LIGHT_IMAGE), nullptr);
    // Passing null for the image does not skip the test of the light's kind.
    EXPECT_EQ(kzrEnvironmentLightSetImage(MakeLight(N::SkyLight), nullptr), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(LightSetters, OverrideSlotsHoldEnvironmentLights)
{
    kzr_light_t light = MakeLight(N::EnvironmentLight);
    kzr_light_t other = MakeLight(N::EnvironmentLight);
    // Each slot is a property of its own, so every pass expects exactly one change under its key.
    // The same light may fill several slots.
    for (uint32_t slot : {KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFRACTION,
                          KZR_ENVIRONMENT_LIGHT_OVERRIDE_TRANSPARENCY, KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND}) {
        ASSERT_EQ(kzrEnvironmentLightSetEnvironmentLightOverride(light, slot, other), KZR_SUCCESS);
        kzr_light_t read = nullptr;
        ASSERT_EQ(kzrEnvironmentLightGetEnvironmentLightOverride(light, slot, &read), KZR_SUCCESS);
        EXPECT_EQ(read, other);
        EXPECT_EQ(ChangesOf(slot), 1);
    }

    // A sky light is no override; null clears the slot.
    const uint32_t slot = KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND;
    EXPECT_EQ(kzrEnvironmentLightSetEnvironmentLightOverride(light, slot, MakeLight(N::SkyLight)),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    // Here the override is valid and the light that should receive it has the wrong kind, so both
    // arguments are tested.
    EXPECT_EQ(kzrEnvironmentLightSetEnvironmentLightOverride(MakeLight(N::SkyLight), slot, other),
              KZR_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(kzrEnvironmentLightSetEnvironmentLightOverride(light, slot, nullptr), KZR_SUCCESS);
    // Starts as a real handle, so the null below must have been written by the call.
    kzr_light_t read = other;
    ASSERT_EQ(kzrEnvironmentLightGetEnvironmentLightOverride(light, slot, &read), KZR_SUCCESS);
    EXPECT_EQ(read, nullptr);

    // Kinds that name no slot: unknown keys and other keys of the light,
    // which must never receive a light in place of their own value.
    for (uint32_t kind : {0x999u, KZR_ENVIRONMENT_LIGHT_IMAGE, KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE}) {
        EXPECT_EQ(kzrEnvironmentLightSetEnvironmentLightOverride(light, kind, other), KZR_ERROR_UNSUPPORTED);
        EXPECT_EQ(LastMessage(), "Property not found");
        read = other;
        EXPECT_EQ(kzrEnvironmentLightGetEnvironmentLightOverride(light, kind, &read), KZR_ERROR_UNSUPPORTED);
        // A refused read leaves the caller's variable alone.
        EXPECT_EQ(read, other);
    }
    // The image property is still null, so no light was stored there by the loop.
    EXPECT_EQ(Prop<SGNode*>(light, KZR_ENVIRONMENT_LIGHT_IMAGE), nullptr);

    // The slot is valid, so the null output pointer alone is the cause.
    EXPECT_EQ(kzrEnvironmentLightGetEnvironmentLightOverride(light, slot, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");
}

TEST_F(LightSetters, ImageOverridesShareTheSlots)
{
    kzr_light_t light = MakeLight(N::EnvironmentLight);
    SGNode* image = MakeNode(N::Image);
    const uint32_t slot = KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION;
    // Uses the context's _impl methods directly, with the same slot key that light overrides use.
    // A slot can therefore hold an image node or an environment light node.
    ASSERT_EQ(ctx->kzrEnvironmentLightSetEnvironmentOverride_impl(light, slot, reinterpret_cast<kzr_image_t>(image)),
              KZR_SUCCESS);
    kzr_image_t read = nullptr;
    ASSERT_EQ(ctx->kzrEnvironmentLightGetEnvironmentOverride_impl(light, slot, &read), KZR_SUCCESS);
    EXPECT_EQ(AsNode(read), image);
    // An environment light is refused here even though the light setter takes one for this same
    // slot; each setter tests for its own node type.
    EXPECT_EQ(ctx->kzrEnvironmentLightSetEnvironmentOverride_impl(light, slot, reinterpret_cast<kzr_image_t>(light)),
              KZR_ERROR_INVALID_PARAMETER);
    // Clearing with null still needs a valid slot.
    EXPECT_EQ(ctx->kzrEnvironmentLightSetEnvironmentOverride_impl(light, 0x999, nullptr), KZR_ERROR_UNSUPPORTED);
}

TEST_F(LightSetters, RasterShadowSplitsIsNotAvailableAndTouchesNothing)
{
    kzr_light_t light = MakeLight(N::DirectionalLight);
    MarkLastError();
    // The log length is taken first, so the last check can show that the calls wrote no line to
    // this engine's log.
    const size_t logLines = engineA.GetLogCount();
    EXPECT_EQ(kzrDirectionalLightSetRasterShadowSplits(light, 4, nullptr), KZR_ERROR_UNIMPLEMENTED);
    // A null light gets the same status as a real one, so the answer does not depend on the
    // handle.
    EXPECT_EQ(kzrDirectionalLightSetRasterShadowSplits(nullptr, 0, nullptr), KZR_ERROR_UNIMPLEMENTED);
    EXPECT_EQ(LastMessage(), "marker");
    EXPECT_EQ(engineA.GetLogCount(), logLines);
}

} // namespace
