/*
 * Samples the environment light from distributions learned by tracing paths through the scene. The
 * constructor builds a table over the texel weights; computeCache then follows a path from each
 * pixel, tallies the light of escaping rays by cell (direction from the camera to the surface
 * point) and bin (rectangle of the texture), and turns each cell's tallies into a CDF. sample
 * draws a bin from that CDF and a texel from the table, and getPdf forms the same product for a
 * given direction. Until computeCache has built the cells, both give a density of 0.
 */
#include "Integrator/IntegratorCpu/EnvLightSamplerCached.h"

#include "Common/LogWriter.h"
#include "Core/Camera.h"
#include "Core/EnvLight.h"
#include "Core/KernelLibrary.h"
#include "Core/WorldCpu.h"
#include "Integrator/IntegratorCpu/EnvLightSamplerSAT.h"
#include "Material/Texture/TextureBase.h"

#include <Sampling/RandomNumberCmj.h>
#include <Sampling/Tea.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace TarnelNext
{
namespace
{
constexpr float kCachedPi = 3.14159265358979f;

float4 cachedNormalize(const float4& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.f ? float4{v.x / len, v.y / len, v.z / len, 0.f} : float4{0.f, 0.f, 0.f, 0.f};
}

float4 cachedCross(const float4& a, const float4& b)
{
    return float4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f};
}

// Bisection of a 513-entry CDF, as the importance sampler does it.
int cachedFind(const float* cdf, float xi)
{
    int lo = 0, hi = EnvLightSamplerCached::kBins, k = -1;
    while (lo <= hi)
    {
        const int mid = (lo + hi) / 2;
        if (xi > cdf[mid])
            lo = mid + 1;
        else if (xi < cdf[mid])
            hi = mid - 1;
        else
        {
            k = mid;
            break;
        }
    }
    // Without an exact match, hi is the last entry below xi, so a run of equal entries (bins with
    // no share) is stepped over: in 0, 0.25, 0.25, 1, xi = 0.5 gives index 2, whose bin has width
    // 0.75.
    if (k < 0) k = hi;
    return std::clamp(k, 0, EnvLightSamplerCached::kBins - 1);
}
} // namespace

EnvLightSamplerCached::EnvLightSamplerCached(const EnvLight* light) : EnvLightSamplerBase(light)
{
    const int2 res = getRes();
    const uint64_t n = uint64_t(res.x) * uint64_t(res.y);
    if (n == 0) return;
    try
    {
        std::vector<float> weights(n);
        const TextureBase* t = getTexture();
        for (int y = 0; y < res.y; ++y)
            for (int x = 0; x < res.x; ++x)
                weights[uint64_t(y) * uint64_t(res.x) + uint64_t(x)] = weight(t->get(x, y, 0));
        // A false return is thrown as bad_alloc so that it shares the handler with a failed vector
        // allocation. The handler empties the table, and computeCache's size test then refuses to
        // build cells.
        if (!EnvLightSamplerSAT::buildTable(weights.data(), res, false, m_table)) throw std::bad_alloc();
    }
    catch (const std::bad_alloc&)
    {
        m_table.setSize(0);
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
    }
}

EnvLightSamplerCached::~EnvLightSamplerCached() = default;

int2 EnvLightSamplerCached::binSize() const
{
    const int2 res = getRes();
    // Rounds up so that the bins cover the whole image; 100 texels over 16 columns would give 7
    // per bin, and the last column would start past the edge.
    return int2{(res.x + kBinsX - 1) / kBinsX, (res.y + kBinsY - 1) / kBinsY};
}

// Rows run down from the +y pole, the reverse of the texture's v. A zero vector, as for a point at
// the camera itself, lands in cell 0 because atan2(0, 0) is 0.
int EnvLightSamplerCached::cellOf(const float4& dir)
{
    const float theta = std::atan2(std::sqrt(dir.x * dir.x + dir.z * dir.z), dir.y);
    float phi = std::atan2(dir.x, dir.z);
    if (phi < 0.f) phi += 2.f * kCachedPi;
    const float fu = std::clamp(phi / (2.f * kCachedPi), 0.f, 1.f), fv = std::clamp(theta / kCachedPi, 0.f, 1.f);
    const int col = std::min(int(float(kGridX) * fu), kGridX - 1);
    const int row = std::min(int(float(kGridY) * fv), kGridY - 1);
    return kGridX * row + col;
}

