/*
 * Renders batches of 16 by 16 pixel tiles on the host by casting one ray per pixel at a curve set
 * and turning the hit normal into a colour. renderTiles clears the shared host tile area, sizes
 * the traversal stacks and hands tiles to OpenMP threads; renderTile casts the rays and adds what
 * shade returns. The picture stays in host memory until copyToBackBuffer uploads it, so that call
 * has to follow renderTiles. Failures are logged, and a missing tile area is also kept in the
 * render status.
 */
#include "Integrator/IntegratorCpu/IntegratorCpuCurve.h"

#include "Common/DeviceExt.h"
#include "Common/LogWriter.h"
#include "Core/Camera.h"
#include "Core/IntegratorRegistry.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Device.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace TarnelNext
{
namespace cpucurveintegrator
{
// Stacks of different threads keep to different cache lines.
constexpr size_t kStackAlign = 8;

inline size_t stackStride(const CurveRayCast& caster)
{
    // Rounds the caster's stack size up to a multiple of kStackAlign entries: 50 entries give (50
    // + 7) / 8 * 8 = 56.
    const size_t n = caster.getStackSize();
    return (n + kStackAlign - 1) / kStackAlign * kStackAlign;
}

// Adds v into a half entry: v is rounded to half and back, added to the
// entry read as float, and the sum stored as half.
inline void addHalf(half& entry, float v)
{
    // renderTiles zeroes the area and a pixel gets one ray per batch, so the entry read here is 0
    // and the sum is v at half precision.
    entry = half(float(entry) + float(half(v)));
}
} // namespace cpucurveintegrator

IntegratorBase* IntegratorBase::createCpuCurve(NodeFactory* factory, void* device)
{
    // The void pointer has to come from a DeviceExt pointer, since the cast is unchecked. Null is
    // accepted and leaves m_device null, which compileGeometry and copyToBackBuffer test for.
    auto* entry = static_cast<DeviceExt*>(device);
    try
    {
        return new IntegratorCpuCurve(factory, entry ? entry->getDevice() : nullptr);
    }
    catch (const std::bad_alloc&)
    {
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return nullptr;
    }
}

IntegratorCpuCurve::IntegratorCpuCurve(NodeFactory* factory, kvn::Device* device)
    : IntegratorCpuCurve(factory, device, CurveRayCast::Loader())
{
}

IntegratorCpuCurve::IntegratorCpuCurve(NodeFactory* factory, kvn::Device* device, const CurveRayCast::Loader& load)
    : m_device(device), m_nodeFactory(factory)
{
    // A refused buffer logs "Buffer allocation failure" itself and stays
    // without storage; copyToBackBuffer then does nothing.
    m_backBuffer.allocate(m_device, kTileAreaValues);
    // Construction goes on without the tile area; renderTiles finds it too small on each batch and
    // sets status -3.
    if (!m_hostTiles.setSize(kTileAreaValues))
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
    m_triangleCaster = std::make_unique<RayCastSimple>(m_device);
    m_curveCaster = std::make_unique<CurveRayCast>(load);
}

// Defined here because the header only forward-declares RayCastSimple, and unique_ptr needs the
// complete type to delete it.
IntegratorCpuCurve::~IntegratorCpuCurve() = default;

void IntegratorCpuCurve::compileGeometry(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes)
{
    if (!m_device) return;
    Tarnel::Array<const TransformNode*, 128> list;
    for (const TransformNode* node : nodes) list.pushBack(node);
    m_triangleCaster->compile(m_device, m_nodeFactory, headers, list);
}

float4 IntegratorCpuCurve::shade(const CurveRayCast::Hit& hit)
{
    // The ray runs from the near to the far clip point over t = 0 to 1, so a hit at 1 or beyond is
    // outside the clip range. The negated test also turns a NaN distance into a miss.
    if (hit.m_marker == -1 || !(hit.m_t < 1.f)) return {0.f, 0.f, 0.f, 0.f};
    float4 n = hit.m_normal;
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A normal of zero length is not divided: the colour is 0.5.
    if (len != 0.f) n = {n.x / len, n.y / len, n.z / len, 0.f};
    // Maps each component from [-1, 1] to [0, 1] before the power: normal (0, 0, 1) gives (0.5,
    // 0.5, 1), then about (0.218, 0.218, 1).
    const float c[3] = {(n.x + 1.f) * 0.5f, (n.y + 1.f) * 0.5f, (n.z + 1.f) * 0.5f};
    return {float(std::pow(double(c[0]), 2.2)), float(std::pow(double(c[1]), 2.2)),
            float(std::pow(double(c[2]), 2.2)), 0.5f};
}

void IntegratorCpuCurve::renderTile(const Camera& camera, int2 resolution, int tile, int2 origin,
                                    CurveRayCast::TraversalEntry* stack)
{
    const float4 translation = camera.getTranslation(0);
    const float4 rotation = camera.getQuaternion(0);
    for (int j = 0; j < kTileSize; ++j)
        for (int i = 0; i < kTileSize; ++i)
        {
            // In 64 bits: an origin near the largest int does not wrap round.
            const int64_t x = int64_t(origin.x) + i, y = int64_t(origin.y) + j;
            // Tiles may hang over the right and bottom frame edges; the pixels outside keep the
            // zeros written by renderTiles.
            if (x >= resolution.x || y >= resolution.y) continue;
            float4 o = translation;
            const float4 dir = camera.getRay(float2{float(x), float(y)}, resolution, rotation, &o);
            float tMin = 0.f, tMax = 0.f;
            camera.getClipMinMaxT(&tMin, &tMax, rotation, dir);
            // The direction handed to the caster is the whole clip segment, not a unit vector,
            // which is what makes the t < 1 test in shade a far-clip test.
            const float4 from{o.x + dir.x * tMin, o.y + dir.y * tMin, o.z + dir.z * tMin, 0.f};
            const float4 to{o.x + dir.x * tMax, o.y + dir.y * tMax, o.z + dir.z * tMax, 0.f};
            const float4 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.f};

            CurveRayCast::Hit hit;
            m_curveCaster->intersect(from, d, hit, stack);
            const float4 c = shade(hit);
            half4& entry = m_hostTiles[uint64_t(tileEntry(tile, j, i))];
            cpucurveintegrator::addHalf(entry.x, c.x);
            cpucurveintegrator::addHalf(entry.y, c.y);
            cpucurveintegrator::addHalf(entry.z, c.z);
            cpucurveintegrator::addHalf(entry.w, c.w);
        }
}

