// Camera setters, the two placement operations and the camera query.

#include <cmath>
#include <limits>

#include "ObjectsTestSupport.h"

namespace {

using CameraTest = ObjectsTest;
using Kaltor::float2;
using Kaltor::float3;
using Kaltor::matrix;

TEST_F(CameraTest, SettersStoreNotifyOnceAndMarkDirty)
{
    kzr_camera_t camera = MakeCamera();
    RecordChanges(NodeTypes::Camera);
    ASSERT_EQ(kzrCameraSetFStop(camera, 1.4f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetApertureBlades(camera, 7), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetExposure(camera, -1.0f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetFocalLength(camera, 50.0f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetSensorSize(camera, 36.0f, 24.0f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetMode(camera, static_cast<kzr_camera_mode>(99)), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetOrthoWidth(camera, 2.0f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetOrthoHeight(camera, 3.0f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetFocalTilt(camera, 0.5f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetLensShift(camera, 0.1f, 0.2f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetIPD(camera, 0.07f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetTiltCorrection(camera, 0.3f, 0.4f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetNearPlane(camera, 0.5f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetFarPlane(camera, 500.0f), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetLinearMotion(camera, 1, 2, 3), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetAngularMotion(camera, 1, 2, 3, 4), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraSetFocusDistance(camera, 0.001f), KZR_SUCCESS);

    EXPECT_EQ(ChangedKeys(), (std::vector<uint32_t>{0x202, 0x203, 0x205, 0x206, 0x207, 0x208, 0x209, 0x20A, 0x20F,
                                                    0x210, 0x211, 0x212, 0x213, 0x214, 0x215, 0x216, 0x20B}));
    EXPECT_EQ(Prop<float>(camera, KZR_CAMERA_FSTOP), 1.4f);
    EXPECT_EQ(Prop<SGUInt>(camera, KZR_CAMERA_APERTURE_BLADES), 7u);
    EXPECT_EQ(Prop<float2>(camera, KZR_CAMERA_SENSOR_SIZE), float2(36.0f, 24.0f));
    EXPECT_EQ(static_cast<int>(Prop<kzr_camera_mode>(camera, KZR_CAMERA_MODE)), 99);
    EXPECT_EQ(Prop<float2>(camera, KZR_CAMERA_TILT_CORRECTION), float2(0.3f, 0.4f));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_LINEAR_MOTION), float3(1, 2, 3, 0));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_ANGULAR_MOTION), float3(1, 2, 3, 4));
    EXPECT_EQ(Prop<float>(camera, KZR_CAMERA_FOCUS_DISTANCE), 0.001f);
    EXPECT_TRUE(N(camera)->properties.GetIProperty(KZR_CAMERA_FAR_PLANE).IsDirty());
}

TEST_F(CameraTest, FocusDistanceBelowLimitIsRefusedButNaNPasses)
{
    kzr_camera_t camera = MakeCamera();
    for (float value : {0.0f, -5.0f, 0.0009f}) {
        EXPECT_EQ(kzrCameraSetFocusDistance(camera, value), KZR_ERROR_INVALID_PARAMETER) << value;
        EXPECT_EQ(LastMessage(), "fdist 0 is forbidden");
        EXPECT_EQ(Prop<float>(camera, KZR_CAMERA_FOCUS_DISTANCE), 1.0f);
    }
    ASSERT_EQ(kzrCameraSetFocusDistance(camera, std::numeric_limits<float>::quiet_NaN()), KZR_SUCCESS);
    EXPECT_TRUE(std::isnan(Prop<float>(camera, KZR_CAMERA_FOCUS_DISTANCE)));
}

TEST_F(CameraTest, NodeTypeChecksAndTheTwoPlanesThatSkipThem)
{
    kzr_scene_t scene = MakeScene();
    kzr_camera_t notCamera = reinterpret_cast<kzr_camera_t>(scene);
    EXPECT_EQ(kzrCameraSetNearPlane(notCamera, 1.0f), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
    EXPECT_EQ(kzrCameraSetFarPlane(notCamera, 1.0f), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(kzrCameraSetFStop(notCamera, 1.0f), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(kzrCameraLookAt(notCamera, 0, 0, 0, 0, 0, 1, 0, 1, 0), KZR_ERROR_INVALID_PARAMETER);
    size_t size = 0;
    EXPECT_EQ(kzrCameraGetInfo(notCamera, KZR_CAMERA_FSTOP, 0, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrCameraSetFStop(nullptr, 1.0f), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(CameraTest, LookAtBuildsTheTransformFromTheHostsVectors)
{
    kzr_camera_t camera = MakeCamera();
    RecordChanges(NodeTypes::Camera);
    ASSERT_EQ(kzrCameraLookAt(camera, 0, 0, 5, 0, 0, 0, 0, 2, 0), KZR_SUCCESS);
    EXPECT_EQ(ChangedKeys(), (std::vector<uint32_t>{0x20C, 0x20D, 0x20E, 0x201}));
    EXPECT_EQ(Prop<matrix>(camera, KZR_CAMERA_TRANSFORM), matrix(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_POSITION), float3(0, 0, 5, 0));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_LOOKAT), float3(0, 0, 0, 0));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_UP), float3(0, 2, 0, 0));

    // A degenerate placement is stored with non-finite rows, not refused.
    ASSERT_EQ(kzrCameraLookAt(camera, 1, 1, 1, 1, 1, 1, 0, 1, 0), KZR_SUCCESS);
    EXPECT_FALSE(std::isfinite(Prop<matrix>(camera, KZR_CAMERA_TRANSFORM)[0][0]));
    EXPECT_EQ(Prop<matrix>(camera, KZR_CAMERA_TRANSFORM)[3][3], 1.0f);
}

TEST_F(CameraTest, SetTransformDerivesPositionLookAtAndUp)
{
    kzr_camera_t camera = MakeCamera();
    RecordChanges(NodeTypes::Camera);
    const float m[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    ASSERT_EQ(kzrCameraSetTransform(camera, 0, m), KZR_SUCCESS);
    EXPECT_EQ(ChangedKeys(), (std::vector<uint32_t>{0x201, 0x20C, 0x20D, 0x20E}));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_POSITION), float3(0, 0, 5, 0));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_UP), float3(0, 2, 0, 0));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_LOOKAT), float3(0, 0, 4, 0));

    // Transposed: the translation comes in elements 3, 7 and 11.
    const float t[16] = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1};
    ASSERT_EQ(kzrCameraSetTransform(camera, 1, t), KZR_SUCCESS);
    EXPECT_EQ(Prop<matrix>(camera, KZR_CAMERA_TRANSFORM), matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_POSITION), float3(7, 8, 9, 0));
    EXPECT_EQ(Prop<float3>(camera, KZR_CAMERA_LOOKAT), float3(7, 8, 8, 0));

    EXPECT_EQ(kzrCameraSetTransform(camera, 0, nullptr), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(CameraTest, InfoOfAVectorReportsSixteenAndWritesTwelve)
{
    kzr_camera_t camera = MakeCamera();
    ASSERT_EQ(kzrCameraLookAt(camera, 1, 2, 3, 0, 0, 0, 0, 1, 0), KZR_SUCCESS);
    size_t size = 0;
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_POSITION, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 16u);
    float out[4] = {-1, -1, -1, 42};
    EXPECT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_POSITION, 12, out, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    EXPECT_EQ(out[0], -1.0f);
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_POSITION, sizeof out, out, nullptr), KZR_SUCCESS);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[3], 42.0f);

    // Linear motion writes a zero fourth float; angular motion all four.
    ASSERT_EQ(kzrCameraSetLinearMotion(camera, 1, 2, 3), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_LINEAR_MOTION, sizeof out, out, nullptr), KZR_SUCCESS);
    EXPECT_EQ(out[3], 0.0f);
    ASSERT_EQ(kzrCameraSetAngularMotion(camera, 5, 6, 7, 8), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_ANGULAR_MOTION, sizeof out, out, nullptr), KZR_SUCCESS);
    EXPECT_EQ(out[3], 8.0f);
}

