// Camera rays of the CPU path tracer: golden directions and origins per
// camera model, the order in which stratification cells are visited, the
// image flips, the pixel filter and the numbers each stage consumes.
#include "ExpectFloat4.h"

#include "Camera/Camera.h"
#include "ImageFilter/ImageFilters.h"
#include "EngineBase/Option.h"
#include "Sampling/RandomNumberGenBase.h"
#include "World/cpu/CameraSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Tarnel;
using namespace Tarnel::RtEmbreePtImpl;
using TarnelTest::expectNear;

namespace
{
// Plays back fixed numbers cyclically and counts the draws.
class CamSampleRng final : public RandomNumberGenBase
{
public:
    // The list must not be empty, since its size is the divisor of the playback index. The default
    // plays back zeros for ever.
    explicit CamSampleRng(std::vector<float> values = {0.f}) : m_values(std::move(values)) {}
    // Advancing, seeding and jumping do nothing, so the numbers a sample sees depend only on how
    // many were drawn before.
    void next() override {}
    void set(uint2) override {}
    void jump(unsigned) override {}
    // m_draws is both the playback position and the count the tests compare.
    float drawNext() override { return m_values[m_draws++ % m_values.size()]; }
    size_t m_draws = 0;

private:
    std::vector<float> m_values;
};

// Default camera (at (0, 0, 3.5) looking down -z, up +y) of the given model.
Camera camSampleCamera(uint32_t type, float fov = 90.f)
{
    Camera c;
    // Despite its name this field holds the number of the camera model, not a flag: the tests
    // below use 0 for perspective, 1 for orthographic, 2 and 3 for the panorama and its stereo
    // form, 4 and 5 for the cube map and its stereo form, and 6 for the fisheye.
    c.m_data.m_isOrthographic = type;
    c.m_data.m_fov = fov;
    return c;
}

// No jitter, no cells, no filter, default flips.
Option camSampleOptions()
{
    Option o;
    // With jitter off and one cell, the sample offset is zero and m_screen is the whole pixel
    // coordinate.
    o.m_aa = 0;
    o.m_aaCellSize = 1;
    return o;
}

CameraSample camSampleRun(const Camera& c, const Option& o, int x, int y, int2 res, bool* valid = nullptr,
                          int pass = 0, const ImageFilterSampler* filter = nullptr)
{
    // A new generator of zeros for each call, so no ray depends on the calls before it. The sample
    // is returned even when it is invalid; a caller who cares passes valid.
    CamSampleRng rng;
    CameraSample s;
    const bool ok = generateCameraSample(c, o, filter, x, y, res, pass, 0.f, rng, s);
    if (valid) *valid = ok;
    return s;
}

float4 camSampleUnit(float x, float y, float z)
{
    // The length is a divisor, so the vector must not be zero.
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l, 0.f};
}
} // namespace

TEST(CameraSample, PerspectiveDirectionAndClippingAlongViewAxis)
{
    // 4 x 2 image, fov 90: pixel (3, 0) is row 1 after the default y flip,
    // sensor position (0.375, 0.25) and direction (0.75, 0.25, -0.5).
    const Camera c = camSampleCamera(0);
    // The direction goes through the pixel centre: x = ((3 + 0.5) / 4 - 0.5) * 2 = 0.75 with the
    // aspect ratio of 2, and y = (1 + 0.5) / 2 - 0.5 = 0.25. The sensor lies 0.5 away because
    // tan(45 degrees) is 1 and half the height is 0.5.
    const CameraSample s = camSampleRun(c, camSampleOptions(), 3, 0, {4, 2});
    EXPECT_FLOAT_EQ(s.m_screen.x, 3.f);
    EXPECT_FLOAT_EQ(s.m_screen.y, 1.f);
    const float4 d = camSampleUnit(0.75f, 0.25f, -0.5f);
    expectNear(s.m_direction, d, 1e-5f);
    // cos(alpha) = d . view = 0.5 / |(0.75, 0.25, 0.5)|.
    const float cosAlpha = 0.5f / std::sqrt(0.875f);
    // The clipping distances are measured along the view axis, so an oblique ray needs more length
    // to reach them: 0.01 / 0.5345 is about 0.0187.
    EXPECT_NEAR(s.m_near, 0.01f / cosAlpha, 1e-6f);
    // The value is near 18700, where floats are about 0.002 apart, hence the wider tolerance.
    EXPECT_NEAR(s.m_far, 10000.f / cosAlpha, 0.05f);
    // The origin is moved to the near plane: 0.0187 along the ray changes z by exactly 0.01, from
    // 3.5 to 3.49.
    expectNear(s.m_origin, {0.015f, 0.005f, 3.49f, 0.f}, 1e-5f);
    // Differentials one pixel right and one down, from the same origin.
    expectNear(s.m_directionX, camSampleUnit(1.25f, 0.25f, -0.5f), 1e-5f);
    // Pixels are square here: one column is 2 / 4 and one row 1 / 2 of the sensor, so both steps
    // add 0.5.
    expectNear(s.m_directionY, camSampleUnit(0.75f, 0.75f, -0.5f), 1e-5f);
    expectNear(s.m_originX, s.m_origin, 0.f);
}

