// Primary rays: the 8 x 8 slot swizzle, the progressive 4 x 4 start, the
// seven camera kinds against directions worked out by hand, the thin lens,
// the pixel-filter table, and the ray-generation kernel on PoCL against the
// same camera code built for the host.
#include "TarnelTestSupport.h"

#include <Camera/Camera.h>
#include <ClKernels/Camera.h>
#include <ImageFilter/ImageFilters.h>
#include <World/gpu/PixelFilterTable.h>
#include <World/gpu/PrimaryRaySetupFunc.h>
#include <World/gpu/WorldRTGpu.h>
#include <kvn/DeviceCL.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace
{
using Tarnel::CameraBlock;
using Tarnel::float2;
using Tarnel::float4;
using Tarnel::int2;
using Tarnel::gm::CameraFrame;
using Tarnel::gm::CameraRay;
using Tarnel::gm::Distribution1D_SampleContinuous1;
using Tarnel::gm::cameraFaceWidth;
using Tarnel::gm::cameraFilterSample;
using Tarnel::gm::cameraFilterType;
using Tarnel::gm::cameraFrameSet;
using Tarnel::gm::cameraGenerateRay;
using Tarnel::gm::cameraKind;
using Tarnel::gm::cameraLensPoint;
using Tarnel::gm::cameraProgressiveKeeps;
using Tarnel::gm::cameraRotateAbout;
using Tarnel::gm::cameraSwizzleSlot;

constexpr float kPrsPi = 3.14159265f;

// Divides by the length of x, y and z and sets w to 0, so whatever w a ray end carries does not
// matter. A zero vector would divide by zero and give NaNs; the fisheye corner, whose ray has no
// length, is therefore compared by its end points instead.
float4 prsNormalize(float4 v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l, 0.f};
}

// Compares x, y and z and ignores w, which also makes it fit for points: the pose test passes eye
// and look-at positions through it.
void prsExpectDir(const float4& got, const float4& want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

float4 prsDirection(const CameraRay& r) { return prsNormalize(r.to - r.from); }

// The engine camera's defaults: eye (0, 0, 3.5) looking along -z with +y up,
// so the frame is horizontal +x, up +y, view -z.
CameraBlock prsCamera(uint32_t kind, float fov)
{
    // The camera is a local object; its block is returned by value, so the caller may change the
    // copy freely.
    Tarnel::Camera camera;
    camera.m_data.m_isOrthographic = kind;
    camera.m_data.m_fov = fov;
    return camera.m_data;
}

// Takes a block through the steps a ray needs: kind, field of view, frame, ray. The shutter time
// is fixed at 0, so the pose test builds its frame itself. Pixel positions are floats, which lets
// tests aim between pixels; column and face stay 0 except in the cube map test, and a zero lens
// sample is the default.
CameraRay prsRay(const CameraBlock& cam, int2 res, float pi, float pj, float column = 0.f, int face = 0,
                 float4 lens = {0.f, 0.f, 0.f, 0.f})
{
    const int kind = cameraKind(cam.m_isOrthographic);
    // tanHalfFov gets the kind as stored in the block, while the frame and the ray get the value
    // mapped by cameraKind.
    const float tanFov = Tarnel::DefaultCameraSetupFunc::tanHalfFov(cam.m_isOrthographic, cam.m_fov);
    const CameraFrame frame = cameraFrameSet(&cam, 0.f, kind, res.x, res.y, tanFov);
    return cameraGenerateRay(&cam, &frame, kind, pi, pj, column, face, lens);
}

TEST(PrimaryRaySwizzle, TenWideTileStoresBlocksOfEightAndTwo)
{
    const int nx = 10, ny = 10;
    std::set<uint32_t> slots;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) slots.insert(cameraSwizzleSlot(x, y, nx, ny));
    // A hundred different slots with 99 as the largest mean that slots 0 to 99 are each used once:
    // no two pixels share a slot and no gap is left.
    ASSERT_EQ(slots.size(), 100u);
    EXPECT_EQ(*slots.rbegin(), 99u);

    struct Case
    {
        int x, y;
        uint32_t slot;
    };
    // Blocks follow each other row by row, and a clipped block is packed to its own width. The
    // block at x = 8 starts after the 64 slots of the first one, so (8, 1) is 64 + 1 * 2 + 0 = 66
    // and (9, 7) is 64 + 7 * 2 + 1 = 79. The bottom row then starts at 64 + 16 = 80.
    const Case cases[] = {
        {0, 0, 0},   {7, 0, 7},   {0, 1, 8},   {7, 7, 63}, // full block, rows of 8
        {8, 0, 64},  {9, 0, 65},  {8, 1, 66},  {9, 7, 79}, // last column: blocks 2 wide
        {0, 8, 80},  {7, 9, 95},                           // last row: blocks 2 high
        {8, 8, 96},  {9, 8, 97},  {8, 9, 98},  {9, 9, 99}, // the 2 x 2 corner
    };
    for (const Case& c : cases) EXPECT_EQ(cameraSwizzleSlot(c.x, c.y, nx, ny), c.slot) << c.x << "," << c.y;
    EXPECT_EQ(cameraSwizzleSlot(0, 0, 1, 1), 0u);
}

