// Camera operations: the camera setters, the two placement operations that
// keep the transform and the position, look-at point and up vector in step,
// and the camera query.

#include <cmath>
#include <cstring>
#include <type_traits>

#include "InfoQuery.h"
#include "QuickAnswers.h"
#include "KzrContext.h"
#include "NodeChecks.h"
#include "SetterValues.h"

namespace {

using Kaltor::float2;
using Kaltor::float3;
using Kaltor::matrix;

// Near and far plane are stored on any node that has the key.
enum class TypeCheck { Camera, None };

// The setters resolve their handle here before storing anything. With TypeCheck::None the
// one-argument RequireNode is used, which is given no node type to compare; the near and far plane
// setters are the two callers that ask for it.
SGNode* CameraNode(kzr_camera_t camera, TypeCheck check = TypeCheck::Camera)
{
    return check == TypeCheck::Camera ? RequireNode(camera, NodeTypes::Camera) : RequireNode(camera);
}

// The frame of the single-value setters: checks, store, notify.
template <class T>
kzr_status SetCameraValue(kzr_camera_t camera, uint32_t key, const T& value, TypeCheck check = TypeCheck::Camera)
{
    // CameraNode is evaluated as an argument, so a refused handle stops the call before anything
    // is stored. T must be the exact type the property holds, because the property set refuses a
    // value of another type; that is why callers convert first, as in float(focal_length) or
    // SGUInt(num_blades).
    StoreAndNotify(CameraNode(camera, check), key, value);
    return KZR_SUCCESS;
}

// The fourth component is 0 for points as well as for directions, so position, look-at point and
// up vector are all stored with w = 0. The 1 that a position needs in a matrix is written
// separately in kzrCameraLookAt_impl.
float3 Direction(float x, float y, float z) { return float3(x, y, z, 0.0f); }

// The fourth component is left out: (3, 4, 0) has length 5 whatever its w holds.
float Length(const float3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The fourth component of the result is 0 and not v.w * s, so a scaled vector can go into a matrix
// row as a direction.
float3 Scaled(const float3& v, float s) { return float3(v.x * s, v.y * s, v.z * s, 0.0f); }

} // namespace

kzr_status KzrContext::kzrCameraGetInfo_impl(kzr_camera_t camera, kzr_camera_info key, size_t size, void* data,
                                             size_t* size_ret)
{
    // A host can call with null data to learn the size, then call again with a buffer: without
    // data both the size check and the copy are skipped.
    return RunOperation([&] {
        SGNode* node = CameraNode(camera);
        // The name is text whose length varies per node, so it is answered apart from the
        // properties whose size follows from their type.
        if (key == KZR_OBJECT_NAME) {
            AnswerInfoText(node->properties.GetProperty<SGString>(KZR_OBJECT_NAME), size, data, size_ret);
            return KZR_SUCCESS;
        }
        const ObrinSG::IProperty& property = node->properties.GetIProperty(key);
        // A camera value of a plain type gives its size with its type; any
        // other property is asked for its size.
        const CameraValue value = IsCameraValueKey(key) ? CameraPlainValue(property) : CameraValue{};
        // A set value.bytes marks a plain camera value. For other properties it stays unset, and
        // the size comes from the property itself.
        const size_t needed = value.bytes ? value.size : property.GetTypeSize();
        // The check runs before the copy, so a buffer that is too small is left untouched. A
        // larger one is accepted.
        if (data && size < needed)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", node);
        if (data && value.bytes)
            WriteCameraValue(key, value, data);
        // A refused buffer has thrown by now, so that failure does not report the size; the call
        // with null data does.
        StoreInfoSize(needed, size_ret);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrCameraSetFocalLength_impl(kzr_camera_t camera, kzr_float focal_length)
{
    // No range is checked here: zero, negative and NaN lengths are stored as given.
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_FOCAL_LENGTH, float(focal_length)); });
}

kzr_status KzrContext::kzrCameraSetLinearMotion_impl(kzr_camera_t camera, kzr_float x, kzr_float y, kzr_float z)
{
    // Three components come from the host and w is fixed at 0, while the angular motion setter
    // stores a w supplied by the host.
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_LINEAR_MOTION, float3(x, y, z, 0.0f)); });
}

