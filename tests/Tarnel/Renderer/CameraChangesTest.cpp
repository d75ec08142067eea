// Camera property changes reach the engine camera: the look-at vector from
// position, look-at point and focus distance, the projection of each mode,
// and the plain values.
#include <gtest/gtest.h>

#include <cmath>

#include <Kaltor.h>

#include "Camera/Camera.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/PropertyChangeSupport.h"

namespace
{
using tarneltest::engineValue;
using tarneltest::expectLanes;
using tarneltest::storeAndNotify;

struct CamChangesFixture : ::testing::Test
{
    tarneltest::MirrorContext ctx;
    SGNode* camera = ctx.create(NodeTypes::Camera);
    Tarnel::Node* engine = Tarnel::engineNodeOf(camera);

    std::array<float, 4> value(const char* key) { return engineValue(ctx.api(), engine, key); }
    // The notices of a look-at placement, in the core's order.
    void lookAt(Kaltor::float3 position, Kaltor::float3 target, Kaltor::float3 up)
    {
        storeAndNotify(camera, KZR_CAMERA_POSITION, position);
        storeAndNotify(camera, KZR_CAMERA_LOOKAT, target);
        storeAndNotify(camera, KZR_CAMERA_UP, up);
        storeAndNotify(camera, KZR_CAMERA_TRANSFORM, Kaltor::matrix());
    }
};

TEST_F(CamChangesFixture, LookAtIsTheDirectionScaledByTheFocusDistance)
{
    storeAndNotify(camera, KZR_CAMERA_FOCUS_DISTANCE, 2.0f);
    lookAt(Kaltor::float3(1, 2, 3), Kaltor::float3(1, 2, 7), Kaltor::float3(0, 1, 0));
    expectLanes(value("lookat"), {0, 0, 2, 0});
    expectLanes(value("position"), {1, 2, 3, 0});
    expectLanes(value("up"), {0, 1, 0, 0});

    // The position alone leaves the look-at vector as it was computed.
    storeAndNotify(camera, KZR_CAMERA_POSITION, Kaltor::float3(1, 2, 11));
    expectLanes(value("position"), {1, 2, 11, 0});
    expectLanes(value("lookat"), {0, 0, 2, 0});

    // The focus distance resends it, from the values stored now.
    storeAndNotify(camera, KZR_CAMERA_FOCUS_DISTANCE, 3.0f);
    expectLanes(value("lookat"), {0, 0, -3, 0});

    // A look-at point on the position gives non-finite components.
    storeAndNotify(camera, KZR_CAMERA_LOOKAT, Kaltor::float3(1, 2, 11));
    const auto degenerate = value("lookat");
    EXPECT_FALSE(std::isfinite(degenerate[0]));
    EXPECT_FALSE(std::isfinite(degenerate[2]));
}

TEST_F(CamChangesFixture, ModeTableAndInvalidMode)
{
    struct Row
    {
        kzr_camera_mode mode;
        float type;
    };
    const Row rows[] = {{KZR_CAMERA_MODE_PERSPECTIVE, 0},         {KZR_CAMERA_MODE_ORTHOGRAPHIC, 1},
                        {KZR_CAMERA_MODE_LATITUDE_LONGITUDE_360, 2}, {KZR_CAMERA_MODE_LATITUDE_LONGITUDE_STEREO, 3},
                        {KZR_CAMERA_MODE_CUBEMAP, 4},             {KZR_CAMERA_MODE_CUBEMAP_STEREO, 5},
                        {KZR_CAMERA_MODE_FISHEYE, 6}};
    for (const Row& row : rows)
    {
        storeAndNotify(camera, KZR_CAMERA_MODE, row.mode);
        EXPECT_EQ(value("type")[0], row.type) << row.mode;
    }
    tarneltest::expectRefused([&] { storeAndNotify(camera, KZR_CAMERA_MODE, static_cast<kzr_camera_mode>(8)); },
                              KZR_ERROR_INVALID_PARAMETER, "invalid camera mode");
    tarneltest::expectRefused([&] { storeAndNotify(camera, KZR_CAMERA_MODE, static_cast<kzr_camera_mode>(0)); },
                              KZR_ERROR_INVALID_PARAMETER, "invalid camera mode");
    EXPECT_EQ(value("type")[0], 6.0f) << "a refused mode sends nothing";
}

TEST_F(CamChangesFixture, PlainValues)
{
    storeAndNotify(camera, KZR_CAMERA_EXPOSURE, 0.25f);
    storeAndNotify(camera, KZR_CAMERA_IPD, 0.07f);
    storeAndNotify(camera, KZR_CAMERA_NEAR_PLANE, 0.5f);
    storeAndNotify(camera, KZR_CAMERA_FAR_PLANE, 500.0f);
    storeAndNotify(camera, KZR_CAMERA_FOCAL_TILT, 0.1f);
    storeAndNotify(camera, KZR_CAMERA_LENS_SHIFT, Kaltor::float2(0.2f, 0.3f));
    storeAndNotify(camera, KZR_CAMERA_TILT_CORRECTION, Kaltor::float2(0.4f, 0.5f));
    storeAndNotify(camera, KZR_CAMERA_APERTURE_BLADES, SGUInt(6));
    storeAndNotify(camera, KZR_CAMERA_LINEAR_MOTION, Kaltor::float3(1, 2, 3, 9));
    storeAndNotify(camera, KZR_CAMERA_ANGULAR_MOTION, Kaltor::float3(0, 1, 0, 0.5f));
    storeAndNotify(camera, KZR_OBJECT_NAME, SGString("eye"));
    EXPECT_FLOAT_EQ(value("shutterinterval")[0], 0.25f);
    EXPECT_FLOAT_EQ(value("ipd")[0], 0.07f);
    EXPECT_FLOAT_EQ(value("near")[0], 0.5f);
    EXPECT_FLOAT_EQ(value("far")[0], 500.0f);
    EXPECT_FLOAT_EQ(value("lenstilt")[0], 0.1f);
    expectLanes(value("lensshift"), {0.2f, 0.3f, 0, 0});
    expectLanes(value("tiltcorrect"), {0.4f, 0.5f, 0, 0});
    EXPECT_EQ(value("nblades")[0], 6.0f);
    const auto* cam = dynamic_cast<Tarnel::Camera*>(engine);
    ASSERT_NE(cam, nullptr);
    const Tarnel::float4 linear = cam->m_data.m_linearMotion;
    const Tarnel::float4 angular = cam->m_data.m_angularMotion;
    expectLanes({linear.x, linear.y, linear.z, linear.w}, {1, 2, 3, 0});
    expectLanes({angular.x, angular.y, angular.z, angular.w}, {0, 1, 0, 0.5f});
    EXPECT_STREQ(ctx.api().getNodeName(engine), "eye");

    // The lens follows the focal length.
    const float fov = value("fov")[0];
    storeAndNotify(camera, KZR_CAMERA_FOCAL_LENGTH, 70.0f);
    EXPECT_LT(value("fov")[0], fov);
}
} // namespace