int EnvLightSamplerCached::binOf(int2 xy) const
{
    // Needs a texture with texels: for a (0, 0) size the bin size is 0 and the divisions below are
    // invalid. Callers check res.x first.
    const int2 b = binSize();
    return kBinsX * std::min(xy.y / b.y, kBinsY - 1) + std::min(xy.x / b.x, kBinsX - 1);
}

void EnvLightSamplerCached::binRect(int bin, int2& rmi, int2& rma) const
{
    const int2 res = getRes(), b = binSize();
    rmi = int2{(bin % kBinsX) * b.x, (bin / kBinsX) * b.y};
    // Rectangles end at the image's edge; bins beyond it are empty.
    rma = int2{std::min(rmi.x + b.x, res.x), std::min(rmi.y + b.y, res.y)};
}

// Turns a cell's tallies into its CDF. With more than kMinSamples samples a bin weighs its average
// radiance; with fewer the averages are too noisy, and the usable bins share equally.
void EnvLightSamplerCached::finishCell(Cell& cell) const
{
    cell.m_total = 0;
    double weights[kBins];
    double sum = 0.0;
    const int2 res = getRes();
    for (int j = 0; j < kBins; ++j)
    {
        cell.m_total += cell.m_counts[j];
        int2 rmi, rma;
        binRect(j, rmi, rma);
        // A bin without texels, or whose texels are all black, cannot be
        // sampled and so takes no share.
        const bool usable = rma.x > rmi.x && rma.y > rmi.y &&
                            SAT_getSum(m_table.getPtr(), res, rmi.x, rmi.y, rma.x - 1, rma.y - 1) > 0.f;
        weights[j] = usable ? 1.0 : 0.0;
    }
    if (cell.m_total > kMinSamples)
        for (int j = 0; j < kBins; ++j)
        {
            if (weights[j] == 0.0) continue;
            const double avg = cell.m_counts[j] ? double(cell.m_sums[j]) / cell.m_counts[j] : 0.0;
            // The floor keeps a usable bin that got no light in the tally selectable, since light
            // may still arrive from there.
            weights[j] = avg > 1e-4 ? avg : 1e-4;
        }
    for (double w : weights) sum += w;
    double run = 0.0;
    for (int j = 0; j < kBins; ++j)
    {
        // Entry j holds the share of the bins before it: weights 1, 0, 2 give 0, 1/3, 1/3 and then
        // the closing 1. If no bin is usable the CDF is uniform, and entries still rise from 0 to
        // 1.
        cell.m_cdf[j] = sum > 0.0 ? float(run / sum) : float(j) / float(kBins);
        run += weights[j];
    }
    cell.m_cdf[kBins] = 1.f;
}