TEST(CameraSample, PerspectiveLensShiftAndTiltCorrection)
{
    Camera c = camSampleCamera(0);
    c.m_data.m_lensShift = {0.25f, 0.f, 0.f, 0.f};
    // A quarter of the width to the right: pixel 1 looks like pixel 2 did.
    const CameraSample shifted = camSampleRun(c, camSampleOptions(), 1, 0, {4, 2});
    // Pixel 1 alone would have x = (1.5 / 4 - 0.5) * 2 = -0.25; the shift adds 0.25 * 2 = 0.5.
    expectNear(shifted.m_direction, camSampleUnit(0.25f, 0.25f, -0.5f), 1e-5f);
    // With a lens shift the differential directions collapse onto the main one, exactly, as the
    // tolerance of 0 demands.
    expectNear(shifted.m_directionX, shifted.m_direction, 0.f);
    expectNear(shifted.m_directionY, shifted.m_direction, 0.f);

    // Tilt correction (1, 0) at the 2 x 2 image's pixel (1, 1) (row 0):
    // X = 1 * 0.5 * 0.5 / sqrt(2), Y = 1 * -0.5 * 0.5, Z = 0.5 - X; the
    // differentials stay untilted.
    c = camSampleCamera(0);
    // The look-at point stays on the -z axis through the camera, so the view direction does not
    // change.
    c.m_data.m_lookAt = {0.f, 0.f, -0.5f, 0.f};
    c.m_data.m_tiltCorrection = {1.f, 0.f, 0.f, 0.f};
    const CameraSample tilted = camSampleRun(c, camSampleOptions(), 1, 1, {2, 2});
    const float X = 0.25f / std::sqrt(2.f);
    expectNear(tilted.m_direction, camSampleUnit(X, -0.25f, -(0.5f - X)), 1e-5f);
    // Without the tilt the pixel's direction is (0.25, -0.25, -0.5), and one column further right
    // it is (0.75, -0.25, -0.5). The expected vector is twice that, which normalising removes.
    expectNear(tilted.m_directionX, camSampleUnit(1.5f, -0.5f, -1.f), 1e-5f);
}

TEST(CameraSample, OrthographicOffsetsOriginsNotDirections)
{
    Camera c = camSampleCamera(1);
    c.m_data.m_orthoWidth = 2.f;
    c.m_data.m_orthoHeight = 1.f;
    const CameraSample s = camSampleRun(c, camSampleOptions(), 3, 0, {4, 2});
    expectNear(s.m_direction, {0, 0, -1, 0}, 1e-6f);
    // This model places the ray at the pixel's corner, not its centre: x = (3 / 4 - 0.5) * 2 = 0.5
    // and y = (1 / 2 - 0.5) * 1 = 0. One pixel on adds 2 / 4 in x or 1 / 2 in y.
    expectNear(s.m_origin, {0.5f, 0.f, 3.49f, 0.f}, 1e-6f);
    expectNear(s.m_originX, {1.0f, 0.f, 3.49f, 0.f}, 1e-6f);
    expectNear(s.m_originY, {0.5f, 0.5f, 3.49f, 0.f}, 1e-6f);
    // Parallel rays: the whole difference between neighbouring pixels is in the origins.
    expectNear(s.m_directionX, s.m_direction, 0.f);
}