TEST(PrimaryRayProgressive, EachEarlyPassTakesOneSixteenth)
{
    const int w = 12, h = 8;
    // Holds the pass that took each pixel, -1 while none has. Finding anything but -1 later means
    // two passes took the same pixel.
    std::vector<int> passOf(w * h, -1);
    for (int p = 0; p < 16; ++p)
    {
        int kept = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (cameraProgressiveKeeps(i, j, p))
                {
                    ++kept;
                    EXPECT_EQ(passOf[i + j * w], -1);
                    passOf[i + j * w] = p;
                    // The pass number is the pixel's place in its 4 x 4 cell: pixel (6, 5) belongs
                    // to pass 2 + 4 * 1 = 6.
                    EXPECT_EQ(p, (i % 4) + 4 * (j % 4));
                }
        // Both sides of the frame are multiples of 4, so each pass takes exactly 96 / 16 = 6
        // pixels. Sixteen passes of 6 without a repeat cover the whole frame.
        EXPECT_EQ(kept, w * h / 16) << "pass " << p;
    }
    for (int full : {16, 17, 0xFFFF})
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) EXPECT_TRUE(cameraProgressiveKeeps(i, j, full));
}

TEST(PrimaryRayCamera, PerspectiveMatchesPinholeAndPlanes)
{
    const CameraBlock cam = prsCamera(0, 90.f);
    const int2 res = {8, 4};
    const float aspect = 2.f;
    for (float pi : {0.f, 3.f, 7.f, 2.25f})
        for (float pj : {0.f, 1.5f, 3.f, 0.f})
        {
            const CameraRay r = prsRay(cam, res, pi, pj);
            // Pinhole: image plane at distance 1, tan(45 deg) = 1.
            const float x = ((pi + 0.5f) / res.x * 2.f - 1.f) * aspect;
            // Pixel centres are half a pixel in: for pixel (0, 0) of 8 x 4, x = (0.125 - 1) * 2 =
            // -1.75 and y = 0.25 - 1 = -0.75.
            const float y = (pj + 0.5f) / res.y * 2.f - 1.f;
            prsExpectDir(prsDirection(r), prsNormalize({x, y, -1.f, 0.f}));
            // near and far are planes across the view axis.
            EXPECT_NEAR(r.from.z, 3.5f - cam.m_near, 1e-4f);
            EXPECT_NEAR(r.to.z, 3.5f - cam.m_far, 0.5f);
            // Differentials one pixel right and one up.
            const float xr = ((pi + 1.5f) / res.x * 2.f - 1.f) * aspect;
            const float yu = (pj + 1.5f) / res.y * 2.f - 1.f;
            // dirX is a full direction through the neighbouring pixel, not a difference. At pi = 7
            // that neighbour lies beyond the right edge, with xr = 2.25, so the position must not
            // be clamped to the frame.
            prsExpectDir(r.dirX, prsNormalize({xr, y, -1.f, 0.f}));
            prsExpectDir(r.dirY, prsNormalize({x, yu, -1.f, 0.f}));
        }
    // A lens shift of half the width moves the centre column to the edge.
    CameraBlock shifted = cam;
    shifted.m_lensShift = {0.5f, 0.f, 0.f, 0.f};
    // Position (3.5, 1.5) is the exact centre of the 8 x 4 image, where x and y are 0 without a
    // shift. Half a width then adds 0.5 * 2 * aspect = 2 to x.
    prsExpectDir(prsDirection(prsRay(shifted, res, 3.5f, 1.5f)), prsNormalize({aspect, 0.f, -1.f, 0.f}));
    // Unknown kinds render as perspective.
    EXPECT_EQ(cameraKind(7), CAM_KIND_PERSPECTIVE);
    EXPECT_EQ(cameraKind(0xFFFFFFFFu), CAM_KIND_PERSPECTIVE);
}

