// kzrLightGetInfo: kind codes, defaults, the derived softness, sizes, and the
// failures of keys without a value or without a property.

#include "ObjectTestSupport.h"

namespace {

using N = NodeTypes;

// Exercises kzrLightGetInfo on freshly made lights, both as a size query and as a value read. The
// two fixture helpers wrap the successful forms of the call, while the tests call it directly
// where they expect a failure or need an odd buffer size. Several tests first change a stored
// property through Prop or the node itself, so that what the query reports can be told apart from
// what is stored. Variables passed as outputs are often preloaded with a marker value, which shows
// whether a refused call wrote to them.
class LightInfo : public ObjectTest
{
protected:
    // Passes no buffer and a capacity of 0, so only the size comes back. The start value 12345
    // makes a call that succeeds without writing the size fail the caller's comparison.
    size_t SizeOf(kzr_light_t light, uint32_t key, kzr_status expected = KZR_SUCCESS)
    {
        size_t size = 12345;
        EXPECT_EQ(kzrLightGetInfo(light, key, 0, nullptr, &size), expected) << std::hex << key;
        return size;
    }

    template <class T>
    T Value(kzr_light_t light, uint32_t key)
    {
        // Reads straight into a T and requires the reported size to equal sizeof T, so the type a
        // test picks is itself a check: Value<float> fails on a key that reports 16 bytes. The
        // checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        T value{};
        size_t size = 0;
        EXPECT_EQ(kzrLightGetInfo(light, key, sizeof value, &value, &size), KZR_SUCCESS) << std::hex << key;
        EXPECT_EQ(size, sizeof value);
        return value;
    }
};

TEST_F(LightInfo, KindCodeFollowsTheNodeType)
{
    const std::pair<NodeTypes, uint32_t> kinds[] = {
        {N::PointLight, 1}, {N::DirectionalLight, 2}, {N::SpotLight, 3}, {N::EnvironmentLight, 4},
        {N::SkyLight, 5},   {N::IESLight, 6},         {N::SphereLight, 7}, {N::DiskLight, 8}};
    for (const auto& [type, code] : kinds) {
        kzr_light_t light = MakeLight(type);
        EXPECT_EQ(Value<uint32_t>(light, KZR_LIGHT_TYPE), code);
        // Computed from the type, not read from the stored value.
        Prop<SGUInt>(light, KZR_LIGHT_TYPE) = 99;
        // With 99 now stored, a point light must still answer 1.
        EXPECT_EQ(Value<uint32_t>(light, KZR_LIGHT_TYPE), code);
        // A light that was never given a group reports all ones, a value kzrLightSetGroupId also
        // accepts.
        EXPECT_EQ(Value<uint32_t>(light, KZR_LIGHT_GROUP_ID), 0xFFFFFFFFu);
        EXPECT_EQ(Value<Kaltor::matrix>(light, KZR_LIGHT_TRANSFORM), Kaltor::matrix());
    }
}

TEST_F(LightInfo, DefaultsBeforeAnySetter)
{
    EXPECT_EQ(Value<float>(MakeLight(N::SphereLight), KZR_SPHERE_LIGHT_RADIUS), 0.01f);
    kzr_light_t disk = MakeLight(N::DiskLight);
    EXPECT_EQ(Value<float>(disk, KZR_DISK_LIGHT_RADIUS), 0.01f);
    // This is a quarter of pi, the same angle that gives a softness of 1 in the next test.
    EXPECT_EQ(Value<float>(disk, KZR_DISK_LIGHT_ANGLE), 0.7853982f);
    kzr_light_t sky = MakeLight(N::SkyLight);
    // The comparison covers four components; the last is 0.
    EXPECT_EQ(Value<Kaltor::float3>(sky, KZR_SKY_LIGHT_DIRECTION), Kaltor::float3(0, 1, 0, 0));
    EXPECT_EQ(Value<float>(sky, KZR_SKY_LIGHT_SCALE), 1.0f);
    kzr_light_t environment = MakeLight(N::EnvironmentLight);
    EXPECT_EQ(Value<float>(environment, KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE), 1.0f);
    EXPECT_EQ(Value<SGNode*>(environment, KZR_ENVIRONMENT_LIGHT_IMAGE), nullptr);
    EXPECT_EQ(Value<Kaltor::float2>(MakeLight(N::SpotLight), KZR_SPOT_LIGHT_CONE_SHAPE), Kaltor::float2(0, 0));
    const kzr_ies_image_desc ies = Value<kzr_ies_image_desc>(MakeLight(N::IESLight), KZR_IES_LIGHT_IMAGE_DESC);
    EXPECT_EQ(ies.w, 0);
    EXPECT_EQ(ies.data, nullptr);
    EXPECT_EQ(ies.filename, nullptr);
}

TEST_F(LightInfo, SoftnessIsTheAngleInQuarterPis)
{
    kzr_light_t light = MakeLight(N::DirectionalLight);
    // The softness is the stored angle divided by pi/4. The default here is 1/180, which
    // corresponds to an angle of about 0.00436.
    EXPECT_EQ(Value<float>(light, KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS), 0.0055555557f);
    // The setter writes the angle key, and the softness key follows from it: 0.7853982 / 0.7853982
    // = 1.
    ASSERT_EQ(kzrDirectionalLightSetShadowSoftnessAngle(light, 0.7853982f), KZR_SUCCESS);
    EXPECT_EQ(Value<float>(light, KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS), 1.0f);

    // Any light reports the size; only a directional light has the value.
    kzr_light_t point = MakeLight(N::PointLight);
    EXPECT_EQ(SizeOf(point, KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS), 4u);
    float value = -1.0f;
    EXPECT_EQ(kzrLightGetInfo(point, KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS, 4, &value, nullptr),
              KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
    EXPECT_EQ(value, -1.0f);
}

TEST_F(LightInfo, KeysOfOtherKindsAreMissing)
{
    kzr_light_t spot = MakeLight(N::SpotLight);
    size_t size = 777;
    EXPECT_EQ(kzrLightGetInfo(spot, KZR_POINT_LIGHT_RADIANT_POWER, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED);
    // Unlike the softness key above, this one must exist on the light even for a pure size query,
    // and the refused call leaves the size alone.
    EXPECT_EQ(size, 777u);
    EXPECT_EQ(kzrLightGetInfo(spot, KZR_SKY_LIGHT_PORTAL_LIST, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED);
    // The counts report their size without looking, then need the list.
    EXPECT_EQ(SizeOf(spot, KZR_SKY_LIGHT_PORTAL_COUNT), 8u);
    uint64_t count = 0;
    EXPECT_EQ(kzrLightGetInfo(spot, KZR_SKY_LIGHT_PORTAL_COUNT, 8, &count, nullptr), KZR_ERROR_UNSUPPORTED);
}

TEST_F(LightInfo, KeysWithoutValueReportSizesOnly)
{
    kzr_light_t light = MakeLight(N::EnvironmentLight);
    const std::pair<uint32_t, size_t> keys[] = {{KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, 8},
                                                {KZR_OBJECT_UNIQUE_ID, 4},
                                                {KZR_OBJECT_CUSTOM_PTR, 8}};
    for (const auto& [key, expected] : keys) {
        EXPECT_EQ(SizeOf(light, key), expected);
        // Sixteen bytes exceed every size in the table, so the refusal below cannot come from a
        // buffer that is too small.
        unsigned char buffer[16] = {};
        size_t size = 99;
        EXPECT_EQ(kzrLightGetInfo(light, key, sizeof buffer, buffer, &size), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Invalid light info requested");
        EXPECT_EQ(size, 99u);
    }
    // An unknown key is reported as unsupported even though both output pointers are null.
    EXPECT_EQ(kzrLightGetInfo(light, 0x12345, 0, nullptr, nullptr), KZR_ERROR_UNSUPPORTED);
}

TEST_F(LightInfo, BufferSizeAndName)
{
    kzr_light_t light = MakeLight(N::SphereLight);
    // The size of a name includes its terminator: 1 for the empty name, and 10 for the nine
    // characters of "key light" below.
    EXPECT_EQ(SizeOf(light, KZR_OBJECT_NAME), 1u);
    char name[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(kzrLightGetInfo(light, KZR_OBJECT_NAME, sizeof name, name, nullptr), KZR_SUCCESS);
    EXPECT_EQ(name[0], '\0');
    // Only the terminator is written; the rest of the caller's buffer keeps its contents.
    EXPECT_EQ(name[1], 'x');

    Prop<SGString>(light, KZR_OBJECT_NAME) = "key light";
    EXPECT_EQ(SizeOf(light, KZR_OBJECT_NAME), 10u);

    float power[4] = {};
    size_t size = 0;
    // A colour takes four floats, 16 bytes, so 15 is one byte short. Nothing is copied in part,
    // and the size stays at 0.
    EXPECT_EQ(kzrLightGetInfo(light, KZR_SPHERE_LIGHT_RADIANT_POWER, 15, power, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Invalid light info size requested");
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(kzrLightGetInfo(light, KZR_SPHERE_LIGHT_RADIANT_POWER, 16, power, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 16u);
    float big[8] = {};
    // A larger buffer is fine: of the 32 bytes offered, 4 are reported as used and the next float
    // stays as it was.
    EXPECT_EQ(kzrLightGetInfo(light, KZR_SPHERE_LIGHT_RADIUS, sizeof big, big, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(big[1], 0.0f);

    // Not a light.
    EXPECT_EQ(kzrLightGetInfo(reinterpret_cast<kzr_light_t>(MakeCamera()), KZR_LIGHT_TYPE, 0, nullptr, &size),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

// A colour an engine replaced by a value of another type is read as what is
// stored now, not as the colour the light's kind gives it.
TEST_F(LightInfo, ValueRetypedByAnEngineIsReadAsStored)
{
    kzr_light_t light = MakeLight(N::SphereLight);
    SGNode* node = reinterpret_cast<SGNode*>(light);
    // The flag is set before a single float is stored under a key that held a 16-byte colour.
    node->properties.GetIProperty(KZR_SPHERE_LIGHT_RADIANT_POWER).replaceable = true;
    node->properties.SetProperty(KZR_SPHERE_LIGHT_RADIANT_POWER, 2.5f);
    // The size follows the stored float, 4 bytes, and not the 16 bytes of a colour.
    EXPECT_EQ(SizeOf(light, KZR_SPHERE_LIGHT_RADIANT_POWER), 4u);
    float power[4] = {-1, -1, -1, -1};
    // The buffer would hold either type, so the call fails on the type mismatch and not on the
    // size.
    EXPECT_EQ(kzrLightGetInfo(light, KZR_SPHERE_LIGHT_RADIANT_POWER, sizeof power, power, nullptr),
              KZR_ERROR_INVALID_PARAMETER_TYPE);
    EXPECT_EQ(LastMessage(), "Property type does not match");
    EXPECT_EQ(power[0], -1.0f);
    // The light's other keys read as before.
    EXPECT_EQ(Value<float>(light, KZR_SPHERE_LIGHT_RADIUS), node->properties.GetProperty<float>(KZR_SPHERE_LIGHT_RADIUS));
}

TEST_F(LightInfo, EmptyPortalListWritesNothing)
{
    kzr_light_t light = MakeLight(N::EnvironmentLight);
    EXPECT_EQ(SizeOf(light, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST), 0u);
    unsigned char untouched = 0xAB;
    size_t size = 5;
    // A non-null buffer makes this a read and not a size query. A capacity of 0 is enough because
    // the empty list needs 0 bytes.
    EXPECT_EQ(kzrLightGetInfo(light, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST, 0, &untouched, &size), KZR_SUCCESS);
    EXPECT_EQ(untouched, 0xAB);
    EXPECT_EQ(size, 0u);
}

} // namespace
