// The light wrappers: the common light operations, the six radiant lights,
// and the environment and sky lights with their portals.

#include "WrapperCalls.h"

namespace kzr {

using detail::GetWrapper;
using detail::LockAndForward;

// ---- Light and RadiantLight ----------------------------------------------------------------

Light::Light(Context& context, kzr_light_t light)
    : SceneObject(context, light)
{
}

// Pure, to keep the class abstract, and still defined: every light's
// destructor runs it.
Light::~Light() = default;

// The entry wants the transpose flag before the matrix, the reverse of this signature. No length
// goes with the pointer, so the array must hold as many floats as the entry reads.
kzr_status Light::SetTransform(const float* transform, int transpose)
{
    return LockAndForward(*this, kzrLightSetTransform, this, transpose, transform);
}

kzr_status Light::SetGroupId(unsigned group_id)
{
    return LockAndForward(*this, kzrLightSetGroupId, this, group_id);
}

// The caller owns the data buffer and states its size; size_ret is passed through for the entry to
// fill.
kzr_status Light::GetInfo(kzr_light_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrLightGetInfo, this, key, size, data, size_ret);
}

// Adds no state: the handle travels up the constructors to ContextObject, which also counts the
// wrapper in the context's shared state.
RadiantLight::RadiantLight(Context& context, kzr_light_t light)
    : Light(context, light)
{
}

RadiantLight::~RadiantLight() = default;

// ---- The radiant lights --------------------------------------------------------------------

PointLight::PointLight(Context& context, kzr_light_t light)
    : RadiantLight(context, light)
{
}

// Nothing to release at this level, nor in the other light classes: ContextObject's destructor
// deletes the handle under the context's mutex.
PointLight::~PointLight() = default;

// Each radiant light type has its own C entry for the power, so every class implements this itself
// and must name the entry of its own type.
kzr_status PointLight::SetRadiantPower(float r, float g, float b)
{
    return LockAndForward(*this, kzrPointLightSetRadiantPower3f, this, r, g, b);
}

SpotLight::SpotLight(Context& context, kzr_light_t light)
    : RadiantLight(context, light)
{
}

SpotLight::~SpotLight() = default;

kzr_status SpotLight::SetRadiantPower(float r, float g, float b)
{
    return LockAndForward(*this, kzrSpotLightSetRadiantPower3f, this, r, g, b);
}

// The inner angle comes first. The two are not compared or limited here; the returned status is
// the entry's verdict.
kzr_status SpotLight::SetConeShape(float inner_angle, float outer_angle)
{
    return LockAndForward(*this, kzrSpotLightSetConeShape, this, inner_angle, outer_angle);
}

DiskLight::DiskLight(Context& context, kzr_light_t light)
    : RadiantLight(context, light)
{
}

DiskLight::~DiskLight() = default;

kzr_status DiskLight::SetRadiantPower(float r, float g, float b)
{
    return LockAndForward(*this, kzrDiskLightSetRadiantPower3f, this, r, g, b);
}

// The disk's size and its angle are separate settings with separate entries, so changing one makes
// no call for the other.
kzr_status DiskLight::SetRadius(float radius)
{
    return LockAndForward(*this, kzrDiskLightSetRadius, this, radius);
}

kzr_status DiskLight::SetAngle(float angle)
{
    return LockAndForward(*this, kzrDiskLightSetAngle, this, angle);
}

SphereLight::SphereLight(Context& context, kzr_light_t light)
    : RadiantLight(context, light)
{
}

SphereLight::~SphereLight() = default;

kzr_status SphereLight::SetRadiantPower(float r, float g, float b)
{
    return LockAndForward(*this, kzrSphereLightSetRadiantPower3f, this, r, g, b);
}

// Same signature as DiskLight::SetRadius but a different entry, so the two are not interchangeable
// on a handle.
kzr_status SphereLight::SetRadius(float radius)
{
    return LockAndForward(*this, kzrSphereLightSetRadius, this, radius);
}

DirectionalLight::DirectionalLight(Context& context, kzr_light_t light)
    : RadiantLight(context, light)
{
}

DirectionalLight::~DirectionalLight() = default;

kzr_status DirectionalLight::SetRadiantPower(float r, float g, float b)
{
    return LockAndForward(*this, kzrDirectionalLightSetRadiantPower3f, this, r, g, b);
}

// Of the radiant lights here, only this one has a softness setting; the angle is forwarded without
// conversion.
kzr_status DirectionalLight::SetShadowSoftnessAngle(float angle)
{
    return LockAndForward(*this, kzrDirectionalLightSetShadowSoftnessAngle, this, angle);
}

