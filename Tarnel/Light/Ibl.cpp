#include "Light/Ibl.h"

#include "Base/Error.h"
#include "Color/ColorUtils.h"
#include "Math/Quaternion.h"
#include "Sampling/Distribution2D.h"
#include "Sampling/RandomNumberGenBase.h"
#include "Serialization/StreamBase.h"
#include "Texture/Texture.h"
#include "Texture/TextureSystem/TextureSystemBase.h"
#include "EngineBase/PathSampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Tarnel
{
namespace
{
constexpr float kInvTwoPi = 0.15915494f;
constexpr float kInvFourPi = 0.07957747f;
constexpr float kInvPi = 0.31830989f;

// Whether a constant image draws about this normal: a unit normal (zero at a
// point inside a medium, which has none).
bool hasConstantHemisphere(const float4& normal)
{
    return dot3(normal, normal) > 0.5f;
}
// Bytes of the record's fields that the device header shares.
constexpr size_t kSharedHeaderBytes = offsetof(IblHeader, m_textureIndex);

bool isUnitScale(const float4& s)
{
    return s.x == 1.f && s.y == 1.f && s.z == 1.f;
}

// Whether every texel of level 0 holds the same colour (then in texel).
bool isConstant(const TextureBase& texture, float4& texel0)
{
    const int W = texture.m_res.x, H = texture.m_res.y;
    if (W <= 0 || H <= 0)
        return false;
    const auto* f4 = dynamic_cast<const Texture2DFloat4*>(&texture);
    const float4* texels = f4 && !f4->isSwappedOut() ? f4->m_texels.getPtr() : nullptr;
    const auto texel = [&](int x, int y) {
        return texels ? texels[Texture2DFloat4::getIdx(x, y, texture.m_res)] : texture.get(x, y, 0);
    };
    const float4 first = texel(0, 0);
    texel0 = first;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const float4 c = texel(x, y);
            if (!(c.x == first.x && c.y == first.y && c.z == first.z))
                return false;
        }
    return true;
}

// A new empty texture of a pixel type the loader reads, or null.
TextureBase* createTexture(int32_t type)
{
    switch (type)
    {
    case TextureBase::TEX_RGBA32F: return new Texture2DFloat4();
    case TextureBase::TEX_RGBA16F: return new Texture2DHalf4();
    default: return nullptr;
    }
}

void writePadding(StreamBase& stream)
{
    static const unsigned char zeros[16] = {};
    const unsigned long long pad = (16 - stream.getSize() % 16) % 16;
    if (pad)
        stream.write(zeros, pad);
}
} // namespace

Ibl::~Ibl()
{
    releaseTexture();
}

void Ibl::releaseTexture()
{
    TextureBase* texture = m_texture;
    m_texture = nullptr;
    if (texture)
        texture->removeReference();
}

void Ibl::setTexture(TextureBase* texture)
{
    if (texture)
        texture->addReference();
    releaseTexture();
    m_texture = texture;
    m_average = {-1.f, -1.f, -1.f, -1.f};
    m_map.reset();
    m_constant = false;
}

int Ibl::getWidth() const
{
    return m_texture ? m_texture->m_res.x : 0;
}

int Ibl::getHeight() const
{
    return m_texture ? m_texture->m_res.y : 0;
}

void Ibl::buildImportanceSamplingMap(ThreadPool* pool) const
{
    if (m_map || !m_texture)
        return;
    auto map = std::make_unique<HierachicalImgSampler>();
    const float4 mean = map->build(m_texture, pool);
    m_constant = isConstant(*m_texture, m_constantTexel);
    m_map = std::move(map);
    m_average = mean;
}

void Ibl::compile(ThreadPool* pool)
{
    if (!m_texture)
    {
        m_average = {0.f, 0.f, 0.f, 0.f};
        return;
    }
    if (m_useIS)
        buildImportanceSamplingMap(pool);
    if (averageUnknown())
        m_average = m_texture->getAverage();
}

float4 Ibl::mapDirection(const float4& d) const
{
    float4 m = m_quaternion.w != 1.f ? qtRotate(qtConjugate(m_quaternion), d) : d;
    if (!isUnitScale(m_scale))
        m = {m.x / m_scale.x, m.y / m_scale.y, m.z / m_scale.z, m.w};
    return normalize3(m);
}

float4 Ibl::worldDirection(const float4& m) const
{
    float4 d = m_quaternion.w != 1.f ? qtRotate(m_quaternion, m) : m;
    if (!isUnitScale(m_scale))
        d = {d.x * m_scale.x, d.y * m_scale.y, d.z * m_scale.z, d.w};
    return normalize3(d);
}

