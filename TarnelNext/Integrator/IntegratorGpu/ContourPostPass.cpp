#include "Integrator/IntegratorGpu/ContourPostPass.h"

#include "Common/EnvVariable.h"
#include "Common/FrameBufferHost.h"
#include "Common/KeyHash.h"
#include "Common/LogWriter.h"
#include "Common/VectorTypes.h"
#include "Core/AovInfo.h"
#include "Core/KzrBackend.h"
#include "Core/Options.h"

#include <Base/Thread/ThreadPool.h>
#include <Profiling/ProfLogger.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace TarnelNext
{
namespace contour_post
{
using HostFrameBuffer = FrameBufferHostBase<float4, f4_f4>;

// AOV channels the pass compares.
constexpr uint32_t kMaterialIndexAov = 3;
constexpr uint32_t kShadingNormalAov = 6;
constexpr uint32_t kObjectIdAov = 8;

// Criteria in the order the count step visits them.
enum Criterion : int
{
    kObject = 0,
    kMaterial = 1,
    kNormal = 2,
    kCriteria = 3,
};

// A float truncated toward zero into 32 bits; values beyond the range give
// its ends and NaN gives 0, so no input is undefined.
int32_t truncateToInt(float v)
{
    if (v > -2147483648.0f && v < 2147483648.0f)
        return static_cast<int32_t>(v);
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

float readFloat(const Options& options, const char* key, float fallback)
{
    const auto it = options.m_internalParameters.find(keyHash(key));
    return it != options.m_internalParameters.end() ? it->second : fallback;
}

int32_t readInt(const Options& options, const char* key, int32_t fallback)
{
    const auto it = options.m_internalParameters.find(keyHash(key));
    return it != options.m_internalParameters.end() ? truncateToInt(it->second) : fallback;
}

HostFrameBuffer* asColourFrameBuffer(void* handle)
{
    auto* node = static_cast<Tarnel::Node*>(handle);
    return node && node->getType() == Tarnel::NODE_FRAME_BUFFER ? dynamic_cast<HostFrameBuffer*>(node) : nullptr;
}

// One AOV's pixels as the pass reads them: pixel (x, y) at y * stride + x.
struct AovPlane
{
    const HostFrameBuffer* frameBuffer = nullptr;
    const float4* pixels = nullptr;
    int64_t stride = 0;
};

// The frame buffers of channels 3, 6 and 8 in the options' AOV list (a later
// entry of a channel replaces an earlier one).
void collectAovs(const Options& options, AovPlane (&planes)[kCriteria])
{
    for (const auto& [node, info] : options.m_aovs)
    {
        if (!info)
            continue;
        int slot = -1;
        switch (info->getId())
        {
        case kObjectIdAov: slot = kObject; break;
        case kMaterialIndexAov: slot = kMaterial; break;
        case kShadingNormalAov: slot = kNormal; break;
        default: break;
        }
        if (slot >= 0)
            planes[slot].frameBuffer = dynamic_cast<const HostFrameBuffer*>(node);
    }
}

// Whether a plane holds at least width x height pixels laid out by its own
// width; sets its pixel pointer and stride when it does.
bool bindPlane(AovPlane& plane, int64_t width, int64_t height)
{
    const HostFrameBuffer* fb = plane.frameBuffer;
    if (!fb || fb->getWidth() < width || fb->getHeight() < height)
        return false;
    const uint64_t needed = uint64_t(fb->getWidth()) * uint64_t(fb->getHeight());
    if (!fb->begin() || fb->getPixels().getSize() < needed)
        return false;
    plane.pixels = fb->begin();
    plane.stride = fb->getWidth();
    return true;
}

// Adds (1, 0, 0, 1) to every pixel in index order until the stop flag is set.
void fillError(float4* colour, uint32_t* counts, int64_t pixels, const Options& options)
{
    for (int64_t p = 0; p < pixels; ++p)
    {
        if (options.m_stop.load(std::memory_order_relaxed))
            return;
        colour[p].x += 1.0f;
        colour[p].w += 1.0f;
        ++counts[p];
    }
}

// The neighbourhood of one criterion: for each row offset dy in
// [-reach, reach] the largest column offset h (-1: none) such that every
// (dx, dy) with |dx| <= h lies within the gather radius and within the
// criterion's width. Both tests are d^2 <= bound with d^2 computed in float,
// which grows with |dx|, so every row is one symmetric span.
struct Stencil
{
    int32_t reach = -1;
    std::vector<int32_t> half;
};

Stencil buildStencil(int64_t width, int64_t radius, int64_t imageWidth, int64_t imageHeight)
{
    Stencil s;
    if (radius < 0)
        return s;
    // Offsets beyond the image never name a pixel, so the walk stops there.
    const int64_t reachY = std::min<int64_t>(radius, imageHeight - 1);
    const int64_t reachX = std::min<int64_t>(radius, imageWidth - 1);
    if (reachY < 0 || reachX < 0)
        return s;
    const float radius2 = float(radius) * float(radius);
    const float width2 = float(width * width);
    s.reach = int32_t(reachY);
    s.half.assign(size_t(2 * reachY + 1), -1);
    for (int64_t dy = -reachY; dy <= reachY; ++dy)
    {
        int64_t h = -1;
        for (int64_t dx = 0; dx <= reachX; ++dx)
        {
            const float d2 = float(dx) * float(dx) + float(dy) * float(dy);
            if (d2 > radius2 || !(width2 >= d2))
                break;
            h = dx;
        }
        s.half[size_t(dy + reachY)] = int32_t(h);
    }
    return s;
}

// One criterion's neighbour list of pixel (x, y), in scan order (rows top to
// bottom, columns left to right, the pixel itself left out), walked front to
// back without being stored. take gives the neighbour's index in the
// criterion's AOV.
class NeighbourList
{
public:
    void start(const Stencil& s, int64_t stride, int64_t x, int64_t y, int64_t w, int64_t h)
    {
        m_stencil = &s;
        m_stride = stride;
        m_x = x;
        m_y = y;
        m_width = w;
        m_size = 0;
        if (s.reach < 0)
        {
            m_dy = m_dyEnd = 1;
            m_nx = 1;
            m_hi = 0;
            return;
        }
        m_dy = std::max<int64_t>(-s.reach, -y);
        m_dyEnd = std::min<int64_t>(s.reach, h - 1 - y);
        for (int64_t dy = m_dy; dy <= m_dyEnd; ++dy)
        {
            int64_t lo, hi;
            if (span(dy, lo, hi))
                m_size += hi - lo + 1 - (dy == 0 ? 1 : 0);
        }
        m_nx = 1;
        m_hi = 0;
        --m_dy;
    }
    int64_t size() const { return m_size; }

    bool take(int64_t& index)
    {
        for (;;)
        {
            if (m_nx <= m_hi)
            {
                if (m_dy == 0 && m_nx == m_x)
                {
                    ++m_nx;
                    continue;
                }
                index = (m_y + m_dy) * m_stride + m_nx++;
                return true;
            }
            if (++m_dy > m_dyEnd)
            {
                m_dy = m_dyEnd;
                return false;
            }
            int64_t lo, hi;
            if (span(m_dy, lo, hi))
            {
                m_nx = lo;
                m_hi = hi;
            }
        }
    }

private:
    // The image columns of row offset dy, or false when it has none.
    bool span(int64_t dy, int64_t& lo, int64_t& hi) const
    {
        const int64_t half = m_stencil->half[size_t(dy + m_stencil->reach)];
        if (half < 0)
            return false;
        lo = std::max<int64_t>(m_x - half, 0);
        hi = std::min<int64_t>(m_x + half, m_width - 1);
        return lo <= hi;
    }

    const Stencil* m_stencil = nullptr;
    int64_t m_stride = 0;
    int64_t m_x = 0, m_y = 0, m_width = 0, m_size = 0;
    int64_t m_dy = 0, m_dyEnd = 0, m_nx = 0, m_hi = 0;
};

// The same list for a pixel whose whole neighbourhood lies inside the
// image: the stencil's offsets in scan order, fixed for the pass.
class InteriorList
{
public:
    void start(const std::vector<int64_t>& offsets, int64_t centre)
    {
        m_next = offsets.data();
        m_end = m_next + offsets.size();
        m_centre = centre;
    }
    int64_t size() const { return m_end - m_next; }
    bool take(int64_t& index)
    {
        if (m_next == m_end)
            return false;
        index = m_centre + *m_next++;
        return true;
    }

private:
    const int64_t* m_next = nullptr;
    const int64_t* m_end = nullptr;
    int64_t m_centre = 0;
};

// Everything the pixel step reads, fixed for one pass.
struct PassInputs
{
    AovPlane planes[kCriteria];
    Stencil stencils[kCriteria];
    // Offsets of each stencil in its AOV's layout, for the pixels at least
    // interiorReach away from every edge; interiorReach < 0: none.
    std::vector<int64_t> interior[kCriteria];
    int64_t interiorReach = -1;
    bool objOn = true, matOn = true, normalOn = true;
    bool hardLines = false;
    bool debugColours = false;
    float cosThreshold = 0.0f;
    int64_t width = 0, height = 0;
    float4* colour = nullptr;
    uint32_t* counts = nullptr;
    const std::atomic<uint8_t>* stop = nullptr;
};

// Stencils up to this reach also get offset tables for interior pixels.
constexpr int64_t kMaxInteriorReach = 64;

// The offset tables of the stencils; false (no fast path) when their memory
// cannot be had.
bool buildInteriorOffsets(PassInputs& in, int64_t radius)
{
    if (radius < 0 || radius > kMaxInteriorReach || 2 * radius >= in.width || 2 * radius >= in.height)
        return false;
    try
    {
        for (int c = 0; c < kCriteria; ++c)
        {
            const Stencil& s = in.stencils[c];
            std::vector<int64_t>& out = in.interior[c];
            out.clear();
            for (int64_t dy = -s.reach; dy <= s.reach; ++dy)
            {
                const int64_t half = s.half[size_t(dy + s.reach)];
                for (int64_t dx = -half; dx <= half; ++dx)
                    if (dx != 0 || dy != 0)
                        out.push_back(dy * in.planes[c].stride + dx);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    in.interiorReach = radius;
    return true;
}

bool isZero(const float4& n) { return n.x == 0.0f && n.y == 0.0f && n.z == 0.0f; }

// (n + 1) / 2 back to n; a zero normal (no hit) stays zero.
float4 decodeNormal(const float4& n)
{
    if (isZero(n))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    return {2.0f * n.x - 1.0f, 2.0f * n.y - 1.0f, 2.0f * n.z - 1.0f, 0.0f};
}

// The grey factor of one criterion with list length n and e boundaries.
float greyFactor(int64_t n, int64_t e, bool hardLines)
{
    const int64_t half = n / 2;
    const int64_t folded = e == n ? half : (e <= half ? e : n - e);
    if (folded == 0)
        return 1.0f;
    return hardLines ? 0.0f : 1.0f - float(folded) / float(half);
}

// Adds one sample of colour to pixel (x, y).
void addSample(const PassInputs& in, int64_t x, int64_t y, const float4& add)
{
    float4& out = in.colour[y * in.width + x];
    out.x += add.x;
    out.y += add.y;
    out.z += add.z;
    out.w += add.w;
    ++in.counts[y * in.width + x];
}

uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

// Whether every neighbour of an interior pixel holds exactly the pixel's
// object id, material index and normal, and an equal normal is no crease:
// then no criterion finds a boundary and the pixel is white (in both
// modes), which the full count would also give.
bool isUniform(const PassInputs& in, int64_t x, int64_t y)
{
    const AovPlane& obj = in.planes[kObject];
    const AovPlane& mat = in.planes[kMaterial];
    const AovPlane& nrm = in.planes[kNormal];
    const int64_t po = y * obj.stride + x, pm = y * mat.stride + x, pn = y * nrm.stride + x;
    const uint32_t o = bitsOf(obj.pixels[po].x), m = bitsOf(mat.pixels[pm].x);
    const float4& n = nrm.pixels[pn];
    const float4 a = decodeNormal(n);
    if (!isZero(a) && in.cosThreshold > a.x * a.x + a.y * a.y + a.z * a.z)
        return false;
    for (int64_t off : in.interior[kObject])
        if (bitsOf(obj.pixels[po + off].x) != o)
            return false;
    for (int64_t off : in.interior[kMaterial])
        if (bitsOf(mat.pixels[pm + off].x) != m)
            return false;
    const uint32_t nx = bitsOf(n.x), ny = bitsOf(n.y), nz = bitsOf(n.z);
    for (int64_t off : in.interior[kNormal])
    {
        const float4& b = nrm.pixels[pn + off];
        if (bitsOf(b.x) != nx || bitsOf(b.y) != ny || bitsOf(b.z) != nz)
            return false;
    }
    return true;
}

// The count and output steps of pixel (x, y) over its three lists.
template <typename List>
void shadePixel(const PassInputs& in, List (&lists)[kCriteria], int64_t x, int64_t y)
{
    const AovPlane& obj = in.planes[kObject];
    const AovPlane& mat = in.planes[kMaterial];
    const AovPlane& nrm = in.planes[kNormal];
    const int64_t nObj = lists[kObject].size();
    const int64_t nMat = lists[kMaterial].size();
    const int64_t nNrm = lists[kNormal].size();
    const int64_t count = std::max({nObj, nMat, nNrm});
    const int32_t c = truncateToInt(obj.pixels[y * obj.stride + x].x);
    const int32_t m = truncateToInt(mat.pixels[y * mat.stride + x].x);
    const float4 a = decodeNormal(nrm.pixels[y * nrm.stride + x]);
    const bool aZero = isZero(a);
    int64_t eObj = 0, eMat = 0, eNrm = 0;
    int64_t q;
    for (int64_t i = 0; i < count; ++i)
    {
        // Taking an entry removes it from its list, so a list whose step is
        // skipped in this round is taken from again in the next.
        if (lists[kObject].take(q))
        {
            if (c == -1)
                continue;
            if (in.objOn && truncateToInt(obj.pixels[q].x) != c)
            {
                ++eObj;
                continue;
            }
        }
        if (lists[kMaterial].take(q))
        {
            if (in.matOn && truncateToInt(mat.pixels[q].x) != m)
            {
                ++eMat;
                continue;
            }
        }
        if (lists[kNormal].take(q) && in.normalOn)
        {
            const float4& raw = nrm.pixels[q];
            if (aZero && isZero(raw))
                continue;
            const float4 b = decodeNormal(raw);
            if (in.cosThreshold > a.x * b.x + a.y * b.y + a.z * b.z)
                ++eNrm;
        }
    }

    float4 add;
    if (in.debugColours)
    {
        const float r = eObj > 0 ? 1.0f : 0.0f, g = eMat > 0 ? 1.0f : 0.0f, b = eNrm > 0 ? 1.0f : 0.0f;
        const float sum = r + g + b;
        if (sum == 0.0f)
            add = {1.0f, 1.0f, 1.0f, 1.0f};
        else if (sum == 3.0f)
            add = {0.0f, 0.0f, 0.0f, 1.0f};
        else
            add = {r, g, b, 1.0f};
    }
    else
    {
        float v = 1.0f;
        v *= greyFactor(nObj, eObj, in.hardLines);
        v *= greyFactor(nMat, eMat, in.hardLines);
        v *= greyFactor(nNrm, eNrm, in.hardLines);
        add = {v, v, v, 1.0f};
    }
    addSample(in, x, y, add);
}

// Rows [first, end) of the pass, each top to bottom, left to right. A set
// stop flag leaves the rest of the row (and so every later pixel) untouched.
void runRows(const PassInputs& in, int64_t first, int64_t end)
{
    NeighbourList edgeLists[kCriteria];
    InteriorList innerLists[kCriteria];
    const int64_t r = in.interiorReach;
    for (int64_t y = first; y < end; ++y)
    {
        const bool innerRow = r >= 0 && y >= r && y + r < in.height;
        for (int64_t x = 0; x < in.width; ++x)
        {
            if (innerRow && x >= r && x + r < in.width)
            {
                for (int c = 0; c < kCriteria; ++c)
                    innerLists[c].start(in.interior[c], y * in.planes[c].stride + x);
                if (in.stop->load(std::memory_order_relaxed))
                    break;
                if (isUniform(in, x, y))
                    addSample(in, x, y, {1.0f, 1.0f, 1.0f, 1.0f});
                else
                    shadePixel(in, innerLists, x, y);
                continue;
            }
            for (int c = 0; c < kCriteria; ++c)
                edgeLists[c].start(in.stencils[c], in.planes[c].stride, x, y, in.width, in.height);
            if (in.stop->load(std::memory_order_relaxed))
                break;
            shadePixel(in, edgeLists, x, y);
        }
    }
}

// Thread t of T takes a contiguous block of H / T rows, one more for the
// first H mod T threads, blocks in thread order.
void rowBlock(int64_t rows, int64_t threads, int64_t t, int64_t& first, int64_t& end)
{
    const int64_t base = rows / threads, extra = rows % threads;
    first = t * base + std::min(t, extra);
    end = first + base + (t < extra ? 1 : 0);
}
} // namespace contour_post

ContourParameters ContourParameters::read(const Options& options)
{
    using contour_post::readFloat;
    using contour_post::readInt;
    ContourParameters p;
    p.objId = readInt(options, "contour.objid", p.objId);
    p.matId = readInt(options, "contour.matid", p.matId);
    p.normal = readInt(options, "contour.normal", p.normal);
    p.lineWidthObjId = readInt(options, "contour.linewidth.objid", p.lineWidthObjId);
    p.lineWidthMatId = readInt(options, "contour.linewidth.matid", p.lineWidthMatId);
    p.lineWidthNormal = readInt(options, "contour.linewidth.normal", p.lineWidthNormal);
    p.thresholdNormal = readFloat(options, "contour.threshold.normal", p.thresholdNormal);
    p.antialiasing = readFloat(options, "contour.antialiasing", p.antialiasing);
    return p;
}

void extractContour(const RenderTarget& target, const Options& options, Tarnel::ProfData* profData)
{
    using namespace contour_post;
    Tarnel::ProfLogger scope(profData, "IntegratorGpuContour::extractContour");
    HostFrameBuffer* colourBuffer = asColourFrameBuffer(target.frameBuffer);
    if (!colourBuffer)
        return;
    std::lock_guard<SpinFlag> guard(colourBuffer->getMergeLock());

    const int64_t width = colourBuffer->getWidth(), height = colourBuffer->getHeight();
    if (width <= 0 || height <= 0)
        return;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    float4* colour = colourBuffer->begin();
    uint32_t* counts = colourBuffer->beginCounter();
    if (!colour || !counts || colourBuffer->getPixels().getSize() < pixels ||
        colourBuffer->getSampleCounts().getSize() < pixels)
        return;

    PassInputs in;
    collectAovs(options, in.planes);
    const ContourParameters params = ContourParameters::read(options);
    bool found = true;
    static const char* const kNames[kCriteria] = {"object-id", "material-index", "shading-normal"};
    for (int c = 0; c < kCriteria; ++c)
    {
        if (!in.planes[c].frameBuffer)
        {
            found = false;
            continue;
        }
        if (!bindPlane(in.planes[c], width, height))
        {
            const HostFrameBuffer* fb = in.planes[c].frameBuffer;
            LogWriter::getInstance().print(LOG_ERROR, "Contour: the %s AOV (%dx%d) does not cover the %dx%d frame\n",
                                           kNames[c], fb->getWidth(), fb->getHeight(), int(width), int(height));
            found = false;
        }
    }
    if (int64_t(params.objId) + params.matId + params.normal == 0 || !found)
    {
        fillError(colour, counts, int64_t(pixels), options);
        return;
    }

    // Widths beyond the image's extent name no further pixel; bounding them
    // keeps the squares inside 64 bits without changing any list.
    const int64_t bound = width + height;
    const int64_t widths[kCriteria] = {std::clamp<int64_t>(params.lineWidthObjId, -bound, bound),
                                       std::clamp<int64_t>(params.lineWidthMatId, -bound, bound),
                                       std::clamp<int64_t>(params.lineWidthNormal, -bound, bound)};
    const int64_t radius = std::max({widths[0], widths[1], widths[2]});
    for (int c = 0; c < kCriteria; ++c)
        in.stencils[c] = buildStencil(widths[c], radius, width, height);
    in.objOn = params.objId != 0;
    in.matOn = params.matId != 0;
    in.normalOn = params.normal != 0;
    in.hardLines = !(params.antialiasing >= 1.0f);
    in.debugColours = EnvVariable::isDefined("TNN_DEBUG_CONTOUR");
    in.cosThreshold = std::cos(params.thresholdNormal * 0.017453292f);
    in.width = width;
    in.height = height;
    in.colour = colour;
    in.counts = counts;
    in.stop = &options.m_stop;
    buildInteriorOffsets(in, radius);

    const int threads = options.m_threadPool ? std::max(1, options.m_threadPool->getNumThreads()) : 1;
#pragma omp parallel num_threads(threads)
    {
        int64_t first, end;
        rowBlock(height, omp_get_num_threads(), omp_get_thread_num(), first, end);
        runRows(in, first, end);
    }
}
} // namespace TarnelNext
