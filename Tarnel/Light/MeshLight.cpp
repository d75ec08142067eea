/*
 * Samples and evaluates a light shaped as a triangle or a quad whose corners are already in world
 * space. Drawing picks a point on the face and turns its area density into a solid-angle one;
 * getPdf reaches the same density from a direction by casting a segment at the face. Radiance
 * comes from the plain intensity, a bound texture or an environment light seen through the face,
 * and is black from behind. The environment light is held by a counted reference, which the
 * destructor gives back.
 */
#include "Light/MeshLight.h"

#include "Color/ColorUtils.h"
#include "Light/EnvLightBase.h"
#include "RayCast/RayCastUtils.h"
#include "Sampling/RandomNumberGenBase.h"
#include "Serialization/StreamBase.h"
#include "Texture/TextureBase.h"

#include <cmath>

namespace Tarnel
{
namespace
{
// Segments towards a mesh light are cast this many times the given direction
// when asking for a density.
constexpr float kPdfSegmentLength = 1000.f;
constexpr float kGrazingCosine = 0.0001f;
constexpr float kDegenerateArea = 1.1920929e-7f;

float2 weighUV(const float4& b, const float2& uv0, const float2& uv1, const float2& uv2)
{
    return {b.x * uv0.x + b.y * uv1.x + b.z * uv2.x, b.x * uv0.y + b.y * uv1.y + b.z * uv2.y};
}
} // namespace

MeshLight::~MeshLight()
{
    setEnvLight(nullptr, -1);
}

float4 MeshLight::sampleArea(float4& position, float4& normal, float& pdf, RandomNumberGenBase& rng) const
{
    sampleArea(&position, &normal, &rng);
    pdf = m_area > 0.f ? 1.f / m_area : 0.f;
    const TextureBase* texture = m_binding.getTexture();
    if (!texture)
        return m_intensity;
    // Barycentric weights of P0 and P1 in (P0, P1, P2), used as the texture
    // coordinates.
    const float a0 = length3(cross3(position - m_p[1], m_p[2] - m_p[1]));
    // Each cross product is twice the area of the triangle opposite one corner, and the factor two
    // cancels in the division. At the centroid all three are equal, so the fetch is at (1/3, 1/3).
    // When the sum is almost zero, all the weight goes to P0 instead of dividing by it.
    const float a1 = length3(cross3(position - m_p[2], m_p[0] - m_p[2]));
    const float a2 = length3(cross3(position - m_p[0], m_p[1] - m_p[0]));
    const float a = a0 + a1 + a2;
    const float4 t = a < kDegenerateArea ? texture->fetch(1.f, 0.f, 0) : texture->fetch(a0 / a, a1 / a, 0);
    return t * m_intensity;
}

float4 MeshLight::sample(const float4&, const float4& position, float4& directionOut, float& pdfOut, float offset,
                         RandomNumberGenBase& rng) const
{
    float4 p, n;
    sampleArea(&p, &n, &rng);
    // The corners are in world space already: the point is not moved by the
    // light's translation.
    const float4 d = p + n * offset - position;
    directionOut = d;
    const float dist2 = dot3(d, d);
    const float4 v = normalize3(d);
    const float c = dot3(-v, n);
    const float k = c != 0.f ? 1.f / std::fabs(c) : 0.f;
    // Area density times squared distance over cosine: a point 2 units away, seen head-on on a
    // face of area 0.5, gives 4 / 1 / 0.5 = 8. An edge-on view or an empty face gives 0, not a
    // division by zero.
    pdfOut = dist2 * k * (m_area > 0.f ? 1.f / m_area : 0.f);
    // Seen from behind, the light is black, but the direction and density above are already filled
    // in.
    if (dot3(-d, n) < 0.f)
        return {0.f, 0.f, 0.f, 0.f};
    if (m_envLight)
        return m_envLight->getIntensity(position, v);
    return getIntensity(position, d);
}

float MeshLight::castFace(const float4& from, const float4& to, float2* uv) const
{
    float4 b;
    float t = RayCastUtils::castRay(m_p[0], m_p[1], m_p[2], from, to, 0.f, &b);
    if (t > 0.f)
    {
        if (uv)
            *uv = weighUV(b, m_uv[0], m_uv[1], m_uv[2]);
        return t;
    }
    if (!isQuad())
        return -1.f;
    // The second triangle shares the edge P2-P0 with the first. The texture coordinates below must
    // follow the same corner order, because the weights belong to the corners as passed here.
    t = RayCastUtils::castRay(m_p[2], m_p[3], m_p[0], from, to, 0.f, &b);
    if (t > 0.f)
    {
        if (uv)
            *uv = weighUV(b, m_uv[2], m_uv[3], m_uv[0]);
        return t;
    }
    return -1.f;
}

float MeshLight::getPdf(const float4&, const float4& position, const float4& direction) const
{
    if (m_area == 0.f)
        return 0.f;
    const float4 segment = direction * kPdfSegmentLength;
    const float t = castFace(position, position + segment, nullptr);
    // t is a fraction of the segment, so hits at or beyond its end count as misses, as does
    // castFace's -1.
    if (!(t > 0.f && t < 1.f))
        return 0.f;
    const float c = std::fabs(dot3(-normalize3(direction), m_normal));
    if (c <= kGrazingCosine)
        return 0.f;
    // With a unit direction and a hit 2 units away, t is 0.002 and toHit has length 2; head-on
    // with area 0.5 this gives 8, matching sample. The cosine is taken as an absolute value, so
    // the back side has a density too.
    const float4 toHit = segment * t;
    return dot3(toHit, toHit) / c / m_area;
}

bool MeshLight::getUV(float2& uv, const float4& position, const float4& direction) const
{
    return castFace(position, position + direction, &uv) > 0.f;
}

float4 MeshLight::getIntensity(const float4& position, const float4& direction) const
{
    // The direction runs from the shaded point towards the light, so a positive dot product means
    // the face is seen from behind.
    if (dot3(m_normal, direction) > 0.f)
        return {0.f, 0.f, 0.f, 0.f};
    float2 uv;
    if (!getUV(uv, position, direction))
        return {0.f, 0.f, 0.f, 0.f};
    if (const TextureBase* texture = m_binding.getTexture())
        return texture->fetch(uv.x, uv.y, 0) * m_intensity;
    if (m_envLight)
        return m_envLight->getIntensity(position, direction);
    return m_intensity;
}

float MeshLight::getPower(float sceneArea) const
{
    if (m_envLight)
    {
        // An environment light is ranked by its average over the scene's area, not the face's. A
        // light of another kind falls through to the plain intensity times the face area.
        if (const auto* env = dynamic_cast<const EnvLightBase*>(m_envLight))
            return lightLuminance(env->getAverage(), sceneArea);
    }
    return lightLuminance(getIntensityValue(), m_area);
}

void MeshLight::setEnvLight(const LightBase* light, int index)
{
    // The new reference is taken before the old one is dropped, so setting the same light again
    // cannot release it in between. A null light leaves the stored index as it was.
    if (light)
        const_cast<LightBase*>(light)->addReference();
    const LightBase* old = m_envLight;
    m_envLight = light;
    if (light)
        m_envIndex = index;
    if (old)
        const_cast<LightBase*>(old)->removeReference();
}

void MeshLight::serialize(StreamBase& stream) const
{
    MeshLightRecord r{};
    r.m_type = m_lightType;
    r.m_faceType = m_faceType;
    r.m_lightGroup = m_lightGroup;
    r.m_area = {m_area, m_area, m_area, m_area};
    r.m_intensity = m_intensity;
    for (int i = 0; i < 4; ++i)
    {
        r.m_p[i] = m_p[i];
        r.m_uv[i] = m_uv[i];
    }
    r.m_normal = m_normal;
    r.m_shapeFlags = m_shapeFlags;
    r.m_envIndex = m_envIndex;
    r.m_envLightType = m_envLight ? m_envLight->getLightType() : -1;
    r.m_materialIndex = m_materialIndex;
    r.m_linearMotion = m_linearMotion;
    r.m_angularMotion = m_angularMotion;
    r.m_scaleMotion = m_scaleMotion;
    stream.write(&r, sizeof(r));
}

void MeshLight::deserialize(StreamBase& stream, unsigned version)
{
    MeshLightRecord r{};
    // Everything up to the motion words, which older streams lack.
    stream.read(&r, offsetof(MeshLightRecord, m_linearMotion));
    if (version >= kMotionVersion)
    {
        // Reads three vectors in one go, which relies on the linear, angular and scale motion
        // lying next to each other in the record. For older versions the light's motion members
        // keep their present values.
        stream.read(&r.m_linearMotion, sizeof(float4) * 3);
        m_linearMotion = r.m_linearMotion;
        m_angularMotion = r.m_angularMotion;
        m_scaleMotion = r.m_scaleMotion;
    }
    m_faceType = r.m_faceType;
    m_lightGroup = r.m_lightGroup;
    m_area = r.m_area.x;
    setIntensity(r.m_intensity);
    for (int i = 0; i < 4; ++i)
    {
        m_p[i] = r.m_p[i];
        m_uv[i] = r.m_uv[i];
    }
    m_normal = r.m_normal;
}
} // namespace Tarnel
