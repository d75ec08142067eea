#include "World/cpu/PathTracer.h"

#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "Camera/Camera.h"
#include "Material/closures/ShaderInputs.h"
#include "Math/VectorMath.h"
#include "Sampling/RandomNumberCmj.h"
#include "Sampling/RandomNumberSobol.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "World/cpu/CameraSample.h"
#include "World/cpu/DebugStages.h"
#include "World/cpu/PathSampling.h"
#include "World/cpu/RandomNumberGenRNG.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/RtEmbreeImpl.h"
#include "World/cpu/WorldRT.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace Tarnel
{
namespace RtEmbreePtImpl
{
namespace
{
using namespace RtEmbreeImpl;

constexpr uint32_t kCameraRayMask = 0x2;
constexpr int kPreviewPasses = 16;

std::unique_ptr<RandomNumberGenBase> makeGenerator(const char* type, uint2 seed)
{
    if (std::strcmp(type, "sobol") == 0) return std::make_unique<RandomNumberSobol>(seed);
    if (std::strcmp(type, "cmj") == 0) return std::make_unique<RandomNumberCmj>(seed, 8u);
    return std::make_unique<RandomNumberGenRNG>(seed);
}

// The bounce limit read as the signed value the engine parameter set.
int32_t maxRecursion(const Option& o) { return static_cast<int32_t>(o.m_maxRecursion); }

// Preview interleave and adaptive sampling: false when the pixel takes no
// sample in this pass.
bool takesSample(const RtEmbree& rt, const Option& o, int x, int y, int lx, int ly, int width)
{
    const uint32_t fc = rt.m_frameIndex;
    if (o.m_preview == 1 && fc < kPreviewPasses && (lx % 4) + 4 * (ly % 4) != static_cast<int>(fc % kPreviewPasses))
        return false;
    const uint32_t T = o.m_asTileSize;
    if (fc >= o.m_asMinSpp && o.m_aovs[AOV_VARIANCE] != nullptr && rt.m_tileVariance.getSize() != 0 && T != 0)
    {
        const uint64_t tilesPerRow = (static_cast<uint64_t>(width) + T - 1) / T;
        const uint64_t tile = tilesPerRow * (static_cast<uint32_t>(y) / T) + static_cast<uint32_t>(x) / T;
        if (tile < rt.m_tileVariance.getSize() && o.m_asThreshold > rt.m_tileVariance[tile]) return false;
    }
    return true;
}

// The pixel's sequence seed; the table repeats over frames larger than it.
uint2 pixelSeed(const RtEmbree& rt, int x, int y)
{
    const int2 size = rt.m_seedSize;
    if (size.x <= 0 || size.y <= 0) return {0u, 0u};
    const uint64_t index = static_cast<uint64_t>(y % size.y) * static_cast<uint64_t>(size.x) + (x % size.x);
    return index < rt.m_pixelSeeds.getSize() ? rt.m_pixelSeeds[index] : uint2{0u, 0u};
}

// Shading inputs of a surface hit at the end of ray, from origin o.
void fillSurfaceInputs(ShaderInputs& in, const RtEmbree* rt, const WorldRT* world, const ERay& ray,
                       const ShapeBase& shape, const float4& o, float t, const CameraSample& cam)
{
    const float4 dir = getDir(ray);
    in.m_p = o + ray.tfar * dir;
    in.m_p.w = 0.f;
    in.m_ng = normalize3(rotateByMotion(shape.m_quaternion, shape.m_angularMotion, getGeomNormal(world, ray, rt), t));
    in.m_n = normalize3(
        rotateByMotion(shape.m_quaternion, shape.m_angularMotion, getShadingNormal(world, ray, rt), t));
    const Aabb box = shape.getWorldAabb();
    in.m_origin = (box.m_min + box.m_max) * 0.5f;
    const float4 diff =
        ComputeTextureDifferentials(world, ray, rt, cam.m_originX, cam.m_directionX, cam.m_originY, cam.m_directionY);
    in.m_rayDiffX[0] = half(diff.x), in.m_rayDiffX[1] = half(diff.y);
    in.m_rayDiffY[0] = half(diff.z), in.m_rayDiffY[1] = half(diff.w);
    in.m_uv = getUv(world, ray, rt, 0);
    in.m_uv1 = getUv(world, ray, rt, 1);
    calcTangentAxi(world, ray, rt, in, in.m_dpdu, in.m_dpdv);
    in.m_n.w = dot3(dir, in.m_ng) < 0.f ? 1.f : -1.f;
    in.m_pLocal = shape.invTransform(in.m_p);
    for (int c = 0; c < MAX_VTX_VALUES && c < 4; ++c) in.m_vtxValues[c] = half(getVtxValue(world, ray, rt, c));
    in.m_shape = &shape;
    in.m_shapeIdx = shape.m_sortedIdx;
}

struct PassContext
{
    RtEmbree* rt;
    const WorldRT* world;
    const Camera* camera;
    int2 xRange, yRange, resolution;
    Array<float4>* tile;
    const Option* options;
    int sampleIndex;
};

// One camera sample of pixel (x, y) added into pixel.
void renderSample(const PassContext& c, int x, int y, float4& pixel)
{
    RtEmbree& rt = *c.rt;
    const Option& o = *c.options;
    std::unique_ptr<RandomNumberGenBase> generator = makeGenerator(rt.getRandomNumberType(), pixelSeed(rt, x, y));
    generator->jump(rt.m_frameIndex + rt.getRandomNumberOffset() + 1u);
    const float shutter = c.camera->getShutterInterval();
    const float t = shutter != 0.f ? generator->draw() * shutter : 0.f;

    if (o.m_stage == 0)
    {
        const float u = generator->draw();
        pixel = pixel + float4{u, u, u, 1.f};
        return;
    }
    CameraSample cam;
    if (!generateCameraSample(*c.camera, o, rt.m_filterSampler.get(), x, y, c.resolution, c.sampleIndex, t,
                              *generator, cam))
        return;
    if (maxRecursion(o) < 0) return;

    const float tau = rt.m_shutterInterval != 0.f ? t / rt.m_shutterInterval : 0.f;
    ERay ray = setRay(cam.m_origin, cam.m_direction, 0.f, cam.m_far, tau);
    setRayMask(ray, kCameraRayMask);
    const float4 origin = getFrom(ray);
    intersect(&rt, c.world, ray);
    const ShapeBase* shape = getHitShape(c.world, ray, &rt);

    ShaderInputs in{};
    in.m_inVec = getDir(ray);
    in.m_rng = generator.get();
    if (shape != nullptr) fillSurfaceInputs(in, &rt, c.world, ray, *shape, origin, t, cam);
    processNonGI(&rt, ray, c.world, in, in.m_n, in.m_ng, in.m_p, *generator, c.resolution, pixel, o,
                 shape != nullptr, tau, cam.m_originX, cam.m_directionX, cam.m_originY, cam.m_directionY);
}

// Ends a sample however it leaves: the pixel's count rises by one.
class SampleCount
{
public:
    SampleCount(float4& pixel, int lx, int ly, uint32_t frameIndex)
        : m_pixel(pixel), m_start(pixel), m_lx(lx), m_ly(ly), m_frameIndex(frameIndex)
    {
    }
    ~SampleCount() { RtEmbree::endSample(m_pixel, m_start, nullptr, m_lx, m_ly, m_frameIndex); }
    SampleCount(const SampleCount&) = delete;
    SampleCount& operator=(const SampleCount&) = delete;

private:
    float4& m_pixel;
    const float4 m_start;
    const int m_lx, m_ly;
    const uint32_t m_frameIndex;
};
} // namespace

int render(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput*, int2 xRange, int2 yRange,
           int2 resolution, Array<float4>* tile, Option options, int* rowCounter, int sampleIndex, uint2)
{
    const Scene* scene = world != nullptr ? world->getScene() : nullptr;
    if (rt == nullptr || scene == nullptr || dynamic_cast<const GraphMaterialSystem*>(scene->getMaterialSystem()) == nullptr)
    {
        LogWriter::getInstance().print(LOG_ERROR, "CPU path tracer: the scene has no graph material system\n");
        return 1;
    }
    const Camera* camera = world->getCamera();
    const int tileWidth = xRange.y - xRange.x;
    const int tileHeight = yRange.y - yRange.x;
    if (camera == nullptr || tile == nullptr || rowCounter == nullptr || tileWidth < 0 || tileHeight < 0 ||
        tile->getSize() < static_cast<uint64_t>(tileWidth) * static_cast<uint64_t>(tileHeight))
    {
        LogWriter::getInstance().print(LOG_ERROR, "CPU path tracer: no camera, row counter or tile of the region's size\n");
        return 1;
    }
    // The lighting stages need the light connection and the surface and
    // medium bounce loop, which this renderer does not have yet.
    TN_ASSERT(options.m_stage == 0 || isDebugStage(options.m_stage) || maxRecursion(options) < 0, "not implemented",
              5);
    if (options.m_stage == 255 || options.m_stage == 256) options.m_maxRecursion = 1;

    const PassContext c{rt, world, camera, xRange, yRange, resolution, tile, &options, sampleIndex};
    std::atomic_ref<int> rows(*rowCounter);
    for (int y = rows.fetch_add(1); y < yRange.y; y = rows.fetch_add(1))
    {
        if (y < yRange.x) continue;
        const int ly = y - yRange.x;
        for (int x = xRange.x; x < xRange.y; ++x)
        {
            const int lx = x - xRange.x;
            if (!takesSample(*rt, options, x, y, lx, ly, resolution.x)) continue;
            float4& pixel = (*tile)[static_cast<uint64_t>(ly) * tileWidth + lx];
            const float4 before = pixel;
            {
                SampleCount count(pixel, lx, ly, rt->m_frameIndex);
                renderSample(c, x, y, pixel);
                // A sample that produced no finite value adds nothing.
                if (!std::isfinite(pixel.x) || !std::isfinite(pixel.y) || !std::isfinite(pixel.z))
                    pixel = float4{before.x, before.y, before.z, pixel.w};
            }
        }
    }
    return 0;
}
} // namespace RtEmbreePtImpl

void CpuPtRenderJob::operator()(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput,
                                int2 xRange, int2 yRange, int2 resolution, Array<float4>* tile, Option options,
                                int* rowCounter, int sampleIndex, uint2 seed) const
{
    // The renderer waits for its jobs in flight to reach zero: count down on
    // every way out, a throwing render included.
    struct CountDown
    {
        RtEmbree* rt;
        ~CountDown()
        {
            if (rt) rt->m_pendingJobs.fetch_sub(1);
        }
    } countDown{rt};
    RtEmbreePtImpl::render(rt, world, evalInput, xRange, yRange, resolution, tile, options, rowCounter, sampleIndex,
                           seed);
}
} // namespace Tarnel
