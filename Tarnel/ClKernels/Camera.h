#ifndef TARNEL_CLKERNELS_CAMERA_H
#define TARNEL_CLKERNELS_CAMERA_H

// The camera models of device ray generation, written once for the engine
// (C++, where the tests and the host tools call them) and for the device
// (embedded as OpenCL C into the ray-generation program, after ClCompat.h).
//
// What is here: the device's camera record, the 8 x 8 block swizzle of ray
// slots, the progressive 4 x 4 start, the camera pose within the shutter and
// its frame, pixel-filter sampling from the packed filter table, the seven
// camera kinds and the thin lens with circular or polygonal aperture. Random
// numbers are drawn by the caller and handed in, so that these functions are
// pure and both builds give the same rays for the same numbers.
//
// Image rows count from the bottom: row 0 looks along -up.

#ifdef __OPENCL_VERSION__

// The 208-byte camera record; the engine's CameraBlock has the same bytes.
typedef struct Camera
{
    float4 m_lookAt;
    float4 m_up;
    float4 m_rotation;
    float4 m_translation;
    float m_fov;
    float m_viewPortHeight;
    float m_near;
    float m_far;
    float m_scale;
    float m_lensr;
    float m_pad0;
    float m_lensTilt;
    float4 m_lensShift;
    float4 m_tiltCorrection;
    float m_shutterInterval;
    uint m_isOrthographic;
    float m_orthoWidth;
    float m_orthoHeight;
    int m_nBlades;
    float m_ipd;
    float m_padd0;
    float m_padd1;
    float4 m_linearMotion;
    float4 m_angularMotion;
    float2 m_sensorSize;
    float2 m_padding;
} Camera;
typedef Camera CameraBlock;

#define CAM_FUNC static inline
#define CAM_TABLE __global const
#define CAM_PTR(T) T*
#ifndef make_float2
#define make_float2(x, y) ((float2)((x), (y)))
#endif

#ifndef TN_DEVICE_MATH_DEFINED
#define TN_DEVICE_MATH_DEFINED
#ifndef PI
#define PI 3.1415927f
#endif
static inline float dot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline float4 cross3(float4 a, float4 b)
{
    return make_float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f);
}
static inline float4 normalize3(float4 a)
{
    a.w = 0.f;
    float l = sqrt(dot3(a, a));
    return l > 0.f ? a / l : a;
}
#endif

// Quaternions (x, y, z, w), w the scalar part; the device form of the
// engine's Math/Quaternion.h.
CAM_FUNC float4 qtSet(float4 axis, float angle)
{
    float s = sin(angle * 0.5f);
    float c = cos(angle * 0.5f);
    float l = sqrt(dot3(axis, axis));
    float4 n = l > 0.f ? make_float4(axis.x / l, axis.y / l, axis.z / l, 0.f) : make_float4(axis.x, axis.y, axis.z, 0.f);
    return make_float4(n.x * s, n.y * s, n.z * s, c);
}
CAM_FUNC float4 qtMul(float4 a, float4 b)
{
    float4 c = cross3(a, b);
    return make_float4(c.x + a.w * b.x + b.w * a.x, c.y + a.w * b.y + b.w * a.y, c.z + a.w * b.z + b.w * a.z,
                       a.w * b.w - dot3(a, b));
}
CAM_FUNC float4 qtRotate(float4 q, float4 v)
{
    float4 qc = make_float4(-q.x, -q.y, -q.z, q.w);
    return qtMul(qtMul(q, make_float4(v.x, v.y, v.z, 0.f)), qc);
}

#else // C++

#include "Camera/CameraBlock.h"
#include "ClKernels/ClCompat.h"
#include "Math/Quaternion.h"

namespace Tarnel
{
// The device camera record.
using CameraData = CameraBlock;
}

#define CAM_FUNC inline
#define CAM_TABLE const
#define CAM_PTR(T) T*
#ifndef PI
#define PI 3.1415927f
#endif

#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

// Camera kinds: the camera record's mode word, and the define the device
// program is compiled with (TN_CAM_P, _O, _L, _LS, _CB, _CBS, _FISHEYE).
// Other values render as perspective.
#define CAM_KIND_PERSPECTIVE 0
#define CAM_KIND_ORTHOGRAPHIC 1
#define CAM_KIND_LATLONG 2
#define CAM_KIND_LATLONG_STEREO 3
#define CAM_KIND_CUBEMAP 4
#define CAM_KIND_CUBEMAP_STEREO 5
#define CAM_KIND_FISHEYE 6