TEST(CameraSample, LatitudeLongitudeGoldenDirections)
{
    const Camera c = camSampleCamera(2);
    struct Case
    {
        int x, y;
        float4 d;
    };
    // 8 x 4 panorama; rows flip, so y = 2 is the horizon row (theta = pi/2).
    const float h = std::sqrt(0.5f);
    // A column spans 360 / 8 = 45 degrees and a row 180 / 4 = 45 degrees. Column 4 looks along the
    // view axis, so columns 6 and 2 look 90 degrees to the right and left, and y = 3 looks 45
    // degrees below the horizon.
    const Case cases[] = {{6, 2, {1, 0, 0, 0}}, {4, 2, {0, 0, -1, 0}}, {2, 2, {-1, 0, 0, 0}}, {4, 3, {0, -h, -h, 0}}};
    for (const Case& k : cases)
    {
        const CameraSample s = camSampleRun(c, camSampleOptions(), k.x, k.y, {8, 4});
        expectNear(s.m_direction, k.d, 1e-5f);
        // Here the near distance is measured along the ray itself, without the division by a
        // cosine that the perspective model needs.
        expectNear(s.m_origin, float4{0, 0, 3.5f, 0} + 0.01f * k.d, 1e-5f);
        expectNear(s.m_directionY, s.m_direction, 0.f);
    }
}

TEST(CameraSample, LatitudeLongitudeStereoHalvesShareDirectionsWithOppositeEyes)
{
    const Camera c = camSampleCamera(3);
    // 8 x 8: rows 1 and 5 are sy 6 and 2, both y' = 2 in a 4-row panorama.
    const CameraSample top = camSampleRun(c, camSampleOptions(), 4, 1, {8, 8});
    const CameraSample bottom = camSampleRun(c, camSampleOptions(), 4, 5, {8, 8});
    const float h = std::sqrt(0.5f);
    // Row y' = 2 is one above the horizon row 1, so the ray rises by 45 degrees.
    expectNear(top.m_direction, {0, h, -h, 0}, 1e-5f);
    expectNear(bottom.m_direction, top.m_direction, 0.f);
    // Half of the distance between the eyes. The upper half of the image starts from +x and the
    // lower half from -x, and the near offset is added after that.
    const float e = 0.063f * 0.5f;
    expectNear(bottom.m_origin, float4{-e, 0, 3.5f, 0} + 0.01f * top.m_direction, 1e-6f);
    expectNear(top.m_origin, float4{e, 0, 3.5f, 0} + 0.01f * top.m_direction, 1e-6f);
}

TEST(CameraSample, CubeMapFacesByColumn)
{
    // Face views: +right, -right, +up, -up, -view, +view.
    const float4 views[6] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    // A field of view of 30 degrees that must have no effect: a face needs 90 degrees for the six
    // of them to close up.
    const Camera mono = camSampleCamera(4, 30.f);
    for (int face = 0; face < 6; ++face)
        for (int column : {face * 100, face * 100 + 50, face * 100 + 99})
        {
            const CameraSample s = camSampleRun(mono, camSampleOptions(), column, 50, {600, 100});
            // In the middle row a ray is at most 45 degrees away from the axis of its face,
            // reached at the face's first column, so the cosine is at least sqrt(0.5). The small
            // allowance covers rounding.
            EXPECT_GT(dot3(s.m_direction, views[face]), std::sqrt(0.5f) - 1e-4f) << "column " << column;
        }
    // Face 0 at its centre: hol is the view axis and the face is square.
    const CameraSample centre = camSampleRun(mono, camSampleOptions(), 50, 50, {600, 100});
    // Column 50 lies half a pixel past the middle, 50.5 / 100 - 0.5 = 0.005, and row 50 flips to
    // 49, 49.5 / 100 - 0.5 = -0.005. The distance of 0.5 to a face of size 1 is what makes it 90
    // degrees wide.
    expectNear(centre.m_direction, camSampleUnit(0.5f, -0.005f, -0.005f), 1e-5f);

    const Camera stereo = camSampleCamera(5);
    for (int column : {0, 50, 150, 333, 599})
    {
        const CameraSample a = camSampleRun(stereo, camSampleOptions(), column, 7, {1200, 100});
        const CameraSample b = camSampleRun(stereo, camSampleOptions(), column + 600, 7, {1200, 100});
        expectNear(b.m_direction, a.m_direction, 0.f);
        // Unlike the stereo panorama, the two halves share their origin as well as their
        // directions.
        expectNear(b.m_origin, a.m_origin, 0.f);
        const CameraSample m = camSampleRun(mono, camSampleOptions(), column, 7, {600, 100});
        expectNear(a.m_direction, m.m_direction, 1e-6f);
    }
}

