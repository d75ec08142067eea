/*
 * Turns a pixel and a pass number into a camera ray with its clipping distances. A CameraSetup
 * holds what is constant for a pass; placeSample draws the jitter, and the ray then comes from the
 * inlined pinhole path or from modelRay, which switches on the camera type and applies the lens.
 * With a prebuilt frame the camera counts as still, otherwise each sample poses a frame at its own
 * time. drawPinholeSample and pinholeRays split the pinhole path into drawing and batched ray
 * building, and must keep its random draws and its arithmetic.
 */
#include "World/cpu/CameraSample.h"

#include "Camera/Camera.h"
#include "ImageFilter/ImageFilters.h"
#include "Math/VectorMath.h"
#include "RayCast/RayVector.h"
#include "EngineBase/Option.h"
#include "Sampling/RandomNumberGenBase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include <xmmintrin.h>

namespace Tarnel::RtEmbreePtImpl
{
namespace
{
using RayVector::kPi;
using RayVector::normalizeOrKeep;

bool isCubeMap(uint32_t type) { return type == CAMERA_CUBEMAP || type == CAMERA_CUBEMAP_STEREO; }

// Each cube face spans 90 degrees whatever the camera's own setting, since six such faces cover
// the sphere.
float fieldOfView(const Camera& camera, uint32_t type) { return isCubeMap(type) ? 90.f : camera.getFov(); }

// The side of the stratification grid; values below 1 count as 1.
int cellSize(const Option& options)
{
    const uint32_t n = options.m_aaCellSize;
    // The upper limit is the largest int; a bigger unsigned value would turn negative in the
    // conversion.
    return n < 1 || n > 0x7FFFFFFFu ? 1 : static_cast<int>(n);
}

// Position of u inside cell (k mod n, (k div n) mod n) of the n x n grid, in [0, 1).
float2 inCell(float2 u, int pass, int n)
{
    // Passes walk the grid row by row and start again after n * n of them. With n = 4, pass 6
    // falls in cell (2, 1), so u = (0.5, 0.5) becomes (0.625, 0.375). A negative pass uses the
    // first cell.
    const int k = pass < 0 ? 0 : pass;
    return {(u.x + static_cast<float>(k % n)) / static_cast<float>(n),
            (u.y + static_cast<float>((k / n) % n)) / static_cast<float>(n)};
}

// Anti-aliasing offset in pixels; every pair the enabled methods need is
// drawn even when a later method replaces its value.
float2 pixelOffset(const CameraSetup& setup, int pass, RandomNumberGenBase& gen)
{
    float2 o = {0.f, 0.f};
    if (setup.m_aa)
    {
        const float2 u = gen.draw2d();
        // Centred on zero, because the perspective rays add the half pixel themselves: an offset
        // of 0 there means the pixel's centre.
        o = {u.x - 0.5f, u.y - 0.5f};
    }
    const int n = setup.m_cells;
    if (n > 1)
    {
        const float2 c = inCell(gen.draw2d(), pass, n);
        o = {c.x - 0.5f, c.y - 0.5f};
    }
    if (setup.m_filter != nullptr)
    {
        const float2 u = gen.draw2d();
        o = setup.m_filter->draw(u.x, u.y);
    }
    return o;
}

// The frame turned to face f (0..5) of a cube map: +-hol, +-up, +-view.
RayCastUtils::CameraInfo cubeFace(RayCastUtils::CameraInfo info, int f, int faceWidth, int height)
{
    const float4 v = info.forward, h = info.right, u = info.up;
    // Faces come in pairs along right, up and forward, with odd ones reversed: f = 3 has axis 1
    // and looks along -up. The last pair begins with the backward view, so it is f = 5 that looks
    // along forward.
    const int axis = f / 2;
    const bool negative = (f % 2) != 0;
    float4 view, hol, up = u;
    if (axis == 0)
        view = h, hol = v;
    else if (axis == 1)
    {
        view = u;
        hol = negative ? -1.f * h : h;
        up = negative ? -1.f * v : v;
    }
    else
        view = -1.f * v, hol = h;
    // For the odd vertical face this undoes the negation of hol above, so both vertical faces keep
    // the same right axis and differ in view and up.
    if (negative) view = -1.f * view, hol = -1.f * hol;
    info.forward = view;
    // The right axis is no longer a unit vector when the face is not square: a face 512 wide and
    // 1024 high gets a length of 2.
    info.right = hol * (static_cast<float>(height) / static_cast<float>(faceWidth));
    info.up = up;
    return info;
}

void setSingleRay(CameraSample& s, const float4& origin, const float4& direction)
{
    // The differential rays start as copies of the main one, so a model that builds no neighbours
    // leaves them with zero difference.
    s.m_origin = s.m_originX = s.m_originY = origin;
    s.m_direction = s.m_directionX = s.m_directionY = direction;
}

// The perspective ray of a pinhole setup: the same numbers as perspectiveRay
// without lens shift and tilt correction, from the constants of the pass.
[[gnu::always_inline]] inline void pinholeRay(const CameraSetup& p, bool differentials, CameraSample& s)
{
    const RayCastUtils::CameraInfo& frame = p.m_frame.m_info;
    const float sx = s.m_screen.x, sy = s.m_screen.y;
    // The sensor position (s + 0.5) / size - 0.5, the division taken as the
    // product where that is exact: it starts the chain of steps to the ray.
    const bool exact = p.m_exactInverseSize.x != 0.f;
    const float xp = (exact ? (sx + 0.5f) * p.m_exactInverseSize.x : (sx + 0.5f) / p.m_size.x) - 0.5f;
    const float yp = (exact ? (sy + 0.5f) * p.m_exactInverseSize.y : (sy + 0.5f) / p.m_size.y) - 0.5f;
    const float4 across = (xp * frame.right) * p.m_sensor.x;
    const float4 down = (yp * frame.up) * p.m_sensor.y;
    const float4 d = normalizeOrKeep(across + down + p.m_focalForward);
    // c is the cosine between the ray and the viewing axis. The clipping planes stand across the
    // axis, so a slanted ray travels further to reach them: a near distance of 1 with c = 0.5
    // becomes 2.
    const float c = dot3(d, frame.forward);
    s.m_near = p.m_near / c;
    s.m_far = p.m_far / c;
    // The origin is moved onto the near plane, while m_near and m_far remain distances from the
    // camera position and not from this origin.
    setSingleRay(s, p.m_frame.m_pos + s.m_near * d, d);
    if (!differentials) return;
    // The neighbours lie one pixel further in x and in y. Each reuses the term of the axis that
    // does not change, and both keep the main ray's origin.
    const float xp1 = ((sx + 1.f) + 0.5f) / p.m_size.x - 0.5f;
    const float yp1 = ((sy + 1.f) + 0.5f) / p.m_size.y - 0.5f;
    s.m_directionX = normalizeOrKeep((xp1 * frame.right) * p.m_sensor.x + down + p.m_focalForward);
    s.m_directionY = normalizeOrKeep(across + (yp1 * frame.up) * p.m_sensor.y + p.m_focalForward);
}

void perspectiveRay(const Camera& camera, const RayCastUtils::CameraInfo& frame, const float4& pos,
                    bool differentials, CameraSample& s)
{
    const float sx = s.m_screen.x, sy = s.m_screen.y;
    const float4 shift = camera.getLensShift();
    float4 d, dx{}, dy{};
    // Tilt correction is read only without a lens shift. A shifted camera takes its direction from
    // the shift function, and its differential rays equal the main one.
    if (shift.x == 0.f && shift.y == 0.f)
    {
        d = RayCastUtils::generatePrimaryRayDirection(sx, sy, frame);
        const float4 tilt = camera.getTiltCorrection();
        if (tilt.x != 0.f || tilt.y != 0.f)
        {
            // X, Y and Z describe a point on a focal plane tilted about its centre. With tilt.x =
            // 0.75 and tilt.y = 0 the root is 1.25, so a point 1 unit to the right moves to X =
            // 0.8 and comes 0.6 nearer, still 1 unit from the plane's centre.
            const float X = frame.pixelSizeX * (sx + 0.5f - static_cast<float>(frame.size.x) / 2.f) *
                            frame.focusDistance / std::sqrt(1.f + tilt.x * tilt.x);
            const float Y = frame.pixelSizeY * (sy + 0.5f - static_cast<float>(frame.size.y) / 2.f) *
                            frame.focusDistance / std::sqrt(1.f + tilt.y * tilt.y);
            const float Z = frame.focusDistance - (tilt.x * X + tilt.y * Y);
            d = normalizeOrKeep(X * frame.right + Y * frame.up + Z * frame.forward);
        }
        if (differentials)
        {
            dx = RayCastUtils::generatePrimaryRayDirection(sx + 1.f, sy, frame);
            dy = RayCastUtils::generatePrimaryRayDirection(sx, sy + 1.f, frame);
        }
    }
    else
    {
        d = RayCastUtils::generatePrimaryRayDirectionWithLensShift(sx, sy, shift, frame);
        dx = dy = d;
    }
    d = normalizeOrKeep(d);
    // Clipping distances measured along the view axis (the frame's forward
    // axis is the normalised lookAt - pos of the same pose).
    const float c = dot3(d, frame.forward);
    s.m_near = camera.getNear() / c;
    s.m_far = camera.getFar() / c;
    setSingleRay(s, pos + s.m_near * d, d);
    if (!differentials) return;
    s.m_directionX = normalizeOrKeep(dx);
    s.m_directionY = normalizeOrKeep(dy);
}

void orthographicRay(const Camera& camera, const RayCastUtils::CameraInfo& frame, const float4& pos, int2 res,
                     bool differentials, CameraSample& s)
{
    // The world size of one pixel: a width of 10 over 1000 pixels gives 0.01.
    const float px = camera.getOrthoWidth() / static_cast<float>(res.x);
    const float py = camera.getOrthoHeight() / static_cast<float>(res.y);
    const auto offset = [&](float u, float v) {
        return frame.right * (px * (u - static_cast<float>(frame.size.x) / 2.f)) +
               frame.up * (py * (v - static_cast<float>(frame.size.y) / 2.f));
    };
    // The rays run along the viewing axis, so near and far need no division by a cosine and the
    // values modelRay stored beforehand stay as they are.
    const float4 d = normalizeOrKeep(frame.forward);
    const float4 nearOffset = camera.getNear() * d;
    const float sx = s.m_screen.x, sy = s.m_screen.y;
    setSingleRay(s, pos + offset(sx, sy) + nearOffset, d);
    if (!differentials) return;
    // Parallel rays differ in origin, not in direction, so here the neighbours move their origins
    // by one pixel.
    s.m_originX = pos + offset(sx + 1.f, sy) + nearOffset;
    s.m_originY = pos + offset(sx, sy + 1.f) + nearOffset;
}

void latLongStereoRay(const Camera& camera, RayCastUtils::CameraInfo frame, const float4& pos, CameraSample& s)
{
    const float sx = s.m_screen.x, sy = s.m_screen.y;
    const float h = static_cast<float>(frame.size.y) * 0.5f;
    // The second eye's rows are brought back to the range of the first: in an image 2000 high, row
    // 1500 becomes row 500 and the eye offset below changes sign.
    const float y = sy > h ? sy - h : sy;
    // Each eye's half of the image is a full panorama.
    frame.size.y = static_cast<int>(h);
    const float4 d = normalizeOrKeep(RayCastUtils::generatePrimaryEnvRayDirection(sx, y, frame));
    frame.size.y = 2 * static_cast<int>(h);
    // p runs from -pi at the left edge through 0 in the middle to pi at the right. The origin
    // moves with it on a circle of radius |e| in the plane of forward and right: p = 0 shifts it
    // by -e along right.
    const float p = 2.f * kPi * sx / static_cast<float>(frame.size.x) - kPi;
    float e = camera.getIpd() * 0.5f;
    if (sy > static_cast<float>(frame.size.y) * 0.5f) e = -e;
    setSingleRay(s, pos + (e * std::sin(p)) * frame.forward - (e * std::cos(p)) * frame.right + camera.getNear() * d,
                 d);
}

// False outside the image circle.
bool fisheyeRay(const RayCastUtils::CameraInfo& frame, const float4& pos, int2 res, CameraSample& s)
{
    const float u = 2.f * (s.m_screen.x / static_cast<float>(res.x) - 0.5f);
    const float v = 2.f * (s.m_screen.y / static_cast<float>(res.y) - 0.5f);
    const float r2 = u * u + v * v;
    // Written as a negation so that a NaN radius is refused too.
    if (!(r2 < 1.f)) return false;
    const float phi = std::atan2(v, u);
    // The angle from the axis grows linearly with the radius: half way out is 45 degrees and the
    // rim is 90, so the circle covers the half space ahead.
    const float theta = std::sqrt(r2) * kPi / 2.f;
    const float st = std::sin(theta);
    setSingleRay(s, pos,
                 normalizeOrKeep((st * std::cos(phi)) * frame.right + (st * std::sin(phi)) * frame.up +
                                 std::cos(theta) * frame.forward));
    return true;
}
} // namespace

int cameraFaceWidth(uint32_t type, int width)
{
    // The strip holds 6 faces, or 12 in stereo, so a width of 6144 gives faces of 1024 or 512. The
    // lower bound of 1 matters because modelRay divides by the face width.
    if (type == CAMERA_CUBEMAP) return std::max(1, width / 6);
    if (type == CAMERA_CUBEMAP_STEREO) return std::max(1, width / 12);
    return width;
}

namespace
{
// The parts of the frame that stay while the camera moves: the pixel size
// at unit distance, the face size and the sensor.
RayCastUtils::CameraInfo fixedFrameParts(const Camera& camera, int2 resolution)
{
    const uint32_t type = camera.m_data.m_isOrthographic;
    RayCastUtils::CameraInfo info{};
    const float phi = kPi * fieldOfView(camera, type) / 180.f;
    // Both pixel sizes come from the height, which makes pixels square: a field of 90 degrees over
    // 1000 rows gives 2 * tan(45 degrees) / 1000 = 0.002.
    info.pixelSizeX = info.pixelSizeY = 2.f * std::tan(phi / 2.f) / static_cast<float>(resolution.y);
    info.size = {cameraFaceWidth(type, resolution.x), resolution.y};
    info.sensorWidth = camera.m_data.m_sensorSize.x;
    info.sensorHeight = camera.m_data.m_sensorSize.y;
    return info;
}

// The frame at shutter time t from its fixed parts: the pose, the axes and
// the focus distance.
CameraFrame posedFrame(const Camera& camera, float t, const RayCastUtils::CameraInfo& fixed)
{
    CameraFrame f;
    f.m_pos = camera.getPos(t);
    f.m_lookAt = camera.getLookAt(t);
    f.m_time = t;
    RayCastUtils::CameraInfo& info = f.m_info;
    info = fixed;
    info.forward = normalizeOrKeep(f.m_lookAt - f.m_pos);
    // The order matters: right needs forward, and up is then rebuilt from both, so the axes stand
    // at right angles even when the camera's own up vector leans. A zero cross product is kept as
    // zero by normalizeOrKeep.
    info.right = normalizeOrKeep(cross3(info.forward, camera.getUp(t)));
    info.up = normalizeOrKeep(cross3(info.right, info.forward));
    // The look-at point also sets the focus, so moving it along the view changes the focus
    // distance without changing the axes.
    info.focusDistance = length3(f.m_lookAt - f.m_pos);
    return f;
}
} // namespace

RayCastUtils::CameraInfo buildCameraFrame(const Camera& camera, float t, int2 resolution)
{
    return posedFrame(camera, t, fixedFrameParts(camera, resolution)).m_info;
}

// A setup given this frame uses it for every sample whatever its time, so it suits only a camera
// whose pose does not change between the samples.
CameraFrame makeCameraFrame(const Camera& camera, float t, int2 resolution)
{
    return posedFrame(camera, t, fixedFrameParts(camera, resolution));
}

namespace
{
// Every model but the pinhole, which generateCameraSample runs inline: kept
// apart so that the pinhole's path does not set up this one's frame.
[[gnu::noinline]] bool modelRay(const CameraSetup& setup, int x, int pass, float t, float2 o,
                                RandomNumberGenBase& generator, CameraSample& out, bool differentials)
{
    const Camera& camera = *setup.m_camera;
    const int2 resolution = setup.m_resolution;
    const int height = resolution.y;
    // Set before the switch because only the perspective model replaces them with distances along
    // its slanted ray.
    out.m_near = setup.m_near;
    out.m_far = setup.m_far;

    std::optional<CameraFrame> built;
    // setup.m_frame holds just the fixed parts in this case. The optional lives to the end of the
    // function because cf refers into it.
    if (!setup.m_still) built.emplace(posedFrame(camera, t, setup.m_frame.m_info));
    const CameraFrame& cf = setup.m_still ? setup.m_frame : *built;
    const RayCastUtils::CameraInfo& frame = cf.m_info;
    const float4 pos = cf.m_pos;
    const float4 lookAt = cf.m_lookAt;
    const float cameraNear = setup.m_near;
    switch (setup.m_type)
    {
    case CAMERA_ORTHOGRAPHIC:
        orthographicRay(camera, frame, pos, resolution, differentials, out);
        break;
    case CAMERA_LATLONG:
    {
        const float4 d = normalizeOrKeep(
            RayCastUtils::generatePrimaryEnvRayDirection(out.m_screen.x, out.m_screen.y, frame));
        setSingleRay(out, pos + cameraNear * d, d);
        break;
    }
    case CAMERA_LATLONG_STEREO:
        latLongStereoRay(camera, frame, pos, out);
        break;
    case CAMERA_CUBEMAP:
    case CAMERA_CUBEMAP_STEREO:
    {
        const int w = frame.size.x;
        const int column = x < 0 ? 0 : x;
        // The face is chosen from the unflipped column, so the flip mirrors inside a face and
        // leaves the order of faces alone. With w = 512, x = 1300 is column 276 of face 2, or 235
        // when flipped without jitter.
        float lx = static_cast<float>(column % w) + o.x;
        if (setup.m_xFlip) lx = static_cast<float>(w - 1) - lx;
        const RayCastUtils::CameraInfo face = cubeFace(frame, (column / w) % 6, w, height);
        const float4 d = normalizeOrKeep(RayCastUtils::generatePrimaryRayDirection(lx, out.m_screen.y, face));
        setSingleRay(out, pos + cameraNear * d, d);
        break;
    }
    case CAMERA_FISHEYE:
        // Leaving here also passes over the lens draw and the number generateCameraSample skips,
        // so a sample outside the circle takes fewer random numbers.
        if (!fisheyeRay(frame, pos, resolution, out)) return false;
        break;
    default:
        // Perspective cameras arrive here when they move or have a lens, a lens shift or a tilt
        // correction; the others take pinholeRay.
        perspectiveRay(camera, frame, pos, differentials, out);
        break;
    }

    // Thin lens; the differential rays keep the pinhole.
    if (setup.m_lens)
    {
        // The lens point is drawn after the pixel jitter. With a grid it falls in the same cell as
        // the grid's pixel offset, since both are chosen by pass.
        float2 u = generator.draw2d();
        const int n = setup.m_cells;
        if (n >= 2) u = inCell(u, pass, n);
        if (camera.getLensTilt() != 0.f)
            RayCastUtils::jitterOnTiltLens(out.m_origin, out.m_direction, frame, pos, lookAt, out.m_near, out.m_far,
                                           camera.getLensr(), u, camera.getNBlades(), camera.getLensTiltInRad(),
                                           &generator);
        else
            RayCastUtils::jitterOnLens(out.m_origin, out.m_direction, frame, pos, lookAt, out.m_near, out.m_far,
                                       camera.getLensr(), u, camera.getNBlades(), &generator);
    }
    return true;
}
} // namespace

// A filter of type 0 is stored as null so that pixelOffset need only test the pointer. The camera
// and filter are kept by pointer and must outlive the setup. The initialiser of m_lens reads
// m_type, so m_type has to be declared before it.
CameraSetup::CameraSetup(const Camera& camera, const Option& options, const ImageFilterSampler* filter,
                         int2 resolution, const CameraFrame* frame)
    : m_camera(&camera),
      m_filter(filter != nullptr && filter->getFilter().m_type != 0 ? filter : nullptr), m_resolution(resolution),
      m_type(camera.m_data.m_isOrthographic), m_cells(cellSize(options)), m_aa(options.m_aa != 0),
      m_xFlip(options.m_xFlip != 0), m_yFlip(options.m_yFlip != 0),
      m_lens(camera.getLensr() > 0.f && fieldOfView(camera, m_type) != 360.f), m_still(frame != nullptr),
      m_pinhole(false), m_near(camera.getNear()), m_far(camera.getFar())
{
    // Without a frame m_pinhole stays false, so each sample goes through modelRay, which adds the
    // pose for its own time.
    if (!m_still)
    {
        m_frame.m_info = fixedFrameParts(camera, resolution);
        return;
    }
    m_frame = *frame;
    // Unlisted camera types are perspective.
    const bool perspective = m_type == CAMERA_PERSPECTIVE || m_type > CAMERA_FISHEYE;
    const float4 shift = camera.getLensShift();
    const float4 tilt = camera.getTiltCorrection();
    m_pinhole = perspective && !m_lens && shift.x == 0.f && shift.y == 0.f && tilt.x == 0.f && tilt.y == 0.f;
    if (!m_pinhole) return;
    const RayCastUtils::CameraInfo& info = m_frame.m_info;
    const RayCastUtils::PerspectiveSensor sensor = RayCastUtils::perspectiveSensor(info);
    m_size = {static_cast<float>(info.size.x), static_cast<float>(info.size.y)};
    // The inverse of a power of two has no rounding error, so multiplying by it gives the same
    // bits as dividing: 1/512 is exact, 1/640 is not. Both sides must qualify, because the ray
    // code tests only the x value for both axes.
    if (info.size.x > 0 && info.size.y > 0 && std::has_single_bit(static_cast<uint32_t>(info.size.x)) &&
        std::has_single_bit(static_cast<uint32_t>(info.size.y)))
        m_exactInverseSize = {1.f / m_size.x, 1.f / m_size.y};
    m_sensor = {sensor.width, sensor.height};
    m_focalForward = sensor.focal * info.forward;
}

namespace
{
// The jitter of the sample and its image position (after the flips).
[[gnu::always_inline]] inline float2 placeSample(const CameraSetup& setup, int x, int y, int pass,
                                                 RandomNumberGenBase& generator, CameraSample& out)
{
    // The index is flipped before the offset is added, so the jitter keeps its direction: in an
    // image 100 wide, x = 10 becomes 89 + o.x. The offset is returned as well because cube maps
    // build their position inside the face from it.
    const float2 o = pixelOffset(setup, pass, generator);
    const int width = setup.m_resolution.x, height = setup.m_resolution.y;
    out.m_screen = {static_cast<float>(setup.m_xFlip ? width - 1 - x : x) + o.x,
                    static_cast<float>(setup.m_yFlip ? height - 1 - y : y) + o.y};
    return o;
}

// Four lanes of the samples' values, the first sample's repeated past count.
template <typename Read>
__m128 lanes(CameraSample* const* samples, int count, Read read)
{
    // Entries past count are never read. Their lanes repeat the first sample, and the final loop
    // of pinholeRays drops the results.
    const float a = read(*samples[0]);
    return _mm_setr_ps(a, count > 1 ? read(*samples[1]) : a, count > 2 ? read(*samples[2]) : a,
                       count > 3 ? read(*samples[3]) : a);
}

// Vectors of four samples by component: x, y, z and w in one register each,
// a sample per lane.
struct Rows
{
    __m128 c[4];
};
} // namespace

// Differential rays are left to pinholeRay, as the batch computes one direction per sample and
// copies it into the differential fields.
bool batchesPinholeRays(const CameraSetup& setup, bool differentials) { return setup.m_pinhole && !differentials; }

void drawPinholeSample(const CameraSetup& setup, int x, int y, int pass, RandomNumberGenBase& generator,
                       CameraSample& out)
{
    // Takes the same numbers in the same order as generateCameraSample does for a pinhole, the
    // skipped one included, so the generator ends in the same state. Only m_screen is filled;
    // pinholeRays has to follow.
    placeSample(setup, x, y, pass, generator, out);
    generator.draw();
}

void pinholeRays(const CameraSetup& p, CameraSample* const* samples, int count)
{
    if (count <= 0) return;
    // Longer lists are cut into groups of four: 10 samples run as 4, 4 and 2.
    if (count > 4)
    {
        pinholeRays(p, samples, 4);
        pinholeRays(p, samples + 4, count - 4);
        return;
    }
    // pinholeRay's steps, operation for operation, with one sample in each
    // lane and one register per component: the same products, sums in the
    // same order, correctly rounded square roots and quotients.
    const RayCastUtils::CameraInfo& frame = p.m_frame.m_info;
    const __m128 half = _mm_set1_ps(0.5f);
    // The half pixel is already inside sx and sy here, unlike in pinholeRay, where it is added in
    // the quotient.
    const __m128 sx = _mm_add_ps(lanes(samples, count, [](const CameraSample& s) { return s.m_screen.x; }), half);
    const __m128 sy = _mm_add_ps(lanes(samples, count, [](const CameraSample& s) { return s.m_screen.y; }), half);
    const bool exact = p.m_exactInverseSize.x != 0.f;
    const __m128 xp = _mm_sub_ps(exact ? _mm_mul_ps(sx, _mm_set1_ps(p.m_exactInverseSize.x))
                                       : _mm_div_ps(sx, _mm_set1_ps(p.m_size.x)),
                                 half);
    const __m128 yp = _mm_sub_ps(exact ? _mm_mul_ps(sy, _mm_set1_ps(p.m_exactInverseSize.y))
                                       : _mm_div_ps(sy, _mm_set1_ps(p.m_size.y)),
                                 half);
    const __m128 sensorX = _mm_set1_ps(p.m_sensor.x), sensorY = _mm_set1_ps(p.m_sensor.y);
    Rows v;
    for (int k = 0; k < 4; ++k)
    {
        // ((xp right) sensor.x + (yp up) sensor.y) + focal forward
        const __m128 across = _mm_mul_ps(_mm_mul_ps(xp, _mm_set1_ps(frame.right[k])), sensorX);
        const __m128 down = _mm_mul_ps(_mm_mul_ps(yp, _mm_set1_ps(frame.up[k])), sensorY);
        v.c[k] = _mm_add_ps(_mm_add_ps(across, down), _mm_set1_ps(p.m_focalForward[k]));
    }
    // normalizeOrKeep: every component over the length where it is positive.
    const __m128 length = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.c[0], v.c[0]), _mm_mul_ps(v.c[1], v.c[1])), _mm_mul_ps(v.c[2], v.c[2])));
    // The mask is all ones where the length is positive. Other lanes take the undivided vector,
    // and their quotient by zero is masked away.
    const __m128 positive = _mm_cmpgt_ps(length, _mm_setzero_ps());
    Rows d;
    for (int k = 0; k < 4; ++k)
        d.c[k] = _mm_or_ps(_mm_and_ps(positive, _mm_div_ps(v.c[k], length)), _mm_andnot_ps(positive, v.c[k]));
    const __m128 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d.c[0], _mm_set1_ps(frame.forward.x)),
                                           _mm_mul_ps(d.c[1], _mm_set1_ps(frame.forward.y))),
                                _mm_mul_ps(d.c[2], _mm_set1_ps(frame.forward.z)));
    const __m128 nearT = _mm_div_ps(_mm_set1_ps(p.m_near), c);
    const __m128 farT = _mm_div_ps(_mm_set1_ps(p.m_far), c);
    Rows o;
    for (int k = 0; k < 4; ++k) o.c[k] = _mm_add_ps(_mm_set1_ps(p.m_frame.m_pos[k]), _mm_mul_ps(d.c[k], nearT));
    // Until here a register held one component of four samples; afterwards c[i] is the whole
    // vector of sample i, ready to be stored at once.
    _MM_TRANSPOSE4_PS(d.c[0], d.c[1], d.c[2], d.c[3]);
    _MM_TRANSPOSE4_PS(o.c[0], o.c[1], o.c[2], o.c[3]);
    alignas(16) float nears[4], fars[4];
    _mm_store_ps(nears, nearT);
    _mm_store_ps(fars, farT);
    for (int i = 0; i < count; ++i)
    {
        CameraSample& s = *samples[i];
        s.m_near = nears[i];
        s.m_far = fars[i];
        // Each aligned store writes four floats starting at x, so the vectors of CameraSample must
        // lie on 16-byte boundaries with x, y, z and w in sequence.
        _mm_store_ps(&s.m_origin.x, o.c[i]);
        _mm_store_ps(&s.m_originX.x, o.c[i]);
        _mm_store_ps(&s.m_originY.x, o.c[i]);
        _mm_store_ps(&s.m_direction.x, d.c[i]);
        _mm_store_ps(&s.m_directionX.x, d.c[i]);
        _mm_store_ps(&s.m_directionY.x, d.c[i]);
    }
}

// False comes only from modelRay, for a point outside the fisheye circle; out then holds no ray to
// trace.
bool generateCameraSample(const CameraSetup& setup, int x, int y, int pass, float t, RandomNumberGenBase& generator,
                          CameraSample& out, bool differentials)
{
    const float2 o = placeSample(setup, x, y, pass, generator, out);
    if (setup.m_pinhole)
        pinholeRay(setup, differentials, out);
    else if (!modelRay(setup, x, pass, t, o, generator, out, differentials))
        return false;
    // One number is skipped so the bounce loop starts on a fixed dimension.
    generator.draw();
    return true;
}

// The setup is built anew on each call, so a loop over a pass does less work by making it once and
// calling the overload above. A null prebuilt frame has the camera posed at t.
bool generateCameraSample(const Camera& camera, const Option& options, const ImageFilterSampler* filter, int x,
                          int y, int2 resolution, int pass, float t, RandomNumberGenBase& generator,
                          CameraSample& out, const CameraFrame* prebuilt, bool differentials)
{
    const CameraSetup setup(camera, options, filter, resolution, prebuilt);
    return generateCameraSample(setup, x, y, pass, t, generator, out, differentials);
}
} // namespace Tarnel::RtEmbreePtImpl