// Bit of the per-pixel flag word that suppresses ray generation.
#define FLAG_NO_RAY_GENERATION 1u
// Passes below this number generate one pixel of each 4 x 4 block.
#define CAM_PROGRESSIVE_PASSES 16
// Pixel-filter table: type, resolution and radius, then the distributions.
#define CAM_FILTER_HEADER_WORDS 3

// The frame of the camera at one shutter time (the device's CameraInfo).
typedef struct CameraFrame
{
    float4 eye;
    float4 lookAt;
    float4 view;       // normalised look direction
    float4 horizontal; // normalised image x axis
    float4 up;         // normalised image y axis
    float dx;          // pixel step at unit distance, both axes
    float focusDistance;
    float lensTilt; // radians
    float nearDist;
    float farDist;
    int resX; // image (face) width and height in pixels
    int resY;
    float shiftX; // lens shift in pixels
    float shiftY;
    float tiltX; // tilt correction
    float tiltY;
    float sensorX; // sensor size with the aspect filled in
    float sensorY;
} CameraFrame;

// A camera ray: the segment and the two differential directions (one pixel
// right, one pixel up).
typedef struct CameraRay
{
    float4 from;
    float4 to;
    float4 dirX;
    float4 dirY;
} CameraRay;

// Ray slot of tile pixel (gx, gy) in an nx x ny tile: the tile is cut into
// 8 x 8 blocks (narrower in the last column, lower in the last row), stored
// block after block, rows of blocks after one another.
CAM_FUNC uint32_t cameraSwizzleSlot(int gx, int gy, int nx, int ny)
{
    // Pixels and sizes are never negative: unsigned, the divisions by 8 are
    // shifts.
    uint32_t x = (uint32_t)gx, y = (uint32_t)gy, w = (uint32_t)nx, h = (uint32_t)ny;
    uint32_t bx = x / 8u, dx = x % 8u, by = y / 8u, dy = y % 8u;
    uint32_t bh = by == h / 8u ? h - 8u * by : 8u;
    uint32_t bw = bx == w / 8u ? w - 8u * bx : 8u;
    return by * 8u * w + bx * 8u * bh + dx + dy * bw;
}

// Whether pixel (i, j) is generated in pass `count`: passes 0..15 take one
// pixel of each 4 x 4 block in turn, later passes every pixel.
CAM_FUNC bool cameraProgressiveKeeps(int i, int j, int count)
{
    if (count >= CAM_PROGRESSIVE_PASSES) return true;
    return (i % 4) + 4 * (j % 4) == count % 16;
}

// The kind a mode word renders as.
CAM_FUNC int cameraKind(uint32_t mode) { return mode <= CAM_KIND_FISHEYE ? (int)mode : CAM_KIND_PERSPECTIVE; }

// Width of one face: width / 6 for a cube map, / 12 for the stereo cube map.
// At least 1, so that a frame narrower than its faces still has one column.
CAM_FUNC int cameraFaceWidth(int kind, int width)
{
    int w = kind == CAM_KIND_CUBEMAP ? width / 6 : kind == CAM_KIND_CUBEMAP_STEREO ? width / 12 : width;
    return w > 0 ? w : 1;
}