// Five columns cannot hold six faces: an integer face width would be 5 / 6 = 0, and a division by
// it would turn the direction into NaN or infinity.
TEST(CameraSample, CubeMapNarrowerThanItsFacesStaysFinite)
{
    bool valid = false;
    const CameraSample s = camSampleRun(camSampleCamera(4), camSampleOptions(), 3, 0, {5, 2}, &valid);
    EXPECT_TRUE(valid);
    for (float v : {s.m_direction.x, s.m_direction.y, s.m_direction.z}) EXPECT_TRUE(std::isfinite(v));
}

TEST(CameraSample, FisheyeCircleAndGoldenDirection)
{
    const Camera c = camSampleCamera(6);
    // Starts as true, so the false below must have come from the call.
    bool valid = true;
    // With the flip, pixel (0, 0) is row 3 and lies at (u, v) = (-1, 0.5), outside the unit
    // circle. Such a pixel has no ray.
    camSampleRun(c, camSampleOptions(), 0, 0, {4, 4}, &valid);
    EXPECT_FALSE(valid);
    CameraSample s = camSampleRun(c, camSampleOptions(), 2, 1, {4, 4}, &valid);
    EXPECT_TRUE(valid);
    expectNear(s.m_direction, {0, 0, -1, 0}, 1e-6f);
    // No near offset is applied in this model, so the origin is exactly the camera position.
    expectNear(s.m_origin, {0, 0, 3.5f, 0}, 0.f);
    // (u, v) = (0.5, -0.5): theta = pi / (2 sqrt 2), phi = -pi/4.
    s = camSampleRun(c, camSampleOptions(), 3, 2, {4, 4}, &valid);
    EXPECT_TRUE(valid);
    // The angle from the axis grows linearly with the radius, here 0.7071 * pi / 2, about 1.1107.
    // Its sine 0.896 times cos(pi / 4) gives 0.6336, and its cosine gives 0.4440.
    expectNear(s.m_direction, {0.6335811f, -0.6335811f, -0.4440158f, 0}, 1e-5f);
}

TEST(CameraSample, FlipsPlacePixelsAtTheirCorner)
{
    const Camera c = camSampleCamera(0);
    struct Case
    {
        uint8_t xFlip, yFlip;
        float sx, sy;
    };
    // A flip maps x to width - 1 - x and y to height - 1 - y: 10 - 1 - 1 = 8 and 7 - 1 - 2 = 4.
    const Case cases[] = {{0, 1, 1, 4}, {0, 0, 1, 2}, {1, 0, 8, 2}, {1, 1, 8, 4}};
    for (const Case& k : cases)
    {
        Option o = camSampleOptions();
        o.m_xFlip = k.xFlip;
        o.m_yFlip = k.yFlip;
        const CameraSample s = camSampleRun(c, o, 1, 2, {10, 7});
        EXPECT_FLOAT_EQ(s.m_screen.x, k.sx);
        EXPECT_FLOAT_EQ(s.m_screen.y, k.sy);
    }
}

