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
#include "World/cpu/AovOutput.h"
#include "World/cpu/DebugStages.h"
#include "World/cpu/FreshRecord.h"
#include "World/cpu/MaterialIndexTable.h"
#include "World/cpu/PathBounce.h"
#include "World/cpu/PassSpans.h"
#include "EngineBase/PathSampling.h"
#include "World/cpu/RandomNumberGenRNG.h"
#include "World/cpu/RayBuild.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/RtEmbreeImpl.h"
#include "World/cpu/SurfaceInputNeeds.h"
#include "World/cpu/WorldRT.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

namespace Tarnel
{
namespace RtEmbreePtImpl
{
namespace
{
using namespace RtEmbreeImpl;

constexpr uint32_t kCameraRayMask = 0x2;
constexpr int kPreviewPasses = 16;
// Pixels of a row whose camera samples are made before they are traced.
constexpr int kStartedSamples = 4;

// The sequence a pass draws from, by the renderer's type name.
enum class SampleSequence
{
    kSobol,
    kCmj,
    kRandom,
};

SampleSequence sampleSequenceOf(const char* type)
{
    if (std::strcmp(type, "sobol") == 0) return SampleSequence::kSobol;
    if (std::strcmp(type, "cmj") == 0) return SampleSequence::kCmj;
    return SampleSequence::kRandom;
}

// The generator of one sample of the given sequence type: a pass makes one
// per sample, of the one type the pass's sequence names.
template <typename Generator>
Generator sampleGenerator(uint2 seed)
{
    if constexpr (std::is_same_v<Generator, RandomNumberCmj>)
        return Generator(seed, 8u);
    else
        return Generator(seed);
}

// The bounce limit read as the signed value the engine parameter set.
int32_t maxRecursion(const Option& o) { return static_cast<int32_t>(o.m_maxRecursion); }

// What decides, the same way for every pixel of a pass, whether and how a
// pixel takes its sample: read once per pass instead of per sample.
struct PassSampling
{
    PassSampling(const RtEmbree& rt, const Option& o, const Camera& camera)
    {
        const uint32_t fc = rt.m_frameIndex;
        previewSlot = o.m_preview == 1 && fc < kPreviewPasses ? static_cast<int>(fc % kPreviewPasses) : -1;
        const uint32_t T = o.m_asTileSize;
        if (fc >= o.m_asMinSpp && o.m_aovs[AOV_VARIANCE] != nullptr && rt.m_tileVariance.getSize() != 0 && T != 0)
            adaptiveTile = T;
        jump = rt.m_frameIndex + rt.getRandomNumberOffset() + 1u;
        shutter = camera.getShutterInterval();
        rayShutter = rt.m_shutterInterval;
        frameIndex = rt.m_frameIndex;
        countOnly = o.m_stage == 0;
        traces = maxRecursion(o) >= 0;
    }