void IntegratorCpuCurve::renderTiles(const Camera* camera, const WorldBase*, int2, int2 frameBufferSize, int2* tiles,
                                     int count, const Options&, const OptionOverride*)
{
    // Cleared before the checks below, so a batch that returns early leaves zeros instead of the
    // previous picture.
    if (m_hostTiles.getSize())
        std::memset(static_cast<void*>(m_hostTiles.getPtr()), 0, m_hostTiles.getSize() * sizeof(half4));
    m_renderStatus = 0;
    if (m_hostTiles.getSize() < uint64_t(kTileAreaValues))
    {
        LogWriter::getInstance().print(LOG_ERROR, "cpucurve::renderTiles: no tile storage, batch not rendered\n");
        m_renderStatus = -3;
        return;
    }
    if (!camera)
    {
        LogWriter::getInstance().print(LOG_ERROR, "cpucurve::renderTiles: no camera, batch not rendered\n");
        return;
    }
    // The tile area holds 256 tiles; tiles beyond it have nowhere to go.
    const int tileCount = std::clamp(tiles ? count : 0, 0, kMaxTiles);
    // A null tile list or a negative count ends here as well, as both clamp to 0.
    if (tileCount == 0) return;

    const size_t stride = cpucurveintegrator::stackStride(*m_curveCaster);
    const int threads = std::max(omp_get_max_threads(), 1);
    const size_t need = stride * size_t(threads);
    // Grown before the parallel region: resizing moves the storage, and an exception must not
    // leave an OpenMP region.
    if (m_stacks.size() < need)
    {
        try
        {
            m_stacks.resize(need);
        }
        catch (const std::bad_alloc&)
        {
            LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
            return;
        }
    }
    // Thread k owns the entries from stride * k on. The region asks for at most the number of
    // threads counted above, so the highest slice still ends inside the vector.
    CurveRayCast::TraversalEntry* stacks = m_stacks.data();
    const Camera& cam = *camera;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int t = 0; t < tileCount; ++t)
        renderTile(cam, frameBufferSize, t, tiles[t], stacks + stride * size_t(omp_get_thread_num()));
}

void IntegratorCpuCurve::copyToBackBuffer()
{
    // Takes the smaller of the two areas, so neither is overrun, and clears the low three bits to
    // keep whole 8-byte pixels: 20 bytes become 16.
    const int64_t bytes = std::min<int64_t>(m_backBuffer.getByteSize(),
                                            int64_t(m_hostTiles.getSize() * sizeof(half4))) & ~int64_t(7);
    if (bytes < 8 || !m_device) return;
    m_device->copyH2D(&m_backBuffer, m_hostTiles.getPtr(), bytes, 0, nullptr);
}
} // namespace TarnelNext
