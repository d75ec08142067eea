/*
 * Evaluates pixel reconstruction filters and draws sample offsets distributed like them. A weight
 * is the product of one factor per axis, and both axes use the same factor function, which lets
 * total weights be summed axis by axis. For sampling, ImageFilterSampler::set has computePdf
 * tabulate absolute weights on an n x n grid and store marginal and conditional tables, which draw
 * then inverts. set must run before draw gives useful offsets, and again after the filter changes,
 * because the sampler keeps its own copy.
 */
#include "ImageFilter/ImageFilters.h"

#include <Base/Error.h>
#include <EngineBase/Option.h>
#include <Sampling/Distribution2D.h>

#include <algorithm>
#include <cmath>

namespace Tarnel
{
// Copies the option values without checking them; an unknown type is noticed only when getRadius
// is called.
ImageFilter pixelFilterOf(const Option& options)
{
    ImageFilter filter;
    filter.m_type = static_cast<int32_t>(options.m_filterType);
    filter.m_radius = options.m_filterParams[Option::FILTER_RADIUS];
    filter.m_param1 = options.m_filterParams[Option::FILTER_SHAPE0];
    filter.m_param2 = options.m_filterParams[Option::FILTER_SHAPE1];
    return filter;
}

namespace
{
constexpr int kErrorNotImplemented = 5;
constexpr int kErrorInvalid = 4;
constexpr float kPi = 3.14159265358979f;
// Pixel centres counted per axis by getTotalWeight at most: float sums of
// more terms than this stop changing.
constexpr double kMaxTotalWeightTaps = 16777216.0;

[[noreturn]] void notImplemented()
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", kErrorNotImplemented);
}

// Takes t in [0, 2] and has no cut-off beyond that. The two cubics meet at t = 1: with B = C = 1/3
// both give about 0.056, and the second falls to 0 at t = 2.
float mitchell(float t, float B, float C)
{
    if (t <= 1.f)
        return ((12.f - 9.f * B - 6.f * C) * t * t * t + (-18.f + 12.f * B + 6.f * C) * t * t + (6.f - 2.f * B)) / 6.f;
    return ((-B - 6.f * C) * t * t * t + (6.f * B + 30.f * C) * t * t + (-12.f * B - 48.f * C) * t +
            (8.f * B + 24.f * C)) /
           6.f;
}

float lanczos(float t, float tau)
{
    // Near the centre both quotients approach 0 / 0, so their limit of 1 is returned directly.
    if (t < 1e-5f) return 1.f;
    if (t > 1.f) return 0.f;
    const float a = kPi * t * tau;
    const float b = kPi * t;
    return std::sin(a) / a * (std::sin(b) / b);
}

float blackmanHarris(float t)
{
    if (t < -1.f || t > 1.f) return 0.f;
    // Maps t from [-1, 1] to [0, pi], so the window peaks at the centre: t = 0 gives 1, and t = -1
    // or 1 gives about 0.00006.
    const float phi = (t + 1.f) * kPi / 2.f;
    return 0.35875f - 0.48829f * std::cos(2.f * phi) + 0.14128f * std::cos(4.f * phi) -
           0.01168f * std::cos(6.f * phi);
}

// The filter's factor along one axis at offset d; the weight is the product
// of the factors of both axes.
float axisWeight(const ImageFilter& f, float r, float d)
{
    switch (f.m_type)
    {
    case IF_TRIANGLE: return std::max(0.f, r - std::fabs(d));
    // Subtracting the value at the radius brings the curve to exactly 0 at the edge instead of
    // ending in a step; the clamp keeps offsets beyond it from going negative.
    case IF_GAUSSIAN: return std::max(0.f, std::exp(-f.m_param1 * d * d) - std::exp(-f.m_param1 * r * r));
    case IF_MITCHELL: return mitchell(std::fabs(2.f * d / r), f.m_param1, f.m_param2);
    case IF_LANCZOS: return lanczos(std::fabs(d) / r, f.m_param1);
    case IF_BLACKMANHARRIS: return blackmanHarris(d / r);
    // Covers box and no filter, which are not cut off here: the factor is 1 even for offsets
    // beyond the radius.
    default: return 1.f;
    }
}

// The sum of the axis factors at (j - c) for the integers j in [c - r, c + r].
float axisTotal(const ImageFilter& f, float r, float c)
{
    const double lo = std::max(static_cast<double>(std::ceil(c - r)), std::floor(c) - kMaxTotalWeightTaps);
    const double hi = std::min(static_cast<double>(std::floor(c + r)), std::floor(c) + kMaxTotalWeightTaps);
    float sum = 0.f;
    // With c = 0.5 and r = 2, j runs from -1 to 2, giving offsets -1.5, -0.5, 0.5 and 1.5. The
    // counter is a double because a float stops advancing at 16777216 when 1 is added.
    for (double j = lo; j <= hi; j += 1.0) sum += axisWeight(f, r, static_cast<float>(j) - c);
    return sum;
}

// Inverts cumulative values c[0..n] at u: a position in [0, 1] and the bin.
float invertCdf(const float* c, int n, float u, int& bin)
{
    if (u <= c[0])
    {
        bin = 0;
        return 0.f;
    }
    if (u >= c[n])
    {
        bin = n - 1;
        return 1.f;
    }
    // upper_bound finds the first value above u, so c[bin] <= u < c[bin + 1]: the divisor is
    // positive and empty bins are skipped. For c = {0, 0.25, 1} and u = 0.5, bin is 1 and the
    // position (1 + 0.25 / 0.75) / 2, about 0.667.
    const int k = static_cast<int>(std::upper_bound(c, c + n + 1, u) - c);
    bin = k - 1;
    return (static_cast<float>(bin) + (u - c[bin]) / (c[bin + 1] - c[bin])) / static_cast<float>(n);
}

// Copies one distribution's n function values and n + 1 cumulative values.
void copyTable(const Distribution1D& d, int n, float* out)
{
    for (int i = 0; i < n; ++i) out[i] = d.getFunction(i);
    for (int i = 0; i <= n; ++i) out[n + i] = d.getCdf(i);
}
} // namespace

