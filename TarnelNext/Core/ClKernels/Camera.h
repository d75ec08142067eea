#ifndef TARNELNEXT_CLKERNELS_CAMERA_H
#define TARNELNEXT_CLKERNELS_CAMERA_H

// The camera record of the shading kernels and the primary-ray formulas, one
// text for both builds: compiled as C++ into the engine (the host camera and
// the CPU integrators) and as OpenCL C 1.2 into the device programs. The
// record is copied as one 128-byte block into device memory.
//
// Camera axes for a rotation q: right = rotate(q, +x), up = rotate(q, +y),
// view = rotate(q, -z); a camera-space vector (x, y, z) becomes
// x * right + y * up + z * view in the world (camera-space +z looks along
// view). Every angle uses pi = 3.1415927 in single precision.
//
// Spellings that differ between the builds:
//   TNN_CAM_FUNC       an inline function of the shared code
//   TNN_CAM_SPACE      the address space of the camera record (__global on
//                      the device unless the including program sets it)
//   TNN_CAM_F4/F2      a vector from its lanes
//   TNN_CAM_UINT/INT   32-bit integers of the record

#define TNN_CAM_PI 3.1415927f

// CameraType: the values of m_type. Cube maps (4, 5) exist as values only.
#define CAM_PERSP 0
#define CAM_ORTHO 1
#define CAM_LATLONG 2
#define CAM_LATLONG_STEREO 3
#define CAM_CUBEMAP 4
#define CAM_CUBEMAP_STEREO 5
#define CAM_FISHEYE 6

#ifdef __OPENCL_VERSION__

#define TNN_CAM_FUNC static inline
#ifndef TNN_CAM_SPACE
#define TNN_CAM_SPACE __global
#endif
#define TNN_CAM_F4(x, y, z, w) ((float4)((x), (y), (z), (w)))
#define TNN_CAM_F2(x, y) ((float2)((x), (y)))
#define TNN_CAM_UINT uint
#define TNN_CAM_INT int
#define TNN_CAM_LONG long

#else

#include "Math/VectorMath.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#define TNN_CAM_FUNC inline
#define TNN_CAM_SPACE
#define TNN_CAM_F4(x, y, z, w) (::Tarnel::float4{(x), (y), (z), (w)})
#define TNN_CAM_F2(x, y) (::Tarnel::float2{(x), (y)})
#define TNN_CAM_UINT uint32_t
#define TNN_CAM_INT int32_t
#define TNN_CAM_LONG int64_t

