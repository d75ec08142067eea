/*
 * Checks the ray functions against values that can be worked out by hand: camera directions, hits
 * along segments, sampling of the lens and the ray grid of a whole image. Small cases sit in
 * tables of got and expected values, built on the camera from camera(), so changing that camera
 * changes the expected numbers. The lens tests check geometry instead, such as rays meeting in the
 * plane of focus. The grid tests go through generate() and compare its arrays with the single-ray
 * function and with a run on one thread.
 */
#include "Base/Error.h"
#include "Math/VectorMath.h"
#include "RayCast/RayCastUtils.h"
#include "Sampling/RandomNumberCmj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <omp.h>
#include <vector>

using namespace Tarnel;
using Info = RayCastUtils::CameraInfo;

namespace
{
constexpr float kRayCastPi = 3.14159265f;
const float4 kRight = {1, 0, 0, 0}, kUp = {0, 1, 0, 0}, kForward = {0, 0, 1, 0};

// A 200 x 100 image with a 90 degree vertical field of view.
Info camera(float sensorWidth = -1.f, float sensorHeight = -1.f)
{
    Info info{};
    info.forward = kForward;
    info.right = kRight;
    info.up = kUp;
    // tan(45 degrees) is 1, so a pixel is 2 / 100 = 0.02 wide and high at distance 1.
    info.pixelSizeX = info.pixelSizeY = 2.f * std::tan(kRayCastPi / 4.f) / 100.f;
    info.size = {200, 100};
    info.focusDistance = 5.f;
    // Negative sizes leave the sensor to be derived from the image and the field of view.
    info.sensorWidth = sensorWidth;
    info.sensorHeight = sensorHeight;
    return info;
}

// Leaves w out, since the expected vectors are about x, y and z.
void expectNear(const float4& a, const float4& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Exact equality, w included, for results that must come from the same arithmetic.
void expectSame(const float4& a, const float4& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.w, b.w);
}
} // namespace

TEST(RayCastUtils, CameraDirections)
{
    const Info info = camera();
    // The expected values fit a default sensor 0.024 high and, at 200 x 100, 0.048 wide. With 90
    // degrees the forward part is 0.012 / tan(45 degrees) = 0.012. Pixel coordinates count from
    // pixel centres: 99.5 gives (99.5 + 0.5) / 200 = 0.5, the middle, and -0.5 the left edge. A
    // lens shift is a fraction of the sensor: 0.5 * 0.048 = 0.024 to the right, -0.25 * 0.024 =
    // -0.006 upwards. The directions are not normalised.
    struct Case
    {
        const char* name;
        float4 got, expected;
    } cases[] = {
        {"centre", RayCastUtils::generatePrimaryRayDirection(99.5f, 49.5f, info), 0.012f * kForward},
        {"left edge", RayCastUtils::generatePrimaryRayDirection(-0.5f, 49.5f, info),
         -0.024f * kRight + 0.012f * kForward},
        {"top edge", RayCastUtils::generatePrimaryRayDirection(99.5f, 99.5f, info), 0.012f * kUp + 0.012f * kForward},
        {"explicit sensor", RayCastUtils::generatePrimaryRayDirection(199.5f, 49.5f, camera(0.036f, 0.024f)),
         0.018f * kRight + 0.012f * kForward},
        {"lens shift", RayCastUtils::generatePrimaryRayDirectionWithLensShift(99.5f, 49.5f, {0.5f, 0, 0, 0}, info),
         0.024f * kRight + 0.012f * kForward},
        {"vertical shift",
         RayCastUtils::generatePrimaryRayDirectionWithLensShift(-0.5f, 49.5f, {0, -0.25f, 0, 0}, info),
         -0.024f * kRight - 0.006f * kUp + 0.012f * kForward},
        {"ortho", RayCastUtils::generatePrimaryRayDirectionOrtho(3.f, 4.f, info), kRight},
        {"offsets", RayCastUtils::getRayOffsets(2.f, -1.f, info), 0.04f * kRight - 0.02f * kUp},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectNear(c.got, c.expected);
    }
}

