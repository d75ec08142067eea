#pragma once

// An area light over one emissive face of a shape: a triangle or a quad with
// its normal, texture coordinates and area. The worlds make one per emissive
// face; the path tracer samples points on it, converts the area density to
// solid angle and looks up the emitted radiance (constant, from an emission
// texture, or from the environment light the face is a portal of).
#include <cmath>

#include "Base/Allocator.h"
#include "Light/LightBase.h"
#include "Light/LightTextureBinding.h"
#include "Sampling/RandomNumberGenBase.h"

namespace Tarnel
{
class TextureBase;
class TextureSystemBase;

// The device record of a mesh light.
struct MeshLightRecord
{
    int32_t m_type;
    int32_t m_faceType;
    int32_t m_lightGroup;
    int32_t m_zero;
    float4 m_area;  // the area in all four lanes
    float4 m_intensity;
    float4 m_p[4];
    float4 m_normal;
    float2 m_uv[4];
    uint32_t m_shapeFlags;
    int32_t m_envIndex;
    int32_t m_envLightType;  // -1 without an environment light
    int32_t m_materialIndex;
    float4 m_linearMotion;
    float4 m_angularMotion;
    float4 m_scaleMotion;
};
static_assert(sizeof(MeshLightRecord) == 224);
static_assert(offsetof(MeshLightRecord, m_normal) == 112);
static_assert(offsetof(MeshLightRecord, m_uv) == 128);
static_assert(offsetof(MeshLightRecord, m_shapeFlags) == 160);
static_assert(offsetof(MeshLightRecord, m_linearMotion) == 176);

class MeshLight : public LightBase
{
public:
    TN_DECLARE_ALLOCATOR(MeshLight)

    static constexpr int32_t FACE_TRIANGLE = 0;
    static constexpr int32_t FACE_QUAD = 2;
    // Streams from this version on carry the transform's motion.
    static constexpr unsigned kMotionVersion = 10;

    MeshLight() : LightBase(LIGHT_MESH) {}
    // Releases the environment light (and, with the binding, the texture).
    ~MeshLight() override;
    MeshLight(const MeshLight&) = delete;
    MeshLight& operator=(const MeshLight&) = delete;

    // A uniformly distributed point on the face and the face normal. Always
    // in line: the path tracer takes one at every light connection.
    [[gnu::always_inline]] void sampleArea(float4* position, float4* normal, RandomNumberGenBase* rng) const
    {
        const float2 u = rng->draw2d();
        if (isQuad())
            *position = lerpCorners(lerpCorners(m_p[0], m_p[1], u.y), lerpCorners(m_p[3], m_p[2], u.y), u.x);
        else
        {
            const float s = std::sqrt(u.x);
            *position = m_p[0] + (m_p[1] - m_p[0]) * (1.f - s) + (m_p[2] - m_p[0]) * (u.y * s);
        }
        *normal = m_normal;
    }
    // The same point and normal, density 1 / area, and the emitted value there.
    float4 sampleArea(float4& position, float4& normal, float& pdf, RandomNumberGenBase& rng) const override;
    float4 sample(const float4& normal, const float4& position, float4& directionOut, float& pdfOut,
                  float offset, RandomNumberGenBase& rng) const override;
    // Solid-angle density of reaching the face from position along direction.
    float getPdf(const float4& normal, const float4& position, const float4& direction) const override;
    // Emitted radiance where the segment position -> position + direction
    // meets the face; 0 from behind or on a miss.
    float4 getIntensity(const float4& position, const float4& direction) const override;
    float getPower(float sceneArea) const override;

    float getArea() const { return m_area; }
    bool isQuad() const { return m_faceType == FACE_QUAD; }
    // Texture coordinates where the segment crosses the face; false on a miss.
    bool getUV(float2& uv, const float4& position, const float4& direction) const;

    // Keeps texture with one reference when system knows it (see
    // LightTextureBinding); null drops the current one.
    void setTexture(const TextureSystemBase* system, const TextureBase* texture) { m_binding.bind(system, texture); }
    void removeTexture() { m_binding.release(); }
    const TextureBase* getTexture() const { return m_binding.getTexture(); }
    int32_t getTextureIndex() const { return m_binding.getIndex(); }
    // Binds the environment light this face is a portal of (null unbinds).
    void setEnvLight(const LightBase* light, int index);
    bool hasEnvLight() const { return m_envLight != nullptr && m_envIndex != -1; }
    const LightBase* getEnvLight() const { return m_envLight; }
    void setMaterialDesc(const void* desc, int index)
    {
        m_materialDesc = desc;
        m_materialIndex = index;
    }
    const void* getMaterialDesc() const { return m_materialDesc; }

    // The 224-byte device record.
    void serialize(StreamBase& stream) const override;
    // Reads the record back: geometry, intensity, light group and, from
    // version 10, motion. The indices and bindings are the worlds' to set.
    void deserialize(StreamBase& stream, unsigned version) override;

    int32_t m_faceType = -1;
    int32_t m_shapeIndex = -1;
    int32_t m_indices[3] = {-1, -1, -1};
    float4 m_p[4] = {};
    float4 m_normal = {};
    float2 m_uv[4] = {};
    float m_area = 0.f;
    int32_t m_envIndex = -1;
    int32_t m_materialIndex = -1;
    uint32_t m_shapeFlags = 0xFFFF;

private:
    static float4 lerpCorners(const float4& a, const float4& b, float f) { return a * (1.f - f) + b * f; }

    // Where the segment from -> to crosses the face: its parameter and the
    // texture coordinates, or a negative parameter on a miss.
    float castFace(const float4& from, const float4& to, float2* uv) const;

    const LightBase* m_envLight = nullptr;
    const void* m_materialDesc = nullptr;
    // The emission texture.
    LightTextureBinding m_binding;
};
} // namespace Tarnel
