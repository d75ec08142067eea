// Camera property changes: the core camera's settings carried over to the
// engine camera through its string keys.
#include <cmath>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"
#include <Base/Node.h>

namespace Tarnel
{
namespace
{
// Two texts, by key group, for an engine refusal.
constexpr const char* kCannotApplyThis = "Tarnel camera can't apply this setting";
// The vector sends and the eye distance report with this text; the other float sends and the
// camera mode use the one above.
constexpr const char* kCannotApply = "TarnelCamera: can't apply the setting";

// The engine's "ortho" flag and projection "type" of each core camera mode
// (index = mode - 1).
struct ProjectionOfMode
{
    // Both fields are floats because they go straight to the engine's one-float setter.
    float ortho;
    float type;
};
// Row order is the mode numbering: mode 2 reads index 1 and sends ortho 1 and type 1. A new mode
// needs its row at its own number, and the range check in onCameraChanged follows the table's size
// by itself.
constexpr ProjectionOfMode kProjections[] = {
    {0.0f, 0.0f}, // perspective
    {1.0f, 1.0f}, // orthographic
    {0.0f, 2.0f}, // latitude-longitude 360
    {0.0f, 3.0f}, // latitude-longitude stereo
    {0.0f, 4.0f}, // cube map
    {0.0f, 5.0f}, // cube map stereo
    {0.0f, 6.0f}, // fisheye
};

// The viewing direction scaled to the focus distance, in single precision:
// a look-at point on the position gives non-finite components, sent as they are.
Kaltor::float3 focusVector(const Kaltor::float3& position, const Kaltor::float3& target, float focusDistance)
{
    const float dx = target.x - position.x;
    const float dy = target.y - position.y;
    const float dz = target.z - position.z;
    // With the position at (0, 0, 0), the target at (0, 0, -4) and a focus distance of 10, the
    // inverse length is 0.25 and the result is (0, 0, -10). Equal points make this infinite, and 0
    // times infinity is NaN.
    const float inverseLength = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    return Kaltor::float3(dx * inverseLength * focusDistance, dy * inverseLength * focusDistance,
                          dz * inverseLength * focusDistance, 0.0f);
}
} // namespace

// Handles one changed key per call: the new value is read back from the camera's own properties,
// so the property must be stored before this runs. The last argument is not used.
void Renderer::onCameraChanged(Node* camera, unsigned key, void*)
{
    Api& api = *m_api;
    SGPropertySet& p = camera->properties;
    // The engine node is looked up only when a case asks for it, so keys that end in the default
    // case never touch it.
    auto engineCamera = [&] { return engineNodeOf(camera); };
    auto sendFloat = [&](const char* name, const char* failure) {
        // The value is read under the changed key itself, so this helper fits only keys stored as
        // a float.
        api.set(engineCamera(), name, p.GetProperty<float>(key));
        TARNEL_APPLY_CHECK(failure, m_contextNode);
    };
    auto sendVector = [&](const char* name, const Kaltor::float3& v) {
        api.set(engineCamera(), name, v.x, v.y, v.z, v.w);
        TARNEL_APPLY_CHECK(kCannotApply, m_contextNode);
    };
    auto sendPair = [&](const char* name) {
        const Kaltor::float2 v = p.GetProperty<Kaltor::float2>(key);
        sendVector(name, Kaltor::float3(v.x, v.y, 0.0f, 0.0f));
    };
    auto sendPoint = [&](const char* name) {
        // The stored w is dropped and 0 is sent in its place.
        const Kaltor::float3 v = p.GetProperty<Kaltor::float3>(key);
        sendVector(name, Kaltor::float3(v.x, v.y, v.z, 0.0f));
    };

    switch (key)
    {
    case KZR_CAMERA_FSTOP:
    case KZR_CAMERA_FOCAL_LENGTH:
    case KZR_CAMERA_SENSOR_SIZE:
        // The reset takes the whole camera rather than one value, so a change to any of these
        // three keys leads to the same call.
        ResetCameraLensParams(camera);
        return;
    case KZR_CAMERA_APERTURE_BLADES:
        api.set(engineCamera(), "nblades", static_cast<float>(p.GetProperty<SGUInt>(key)));
        return;
    case KZR_CAMERA_EXPOSURE: sendFloat("shutterInterval", kCannotApplyThis); return;
    case KZR_CAMERA_MODE:
    {
        const auto mode = static_cast<uint32_t>(p.GetProperty<kzr_camera_mode>(key));
        // This must come before the table is indexed: mode 0 would wrap to a huge index at mode -
        // 1. With seven rows, 7 is the last mode accepted and 8 throws.
        if (mode < 1 || mode > std::size(kProjections))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid camera mode", m_contextNode);
        const ProjectionOfMode& projection = kProjections[mode - 1];
        EngineNode* engine = engineCamera();
        api.set(engine, "ortho", projection.ortho);
        api.set(engine, "type", projection.type);
        TARNEL_APPLY_CHECK(kCannotApplyThis, m_contextNode);
        return;
    }
    // The orthographic sizes are sent whatever the current mode is, so they don't depend on the
    // mode being set first.
    case KZR_CAMERA_ORTHO_WIDTH: sendFloat("orthoWidth", kCannotApplyThis); return;
    case KZR_CAMERA_ORTHO_HEIGHT: sendFloat("orthoHeight", kCannotApplyThis); return;
    case KZR_CAMERA_FOCUS_DISTANCE:
    case KZR_CAMERA_LOOKAT:
        // The engine's "lookAt" gets a direction with a length, not a point. Either key can bring
        // control here, so all three inputs are read by their own names instead of through the
        // changed key.
        sendVector("lookAt", focusVector(p.GetProperty<Kaltor::float3>(KZR_CAMERA_POSITION),
                                         p.GetProperty<Kaltor::float3>(KZR_CAMERA_LOOKAT),
                                         p.GetProperty<float>(KZR_CAMERA_FOCUS_DISTANCE)));
        return;
    case KZR_CAMERA_POSITION: sendPoint("position"); return;
    case KZR_CAMERA_UP: sendPoint("up"); return;
    case KZR_CAMERA_FOCAL_TILT: sendVector("lenstilt", Kaltor::float3(p.GetProperty<float>(key), 0.0f, 0.0f, 0.0f)); return;
    case KZR_CAMERA_LENS_SHIFT: sendPair("lensshift"); return;
    case KZR_CAMERA_IPD: sendFloat("ipd", kCannotApply); return;
    case KZR_CAMERA_TILT_CORRECTION: sendPair("tiltcorrect"); return;
    case KZR_CAMERA_NEAR_PLANE: sendFloat("near", kCannotApplyThis); return;
    case KZR_CAMERA_FAR_PLANE: sendFloat("far", kCannotApplyThis); return;
    case KZR_CAMERA_LINEAR_MOTION:
    {
        const Kaltor::float3 v = p.GetProperty<Kaltor::float3>(key);
        // The fourth component is sent as 0 here, while the angular motion below passes its stored
        // w on.
        api.set(engineCamera(), "linearmotion", v.x, v.y, v.z, 0.0f);
        return;
    }
    case KZR_CAMERA_ANGULAR_MOTION:
    {
        const Kaltor::float3 v = p.GetProperty<Kaltor::float3>(key);
        api.set(engineCamera(), "angularmotion", v.x, v.y, v.z, v.w);
        return;
    }
    case KZR_OBJECT_NAME: engineCamera()->setName(p.GetProperty<SGString>(key).c_str()); return;
    default:
        // The transform (also stored as position, look-at point and up
        // vector) and every other key.
        return;
    }
}
} // namespace Tarnel