TEST(PrimaryRayCamera, OrthographicRaysAreParallel)
{
    CameraBlock cam = prsCamera(1, 30.f);
    cam.m_orthoWidth = 4.f;
    cam.m_orthoHeight = 2.f;
    const int2 res = {8, 4};
    for (const float2 p : {float2{0.f, 0.f}, float2{4.f, 2.f}, float2{7.f, 3.f}})
    {
        const CameraRay r = prsRay(cam, res, p.x, p.y);
        prsExpectDir(prsDirection(r), {0.f, 0.f, -1.f, 0.f});
        // Four units across 8 pixels give 0.5 per pixel. No half pixel is added here, unlike in
        // the perspective case: pixel 0 starts at -2, pixel 4 at 0 and pixel 7 at 1.5.
        EXPECT_NEAR(r.from.x, 0.5f * (p.x - 4.f), 1e-5f);
        EXPECT_NEAR(r.from.y, 0.5f * (p.y - 2.f), 1e-5f);
        EXPECT_NEAR(r.from.z, 3.5f - cam.m_near, 1e-5f);
        prsExpectDir(r.dirX, {0.f, 0.f, -1.f, 0.f});
    }
}

TEST(PrimaryRayCamera, LatLongCoversTheSphere)
{
    const CameraBlock cam = prsCamera(2, 30.f);
    const int2 res = {8, 4};
    struct Case
    {
        float pi, pj;
        float4 dir;
    };
    // Middle row (theta = 90 deg) is at pj = h - 1 - h / 2 = 1.
    const Case cases[] = {
        {4.f, 1.f, {0.f, 0.f, -1.f, 0.f}}, // centre column: the view
        {0.f, 1.f, {0.f, 0.f, 1.f, 0.f}},  // first column: behind
        {2.f, 1.f, {-1.f, 0.f, 0.f, 0.f}}, // a quarter: left
        {6.f, 1.f, {1.f, 0.f, 0.f, 0.f}},  // three quarters: right
        {4.f, 3.f, {0.f, 1.f, 0.f, 0.f}},  // top row: straight up
    };
    for (const Case& c : cases)
    {
        const CameraRay r = prsRay(cam, res, c.pi, c.pj);
        prsExpectDir(prsDirection(r), c.dir);
        // In this kind dirX is expected to equal the pixel's own direction, not that of the pixel
        // to the right.
        prsExpectDir(r.dirX, c.dir);
    }
}

TEST(PrimaryRayCamera, StereoLatLongSplitsRowsAndEyes)
{
    CameraBlock cam = prsCamera(3, 30.f);
    cam.m_ipd = 0.2f;
    const int2 res = {8, 8};
    // Each half is a panorama of height 4; row 1.5 of either half.
    const CameraRay lower = prsRay(cam, res, 4.f, 1.5f);
    const CameraRay upper = prsRay(cam, res, 4.f, 5.5f);
    // The row is counted from the top of its half, so theta = 180 * 1.5 / 4 = 67.5 degrees from
    // straight up, and the wanted direction is about (0, 0.383, -0.924). Row 5.5 is row 1.5 of the
    // upper half and must give the same angle.
    const float theta = kPrsPi * (4.f - 1.f - 1.5f) / 4.f;
    const float4 want = {0.f, std::cos(theta), -std::sin(theta), 0.f};
    prsExpectDir(prsDirection(lower), want);
    prsExpectDir(prsDirection(upper), want);
    // Looking ahead, the lower half's eye sits half the distance to the left.
    const float nearStep = cam.m_near;
    // The ray starts one near step along its direction, so that step is taken off to get back to
    // the eye. An eye distance of 0.2 puts each eye 0.1 from the middle.
    EXPECT_NEAR(lower.from.x - want.x * nearStep, -0.1f, 1e-5f);
    EXPECT_NEAR(upper.from.x - want.x * nearStep, 0.1f, 1e-5f);
}

