// The wavefront pass of IntegratorGpuSimple: sweeps of at most the split
// count of samples; per sweep camera rays, their cast, the background
// outputs and the bounce loop with compaction, then the store into the tile
// output. The stages themselves are in IntegratorGpuSimpleBounce.cpp.
#include "Common/DeviceExt.h"
#include "Common/FileCacheCLUtil.h"
#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Core/AovInfo.h"
#include "Core/Camera.h"
#include "Core/IblOverride.h"
#include "Core/LpeConstants.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"
#include "RayCast/RayCastBase.h"
#include "RayCast/RayCastOoc.h"

#include <Base/Error.h>
#include <Math/Quaternion.h>
#include <Profiling/ProfLogger.h>

#include <kvn/Device.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace TarnelNext
{
namespace gpusimple_render
{

// Renders a batch of tiles by launching kernels over lists of live paths. renderTiles gathers the
// batch's state in a PassContext, which the stages share, and then loops over sweeps of samples
// and, inside each, over bounces. Two index lists with their counters take turns: a bounce reads
// list A, compaction leaves the survivors in list B, and the two are swapped. copySampleCount only
// notes a counter fill that the next renderTiles carries out. Failures do not return a value but
// end up in the pass status, which is tested before a sweep is stored.
constexpr uint32_t kPrimaryRayFlags = 256; // XF_VISIBLE_PRIMARY
// Highest render mode with an entry in kFirstHitDefinitions, so the table must hold one more entry
// than this number and this bound must move with it.
constexpr int32_t kLastFirstHitMode = 12;
constexpr int32_t kWireframeMode = 6;
constexpr float kWorldExtentWarning = 1e16f;
// Paths left at a read-back at or below which a sweep ends.
constexpr uint32_t kFewLivePaths = 10;
// Only AOVs with this id supply a light path filter.
constexpr uint32_t kLpeAov = 29;

// Indexed by render mode, so the order matters: entry 6, for example, is the wireframe definition
// that kWireframeMode refers to. Modes 0 and 1 have no definition.
const char* const kFirstHitDefinitions[kLastFirstHitMode + 1] = {
    nullptr,
    nullptr,
    "RENDER_MODE_FIRST_HIT=1",
    "RENDER_MODE_FIRST_HIT_NORMAL=1",
    "RENDER_MODE_FIRST_HIT_UV=1",
    "RENDER_MODE_MATERIAL_INDEX=1",
    "RENDER_MODE_FIRST_HIT_WIREFRAME=1",
    "RENDER_MODE_FIRST_HIT_UV_CHECKER=1",
    "RENDER_MODE_FIRST_HIT_TANGENT=1",
    "RENDER_MODE_FIRST_HIT_BITANGENT=1",
    "RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT=1",
    "RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE=1",
    "RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT=1",
};

// Shared by all integrators of the process, so the wireframe message is logged once and not per
// batch.
std::once_flag s_wireframeLogged;

// The render modes that show a hit's fields instead of shading it (those
// below R_MODE_NO_FRAMEBUFFER_WRITE).
bool debugRenderMode(const Options& o) { return uint32_t(o.m_renderMode) < uint32_t(R_MODE_NO_FRAMEBUFFER_WRITE); }

// The pixel spread of camera rays: the angle one pixel of the frame's
// height subtends, widened by the whole aspect ratio for wide frames.
float pixelSpreadAngle(float fov, int2 frame)
{
    // At distance 1 the frame is 2 tan(fov / 2) high. A field of view of 90 degrees over 1000 rows
    // gives atan2(2, 1000), about 0.002 radians. A height of 0 gives a quarter turn instead of a
    // division by zero.
    float a = std::atan2(2.f * std::tan(0.5f * fov), float(frame.y));
    // This is an integer division: 1920 x 1080 has a ratio of 1 and leaves the angle alone, while
    // 2560 x 1080 doubles it.
    if (frame.x > frame.y && frame.y > 0) a *= float(frame.x / frame.y);
    return a;
}

// The filter records of the light path expression AOVs, in list order.
std::vector<FiltersAovs> lpeFilters(const Options& options)
{
    std::vector<FiltersAovs> filters;
    filters.reserve(128);
    for (const auto& entry : options.m_aovs)
    {
        const AovInfo* aov = entry.second.get();
        if (!aov || aov->getId() != kLpeAov) continue;
        FiltersAovs f{};
        // The filter record has a fixed array, so a longer expression is cut to its first
        // COMPILED_REG_SIZE states, and m_n holds the number actually kept. The record starts
        // zeroed, which leaves the unused tail zero.
        const uint64_t n = std::min<uint64_t>(aov->getCompiledSize(), uint64_t(COMPILED_REG_SIZE));
        if (n > 0 && aov->getCompiled()) std::memcpy(f.compiledRegex, aov->getCompiled(), size_t(n) * sizeof(State));
        f.startIdx = aov->getCompiledStart();
        f.m_n = int32_t(n);
        filters.push_back(f);
    }
    return filters;
}
} // namespace gpusimple_render

const char* IntegratorGpuSimple::firstHitDefinition(int renderMode)
{
    // Modes outside the table, negative ones included, give null just like the modes without a
    // definition, so callers need a single test.
    return renderMode >= 0 && renderMode <= gpusimple_render::kLastFirstHitMode ? gpusimple_render::kFirstHitDefinitions[renderMode] : nullptr;
}

IntegratorGpuSimple::WorldFlags IntegratorGpuSimple::worldFlags(const WorldGpu* world) const
{
    WorldFlags f;
    if (!world) return f;
    // A visibility ray starts only on a shape whose header transmits: without
    // one the stage could queue no ray.
    f.m_visibilityRays = world->hasApproxTransmission() && world->hasTransmittingHeader();
    f.m_transmission = world->needTransmissionEval();
    const Tarnel::Array<int32_t>& env = world->getEnvLightUids();
    // The size is tested before the element is read, since the list may be too short to have this
    // entry; -1 in it means that there is no such light.
    f.m_envLightSampler = env.getSize() > IBL_ITSELF && env[IBL_ITSELF] != -1;
    return f;
}

kvn::BufferBase* IntegratorGpuSimple::worldBuffer(const WorldGpu* world, int type) const
{
    return world ? world->getBuffer(WorldGpu::BufferType(type)) : nullptr;
}

// Puts off the counter fill: the values are stored here and renderTiles queues the fill at its
// start, so a second call before the next batch replaces the first. The base class does the work
// at once when the frame has more pixels than the counter buffer or the count does not fit 32
// signed bits.
void IntegratorGpuSimple::copySampleCount(unsigned samples, int2 frameBufferSize)
{
    // Dropped first, so that an older pending fill cannot later overwrite what the base class
    // writes on the fallback path.
    m_pendingCounters = 0;
    // Multiplied in 64 bits because two large 32-bit sides can overflow; negative sides count as
    // 0.
    const int64_t n = int64_t(std::max(frameBufferSize.x, 0)) * int64_t(std::max(frameBufferSize.y, 0));
    if (!m_device || !m_sampleCounters.isAllocated() || n > m_sampleCounters.getSize() ||
        n > std::numeric_limits<int32_t>::max())
    {
        IntegratorGpuDebug::copySampleCount(samples, frameBufferSize);
        return;
    }
    m_pendingSamples = samples;
    // At least 1, because renderTiles takes 0 to mean that nothing is pending, even for an empty
    // frame.
    m_pendingCounters = int32_t(std::max<int64_t>(n, 1));
}

void IntegratorGpuSimple::processRenderModeFirstHit(int rays, const WorldBase* world, const Options& options,
                                                    const kvn::CompileOptions& passOptions,
                                                    kvn::Buffer<unsigned int>* pathIndex,
                                                    kvn::Buffer<unsigned int>* pathCount, SoaBuffer* shadingData)
{
    const int mode = options.m_renderMode;
    kvn::CompileOptions modeOptions = passOptions;
    if (const char* definition = firstHitDefinition(mode)) modeOptions.addDefinition(definition);
    // The wireframe kernel needs the vertices, which it cannot reach with out-of-core geometry, so
    // nothing is launched and the pass status stays unchanged.
    if (mode == gpusimple_render::kWireframeMode && hasOocGeometry())
    {
        std::call_once(gpusimple_render::s_wireframeLogged, [] {
            LogWriter::getInstance().print(LOG_DEBUG, "We cannot access vertices from this kernel");
        });
        return;
    }
    Tarnel::ProfLogger scope(m_profData, "RenderModeFirstHit");
    const std::string text = kvn::CompileOptions::getCompileOptions(modeOptions, int32_t(m_device->m_type));
    const WorldGpu* gpuWorld = static_cast<const WorldGpu*>(world);
    // A context of its own with just the fields set here; a failure in it does not show in the
    // caller's context, which is why renderTiles looks at m_passStatus after this call.
    WavefrontStages::PassContext pc;
    pc.m_options = &options;
    pc.m_world = gpuWorld;
    pc.m_passOptions = &text;
    RayCastBase* caster = m_geometryCaster.get();
    WavefrontStages::ArgList a;
    a.buffer(worldBuffer(gpuWorld, WorldGpu::BUFFER_HEADER))
        .buffer(caster ? caster->getBuffer(RayCastBase::BUFFER_FACE) : nullptr)
        .buffer(caster ? caster->getBuffer(RayCastBase::BUFFER_VTX) : nullptr)
        .buffer(pathIndex)
        .buffer(pathCount)
        .buffer(shadingData ? shadingData->getBuffer() : nullptr)
        .buffer(m_pathData)
        .u32(options.m_bvhMaxCount);
    IntegratorGpuSimpleImpl::launch(this, pc, WavefrontStages::Kernel::ProcessRenderModeFirstHit, a, rays);
}

// Runs in three steps: check the input and fill the context, prepare the buffers that serve the
// whole batch, then sweep until all iterations are done. Engine exceptions are turned into a
// failure code at the end, while exceptions of other types pass through to the caller.
void IntegratorGpuSimple::renderTiles(const Camera* camera, const WorldBase* world, int2, int2 frameBufferSize,
                                      int2* tiles, int count, const Options& options, const OptionOverride* override)
{
    m_passStatus = 0;
    Tarnel::ProfLogger passScope(m_profData, "RenderTiles");
    WavefrontStages::PassContext pc;
    LogWriter& log = LogWriter::getInstance();
    try
    {
        if (!camera || count < 0 || count > kMaxTiles)
        {
            IntegratorGpuSimpleImpl::fail(this, pc, -30, "no camera or a tile count outside 0 to 256"); // CL_INVALID_VALUE
            return;
        }
        if (hasOocGeometry())
            if (auto* ooc = dynamic_cast<RayCastOoc*>(m_geometryCaster.get())) ooc->setProfiler(m_profData);

        // A negative iteration count becomes 0, which skips the sweep loop and makes the clear
        // below necessary.
        const uint32_t iterations = options.m_iterations > 0 ? uint32_t(options.m_iterations) : 0u;
        const PassOptions po = makePassOptions(options, camera);
        updateSplit(iterations);
        {
            // The first sweep's store sets every pixel of the batch: only a
            // batch without sweeps clears the output.
            Tarnel::ProfLogger scope(m_profData, "Clear");
            if (!m_tileOutput.isAllocated() || (iterations == 0 && !clearTileOutput()))
            {
                IntegratorGpuSimpleImpl::fail(this, pc, -4, "no tile output"); // CL_MEM_OBJECT_ALLOCATION_FAILURE
                return;
            }
        }
        const WorldGpu* gpuWorld = static_cast<const WorldGpu*>(world);
        const float worldExtent = world ? world->updateWorldExtent(camera, options.m_minWorldExtent) : 0.f;
        if (worldExtent > gpusimple_render::kWorldExtentWarning)
            log.print(LOG_DEBUG, "worldExtent=%f is too large. it could be kind of bug.\n", double(worldExtent));
        if (count != 0 && !uploadTileOrigins(tiles, count))
        {
            IntegratorGpuSimpleImpl::fail(this, pc, -4, "tile origins not uploaded");
            return;
        }
        prepareBufferSets(m_device, options);

        const CameraDataType& cam = camera->getData();
        const WorldFlags flags = worldFlags(gpuWorld);
        pc.m_options = &options;
        pc.m_camera = camera;
        pc.m_world = gpuWorld;
        pc.m_passOptions = &po.m_passOptions;
        pc.m_cameraOptions = &po.m_cameraOptions;
        pc.m_ooc = gpuWorld ? gpuWorld->getCacheUtil() : nullptr;
        // Kernels bracketed by the texture cache read back its requests after
        // each launch: a world whose textures are all resident skips that.
        pc.m_oocTextures = m_oocTextures && gpuWorld && gpuWorld->hasOutOfCoreTextures();
        // Recording follows the state that clearLpeBuffer left, so that call has to come before
        // the batch.
        pc.m_lpe = isLpeEnabled();
        pc.m_lpeCap = getLpeCapacity();
        pc.m_visibilityRays = flags.m_visibilityRays;
        pc.m_transmission = flags.m_transmission;
        pc.m_envLightSampler = flags.m_envLightSampler;
        pc.m_tileCount = count;
        pc.m_frameRes = frameBufferSize;
        pc.m_worldExtent = worldExtent;
        pc.m_time = cam.m_shutterInterval;
        pc.m_renderMode = uint32_t(options.m_renderMode);
        pc.m_nLights = getIdCount(ID_LIGHTS);
        pc.m_nDirLights = getIdCount(ID_DIRECTIONAL_LIGHTS);
        pc.m_nEnvLights = getIdCount(ID_ENVIRONMENT_LIGHTS);
        // All bits set stands for no light sampler; the background texture index below becomes the
        // same value when there is no world, through the cast of -1.
        pc.m_lightSamplerId = m_lightSamplerNode ? m_lightSamplerNode->getXformId() : 0xFFFFFFFFu;
        pc.m_bgTexture = uint32_t(gpuWorld ? gpuWorld->getBackgroundTextureIdx() : -1);
        pc.m_camPos = camera->getTranslation(0);
        // An unrotated camera looks along negative z, so turning that axis by the camera's
        // rotation gives the view direction.
        pc.m_viewVec = Tarnel::qtRotate(camera->getQuaternion(0), Tarnel::make_float4(0.f, 0.f, -1.f, 0.f));
        float4 far = {0.f, 0.f, 0.f, 0.f};
        camera->getF4("far", far);
        pc.m_far = far.x;
        pc.m_pixelSpread = gpusimple_render::pixelSpreadAngle(cam.m_fov, frameBufferSize);
        pc.m_indexA = m_pathIndexA;
        pc.m_countA = &m_pathCountA;
        pc.m_indexB = m_pathIndexB;
        pc.m_countB = &m_pathCountB;
        for (const auto& entry : options.m_aovs)
        {
            // An AOV without a buffer set is left out, so the stages see only outputs that can be
            // written.
            const BufferSet* set = getAovBufferSet(entry.first);
            if (entry.second && set) pc.m_aovs.push_back({entry.second->getId(), const_cast<kvn::Buffer<half4>*>(&set->m_front)});
        }
        // Closest hits on materials that read no more are filled with the
        // lighting fields alone, where the pass reads no output channel, runs
        // no debug render mode and no diffuse closure shows the texture
        // coordinates.
        if (RayCastBase* caster = m_geometryCaster.get())
        {
            const bool lighting = options.m_aovs.empty() && !gpusimple_render::debugRenderMode(options) &&
                                  !diffuseShowsUv();
            // Called for each batch, with a count of 0 when the shortcut does not apply; otherwise
            // the caster would keep the setting of an earlier batch.
            caster->setLightingOnlyMaterials(&m_materials.getLightingOnly(),
                                             lighting ? m_materials.getLightingOnlyCount() : 0u);
        }

        if (pc.m_lpe)
        {
            const std::vector<FiltersAovs> filters = gpusimple_render::lpeFilters(options);
            // Sized for at least one record, so the request is not empty when no AOV holds an
            // expression.
            const uint64_t bytes = std::max<uint64_t>(uint64_t(countLpeAovs(options)), 1) * sizeof(FiltersAovs);
            m_lpeFilters = m_deviceExt->requestBuffer<FiltersAovs>(GpuPathBuffers::KEY_LPE_FILTERS, bytes, kBufferTag,
                                                                  false);
            if (!m_lpeFilters || uint64_t(m_lpeFilters->getByteSize()) < bytes)
            {
                IntegratorGpuSimpleImpl::fail(this, pc, -4, "light path expression filters not allocated");
                return;
            }
            m_device->clear(m_lpeFilters);
            if (!filters.empty())
            {
                m_device->copyH2D(m_lpeFilters, filters.data(), int64_t(filters.size() * sizeof(FiltersAovs)), 0,
                                  nullptr);
                // filters is a local vector that ends with this block, so the copy must finish
                // reading it first.
                m_device->waitForCompletion();
            }
        }

        if (m_pendingCounters > 0)
        {
            // Kept pending until the fill is queued: a refused fill (an abort
            // or an earlier failure) leaves it for the next batch.
            if (!IntegratorGpuSimpleImpl::fillWords(this, pc, &m_sampleCounters, m_pendingSamples, m_pendingCounters))
                return;
            m_pendingCounters = 0;
        }
        // Limited to the size of the counter buffer, so that the fill made for each sweep below
        // cannot run past its end.
        const int32_t framePixels = int32_t(std::min<int64_t>(
            int64_t(std::max(frameBufferSize.x, 0)) * int64_t(std::max(frameBufferSize.y, 0)), m_sampleCounters.getSize()));

        // With a recursion of 0 the bounce loop ends before explicitLights, so no light points are
        // needed. The count is a 64-bit product over all sweeps of the batch.
        if (options.m_maxrecursion > 0 &&
            !IntegratorGpuSimpleImpl::keepMeshLightPoints(this, pc, int64_t(count) * kTilePixels * int64_t(iterations)))
            return;

        // The outputs collect every sweep of the batch.
        for (const WavefrontStages::PassContext::Aov& aov : pc.m_aovs) m_device->clear(aov.m_buffer);

        const int maxDepth = options.m_maxrecursion;
        const SoaBuffer* shading = m_shadingData.get();
        uint32_t done = 0;
        while (done < iterations && pc.m_status == 0)
        {
            // The last sweep takes what remains: 10 iterations with a split of 4 run as 4, 4 and
            // 2.
            const uint32_t s = std::min(m_splitCount, iterations - done);
            const int32_t pixels = count * kTilePixels;
            pc.m_split = int32_t(s);
            pc.m_rays = int32_t(uint32_t(pixels) * s);
            // Keeps the full size of the sweep, since m_rays may shrink in the bounce loop.
            pc.m_sweepRays = pc.m_rays;
            // Sweeps of one pass continue the sample sequence: a pass given
            // its index starts each sweep at index x iterations + samples done.
            if (override && override->m_override != -1)
            {
                // The frame's counters, the only ones the ray generation reads.
                const uint32_t first = uint32_t(override->m_override) * iterations + done;
                if (!IntegratorGpuSimpleImpl::fillWords(this, pc, &m_sampleCounters, first, std::max(framePixels, 1)))
                    break;
            }
            {
                Tarnel::ProfLogger scope(m_profData, "RayGen");
                WavefrontStages::ArgList a;
                a.buffer(&m_cameraBuffer)
                    .buffer(worldBuffer(gpuWorld, WorldGpu::BUFFER_HEADER))
                    .buffer(&m_tileOrigins)
                    .buffer(&m_sampleCounters)
                    .buffer(pc.m_indexA)
                    .buffer(m_rays)
                    .buffer(pc.m_countA)
                    .buffer(m_pathData)
                    .buffer(m_transmission)
                    .u32(camera->getXformId())
                    .f32(worldExtent)
                    .i32(kTileSize)
                    .i32(count)
                    .i2(frameBufferSize)
                    .f32(std::tan(0.5f * cam.m_fov))
                    .f32(cam.m_exposureScale)
                    .i32(int32_t(s))
                    .i32(options.m_beautyMotionBlur);
                // Launched once per pixel, not per ray: the kernel gets s as an argument, and the
                // launches after it cover all pixels x s rays.
                if (!IntegratorGpuSimpleImpl::launch(this, pc, WavefrontStages::Kernel::PrimaryRayGen, a, pixels, false, &po.m_cameraOptions)) break;
            }
            if (!IntegratorGpuSimpleImpl::fillWords(this, pc, m_rayFlags, gpusimple_render::kPrimaryRayFlags, pc.m_rays))
                break;
            {
                Tarnel::ProfLogger scope(m_profData, "CastRays");
                if (!IntegratorGpuSimpleImpl::castRays(this, pc, pc.m_indexA, pc.m_rays, pc.m_countA, shading ? const_cast<SoaBuffer*>(shading)->asShaderInputs() : nullptr))
                    break;
            }
            {
                Tarnel::ProfLogger scope(m_profData, "FillBackgroundAOV");
                if (!IntegratorGpuSimpleImpl::fillBackgroundAovs(this, pc)) break;
            }
            if (pc.m_lpe)
            {
                WavefrontStages::ArgList a;
                // The path sets hold two entries for each ray of the sweep, and both are
                // initialised before the first bounce.
                a.buffer(m_lpePathSets).i32(2 * pc.m_rays);
                if (!IntegratorGpuSimpleImpl::launch(this, pc, WavefrontStages::Kernel::PathDataLpeInit, a, 2 * pc.m_rays)) break;
            }
            // The loop has no condition of its own. It ends on a failure, after a first-hit mode,
            // at the last depth or when few paths are left; the status check behind it tells a
            // failure from the normal ends.
            for (int d = 0;;)
            {
                Tarnel::ProfLogger iteration(m_profData, "Iteration");
                pc.m_depth = d;
                const bool firstHit =
                    d == 0 && options.m_renderMode >= 0 && options.m_renderMode <= gpusimple_render::kLastFirstHitMode;
                // First-hit modes must take the other branch, as the merged launch would go
                // straight on to shading.
                if (!firstHit && IntegratorGpuSimpleImpl::startsBounceInMiss(pc))
                {
                    // Cones, transmission and misses in one launch.
                    pc.m_bounceHasVisibilityRays = false;
                    if (!IntegratorGpuSimpleImpl::fillMiss(this, pc, true) || !IntegratorGpuSimpleImpl::shadingPasses(this, pc))
                        break;
                }
                else
                {
                    if (!IntegratorGpuSimpleImpl::calcRayCone(this, pc) || !IntegratorGpuSimpleImpl::fillNonAlphaAovs(this, pc)) break;
                    if (firstHit)
                    {
                        processRenderModeFirstHit(pc.m_rays, world, options, po.m_compileOptions, pc.m_indexA,
                                                  pc.m_countA, m_shadingData.get());
                        // Carries over a failure of the call above, which worked on its own
                        // context; without this the sweep would be stored as if it had succeeded.
                        if (m_passStatus != 0) pc.m_status = m_passStatus;
                        break;
                    }
                    if (!IntegratorGpuSimpleImpl::applyTransmission(this, pc) || !IntegratorGpuSimpleImpl::visibilityRays(this, pc) ||
                        !IntegratorGpuSimpleImpl::fillMiss(this, pc) || !IntegratorGpuSimpleImpl::shadingPasses(this, pc))
                        break;
                }
                // The deepest hit is shaded, but no light is sampled and no ray continues from it.
                // A maximum of 2 shades depths 0, 1 and 2 and casts two further sets of rays.
                if (d == maxDepth) break;
                if (!IntegratorGpuSimpleImpl::explicitLights(this, pc) || !IntegratorGpuSimpleImpl::brdfSample(this, pc) || !IntegratorGpuSimpleImpl::compact(this, pc)) break;
                // The live count is read back at depths 3, 6, 9 and so on. In between, launches
                // keep the last known ray count, even if compaction has left fewer paths.
                if (d > 2 && d % 3 == 0)
                {
                    const uint32_t live = IntegratorGpuSimpleImpl::readCount(this, pc.m_countB);
                    if (live <= gpusimple_render::kFewLivePaths)
                    {
                        // Leaves list A naming the newest survivors, just as a full turn of the
                        // loop does.
                        std::swap(pc.m_indexA, pc.m_indexB);
                        std::swap(pc.m_countA, pc.m_countB);
                        break;
                    }
                    pc.m_rays = int32_t(live);
                }
                {
                    Tarnel::ProfLogger scope(m_profData, "CastRays");
                    // Casts from list B, which compaction has just filled; the swap below makes it
                    // the list A of the next bounce.
                    if (!IntegratorGpuSimpleImpl::castRays(this, pc, pc.m_indexB, pc.m_rays, pc.m_countB,
                                        shading ? const_cast<SoaBuffer*>(shading)->asShaderInputs() : nullptr))
                        break;
                }
                ++d;
                // For a maximum of 0 or more the equality test above has already ended the loop.
                // This one stops a negative maximum: with -1, the loop ends when d becomes 1.
                if (d > maxDepth) break;
                std::swap(pc.m_indexA, pc.m_indexB);
                std::swap(pc.m_countA, pc.m_countB);
            }
            // The bounce loop's breaks only leave that loop, so a failed sweep is stopped here
            // before its unfinished paths reach the tile output.
            if (pc.m_status != 0) break;
            {
                WavefrontStages::ArgList a;
                // The last argument is 0 for the first sweep, whose store replaces the old pixels,
                // and 1 for later ones, which build on what is there.
                a.buffer(m_pathData).buffer(&m_tileOutput).i32(pixels).i32(int32_t(s)).i32(done > 0 ? 1 : 0);
                if (!IntegratorGpuSimpleImpl::launch(this, pc, WavefrontStages::Kernel::StoreToStorage, a, pixels)) break;
            }
            done += s;
        }
    }
    catch (const Tarnel::Exception& e)
    {
        // An exception with code 0 is reported as -1, because a status of 0 means success.
        IntegratorGpuSimpleImpl::fail(this, pc, e.getCode() != 0 ? e.getCode() : -1, "engine error");
    }
}
} // namespace TarnelNext
