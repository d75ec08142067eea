// Edge segment counts, dicing of a piece into a grid and stitching of its
// rim. Everything here works in the parameter space of one source face and
// measures on the limit surface in world space.
#include "Shape/DiagSplit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace Tarnel
{
namespace
{
// First and second corner of each piece edge.
constexpr int kEdgeCorners[4][2] = {{0, 1}, {0, 2}, {2, 3}, {1, 3}};
constexpr int kEdgeSamples = 8;
// 2^30 is the largest count a sample may ask for; callers clamp far lower.
constexpr float kMaxSampleExponent = 30.f;

float distanceSquared(const float4& a, const float4& b)
{
    const float4 d = a - b;
    return dot3(d, d);
}

// Point (a, b) of a piece: the bilinear blend of its corners.
float2 piecePoint(const DiagSplit::Corners& c, float a, float b)
{
    return (c[0] * (1.f - a) + c[1] * a) * (1.f - b) + (c[2] * (1.f - a) + c[3] * a) * b;
}

// The segments one sample asks for: 2^round(log2(sqrt(q))), at least 1; 1
// where that is not finite (a sample at the camera, a zero-length edge).
int sampleCount(float q)
{
    const float l = std::log(q) * 1.442695f * 0.5f;
    if (!std::isfinite(l)) return 1;
    const float n = std::min(std::round(l), kMaxSampleExponent);
    return n <= 0.f ? 1 : 1 << static_cast<int>(n);
}
} // namespace

int DiagSplit::calcEdgeSegmentLevel(int face, int edge, const Corners& corners,
                                    const Parameters& parameters) const
{
    const float4 p0 = evalVertex(face, corners[kEdgeCorners[edge][0]], nullptr, nullptr, true);
    const float4 p1 = evalVertex(face, corners[kEdgeCorners[edge][1]], nullptr, nullptr, true);
    const float4 half = (p1 - p0) * 0.5f;
    const float r2 = dot3(half, half);
    // The disc with the edge as diameter, scaled by the density factor.
    float area = static_cast<float>(double(r2) * std::numbers::pi);
    area *= static_cast<float>(std::pow(2.0, double(parameters.m_subdivisionFactor) - 4.0));

    int smallest = INT_MAX, largest = INT_MIN;
    for (int i = 0; i < kEdgeSamples; ++i)
    {
        const float t = float(i) / 7.0f;
        const float4 x = p0 * (1.f - t) + p1 * t;
        const float d2 = distanceSquared(x, parameters.m_cameraPos);
        const int n = sampleCount(area / (parameters.m_pixelArea * d2));
        smallest = std::min(smallest, n);
        largest = std::max(largest, n);
    }
    if (largest - smallest > 2) return -1;
    return static_cast<int>((int64_t(largest) + smallest) >> 2);
}

void DiagSplit::dice(int face, const Corners& corners, const Counts& counts,
                     const Parameters& parameters, Points* points, Elements* elements) const
{
    const int mu = std::max(counts[0], counts[2]);
    const int mv = std::max(counts[1], counts[3]);
    const int base = static_cast<int>(points->size());
    const auto add = [&](float a, float b) {
        points->push_back(piecePoint(corners, a, b));
        return static_cast<int>(points->size()) - 1;
    };
    add(0.f, 0.f);
    add(1.f, 0.f);
    add(0.f, 1.f);
    add(1.f, 1.f);

    // Inner grid point (i, j), 1 <= i < mu, 1 <= j < mv.
    const auto inner = [&](int i, int j) { return base + 4 + (j - 1) * (mu - 1) + (i - 1); };
    if (mu > 1 && mv > 1)
    {
        points->reserve(points->size() + size_t(mu - 1) * (mv - 1) + 2 * size_t(mu + mv));
        const float ru = 1.f / float(mu), rv = 1.f / float(mv);
        for (int j = 1; j < mv; ++j)
            for (int i = 1; i < mu; ++i) add(float(i) * ru, float(j) * rv);
    }
    if (mu - 1 > 1 && mv - 1 > 1)
        for (int j = 1; j < mv - 1; ++j)
            for (int i = 1; i < mu - 1; ++i)
                elements->push_back({inner(i, j), inner(i + 1, j), inner(i + 1, j + 1), inner(i, j + 1)});

    // The outer row of edge e: its first corner, its count's new points,
    // its second corner.
    const auto rimRow = [&](int e) {
        const int l = counts[e];
        std::vector<int> row{base + kEdgeCorners[e][0]};
        const float r = 1.f / float(l);
        for (int k = 1; k < l; ++k)
        {
            const float f = float(k) * r;
            switch (e)
            {
            case 0: row.push_back(add(f, 0.f)); break;
            case 1: row.push_back(add(0.f, f)); break;
            case 2: row.push_back(add(f, 1.f)); break;
            default: row.push_back(add(1.f, f)); break;
            }
        }
        row.push_back(base + kEdgeCorners[e][1]);
        return row;
    };

    if (mu == 1)
    {
        const std::vector<int> left = rimRow(1);
        const std::vector<int> right = rimRow(3);
        stitchTriangles(face, *points, left, right, parameters, elements);
        return;
    }
    if (mv == 1)
    {
        const std::vector<int> bottom = rimRow(0);
        const std::vector<int> top = rimRow(2);
        stitchTriangles(face, *points, bottom, top, parameters, elements);
        return;
    }
    for (int e = 0; e < 4; ++e)
    {
        const std::vector<int> outer = rimRow(e);
        std::vector<int> row;
        switch (e)
        {
        case 0:
            for (int i = 1; i < mu; ++i) row.push_back(inner(i, 1));
            break;
        case 1:
            for (int j = 1; j < mv; ++j) row.push_back(inner(1, j));
            break;
        case 2:
            for (int i = 1; i < mu; ++i) row.push_back(inner(i, mv - 1));
            break;
        default:
            for (int j = 1; j < mv; ++j) row.push_back(inner(mu - 1, j));
            break;
        }
        stitchTriangles(face, *points, outer, row, parameters, elements);
    }
}

void DiagSplit::stitchTriangles(int face, const Points& points, const std::vector<int>& outer,
                                const std::vector<int>& inner, const Parameters& /*parameters*/,
                                Elements* elements) const
{
    const size_t na = outer.size(), nb = inner.size();
    if (na == 0 || nb == 0) return;
    // World-space positions of both rows, each evaluated once: the choice of
    // diagonal reads every point of a row at least once.
    std::vector<float4> pa, pb;
    if (na > 1 && nb > 1)
    {
        pa.reserve(na);
        pb.reserve(nb);
        for (int i : outer) pa.push_back(evalVertex(face, points[size_t(i)], nullptr, nullptr, true));
        for (int i : inner) pb.push_back(evalVertex(face, points[size_t(i)], nullptr, nullptr, true));
    }
    elements->reserve(elements->size() + na + nb - 2);
    size_t ia = 0, ib = 0;
    while (ia + 1 < na || ib + 1 < nb)
    {
        bool advanceA;
        if (ia + 1 == na)
            advanceA = false;
        else if (ib + 1 == nb)
            advanceA = true;
        else
        {
            // Advancing A draws the diagonal B[ib]-A[ia+1], advancing B the
            // diagonal A[ia]-B[ib+1]: take the shorter (B on a tie or NaN).
            const float dA = distanceSquared(pb[ib], pa[ia + 1]);
            const float dB = distanceSquared(pa[ia], pb[ib + 1]);
            advanceA = dB > dA;
        }
        if (advanceA)
        {
            elements->push_back({inner[ib], outer[ia], outer[ia + 1], -1});
            ++ia;
        }
        else
        {
            elements->push_back({inner[ib], outer[ia], inner[ib + 1], -1});
            ++ib;
        }
    }
}
} // namespace Tarnel