TEST(CameraSample, CellsVisitedRowByRowAcrossPasses)
{
    const Camera c = camSampleCamera(0);
    Option o = camSampleOptions();
    o.m_aaCellSize = 3;
    // Turned off so that pixel row 0 stays 0 and m_screen shows the offset within the pixel alone.
    o.m_yFlip = 0;
    // Twelve passes for nine cells, so the last three show the order starting over.
    for (int pass = 0; pass < 12; ++pass)
    {
        const int k = pass % 9;
        const CameraSample s = camSampleRun(c, o, 0, 0, {4, 4}, nullptr, pass);
        // The zeros from the generator put the sample at the low corner of its cell. Pass 5 is
        // column 2, row 1, so x = 2 / 3 - 0.5 = 0.167 and y = 1 / 3 - 0.5 = -0.167.
        EXPECT_NEAR(s.m_screen.x, (k % 3) / 3.f - 0.5f, 1e-6f) << pass;
        EXPECT_NEAR(s.m_screen.y, (k / 3) / 3.f - 0.5f, 1e-6f) << pass;
    }
    // Cell size 0 is 1: no stratification, no numbers drawn for it.
    o.m_aaCellSize = 0;
    CamSampleRng rng;
    CameraSample s;
    generateCameraSample(c, o, nullptr, 0, 0, {4, 4}, 5, 0.f, rng, s);
    EXPECT_EQ(rng.m_draws, 1u);
    EXPECT_FLOAT_EQ(s.m_screen.x, 0.f);
}

// One number is always drawn. Jitter, the choice of more than one cell with jitter on, a filter
// and a lens add two each, so jitter, cells and filter together make 7. The counts matter because
// one draw more or less would shift all numbers that follow in the sequence.
TEST(CameraSample, NumbersConsumedPerStage)
{
    // Values play back as draw2d pairs (second, first): 0.1, 0.2 -> (0.2, 0.1).
    const std::vector<float> values = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    ImageFilterSampler filter;
    ImageFilter box;
    box.m_type = IF_BOX;
    box.setDefaultParams();
    filter.set(box, 16);
    struct Case
    {
        uint8_t aa;
        uint32_t cells;
        bool useFilter;
        float lensr, fov;
        size_t draws;
    };
    const Case cases[] = {
        {0, 1, false, 0.f, 90.f, 1},  {1, 1, false, 0.f, 90.f, 3},  {1, 2, false, 0.f, 90.f, 5},
        {1, 2, true, 0.f, 90.f, 7},   {0, 1, true, 0.f, 90.f, 3},   {0, 1, false, 0.1f, 90.f, 3},
        {0, 1, false, 0.1f, 360.f, 1},
    };
    for (const Case& k : cases)
    {
        Camera c = camSampleCamera(0, k.fov);
        c.m_data.m_lensr = k.lensr;
        Option o = camSampleOptions();
        o.m_aa = k.aa;
        o.m_aaCellSize = k.cells;
        CamSampleRng rng(values);
        CameraSample s;
        // Pixel (2, 2) is the middle of the 5 x 5 image, so a flip maps it to itself and the
        // expected values below need no correction.
        generateCameraSample(c, o, k.useFilter ? &filter : nullptr, 2, 2, {5, 5}, 0, 0.f, rng, s);
        EXPECT_EQ(rng.m_draws, k.draws) << int(k.aa) << " " << k.cells << " " << k.useFilter << " " << k.lensr;
        if (k.useFilter)
        {
            // The filter's offset replaces the others; its pair is the last one drawn.
            const size_t i = k.draws - 3;
            const float2 off = filter.draw(values[i + 1], values[i]);
            EXPECT_FLOAT_EQ(s.m_screen.x, 2.f + off.x);
            EXPECT_FLOAT_EQ(s.m_screen.y, 2.f + off.y);
        }
        else if (k.aa && k.cells == 1)
        {
            EXPECT_FLOAT_EQ(s.m_screen.x, 2.f + 0.2f - 0.5f);
            EXPECT_FLOAT_EQ(s.m_screen.y, 2.f + 0.1f - 0.5f);
        }
    }
}