namespace TarnelNext
{
using Tarnel::float2;
using Tarnel::float4;
using Tarnel::int2;
// The single-precision overloads for the unqualified calls below.
using std::acos;
using std::atan2;
using std::cos;
using std::sin;
using std::sqrt;
using std::tan;

#endif

// The camera record: 128 bytes, no gaps. A step-1 vector whose x has the bit
// pattern 0xFFFFFFFF is not set.
typedef struct CameraDataType
{
    TNN_CAM_UINT m_type;      // CameraType
    float m_fov;              // vertical field of view, radians (perspective)
    float m_near;             // clipping distances
    float m_far;
    float m_lensr;            // aperture radius, 0 = no depth of field
    float m_shutterInterval;  // 0 = time 0
    float m_orthoWidth;       // orthographic view in scene units
    float m_orthoHeight;
    TNN_CAM_INT m_nBlades;    // below 3: circular aperture
    float m_ipd;              // stereo panorama eye distance
    float m_focusDistance;    // along the view axis
    float m_exposureScale;    // 2 to the exposure
    float2 m_sensorSize;      // metres; a component of -1 is derived
    float2 m_lensShift;       // fraction of the image width and height
    float4 m_cam_translation; // shutter open
    float4 m_cam_quat;
    float4 m_cam_translation1; // shutter close
    float4 m_cam_quat1;
} CameraDataType;

// v divided (all four lanes) by the length of its xyz; unchanged for length 0.
TNN_CAM_FUNC float4 Camera_normalize(float4 v)
{
    float l = sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l == 0.f ? v : v / l;
}

// The camera's world axes for rotation q: right = rotate(q, +x), up =
// rotate(q, +y), view = rotate(q, -z), in the closed form of q v q* (equal to
// the two products for any q; the fourth components are 0).
typedef struct CameraAxes
{
    float4 right;
    float4 up;
    float4 view;
} CameraAxes;

TNN_CAM_FUNC CameraAxes Camera_axes(float4 q)
{
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    CameraAxes a;
    a.right = TNN_CAM_F4(ww + xx - yy - zz, 2.f * (xy + wz), 2.f * (xz - wy), 0.f);
    a.up = TNN_CAM_F4(2.f * (xy - wz), ww - xx + yy - zz, 2.f * (yz + wx), 0.f);
    a.view = TNN_CAM_F4(-2.f * (xz + wy), -2.f * (yz - wx), -(ww - xx - yy + zz), 0.f);
    return a;
}

// x * right + y * up + z * view.
TNN_CAM_FUNC float4 Camera_toWorld(CameraAxes a, float x, float y, float z)
{
    return a.right * x + a.up * y + a.view * z;
}

// Direction of film position (px, py) on a latitude-longitude panorama of
// resX x resY: the centre looks along view, camera-space y is the pole.
TNN_CAM_FUNC float4 Camera_latLongDir(CameraAxes a, float px, float py, float resX, float resY)
{
    float u = px / resX;
    float v = (py + 1.f) / resY;
    float theta = (1.f - v) * TNN_CAM_PI;
    float phi = (2.f * u - 1.f) * TNN_CAM_PI;
    float st = sin(theta);
    return Camera_normalize(Camera_toWorld(a, st * sin(phi), cos(theta), st * cos(phi)));
}

// The primary-ray direction through film position `pixel` (pixels, no offset
// or jitter of its own) on an image of `res` pixels, for rotation q. `origin`
// holds the camera position and is moved where the type requires. Types
// without a projection (cube maps, unknown values) give the zero direction.
// The tangent of half the vertical field of view.
TNN_CAM_FUNC float Camera_tanHalfFov(TNN_CAM_SPACE const CameraDataType* cam) { return tan(0.5f * cam->m_fov); }
// Camera_getRay with the axes of q and Camera_tanHalfFov given, for callers
// that draw many rays of one camera.
TNN_CAM_FUNC float4 Camera_getRayWithAxes(TNN_CAM_SPACE const CameraDataType* cam, float2 pixel, int2 res, CameraAxes a,
                                          float tanHalf, float4* origin)
{
    float resX = (float)res.x;
    float resY = (float)res.y;
    TNN_CAM_UINT type = cam->m_type;
    if (type == CAM_PERSP)
    {
        float h = cam->m_sensorSize.y == -1.f ? 0.024f : cam->m_sensorSize.y;
        float w = cam->m_sensorSize.x == -1.f ? (resX / resY) * h : cam->m_sensorSize.x;
        float x = ((pixel.x + 0.5f) / resX - 0.5f + cam->m_lensShift.x) * w;
        float y = ((pixel.y + 0.5f) / resY - 0.5f + cam->m_lensShift.y) * h;
        float z = h / (2.f * tanHalf);
        return Camera_normalize(Camera_toWorld(a, x, y, z));
    }
    if (type == CAM_ORTHO)
    {
        *origin = *origin + a.right * ((cam->m_orthoWidth / resX) * (pixel.x - 0.5f * resX)) +
                  a.up * ((cam->m_orthoHeight / resY) * (pixel.y - 0.5f * resY));
        return a.view;
    }
    if (type == CAM_LATLONG) return Camera_latLongDir(a, pixel.x, pixel.y, resX, resY);
    if (type == CAM_LATLONG_STEREO)
    {
        // Two panoramas stacked by rows: the upper rows (above half) are the
        // right eye's.
        TNN_CAM_INT halfRows = res.y / 2;
        bool right = pixel.y > (float)halfRows;
        float side = right ? -1.f : 1.f;
        float d = side * cam->m_ipd / 2.f;
        float phi = (2.f * pixel.x / resX - 1.f) * TNN_CAM_PI;
        *origin = *origin + Camera_toWorld(a, -d * cos(phi), 0.f, d * sin(phi));
        float py = right ? pixel.y - (float)halfRows : pixel.y;
        return Camera_latLongDir(a, pixel.x, py, resX, (float)halfRows);
    }
    if (type == CAM_FISHEYE)
    {
        float px = 2.f * (pixel.x / resX - 0.5f);
        float py = 2.f * (pixel.y / resY - 0.5f);
        float r2 = px * px + py * py;
        if (!(r2 < 1.f)) return TNN_CAM_F4(0.f, 0.f, 0.f, 0.f);
        float r = sqrt(r2);
        float phi = atan2(py, px);
        float theta = r * TNN_CAM_PI / 2.f;
        float st = sin(theta);
        return Camera_normalize(Camera_toWorld(a, st * cos(phi), st * sin(phi), cos(theta)));
    }
    return TNN_CAM_F4(0.f, 0.f, 0.f, 0.f);
}
TNN_CAM_FUNC float4 Camera_getRay(TNN_CAM_SPACE const CameraDataType* cam, float2 pixel, int2 res, float4 q,
                                  float4* origin)
{
    return Camera_getRayWithAxes(cam, pixel, res, Camera_axes(q), Camera_tanHalfFov(cam), origin);
}

// The range of t (origin + t * dir, dir normalised) between the clipping
// planes: planes perpendicular to the view axis for the perspective camera,
// the two distances as they are for every other type.
// Camera_getClipMinMaxT with the view axis of q given.
TNN_CAM_FUNC void Camera_getClipMinMaxTWithView(TNN_CAM_SPACE const CameraDataType* cam, float* tMin, float* tMax,
                                                float4 view, float4 dir)
{
    *tMin = cam->m_near;
    *tMax = cam->m_far;
    if (cam->m_type != CAM_PERSP) return;
    float c = view.x * dir.x + view.y * dir.y + view.z * dir.z;
    *tMin = cam->m_near / c;
    *tMax = cam->m_far / c;
}
TNN_CAM_FUNC void Camera_getClipMinMaxT(TNN_CAM_SPACE const CameraDataType* cam, float* tMin, float* tMax, float4 q,
                                        float4 dir)
{
    Camera_getClipMinMaxTWithView(cam, tMin, tMax, Camera_axes(q).view, dir);
}

// The legacy perspective direction of pixel (i, j): a 24-unit-wide sensor
// with the height from the image aspect (in integers) when no sensor size is
// set, else 36 x 24.
TNN_CAM_FUNC float4 Camera_getPerspDirOld(TNN_CAM_SPACE const CameraDataType* cam, float i, float j, int2 res, float4 q)
{
    float tanHalf = tan(0.5f * cam->m_fov);
    float width = 36.f;
    float height = 24.f;
    if (cam->m_sensorSize.x == -1.f && cam->m_sensorSize.y == -1.f)
    {
        width = 24.f;
        // A zero width follows the float arithmetic instead of dividing
        // integers by zero.
        height = res.x != 0 ? (float)((TNN_CAM_LONG)24 * (TNN_CAM_LONG)res.y / (TNN_CAM_LONG)res.x)
                            : (24.f * (float)res.y) / (float)res.x;
    }
    float x = ((i + 0.5f) / (float)res.x - 0.5f + cam->m_lensShift.x) * width;
    float y = ((j + 0.5f) / (float)res.y - 0.5f + cam->m_lensShift.y) * height;
    float z = (height / 2.f) / tanHalf;
    return Camera_normalize(Camera_toWorld(Camera_axes(q), x, y, z));
}

#ifndef __OPENCL_VERSION__
static_assert(sizeof(CameraDataType) == 128, "the kernels copy the camera record as 128 bytes");
static_assert(offsetof(CameraDataType, m_sensorSize) == 48 && offsetof(CameraDataType, m_lensShift) == 56);
static_assert(offsetof(CameraDataType, m_cam_translation) == 64 && offsetof(CameraDataType, m_cam_quat1) == 112);
} // namespace TarnelNext
#endif

#endif