kzr_status KzrContext::kzrCameraSetAngularMotion_impl(kzr_camera_t camera, kzr_float x, kzr_float y, kzr_float z,
                                                      kzr_float w)
{
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_ANGULAR_MOTION, float3(x, y, z, w)); });
}

kzr_status KzrContext::kzrCameraSetFocusDistance_impl(kzr_camera_t camera, kzr_float focus_distance)
{
    // The range check has to sit between resolving the node and storing, so this setter spells out
    // the steps of SetCameraValue. A bad handle is therefore reported before a bad distance.
    // 0.0005 and negative values are refused; 0.001f itself is accepted.
    return RunOperation([&] {
        SGNode* node = CameraNode(camera);
        // Written so that NaN passes.
        if (focus_distance < 0.001f)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "fdist 0 is forbidden", node);
        StoreAndNotify(node, KZR_CAMERA_FOCUS_DISTANCE, float(focus_distance));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrCameraSetTransform_impl(kzr_camera_t camera, kzr_int transpose, const kzr_float* transform)
{
    // The matrix is the source here, and position, look-at point and up vector are derived from
    // it. kzrCameraLookAt_impl goes the other way. Both must write all four properties, or the two
    // descriptions of the placement drift apart.
    return RunOperation([&] {
        SGNode* node = CameraNode(camera);
        if (!transform)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null transform", node);
        // The null check above must come first, since ReadMatrix gets the host's pointer. From
        // here on the layout is fixed: four values per row, with the position in elements 12 to
        // 14.
        const matrix m = ReadMatrix(transform, transpose);
        const float* out = m.data();
        // Each store notifies on its own, so a listener that hears of the transform can still read
        // the old position, look-at point and up vector.
        StoreAndNotify(node, KZR_CAMERA_TRANSFORM, m);
        // Row 3 is the position, row 1 the up vector and row 2 the backward
        // direction, so the look-at point is one unit ahead.
        StoreAndNotify(node, KZR_CAMERA_POSITION, Direction(out[12], out[13], out[14]));
        // Position (0, 0, 5) with backward row (0, 0, 1) gives the look-at point (0, 0, 4). The
        // row is not normalised, so a row of (0, 0, 2) would give (0, 0, 3).
        StoreAndNotify(node, KZR_CAMERA_LOOKAT, Direction(out[12] - out[8], out[13] - out[9], out[14] - out[10]));
        StoreAndNotify(node, KZR_CAMERA_UP, Direction(out[4], out[5], out[6]));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrCameraSetSensorSize_impl(kzr_camera_t camera, kzr_float width, kzr_float height)
{
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_SENSOR_SIZE, float2(width, height)); });
}

kzr_status KzrContext::kzrCameraLookAt_impl(kzr_camera_t camera, kzr_float pos_x, kzr_float pos_y, kzr_float pos_z,
                                            kzr_float at_x, kzr_float at_y, kzr_float at_z, kzr_float up_x,
                                            kzr_float up_y, kzr_float up_z)
{
    return RunOperation([&] {
        SGNode* node = CameraNode(camera);
        const float3 position = Direction(pos_x, pos_y, pos_z);
        const float3 at = Direction(at_x, at_y, at_z);
        const float3 up = Direction(up_x, up_y, up_z);
        // The three vectors are stored exactly as the host gave them, and the look-at point keeps
        // its real distance. Passing the resulting matrix to kzrCameraSetTransform_impl would move
        // that point to one unit ahead of the camera.
        StoreAndNotify(node, KZR_CAMERA_POSITION, position);
        StoreAndNotify(node, KZR_CAMERA_LOOKAT, at);
        StoreAndNotify(node, KZR_CAMERA_UP, up);

        // Degenerate placements give non-finite rows; nothing is refused.
        float3 d(at.x - position.x, at.y - position.y, at.z - position.z, 0.0f);
        // When the look-at point equals the position the length is 0, the factor is infinite and 0
        // times infinity makes the components NaN.
        d = Scaled(d, 1.0f / Length(d));
        // The right vector is the cross product of d and up. For position (0, 0, 5), look-at point
        // (0, 0, 0) and up (0, 1, 0), d is (0, 0, -1) and r becomes (1, 0, 0).
        float3 r(d.y * up.z - d.z * up.y, d.z * up.x - d.x * up.z, d.x * up.y - d.y * up.x, 0.0f);
        // The cross product has unit length only when up is a unit vector at right angles to d, so
        // it is scaled. An up vector parallel to d gives a zero vector here and NaN after scaling.
        r = Scaled(r, 1.0f / Length(r));
        // The up row is the host's vector as given.
        const matrix m(r.x, r.y, r.z, 0.0f,
                       up.x, up.y, up.z, 0.0f,
                       -d.x, -d.y, -d.z, 0.0f,
                       position.x, position.y, position.z, 1.0f);
        // In the example above, row 2 is (0, 0, 1), the negated viewing direction, and row 3 is
        // (0, 0, 5, 1). This is the layout that kzrCameraSetTransform_impl reads back.
        StoreAndNotify(node, KZR_CAMERA_TRANSFORM, m);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrCameraSetFStop_impl(kzr_camera_t camera, kzr_float fstop)
{
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_FSTOP, float(fstop)); });
}

kzr_status KzrContext::kzrCameraSetApertureBlades_impl(kzr_camera_t camera, kzr_uint num_blades)
{
    // The count is stored as SGUInt, the type used for unsigned properties, and no limit is
    // applied.
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_APERTURE_BLADES, SGUInt(num_blades)); });
}

