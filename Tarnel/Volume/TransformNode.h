#pragma once

// A placed scene node: a similarity transform (translation, rotation
// quaternion, per-axis scale) plus three motion vectors. Lights, volumes and
// shapes derive from it.
#include "Math/Quaternion.h"
#include "Notify/Observable.h"

namespace Tarnel
{
class TransformNode : public Observable
{
public:
    // Identity transform; the motion vectors are left to the derived class
    // (zero here).
    explicit TransformNode(unsigned defaultChangeKind = kDefaultChangeKind, const char* name = nullptr)
        : Observable(defaultChangeKind, name)
    {
    }
    ~TransformNode() override = default;

    // Local point or vector to world: scale, then rotation q (x) v (x) q*,
    // then translation (all four lanes, so the result's w is the
    // translation's w). The input w is ignored. A non-unit quaternion also
    // scales by |q|^2.
    virtual float4 transform(const float4& p) const;
    // World to local, the reverse order: subtract the translation, rotate by
    // q* (x) v (x) q, divide by the scale in all four lanes.
    virtual float4 invTransform(const float4& p) const;

    float4 m_translation = {0.f, 0.f, 0.f, 0.f};
    float4 m_quaternion = {0.f, 0.f, 0.f, 1.f};
    float4 m_scale = {1.f, 1.f, 1.f, 1.f};
    float4 m_linearMotion = {0.f, 0.f, 0.f, 0.f};
    float4 m_angularMotion = {0.f, 0.f, 0.f, 0.f};
    float4 m_scaleMotion = {0.f, 0.f, 0.f, 0.f};
};
} // namespace Tarnel