// The camera's pose at shutter time ct and its frame for an fbResX x fbResY
// frame buffer; tanFov is tan(fov / 2) (1 for the cube maps).
CAM_FUNC CameraFrame cameraFrameSet(CAM_PTR(const CameraBlock) cam, float ct, int kind, int fbResX, int fbResY,
                                    float tanFov)
{
    CameraFrame f;
    float4 am = cam->m_angularMotion;
    // No turn over the shutter (or at its start) leaves the orientation as it is.
    const float turn = am.w * ct;
    float4 q = turn == 0.f ? cam->m_rotation : qtMul(qtSet(am, turn), cam->m_rotation);
    float4 t = cam->m_translation + cam->m_linearMotion * ct;
    float4 lookAt = qtRotate(q, cam->m_lookAt) + t;
    lookAt.w = 0.f;
    t.w = 0.f;
    float4 eye = lookAt + (t - lookAt) * cam->m_scale;
    eye.w = 0.f;
    float4 up = qtRotate(q, cam->m_up);
    f.eye = eye;
    f.lookAt = lookAt;
    f.view = normalize3(lookAt - eye);
    f.horizontal = normalize3(cross3(f.view, up));
    f.up = normalize3(cross3(f.horizontal, f.view));
    f.resX = cameraFaceWidth(kind, fbResX);
    f.resY = fbResY;
    f.dx = 2.f * tanFov / (float)f.resY;
    f.shiftX = cam->m_lensShift.x * (float)f.resX;
    f.shiftY = cam->m_lensShift.y * (float)f.resY;
    f.tiltX = cam->m_tiltCorrection.x;
    f.tiltY = cam->m_tiltCorrection.y;
    f.lensTilt = cam->m_lensTilt * PI / 180.f;
    float4 d = lookAt - eye;
    f.focusDistance = sqrt(dot3(d, d));
    f.nearDist = cam->m_near;
    f.farDist = cam->m_far;
    float aspect = (float)f.resX / (float)f.resY;
    float sx = cam->m_sensorSize.x, sy = cam->m_sensorSize.y;
    if (sx == -1.f && sy == -1.f)
    {
        sx = 24.f * aspect;
        sy = 24.f;
    }
    else if (sx == -1.f)
        sx = sy * aspect;
    f.sensorX = sx;
    f.sensorY = sy;
    return f;
}

// Inverts one tabulated distribution of n cells (n function values, then
// n + 1 cumulative values from cdf) at u: a position in [0, 1] and its cell.
CAM_FUNC float Distribution1D_SampleContinuous1(CAM_TABLE float* cdf, int n, float u, CAM_PTR(int) cell)
{
    if (u <= cdf[0])
    {
        *cell = 0;
        return 0.f;
    }
    if (u >= cdf[n])
    {
        *cell = n - 1;
        return 1.f;
    }
    // Upper bound: the first cumulative value above u; cdf[k] <= u < cdf[k + 1].
    int lo = 0, hi = n;
    while (lo < hi)
    {
        int mid = (lo + hi) / 2;
        if (cdf[mid] <= u)
            lo = mid + 1;
        else
            hi = mid;
    }
    int k = lo - 1;
    *cell = k;
    return ((float)k + (u - cdf[k]) / (cdf[k + 1] - cdf[k])) / (float)n;
}

// The packed table's filter type (0 = no filter).
CAM_FUNC int cameraFilterType(CAM_TABLE int* table) { return table[0]; }

// A sub-pixel offset distributed like the tabulated filter, from two
// uniform numbers: the marginal gives x, the conditional row of x's cell
// gives y, and the unit square maps to [-r, r]^2. (0, 0) for radius 0.
CAM_FUNC float2 cameraFilterSample(CAM_TABLE float* table, float u, float v)
{
    float r = table[2];
    int n = ((CAM_TABLE int*)table)[1];
    if (r == 0.f || n < 1) return make_float2(0.f, 0.f);
    CAM_TABLE float* marginal = table + CAM_FILTER_HEADER_WORDS;
    int row = 0, column = 0;
    float x = Distribution1D_SampleContinuous1(marginal + n, n, u, &row);
    CAM_TABLE float* conditional = marginal + (2 * n + 1) * (1 + row);
    float y = Distribution1D_SampleContinuous1(conditional + n, n, v, &column);
    return make_float2((x - 0.5f) * 2.f * r, (y - 0.5f) * 2.f * r);
}

// Direction through image position (px, py) on the physical sensor, not
// normalised.
CAM_FUNC float4 cameraSensorDirection(CAM_PTR(const CameraFrame) f, float px, float py)
{
    float focal = (f->sensorY * 0.5f) / (f->dx * (float)f->resY * 0.5f);
    float x = (px + 0.5f + f->shiftX) / (float)f->resX - 0.5f;
    float y = (py + 0.5f + f->shiftY) / (float)f->resY - 0.5f;
    return f->horizontal * (x * f->sensorX) + f->up * (y * f->sensorY) + f->view * focal;
}

// Direction of (px, py) on a latitude-longitude panorama of height h.
CAM_FUNC float4 cameraLatLongDirection(CAM_PTR(const CameraFrame) f, float px, float py, float h)
{
    float theta = PI * (h - 1.f - py) / h;
    float phi = 2.f * PI * px / (float)f->resX - PI;
    float st = sin(theta);
    return normalize3(f->horizontal * (st * sin(phi)) + f->up * cos(theta) + f->view * (st * cos(phi)));
}

