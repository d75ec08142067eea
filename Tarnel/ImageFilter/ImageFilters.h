#pragma once

// Pixel reconstruction filters. The engine antialiases by jittering each
// camera sample inside its pixel: ImageFilter describes the filter (kind,
// radius, shape parameters) and weighs offsets from the pixel centre;
// ImageFilterSampler tabulates the filter's magnitude on a square grid over
// [-r, r]^2 and turns two uniform numbers into an offset distributed like it.
// The sampler's tables are laid out as the device camera set-up uploads them.
#include "Tarnel/Enums/EngineEnums.h"

#include <Base/Array.h>
#include <Math/VectorTypes.h>

#include <cstdint>

namespace Tarnel
{
struct ImageFilter
{
    float m_radius = 1.f;
    // Gaussian alpha, Mitchell B, Lanczos tau.
    float m_param1 = 0.f;
    // Mitchell C.
    float m_param2 = 0.f;
    int32_t m_type = IF_NONE;

    // The kind's default radius and shape parameters; IF_NONE and unknown
    // kinds keep their fields.
    void setDefaultParams();
    // 1 for IF_NONE, the radius field for the other kinds; an unknown kind
    // fails with "not implemented", code 5.
    float getRadius() const;
    // True for the kinds whose weights can be negative (Mitchell, Lanczos).
    bool hasMinus() const;
    // The weight at offset p (pixels) from the pixel centre.
    float getWeight(const float2& p) const;
    // The sum of the weights of the pixel centres within the radius of p,
    // each weighed at (centre - p); 0 for IF_NONE.
    float getTotalWeight(const float2& p) const;
    // Tabulates |weight| on an n x n grid and writes the marginal (2n + 1
    // values: n function values, n + 1 cumulative values) and the
    // conditional tables (per row, the same 2n + 1 values).
    void computePdf(int n, float* marginal, float* conditional) const;
};

struct Option;
// The pixel filter a render's options ask for (kind and the three
// parameter slots).
ImageFilter pixelFilterOf(const Option& options);

// Same kind and radius, and the shape parameters the kind uses.
bool operator==(const ImageFilter& a, const ImageFilter& b);
inline bool operator!=(const ImageFilter& a, const ImageFilter& b) { return !(a == b); }

class ImageFilterSampler
{
public:
    // Copies the filter, sizes the tables for resolution n (at least 1) and
    // tabulates the filter.
    void set(const ImageFilter& filter, int n);
    // An offset in [-r, r]^2 from two uniform numbers in [0, 1]: the first
    // coordinate from the marginal (grid rows), the second from that row's
    // conditional. (0, 0) when the radius is 0.
    float2 draw(float u, float v) const;

    const ImageFilter& getFilter() const { return m_filter; }
    int getResolution() const { return m_resolution; }

    ImageFilter m_filter;
    int32_t m_resolution = 0;
    Array<float> m_marginal;
    Array<float> m_conditional;
};
} // namespace Tarnel
