#pragma once

// The curve that turns a grid value into a volume quantity: a table of
// samples spread evenly over an input range, read with linear interpolation
// (a colour for albedo and emission, the x lane for density). The default
// curve is the identity over [0, 1].
#include <vector>

#include "Math/VectorTypes.h"

namespace Tarnel
{
class RemapFunction
{
public:
    RemapFunction();
    // samples spread evenly over [minInput, maxInput]; an empty table or an
    // empty range gives the identity over the range.
    void set(float minInput, float maxInput, std::vector<float4> samples);

    // The curve at x (clamped to the input range).
    float4 map(float x) const;
    float getMin() const { return m_min; }
    // Upper end of the input range.
    float getMax() const { return m_max; }

private:
    float m_min = 0.f;
    float m_max = 1.f;
    std::vector<float4> m_samples;
};
} // namespace Tarnel
