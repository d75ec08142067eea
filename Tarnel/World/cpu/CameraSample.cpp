#include "World/cpu/CameraSample.h"

#include "Camera/Camera.h"
#include "ImageFilter/ImageFilters.h"
#include "Math/VectorMath.h"
#include "RayCast/RayVector.h"
#include "Renderer/Option.h"
#include "Sampling/RandomNumberGenBase.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Tarnel::RtEmbreePtImpl
{
namespace
{
using RayVector::kPi;
using RayVector::normalizeOrKeep;

bool isCubeMap(uint32_t type) { return type == CAMERA_CUBEMAP || type == CAMERA_CUBEMAP_STEREO; }

float fieldOfView(const Camera& camera, uint32_t type) { return isCubeMap(type) ? 90.f : camera.getFov(); }

// The side of the stratification grid; values below 1 count as 1.
int cellSize(const Option& options)
{
    const uint32_t n = options.m_aaCellSize;
    return n < 1 || n > 0x7FFFFFFFu ? 1 : static_cast<int>(n);
}

// Position of u inside cell (k mod n, (k div n) mod n) of the n x n grid, in [0, 1).
float2 inCell(float2 u, int pass, int n)
{
    const int k = pass < 0 ? 0 : pass;
    return {(u.x + static_cast<float>(k % n)) / static_cast<float>(n),
            (u.y + static_cast<float>((k / n) % n)) / static_cast<float>(n)};
}

// Anti-aliasing offset in pixels; every pair the enabled methods need is
// drawn even when a later method replaces its value.
float2 pixelOffset(const Option& options, const ImageFilterSampler* filter, int pass, RandomNumberGenBase& gen)
{
    float2 o = {0.f, 0.f};
    if (options.m_aa)
    {
        const float2 u = gen.draw2d();
        o = {u.x - 0.5f, u.y - 0.5f};
    }
    const int n = cellSize(options);
    if (n > 1)
    {
        const float2 c = inCell(gen.draw2d(), pass, n);
        o = {c.x - 0.5f, c.y - 0.5f};
    }
    if (filter != nullptr && filter->getFilter().m_type != 0)
    {
        const float2 u = gen.draw2d();
        o = filter->draw(u.x, u.y);
    }
    return o;
}

// The frame turned to face f (0..5) of a cube map: +-hol, +-up, +-view.
RayCastUtils::CameraInfo cubeFace(RayCastUtils::CameraInfo info, int f, int faceWidth, int height)
{
    const float4 v = info.forward, h = info.right, u = info.up;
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
    if (negative) view = -1.f * view, hol = -1.f * hol;
    info.forward = view;
    info.right = hol * (static_cast<float>(height) / static_cast<float>(faceWidth));
    info.up = up;
    return info;
}

void setSingleRay(CameraSample& s, const float4& origin, const float4& direction)
{
    s.m_origin = s.m_originX = s.m_originY = origin;
    s.m_direction = s.m_directionX = s.m_directionY = direction;
}

void perspectiveRay(const Camera& camera, const RayCastUtils::CameraInfo& frame, const float4& pos,
                    bool differentials, CameraSample& s)
{
    const float sx = s.m_screen.x, sy = s.m_screen.y;
    const float4 shift = camera.getLensShift();
    float4 d, dx{}, dy{};
    if (shift.x == 0.f && shift.y == 0.f)
    {
        d = RayCastUtils::generatePrimaryRayDirection(sx, sy, frame);
        const float4 tilt = camera.getTiltCorrection();
        if (tilt.x != 0.f || tilt.y != 0.f)
        {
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
    const float px = camera.getOrthoWidth() / static_cast<float>(res.x);
    const float py = camera.getOrthoHeight() / static_cast<float>(res.y);
    const auto offset = [&](float u, float v) {
        return frame.right * (px * (u - static_cast<float>(frame.size.x) / 2.f)) +
               frame.up * (py * (v - static_cast<float>(frame.size.y) / 2.f));
    };
    const float4 d = normalizeOrKeep(frame.forward);
    const float4 nearOffset = camera.getNear() * d;
    const float sx = s.m_screen.x, sy = s.m_screen.y;
    setSingleRay(s, pos + offset(sx, sy) + nearOffset, d);
    if (!differentials) return;
    s.m_originX = pos + offset(sx + 1.f, sy) + nearOffset;
    s.m_originY = pos + offset(sx, sy + 1.f) + nearOffset;
}

void latLongStereoRay(const Camera& camera, RayCastUtils::CameraInfo frame, const float4& pos, CameraSample& s)
{
    const float sx = s.m_screen.x, sy = s.m_screen.y;
    const float h = static_cast<float>(frame.size.y) * 0.5f;
    const float y = sy > h ? sy - h : sy;
    // Each eye's half of the image is a full panorama.
    frame.size.y = static_cast<int>(h);
    const float4 d = normalizeOrKeep(RayCastUtils::generatePrimaryEnvRayDirection(sx, y, frame));
    frame.size.y = 2 * static_cast<int>(h);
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
    if (!(r2 < 1.f)) return false;
    const float phi = std::atan2(v, u);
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
    if (type == CAMERA_CUBEMAP) return std::max(1, width / 6);
    if (type == CAMERA_CUBEMAP_STEREO) return std::max(1, width / 12);
    return width;
}

RayCastUtils::CameraInfo buildCameraFrame(const Camera& camera, float t, int2 resolution)
{
    const uint32_t type = camera.m_data.m_isOrthographic;
    const float4 pos = camera.getPos(t);
    const float4 lookAt = camera.getLookAt(t);
    RayCastUtils::CameraInfo info;
    info.forward = normalizeOrKeep(lookAt - pos);
    info.right = normalizeOrKeep(cross3(info.forward, camera.getUp(t)));
    info.up = normalizeOrKeep(cross3(info.right, info.forward));
    const float phi = kPi * fieldOfView(camera, type) / 180.f;
    info.pixelSizeX = info.pixelSizeY = 2.f * std::tan(phi / 2.f) / static_cast<float>(resolution.y);
    info.size = {cameraFaceWidth(type, resolution.x), resolution.y};
    info.focusDistance = length3(lookAt - pos);
    info.sensorWidth = camera.m_data.m_sensorSize.x;
    info.sensorHeight = camera.m_data.m_sensorSize.y;
    return info;
}

CameraFrame makeCameraFrame(const Camera& camera, float t, int2 resolution)
{
    CameraFrame f;
    f.m_info = buildCameraFrame(camera, t, resolution);
    f.m_pos = camera.getPos(t);
    f.m_lookAt = camera.getLookAt(t);
    f.m_time = t;
    return f;
}

bool generateCameraSample(const Camera& camera, const Option& options, const ImageFilterSampler* filter, int x,
                          int y, int2 resolution, int pass, float t, RandomNumberGenBase& generator,
                          CameraSample& out, const CameraFrame* prebuilt, bool differentials)
{
    const uint32_t type = camera.m_data.m_isOrthographic;
    const float2 o = pixelOffset(options, filter, pass, generator);
    const int width = resolution.x, height = resolution.y;
    out.m_screen = {static_cast<float>(options.m_xFlip ? width - 1 - x : x) + o.x,
                    static_cast<float>(options.m_yFlip ? height - 1 - y : y) + o.y};
    out.m_near = camera.getNear();
    out.m_far = camera.getFar();

    std::optional<CameraFrame> built;
    if (prebuilt == nullptr) built.emplace(makeCameraFrame(camera, t, resolution));
    const CameraFrame& cf = prebuilt != nullptr ? *prebuilt : *built;
    const RayCastUtils::CameraInfo& frame = cf.m_info;
    const float4 pos = cf.m_pos;
    const float4 lookAt = cf.m_lookAt;
    const float cameraNear = camera.getNear();
    switch (type)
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
        float lx = static_cast<float>(column % w) + o.x;
        if (options.m_xFlip) lx = static_cast<float>(w - 1) - lx;
        const RayCastUtils::CameraInfo face = cubeFace(frame, (column / w) % 6, w, height);
        const float4 d = normalizeOrKeep(RayCastUtils::generatePrimaryRayDirection(lx, out.m_screen.y, face));
        setSingleRay(out, pos + cameraNear * d, d);
        break;
    }
    case CAMERA_FISHEYE:
        if (!fisheyeRay(frame, pos, resolution, out)) return false;
        break;
    default:
        perspectiveRay(camera, frame, pos, differentials, out);
        break;
    }

    // Thin lens; the differential rays keep the pinhole.
    if (camera.getLensr() > 0.f && fieldOfView(camera, type) != 360.f)
    {
        float2 u = generator.draw2d();
        const int n = cellSize(options);
        if (n >= 2) u = inCell(u, pass, n);
        if (camera.getLensTilt() != 0.f)
            RayCastUtils::jitterOnTiltLens(out.m_origin, out.m_direction, frame, pos, lookAt, out.m_near, out.m_far,
                                           camera.getLensr(), u, camera.getNBlades(), camera.getLensTiltInRad(),
                                           &generator);
        else
            RayCastUtils::jitterOnLens(out.m_origin, out.m_direction, frame, pos, lookAt, out.m_near, out.m_far,
                                       camera.getLensr(), u, camera.getNBlades(), &generator);
    }
    // One number is skipped so the bounce loop starts on a fixed dimension.
    generator.draw();
    return true;
}
} // namespace Tarnel::RtEmbreePtImpl
