#pragma once

// Base of every light: a transform node with a light type, a light group, an
// RGB intensity and a fall-off type, and the operations through which the
// renderers sample a light, ask its density and radiance, and rank lights by
// power.
#include "Light/LightRecord.h"
#include "Base/LightType.h"
#include "Volume/TransformNode.h"

#include <cfloat>

namespace Tarnel
{
class RandomNumberGenBase;
class ThreadPool;

class LightBase : public TransformNode
{
public:
    // 4 pi and 2 pi in single precision.
    static constexpr float kFourPi = 12.566371f;
    static constexpr float kTwoPi = 6.2831855f;
    static constexpr float kPi = 3.1415927f;
    // Change kind sent for notify(0xFFFFFFFF): the scene's lights bit, so
    // that the worlds rebuild their lights.
    static constexpr unsigned kChangeKind = 0x4;

    // Node kind light, identity transform, zero motion.
    explicit LightBase(LightType type);
    ~LightBase() override = default;

    // Radiance or intensity arriving at position from the light, before any
    // cosine at the shading point. directionOut receives the unnormalised
    // vector from position to the sampled point (its length is the shadow
    // ray's), pdfOut the solid-angle density (1 for singular lights); offset
    // pushes area-light samples off their surface.
    virtual float4 sample(const float4& normal, const float4& position, float4& directionOut,
                          float& pdfOut, float offset, RandomNumberGenBase& rng) const = 0;
    // Samples a point on the light's surface. Base: density 0, result 0, the
    // point and normal untouched.
    virtual float4 sampleArea(float4& pointOut, float4& normalOut, float& pdfOut,
                              RandomNumberGenBase& rng) const;
    virtual float getPdf(const float4& normal, const float4& position, const float4& direction) const = 0;
    // Base: (0, 0, 0, FLT_MAX).
    virtual float4 getIntensity(const float4& position, const float4& direction) const;
    virtual bool isSingular() const { return false; }
    virtual bool isEnvironmental() const { return false; }
    // A scalar to choose lights in proportion to power; sceneArea is pi r^2
    // of the scene's bounding sphere.
    virtual float getPower(float sceneArea) const = 0;
    // Writes the light to the log (category light). Base: nothing.
    virtual void print() const {}
    virtual void setIntensity(const float4& intensity) { m_intensity = intensity; }
    // Base: ignored.
    virtual void setDirection(const float4&) {}
    virtual float4 getIntensityValue() const { return m_intensity; }
    // Base: (0, 0, 0, 0).
    virtual float4 getDirection() const { return {0.f, 0.f, 0.f, 0.f}; }
    // Prepares sampling data. Base: nothing.
    virtual void compile(ThreadPool*) {}
    using Node::compile;

    LightType getLightType() const { return m_lightType; }

    LightType m_lightType;
    int32_t m_lightGroup = -1;
    float4 m_intensity = {4.f, 4.f, 4.f, 4.f};
    int32_t m_fallOffType = 1;

protected:
    // The record with header and intensity filled, data 0 = position.
    LightRecord makeRecord(const float4& position) const;
    // Reads the record; a light keeps its group (the header's is not read).
    static LightRecord readRecord(StreamBase& stream);
    // Point-like lights: the record followed by the fall-off type.
    void writeRecordWithFallOff(StreamBase& stream, const LightRecord& record) const;
    // Reads what writeRecordWithFallOff wrote and applies the position
    // (data 0), the intensity (data 1) and the fall-off type; returns the
    // record for the class's own words.
    LightRecord readRecordWithFallOff(StreamBase& stream);
    void printIntensity() const;
    // Two unit vectors that with the unit vector z make a frame: e1 from
    // cross(r, z) with r = +y, or +x when z lies near the y-z plane; e2 =
    // cross(z, e1).
    static void makeFrame(const float4& z, float4& e1, float4& e2);
    void printVector(const char* label, const float4& v) const;
};

// luminance(intensity x factor) in single precision.
float lightLuminance(const float4& intensity, float factor);
} // namespace Tarnel