    // The pixel of each 4 x 4 block the preview interleave samples in this
    // pass, -1 when every pixel takes its sample.
    int previewSlot = -1;
    // The adaptive sampling tile side, 0 when no tile can stop sampling.
    uint32_t adaptiveTile = 0;
    // The sequence position of the pass's samples.
    uint32_t jump = 0;
    // The camera's and the renderer's shutter intervals.
    float shutter = 0.f;
    float rayShutter = 0.f;
    uint32_t frameIndex = 0;
    // Stage 0 adds one number per sample and makes no ray.
    bool countOnly = false;
    // A bounce limit of 0 or more: camera rays are traced.
    bool traces = true;
};

// Preview interleave and adaptive sampling: false when the pixel takes no
// sample in this pass.
bool takesSample(const RtEmbree& rt, const Option& o, const PassSampling& p, int x, int y, int lx, int ly, int width)
{
    if (p.previewSlot >= 0 && (lx % 4) + 4 * (ly % 4) != p.previewSlot) return false;
    if (const uint32_t T = p.adaptiveTile; T != 0)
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

// The seeds of one row's pixels x0, x0 + 1, ... in turn (pixelSeed of each):
// the table's row is found once and its column steps along, instead of two
// divisions per pixel.
class RowSeeds
{
public:
    RowSeeds(const RtEmbree& rt, int x0, int y) : m_rt(rt), m_x(x0), m_y(y)
    {
        const int2 size = rt.m_seedSize;
        m_stepping = size.x > 0 && size.y > 0 && x0 >= 0 && y >= 0;
        if (!m_stepping) return;
        m_width = size.x;
        m_row = static_cast<uint64_t>(y % size.y) * static_cast<uint64_t>(size.x);
        m_column = x0 % size.x;
    }

    // The seed of the current pixel.
    uint2 seed() const
    {
        if (!m_stepping) return pixelSeed(m_rt, m_x, m_y);
        const uint64_t index = m_row + static_cast<uint64_t>(m_column);
        return index < m_rt.m_pixelSeeds.getSize() ? m_rt.m_pixelSeeds[index] : uint2{0u, 0u};
    }

    // On to the next pixel of the row.
    void next()
    {
        ++m_x;
        if (++m_column == m_width) m_column = 0;
    }

private:
    const RtEmbree& m_rt;
    int m_x, m_y;
    bool m_stepping = false;
    int m_width = 0;
    int m_column = 0;
    uint64_t m_row = 0;
};

// A sample of one pixel between its camera ray and its path: the
// generator it draws from, moved to the pass's place in the sequence, the
// shutter time and the camera sample (made: a camera ray came of it).
template <typename Generator>
struct StartedSample
{
    std::optional<Generator> generator;
    FreshRecord<CameraSample> sample;
    float t = 0.f;
    // Stage 0: the one number the sample adds.
    float count = 0.f;
    int lx = 0, i = 0;
    bool made = false;
};

// The first part of pixel (x, y)'s sample: everything up to its camera ray.
// camera: the pass's camera setup (with the frame of every sample of the
// pass when the shutter is closed and all samples share t = 0).
// differentials: something of the pass reads the camera's differential rays.
// seed: the pixel's seed; p: the pass's sampling constants.
// batched: the pass's pinhole rays are made a few at once (pinholeRays)
// after their samples are started; only the numbers are drawn here.
template <typename Generator>
void startSample(const PassContext& c, const PassSampling& p, const CameraSetup& camera, bool differentials,
                 bool batched, uint2 seed, int x, int y, StartedSample<Generator>& out)
{
    Generator& generator = out.generator.emplace(sampleGenerator<Generator>(seed));
    generator.jump(p.jump);
    const float shutter = p.shutter;
    out.t = shutter != 0.f ? generator.draw() * shutter : 0.f;
    out.made = false;
    if (p.countOnly)
    {
        out.count = generator.draw();
        return;
    }
    out.sample.reset();
    if (batched)
    {
        drawPinholeSample(camera, x, y, c.sampleIndex, generator, out.sample.value);
        out.made = true;
        return;
    }
    out.made = generateCameraSample(camera, x, y, c.sampleIndex, out.t, generator, out.sample.value, differentials);
}

// The rest of the sample, added into pixel (tile index i). Sets traced once
// a camera ray has been made: only traced samples update the variance output.
template <typename Generator>
void finishSample(const PassContext& c, const PassSampling& p, StartedSample<Generator>& started, float4& pixel,
                  bool& traced)
{
    if (p.countOnly)
    {
        const float u = started.count;
        pixel = pixel + float4{u, u, u, 1.f};
        return;
    }
    if (!started.made) return;
    const CameraSample& cam = started.sample.value;
    const float tau = p.rayShutter != 0.f ? started.t / p.rayShutter : 0.f;
    ERay ray;
    buildRay(ray, cam.m_origin, cam.m_direction, 0.f, cam.m_far, tau, kCameraRayMask);
    traced = true;
    if (p.traces) tracePath(c, ray, cam, started.t, tau, *started.generator, pixel, started.i);
}

// Ends a sample however it leaves: a colour that is not finite is dropped,
// a traced sample updates the variance output, and the pixel's count rises
// by one.
class SampleEnd
{
public:
    SampleEnd(float4& pixel, int lx, int ly, uint32_t frameIndex)
        : m_pixel(pixel), m_start(pixel), m_lx(lx), m_ly(ly), m_frameIndex(frameIndex)
    {
    }
    ~SampleEnd()
    {
        if (!std::isfinite(m_pixel.x) || !std::isfinite(m_pixel.y) || !std::isfinite(m_pixel.z))
            m_pixel = float4{m_start.x, m_start.y, m_start.z, m_pixel.w};
        RtEmbree::endSample(m_pixel, m_start, m_variance, m_lx, m_ly, m_frameIndex);
    }
    SampleEnd(const SampleEnd&) = delete;
    SampleEnd& operator=(const SampleEnd&) = delete;

    // The variance output's pixel, or null when the sample does not update it.
    float4* m_variance = nullptr;

private:
    float4& m_pixel;
    const float4 m_start;
    const int m_lx, m_ly;
    const uint32_t m_frameIndex;
};

// The spans of the pass this job takes from the shared counter (which
// starts at the tile's first row), every sample drawn from a generator of
// type Generator.
template <typename Generator>
void renderRows(const PassContext& c, const PassSampling& sampling, const CameraSetup& camera, bool differentials,
                Array<float4>& tile, int& rowCounter)
{
    const RtEmbree& rt = *c.rt;
    const Option& options = *c.options;
    const int2 xRange = c.xRange, yRange = c.yRange;
    const int tileWidth = xRange.y - xRange.x;
    const int width = c.resolution.x;
    const PassSpans spans(xRange, yRange);
    const int64_t count = spans.count();
    std::atomic_ref<int> counter(rowCounter);
    std::array<StartedSample<Generator>, kStartedSamples> batch;
    const bool batched = !sampling.countOnly && batchesPinholeRays(camera, differentials);
    std::array<CameraSample*, kStartedSamples> rays{};
    for (int64_t k = int64_t{counter.fetch_add(1)} - yRange.x; k < count;
         k = int64_t{counter.fetch_add(1)} - yRange.x)
    {
        if (k < 0) continue;
        const PassSpans::Span span = spans.span(k);
        const int y = span.y;
        const int ly = y - yRange.x;
        RowSeeds seeds(rt, span.x0, y);
        // The camera rays of a few pixels are made before any of them is
        // traced: each is a short chain of dependent steps (the draws, the
        // divisions and square roots of the ray) that the processor can run
        // side by side with the next pixel's, where the path that follows
        // would leave it waiting on each in turn. A pinhole pass makes the
        // rays of the few at once, one sample in each vector lane.
        for (int x = span.x0; x < span.x1;)
        {
            int started = 0;
            for (; x < span.x1 && started < kStartedSamples; ++x, seeds.next())
            {
                const int lx = x - xRange.x;
                if (!takesSample(rt, options, sampling, x, y, lx, ly, width)) continue;
                StartedSample<Generator>& s = batch[started++];
                s.lx = lx, s.i = ly * tileWidth + lx;
                startSample<Generator>(c, sampling, camera, differentials, batched, seeds.seed(), x, y, s);
                rays[static_cast<size_t>(started - 1)] = &s.sample.value;
            }
            if (batched) pinholeRays(camera, rays.data(), started);
            for (int k = 0; k < started; ++k)
            {
                StartedSample<Generator>& s = batch[k];
                float4& pixel = tile[static_cast<uint64_t>(s.i)];
                SampleEnd end(pixel, s.lx, ly, sampling.frameIndex);
                bool traced = false;
                finishSample<Generator>(c, sampling, s, pixel, traced);
                if (traced) end.m_variance = c.aovTargets->pixel(AOV_VARIANCE, s.i);
            }
        }
    }
}
} // namespace

const char* renderRefusal(const RtEmbree* rt, const WorldRT* world, int2 xRange, int2 yRange,
                          const Array<float4>* tile)
{
    const Scene* scene = world != nullptr ? world->getScene() : nullptr;
    if (rt == nullptr || scene == nullptr || dynamic_cast<const GraphMaterialSystem*>(scene->getMaterialSystem()) == nullptr)
        return "CPU path tracer: the scene has no graph material system";
    const int tileWidth = xRange.y - xRange.x;
    const int tileHeight = yRange.y - yRange.x;
    if (world->getCamera() == nullptr || tile == nullptr || tileWidth < 0 || tileHeight < 0 ||
        tile->getSize() < static_cast<uint64_t>(tileWidth) * static_cast<uint64_t>(tileHeight))
        return "CPU path tracer: no camera or no tile of the region's size";
    return nullptr;
}

int render(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput, int2 xRange, int2 yRange,
           int2 resolution, Array<float4>* tile, Option options, int* rowCounter, int sampleIndex, uint2)
{
    if (const char* refusal = renderRefusal(rt, world, xRange, yRange, tile); refusal || rowCounter == nullptr)
    {
        LogWriter::getInstance().print(LOG_ERROR, "%s\n", refusal ? refusal : "CPU path tracer: no row counter");
        return 1;
    }
    const Scene* scene = world->getScene();
    const Camera* camera = world->getCamera();
    if (options.m_stage == 255 || options.m_stage == 256) options.m_maxRecursion = 1;

    const auto* materials = static_cast<const GraphMaterialSystem*>(scene->getMaterialSystem());
    const SurfaceInputNeeds inputs(*rt, materials);
    const MaterialIndexTable materialIndex(materials);
    const AovTargets aovTargets(options);
    const PassContext c{rt,     world,      evalInput,   materials, camera,  xRange,
                        yRange, resolution, &options,    sampleIndex, &inputs, EnvironmentLights(scene),
                        options.hasAov(), &materialIndex, &aovTargets};
    // Without motion blur every sample sees the camera at t = 0: its frame
    // is built once for the pass.
    CameraFrame frame;
    const bool still = camera->getShutterInterval() == 0.f;
    if (still) frame = makeCameraFrame(*camera, 0.f, resolution);
    const CameraSetup cameraSetup(*camera, options, rt->m_filterSampler.get(), resolution, still ? &frame : nullptr);
    // The differential rays give the texture footprint of the hits that ask
    // for it; the debug stages and the camera vertex's output channels read
    // every shading input.
    const bool differentials = isDebugStage(options.m_stage) || c.aovs ||
                               (inputs.any() & SHADER_INPUT_RAY_DIFFERENTIALS) != 0;
    const SampleSequence sequence = sampleSequenceOf(rt->getRandomNumberType());
    const PassSampling sampling(*rt, options, *camera);
    switch (sequence)
    {
    case SampleSequence::kSobol:
        renderRows<RandomNumberSobol>(c, sampling, cameraSetup, differentials, *tile, *rowCounter);
        break;
    case SampleSequence::kCmj:
        renderRows<RandomNumberCmj>(c, sampling, cameraSetup, differentials, *tile, *rowCounter);
        break;
    case SampleSequence::kRandom:
        renderRows<RandomNumberGenRNG>(c, sampling, cameraSetup, differentials, *tile, *rowCounter);
        break;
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
            if (rt) rt->jobFinished();
        }
    } countDown{rt};
    RtEmbreePtImpl::render(rt, world, evalInput, xRange, yRange, resolution, tile, options, rowCounter, sampleIndex,
                           seed);
}
} // namespace Tarnel