// The frame turned to cube face c (0..5): +-H, +-U, +-V of the camera, with
// the horizontal scaled to the face's aspect.
CAM_FUNC CameraFrame cameraCubeFace(CameraFrame f, int c)
{
    float4 h = f.horizontal, u = f.up, v = f.view;
    int axis = c / 2;
    bool odd = (c % 2) != 0;
    if (axis == 0)
    {
        f.view = h;
        f.up = u;
        f.horizontal = v;
    }
    else if (axis == 1)
    {
        f.view = u;
        f.up = -v;
        f.horizontal = -h;
        if (!odd)
        {
            f.horizontal = h;
            f.up = v;
        }
    }
    else
    {
        f.view = -v;
        f.up = u;
        f.horizontal = h;
    }
    if (odd)
    {
        f.view = -f.view;
        f.horizontal = -f.horizontal;
    }
    f.horizontal = f.horizontal * ((float)f.resY / (float)f.resX);
    return f;
}

// A point of the lens of unit radius from (u1, u2) and, for three or more
// blades, the blade choice u3: the disk, or the regular n-gon.
CAM_FUNC float2 cameraLensPoint(float u1, float u2, float u3, int nBlades)
{
    if (nBlades < 3)
    {
        float s = sqrt(u1);
        return make_float2(s * cos(2.f * PI * u2), s * sin(2.f * PI * u2));
    }
    float n = (float)nBlades;
    float theta = 2.f * PI / n;
    int k = (int)floor(u3 * n);
    k = k < 0 ? 0 : (k > nBlades - 1 ? nBlades - 1 : k);
    float s = sqrt(u1);
    float a0 = theta * (float)k, a1 = theta * (float)(k + 1);
    return make_float2((1.f - s) * cos(a0) + u2 * s * cos(a1), (1.f - s) * sin(a0) + u2 * s * sin(a1));
}

// v turned by angle a about the unit axis k.
CAM_FUNC float4 cameraRotateAbout(float4 v, float4 k, float a)
{
    float c = cos(a), s = sin(a);
    return v * c + cross3(k, v) * s + k * (dot3(k, v) * (1.f - c));
}

// The segment from a to b refocused through a lens point `offset` (already
// scaled by the lens radius): the new segment starts on the lens and passes
// the point where the old one meets the plane of focus; near and far are
// measured from the lens point along the new direction.
CAM_FUNC void cameraLensJitter(CAM_PTR(const CameraFrame) f, float4 a, float4 b, float2 offset,
                               CAM_PTR(float4) aOut, CAM_PTR(float4) bOut)
{
    float4 d = normalize3(b - a);
    float4 lateral = f->horizontal * offset.x + f->up * offset.y;
    float4 focus, eye;
    if (f->lensTilt == 0.f)
    {
        focus = f->eye + d * (f->focusDistance / dot3(d, f->view));
        eye = f->eye + lateral;
    }
    else
    {
        float4 view = cameraRotateAbout(f->view, f->horizontal, -f->lensTilt);
        focus = f->eye + d * (f->focusDistance * cos(f->lensTilt) / dot3(d, view));
        eye = f->eye + cameraRotateAbout(lateral, f->horizontal, -f->lensTilt);
    }
    float4 nd = normalize3(focus - eye);
    *aOut = eye + nd * f->nearDist;
    *bOut = eye + nd * f->farDist;
}