kzr_status KzrContext::kzrCameraSetExposure_impl(kzr_camera_t camera, kzr_float exposure)
{
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_EXPOSURE, float(exposure)); });
}

kzr_status KzrContext::kzrCameraSetMode_impl(kzr_camera_t camera, kzr_camera_mode mode)
{
    // Any value is stored as it is.
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_MODE, mode); });
}

kzr_status KzrContext::kzrCameraSetOrthoWidth_impl(kzr_camera_t camera, kzr_float width)
{
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_ORTHO_WIDTH, float(width)); });
}

kzr_status KzrContext::kzrCameraSetFocalTilt_impl(kzr_camera_t camera, kzr_float tilt)
{
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_FOCAL_TILT, float(tilt)); });
}

kzr_status KzrContext::kzrCameraSetIPD_impl(kzr_camera_t camera, kzr_float ipd)
{
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_IPD, float(ipd)); });
}

kzr_status KzrContext::kzrCameraSetLensShift_impl(kzr_camera_t camera, kzr_float shift_x, kzr_float shift_y)
{
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_LENS_SHIFT, float2(shift_x, shift_y)); });
}

kzr_status KzrContext::kzrCameraSetTiltCorrection_impl(kzr_camera_t camera, kzr_float tilt_x, kzr_float tilt_y)
{
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_TILT_CORRECTION, float2(tilt_x, tilt_y)); });
}

kzr_status KzrContext::kzrCameraSetOrthoHeight_impl(kzr_camera_t camera, kzr_float height)
{
    // Width and height of the orthographic view are separate properties; setting one leaves the
    // other as it was.
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_ORTHO_HEIGHT, float(height)); });
}

kzr_status KzrContext::kzrCameraSetNearPlane_impl(kzr_camera_t camera, kzr_float near_plane)
{
    // The check is relaxed for the node type alone: the property set still refuses a node that
    // lacks the key.
    return RunOperation(
        [&] { return SetCameraValue(camera, KZR_CAMERA_NEAR_PLANE, float(near_plane), TypeCheck::None); });
}

kzr_status KzrContext::kzrCameraSetFarPlane_impl(kzr_camera_t camera, kzr_float far_plane)
{
    // Near and far are not compared with each other, so the host may set them in either order.
    return RunOperation([&] { return SetCameraValue(camera, KZR_CAMERA_FAR_PLANE, float(far_plane), TypeCheck::None); });
}