TEST(CameraSample, ThinLensMovesOriginButNotDifferentials)
{
    Camera c = camSampleCamera(0);
    c.m_data.m_lensr = 0.5f;
    Option o = camSampleOptions();
    CamSampleRng rng({0.9f, 0.9f});
    CameraSample s;
    ASSERT_TRUE(generateCameraSample(c, o, nullptr, 2, 2, {5, 5}, 0, 0.f, rng, s));
    // The same pixel without a lens. It is the centre of the image, so this ray runs straight down
    // the view axis.
    const CameraSample pinhole = camSampleRun(camSampleCamera(0), o, 2, 2, {5, 5});
    EXPECT_GT(length3(s.m_origin - pinhole.m_origin), 0.05f);
    // The differential rays ignore the lens and equal those of the pinhole camera exactly.
    expectNear(s.m_originX, pinhole.m_originX, 0.f);
    expectNear(s.m_directionX, pinhole.m_directionX, 0.f);
    // The centre ray and the lens ray meet in the plane of focus (distance 1).
    const auto onFocusPlane = [](const CameraSample& r) {
        // Follows the ray to z = 2.5, one unit in front of the camera at 3.5. The divisor is
        // -direction.z, so the ray must point down the -z axis; the pinhole ray starts at 3.49 and
        // goes 0.99.
        return r.m_origin + ((r.m_origin.z - 2.5f) / -r.m_direction.z) * r.m_direction;
    };
    expectNear(onFocusPlane(s), onFocusPlane(pinhole), 1e-4f);
}

TEST(CameraSample, PrebuiltFrameGivesTheSameRays)
{
    // The path tracer builds the frame once for a pass without motion blur;
    // every model, a thin lens and jitter included, must make the same rays
    // and draw the same numbers as with the frame built per sample. Without
    // differential rays (no reader of them) the ray and the draws stay too.
    for (uint32_t type : {CAMERA_PERSPECTIVE, CAMERA_ORTHOGRAPHIC, CAMERA_LATLONG, CAMERA_LATLONG_STEREO,
                          CAMERA_CUBEMAP, CAMERA_CUBEMAP_STEREO, CAMERA_FISHEYE})
        for (const bool lens : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "type " << type << (lens ? ", thin lens" : ""));
            Camera c = camSampleCamera(type, 60.f);
            c.m_data.m_translation = {0.3f, -0.2f, 1.f, 0.f};
            if (lens) c.setLensr(0.05f);
            Option o = camSampleOptions();
            o.m_aa = 1;
            const int2 res = {24, 12};
            // The frame depends on the camera, the time and the resolution, so it serves only
            // samples that share all three.
            const CameraFrame frame = makeCameraFrame(c, 0.f, res);
            for (int y : {0, 5, 11})
                for (int x : {0, 7, 23})
                {
                    // Three generators with equal numbers, one for each run, so that each starts
                    // at the beginning of the sequence.
                    CamSampleRng a({0.3f, 0.7f, 0.1f, 0.9f}), b({0.3f, 0.7f, 0.1f, 0.9f}),
                        d({0.3f, 0.7f, 0.1f, 0.9f});
                    CameraSample perSample, shared, bare;
                    const bool okA = generateCameraSample(c, o, nullptr, x, y, res, 3, 0.f, a, perSample);
                    const bool okB = generateCameraSample(c, o, nullptr, x, y, res, 3, 0.f, b, shared, &frame);
                    const bool okD =
                        generateCameraSample(c, o, nullptr, x, y, res, 3, 0.f, d, bare, &frame, false);
                    // Equality instead of success, because the fisheye rejects pixels outside its
                    // circle.
                    ASSERT_EQ(okA, okB);
                    ASSERT_EQ(okA, okD);
                    EXPECT_EQ(a.m_draws, b.m_draws);
                    EXPECT_EQ(a.m_draws, d.m_draws);
                    const auto same = [](const float4& p, const float4& q) {
                        // Compares by value, so 0 and -0 count as equal; the pinhole test below is
                        // stricter and compares the bits.
                        return p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
                    };
                    // The run without differentials is held only to the fields it still has to
                    // fill; its four differential vectors are left out of the comparison.
                    EXPECT_TRUE(perSample.m_screen.x == bare.m_screen.x && perSample.m_screen.y == bare.m_screen.y &&
                                perSample.m_near == bare.m_near && perSample.m_far == bare.m_far &&
                                same(perSample.m_origin, bare.m_origin) &&
                                same(perSample.m_direction, bare.m_direction))
                        << x << ", " << y;
                    EXPECT_TRUE(perSample.m_screen.x == shared.m_screen.x && perSample.m_screen.y == shared.m_screen.y &&
                                perSample.m_near == shared.m_near && perSample.m_far == shared.m_far &&
                                same(perSample.m_origin, shared.m_origin) &&
                                same(perSample.m_direction, shared.m_direction) &&
                                same(perSample.m_originX, shared.m_originX) &&
                                same(perSample.m_directionX, shared.m_directionX) &&
                                same(perSample.m_originY, shared.m_originY) &&
                                same(perSample.m_directionY, shared.m_directionY))
                        << x << ", " << y;
                }
        }
}