// A value an engine replaced by one of another plain type is reported with
// the size and bytes of what is stored now.
TEST_F(CameraTest, InfoOfAValueRetypedByAnEngine)
{
    kzr_camera_t camera = MakeCamera();
    SGNode* node = reinterpret_cast<SGNode*>(camera);
    float focal = 0.0f;
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_FOCAL_LENGTH, sizeof focal, &focal, nullptr), KZR_SUCCESS);
    node->properties.GetIProperty(KZR_CAMERA_FOCAL_LENGTH).replaceable = true;
    node->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, float2(10.0f, 20.0f));
    size_t size = 0;
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_FOCAL_LENGTH, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, sizeof(float2));
    EXPECT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_FOCAL_LENGTH, sizeof focal, &focal, &size),
              KZR_ERROR_INVALID_PARAMETER);
    float out[2] = {};
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_FOCAL_LENGTH, sizeof out, out, nullptr), KZR_SUCCESS);
    EXPECT_EQ(out[0], 10.0f);
    EXPECT_EQ(out[1], 20.0f);
}

TEST_F(CameraTest, InfoSizesNamesAndMissingKeys)
{
    kzr_camera_t camera = MakeCamera();
    const struct { uint32_t key; size_t size; } sizes[] = {
        {KZR_CAMERA_TRANSFORM, 64}, {KZR_CAMERA_FSTOP, 4}, {KZR_CAMERA_APERTURE_BLADES, 4}, {0x204, 4},
        {KZR_CAMERA_SENSOR_SIZE, 8}, {KZR_CAMERA_MODE, 4}, {KZR_CAMERA_LENS_SHIFT, 8}, {KZR_CAMERA_FAR_PLANE, 4},
        {KZR_CAMERA_ANGULAR_MOTION, 16},
    };
    for (const auto& row : sizes) {
        size_t size = 0;
        ASSERT_EQ(kzrCameraGetInfo(camera, row.key, 0, nullptr, &size), KZR_SUCCESS) << row.key;
        EXPECT_EQ(size, row.size) << row.key;
    }

    matrix m;
    ASSERT_EQ(kzrCameraSetMode(camera, static_cast<kzr_camera_mode>(99)), KZR_SUCCESS);
    uint32_t mode = 0;
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_MODE, sizeof mode, &mode, nullptr), KZR_SUCCESS);
    EXPECT_EQ(mode, 99u);
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_CAMERA_TRANSFORM, sizeof m, &m, nullptr), KZR_SUCCESS);
    EXPECT_EQ(m, matrix());

    ASSERT_EQ(kzrObjectSetName(camera, "cam"), KZR_SUCCESS);
    char name[8] = {};
    size_t size = 0;
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_OBJECT_NAME, sizeof name, name, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(name, "cam");

    // Internal keys report their size and copy nothing.
    SGNode* sentinel = reinterpret_cast<SGNode*>(0x1234);
    ASSERT_EQ(kzrCameraGetInfo(camera, KZR_NODE_CONTEXT, sizeof sentinel, &sentinel, &size), KZR_SUCCESS);
    EXPECT_EQ(size, sizeof(SGNode*));
    EXPECT_EQ(sentinel, reinterpret_cast<SGNode*>(0x1234));

    EXPECT_EQ(kzrCameraGetInfo(camera, 0x300, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED);
}

} // namespace
