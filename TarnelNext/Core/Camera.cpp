/*
 * Keeps the camera record in step with the transform node and serves keyed access from a single
 * table of setter and getter pairs. A keyed call hashes its key, finds the row and runs that row's
 * function on the record. The position key instead goes through the camera's own translation
 * setter and getter, so node and record change together.
 */
#include "Core/Camera.h"

#include "Common/KeyHash.h"

#include <Math/Truncate.h>

#include <cmath>
#include <cstring>

namespace TarnelNext
{
namespace
{
using CameraSetter = void (*)(Camera&, CameraDataType&, const float4&);
// Writes what the key reads back; null: the key is not readable.
using CameraGetter = void (*)(const Camera&, const CameraDataType&, float4&);

// Each row needs a setter, because setF4 calls it unchecked; a null getter is allowed and getF4
// tests for it.
struct CameraKeyRow
{
    const char* m_key;
    CameraSetter m_set;
    CameraGetter m_get;
};

// The marker is copied as bits, since converting the integer to float would store its numeric
// value and lose the pattern. Only x carries it.
float4 unsetCameraStep()
{
    float4 v = {0.f, 0.f, 0.f, 0.f};
    const uint32_t bits = TransformNode::kUnsetBits;
    std::memcpy(&v.x, &bits, sizeof bits);
    return v;
}

#define TNN_CAMERA_FLOAT(key, field)                                                               \
    {key, [](Camera&, CameraDataType& d, const float4& v) { d.field = v.x; },                      \
     [](const Camera&, const CameraDataType& d, float4& o) { o.x = d.field; }}

// Values are stored in the form the kernels use, so some rows convert both ways: writing exposure
// 3 stores the scale 8, and reading takes log2(8) = 3 again. Integer fields drop the fraction on
// the way in.
const CameraKeyRow kCameraKeys[] = {
    {"type",
     [](Camera&, CameraDataType& d, const float4& v) { d.m_type = static_cast<uint32_t>(Tarnel::truncateToInt(v.x)); },
     [](const Camera&, const CameraDataType& d, float4& o) { o.x = static_cast<float>(d.m_type); }},
    TNN_CAMERA_FLOAT("fov", m_fov),
    TNN_CAMERA_FLOAT("near", m_near),
    TNN_CAMERA_FLOAT("far", m_far),
    TNN_CAMERA_FLOAT("lensr", m_lensr),
    TNN_CAMERA_FLOAT("shutterinterval", m_shutterInterval),
    TNN_CAMERA_FLOAT("orthowidth", m_orthoWidth),
    TNN_CAMERA_FLOAT("orthoheight", m_orthoHeight),
    {"nblades", [](Camera&, CameraDataType& d, const float4& v) { d.m_nBlades = Tarnel::truncateToInt(v.x); },
     [](const Camera&, const CameraDataType& d, float4& o) { o.x = static_cast<float>(d.m_nBlades); }},
    TNN_CAMERA_FLOAT("ipd", m_ipd),
    {"exposure", [](Camera&, CameraDataType& d, const float4& v) { d.m_exposureScale = std::exp2(v.x); },
     [](const Camera&, const CameraDataType& d, float4& o) { o.x = std::log2(d.m_exposureScale); }},
    {"focusdistance",
     [](Camera&, CameraDataType& d, const float4& v) {
         // The distance is the length of xyz, so (3, 0, 4) stores 5, and a value given in x alone
         // loses its sign.
         d.m_focusDistance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
     },
     nullptr},
    {"sensorsize", [](Camera&, CameraDataType& d, const float4& v) { d.m_sensorSize = {v.x, v.y}; }, nullptr},
    {"lensshift", [](Camera&, CameraDataType& d, const float4& v) { d.m_lensShift = {v.x, v.y}; },
     [](const Camera&, const CameraDataType& d, float4& o) { o = {d.m_lensShift.x, d.m_lensShift.y, 0.f, 0.f}; }},
    {"position", [](Camera& c, CameraDataType&, const float4& v) { c.setTranslation(v, 0); },
     [](const Camera& c, const CameraDataType&, float4& o) { o = c.getTranslation(0); }},
};
#undef TNN_CAMERA_FLOAT

// Only hashes are compared, never the strings, and the first match wins; a new key therefore needs
// a hash that differs from every other row's.
const CameraKeyRow* findCameraKey(const char* key)
{
    if (!key || !*key) return nullptr;
    const uint32_t h = keyHash(key);
    for (const CameraKeyRow& row : kCameraKeys)
        if (keyHash(row.m_key) == h) return &row;
    return nullptr;
}
} // namespace

Camera::Camera(uint32_t id) : TransformNode(Tarnel::NODE_CAMERA, id)
{
    m_data.m_type = CAM_PERSP;
    m_data.m_fov = 0.7853982f;
    m_data.m_near = 0.01f;
    m_data.m_far = 10000.f;
    m_data.m_lensr = 0.f;
    m_data.m_shutterInterval = 0.f;
    m_data.m_orthoWidth = 1.f;
    m_data.m_orthoHeight = 1.f;
    m_data.m_nBlades = 6;
    m_data.m_ipd = 0.063f;
    m_data.m_focusDistance = 1.f;
    m_data.m_exposureScale = 1.f;
    // With -1 in both components the perspective rays take height 0.024 and derive the width from
    // the aspect: 1920 x 1080 gives about 0.0427.
    m_data.m_sensorSize = {-1.f, -1.f};
    m_data.m_lensShift = {0.f, 0.f};
    m_data.m_cam_translation = {0.f, 0.f, 0.f, 0.f};
    m_data.m_cam_quat = {0.f, 0.f, 0.f, 1.f};
    // Step 1 starts as unset rather than zero, which would read as a real shutter-close position
    // at the origin.
    m_data.m_cam_translation1 = unsetCameraStep();
    m_data.m_cam_quat1 = unsetCameraStep();
}

// Every nonzero step lands in the single shutter-close slot of the record; setQuaternion follows
// the same rule.
void Camera::setTranslation(const float4& v, int step)
{
    TransformNode::setTranslation(v, step);
    (step ? m_data.m_cam_translation1 : m_data.m_cam_translation) = v;
}

void Camera::setQuaternion(const float4& q, int step)
{
    TransformNode::setQuaternion(q, step);
    (step ? m_data.m_cam_quat1 : m_data.m_cam_quat) = q;
}

void Camera::setF4(const char* key, const float4& v)
{
    if (const CameraKeyRow* row = findCameraKey(key)) row->m_set(*this, m_data, v);
}

// Keys without a getter, such as "sensorsize", give the same zeros as unknown keys, so the result
// does not tell the two apart.
void Camera::getF4(const char* key, float4& out) const
{
    const CameraKeyRow* row = findCameraKey(key);
    if (row && row->m_get)
        row->m_get(*this, m_data, out);
    else
        out = {0.f, 0.f, 0.f, 0.f};
}
} // namespace TarnelNext