float2 Ibl::mapCoordinates(const float4& m)
{
    const float theta = std::acos(std::clamp(m.y, -1.f, 1.f));
    float phi = std::atan2(m.x, m.z);
    if (phi < 0.f)
        phi += kTwoPi;
    return {std::clamp(phi / kTwoPi, 0.f, 1.f), std::clamp(theta / kPi, 0.f, 1.f)};
}

float4 Ibl::getIntensity(const float4&, const float4& direction) const
{
    if (!m_texture)
        return kNoTextureRadiance;
    float4 c;
    if (m_constant)
        c = m_constantTexel;
    else
    {
        const float2 uv = mapCoordinates(mapDirection(direction));
        c = m_texture->fetch(uv.x, uv.y, 0);
    }
    const float g = m_texture->m_gamma > 0.f ? m_texture->m_gamma : m_gamma;
    if (g > 0.f && g != 1.f)
    {
        c.x = std::pow(c.x, g);
        c.y = std::pow(c.y, g);
        c.z = std::pow(c.z, g);
    }
    const float s = m_intensityScale;
    return {s * c.x, s * c.y, s * c.z, 100.f};
}

float4 Ibl::sample(const float4& normal, const float4& position, float4& directionOut, float& pdfOut, float,
                   RandomNumberGenBase& rng) const
{
    float4 d;
    if (!m_useIS)
    {
        d = sampleCosineHemisphere(normal, rng);
        pdfOut = getPdf(normal, position, d);
    }
    else if (!m_map || m_map->isEmpty())
    {
        d = worldDirection({0.f, 1.f, 0.f, 0.f});
        pdfOut = 0.f;
    }
    else if (m_constant)
    {
        // Every direction has the same radiance, so the best draw is the one
        // that follows the cosine at the point: cosine-weighted over the
        // hemisphere about the normal (a diffuse surface's own draw, with
        // which the balance heuristic then gives every unoccluded sample the
        // same value). Without a normal (a point inside a medium) the draw
        // is uniform over the sphere. Either takes as many numbers as the
        // map's draw, so the dimensions after it stay where they are.
        if (hasConstantHemisphere(normal))
        {
            // The closures' own cosine draw, inline: this one runs for every
            // light sample of a surface vertex.
            const float4 n = {normal.x, normal.y, normal.z, 0.f};
            d = Tarnel::sampleCosineHemisphere(n, &rng);
            d.w = 0.f;
            rng.draw();
            pdfOut = std::max(0.f, dot3(n, d)) * kInvPi;
        }
        else
        {
            const float2 xy = rng.draw2d();
            rng.draw();
            const float z = 1.f - 2.f * xy.x;
            const float r = std::sqrt(std::max(0.f, 1.f - z * z));
            const float phi = kTwoPi * xy.y;
            d = {r * std::cos(phi), z, r * std::sin(phi), 0.f};
            pdfOut = kInvFourPi;
        }
    }
    else
    {
        const float2 xy = rng.draw2d();
        const float xi0 = rng.draw();
        const HierachicalImgSampler::Sample s = m_map->draw(xi0, xy.x, xy.y);
        const float theta = s.uv.y * kPi;
        const float phi = s.uv.x * kTwoPi;
        const float sinTheta = std::sin(theta);
        d = worldDirection({sinTheta * std::sin(phi), std::cos(theta), sinTheta * std::cos(phi), 0.f});
        pdfOut = std::fabs(sinTheta) > 0.000001f ? s.density / (kTwoPiSquared * sinTheta) : 0.f;
    }
    directionOut = d * kSampleDistance;
    return getIntensity(position, d);
}

float Ibl::getPdf(const float4& normal, const float4&, const float4& direction) const
{
    if (!m_useIS)
        return cosineHemispherePdf(normal, direction);
    if (!m_map || m_map->isEmpty())
        return 0.f;
    if (m_constant)
        // The density of the draw above: only the hemisphere the normal
        // points to (the side the path's light sample was drawn on).
        return hasConstantHemisphere(normal) ? std::max(0.f, dot3(normal, direction)) * kInvPi : kInvFourPi;
    const float2 uv = mapCoordinates(mapDirection(direction));
    // At v = 1 the sine is sin(pi) in single precision, a tiny negative.
    const float sine = uv.y <= 0.f ? 0.f : std::sin(kPi * uv.y);
    if (!(std::fabs(sine) > 0.000001f))
        return 0.f;
    return m_map->density(uv.x, uv.y) / (sine * kTwoPiSquared);
}

float Ibl::getPower(float sceneArea) const
{
    return lightLuminance(getAverage(), sceneArea * m_intensityScale);
}