TEST(PrimaryRayCamera, CubeMapFacesLookAlongTheSixAxes)
{
    const int face = 3;
    for (uint32_t kind : {4u, 5u})
    {
        const CameraBlock cam = prsCamera(kind, 30.f);
        // Faces lie side by side in one row: 18 x 3 pixels for six faces, 36 x 3 for twelve, where
        // the face index starts again after the sixth.
        const int2 res = {(kind == 4 ? 6 : 12) * face, face};
        const float4 axes[6] = {{1.f, 0.f, 0.f, 0.f}, {-1.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f},
                                {0.f, -1.f, 0.f, 0.f}, {0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, -1.f, 0.f}};
        for (int c = 0; c < (kind == 4 ? 6 : 12); ++c)
        {
            // Column 1 and row 1 are the middle of a 3 x 3 face once the half pixel is added: 1.5
            // / 3 = 0.5.
            const CameraRay centre = prsRay(cam, res, 0.f, 1.f, 1.f, c % 6);
            prsExpectDir(prsDirection(centre), axes[c % 6]);
            // The face edge is 45 degrees off its axis (a 90 degree field).
            const CameraRay edge = prsRay(cam, res, 0.f, 1.f, -0.5f, c % 6);
            // Column -0.5 plus the half pixel is 0, the very border of the face. The ray there
            // leans as far sideways as forward, so its cosine to the axis is 1 / sqrt(2).
            EXPECT_NEAR(dot3(prsDirection(edge), axes[c % 6]), std::sqrt(0.5f), 1e-5f);
        }
    }
    // In integers 5 / 6 is 0, so a frame narrower than six pixels needs the width raised to 1.
    EXPECT_EQ(cameraFaceWidth(CAM_KIND_CUBEMAP, 5), 1); // never zero
}

TEST(PrimaryRayCamera, FisheyeMapsRadiusToAngle)
{
    const CameraBlock cam = prsCamera(6, 30.f);
    const int2 res = {8, 8};
    prsExpectDir(prsDirection(prsRay(cam, res, 4.f, 4.f)), {0.f, 0.f, -1.f, 0.f});
    const float s = std::sqrt(0.5f);
    // Column 6 of 8 lies at 6 / 4 - 1 = 0.5 of the circle's radius. The angle grows evenly with
    // the radius, so the rim at 1 stands for 90 degrees.
    prsExpectDir(prsDirection(prsRay(cam, res, 6.f, 4.f)), {s, 0.f, -s, 0.f}); // r = 0.5: 45 degrees
    prsExpectDir(prsDirection(prsRay(cam, res, 4.f, 2.f)), {0.f, -s, -s, 0.f});
    // Outside the image circle: a ray of zero length at the eye.
    const CameraRay corner = prsRay(cam, res, 0.f, 0.f);
    // Corner (0, 0) maps to (-1, -1), a radius of about 1.41. Both ends are the eye itself,
    // without the near step, hence the exact comparison and the plain 3.5 in z.
    EXPECT_EQ(corner.from.x, corner.to.x);
    EXPECT_EQ(corner.from.z, corner.to.z);
    EXPECT_NEAR(corner.from.z, 3.5f, 1e-6f);
}

TEST(PrimaryRayCamera, PoseWithinTheShutterFollowsTheCamera)
{
    // The engine camera's own pose functions are the reference.
    Tarnel::Camera camera;
    camera.setQuaternion(float4{0.f, 1.f, 0.f, 0.f}, 0.3f);
    camera.m_data.m_linearMotion = {1.f, 0.5f, 0.f, 0.f};
    camera.m_data.m_angularMotion = {0.f, 1.f, 1.f, 0.8f};
    camera.m_data.m_scale = 1.5f;
    for (float t : {0.f, 0.25f, 1.f})
    {
        // Resolution and field of view are arbitrary here, since the checks below look at the pose
        // alone.
        const CameraFrame f = cameraFrameSet(&camera.m_data, t, 0, 8, 8, 1.f);
        prsExpectDir(f.eye, camera.getPos(t));
        prsExpectDir(f.lookAt, camera.getLookAt(t));
        const float4 up = camera.getUp(t);
        // The frame's up is made perpendicular to the view, while the camera's up may lean towards
        // it. Their dot product is then the sine of the angle between the camera's up and the
        // view, written as sqrt(1 - cos^2).
        EXPECT_NEAR(dot3(f.up, prsNormalize(up)), std::sqrt(1.f - std::pow(dot3(f.view, prsNormalize(up)), 2.f)),
                    1e-5f);
        EXPECT_NEAR(dot3(f.horizontal, up), 0.f, 1e-5f);
    }
}

