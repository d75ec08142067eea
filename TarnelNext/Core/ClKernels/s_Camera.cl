#line 2 "s_Camera.cl"
// Primary rays of every camera model: pixel jitter, the thin lens with a
// round or polygonal aperture, shutter time, the five projections and the
// projection of world points back to the screen. The camera record is the
// one the host camera owns (CameraDataType, named Camera in the kernels).
//
// Camera axes for a rotation q: X = rotate(q, +x), Y = rotate(q, +y),
// V = rotate(q, -z); a camera-space vector d becomes d.x X + d.y Y + d.z V.
#ifndef TNN_S_CAMERA_CL
#define TNN_S_CAMERA_CL

// The camera record as the functions take it (s_Camera or s_Scene, whichever
// comes first in a program, defines it).
#ifndef TN_CAMERA_PTR
#ifdef CPU_IMPLEMENTATION
#define TN_CAMERA_PTR const CameraDataType*
#else
#define TN_CAMERA_PTR __global const Camera*
#endif
#endif

// The shutter time of a sample: 0 without a shutter interval or without
// beauty motion blur, and then drawRand is not evaluated (no number drawn).
#define DRAW_BEAUTY_TIME(camera, drawRand, beautyMotionBlur)                                                          \
    (((camera)->m_shutterInterval == 0.f || (beautyMotionBlur) == 0) ? 0.f                                             \
                                                                     : (drawRand) * (camera)->m_shutterInterval)

TN_INLINE float2 Camera_jitterPixel(float2 pixel, float2 xi) { return make_float2(pixel.x + xi.x - 0.5f, pixel.y + xi.y - 0.5f); }

// A uniform point in the regular n-gon inscribed in the unit circle: blade
// edge i chosen by xi, then a uniform point of the triangle of the centre
// and that edge.
TN_INLINE float2 sampleNgon(int n, float x, float y, float xi)
{
    const float theta = 2.f * PI / (float)n;
    const int i = clamp((int)(xi * (float)n), 0, n - 1);
    const float sx = sqrt(x);
    const float u = 1.f - sx;
    const float v = y * sx;
    const float a0 = theta * (float)i;
    const float a1 = theta * (float)(i + 1);
    return make_float2(u * tnCos(a0) + v * tnCos(a1), u * tnSin(a0) + v * tnSin(a1));
}

TN_INLINE float4 Camera_axisX(Quaternion q) { return qtRotate(q, make_float4(1.f, 0.f, 0.f, 0.f)); }
TN_INLINE float4 Camera_axisY(Quaternion q) { return qtRotate(q, make_float4(0.f, 1.f, 0.f, 0.f)); }
TN_INLINE float4 Camera_axisV(Quaternion q) { return qtRotate(q, make_float4(0.f, 0.f, -1.f, 0.f)); }

TN_INLINE float4 Camera_changeBasis(float4 d, Quaternion q)
{
    return Camera_axisX(q) * d.x + Camera_axisY(q) * d.y + Camera_axisV(q) * d.z;
}

// Thin lens: the ray from a point of the aperture through the point where
// the pinhole ray meets the plane of focus. The far distance is not used.
TN_INLINE void Camera_jitterOnLens(float4* from, float4* dir, float4 cameraPos, float nearDist, float farDist,
                                   TN_CAMERA_PTR camera, Quaternion q, float2 xy, float xi)
{
    (void)farDist;
    const float4 X = Camera_axisX(q);
    const float4 Y = Camera_axisY(q);
    const float4 V = Camera_axisV(q);
    const float2 s = camera->m_nBlades < 3 ? getRandomUnitDiskImpl(xy.x, xy.y) : sampleNgon(camera->m_nBlades, xy.x, xy.y, xi);
    const float2 offset = make_float2(s.x * camera->m_lensr, s.y * camera->m_lensr);
    const float4 focus = cameraPos + *dir * (camera->m_focusDistance / dot3F4(*dir, V));
    const float4 eye = cameraPos + X * offset.x + Y * offset.y;
    *dir = normalize3(focus - eye);
    *from = eye + *dir * nearDist;
}

TN_INLINE float4 Camera_getPerspDir(float2 pixel, int2 res, Quaternion q, TN_CAMERA_PTR camera, float tanFov2)
{
    const float height = camera->m_sensorSize.y == -1.f ? 0.024f : camera->m_sensorSize.y;
    const float width = camera->m_sensorSize.x == -1.f ? ((float)res.x / (float)res.y) * height : camera->m_sensorSize.x;
    const float u = (pixel.x + 0.5f) / (float)res.x - 0.5f + camera->m_lensShift.x;
    const float v = (pixel.y + 0.5f) / (float)res.y - 0.5f + camera->m_lensShift.y;
    return normalize3(Camera_changeBasis(make_float4(u * width, v * height, height / (2.f * tanFov2), 0.f), q));
}

// Parallel rays along V from origins spread over the view rectangle.
TN_INLINE float4 Camera_getOrthoRay(float2 pixel, int2 res, Quaternion q, TN_CAMERA_PTR camera, float4* origin)
{
    const float dx = camera->m_orthoWidth / (float)res.x;
    const float dy = camera->m_orthoHeight / (float)res.y;
    const float u = pixel.x - 0.5f * (float)res.x;
    const float v = pixel.y - 0.5f * (float)res.y;
    *origin = *origin + Camera_axisX(q) * (dx * u) + Camera_axisY(q) * (dy * v);
    return Camera_axisV(q);
}

