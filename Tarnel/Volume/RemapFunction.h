#pragma once

// The curve that turns a scaled grid value into an RGB value: n samples
// spread evenly over the input range 0..1, read with linear interpolation
// (a colour for albedo and emission, the x lane for density). An empty curve
// is the identity.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Math/VectorTypes.h"
#include "Volume/GridCallback.h"

#include <cstdint>

namespace Tarnel
{
class RemapFunction : public GridCallback
{
public:
    TN_DECLARE_ALLOCATOR(RemapFunction)

    RemapFunction() = default;
    ~RemapFunction() override = default;

    // Replaces the curve with count packed RGB triples (3 x count floats);
    // a negative count empties it. Then tells the callbacks.
    void set(int count, const float* rgb);

    // The curve at x: an empty curve gives (x, x, x, x); inputs above 1 give
    // the last sample, inputs below 0 continue the line through the first
    // two samples.
    float4 map(float x) const;
    // Componentwise maximum of the samples, never below 0.
    const float4& getMax() const { return m_max; }
    uint64_t getCount() const { return m_samples.getSize(); }
    const float4* getSamples() const { return m_samples.getPtr(); }

    // Device block: count word (16 bytes), maximum, samples.
    uint64_t getSerializedDataSize() const { return (m_samples.getSize() + 2) * 16; }
    void serializeForGpu(StreamBase& stream) const;

    // Scene stream: range, maximum, count, capacity, samples. Reading does
    // not tell the callbacks.
    void serialize(StreamBase& stream) const override;
    void deserialize(StreamBase& stream, unsigned version) override;

private:
    float m_range = 0.f;
    Array<float4> m_samples;
    float4 m_max = {0.f, 0.f, 0.f, 0.f};
};
} // namespace Tarnel