TEST(RayCastUtils, LatitudeLongitudeDirections)
{
    Info info = camera();
    info.size = {8, 4};
    // Columns cover a full turn, px / 8 * 360 - 180 degrees: column 6 gives 90, to the right. Rows
    // cover half a turn, (py + 1) / 4 * 180 - 90 degrees: row 1 gives the horizon and row 3
    // straight up.
    struct Case
    {
        float px, py;
        float4 expected;
    } cases[] = {
        {4.f, 1.f, kForward},  // centre column, row height / 2 - 1
        {0.f, 1.f, -kForward}, // column 0 looks backwards
        {2.f, 1.f, -kRight},
        {6.f, 1.f, kRight},
        {4.f, 3.f, kUp}, // the top row
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        const float4 d = RayCastUtils::generatePrimaryEnvRayDirection(c.px, c.py, info);
        expectNear(d, c.expected, 1e-6f);
        EXPECT_NEAR(length3(d), 1.f, 1e-6f);
    }
    // Row 0 looks almost, but never exactly, down.
    info.size = {8, 64};
    // With 64 rows, row 0 lies 180 / 64 degrees above straight down, so y is about -0.9988. The
    // 4-row image would give just -0.71 and miss the first bound.
    const float4 down = RayCastUtils::generatePrimaryEnvRayDirection(4.f, 0.f, info);
    EXPECT_LT(down.y, -0.9f);
    EXPECT_GT(down.y, -1.f);
}

TEST(RayCastUtils, SegmentTests)
{
    // A right triangle in the plane z = 1. At (0.9, 0.3) the weight of a is 1 - 0.9 - 0.3 = -0.2,
    // outside at eps 0 but inside the tolerance of 0.25.
    const float4 a = {0, 0, 1, 0}, b = {1, 0, 1, 0}, c = {0, 1, 1, 0};
    const float4 origin = {0, 0, 0, 0};
    // Receives the normal of the thick segment cases; its value has a test of its own.
    float4 normal{};
    // A result is the fraction of the way from start to end: the plane z = 1 is met at 0.5 between
    // z = 0 and z = 2. A miss gives -1, but other negative values occur too: from z = 2 to z = 4
    // the same triangle lies at (1 - 2) / 2 = -0.5, and a start inside the sphere is negative as
    // well. Callers therefore have to test the sign, not compare with -1.
    struct Case
    {
        const char* name;
        float got, expected;
    } cases[] = {
        {"triangle hit", RayCastUtils::castRay(a, b, c, {0.2f, 0.3f, 0, 0}, {0.2f, 0.3f, 2, 0}, 0.f, nullptr), 0.5f},
        {"triangle miss, eps 0", RayCastUtils::castRay(a, b, c, {0.9f, 0.3f, 0, 0}, {0.9f, 0.3f, 2, 0}, 0.f, nullptr),
         -1.f},
        {"triangle hit, eps 0.25",
         RayCastUtils::castRay(a, b, c, {0.9f, 0.3f, 0, 0}, {0.9f, 0.3f, 2, 0}, 0.25f, nullptr), 0.5f},
        {"triangle behind the start",
         RayCastUtils::castRay(a, b, c, {0.2f, 0.3f, 2, 0}, {0.2f, 0.3f, 4, 0}, 0.f, nullptr), -0.5f},
        {"sphere from outside", RayCastUtils::castRay(origin, 1.f, {0, 0, -2, 0}, {0, 0, 2, 0}), 0.25f},
        {"sphere from inside", RayCastUtils::castRay(origin, 1.f, origin, {0, 0, 2, 0}), -0.5f},
        {"sphere miss", RayCastUtils::castRay(origin, 1.f, {2, 0, -2, 0}, {2, 0, 2, 0}), -1.f},
        {"plane", RayCastUtils::castRay({0, 0, 1, -1}, origin, {0, 0, 4, 0}), 0.25f},
        {"disc inside", RayCastUtils::castRay({0, 0, 1, 1}, kForward, {0.5f, 0, 0, 0}, {0.5f, 0, 2, 0}), 0.5f},
        {"disc rim", RayCastUtils::castRay({0, 0, 1, 1}, kForward, {1, 0, 0, 0}, {1, 0, 2, 0}), -1.f},
        {"disc outside", RayCastUtils::castRay({0, 0, 1, 1}, kForward, {1.5f, 0, 0, 0}, {1.5f, 0, 2, 0}), -1.f},
        {"thick segment hit",
         RayCastUtils::castRay({0, 0, 0, 0.5f}, {0, 0, 2, 0.5f}, {-1, 0, 1, 0}, {1, 0, 1, 0}, normal), 0.5f},
        {"thick segment, distance equals radius",
         RayCastUtils::castRay({0, 0, 0, 0.5f}, {0, 0, 2, 0.5f}, {-1, 0.5f, 1, 0}, {1, 0.5f, 1, 0}, normal), -1.f},
        {"tapered segment",
         RayCastUtils::castRay({0, 0, 0, 0.f}, {0, 0, 2, 1.f}, {-1, 0.4f, 1, 0}, {1, 0.4f, 1, 0}, normal), 0.5f},
        {"tapered segment near the thin end",
         RayCastUtils::castRay({0, 0, 0, 0.f}, {0, 0, 2, 1.f}, {-1, 0.4f, 0.5f, 0}, {1, 0.4f, 0.5f, 0}, normal),
         -1.f},
    };
    // For thick segments w is the radius at each end, and the result is the point closest to the
    // axis, 0.5 here, not the entry into the surface at 0.25. On the tapered one the radius at z =
    // 1 is 0.5, more than the distance 0.4; at z = 0.5 it is 0.25, and the ray misses.
    for (const Case& k : cases) EXPECT_NEAR(k.got, k.expected, 1e-6f) << k.name;
}