TEST(PrimaryRayLens, PointsStayInsideTheAperture)
{
    // Zero blades stand for a round aperture. The step of 0.125 is exact in binary, so u1 and u2
    // really reach 1, the end where an off-by-one would show.
    for (int blades : {0, 3, 6})
        for (float u1 = 0.f; u1 <= 1.f; u1 += 0.125f)
            for (float u2 = 0.f; u2 <= 1.f; u2 += 0.125f)
                for (float u3 : {0.f, 0.3f, 0.999f, 1.f})
                {
                    const float2 p = cameraLensPoint(u1, u2, u3, blades);
                    ASSERT_LE(std::sqrt(p.x * p.x + p.y * p.y), 1.f + 1e-5f);
                    if (blades < 3) continue;
                    // Inside every edge of the regular polygon with a corner on +x.
                    for (int k = 0; k < blades; ++k)
                    {
                        // Edge k faces the direction halfway between two corners, and its distance
                        // from the centre is cos(pi / blades): 0.5 for a triangle, about 0.866 for
                        // a hexagon. A point is inside when its projection on each of these
                        // directions stays below that.
                        const float a = 2.f * kPrsPi * (k + 0.5f) / blades;
                        ASSERT_LE(p.x * std::cos(a) + p.y * std::sin(a), std::cos(kPrsPi / blades) + 1e-5f)
                            << blades << " " << u1 << " " << u2 << " " << u3;
                    }
                }
}

TEST(PrimaryRayLens, JitteredRaysMeetOnThePlaneOfFocus)
{
    for (float tiltDegrees : {0.f, 20.f})
    {
        CameraBlock cam = prsCamera(0, 40.f);
        cam.m_lensr = 0.2f;
        cam.m_nBlades = 5;
        cam.m_lensTilt = tiltDegrees;
        const int2 res = {8, 6};
        // The frame is built with the tangent of 20 degrees, half of the block's 40, so that it
        // agrees with the one prsRay makes.
        const CameraFrame frame = cameraFrameSet(&cam, 0.f, 0, res.x, res.y, std::tan(20.f * kPrsPi / 180.f));
        const float4 eye = frame.eye;
        // Where the pinhole ray of the pixel meets the plane of focus.
        CameraBlock pinhole = cam;
        // With radius 0 the ray leaves from the eye itself; the tilt is kept in the copy.
        pinhole.m_lensr = 0.f;
        const CameraRay centre = prsRay(pinhole, res, 2.f, 1.f);
        const float4 d0 = prsDirection(centre);
        const float4 focusView = cameraRotateAbout(frame.view, frame.horizontal, -frame.lensTilt);
        // The plane of focus crosses the view axis at focusDistance, and tilting its normal brings
        // it to focusDistance * cos(tilt) from the eye. Dividing by the cosine between the ray and
        // that normal gives the distance along the ray; without tilt this is focusDistance /
        // dot3(d0, view).
        const float t0 = frame.focusDistance * std::cos(frame.lensTilt) / dot3(d0, focusView);
        const float4 focus = eye + d0 * t0;
        for (const float4 u : {float4{0.1f, 0.2f, 0.7f, 0.f}, float4{0.9f, 0.6f, 0.1f, 0.f}})
        {
            const CameraRay r = prsRay(cam, res, 2.f, 1.f, 0.f, 0, u);
            const float4 d = prsDirection(r);
            const float4 lensPoint = r.from - d * (cam.m_near / dot3(d0, frame.view));
            // The start lies within the lens radius of the eye.
            const float4 off = lensPoint - eye;
            EXPECT_LE(std::sqrt(dot3(off, off)), cam.m_lensr + 1e-5f);
            // A lens sample that collapsed onto the eye would pass the focus check trivially, so
            // the start has to be visibly off centre.
            EXPECT_GT(std::sqrt(dot3(off, off)), 1e-4f);
            // And the ray passes the focus point of the pinhole ray.
            const float4 toFocus = focus - lensPoint;
            const float4 c = cross3(toFocus, d);
            // d has length 1, so the cross product's length is that of toFocus times the sine of
            // the angle between them. Scaling the bound by toFocus makes it a limit on the angle,
            // whatever the focus distance.
            EXPECT_LT(std::sqrt(dot3(c, c)), 1e-4f * std::sqrt(dot3(toFocus, toFocus)));
        }
    }
}

