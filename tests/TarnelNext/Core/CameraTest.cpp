// The second engine's camera: the keyed record, primary rays of every type,
// the clipping range and the legacy direction.
#include "Core/Camera.h"

#include <Math/Quaternion.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using TarnelNext::Camera;
using TarnelNext::float2;
using TarnelNext::float4;
using TarnelNext::int2;

namespace cameratest
{
constexpr float kPi = 3.1415927f;

float4 get(const Camera& c, const char* key)
{
    float4 out = {7.f, 7.f, 7.f, 7.f};
    c.getF4(key, out);
    return out;
}

void expectVec(const float4& got, const float4& want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A camera turned 90 degrees about +y: view = -x, right = -z, up = +y.
const float4 kTurn = Tarnel::qtSet({0.f, 1.f, 0.f, 0.f}, kPi / 2.f);
const float4 kView = {-1.f, 0.f, 0.f, 0.f};
const float4 kRight = {0.f, 0.f, -1.f, 0.f};
const float4 kUp = {0.f, 1.f, 0.f, 0.f};


TEST(NextCamera, NewCameraReadsBackItsDefaults)
{
    Camera cam(3);
    EXPECT_EQ(cam.getType(), Tarnel::NODE_CAMERA);
    EXPECT_EQ(cam.getXformId(), 3u);
    const struct
    {
        const char* key;
        float x;
    } rows[] = {{"type", 0.f}, {"fov", 0.7853982f}, {"near", 0.01f}, {"far", 10000.f}, {"exposure", 0.f},
                {"nblades", 6.f}, {"ipd", 0.063f}, {"orthowidth", 1.f}, {"orthoheight", 1.f}, {"lensr", 0.f},
                {"shutterinterval", 0.f}};
    for (const auto& r : rows)
    {
        const float4 v = get(cam, r.key);
        EXPECT_FLOAT_EQ(v.x, r.x) << r.key;
        // Single values write x only.
        EXPECT_EQ(v.y, 7.f) << r.key;
        EXPECT_EQ(v.w, 7.f) << r.key;
    }
    expectVec(get(cam, "lensshift"), {0.f, 0.f, 0.f, 0.f});
    EXPECT_EQ(get(cam, "lensshift").w, 0.f);
    const auto& d = cam.getData();
    EXPECT_EQ(d.m_focusDistance, 1.f);
    EXPECT_EQ(d.m_sensorSize.x, -1.f);
    EXPECT_EQ(d.m_sensorSize.y, -1.f);
    EXPECT_EQ(d.m_cam_quat.w, 1.f);
    EXPECT_EQ(bits(d.m_cam_translation1.x), 0xFFFFFFFFu);
    EXPECT_EQ(bits(d.m_cam_quat1.x), 0xFFFFFFFFu);
    EXPECT_FALSE(cam.hasMotion());
}

TEST(NextCamera, KeyedWritesStoreWhatTheTableSays)
{
    Camera cam(0);
    cam.setF4("exposure", {2.f, 0.f, 0.f, 0.f});
    EXPECT_EQ(cam.getData().m_exposureScale, 4.f);
    EXPECT_EQ(get(cam, "exposure").x, 2.f);
    cam.setF4("focusdistance", {3.f, 4.f, 0.f, 7.f});
    EXPECT_EQ(cam.getData().m_focusDistance, 5.f);
    cam.setF4("type", {2.9f, 0.f, 0.f, 0.f});
    EXPECT_EQ(cam.getData().m_type, 2u);
    cam.setF4("nblades", {-1.5f, 0.f, 0.f, 0.f});
    EXPECT_EQ(cam.getData().m_nBlades, -1);
    cam.setF4("type", {NAN, 0.f, 0.f, 0.f}); // held to a number, not undefined
    EXPECT_EQ(cam.getData().m_type, 0u);
    cam.setF4("sensorsize", {0.036f, 0.024f, 9.f, 9.f});
    EXPECT_EQ(cam.getData().m_sensorSize.x, 0.036f);
    EXPECT_EQ(cam.getData().m_sensorSize.y, 0.024f);
    cam.setF4("lensshift", {0.25f, -0.5f, 9.f, 9.f});
    expectVec(get(cam, "lensshift"), {0.25f, -0.5f, 0.f, 0.f});
    // Write-only keys, unknown keys and the empty key read back zeros; the
    // last two change nothing.
    for (const char* key : {"sensorsize", "focusdistance", "nosuchkey", ""})
    {
        const float4 v = get(cam, key);
        EXPECT_TRUE(v.x == 0.f && v.y == 0.f && v.z == 0.f && v.w == 0.f) << key;
    }
    const TarnelNext::CameraDataType before = cam.getData();
    cam.setF4("nosuchkey", {1.f, 1.f, 1.f, 1.f});
    cam.setF4("", {1.f, 1.f, 1.f, 1.f});
    cam.setF4(nullptr, {1.f, 1.f, 1.f, 1.f});
    EXPECT_EQ(std::memcmp(&before, &cam.getData(), sizeof before), 0);

    // "position" goes through the virtual setter: node and record.
    cam.setF4("position", {1.f, 2.f, 3.f, 4.f});
    expectVec(cam.getTranslation(0), {1.f, 2.f, 3.f, 0.f});
    expectVec(cam.getData().m_cam_translation, {1.f, 2.f, 3.f, 0.f});
    EXPECT_EQ(get(cam, "position").w, 4.f);
    cam.setQuaternion(kTurn, 5); // any non-zero step is step 1
    expectVec(cam.getData().m_cam_quat1, kTurn);
    EXPECT_EQ(bits(cam.getData().m_cam_translation1.x), 0xFFFFFFFFu);
    EXPECT_TRUE(cam.hasMotion());
}

TEST(NextCamera, PerspectiveRaysFollowTheSensorRules)
{
    Camera cam(0);
    const int2 res = {200, 100};
    float4 origin = {1.f, 2.f, 3.f, 0.f};
    // The centre of a 200 x 100 image looks exactly along view.
    expectVec(cam.getRay({99.5f, 49.5f}, res, kTurn, &origin), kView, 1e-6f);
    expectVec(origin, {1.f, 2.f, 3.f, 0.f}, 0.f);

    // The right edge of the middle row: x = 0.5 w, z = h / (2 tan(fov / 2)).
    const float tanHalf = std::tan(0.5f * 0.7853982f);
    const struct
    {
        float sx, sy, w, h;
    } sensors[] = {{-1.f, -1.f, 0.048f, 0.024f}, {-1.f, 0.036f, 0.072f, 0.036f}, {0.036f, -1.f, 0.036f, 0.024f}};
    for (const auto& s : sensors)
    {
        cam.setF4("sensorsize", {s.sx, s.sy, 0.f, 0.f});
        const float4 d = cam.getRay({199.5f, 49.5f}, res, kTurn, &origin);
        const float x = 0.5f * s.w, z = s.h / (2.f * tanHalf);
        const float l = std::sqrt(x * x + z * z);
        expectVec(d, kRight * (x / l) + kView * (z / l));
    }
    // A lens shift of half the height moves the centre ray to the top edge.
    cam.setF4("sensorsize", {-1.f, -1.f, 0.f, 0.f});
    cam.setF4("lensshift", {0.f, 0.5f, 0.f, 0.f});
    const float4 d = cam.getRay({99.5f, 49.5f}, res, kTurn, &origin);
    const float y = 0.5f * 0.024f, z = 0.024f / (2.f * tanHalf);
    expectVec(d, kUp * (y / std::hypot(y, z)) + kView * (z / std::hypot(y, z)));
}

TEST(NextCamera, OtherProjections)
{
    Camera cam(0);
    const int2 res = {200, 100};
    const float4 eye = {1.f, 2.f, 3.f, 0.f};

    // Orthographic: direction view everywhere; the origin moves within half
    // the view's width and height.
    cam.setF4("type", {1.f, 0.f, 0.f, 0.f});
    cam.setF4("orthowidth", {2.f, 0.f, 0.f, 0.f});
    for (const float2 p : {float2{0.f, 0.f}, float2{100.f, 50.f}, float2{200.f, 100.f}})
    {
        float4 o = eye;
        expectVec(cam.getRay(p, res, kTurn, &o), kView);
        expectVec(o, eye + kRight * (0.01f * (p.x - 100.f)) + kUp * (0.01f * (p.y - 50.f)));
    }

    // Latitude-longitude: the centre looks along view, a quarter turn right
    // looks along right; the origin stays.
    cam.setF4("type", {2.f, 0.f, 0.f, 0.f});
    float4 o = eye;
    expectVec(cam.getRay({100.f, 49.f}, res, kTurn, &o), kView);
    expectVec(cam.getRay({150.f, 49.f}, res, kTurn, &o), kRight);
    expectVec(cam.getRay({100.f, 99.f}, res, kTurn, &o), kUp); // last row: the pole
    expectVec(o, eye, 0.f);

    // Fisheye: the centre along view, a corner outside the disk gives zero.
    cam.setF4("type", {6.f, 0.f, 0.f, 0.f});
    expectVec(cam.getRay({100.f, 50.f}, res, kTurn, &o), kView);
    const float4 corner = cam.getRay({0.f, 0.f}, res, kTurn, &o);
    EXPECT_TRUE(corner.x == 0.f && corner.y == 0.f && corner.z == 0.f && corner.w == 0.f);
    expectVec(cam.getRay({150.f, 50.f}, res, kTurn, &o), kRight * std::sin(kPi / 4.f) + kView * std::cos(kPi / 4.f));

    // No projection: zero direction, origin untouched.
    for (float type : {4.f, 5.f, 7.f, 1e6f})
    {
        cam.setF4("type", {type, 0.f, 0.f, 0.f});
        float4 o2 = eye;
        const float4 d = cam.getRay({10.f, 10.f}, res, kTurn, &o2);
        EXPECT_TRUE(d.x == 0.f && d.y == 0.f && d.z == 0.f && d.w == 0.f) << type;
        expectVec(o2, eye, 0.f);
    }
}

TEST(NextCamera, StereoPanoramaSplitsTheRows)
{
    Camera stereo(0), mono(1);
    stereo.setF4("type", {3.f, 0.f, 0.f, 0.f});
    mono.setF4("type", {2.f, 0.f, 0.f, 0.f});
    const float4 eye = {1.f, 2.f, 3.f, 0.f};
    const float d = 0.063f / 2.f;
    // At the image centre column phi is 0: the eyes sit along -+right.
    float4 left = eye, right = eye, ignored = eye;
    const float4 dl = stereo.getRay({200.f, 200.f}, {400, 400}, kTurn, &left);
    const float4 dr = stereo.getRay({200.f, 201.f}, {400, 400}, kTurn, &right);
    expectVec(left, eye - kRight * d);
    expectVec(right, eye + kRight * d);
    // Row 200 is the left eye's row 200 of a 400 x 200 panorama, row 201
    // the right eye's row 1.
    expectVec(dl, mono.getRay({200.f, 200.f}, {400, 200}, kTurn, &ignored));
    expectVec(dr, mono.getRay({200.f, 1.f}, {400, 200}, kTurn, &ignored));
    // A quarter turn: the offset turns with phi.
    float4 o = eye;
    stereo.getRay({300.f, 10.f}, {400, 400}, kTurn, &o);
    expectVec(o, eye + kView * d);
}

TEST(NextCamera, ClipRangeAndLegacyDirection)
{
    Camera cam(0);
    cam.setF4("near", {0.5f, 0.f, 0.f, 0.f});
    cam.setF4("far", {100.f, 0.f, 0.f, 0.f});
    const float4 at60 = kView * 0.5f + kUp * std::sqrt(0.75f);
    float tMin = 0.f, tMax = 0.f;
    cam.getClipMinMaxT(&tMin, &tMax, kTurn, at60);
    EXPECT_NEAR(tMin, 1.f, 1e-5f);
    EXPECT_NEAR(tMax, 200.f, 1e-3f);
    for (float type : {1.f, 2.f, 6.f})
    {
        cam.setF4("type", {type, 0.f, 0.f, 0.f});
        cam.getClipMinMaxT(&tMin, &tMax, kTurn, at60);
        EXPECT_EQ(tMin, 0.5f);
        EXPECT_EQ(tMax, 100.f);
    }

    // Legacy: the node's own rotation; 24 wide and the height in integers
    // from the aspect without a sensor size, 36 x 24 with any.
    cam.setQuaternion(kTurn, 0);
    const float tanHalf = std::tan(0.5f * 0.7853982f);
    expectVec(cam.getRayDir(3.f, 2.f, {7, 5}), kView);
    const float h = 17.f; // (24 * 5) / 7 in integers
    float x = 0.5f * 24.f, z = (h / 2.f) / tanHalf;
    expectVec(cam.getRayDir(6.5f, 2.f, {7, 5}), (kRight * x + kView * z) / std::hypot(x, z));
    cam.setF4("sensorsize", {0.036f, -1.f, 0.f, 0.f});
    x = 0.5f * 36.f;
    z = 12.f / tanHalf;
    expectVec(cam.getRayDir(6.5f, 2.f, {7, 5}), (kRight * x + kView * z) / std::hypot(x, z));
    // A zero width gives a number or a NaN, never a trap.
    cam.setF4("sensorsize", {-1.f, -1.f, 0.f, 0.f});
    (void)cam.getRayDir(0.f, 0.f, {0, 5});
}
} // namespace cameratest