float4 Ibl::getIntensityValue() const
{
    const float s = m_intensityScale;
    return {s, s, s, s};
}

float4 Ibl::getAverage() const
{
    return m_average * m_intensityScale;
}

IblHeader Ibl::makeHeader() const
{
    IblHeader h{};
    h.m_scale = m_scale;
    h.m_inverseRotation = qtConjugate(m_quaternion);
    h.m_averageLuminance = ColorUtils::rgb2luminance(getAverage());
    h.m_intensityScale = m_intensityScale;
    h.m_useIS = m_useIS && m_texture ? 1 : 0;
    h.m_lightGroup = m_lightGroup;
    return h;
}

void Ibl::serialize(StreamBase& stream) const
{
    m_average = m_texture ? m_texture->getAverage() : float4{0.f, 0.f, 0.f, 0.f};
    const IblHeader h = makeHeader();
    stream.write(&h, kSharedHeaderBytes);
    if (m_texture)
    {
        stream.write(&m_texture->m_type, sizeof(m_texture->m_type));
        m_texture->serialize(stream);
    }
    else
    {
        // A stand-in texture keeps the record readable.
        const int32_t type = TextureBase::TEX_RGBA32F;
        const float4 texel = {1.f, 0.f, 0.f, 0.f};
        Texture2DFloat4 placeholder;
        placeholder.load(&texel, {1, 1});
        stream.write(&type, sizeof(type));
        placeholder.serialize(stream);
    }
    if (!h.m_useIS)
        return;
    buildImportanceSamplingMap(nullptr);
    writePadding(stream);
    m_map->serialize(stream);
}

void Ibl::deserialize(StreamBase& stream, unsigned version)
{
    if (version >= 9)
        stream.read(&m_scale, sizeof(m_scale));
    float4 inverseRotation{};
    float averageLuminance = 0.f;
    int32_t useIS = 0, zero = 0, lightGroup = 0, type = 0;
    stream.read(&inverseRotation, sizeof(inverseRotation));
    m_quaternion = qtConjugate(inverseRotation);
    stream.read(&averageLuminance, sizeof(averageLuminance));
    stream.read(&m_intensityScale, sizeof(m_intensityScale));
    stream.read(&useIS, sizeof(useIS));
    stream.read(&zero, sizeof(zero));
    stream.read(&lightGroup, sizeof(lightGroup));
    stream.read(&type, sizeof(type));
    m_useIS = useIS != 0;

    // A texture the light holds reads the payload only when it is of the
    // stored kind; otherwise a new one of that kind is made.
    if (!m_texture || m_texture->m_type != type)
    {
        TextureBase* texture = createTexture(type);
        TN_ASSERT(texture != nullptr, "not implemented texture type", 4);
        releaseTexture();
        m_texture = texture;
    }
    m_map.reset();
    m_texture->deserialize(stream, version);
    m_average = m_texture->getAverage();

    if (!m_useIS)
        return;
    const unsigned long long pad = (16 - stream.getSize() % 16) % 16;
    if (pad)
        stream.skip(pad);
    if (version < 8)
    {
        Distribution2D::deserializeSkip(stream);
        return;
    }
    int2 resolution{};
    int32_t count = 0;
    stream.read(&resolution, sizeof(resolution));
    stream.read(&count, sizeof(count));
    const unsigned long long bytes = static_cast<unsigned long long>(count) * sizeof(HierachicalImgSampler::Node);
    TN_ASSERT(count >= 0 && bytes <= stream.getRemaining(), "importance map larger than the stream", 4);
    stream.skip(bytes);
}

void Ibl::serializeHeader(StreamBase& stream, TextureSystemBase* textureSystem) const
{
    if (!m_texture)
        m_average = {0.f, 0.f, 0.f, 0.f};
    else if (averageUnknown())
        m_average = m_texture->getAverage();
    if (m_shaderIdx == 0xFFFFFFFFu)
        ErrorStruct::processError(__FILE__, __LINE__, "m_shaderIdx != (u32)-1", "m_shaderIdx cannot be -1", 5);
    IblHeader h = makeHeader();
    const int32_t index =
        m_texture && textureSystem ? static_cast<int32_t>(textureSystem->indexOf(m_texture)) : -1;
    h.m_textureIndex = index;
    h.m_shaderIdx = m_shaderIdx;
    h.m_textureIndexAgain = index;
    stream.write(&h, sizeof(h));
    if (!h.m_useIS)
        return;
    buildImportanceSamplingMap(nullptr);
    m_map->serialize(stream);
}
} // namespace Tarnel