IESLight::IESLight(Context& context, kzr_light_t light)
    : RadiantLight(context, light)
{
}

IESLight::~IESLight() = default;

kzr_status IESLight::SetRadiantPower(float r, float g, float b)
{
    return LockAndForward(*this, kzrIESLightSetRadiantPower3f, this, r, g, b);
}

// Takes a path, whereas SetImageFromIESdata takes the profile's text. Both parameters are const
// char*, so mixing the two up compiles and shows only at run time.
kzr_status IESLight::SetImageFromFile(const char* path, int width, int height)
{
    return LockAndForward(*this, kzrIESLightSetImageFromFile, this, path, width, height);
}

// No length is passed, so the text has to be null-terminated.
kzr_status IESLight::SetImageFromIESdata(const char* ies_data, int width, int height)
{
    return LockAndForward(*this, kzrIESLightSetImageFromIESdata, this, ies_data, width, height);
}

// ---- EnvironmentLight ----------------------------------------------------------------------

EnvironmentLight::EnvironmentLight(Context& context, kzr_light_t light)
    : Light(context, light)
{
}

EnvironmentLight::~EnvironmentLight() = default;

// The image is a separate wrapper with its own handle: this call does not take over the caller's
// Image object, which still has to be destroyed on its own.
kzr_status EnvironmentLight::SetImage(Image* image)
{
    return LockAndForward(*this, kzrEnvironmentLightSetImage, this, image);
}

// Independent of SetImage: the scale is a setting of the light, and the image wrapper is not
// touched.
kzr_status EnvironmentLight::SetIntensityScale(float intensity_scale)
{
    return LockAndForward(*this, kzrEnvironmentLightSetIntensityScale, this, intensity_scale);
}

// The portal entries take the scene first, then the light.
kzr_status EnvironmentLight::AttachPortal(Scene* scene, Shape* shape)
{
    // The leading *this is the wrapper the call is made through; the entry's own arguments start
    // only after its name, which is why scene can come first there.
    return LockAndForward(*this, kzrEnvironmentLightAttachPortal, scene, this, shape);
}

kzr_status EnvironmentLight::DetachPortal(Scene* scene, Shape* shape)
{
    return LockAndForward(*this, kzrEnvironmentLightDetachPortal, scene, this, shape);
}

// The parameter is the base class Light, so the compiler accepts a light of whatever type; whether
// it suits this kind is for the entry to decide.
kzr_status EnvironmentLight::SetEnvironmentLightOverride(unsigned kind, Light* light)
{
    return LockAndForward(*this, kzrEnvironmentLightSetEnvironmentLightOverride, this, kind, light);
}

// Uses the same kind values as the setter. The result is typed as the base Light, so a caller
// needing SkyLight's methods, for example, has to cast down.
kzr_status EnvironmentLight::GetEnvironmentLightOverride(unsigned kind, Light** out_light)
{
    return GetWrapper(*this, out_light, kzrEnvironmentLightGetEnvironmentLightOverride, this, kind);
}

// ---- SkyLight ------------------------------------------------------------------------------

SkyLight::SkyLight(Context& context, kzr_light_t light)
    : Light(context, light)
{
}

SkyLight::~SkyLight() = default;

kzr_status SkyLight::SetTurbidity(float turbidity)
{
    return LockAndForward(*this, kzrSkyLightSetTurbidity, this, turbidity);
}

kzr_status SkyLight::SetAlbedo(float albedo)
{
    return LockAndForward(*this, kzrSkyLightSetAlbedo, this, albedo);
}

kzr_status SkyLight::SetScale(float scale)
{
    return LockAndForward(*this, kzrSkyLightSetScale, this, scale);
}

// The three components go through as given, without being normalized here.
kzr_status SkyLight::SetDirection(float x, float y, float z)
{
    return LockAndForward(*this, kzrSkyLightSetDirection, this, x, y, z);
}

// The portal entries take the scene first, then the light.
kzr_status SkyLight::AttachPortal(Scene* scene, Shape* shape)
{
    return LockAndForward(*this, kzrSkyLightAttachPortal, scene, this, shape);
}

// Scene and shape should be the pair given to AttachPortal, since the light alone does not say
// which portal is meant.
kzr_status SkyLight::DetachPortal(Scene* scene, Shape* shape)
{
    return LockAndForward(*this, kzrSkyLightDetachPortal, scene, this, shape);
}

} // namespace kzr
