#pragma once

// TarnelNext::LightBase: the engine's analytic lights (sphere, point, disk,
// spot, directional, environment). A light keeps what the world uploads into
// its node header (light type in the kind word, radius, angle, intensity,
// textures), answers the light compiler's questions on bounds and emitted
// power, and samples itself on the host. Lights neither own nor count
// references to their textures.
#include "Common/TransformNode.h"

#include <Base/LightType.h>
#include <Math/VectorTypes.h>

#include <cfloat>
#include <cstdint>

namespace TarnelNext
{
class TextureBase;
using Tarnel::float3;

class LightBase : public TransformNode
{
public:
    static constexpr float kPi = 3.1415927f;
    static constexpr float kDefaultRadius = 0.01f;
    static constexpr float kDefaultAngle = 0.7853982f;
    // Visibility bits the sphere and disk lights clear: their geometry is
    // not seen by camera, transmission or shadow rays.
    static constexpr uint32_t kHiddenGeometryMask = 0x100 | 0x400 | 0x1000 | 0x8000;

    LightBase(Tarnel::LightType type, uint32_t id);

    Tarnel::LightType getLightType() const { return static_cast<Tarnel::LightType>(getKind()); }

    // The IES texture of the profile set, marked resident and added to the
    // texture set when not there yet; nothing goes into the material set.
    void getUsedMaterials(std::set<const void*>& materials, std::set<const void*>& textures) const override;

    // Host light sampling for shading point x with normal n: toLight and pdf
    // for the random numbers xi; the radiance is returned. The last argument
    // is read by no light.
    virtual float4 sample(const float4& n, const float4& x, const float3& xi, float4& toLight, float& pdf,
                          float distance, float) const;
    virtual float getPdf(const float4& n, const float4& x, const float4& toLight) const;

    virtual void setIntensity(const float4& v) { m_intensity = v; }
    virtual float4 getIntensity() const { return m_intensity; }
    // Radius and angle are floored at FLT_EPSILON (NaN included).
    virtual void setRadius(float r) { m_radius = floorEpsilon(r); }
    virtual float getRadius() const { return m_radius; }
    virtual void setAngle(float a) { m_angle = floorEpsilon(a); }
    virtual void setAngleOfProjection(float) {}
    virtual float getAngle() const { return m_angle; }
    // Emitted power; n is the per-axis sample count of the IES average.
    virtual float4 getPower(uint32_t n) const;

    void setIesTexture(TextureBase* texture) { m_ies = texture; }
    TextureBase* getIesTexture() const { return m_ies; }

    static float floorEpsilon(float v) { return v > FLT_EPSILON ? v : FLT_EPSILON; }
    // Solid-angle density of a point drawn uniformly on an emitter of the
    // given area: |toLight|^2 / area / |cos|, the cosine between the
    // direction to the point and the emitter's normal there.
    static float areaPdf(const float4& toLight, const float4& normal, float area);

protected:
    float4 m_intensity = {1.f, 1.f, 1.f, 1.f};
    float m_radius = kDefaultRadius;
    float m_angle = kDefaultAngle;
    TextureBase* m_ies = nullptr;
};

// Point and spot lights take their radius from the camera: the light is seen
// under a fixed angular radius from the last camera position given.
class CameraFollower
{
public:
    static constexpr float kDefaultAngularRadius = 0.0087266f;

    // max(tan(a) * |t - c|, FLT_EPSILON) for the light's position t.
    float derivedRadius(const float4& t) const;
    // True when the camera's step-0 position differs (x, y or z) from the
    // stored one, which it then replaces.
    bool follow(const TransformNode* camera);
    const float4& getCameraPos() const { return m_cameraPos; }

    float4 m_cameraPos = {0.f, 0.f, 0.f, 0.f};
    float m_angularRadius = kDefaultAngularRadius;
};
} // namespace TarnelNext