// Needs m_type set beforehand. Parameters the type does not use keep their old values.
void ImageFilter::setDefaultParams()
{
    switch (m_type)
    {
    case IF_BOX: m_radius = 1.f; break;
    case IF_TRIANGLE: m_radius = 1.5f; break;
    case IF_GAUSSIAN:
        m_radius = 2.f;
        m_param1 = 2.f;
        break;
    case IF_MITCHELL:
        m_radius = 2.f;
        m_param1 = 1.f / 3.f;
        m_param2 = 1.f / 3.f;
        break;
    case IF_LANCZOS:
        m_radius = 2.f;
        m_param1 = 3.f;
        break;
    case IF_BLACKMANHARRIS: m_radius = 2.f; break;
    default: break;
    }
}

// Doubles as the type check for getWeight and computePdf: an unknown type raises an error here
// rather than reaching the default factor of 1.
float ImageFilter::getRadius() const
{
    if (m_type == IF_NONE) return 1.f;
    if (m_type < IF_NONE || m_type > IF_BLACKMANHARRIS) notImplemented();
    return m_radius;
}

bool ImageFilter::hasMinus() const { return m_type == IF_MITCHELL || m_type == IF_LANCZOS; }

float ImageFilter::getWeight(const float2& p) const
{
    const float r = getRadius();
    return axisWeight(*this, r, p.x) * axisWeight(*this, r, p.y);
}

float ImageFilter::getTotalWeight(const float2& p) const
{
    if (m_type == IF_NONE) return 0.f;
    const float r = getRadius();
    // The weight is a product of its axes' factors, so the sum over the grid
    // of centres is the product of the sums along each axis.
    return axisTotal(*this, r, p.x) * axisTotal(*this, r, p.y);
}

