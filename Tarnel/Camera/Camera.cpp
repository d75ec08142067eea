/*
 * Turns the parameter block into poses, matrices and pixel measures, and moves it to and from a
 * stream. The pose is computed on demand: rotationAt combines base and motion rotation, getLookAt
 * and getUp apply it, and getPos dollies the eye relative to getLookAt. getViewMatrix builds on
 * these three at time 0, and project chains it with getProjectionMatrix. Nothing derived is
 * cached, so a changed field takes effect at the next call.
 */
#include "Camera/Camera.h"

#include "Math/Quaternion.h"
#include <Base/NodeType.h>
#include "Serialization/StreamBase.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace Tarnel
{
namespace
{
// Turns v by q and drops the scalar part.
float4 rotate(const float4& q, const float4& v)
{
    float4 r = qtRotate(q, v);
    r.w = 0.f;
    return r;
}
} // namespace

Camera::Camera(const char* name) : Observable(kChangeKind, name)
{
    m_type = NODE_CAMERA;
    reset();
}

void Camera::reset()
{
    CameraBlock& d = m_data;
    d.m_lookAt = {0.f, 0.f, -1.f, 0.f};
    d.m_up = {0.f, 1.f, 0.f, 0.f};
    d.m_rotation = {0.f, 0.f, 0.f, 1.f};
    d.m_translation = {0.f, 0.f, 3.5f, 0.f};
    d.m_fov = 30.f;
    d.m_viewPortHeight = 1.f;
    d.m_near = 0.01f;
    d.m_far = 10000.f;
    d.m_scale = 1.f;
    d.m_lensr = 0.f;
    d.m_lensTilt = 0.f;
    d.m_lensShift = {0.f, 0.f, 0.f, 0.f};
    d.m_tiltCorrection = {0.f, 0.f, 0.f, 0.f};
    d.m_shutterInterval = 0.f;
    d.m_isOrthographic = 0;
    d.m_orthoWidth = 1.f;
    d.m_orthoHeight = 1.f;
    d.m_nBlades = 0;
    d.m_ipd = 0.063f;
    d.m_linearMotion = {0.f, 0.f, 0.f, 0.f};
    d.m_angularMotion = {1.f, 0.f, 0.f, 0.f};
    d.m_sensorSize = {-1.f, 24.f};
}

// The 200 bytes end just before m_padding; the alignment words inside the block are copied along.
void Camera::set(const Camera& other)
{
    std::memcpy(static_cast<void*>(&m_data), &other.m_data, kCameraFieldsBytes);
}

void Camera::setQuaternion(const float4& axis, float angle)
{
    m_data.m_rotation = qtSet(axis, angle);
}

// Inverts getLookAt for time 0, so rotation and translation must be set first; changing either
// later moves the look-at point. The conjugate undoes the rotation only for a unit quaternion.
void Camera::setLookAt(const float4& point)
{
    const float4 d = point - m_data.m_translation;
    m_data.m_lookAt = rotate(qtConjugate(m_data.m_rotation), float4{d.x, d.y, d.z, 0.f});
}

float4 Camera::rotationAt(float t) const
{
    const float4& am = m_data.m_angularMotion;
    // The angle grows linearly: 0.5 radians per unit of time gives 0.25 at t = 0.5.
    return qtMul(qtSet(am, am.w * t), m_data.m_rotation);
}

float4 Camera::getLookAt(float t) const
{
    return rotate(rotationAt(t), m_data.m_lookAt) + m_data.m_translation + m_data.m_linearMotion * t;
}

float4 Camera::getPos(float t) const
{
    const float4 lookAt = getLookAt(t);
    const float4 p0 = m_data.m_translation + m_data.m_linearMotion * t;
    // Scale stretches the distance to the look-at point. With the defaults, position z is 3.5 and
    // look-at z is 2.5, so a scale of 2 puts the eye at z = 4.5.
    float4 p = lookAt + (p0 - lookAt) * m_data.m_scale;
    p.w = 0.f;
    return p;
}

float4 Camera::getUp(float t) const
{
    return rotate(rotationAt(t), m_data.m_up);
}

Matrix4x4 Camera::getViewMatrix() const
{
    const float4 l = getLookAt(0.f);
    const float4 p = getPos(0.f);
    const float4 u = getUp(0.f);
    // z points from the look-at point back to the eye, so visible points have negative view z.
    // Rebuilding y from z and x keeps the axes perpendicular even when u is not; an up vector
    // parallel to z leaves no usable x.
    const float4 z = normalize3(p - l);
    const float4 x = normalize3(cross3(u, z));
    const float4 y = normalize3(cross3(z, x));
    Matrix4x4 m;
    m.m_row[0] = {x.x, x.y, x.z, -dot3(x, p)};
    m.m_row[1] = {y.x, y.y, y.z, -dot3(y, p)};
    m.m_row[2] = {z.x, z.y, z.z, -dot3(z, p)};
    m.m_row[3] = {0.f, 0.f, 0.f, 1.f};
    return m;
}

Matrix4x4 Camera::getProjectionMatrix(int2 resolution) const
{
    const float w = static_cast<float>(resolution.x);
    const float h = static_cast<float>(resolution.y);
    const float n = m_data.m_near;
    const float f = m_data.m_far;
    const float t = std::tan(m_data.m_fov / 180.f * kPi * 0.5f);
    Matrix4x4 m;
    if (m_data.m_isOrthographic != 1)
    {
        // The field of view is vertical, so only x depends on the aspect. At 90 degrees t is 1,
        // and 1920 by 1080 gives an x factor of 0.5625. View z of -n maps to -1 and -f to 1 after
        // the division by w.
        m.m_row[0] = {h / w / t, 0.f, 0.f, 0.f};
        m.m_row[1] = {0.f, 1.f / t, 0.f, 0.f};
        m.m_row[2] = {0.f, 0.f, -(f + n) / (f - n), -2.f * f * n / (f - n)};
        m.m_row[3] = {0.f, 0.f, -1.f, 0.f};
    }
    else
    {
        // The box is the frustum's cross-section at the near plane.
        const float b = t * n;
        const float a = (w / h) * b;
        m.m_row[0] = {1.f / a, 0.f, 0.f, 0.f};
        m.m_row[1] = {0.f, 1.f / b, 0.f, 0.f};
        m.m_row[2] = {0.f, 0.f, 2.f / (n - f), (n + f) / (n - f)};
        m.m_row[3] = {0.f, 0.f, 0.f, 1.f};
    }
    return m;
}

float4 Camera::project(const float4& point, int2 resolution, float4* viewSpaceOut) const
{
    // The w of point is ignored; 1 makes the translation column apply.
    const float4 v = getViewMatrix() * float4{point.x, point.y, point.z, 1.f};
    if (viewSpaceOut)
        *viewSpaceOut = v;
    const float4 c = getProjectionMatrix(resolution) * v;
    return c / c.w;
}

// Clip planes, motion, sensor size and camera mode are not compared, so a change in these alone
// returns false.
bool Camera::isMoved(const Camera& other) const
{
    const CameraBlock& a = m_data;
    const CameraBlock& b = other.m_data;
    // == is false for NaN, so a NaN always counts as a change.
    return !(a.m_lookAt == b.m_lookAt) || !(a.m_up == b.m_up) ||
           !(a.m_translation == b.m_translation) || !(a.m_rotation == b.m_rotation) ||
           !(a.m_fov == b.m_fov) || !(a.m_scale == b.m_scale) || !(a.m_lensr == b.m_lensr) ||
           !(a.m_lensTilt == b.m_lensTilt) || !(a.m_lensShift == b.m_lensShift) ||
           !(a.m_tiltCorrection == b.m_tiltCorrection);
}

float Camera::calcPixelArea(int2 resolution) const
{
    const float h = std::tan(getFovInRad() * 0.5f);
    const float r = static_cast<float>(resolution.y) / static_cast<float>(resolution.x);
    const int64_t pixels = static_cast<int64_t>(resolution.x) * resolution.y;
    // Area of a rectangle with aspect r and diagonal 2h at unit distance, shared among the pixels.
    // At 90 degrees and 100 by 100 pixels this is 0.5 x 4 / 10000 = 0.0002.
    return (r / (r * r + 1.f)) * (2.f * h) * (2.f * h) / static_cast<float>(pixels);
}

void Camera::serialize(StreamBase& stream) const
{
    stream.write(&m_data, kCameraBlockBytes);
}

void Camera::deserialize(StreamBase& stream, unsigned version)
{
    // Read into a copy first, so that a stream that fails half-way leaves
    // this camera as it was.
    CameraBlock d = m_data;
    if (version >= 12)
    {
        stream.read(&d, kCameraBlockBytes);
    }
    else if (version >= 7)
    {
        stream.read(&d, kCameraBlockBytesNoSensor);
        d.m_sensorSize = {-1.f, -1.f};
    }
    else
    {
        // Older layout: world look-at point, eye, up, rotation, one unused
        // float4, then fov .. ipd.
        float4 head[5];
        // All five vectors are read although head[4] is not used, because the stream must stand at
        // the field of view for the next read. That read fills 88 bytes, m_fov through m_ipd, at
        // their offsets in the block.
        stream.read(head, kCameraLegacyHeadBytes);
        stream.read(reinterpret_cast<char*>(&d) + offsetof(CameraBlock, m_fov), kCameraLegacyTailBytes);
        const float4 lookAtPoint = head[0];
        const float4 eye = head[1];
        d.m_lookAt = lookAtPoint - eye;
        d.m_translation = eye;
        d.m_up = head[2];
        d.m_rotation = head[3];
    }
    m_data = d;
}
} // namespace Tarnel
