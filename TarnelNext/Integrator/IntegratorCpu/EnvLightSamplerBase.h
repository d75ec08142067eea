#pragma once

// TarnelNext::EnvLightSamplerBase: chooses incoming directions from an
// environment light's lat-long texture, gives their solid-angle density and
// evaluates the light. Directions map to the texture as the kernels map
// them: theta = acos(d.y), phi = atan2(d.x, d.z) in [0, 2 pi), u = phi / 2 pi
// and v = 1 - theta / pi (texture rows run bottom-up). The light and its
// texture are borrowed.
#include "Core/KernelTypes.h"

namespace TarnelNext
{
class EnvLight;
class TextureBase;

class EnvLightSamplerBase
{
public:
    explicit EnvLightSamplerBase(const EnvLight* light) : m_light(light) {}
    EnvLightSamplerBase(const EnvLightSamplerBase&) = delete;
    EnvLightSamplerBase& operator=(const EnvLightSamplerBase&) = delete;
    virtual ~EnvLightSamplerBase() = default;

    // The radiance of direction dirOut (chosen from xi), with its density.
    virtual float4 sample(const float4& p, float4 xi, float4& dirOut, float& pdfOut) const = 0;
    virtual float getPdf(const float4& p, const float4& d) const = 0;
    // Intensity times the nearest texel of direction d.
    virtual float4 evaluate(const float4& d) const;

    const TextureBase* getTexture() const;
    float4 getIntensity() const;
    // The texture's size; (0, 0) without a texture.
    int2 getRes() const;

    // Texture coordinates of a direction, each clamped to [0, 1].
    static float2 dirToCrd(const float4& d);
    // The direction of texture coordinates.
    static float4 crdToDir(float2 crd);
    // The texel holding crd, within a W x H image.
    static int2 crdToTexel(float2 crd, int2 res);
    // The density per unit (u, v) area over the density per steradian:
    // 2 pi^2 sin(theta), sin theta held to [FLT_EPSILON, 1].
    static float jacobian(float sinTheta);
    // sin(theta) of a direction, from its horizontal part.
    static float sinTheta(const float4& d);
    // Luminance weight of a texel.
    static float weight(const float4& texel);

protected:
    float4 texel(int x, int y) const;

    const EnvLight* m_light;
};
} // namespace TarnelNext
