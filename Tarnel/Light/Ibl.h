#pragma once

// The environment light lit by an image: a latitude-longitude texture around
// the scene, turned by the light's rotation and stretched by its scale, times
// a scalar scale. Directions are drawn by the image's importance map or, with
// importance sampling off, cosine-weighted about the shading normal. Besides
// its scene-stream record the light writes a device header with its map.
#include "Base/Allocator.h"
#include "Light/EnvLightBase.h"
#include "Light/HierachicalImgSampler.h"

#include <memory>

namespace Tarnel
{
class TextureBase;
class TextureSystemBase;

// The fixed part of the device header; the importance map follows it.
struct IblHeader
{
    float4 m_scale;
    float4 m_inverseRotation;
    float m_averageLuminance;
    float m_intensityScale;
    int32_t m_useIS;
    int32_t m_zero;
    int32_t m_lightGroup;
    int32_t m_textureIndex;
    uint32_t m_shaderIdx;
    int32_t m_textureIndexAgain;
};
static_assert(sizeof(IblHeader) == 64);

class Ibl : public EnvLightBase
{
public:
    TN_DECLARE_ALLOCATOR(Ibl)

    // Radiance returned without a texture (magenta; w as for a texel).
    static constexpr float4 kNoTextureRadiance = {1.f, 0.f, 1.f, 100.f};

    Ibl() : EnvLightBase(LIGHT_IBL) {}
    // Releases the texture and drops the map.
    ~Ibl() override;
    Ibl(const Ibl&) = delete;
    Ibl& operator=(const Ibl&) = delete;

    // Keeps texture (null allowed) with one reference, releases the old one,
    // forgets the average and drops the map.
    void setTexture(TextureBase* texture);
    const TextureBase* getTexture() const { return m_texture; }
    void setUseIS(bool on) { m_useIS = on; }
    bool getUseIS() const { return m_useIS; }
    int getWidth() const;
    int getHeight() const;
    const HierachicalImgSampler* getImportanceMap() const { return m_map.get(); }

    // Builds the map once per texture (on the calling thread without a pool)
    // and takes its mean as the average.
    void buildImportanceSamplingMap(ThreadPool* pool) const;
    // Map when importance sampling is on; the average from the texture when
    // still unknown; zero without texture.
    void compile(ThreadPool* pool) override;
    using EnvLightBase::compile;

    float4 sample(const float4& normal, const float4& position, float4& directionOut, float& pdfOut,
                  float offset, RandomNumberGenBase& rng) const override;
    float getPdf(const float4& normal, const float4& position, const float4& direction) const override;
    // scale x the texel the direction points at (gamma applied); the
    // position is not used.
    float4 getIntensity(const float4& position, const float4& direction) const override;
    // luminance(sceneArea x scale x getAverage()).
    float getPower(float sceneArea) const override;
    void setIntensity(const float4& v) override { m_intensityScale = v.x; }
    float4 getIntensityValue() const override;
    // scale x average; a negative component means not yet computed.
    float4 getAverage() const override;

    // Map direction of a world direction: the rotation undone, divided by
    // the scale, normalised.
    float4 mapDirection(const float4& d) const;
    // World direction of a map direction: turned, scaled, normalised.
    float4 worldDirection(const float4& m) const;
    // Texel coordinates (u along the azimuth, v down from +y), in [0, 1].
    static float2 mapCoordinates(const float4& m);

    // The scene-stream record (with the texture, and the map when importance
    // sampling is on).
    void serialize(StreamBase& stream) const override;
    // Reads it back; the map is rebuilt by compile. A texture pixel type the
    // loader cannot create, or a map size that does not fit the stream,
    // fails with engine error 4.
    void deserialize(StreamBase& stream, unsigned version) override;
    // The device header; the shader index must have been set (engine error 5).
    void serializeHeader(StreamBase& stream, TextureSystemBase* textureSystem) const;

    mutable float4 m_average = {-1.f, -1.f, -1.f, -1.f};
    float m_intensityScale = 1.f;
    bool m_useIS = true;
    float m_gamma = 1.f;
    uint32_t m_shaderIdx = 0xFFFFFFFFu;

private:
    bool averageUnknown() const { return m_average.x < 0.f || m_average.y < 0.f || m_average.z < 0.f; }
    void releaseTexture();
    // The fields the record and the header share.
    IblHeader makeHeader() const;

    TextureBase* m_texture = nullptr;
    mutable std::unique_ptr<HierachicalImgSampler> m_map;
    // Whether the texture held one colour when the map was built: directions
    // are then drawn cosine-weighted about the normal, or uniformly over the
    // sphere without one (the map's draw, the texel search and its density
    // would give the same radiance at more cost and more noise).
    mutable bool m_constant = false;
    mutable float4 m_constantTexel = {0.f, 0.f, 0.f, 0.f};
};
} // namespace Tarnel