// marginal must hold 2n + 1 floats and conditional n * (2n + 1), one block per grid row.
void ImageFilter::computePdf(int n, float* marginal, float* conditional) const
{
    TN_ASSERT(n >= 1, "filter table resolution is not positive", kErrorInvalid);
    const float r = getRadius();
    const uint64_t cells = static_cast<uint64_t>(n) * static_cast<uint64_t>(n);
    Array<float, 0> grid;
    TN_ASSERT(grid.setSize(cells, false), "filter table allocation failed", 1);
    const float h = static_cast<float>(n) / 2.f;
    static constexpr float kCorners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            float value = 0.f;
            for (const auto& d : kCorners)
            {
                // Cell corners map the grid onto [-r, r]: with n = 4 and r = 2, cell 0 spans -2 to
                // -1 and cell 3 spans 1 to 2.
                const float2 p = {((static_cast<float>(x) + 0.5f - h) + d[0]) / h * r,
                                  ((static_cast<float>(y) + 0.5f - h) + d[1]) / h * r};
                // The absolute value gives negative lobes a density too, and the largest corner
                // keeps a cell drawable when only part of its corners have weight.
                value = std::max(value, std::fabs(getWeight(p)));
            }
            grid[static_cast<uint64_t>(y) * n + x] = value;
        }
    const Distribution2D distribution(grid.getPtr(), {n, n});
    copyTable(distribution.getMarginal(), n, marginal);
    for (int y = 0; y < n; ++y)
        copyTable(distribution.getConditional(y), n, conditional + static_cast<uint64_t>(y) * (2 * n + 1));
}

// Comparing through getRadius makes two IF_NONE filters equal whatever m_radius holds; parameters
// the type ignores are not compared.
bool operator==(const ImageFilter& a, const ImageFilter& b)
{
    if (a.m_type != b.m_type || a.getRadius() != b.getRadius()) return false;
    switch (a.m_type)
    {
    case IF_GAUSSIAN:
    case IF_LANCZOS: return a.m_param1 == b.m_param1;
    case IF_MITCHELL: return a.m_param1 == b.m_param1 && a.m_param2 == b.m_param2;
    default: return true;
    }
}

void ImageFilterSampler::set(const ImageFilter& filter, int n)
{
    TN_ASSERT(n >= 1, "filter table resolution is not positive", kErrorInvalid);
    m_filter = filter;
    m_resolution = n;
    const uint64_t row = 2 * static_cast<uint64_t>(n) + 1;
    // With n = 64 this is 129 floats for the marginal and 8256 for the conditionals.
    TN_ASSERT(m_marginal.setSize(row, false) && m_conditional.setSize(row * static_cast<uint64_t>(n), false),
              "filter table allocation failed", 1);
    m_filter.computePdf(n, m_marginal.getPtr(), m_conditional.getPtr());
}

float2 ImageFilterSampler::draw(float u, float v) const
{
    const float r = m_filter.getRadius();
    const int n = m_resolution;
    // A sampler without tables or a filter of zero radius yields the pixel centre.
    if (r == 0.f || n < 1) return {0.f, 0.f};
    int row = 0, column = 0;
    // u picks the row and v the column within it. The grid is symmetric in x and y, so the row
    // position can serve as the x offset.
    const float f = invertCdf(m_marginal.getPtr() + n, n, u, row);
    const float* conditional = m_conditional.getPtr() + static_cast<uint64_t>(row) * (2 * n + 1);
    const float g = invertCdf(conditional + n, n, v, column);
    // Positions in [0, 1] become offsets in [-r, r]: f = 0.75 with r = 2 gives 1.
    return {(f - 0.5f) * 2.f * r, (g - 0.5f) * 2.f * r};
}
} // namespace Tarnel