TEST(PrimaryRayFilter, TableSamplesLikeTheHostSampler)
{
    Tarnel::ImageFilter filter;
    filter.m_type = IF_GAUSSIAN;
    filter.setDefaultParams();
    filter.m_radius = 1.5f;
    Tarnel::ImageFilterSampler sampler;
    sampler.set(filter, Tarnel::kPixelFilterTableResolution);
    std::vector<uint8_t> bytes;
    Tarnel::packPixelFilterTable(sampler, bytes);
    ASSERT_EQ(bytes.size(), 8592u);
    const float* table = reinterpret_cast<const float*>(bytes.data());
    // The table mixes types: words 0 and 1 are read as integers, the filter type and the
    // resolution, and word 2 as a float, the radius.
    EXPECT_EQ(cameraFilterType(reinterpret_cast<const int*>(table)), IF_GAUSSIAN);
    EXPECT_EQ(reinterpret_cast<const int*>(table)[1], 32);
    EXPECT_EQ(table[2], 1.5f);
    for (float u : {0.f, 0.03f, 0.5f, 0.77f, 1.f})
        for (float v : {0.f, 0.2f, 0.5f, 0.99f, 1.f})
        {
            const float2 got = cameraFilterSample(table, u, v);
            const float2 want = sampler.draw(u, v);
            EXPECT_NEAR(got.x, want.x, 1e-6f);
            EXPECT_NEAR(got.y, want.y, 1e-6f);
            EXPECT_LE(std::fabs(got.x), 1.5f);
            EXPECT_LE(std::fabs(got.y), 1.5f);
        }
    // Radius 0 gives no offset.
    std::vector<uint8_t> zero = bytes;
    const float r0 = 0.f;
    // Byte 8 is word 2, the radius. Changing it alone, with the rest of the table as packed, shows
    // that the sampler takes the radius from the table when it draws.
    std::memcpy(zero.data() + 8, &r0, 4);
    const float2 none = cameraFilterSample(reinterpret_cast<const float*>(zero.data()), 0.3f, 0.8f);
    EXPECT_EQ(none.x, 0.f);
    EXPECT_EQ(none.y, 0.f);
}

TEST(PrimaryRayFilter, InversionSkipsEmptyCells)
{
    // Three cells, the middle one empty.
    const float cdf[4] = {0.f, 0.5f, 0.5f, 1.f};
    struct Case
    {
        float u, want;
        int cell;
    };
    // For u = 0.25 the draw is halfway through cell 0, so (0 + 0.5) / 3 = 1/6. At u = 0.5 the
    // empty cell shares its bounds and has no width to divide by, so the draw must go to the start
    // of cell 2, at 2/3. Values outside 0 to 1 are clamped, and u = 1 stays in cell 2 instead of
    // running past the end.
    const Case cases[] = {{-1.f, 0.f, 0}, {0.f, 0.f, 0}, {0.25f, 1.f / 6.f, 0}, {0.5f, 2.f / 3.f, 2},
                          {0.75f, 5.f / 6.f, 2}, {1.f, 1.f, 2}, {2.f, 1.f, 2}};
    for (const Case& c : cases)
    {
        // Starts at an index no cell has, so a call that left it unset would fail the check.
        int cell = -1;
        EXPECT_NEAR(Distribution1D_SampleContinuous1(cdf, 3, c.u, &cell), c.want, 1e-6f) << c.u;
        EXPECT_EQ(cell, c.cell) << c.u;
    }
}

TEST(PrimaryRaySetup, DefinesAndFieldOfView)
{
    using Tarnel::DefaultCameraSetupFunc;
    // Ordered by kind: the loop uses the kind number as the index.
    const char* names[] = {"TN_CAM_P=", "TN_CAM_O=", "TN_CAM_L=", "TN_CAM_LS=", "TN_CAM_CB=", "TN_CAM_CBS=",
                           "TN_CAM_FISHEYE="};
    for (uint32_t k = 0; k < 7; ++k) EXPECT_NE(std::strstr(DefaultCameraSetupFunc::cameraDefine(k), names[k]), nullptr);
    // A kind past the last falls back to the perspective define, and the text keeps its leading %s
    // for the caller to fill in.
    EXPECT_STREQ(DefaultCameraSetupFunc::cameraDefine(9), "%s -D TN_CAM_P=1");
    // Cube faces span 90 degrees whatever field of view is passed: tan(45) = 1, where 30 degrees
    // would give about 0.268.
    EXPECT_EQ(DefaultCameraSetupFunc::tanHalfFov(4, 30.f), 1.f);
    EXPECT_EQ(DefaultCameraSetupFunc::tanHalfFov(5, 30.f), 1.f);
    EXPECT_FLOAT_EQ(DefaultCameraSetupFunc::tanHalfFov(0, 90.f), 1.f);
}
} // namespace