TEST(RayCastUtils, TriangleBarycentrics)
{
    float4 bary = {9, 9, 9, 9};
    RayCastUtils::castRay({0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {0.2f, 0.3f, 0, 0}, {0.2f, 0.3f, 2, 0}, 0.f,
                          &bary);
    // The weights come in the order a, b, c: 1 - 0.2 - 0.3 = 0.5, then 0.2 and 0.3.
    expectNear(bary, {0.5f, 0.2f, 0.3f, 0});
    float4 untouched = {9, 9, 9, 9};
    RayCastUtils::castRay({0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {0.9f, 0.3f, 0, 0}, {0.9f, 0.3f, 2, 0}, 0.f,
                          &untouched);
    // A miss must not write to the output, so the marker value survives.
    EXPECT_EQ(untouched.x, 9.f);
    RayCastUtils::castRay({0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {0.9f, 0.3f, 0, 0}, {0.9f, 0.3f, 2, 0}, 0.25f,
                          &bary);
    // A hit accepted through the tolerance reports its weight as it is, below zero, without
    // clamping.
    EXPECT_NEAR(bary.x, -0.2f, 1e-6f);
}

TEST(RayCastUtils, ThickSegmentNormalIsPerpendicularToTheAxis)
{
    float4 normal{};
    // The ray passes the z axis at (0.3, 0, 1), halfway along. Its slant in z must not leak into
    // the normal, which points from the axis to that point.
    RayCastUtils::castRay({0, 0, 0, 0.5f}, {0, 0, 2, 0.5f}, {0.3f, -1, 0.7f, 0}, {0.3f, 1, 1.3f, 0}, normal);
    expectNear(normal, {1, 0, 0, 0});
}

TEST(RayCastUtils, ClosestPointsOfSegments)
{
    // Both s and t are fractions clamped to 0..1. In the crossing case q passes y = 0 a quarter of
    // the way from -1 to 3. In the second case the closest pair is the start of p and the end of
    // q. For the parallel pair many answers are equally close; the expected one is where the
    // overlap begins, at the start of q.
    struct Case
    {
        const char* name;
        float4 p0, p1, q0, q1;
        float s, t;
    } cases[] = {
        {"crossing", {0, 0, 0, 0}, {2, 0, 0, 0}, {1, -1, 1, 0}, {1, 3, 1, 0}, 0.5f, 0.25f},
        {"clamped at both starts", {0, 0, 0, 0}, {1, 0, 0, 0}, {-1, -2, 0, 0}, {-1, -1, 0, 0}, 0.f, 1.f},
        {"q beyond p's end", {0, 0, 0, 0}, {1, 0, 0, 0}, {3, 1, 0, 0}, {3, 2, 0, 0}, 1.f, 0.f},
        {"parallel", {0, 0, 0, 0}, {1, 0, 0, 0}, {0.5f, 1, 0, 0}, {1.5f, 1, 0, 0}, 0.5f, 0.f},
    };
    for (const Case& c : cases)
    {
        // Start values outside 0..1, so an output that is never written fails the check.
        float s = -5.f, t = -5.f;
        RayCastUtils::getClosestPointLineSegments(c.p0, c.p1, c.q0, c.q1, s, t);
        EXPECT_NEAR(s, c.s, 1e-6f) << c.name;
        EXPECT_NEAR(t, c.t, 1e-6f) << c.name;
    }
}

TEST(RayCastUtils, ThinLensWithoutRadiusKeepsTheRay)
{
    const Info info = camera();
    const float4 position = {1, 2, 3, 0};
    float4 origin{}, direction = {0.3f, -0.2f, 1, 0};
    RayCastUtils::jitterOnLens(origin, direction, info, position, position + 4.f * kForward, 0.5f, 100.f, 0.f,
                               {0.7f, 0.2f}, 0, nullptr);
    // The direction is read and then replaced by its normalised form. The origin moves 0.5 along
    // that unit vector, and with radius 0 the lens sample has no effect.
    const float4 expected = normalize3({0.3f, -0.2f, 1, 0});
    expectNear(direction, expected);
    expectNear(origin, position + 0.5f * expected);
}

TEST(RayCastUtils, ThinLensRaysMeetInThePlaneOfFocus)
{
    const Info info = camera();
    const float4 position = {0, 0, 0, 0};
    const float4 d0 = {0.1f, 0.05f, 1, 0};
    for (float2 u : {float2{0.f, 0.f}, float2{0.5f, 0.25f}, float2{1.f, 0.9f}})
    {
        float4 origin{}, direction = d0;
        // The plane of focus comes from the look-at point at distance 4, not from the
        // focusDistance of 5 in the camera.
        RayCastUtils::jitterOnLens(origin, direction, info, position, {0, 0, 4, 0}, 0.f, 0.f, 0.2f, u, 0, nullptr);
        EXPECT_NEAR(origin.z, 0.f, 1e-6f);
        EXPECT_LE(std::hypot(origin.x, origin.y), 0.2f + 1e-6f);
        const float k = (4.f - origin.z) / direction.z;
        // The direction d0 has z = 1, so the unjittered ray meets the plane z = 4 at 4 * d0, and
        // every lens point must aim there.
        expectNear(origin + k * direction, 4.f * d0, 1e-5f);
    }
}

TEST(RayCastUtils, PentagonApertureStaysInsideThePentagon)
{
    const Info info = camera();
    const float4 position = {0, 0, 0, 0};
    const float radius = 2.f;
    RandomNumberCmj gen({0, 1}, 8);
    int sides[5] = {};
    for (int i = 0; i < 2000; ++i)
    {
        // Both moduli are prime, so the pairs do not repeat within 101 * 97 = 9797 steps, and both
        // coordinates reach 0 and 1.
        const float2 u = {static_cast<float>((i * 37) % 101) / 100.f, static_cast<float>((i * 53) % 97) / 96.f};
        float4 origin{}, direction = kForward;
        RayCastUtils::jitterOnLens(origin, direction, info, position, {0, 0, 3, 0}, 0.f, 0.f, radius, u, 5, &gen);
        // With the position at zero and no near offset, the origin is the lens point itself;
        // dividing by the radius brings it to a pentagon with corners on the unit circle.
        const float a = origin.x / radius, b = origin.y / radius;
        // Inside every edge of the pentagon with corner j at angle j 2 pi / 5.
        for (int j = 0; j < 5; ++j)
        {
            const float a0 = j * 2 * kRayCastPi / 5, a1 = (j + 1) * 2 * kRayCastPi / 5;
            const float ex = std::cos(a1) - std::cos(a0), ey = std::sin(a1) - std::sin(a0);
            // A cross product of the edge with the vector from its first corner. The corners run
            // counterclockwise, so inside is the positive side; the small negative bound allows
            // for rounding on the edge.
            const float side = ex * (b - std::sin(a0)) - ey * (a - std::cos(a0));
            ASSERT_GE(side, -1e-5f) << "sample " << i << " outside edge " << j;
        }
        const float angle = std::atan2(b, a);
        // Negative angles are shifted into 0..2 pi first. The final modulo catches an angle that
        // rounding lifts to exactly 2 pi, which would index sides[5].
        ++sides[static_cast<int>(std::floor((angle < 0 ? angle + 2 * kRayCastPi : angle) / (2 * kRayCastPi / 5))) % 5];
        gen.next();
    }
    // An even spread would be 400 per sector; the loose bound catches a sector that is rarely or
    // never chosen.
    for (int n : sides) EXPECT_GT(n, 200);
    const auto withoutGenerator = [&] {
        float4 o{}, d = kForward;
        RayCastUtils::jitterOnLens(o, d, info, position, {0, 0, 3, 0}, 0.f, 0.f, radius, {0.5f, 0.5f}, 6, nullptr);
    };
    // A polygonal aperture needs the generator, while the round one in the tests above works with
    // a null pointer.
    EXPECT_THROW(withoutGenerator(), Exception);
}

TEST(RayCastUtils, TiltZeroEqualsTheThinLens)
{
    const Info info = camera();
    const float4 position = {0.5f, -1, 2, 0}, lookAt = {0.5f, -1, 7, 0};
    for (int blades : {0, 5})
        for (float2 u : {float2{0.3f, 0.8f}, float2{0.9f, 0.1f}})
        {
            // Two generators with equal seeds, so both functions draw the same numbers; sharing
            // one would give the second call later numbers.
            RandomNumberCmj g1({3, 4}, 8), g2({3, 4}, 8);
            float4 o1{}, d1 = {0.2f, 0.1f, 1, 0}, o2{}, d2 = d1;
            RayCastUtils::jitterOnLens(o1, d1, info, position, lookAt, 0.1f, 50.f, 0.3f, u, blades, &g1);
            RayCastUtils::jitterOnTiltLens(o2, d2, info, position, lookAt, 0.1f, 50.f, 0.3f, u, blades, 0.f, &g2);
            expectSame(o1, o2);
            expectSame(d1, d2);
        }
}

TEST(RayCastUtils, TiltedLensTurnsTheLensAndTheFocusPlane)
{
    const Info info = camera();
    const float tilt = kRayCastPi / 6;
    // Forward turned by 30 degrees towards up: (0, 0.5, 0.866).
    const float4 turnedForward = {0, std::sin(tilt), std::cos(tilt), 0};
    const float4 position = {0, 0, 0, 0};
    for (float2 u : {float2{0.5f, 0.f}, float2{0.5f, 0.25f}, float2{1.f, 0.6f}})
    {
        float4 origin{}, direction = {0.05f, 0.1f, 1, 0};
        RayCastUtils::jitterOnTiltLens(origin, direction, info, position, {0, 0, 4, 0}, 0.f, 0.f, 0.5f, u, 0,
                                       tilt, nullptr);
        // The lens point lies in the tilted lens plane...
        EXPECT_NEAR(dot3(origin, turnedForward), 0.f, 1e-6f);
        // The square root of u.x spreads the points evenly over the area of the disc: u.x = 0.5
        // gives 0.354, u.x = 1 the rim at 0.5.
        EXPECT_NEAR(length3(origin), 0.5f * std::sqrt(u.x), 1e-6f);
        // ...and the ray reaches the focus plane at distance cos(tilt) * 4 on
        // the original direction.
        const float4 d0 = {0.05f, 0.1f, 1, 0};
        // The plane goes through the look-at point, since (0, 0, 4) projected on the turned
        // forward is 4 * cos(30 degrees) = 3.464. The dot product with d0 is 0.916, so the focus
        // lies at 3.78 * d0.
        const float4 focus = d0 * (std::cos(tilt) * 4.f / dot3(turnedForward, d0));
        // A plain projection gives the distance along the ray only because the returned direction
        // has unit length.
        const float k = dot3(focus - origin, direction);
        expectNear(origin + k * direction, focus, 1e-5f);
    }
}

namespace
{
struct Grid
{
    Array<float4> origins, ends;
    explicit Grid(uint64_t n)
    {
        origins.setSize(n);
        ends.setSize(n);
    }
};

void generate(Grid& g, int2 size, int sampleIndex, int spp, bool alongForward)
{
    // The camera stands at (1, 2, 3) and looks along +z, with a 60 degree field of view, near
    // distance 0.5 and far distance 20.
    RayCastUtils::generatePrimaryRays({1, 2, 3, 0}, {1, 2, 13, 0}, {0, 1, 0, 0}, kRayCastPi / 3, 0.5f, 20.f, size,
                                      g.origins, g.ends, {-1.f, -1.f}, sampleIndex, spp, alongForward);
}
} // namespace

TEST(RayCastUtils, PrimaryRayGridMatchesTheDirectionFunction)
{
    const int2 size = {6, 4};
    Grid g(24);
    generate(g, size, 3, 4, false); // stratum (1, 1) of a 2 x 2 grid
    Info info{};
    info.forward = kForward;
    // This gives -x, the opposite of kRight, so the axes must be derived here as the grid does it
    // and not taken from camera().
    info.right = normalize3(cross3(kForward, kUp));
    info.up = normalize3(cross3(info.right, kForward));
    info.pixelSizeX = info.pixelSizeY = 2.f * std::tan(kRayCastPi / 6) / 4.f;
    info.size = size;
    info.sensorWidth = info.sensorHeight = -1.f;
    const float4 position = {1, 2, 3, 0};
    for (int i = 0; i < size.y; ++i)
        for (int j = 0; j < size.x; ++j)
        {
            // The centre of stratum 1 of 2 lies at (1 + 0.5) / 2 = 0.75 of the pixel, which is
            // 0.25 from its centre.
            const float4 d = RayCastUtils::generatePrimaryRayDirection(j + 0.25f, i + 0.25f, info);
            // Rays are stored row by row. The direction is not normalised, so near and far scale
            // it as it is.
            expectNear(g.origins[j + i * size.x], position + 0.5f * d);
            expectNear(g.ends[j + i * size.x], position + 20.f * d);
        }

    generate(g, size, 0, 1, true);
    // Along forward, every ray has the same length, 20 - 0.5 = 19.5, whatever its pixel.
    for (int k = 0; k < 24; ++k) expectNear(g.ends[k] - g.origins[k], 19.5f * kForward);
}

TEST(RayCastUtils, ThreadedPrimaryRayGridEqualsSerial)
{
    // None of the thread counts divides 37 * 23 = 851, and 64 threads outnumber the 23 rows, so
    // uneven and empty shares are covered.
    const int2 size = {37, 23};
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    Grid serial(37 * 23);
    generate(serial, size, 5, 9, false);
    for (int threads : {2, 3, 8, 64})
    {
        omp_set_num_threads(threads);
        Grid threaded(37 * 23);
        generate(threaded, size, 5, 9, false);
        for (int k = 0; k < 37 * 23; ++k)
        {
            expectSame(threaded.origins[k], serial.origins[k]);
            expectSame(threaded.ends[k], serial.ends[k]);
        }
    }
    // The thread count outlives the test, so later tests would run with 64 without this.
    omp_set_num_threads(saved);
}

TEST(RayCastUtils, PrimaryRayGridRefusesBadArguments)
{
    const int2 size = {4, 3};
    Grid ok(12), small(11);
    // Now only the array of ends is one element short, so its size has to be checked by itself.
    small.origins.setSize(12);
    const float4 marker = {7, 7, 7, 7};
    for (auto& v : ok.origins) v = marker;
    for (int spp : {0, -4})
    {
        try
        {
            generate(ok, size, 0, spp, false);
            FAIL() << "spp " << spp;
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(e.getCode(), 4);
        }
    }
    // The arguments must be refused before the first ray is written.
    expectSame(ok.origins[0], marker);
    EXPECT_THROW(generate(small, size, 0, 1, false), Exception);
    EXPECT_THROW(generate(ok, {-4, 3}, 0, 1, false), Exception);
    Grid none(1);
    // An image without pixels is no error: there is nothing to write.
    EXPECT_NO_THROW(generate(none, {0, 5}, 0, 1, false));
}