void EnvLightSamplerCached::computeCache(const Camera* camera, const WorldBase* world, int2 imageSize)
{
    // Cells are indexed by the direction from this camera, so sample and getPdf read its position
    // again; the pointer is borrowed and must outlive their use.
    m_camera = camera;
    const auto start = std::chrono::steady_clock::now();
    const auto* cpu = dynamic_cast<const WorldCpu*>(world);
    const int2 res = getRes();
    // The cast gives null for a null world or one that is not a WorldCpu, and the table size
    // differs from the texel count if the constructor failed; no cells are built in either case.
    if (cpu && camera && res.x > 0 && m_table.getSize() == uint64_t(res.x) * uint64_t(res.y))
    {
        std::unique_ptr<Cell[]> cells(new (std::nothrow) Cell[kCells]);
        if (!cells)
            LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        else
        {
            const float4 origin = camera->getTranslation(0);
            const int width = std::max(imageSize.x, 0), height = std::max(imageSize.y, 0);
            const EnvLight* light = m_light;
            Cell* out = cells.get();
#pragma omp parallel for schedule(static)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    // Seeding from the pixel alone makes its random numbers independent of which
                    // thread runs it.
                    uint2 seed{uint32_t(x), uint32_t(y)};
                    Tarnel::RandomNumberCmj rng(Tarnel::drawTEA_uint2(seed), 8);
                    rng.jump(0);
                    const float2 uv = rng.draw2d();
                    float4 dir = cachedNormalize(
                        camera->getRayDir(float(x) + uv.x - 0.5f, float(y) + uv.y - 0.5f, imageSize));
                    float4 n{0.f, 0.f, 0.f, 0.f};
                    const float t = cpu->castRay(origin, dir, 1000.f, &n);
                    // Written as a negation so that NaN counts as a miss too. A pixel that sees no
                    // surface adds nothing.
                    if (!(t >= 0.f)) continue;
                    float4 p = origin + dir * t;
                    for (int bounce = 0; bounce < 2; ++bounce)
                    {
                        float4 nf = cachedNormalize(n);
                        // Turns the normal to the side the ray came from, so that the next ray
                        // leaves on that side.
                        if (nf.x * dir.x + nf.y * dir.y + nf.z * dir.z > 0.f) nf = nf * -1.f;
                        rng.draw2d();
                        rng.draw2d();
                        // The helper axis must not be parallel to the normal, or the cross product
                        // would vanish: a normal of (0, 1, 0) takes the x axis, and (1, 0, 0)
                        // takes the y axis.
                        const float4 tangent = cachedNormalize(cachedCross(
                            std::fabs(nf.x) > 1e-4f ? float4{0.f, 1.f, 0.f, 0.f} : float4{1.f, 0.f, 0.f, 0.f}, nf));
                        const float4 bitangent = cachedNormalize(cachedCross(nf, tangent));
                        const float2 r = rng.draw2d();
                        // Cosine-weighted direction about the normal: r.x = 0.25 gives a radius of
                        // 0.5 in the tangent plane and a height of sqrt(0.75), about 0.87.
                        const float s = std::sqrt(r.x), a = 2.f * kCachedPi * r.y;
                        const float4 l = cachedNormalize(tangent * (s * std::cos(a)) + bitangent * (s * std::sin(a)) +
                                                         nf * std::sqrt(std::max(1.f - r.x, 0.f)));
                        // The small offset along the normal keeps the new ray from hitting the
                        // surface it starts on.
                        const float4 from = p + nf * 1e-4f;
                        float4 n2{0.f, 0.f, 0.f, 0.f};
                        const float t2 = cpu->castRay(from, l, 1000.f, &n2);
                        if (!(t2 >= 0.f))
                        {
                            const float4 e = light->fetch(l);
                            const float4 toP = cachedNormalize(p - origin);
                            // A NaN would pass through clamp into the int conversions that choose
                            // the cell and bin, where the result is undefined.
                            if (!std::isfinite(toP.x) || !std::isfinite(l.x)) break;
                            Cell& cell = out[size_t(cellOf(toP))];
                            const int bin = binOf(crdToTexel(dirToCrd(l), res));
                            // Pixels on different threads can share a cell, so both tallies are
                            // atomic. Relaxed order is enough because they are read only after the
                            // parallel loop's closing barrier.
                            std::atomic_ref<int>(cell.m_counts[bin]).fetch_add(1, std::memory_order_relaxed);
                            std::atomic_ref<float> sum(cell.m_sums[bin]);
                            const float add = e.x * 0.33333334f + e.y * 0.33333334f + e.z * 0.33333334f;
                            float old = sum.load(std::memory_order_relaxed);
                            // A failed exchange reloads old, so the sum is formed again from the
                            // current value and no addition is lost.
                            while (!sum.compare_exchange_weak(old, old + add, std::memory_order_relaxed))
                            {
                            }
                            break;
                        }
                        // A path blocked on both bounces is dropped; otherwise the second ray
                        // starts from the new hit point, and its light is tallied in that point's
                        // cell.
                        if (bounce == 1) break;
                        p = from + l * t2;
                        n = n2;
                        dir = l;
                    }
                }
            for (int i = 0; i < kCells; ++i) finishCell(cells[size_t(i)]);
            m_cells = std::move(cells);
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%3.2fms cache computation (%3.2fM caches)\n", ms, double(imageSize.x) * double(imageSize.y) / 1e6);
}

float4 EnvLightSamplerCached::sample(const float4& p, float4 xi, float4& dirOut, float& pdfOut) const
{
    const int2 res = getRes();
    pdfOut = 0.f;
    // Gives dirOut a defined value for the early returns below, which leave the density at 0.
    dirOut = crdToDir(float2{xi.y, xi.w});
    if (!m_cells || res.x == 0 || !m_camera) return float4{0.f, 0.f, 0.f, 0.f};
    const Cell& cell = m_cells[size_t(cellOf(cachedNormalize(p - m_camera->getTranslation(0))))];
    const int k = cachedFind(cell.m_cdf, xi.x);
    const float pBin = cell.m_cdf[k + 1] - cell.m_cdf[k];
    if (!(pBin > 0.f)) return float4{0.f, 0.f, 0.f, 0.f};
    int2 rmi, rma;
    binRect(k, rmi, rma);
    if (rma.x <= rmi.x || rma.y <= rmi.y) return float4{0.f, 0.f, 0.f, 0.f};
    int2 xy{0, 0};
    float pRect = 0.f;
    SAT_sample(m_table.getPtr(), res, float2{xi.z, xi.w}, rmi, rma, &xy, &pRect);
    // Reuses what is left of xi.x after the bin choice as the offset within the texel's row: entry
    // 0.25, width 0.5 and xi.x = 0.5 leave 0.5. The upper limit stays just under 1, short of the
    // next row.
    const float rest = std::clamp((xi.x - cell.m_cdf[k]) / pBin, 0.f, 0.99999994f);
    const float2 crd{(float(xy.x) + xi.y) / float(res.x), (float(xy.y) + rest) / float(res.y)};
    dirOut = crdToDir(crd);
    // The bin's probability times the texel's within it, per unit uv area.
    const float rectTexels = float(rma.x - rmi.x) * float(rma.y - rmi.y);
    // For pBin = 0.1, pRect = 1 and 50 of 1000 texels, the density is 0.1 / 50 * 1000 = 2 per unit
    // uv area, or about 0.1 per steradian at the horizon, where the jacobian is 2 pi^2.
    pdfOut = pBin * pRect / rectTexels * float(res.x) * float(res.y) / jacobian(sinTheta(dirOut));
    return texel(xy.x, xy.y);
}

float EnvLightSamplerCached::getPdf(const float4& p, const float4& d) const
{
    const int2 res = getRes();
    if (!m_cells || res.x == 0 || !m_camera) return 0.f;
    const Cell& cell = m_cells[size_t(cellOf(cachedNormalize(p - m_camera->getTranslation(0))))];
    const int2 xy = crdToTexel(dirToCrd(d), res);
    const int bin = binOf(xy);
    int2 rmi, rma;
    binRect(bin, rmi, rma);
    const float pBin = cell.m_cdf[bin + 1] - cell.m_cdf[bin];
    const float pRect = SAT_getPdf(m_table.getPtr(), res, rmi, rma, xy);
    const float rectTexels = float(rma.x - rmi.x) * float(rma.y - rmi.y);
    // Must stay the same formula as in sample, or the two densities disagree for one direction.
    // The rectangle contains texel xy, so its area is not 0.
    return pBin * pRect / rectTexels * float(res.x) * float(res.y) / jacobian(sinTheta(d));
}

int EnvLightSamplerCached::serializeCache(int2& grid, int2& binRes, char* dst) const
{
    grid = int2{kGridX, kGridY};
    binRes = int2{kBinsX, kBinsY};
    // The sizes are set before this test, so a call with a null dst still reports them.
    if (!m_cells || !dst) return 0;
    for (int i = 0; i < kCells; ++i)
        std::memcpy(dst + size_t(i) * kBins * sizeof(float), m_cells[size_t(i)].m_cdf, kBins * sizeof(float));
    return kCells;
}
} // namespace TarnelNext