TN_INLINE float4 Camera_getLatLongDir(float2 pixel, int2 res, Quaternion q)
{
    const float u = pixel.x / (float)res.x;
    const float v = (pixel.y + 1.f) / (float)res.y;
    const float theta = (1.f - v) * PI;
    const float phi = (2.f * u - 1.f) * PI;
    return normalize3(Camera_changeBasis(angleToVec(make_float2(theta, phi)), q));
}

// Two panoramas stacked by rows, each res.y / 2 high; rows above res.y / 2
// are the upper one (side -1), the row res.y / 2 itself the lower one.
TN_INLINE float4 Camera_getLatLongStereoRay(float2 pixel, int2 res, Quaternion q, TN_CAMERA_PTR camera, float4* origin)
{
    const int halfRows = res.y / 2;
    const bool upper = pixel.y > (float)halfRows;
    const float side = upper ? -1.f : 1.f;
    const float s = side * camera->m_ipd * 0.5f;
    const float phi = (2.f * pixel.x / (float)res.x - 1.f) * PI;
    *origin = *origin + Camera_changeBasis(make_float4(-s * tnCos(phi), 0.f, s * tnSin(phi), 0.f), q);
    const float2 p = make_float2(pixel.x, upper ? pixel.y - (float)halfRows : pixel.y);
    return Camera_getLatLongDir(p, make_int2(res.x, halfRows), q);
}

// Equidistant 180-degree fisheye; outside the image circle the zero vector.
TN_INLINE float4 Camera_getFishEyeDir(float2 pixel, int2 res, Quaternion q)
{
    const float x = 2.f * (pixel.x / (float)res.x - 0.5f);
    const float y = 2.f * (pixel.y / (float)res.y - 0.5f);
    const float r2 = x * x + y * y;
    if (!(r2 < 1.f)) return make_float4(0.f, 0.f, 0.f, 0.f);
    const float r = sqrt(r2);
    const float phi = tnAtan2(y, x);
    const float theta = r * PI * 0.5f;
    const float st = tnSin(theta);
    return normalize3(Camera_changeBasis(make_float4(st * tnCos(phi), st * tnSin(phi), tnCos(theta), 0.f), q));
}

// The direction by camera type; models not compiled into the program (and
// the cube maps) give the zero vector, which callers treat as no ray.
TN_INLINE float4 Camera_getRay(float2 pixel, int2 res, Quaternion q, TN_CAMERA_PTR camera, float4* origin, float tanFov2)
{
    const u32 type = camera->m_type;
    if (type == CAM_PERSP) return Camera_getPerspDir(pixel, res, q, camera, tanFov2);
#if defined(TN_CAM_ORTHO) || defined(CPU_IMPLEMENTATION)
    if (type == CAM_ORTHO) return Camera_getOrthoRay(pixel, res, q, camera, origin);
#endif
#if defined(TN_CAM_LATLONG) || defined(CPU_IMPLEMENTATION)
    if (type == CAM_LATLONG) return Camera_getLatLongDir(pixel, res, q);
#endif
#if defined(TN_CAM_LATLONG_STEREO) || defined(CPU_IMPLEMENTATION)
    if (type == CAM_LATLONG_STEREO) return Camera_getLatLongStereoRay(pixel, res, q, camera, origin);
#endif
#if defined(TN_CAM_FISHEYE) || defined(CPU_IMPLEMENTATION)
    if (type == CAM_FISHEYE) return Camera_getFishEyeDir(pixel, res, q);
#endif
    (void)origin;
    return make_float4(0.f, 0.f, 0.f, 0.f);
}

// The segment between the clipping planes perpendicular to the view axis.
TN_INLINE void Camera_getClipMinMaxT_Persp(float* tMin, float* tMax, float4 dir, float4 axis, float nearDist, float farDist)
{
    const float c = dot3F4(axis, dir);
    *tMin = nearDist / c;
    *tMax = farDist / c;
}

TN_INLINE float4 Camera_getTranslation(TN_CAMERA_PTR camera, float time)
{
    const float4 t0 = camera->m_cam_translation;
    const float4 t1 = camera->m_cam_translation1;
    return isSecondTransformSet(t1) ? lerpF4(t0, t1, time) : t0;
}

TN_INLINE Quaternion Camera_getQuaternion(TN_CAMERA_PTR camera, float time)
{
    const float4 q1 = camera->m_cam_quat1;
    return isSecondTransformSet(q1) ? slerp(camera->m_cam_quat, q1, time) : camera->m_cam_quat;
}

// Screen position (pixels, y down) of world point x seen by a perspective
// camera at the time; (0, 0) for every other type and for points in the
// camera's plane.
TN_INLINE float2 Camera_UnProject(TN_CAMERA_PTR camera, float4 x, int2 res, float time)
{
    if (camera->m_type != CAM_PERSP) return make_float2(0.f, 0.f);
    const float4 o = Camera_getTranslation(camera, time);
    const Quaternion q = Camera_getQuaternion(camera, time);
    const float4 w = x - o;
    const float z = dot3F4(Camera_axisV(q), w);
    if (z == 0.f) return make_float2(0.f, 0.f);
    const float f = 1.f / tnTan(camera->m_fov * 0.5f);
    const float ndcX = dot3F4(Camera_axisX(q), w) * f * ((float)res.y / (float)res.x) / z;
    const float ndcY = dot3F4(Camera_axisY(q), w) * f / z;
    return make_float2((ndcX + 1.f) * (float)res.x * 0.5f, (1.f - ndcY) * (float)res.y * 0.5f);
}

#endif