// The camera ray through image position (pi, pj) (flips and sub-pixel
// offset applied). `column` is the face column of the cube maps (flip and
// offset applied) and `face` the face index; lens = (u1, u2, u3) of the lens
// sample, used when the camera has a lens. ipd and the lens come from cam;
// the frame's near and far are the record's.
CAM_FUNC CameraRay cameraGenerateRay(CAM_PTR(const CameraBlock) cam, CAM_PTR(const CameraFrame) frame, int kind,
                                     float pi, float pj, float column, int face, float4 lens)
{
    CameraFrame f = *frame;
    CameraRay r;
    float nearDist = f.nearDist, farDist = f.farDist;
    float4 eye = f.eye;
    float4 d;
    if (kind == CAM_KIND_ORTHOGRAPHIC)
    {
        float sx = cam->m_orthoWidth / (float)f.resX;
        float sy = cam->m_orthoHeight / (float)f.resY;
        float4 v = f.horizontal * (sx * (pi - (float)f.resX * 0.5f + f.shiftX)) +
                   f.up * (sy * (pj - (float)f.resY * 0.5f + f.shiftY));
        d = normalize3(f.view);
        r.from = eye + v + d * nearDist;
        r.to = eye + v + d * farDist;
        r.dirX = d;
        r.dirY = d;
        return r;
    }
    r.dirX = make_float4(0.f, 0.f, 0.f, 0.f);
    r.dirY = r.dirX;
    if (kind == CAM_KIND_LATLONG)
        d = cameraLatLongDirection(&f, pi, pj, (float)f.resY);
    else if (kind == CAM_KIND_LATLONG_STEREO)
    {
        float halfHeight = (float)f.resY * 0.5f;
        float h = cam->m_ipd * 0.5f;
        float py = pj;
        if (pj > halfHeight)
        {
            py = pj - halfHeight;
            h = -h;
        }
        d = cameraLatLongDirection(&f, pi, py, halfHeight);
        float phi = 2.f * PI * pi / (float)f.resX - PI;
        eye = eye + f.view * (h * sin(phi)) + f.horizontal * (-h * cos(phi));
    }
    else if (kind == CAM_KIND_CUBEMAP || kind == CAM_KIND_CUBEMAP_STEREO)
    {
        CameraFrame cf = cameraCubeFace(f, face);
        d = normalize3(cameraSensorDirection(&cf, column, pj));
    }
    else if (kind == CAM_KIND_FISHEYE)
    {
        float x = 2.f * (pi / (float)f.resX - 0.5f);
        float y = 2.f * (pj / (float)f.resY - 0.5f);
        float r2 = x * x + y * y;
        d = make_float4(0.f, 0.f, 0.f, 0.f);
        if (r2 < 1.f)
        {
            float phi = atan2(y, x);
            float theta = sqrt(r2) * PI * 0.5f;
            float st = sin(theta);
            d = normalize3(f.horizontal * (st * cos(phi)) + f.up * (st * sin(phi)) + f.view * cos(theta));
        }
    }
    else
    {
        d = cameraSensorDirection(&f, pi, pj);
        if (f.tiltX != 0.f || f.tiltY != 0.f)
        {
            float z = f.focusDistance;
            float xt = f.dx * (pi + 0.5f - (float)f.resX * 0.5f) * z;
            float yt = f.dx * (pj + 0.5f - (float)f.resY * 0.5f) * z;
            xt /= sqrt(1.f + f.tiltX * f.tiltX);
            yt /= sqrt(1.f + f.tiltY * f.tiltY);
            z -= xt * f.tiltX + yt * f.tiltY;
            d = f.view * z + f.horizontal * xt + f.up * yt;
        }
        d = normalize3(d);
        r.dirX = normalize3(cameraSensorDirection(&f, pi + 1.f, pj));
        r.dirY = normalize3(cameraSensorDirection(&f, pi, pj + 1.f));
        // Clipping planes perpendicular to the view axis (the frame's view is
        // the normalised lookAt - eye).
        float c = dot3(f.view, d);
        nearDist /= c;
        farDist /= c;
    }
    if (kind != CAM_KIND_PERSPECTIVE)
    {
        r.dirX = d;
        r.dirY = d;
    }
    r.from = eye + d * nearDist;
    r.to = eye + d * farDist;

    if (kind == CAM_KIND_PERSPECTIVE && cam->m_lensr > 0.f && cam->m_fov != 360.f)
    {
        float2 p = cameraLensPoint(lens.x, lens.y, lens.z, cam->m_nBlades);
        float2 offset = make_float2(cam->m_lensr * p.x, cam->m_lensr * p.y);
        f.nearDist = nearDist;
        f.farDist = farDist;
        float4 a, b;
        cameraLensJitter(&f, r.from, r.to, offset, &a, &b);
        r.from = a;
        r.to = b;
        cameraLensJitter(&f, f.eye + d * nearDist, f.eye + r.dirX * farDist, offset, &a, &b);
        r.dirX = normalize3(b - a);
        cameraLensJitter(&f, f.eye + d * nearDist, f.eye + r.dirY * farDist, offset, &a, &b);
        r.dirY = normalize3(b - a);
    }
    r.from.w = 0.f;
    r.to.w = 0.f;
    return r;
}

GM_NS_END
TARNEL_NS_END

#endif
