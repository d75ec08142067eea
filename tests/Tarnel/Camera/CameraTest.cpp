/*
 * Pins the numbers a Camera gives for its pose, matrices, motion, comparison and storage. The
 * motion and projection tests work out their expected values from the default camera (eye at z =
 * 3.5, looking down -z at a point one unit ahead, field of view 30 degrees), so a changed default
 * breaks them too. The loading tests build a byte image by hand in the field order of one layout
 * version, wrap it in a memory stream, and check both the fields and the number of bytes read.
 * Those images share one block of lens fields, written and checked by a pair of helpers.
 */
#include "Camera/Camera.h"

#include "../TarnelCommon/Sampling/MemoryStream.h"

#include "ExpectFloat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Tarnel;
using TarnelTest::expectNear;

namespace
{
constexpr float kPi = 3.1415927f;


// Appends the bytes of values to a stream image.
template <typename T>
void put(std::vector<unsigned char>& out, const T& v)
{
    // Copies the object's bytes in host order, so the argument's type sets the width in the image:
    // 0.25f adds four bytes, while a plain 0.25 would add eight and shift the fields after it.
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

TarnelTest::MemoryStream streamOf(const std::vector<unsigned char>& bytes)
{
    TarnelTest::MemoryStream s;
    // Reading starts at the first byte, so position() after a load equals the number of bytes the
    // loader consumed.
    s.bytes() = bytes;
    return s;
}

// Fields fov .. ipd as the older layouts store them (88 bytes).
void putLensFields(std::vector<unsigned char>& out)
{
    // The 88 bytes are eight floats (32), two float4 (32) and six 4-byte values (24). The values
    // checked after a load differ from one another, so two swapped fields cannot both pass.
    const float f[] = {45.f, 2.f, 0.5f, 500.f, /*scale*/ 1.5f, 0.1f, /*pad*/ 0.f, 12.f};
    for (float v : f)
        put(out, v);
    put(out, float4{0.2f, 0.3f, 0.f, 0.f});   // lens shift
    put(out, float4{0.4f, 0.5f, 0.f, 0.f});   // tilt correction
    put(out, 0.25f);                          // shutter interval
    put(out, uint32_t{1});                    // orthographic
    put(out, 3.f);                            // ortho width
    put(out, 4.f);                            // ortho height
    put(out, int32_t{6});                     // blades
    put(out, 0.07f);                          // ipd
}

void expectLensFields(const Camera& c)
{
    // Exact comparison holds because loading copies the bits without arithmetic: even 0.1f, which
    // has no exact binary form, comes back as the same float.
    EXPECT_EQ(c.getFov(), 45.f);
    EXPECT_EQ(c.getViewportHeight(), 2.f);
    EXPECT_EQ(c.getNear(), 0.5f);
    EXPECT_EQ(c.getFar(), 500.f);
    EXPECT_EQ(c.getScale(), 1.5f);
    EXPECT_EQ(c.getLensr(), 0.1f);
    EXPECT_EQ(c.getLensTilt(), 12.f);
    EXPECT_EQ(c.getLensShift().y, 0.3f);
    EXPECT_EQ(c.getTiltCorrection().x, 0.4f);
    EXPECT_EQ(c.getShutterInterval(), 0.25f);
    EXPECT_EQ(c.m_data.m_isOrthographic, 1u);
    EXPECT_EQ(c.getOrthoWidth(), 3.f);
    EXPECT_EQ(c.getOrthoHeight(), 4.f);
    EXPECT_EQ(c.getNBlades(), 6);
    EXPECT_EQ(c.getIpd(), 0.07f);
}
} // namespace

TEST(Camera, DefaultPoseAndViewMatrix)
{
    Camera c;
    EXPECT_EQ(c.getType(), 2);
    expectNear(c.getPos(0.f), {0.f, 0.f, 3.5f, 0.f});
    expectNear(c.getLookAt(0.f), {0.f, 0.f, 2.5f, 0.f});
    expectNear(c.getUp(0.f), {0.f, 1.f, 0.f, 0.f});
    // The view matrix undoes the pose: the eye at z = 3.5 must land on the origin, hence the -3.5
    // in the last column of row 2.
    const Matrix4x4 v = c.getViewMatrix();
    expectNear(v.m_row[0], {1.f, 0.f, 0.f, 0.f});
    expectNear(v.m_row[1], {0.f, 1.f, 0.f, 0.f});
    expectNear(v.m_row[2], {0.f, 0.f, 1.f, -3.5f});
    expectNear(v.m_row[3], {0.f, 0.f, 0.f, 1.f});
    EXPECT_EQ(c.m_data.m_sensorSize.x, -1.f);
    EXPECT_EQ(c.m_data.m_sensorSize.y, 24.f);
    EXPECT_EQ(c.getIpd(), 0.063f);
}

TEST(Camera, SetLookAtRoundTripsForAnyPose)
{
    Camera c;
    const float4 axes[] = {{0.f, 1.f, 0.f, 0.f}, {1.f, 2.f, -3.f, 0.f}, {-1.f, 0.f, 0.5f, 0.f}};
    const float4 targets[] = {{0.f, 0.f, 0.f, 0.f}, {10.f, -3.f, 2.f, 0.f}, {-5.f, 7.f, 1.f, 0.f}};
    for (int i = 0; i < 3; ++i)
    {
        // The pose is set before the target because the look-at point is kept relative to the
        // camera; moving the camera afterwards would carry the point along.
        c.setQuaternion(axes[i], 0.7f * static_cast<float>(i + 1));
        c.setTranslation({1.f * i, -2.f, 4.f, 0.f});
        c.setLookAt(targets[i]);
        const float4 l = c.getLookAt(0.f);
        expectNear({l.x, l.y, l.z, 0.f}, targets[i], 1e-4f);
    }
}

TEST(Camera, QuaternionFromZeroAxisKeepsOnlyTheScalarPart)
{
    Camera c;
    c.setQuaternion({0.f, 0.f, 0.f, 0.f}, 2.f);
    const float4 q = c.getQuaternion();
    EXPECT_EQ(q.x, 0.f);
    EXPECT_EQ(q.y, 0.f);
    EXPECT_EQ(q.z, 0.f);
    // The scalar part uses half the angle: 2 gives cos(1), about 0.54. With a zero vector part the
    // result is not a unit quaternion.
    EXPECT_FLOAT_EQ(q.w, std::cos(1.f));
}

TEST(Camera, AngularMotionTurnsAboutWorldAxisWithinShutter)
{
    Camera c;
    // The first three lanes are the axis and the fourth is the angle reached at t = 1. The view
    // direction (0, 0, -1) turns to (0, 0, 1) about the eye, not about the origin, so the look-at
    // point ends at z = 3.5 + 1 = 4.5.
    c.m_data.m_angularMotion = {0.f, 1.f, 0.f, kPi};
    c.m_data.m_linearMotion = {1.f, 0.f, 0.f, 0.f};
    // Half a turn about +y at t = 1: the camera now looks along +z, and has
    // moved by the linear motion.
    expectNear(c.getLookAt(1.f), {1.f, 0.f, 4.5f, 0.f}, 1e-5f);
    expectNear(c.getPos(1.f), {1.f, 0.f, 3.5f, 0.f}, 1e-5f);
    expectNear(c.getUp(1.f), {0.f, 1.f, 0.f, 0.f}, 1e-5f);
    // Dolly: the eye moves away from the look-at point.
    c.setScale(3.f);
    // The look-at point stays at z = 2.5 and the distance of 1 is multiplied by the scale: 2.5 + 3
    // = 5.5. At t = 0 the motion set above adds nothing.
    expectNear(c.getPos(0.f), {0.f, 0.f, 5.5f, 0.f}, 1e-5f);
}

TEST(Camera, PerspectiveProjection)
{
    Camera c;
    const Matrix4x4 m = c.getProjectionMatrix({1920, 1080});
    // Height over width, 1080 / 1920 = 0.5625, divided by the tangent of half the 30 degree field
    // of view: about 2.099. The angle is therefore the vertical one, and a wider image only
    // shrinks x.
    const float expected = 0.5625f / std::tan(15.f / 180.f * kPi);
    EXPECT_NEAR(m.m_row[0].x, expected, 1e-5f);
    EXPECT_EQ(m.m_row[0].y, 0.f);
    EXPECT_EQ(m.m_row[0].z, 0.f);
    EXPECT_EQ(m.m_row[0].w, 0.f);
    // This entry puts the negated view z into the clip w, so a point 10 units ahead is divided by
    // 10.
    EXPECT_EQ(m.m_row[3].z, -1.f);

    // A point on the upper edge of the field of view lands on y = 1, the
    // look-at point in the centre.
    const float d = 10.f;
    const float4 top = {0.f, d * std::tan(15.f / 180.f * kPi), 3.5f - d, 1.f};
    float4 view;
    const float4 p = c.project(top, {1920, 1080}, &view);
    EXPECT_NEAR(p.y, 1.f, 1e-5f);
    EXPECT_NEAR(p.x, 0.f, 1e-6f);
    // A w of 1 shows that project has already done the perspective division.
    EXPECT_EQ(p.w, 1.f);
    EXPECT_NEAR(view.z, -d, 1e-5f);
    const float4 centre = c.project({0.f, 0.f, 2.5f, 0.f}, {640, 480}, nullptr);
    EXPECT_NEAR(centre.x, 0.f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.f, 1e-6f);
}

TEST(Camera, OrthographicProjectionUsesNearPlaneSection)
{
    Camera c;
    c.m_data.m_isOrthographic = 1;
    c.setNear(2.f);
    const Matrix4x4 m = c.getProjectionMatrix({200, 100});
    // Half the height of the view at the near distance: tan(15 degrees) x 2, about 0.536, so y
    // scales by 1.866. The image is twice as wide as high, which halves the x scale to 0.933.
    const float b = std::tan(15.f / 180.f * kPi) * 2.f;
    EXPECT_NEAR(m.m_row[1].y, 1.f / b, 1e-5f);
    EXPECT_NEAR(m.m_row[0].x, 1.f / (2.f * b), 1e-5f);
    EXPECT_EQ(m.m_row[3].w, 1.f);
    EXPECT_EQ(m.m_row[3].z, 0.f);
}

TEST(Camera, IsMovedComparesPoseAndLensOnly)
{
    Camera a;
    Camera b;
    b.set(a);
    EXPECT_FALSE(a.isMoved(b));

    // Fields outside pose and lens are not compared.
    b.setNear(5.f);
    b.setShutterInterval(1.f);
    b.setIpd(1.f);
    b.m_data.m_sensorSize = {36.f, 24.f};
    EXPECT_FALSE(a.isMoved(b));

    struct Change
    {
        const char* what;
        void (*apply)(Camera&);
    };
    // The shift and translation rows change only the fourth lane, so that lane has to be compared
    // too. The rotation row differs from the default in length alone, which shows that raw values
    // are compared, not the rotation they describe.
    const Change changes[] = {
        {"fov", [](Camera& c) { c.setFov(31.f); }},
        {"scale", [](Camera& c) { c.setScale(2.f); }},
        {"lens radius", [](Camera& c) { c.setLensr(0.1f); }},
        {"tilt", [](Camera& c) { c.setLensTilt(1.f); }},
        {"shift w", [](Camera& c) { c.setLensShift({0.f, 0.f, 0.f, 1.f}); }},
        {"tilt correction", [](Camera& c) { c.setTiltCorrection({0.f, 1.f, 0.f, 0.f}); }},
        {"look-at", [](Camera& c) { c.setLocalLookAt({0.f, 0.f, -2.f, 0.f}); }},
        {"up", [](Camera& c) { c.setLocalUp({1.f, 0.f, 0.f, 0.f}); }},
        {"rotation", [](Camera& c) { c.setQuaternion({0.f, 0.f, 0.f, 2.f}); }},
        {"translation", [](Camera& c) { c.setTranslation({0.f, 0.f, 0.f, 1.f}); }},
    };
    for (const Change& change : changes)
    {
        // A new copy for each row, so that a field left out of the comparison cannot hide behind
        // an earlier change.
        Camera moved;
        moved.set(a);
        change.apply(moved);
        EXPECT_TRUE(a.isMoved(moved)) << change.what;
    }

    // A NaN never equals itself.
    Camera n1, n2;
    n1.setFov(std::numeric_limits<float>::quiet_NaN());
    n2.set(n1);
    EXPECT_TRUE(n1.isMoved(n2));
}

TEST(Camera, PixelArea)
{
    Camera c;
    c.setFov(90.f);
    // h = 1, square image of one pixel: (1 / 2) x 2 x 2.
    EXPECT_NEAR(c.calcPixelArea({1, 1}), 2.f, 1e-5f);
    // The area of the whole image is shared equally: 2 / 10000 = 2e-4 for each pixel, with the
    // tolerance reduced to suit.
    EXPECT_NEAR(c.calcPixelArea({100, 100}), 2.f / 10000.f, 1e-9f);
}

TEST(Camera, SerializesTheWholeBlock)
{
    Camera c;
    c.setFov(50.f);
    c.m_data.m_sensorSize = {36.f, 20.f};
    TarnelTest::MemoryStream s;
    c.serialize(s);
    // The first 200 bytes are the data block as it lies in memory; 8 more follow it.
    ASSERT_EQ(s.getSize(), 208u);
    EXPECT_EQ(std::memcmp(s.bytes().data(), &c.m_data, 200), 0);

    Camera back;
    back.deserialize(s, 13);
    EXPECT_EQ(back.getFov(), 50.f);
    EXPECT_EQ(back.m_data.m_sensorSize.x, 36.f);
    EXPECT_EQ(back.m_data.m_sensorSize.y, 20.f);
    EXPECT_FALSE(back.isMoved(c));
}

TEST(Camera, LoadsVersion12Block)
{
    std::vector<unsigned char> bytes;
    put(bytes, float4{0.f, 0.f, -2.f, 0.f});  // look-at
    put(bytes, float4{0.f, 1.f, 0.f, 0.f});   // up
    put(bytes, float4{0.f, 0.f, 0.f, 1.f});   // rotation
    put(bytes, float4{1.f, 2.f, 3.f, 0.f});   // translation
    putLensFields(bytes);
    put(bytes, 0.f);                          // alignment words
    put(bytes, 0.f);
    put(bytes, float4{0.5f, 0.f, 0.f, 0.f});  // linear motion
    put(bytes, float4{0.f, 1.f, 0.f, 0.2f});  // angular motion
    put(bytes, float2{36.f, 24.f});           // sensor
    put(bytes, float2{0.f, 0.f});             // padding
    // 64 bytes of pose, 88 of lens fields, 8 of alignment, 32 of motion and 16 for sensor and
    // padding. Checking the size first separates a mistake in this image from one in the loader.
    ASSERT_EQ(bytes.size(), 208u);
    auto s = streamOf(bytes);
    Camera c;
    c.deserialize(s, 12);
    EXPECT_EQ(s.position(), 208u);
    expectNear(c.getTranslation(), {1.f, 2.f, 3.f, 0.f}, 0.f);
    expectNear(c.getLocalLookAt(), {0.f, 0.f, -2.f, 0.f}, 0.f);
    expectLensFields(c);
    EXPECT_EQ(c.m_data.m_linearMotion.x, 0.5f);
    EXPECT_EQ(c.m_data.m_angularMotion.w, 0.2f);
    EXPECT_EQ(c.m_data.m_sensorSize.x, 36.f);
    EXPECT_EQ(c.m_data.m_sensorSize.y, 24.f);
}

TEST(Camera, LoadsVersion11WithoutSensor)
{
    std::vector<unsigned char> bytes;
    put(bytes, float4{0.f, 0.f, -2.f, 0.f});
    put(bytes, float4{0.f, 1.f, 0.f, 0.f});
    put(bytes, float4{0.f, 0.f, 0.f, 1.f});
    put(bytes, float4{1.f, 2.f, 3.f, 0.f});
    putLensFields(bytes);
    put(bytes, 0.f);
    put(bytes, 0.f);
    put(bytes, float4{0.5f, 0.f, 0.f, 0.f});
    put(bytes, float4{0.f, 1.f, 0.f, 0.2f});
    ASSERT_EQ(bytes.size(), 192u);
    auto s = streamOf(bytes);
    Camera c;
    c.deserialize(s, 11);
    EXPECT_EQ(s.position(), 192u);
    expectLensFields(c);
    EXPECT_EQ(c.m_data.m_linearMotion.x, 0.5f);
    // An image without a sensor sets both lanes to -1; it does not keep the default height of 24,
    // as a version 6 load does.
    EXPECT_EQ(c.m_data.m_sensorSize.x, -1.f);
    EXPECT_EQ(c.m_data.m_sensorSize.y, -1.f);
}

TEST(Camera, LoadsVersion6OlderLayout)
{
    std::vector<unsigned char> bytes;
    put(bytes, float4{4.f, 2.f, 0.f, 0.f});   // look-at point (world)
    put(bytes, float4{1.f, 2.f, 3.f, 0.f});   // eye
    put(bytes, float4{0.f, 0.f, 1.f, 0.f});   // up
    put(bytes, float4{0.f, 0.6f, 0.f, 0.8f}); // rotation
    put(bytes, float4{9.f, 9.f, 9.f, 9.f});   // not used
    putLensFields(bytes);
    ASSERT_EQ(bytes.size(), 168u);
    auto s = streamOf(bytes);
    Camera c;
    c.deserialize(s, 6);
    EXPECT_EQ(s.position(), 168u);
    // This layout stores the look-at point in world space, so the eye is subtracted: (4, 2, 0) -
    // (1, 2, 3) = (3, 0, -3). The stored rotation is not applied to the difference.
    expectNear(c.getLocalLookAt(), {3.f, 0.f, -3.f, 0.f}, 0.f);
    expectNear(c.getTranslation(), {1.f, 2.f, 3.f, 0.f}, 0.f);
    expectNear(c.getLocalUp(), {0.f, 0.f, 1.f, 0.f}, 0.f);
    expectNear(c.getQuaternion(), {0.f, 0.6f, 0.f, 0.8f}, 0.f);
    expectLensFields(c);
    // Not in the older layout: keep the defaults.
    expectNear(c.m_data.m_angularMotion, {1.f, 0.f, 0.f, 0.f}, 0.f);
    EXPECT_EQ(c.m_data.m_sensorSize.x, -1.f);
    EXPECT_EQ(c.m_data.m_sensorSize.y, 24.f);
}

TEST(Camera, TruncatedStreamLeavesCameraUnchanged)
{
    for (unsigned version : {6u, 11u, 12u})
    {
        // 100 bytes is less than the 168, 192 and 208 these versions need, so reading breaks off
        // partway. Four 0xFF bytes form a NaN, so a float stored before the failure would show up
        // below.
        std::vector<unsigned char> bytes(100, 0xFF);
        auto s = streamOf(bytes);
        Camera c;
        EXPECT_THROW(c.deserialize(s, version), std::out_of_range) << version;
        Camera fresh;
        EXPECT_FALSE(c.isMoved(fresh)) << version;
        // The byte comparison also covers fields isMoved ignores, such as the near plane and the
        // sensor size.
        EXPECT_EQ(std::memcmp(&c.m_data, &fresh.m_data, 200), 0) << version;
    }
}