TEST(CameraSample, PinholeSetupMakesTheRaysOfTheFramePerSample)
{
    // A still pinhole camera makes its rays from constants set up once for
    // the pass; they must match, bit for bit, the rays and draws of the
    // frame built per sample, over sensor sizes, image shapes, flips,
    // jitter, cells, the pixel filter and with and without differentials.
    // Lens shift and tilt correction leave the pinhole path.
    ImageFilterSampler gaussian;
    ImageFilter g;
    g.m_type = IF_GAUSSIAN;
    g.setDefaultParams();
    gaussian.set(g, 16);
    struct Case
    {
        uint32_t type;
        int2 res;
        float2 sensor;
        uint8_t aa, xFlip, yFlip;
        uint32_t cells;
        bool filter, differentials;
        // A case that is to leave the pinhole path must set x to non-zero, since the check of
        // m_pinhole below looks at x alone.
        float4 shift, tilt;
    };
    const float4 none = {0.f, 0.f, 0.f, 0.f};
    const Case cases[] = {
        {CAMERA_PERSPECTIVE, {24, 12}, {-1.f, -1.f}, 1, 0, 1, 1, false, true, none, none},
        {CAMERA_PERSPECTIVE, {7, 5}, {0.036f, 0.024f}, 0, 1, 0, 3, false, true, none, none},
        {CAMERA_PERSPECTIVE, {512, 512}, {0.05f, -1.f}, 1, 0, 0, 2, false, false, none, none},
        {CAMERA_PERSPECTIVE, {64, 32}, {-1.f, -1.f}, 1, 1, 0, 1, false, true, none, none},
        {CAMERA_PERSPECTIVE, {33, 17}, {-1.f, 0.03f}, 1, 1, 1, 1, true, true, none, none},
        {9u, {16, 9}, {-1.f, -1.f}, 1, 0, 1, 1, false, true, none, none},
        {CAMERA_PERSPECTIVE, {16, 9}, {-1.f, -1.f}, 1, 0, 1, 1, false, true, {0.1f, -0.2f, 0.f, 0.f}, none},
        {CAMERA_PERSPECTIVE, {16, 9}, {-1.f, -1.f}, 1, 0, 1, 1, false, true, none, {0.2f, 0.1f, 0.f, 0.f}},
    };
    const auto same = [](const float4& p, const float4& q) {
        return std::memcmp(&p, &q, sizeof(float4)) == 0;
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << k.type << ", " << k.res.x << " x " << k.res.y << ", cells "
                                        << k.cells << (k.filter ? ", filter" : "")
                                        << (k.differentials ? ", differentials" : ""));
        Camera c = camSampleCamera(k.type, 37.f);
        c.m_data.m_translation = {0.3f, -0.2f, 1.f, 0.f};
        // Axes off the coordinate axes, so that every lane sums three terms.
        c.setLookAt({-0.7f, 0.4f, -2.1f, 0.f});
        c.m_data.m_sensorSize = k.sensor;
        c.setNear(0.125f);
        c.setFar(40.f);
        c.setLensShift(k.shift);
        c.setTiltCorrection(k.tilt);
        Option o = camSampleOptions();
        o.m_aa = k.aa;
        o.m_aaCellSize = k.cells;
        o.m_xFlip = k.xFlip;
        o.m_yFlip = k.yFlip;
        const ImageFilterSampler* filter = k.filter ? &gaussian : nullptr;
        const CameraFrame frame = makeCameraFrame(c, 0.f, k.res);
        // The setup is given a pointer to the frame, which is declared before it and so lives
        // longer.
        const CameraSetup setup(c, o, filter, k.res, &frame);
        for (int y : {0, k.res.y / 2, k.res.y - 1})
            for (int x : {0, k.res.x / 3, k.res.x - 1})
                for (int pass : {0, 4})
                {
                    // 0 and 0.99999994, the largest float below 1, are the two ends of the range a
                    // generator can return.
                    const std::vector<float> values = {0.3f, 0.7f, 0.1f, 0.9f, 0.0f, 0.99999994f};
                    CamSampleRng a(values), b(values);
                    CameraSample perSample, shared;
                    // The reference run gets a null frame, so it builds its own for each sample.
                    ASSERT_TRUE(generateCameraSample(c, o, filter, x, y, k.res, pass, 0.f, a, perSample, nullptr,
                                                     k.differentials));
                    ASSERT_TRUE(generateCameraSample(setup, x, y, pass, 0.f, b, shared, k.differentials));
                    EXPECT_EQ(a.m_draws, b.m_draws);
                    EXPECT_TRUE(std::memcmp(&perSample.m_screen, &shared.m_screen, sizeof(float2)) == 0 &&
                                std::memcmp(&perSample.m_near, &shared.m_near, sizeof(float)) == 0 &&
                                std::memcmp(&perSample.m_far, &shared.m_far, sizeof(float)) == 0 &&
                                same(perSample.m_origin, shared.m_origin) &&
                                same(perSample.m_direction, shared.m_direction) &&
                                same(perSample.m_originX, shared.m_originX) &&
                                same(perSample.m_directionX, shared.m_directionX) &&
                                same(perSample.m_originY, shared.m_originY) &&
                                same(perSample.m_directionY, shared.m_directionY))
                        << x << ", " << y << ", pass " << pass;
                }
        // Lens shift and tilt cases still had to give the same rays above; only the way to them
        // differs.
        EXPECT_EQ(setup.m_pinhole, k.shift.x == 0.f && k.tilt.x == 0.f);

        // The same samples in two steps, the rays of one to five at once
        // (a partly filled set of lanes, a full one, and one beyond it).
        EXPECT_EQ(batchesPinholeRays(setup, false), setup.m_pinhole);
        // Differential rays are made one sample at a time, so asking for them rules out the batch.
        EXPECT_FALSE(batchesPinholeRays(setup, true));
        if (!setup.m_pinhole) continue;
        for (int count = 1; count <= 5; ++count)
        {
            // Both arrays start zeroed, so the differential fields, which are not asked for here,
            // can be compared as well.
            std::array<CameraSample, 5> single{}, batch{};
            std::array<CameraSample*, 5> rays{};
            for (int i = 0; i < count; ++i)
            {
                std::vector<float> values = {0.3f, 0.7f, 0.1f, 0.9f, 0.0f, 0.99999994f};
                // Sample i starts at number i, so that the lanes hold different values and a
                // mix-up between them would show.
                std::rotate(values.begin(), values.begin() + i, values.end());
                CamSampleRng a(values), b(values);
                // In the 7 x 5 image these formulas give pixel (0, 2) for all i, so there the
                // samples differ by their numbers alone.
                const int x = (i * 7) % k.res.x, y = (i * 5 + 2) % k.res.y;
                ASSERT_TRUE(generateCameraSample(setup, x, y, 4, 0.f, a, single[i], false));
                // The first step draws all the numbers the sample needs, in the same order as the
                // single call. The second step takes no generator, so the counts can be compared
                // already here.
                drawPinholeSample(setup, x, y, 4, b, batch[i]);
                EXPECT_EQ(a.m_draws, b.m_draws);
                // The second step works through these pointers and completes the samples in place;
                // the entries from count on stay null.
                rays[i] = &batch[i];
            }
            pinholeRays(setup, rays.data(), count);
            for (int i = 0; i < count; ++i)
            {
                const CameraSample &p = single[i], &q = batch[i];
                EXPECT_TRUE(std::memcmp(&p.m_screen, &q.m_screen, sizeof(float2)) == 0 &&
                            std::memcmp(&p.m_near, &q.m_near, sizeof(float)) == 0 &&
                            std::memcmp(&p.m_far, &q.m_far, sizeof(float)) == 0 && same(p.m_origin, q.m_origin) &&
                            same(p.m_direction, q.m_direction) && same(p.m_originX, q.m_originX) &&
                            same(p.m_directionX, q.m_directionX) && same(p.m_originY, q.m_originY) &&
                            same(p.m_directionY, q.m_directionY))
                    << "sample " << i << " of " << count;
            }
        }
    }
}
