// The stages of one bounce of the wavefront pass and its two ray casts:
// each binds its kernel's arguments in the order of the kernel's table
// (IntegratorGpuSimpleStages.cpp) and launches it through the integrator's
// stage launcher.
#include "Common/FileCacheCLUtil.h"
#include "Common/LogWriter.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"
#include "RayCast/RayCastBase.h"

#include <Base/Error.h>
#include <Profiling/ProfLogger.h>

#include <kvn/Device.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace TarnelNext
{
namespace gpusimple_bounce
{

// The casters take every pool as bytes; only the memory handle is read.
const kvn::Buffer<char>* asChars(const kvn::BufferBase* b) { return reinterpret_cast<const kvn::Buffer<char>*>(b); }

// The scope names of the texture-cache loads after these kernels.
bool loadsInOwnScope(WavefrontStages::Kernel k)
{
    // The answer decides just which profiler pointer launch() gives its "OocLoad" scope:
    // m_profData for these four kernels, null for the rest. The load itself runs either way.
    return k == WavefrontStages::Kernel::ShaderExec || k == WavefrontStages::Kernel::LightVtxSample || k == WavefrontStages::Kernel::EnvLightSample ||
           k == WavefrontStages::Kernel::AccumulateExplicitConnection;
}

// The AOV types the non-alpha and background stages own.
bool isNonAlphaAov(uint32_t type) { return type == 3 || type == 8; }
// Owned by fillBackgroundAovs(); the loops of fillNonAlphaAovs() and shadingPasses() skip this
// type. It is also the one type startsBounceInMiss() tolerates.
constexpr uint32_t kBackgroundAov = 13;
// Filled by explicitLights() once per light kind that was sampled. The type is not skipped
// elsewhere, so an AOV of type 11 also goes through FillMissAovs and FillAov.
constexpr uint32_t kShadowCatcherAov = 11;

// Shared by all integrators of the process: the limit is logged for the first extended cast, and a
// later pass with another limit logs nothing.
std::once_flag s_shadowLimitLogged;

// Whether shading runs on the list sorted by material group. The sort only
// groups items (and leaves out holes and finished paths), so that the
// work-items of a group run the same material: with one group (bin 0 is
// never counted, the last bin takes hits without a material) there is
// nothing to group, and a CPU-class device, which runs the work-items of a
// group one after another, gains nothing from grouping. Shading then reads
// the bounce's own list, whose finished paths all missed (the shader leaves
// their closures empty). Visibility rays can finish a path that hit, AOV
// fills read the closures of finished paths, and out-of-core texture
// requests follow the items' order: those keep the sort.
bool sortsByMaterial(const IntegratorGpuSimpleImpl::Ctx& pc, int32_t bins, bool cpuClass)
{
    // With 2 bins and none of the three overrides the list is read unsorted; with 3 bins it is
    // sorted on a GPU but not on a CPU-class device. Any single override forces the sort, whatever
    // the bin count or the device.
    return (bins > 2 && !cpuClass) || pc.m_visibilityRays || !pc.m_aovs.empty() || pc.m_oocTextures;
}
} // namespace gpusimple_bounce

// Records the first failure of a pass and returns false, so that a stage can end with "return
// fail(...)". Later failures neither replace the status nor log again, which keeps the message on
// the stage that broke first. Once the status is set, stopped() is true and the remaining launches
// do nothing.
bool IntegratorGpuSimpleImpl::fail(IntegratorGpuSimple* it, Ctx& pc, int32_t status, const char* what)
{
    if (pc.m_status == 0)
    {
        // A status of 0 means "no failure" to stopped(), so a caller that reports a failure with
        // code 0 gets -1 instead; otherwise the pass would carry on.
        pc.m_status = status ? status : -1;
        it->m_passStatus = pc.m_status;
        LogWriter::getInstance().print(LOG_ERROR, "Wavefront pass stopped: %s (%d)\n", what, int(pc.m_status));
    }
    return false;
}

// True after a failure or on a user stop. A stop leaves m_status at 0, so a stage that returned
// false with status 0 was aborted, not broken.
bool IntegratorGpuSimpleImpl::stopped(const Ctx& pc)
{
    // An abort ends the batch before its next stage (and before the program
    // build a stage may need); the dispatcher drops the unfinished batch.
    return pc.m_status != 0 || (pc.m_options && pc.m_options->m_stop);
}

// The common way to run a stage: checks for a stop, sets up the texture requests if the kernel
// makes them, launches with the fixed group size and then loads the requested textures. Returns
// false on a stop or a failure, and callers must then return at once. A null options pointer
// selects the pass's own build options. Pass oocBracket as true for kernels whose argument list
// includes oocTextures().
bool IntegratorGpuSimpleImpl::launch(IntegratorGpuSimple* it, Ctx& pc, WavefrontStages::Kernel kernel, const WavefrontStages::ArgList& args, int32_t items, bool oocBracket,
                  const std::string* options)
{
    // Checked before anything is prepared, so a stage called after a failure costs nothing and
    // cannot hide the first status.
    if (stopped(pc)) return false;
    const WavefrontStages::KernelTable& table = WavefrontStages::table(kernel);
    FileCacheCLUtil* ooc = pc.m_ooc;
    // The bracket needs all three: a kernel that asks for textures, a pass that uses out-of-core
    // textures, and a cache object. Without them the kernel is launched alone.
    const bool serve = oocBracket && pc.m_oocTextures && ooc;
    // The requests are prepared for the launch's item count and before the launch, since the
    // kernel needs somewhere to put them while it runs.
    if (serve && !ooc->prepare(items)) return fail(it, pc, -4, "texture requests of the grid not allocated");
    // The launch record holds pointers to the argument list and the options, not copies, so both
    // have to outlive the launcher call below. They do here, as the caller owns them.
    const WavefrontStages::Launch l{kernel, options ? options : pc.m_passOptions, &args, items,
                                    IntegratorGpuSimple::kGroupSize, pc.m_lpe, ooc};
    const int32_t status = it->m_stageLauncher->launch(it->m_device, l);
    // The kernel's table name goes into the log, which tells which stage of the bounce stopped the
    // pass.
    if (status != 0) return fail(it, pc, status, table.m_name);
    if (serve)
    {
        const bool scoped = gpusimple_bounce::loadsInOwnScope(kernel);
        Tarnel::ProfLogger scope(scoped ? it->m_profData : nullptr, "OocLoad");
        // The load follows the launch because it serves what this kernel has just requested. Its
        // result is used for logging alone; the kernel is not run a second time here.
        const uint32_t loaded = ooc->load();
        if (loaded != 0)
        {
            // ShaderExec logs at debug level with a fixed name, while the other kernels log at the
            // I/O level under their table name. Nothing is logged when no texture was loaded.
            if (kernel == WavefrontStages::Kernel::ShaderExec)
                LogWriter::getInstance().print(LOG_DEBUG, "!!! TextureOOC Load %d (ShaderExecKernel)\n", int(loaded));
            else
                LogWriter::getInstance().print(LOG_IO, "TextureOOC Load %d (%s)\n", int(loaded), table.m_name);
        }
    }
    return true;
}

// Reads one 32-bit counter back to the host. A null or unallocated buffer reads as 0, which
// callers take as "no rays". This is a synchronisation point, so it is used where the host must
// decide something, such as whether to cast again.
uint32_t IntegratorGpuSimpleImpl::readCount(IntegratorGpuSimple* it, const kvn::Buffer<unsigned int>* count)
{
    uint32_t n = 0;
    if (count && count->isAllocated()) it->m_device->copyD2H(&n, count, 4, 0, nullptr);
    // The wait has to come before the return: the copy may still be pending, and n is a local
    // variable it writes to. It runs even when there was nothing to copy.
    it->m_device->waitForCompletion();
    return n;
}

// Sets the first words of a buffer to one 32-bit value with a kernel, so the fill passes through
// launch() and respects a stopped pass. Returns true when there is nothing to fill; false means
// that the launch was refused or failed.
bool IntegratorGpuSimpleImpl::fillWords(IntegratorGpuSimple* it, Ctx& pc, kvn::BufferBase* buffer, uint32_t value,
                                         int32_t words)
{
    // Nothing to set, as a device fill of no buffer sets nothing.
    if (!buffer || !buffer->isAllocated()) return true;
    // The count is cut to what the buffer holds, compared in 64 bits before it is narrowed. A
    // buffer of 4096 bytes holds 1024 words, so a request for 2000 fills 1024.
    const int32_t n = int32_t(std::min<int64_t>(words, buffer->getByteSize() / 4));
    // Covers a zero or negative request and a buffer smaller than one word; no launch of zero
    // items is made.
    if (n <= 0) return true;
    WavefrontStages::ArgList a;
    a.buffer(buffer).u32(value).i32(n);
    return launch(it, pc, WavefrontStages::Kernel::FillWords, a, n);
}

// Builds the tables of mesh-light points that explicitLights() later binds for its light-vertex
// kernel. The tables are optional: when an input is missing or memory runs out it returns true
// with m_meshLightHeaders at 0, and sampling goes on without them. False is kept for a stopped
// pass or a failed launch.
bool IntegratorGpuSimpleImpl::keepMeshLightPoints(IntegratorGpuSimple* it, Ctx& pc, int64_t paths)
{
    // Reset before any early return, so that a count from an earlier call can't make
    // explicitLights() bind tables that don't match the present scene.
    pc.m_meshLightHeaders = 0;
    if (pc.m_nLights <= 0) return true;
    // The inputs come from two owners: the headers from the world, the faces and vertices from the
    // geometry caster. Without a caster both of the latter are null and nothing is kept.
    kvn::BufferBase* headerBuffer = it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER);
    RayCastBase* caster = it->m_geometryCaster.get();
    const kvn::BufferBase* faces = caster ? caster->getBuffer(RayCastBase::BUFFER_FACE) : nullptr;
    const kvn::BufferBase* vertices = caster ? caster->getBuffer(RayCastBase::BUFFER_VTX) : nullptr;
    if (!headerBuffer || !headerBuffer->isAllocated() || !faces || !vertices) return true;
    // The header buffer has no separate count here, so the number of entries follows from its size
    // in bytes.
    const int64_t headers = headerBuffer->getByteSize() / int64_t(WorldGpu::kHeaderBytes);
    // Each light sample saves about the cost of loading one face.
    const int64_t budget = std::min<int64_t>(IntegratorGpuSimple::kMaxKeptMeshLightFaces, paths / 2);
    // Half the paths bounds the budget: 1000 paths allow at most 500 faces, and 0 or 1 path allows
    // none, which ends here. The header count is checked against the 32-bit range because the
    // kernel receives it as an int.
    if (headers <= 0 || headers > std::numeric_limits<int32_t>::max() || budget <= 0) return true;
    // Makes sure a buffer has room for n elements. A large enough one is reused as it is, so the
    // buffers grow but never shrink here. Growing drops the old contents, which is fine because
    // both kernels below write the tables anew. The device is drained between release and
    // allocation, so pending work that used the old memory is finished first. Returns false if the
    // new buffer did not get its size.
    const auto holds = [it](auto& buffer, int64_t n) {
        if (buffer.isAllocated() && buffer.getSize() >= n) return true;
        buffer.release();
        kvn::DeviceUtils::waitForCompletion(it->m_device);
        buffer.allocate(it->m_device, n, kvn::BufferBase::BUFFER_DEFAULT, IntegratorGpuSimple::kBufferTag);
        return buffer.isAllocated() && buffer.getSize() >= n;
    };
    // The job table takes two elements per light, the counters take two in all, and the points
    // take a fixed number of bytes per budgeted face. The checks stop at the first buffer that
    // cannot be had; those already grown stay allocated for the next call.
    if (!holds(it->m_meshLightFirst, headers) || !holds(it->m_meshLightJobs, 2 * int64_t(pc.m_nLights)) ||
        !holds(it->m_meshLightCounts, 2) ||
        !holds(it->m_meshLightPoints, budget * IntegratorGpuSimple::kMeshLightPointBytes))
        return true;
    WavefrontStages::ArgList list;
    list.buffer(headerBuffer)
        .buffer(&it->m_idBuffers[IntegratorGpuDebug::ID_LIGHTS])
        .buffer(&it->m_meshLightFirst)
        .buffer(&it->m_meshLightJobs)
        .buffer(&it->m_meshLightCounts)
        .i32(pc.m_nLights)
        .i32(int32_t(headers))
        .i32(int32_t(budget));
    // One group: it clears the table before it lists the lights.
    if (!launch(it, pc, WavefrontStages::Kernel::MeshLightList, list, IntegratorGpuSimple::kGroupSize)) return false;
    // Second step: it reads the jobs and counters that the list kernel has just written, so the
    // two launches cannot be swapped.
    WavefrontStages::ArgList points;
    points.buffer(headerBuffer)
        .buffer(faces)
        .buffer(vertices)
        .buffer(&it->m_meshLightJobs)
        .buffer(&it->m_meshLightCounts)
        .buffer(&it->m_meshLightPoints);
    // The counters stay on the device, so the host does not know how many faces were listed and
    // launches one item for each face of the budget.
    if (!launch(it, pc, WavefrontStages::Kernel::MeshLightPoints, points, int32_t(budget))) return false;
    // Set last, once both kernels were launched. A value above 0 is what switches explicitLights()
    // to the kept points.
    pc.m_meshLightHeaders = int32_t(headers);
    return true;
}

// Casts the listed rays against the geometry and then the curves. Both casters receive the same
// rays, flags and shading data, so the second works on top of what the first left there. The
// return value reports a stopped pass; a missing caster is passed over and is no failure.
bool IntegratorGpuSimpleImpl::castRays(IntegratorGpuSimple* it, Ctx& pc, kvn::Buffer<unsigned int>* pathIndex, int rays,
                    kvn::Buffer<unsigned int>* pathCount, const kvn::Buffer<ShaderInputs>* shadingData)
{
    // A failed or stopped pass casts nothing (as a stage launch would).
    if (stopped(pc)) return false;
    const kvn::Buffer<char>* headers = gpusimple_bounce::asChars(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER));
    const kvn::Buffer<char>* pool = gpusimple_bounce::asChars(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_AUX));
    const kvn::Buffer<char>* rayList = gpusimple_bounce::asChars(it->m_rays);
    if (RayCastBase* caster = it->m_geometryCaster.get())
        caster->castRays(pathIndex, rays, pathCount, it->m_rayFlags, headers, pool, rayList, shadingData,
                         it->m_transmission, pc.m_time, pc.m_renderMode);
    // The curve caster, once the scene has one.
    if (RayCastBase* curves = it->m_curveCaster.get())
        curves->castRays(pathIndex, rays, pathCount, it->m_rayFlags, headers, pool, rayList, shadingData,
                         it->m_transmission, pc.m_time, pc.m_renderMode);
    return true;
}

// Casts shadow or visibility rays and, while the scene has see-through surfaces, carries them on
// past their hits. Hits go to the shadow shading data and the light that gets through to
// m_transmission. rays is the launch size, an upper bound; the true length of the list is in
// pathCount on the device. activeCount is a scratch counter whose old value is lost.
bool IntegratorGpuSimpleImpl::castExtendedRays(IntegratorGpuSimple* it, Ctx& pc, kvn::Buffer<unsigned int>* pathIndex, int rays,
                            kvn::Buffer<unsigned int>* pathCount, kvn::Buffer<unsigned int>* activeCount, bool occlusion,
                            bool prepared)
{
    // Null here is passed on as a null argument; the hit data of the path's own ray is read for
    // its cone, while the shadow data is what the casts below fill.
    const kvn::BufferBase* shading = it->m_shadingData ? it->m_shadingData->getBuffer() : nullptr;
    kvn::Buffer<ShaderInputs>* shadow = it->m_shadowShadingData ? it->m_shadowShadingData->asShaderInputs() : nullptr;
    // The transmission of each listed ray set to one and its cone copied
    // into the shadow rays' shading data, in one kernel, unless the kernel
    // that listed the rays did so.
    if (!prepared)
    {
        WavefrontStages::ArgList pre;
        pre.buffer(pathIndex).buffer(pathCount).buffer(it->m_transmission).buffer(shading).buffer(shadow);
        if (!launch(it, pc, WavefrontStages::Kernel::PreShadowCast, pre, rays)) return false;
    }
    else if (stopped(pc))
        return false;

    const Options& o = *pc.m_options;
    // Bounds the number of casts, not of extensions. One cast is made even for a limit of 0 or
    // less, because the limit is tested after it.
    const int32_t limit = o.m_maxrecursionShadow;
    std::call_once(gpusimple_bounce::s_shadowLimitLogged, [limit] {
        LogWriter::getInstance().print(LOG_DEBUG, "maxrecursionShadow: %u\n", unsigned(limit));
    });
    const kvn::Buffer<char>* headers = gpusimple_bounce::asChars(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER));
    const kvn::Buffer<char>* pool = gpusimple_bounce::asChars(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_AUX));
    const kvn::Buffer<char>* rayList = gpusimple_bounce::asChars(it->m_rays);
    // Starts from the launch size so that the first cast needs no read-back. With rays at 0 the
    // loop is not entered at all.
    uint32_t live = uint32_t(rays);
    // With a limit of 3 and see-through surfaces: cast, extend, cast, extend, cast, and then 2 + 1
    // >= 3 leaves the loop. It ends sooner once an extension leaves no live ray. The list is not
    // shortened between rounds; the same pathIndex and pathCount are used throughout.
    for (int32_t i = 0; live != 0; ++i)
    {
        {
            Tarnel::ProfLogger scope(it->m_profData, "CastRays");
            if (RayCastBase* caster = it->m_geometryCaster.get())
            {
                // The cheaper occlusion query is available for geometry only here; curves are cast
                // in full in both cases. Occlusion suits callers that need no hit record, as
                // explicitLights() explains where it chooses.
                if (occlusion)
                    caster->castOcclusionRays(pathIndex, rays, pathCount, it->m_rayFlags, headers, pool, rayList,
                                              shadow, it->m_transmission, pc.m_time, pc.m_renderMode);
                else
                    caster->castRays(pathIndex, rays, pathCount, it->m_rayFlags, headers, pool, rayList, shadow,
                                     it->m_transmission, pc.m_time, pc.m_renderMode);
            }
        }
        {
            Tarnel::ProfLogger scope(it->m_profData, "CastRays_Curve");
            if (RayCastBase* curves = it->m_curveCaster.get())
                curves->castRays(pathIndex, rays, pathCount, it->m_rayFlags, headers, pool, rayList, shadow,
                                 it->m_transmission, pc.m_time, pc.m_renderMode);
        }
        // Left before the cone and the extension, since their results would serve only a further
        // cast. In a scene without transmission this makes exactly one cast.
        if (i + 1 >= limit || !pc.m_transmission) break;
        WavefrontStages::ArgList rc;
        // The same kernel as in calcRayCone(), but run on the shadow rays' hits. The constants 1,
        // 0 and 0 fill the slots that get the depth, 0 and the pixel spread there. It runs before
        // the extension, which reads the same shading data.
        rc.buffer(pathIndex).buffer(pathCount).buffer(shadow).buffer(it->m_pathData).buffer(it->m_rayFlags);
        rc.i32(1).f32(0.f).f32(0.f);
        if (!launch(it, pc, WavefrontStages::Kernel::CalcRayCone, rc, rays)) return false;
        // Cleared in each round, so the value read back below counts the rays of this round and
        // not those of earlier ones.
        it->m_device->clear(activeCount);
        {
            Tarnel::ProfLogger scope(it->m_profData, "RayExtensionKernel");
            WavefrontStages::ArgList ext;
            // The last two integers tell the kernel which cast comes next and how many there may
            // be: after the first cast (i = 0) it gets 2, and with a limit of 3 the last extension
            // gets 3.
            ext.buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_AUX))
                .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER))
                .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_HEADER))
                .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_DATA))
                .buffer(pathIndex)
                .buffer(it->m_rays)
                .buffer(pathCount)
                .buffer(it->m_pathData)
                .buffer(activeCount)
                .buffer(it->m_rayFlags)
                .buffer(shadow)
                .buffer(it->m_shadowRayData)
                .buffer(&it->m_materials.getMaterialBits())
                .buffer(&it->m_materials.getMaterialHeaders())
                .buffer(it->m_transmission)
                .oocTextures()
                .f32(o.m_rayCastEpsilon)
                .f32(o.m_mipmapLodOffset)
                .i32(i + 2)
                .i32(limit);
            // Bracketed, because the kernel evaluates materials and may ask for textures that are
            // not resident.
            if (!launch(it, pc, WavefrontStages::Kernel::RayExtension, ext, rays, true)) return false;
        }
        // The one value the host needs from a round. It waits for the device, so each further
        // layer of see-through surfaces costs a synchronisation.
        live = readCount(it, activeCount);
    }
    return true;
}

// Runs one launch per background AOV over the current path list and returns true at once if there
// is none. It is separate from the other AOV stages because it reads the environment lights and
// their textures, hence the texture bracket.
bool IntegratorGpuSimpleImpl::fillBackgroundAovs(IntegratorGpuSimple* it, Ctx& pc)
{
    const kvn::BufferBase* shading = it->m_shadingData ? it->m_shadingData->getBuffer() : nullptr;
    for (const Ctx::Aov& aov : pc.m_aovs)
    {
        if (aov.m_type != gpusimple_bounce::kBackgroundAov) continue;
        WavefrontStages::ArgList a;
        a.buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_AUX))
            .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER))
            .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_HEADER))
            .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_DATA))
            .buffer(&it->m_idBuffers[IntegratorGpuDebug::ID_ENVIRONMENT_LIGHTS])
            .buffer(shading)
            .buffer(pc.m_indexA)
            .buffer(pc.m_countA)
            .buffer(&it->m_tileOrigins)
            .buffer(aov.m_buffer)
            .oocTextures()
            .i32(pc.m_nEnvLights)
            .i2(pc.m_frameRes)
            .i32(pc.m_split)
            .i32(IntegratorGpuDebug::kTileSize)
            .u32(pc.m_bgTexture);
        if (!launch(it, pc, WavefrontStages::Kernel::FillBackgroundAov, a, pc.m_rays, true)) return false;
    }
    return true;
}

// Updates the ray cones of the current paths from their latest hits, so it belongs after
// castRays(). When startsBounceInMiss() holds, FillMiss can do this work itself, and running both
// would apply it twice.
bool IntegratorGpuSimpleImpl::calcRayCone(IntegratorGpuSimple* it, Ctx& pc)
{
    WavefrontStages::ArgList a;
    a.buffer(pc.m_indexA)
        .buffer(pc.m_countA)
        .buffer(it->m_shadingData ? it->m_shadingData->getBuffer() : nullptr)
        .buffer(it->m_pathData)
        .buffer(it->m_rayFlags)
        .i32(pc.m_depth)
        .f32(0.f)
        .f32(pc.m_pixelSpread);
    return launch(it, pc, WavefrontStages::Kernel::CalcRayCone, a, pc.m_rays);
}

// Handles more than its name says. Types other than 3, 8 and 13 go to FillMissAovs; types 3 and 8
// go to FillNonAlphaAov. For AOVs of type 3, 11 and 13, type 11 is filled by the first loop, type
// 3 by the second and type 13 by neither.
bool IntegratorGpuSimpleImpl::fillNonAlphaAovs(IntegratorGpuSimple* it, Ctx& pc)
{
    Tarnel::ProfLogger scope(it->m_profData, "FillNonAlphaAOVs");
    const kvn::BufferBase* shading = it->m_shadingData ? it->m_shadingData->getBuffer() : nullptr;
    for (const Ctx::Aov& aov : pc.m_aovs)
    {
        // These types are completed by FillAov in shadingPasses(), which skips the same set; the
        // two conditions have to stay alike, or a type would get one half of its values.
        if (gpusimple_bounce::isNonAlphaAov(aov.m_type) || aov.m_type == gpusimple_bounce::kBackgroundAov) continue;
        WavefrontStages::ArgList a;
        a.buffer(shading)
            .buffer(pc.m_indexA)
            .buffer(pc.m_countA)
            .buffer(it->m_pathData)
            .buffer(aov.m_buffer)
            .f32(pc.m_far)
            .i32(int32_t(aov.m_type))
            .i32(pc.m_split);
        if (!launch(it, pc, WavefrontStages::Kernel::FillMissAovs, a, pc.m_rays)) return false;
    }
    for (const Ctx::Aov& aov : pc.m_aovs)
    {
        if (!gpusimple_bounce::isNonAlphaAov(aov.m_type)) continue;
        WavefrontStages::ArgList a;
        // Unlike the miss kernel this one also takes the ray flags, the headers, the materials,
        // the camera and the depth, which is why the two types have a loop of their own.
        a.buffer(shading)
            .buffer(pc.m_indexA)
            .buffer(pc.m_countA)
            .buffer(it->m_pathData)
            .buffer(it->m_rayFlags)
            .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER))
            .buffer(&it->m_materials.getMaterialHeaders())
            .buffer(aov.m_buffer)
            .f4(pc.m_camPos)
            .f4(pc.m_viewVec)
            .i32(int32_t(aov.m_type))
            .i32(pc.m_depth)
            .i32(pc.m_split);
        if (!launch(it, pc, WavefrontStages::Kernel::FillNonAlphaAov, a, pc.m_rays)) return false;
    }
    return true;
}

// Applies the transmission gathered by the cast, and the fog, to the paths. It must follow
// castRays(), which fills m_transmission, and come before a stage that reuses that buffer for
// shadow rays.
bool IntegratorGpuSimpleImpl::applyTransmission(IntegratorGpuSimple* it, Ctx& pc)
{
    Tarnel::ProfLogger scope(it->m_profData, "ApplyTransmissionToPath");
    const Options& o = *pc.m_options;
    WavefrontStages::ArgList a;
    // Fog distance and height share one four-component argument, in x and y. fillMiss() packs them
    // the same way, so a change to this layout has to be made in both.
    a.buffer(pc.m_indexA)
        .buffer(pc.m_countA)
        .buffer(it->m_pathData)
        .buffer(it->m_transmission)
        .buffer(it->m_shadingData ? it->m_shadingData->getBuffer() : nullptr)
        .buffer(it->m_rays)
        .f4(o.m_fogColor)
        .f4(Tarnel::make_float4(o.m_fogDistance, o.m_fogHeight, 0.f, 0.f))
        .i32(pc.m_depth);
    return launch(it, pc, WavefrontStages::Kernel::ApplyTransmissionToPath, a, pc.m_rays);
}

// Lists the paths that need a visibility ray in the B list and casts them. The hits stay in the
// shadow shading data and the list in m_indexB and m_countB until shadingPasses() has shaded them;
// explicitLights() overwrites all three and must come later.
bool IntegratorGpuSimpleImpl::visibilityRays(IntegratorGpuSimple* it, Ctx& pc)
{
    // Reset first, so that every early return leaves the bounce marked as having no such rays, and
    // shadingPasses() won't shade a stale B list.
    pc.m_bounceHasVisibilityRays = false;
    // The camera rays at depth 0 get none, even if the pass has visibility rays.
    if (!pc.m_visibilityRays || pc.m_depth < 1) return true;
    // The kernel counts the rays it lists in this buffer, so it has to start from zero.
    it->m_device->clear(pc.m_countB);
    WavefrontStages::ArgList a;
    a.buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER))
        .buffer(pc.m_indexA)
        .buffer(pc.m_countA)
        .buffer(it->m_pathData)
        .buffer(it->m_shadingData ? it->m_shadingData->getBuffer() : nullptr)
        .buffer(pc.m_indexB)
        .buffer(it->m_rayFlags)
        .buffer(pc.m_countB)
        .buffer(it->m_rays)
        .buffer(it->m_visibilityOffsets);
    if (!launch(it, pc, WavefrontStages::Kernel::VisibilityRayGen, a, pc.m_rays)) return false;
    // Nothing was listed, which is a success: the flag stays false and the casts are saved.
    if (readCount(it, pc.m_countB) == 0) return true;
    Tarnel::ProfLogger scope(it->m_profData, "ExtendedCastVisibilityRays");
    // From here shadingPasses() runs two passes instead of one. The cast is still launched over
    // m_rays items, with the device-side count limiting the work.
    pc.m_bounceHasVisibilityRays = true;
    return castExtendedRays(it, pc, pc.m_indexB, pc.m_rays, pc.m_countB, &it->m_binCounters);
}

// Tells whether FillMiss may do the work of calcRayCone() and applyTransmission() in one kernel.
// That is possible only if no other stage has to run between them and the miss stage.
bool IntegratorGpuSimpleImpl::startsBounceInMiss(const Ctx& pc)
{
    // The stages between them: the AOV fills after the cone (every AOV but
    // the background) and the visibility rays after the transmission.
    for (const Ctx::Aov& aov : pc.m_aovs)
        if (aov.m_type != gpusimple_bounce::kBackgroundAov) return false;
    // With a background AOV alone and visibility rays on, depth 0 gives true and depth 1 gives
    // false. Adding an AOV of any other type gives false at every depth. The depth test has to
    // match the one in visibilityRays().
    return !(pc.m_visibilityRays && pc.m_depth >= 1);
}

// Handles the paths that hit nothing, using the environment lights or the background texture. With
// startsBounce set the kernel first does the cone and transmission work, so the caller must not
// have launched those stages for this bounce.
bool IntegratorGpuSimpleImpl::fillMiss(IntegratorGpuSimple* it, Ctx& pc, bool startsBounce)
{
    Tarnel::ProfLogger scope(it->m_profData, "FillMiss");
    const Options& o = *pc.m_options;
    WavefrontStages::ArgList a;
    // The pixel spread, the fog, the rays and the transmission are bound in both modes, because
    // the argument list is fixed by the kernel's table; the startsBounce integer near the end
    // tells the kernel which mode applies.
    a.buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_AUX))
        .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER))
        .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_HEADER))
        .buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_DATA))
        .buffer(&it->m_idBuffers[IntegratorGpuDebug::ID_ENVIRONMENT_LIGHTS])
        .buffer(pc.m_indexA)
        .buffer(pc.m_countA)
        .buffer(it->m_pathData)
        .buffer(it->m_rayFlags)
        .buffer(it->m_shadingData ? it->m_shadingData->getBuffer() : nullptr)
        .buffer(it->m_shadowShadingData ? it->m_shadowShadingData->getBuffer() : nullptr)
        .buffer(it->m_transmission)
        .buffer(&it->m_tileOrigins)
        .buffer(it->m_rays)
        .buffer(it->m_lpePathSets)
        .buffer(it->m_lpeRecords)
        .buffer(&it->m_lpeRecordCounter)
        .oocTextures()
        .u32(pc.m_lightSamplerId)
        .i32(pc.m_nEnvLights)
        .i32(pc.m_depth)
        .f32(o.m_radianceClamp)
        .i2(pc.m_frameRes)
        .i32(pc.m_split)
        .i32(IntegratorGpuDebug::kTileSize)
        .u32(pc.m_bgTexture)
        .f4(o.m_fogColor)
        .f4(Tarnel::make_float4(o.m_fogDistance, o.m_fogHeight, 0.f, 0.f))
        .f32(pc.m_pixelSpread)
        .i32(startsBounce ? 1 : 0)
        .i32(int32_t(pc.m_lpeCap));
    // Environment and background textures may be out of core, so the launch is bracketed.
    return launch(it, pc, WavefrontStages::Kernel::FillMiss, a, pc.m_rays, true);
}

// Shades the hits of the bounce: optional material sort, shader evaluation into m_closures, AOVs,
// then emission. The visibility rays, if any, go first and the paths last. The order matters,
// because both passes share m_closures, and explicitLights() and brdfSample() later expect the
// closures of the paths.
bool IntegratorGpuSimpleImpl::shadingPasses(IntegratorGpuSimple* it, Ctx& pc)
{
    const Options& o = *pc.m_options;
    // One list of hits to shade: where its hit data lies, the index list with its device-side
    // count, and whether these are visibility rays.
    struct Pass
    {
        SoaBuffer* m_shading;
        kvn::Buffer<unsigned int>* m_index;
        kvn::Buffer<unsigned int>* m_count;
        bool m_visibility;
    };
    Pass passes[2];
    int nPasses = 0;
    // Added only for a bounce that listed such rays; otherwise m_countB still belongs to some
    // earlier use.
    if (pc.m_bounceHasVisibilityRays)
        passes[nPasses++] = {it->m_shadowShadingData.get(), pc.m_indexB, pc.m_countB, true};
    passes[nPasses++] = {it->m_shadingData.get(), pc.m_indexA, pc.m_countA, false};
    const int32_t bins = it->m_materials.getBinCount();
    kvn::BufferBase* headers = it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER);
    kvn::BufferBase* pool = it->worldBuffer(pc.m_world, WorldGpu::BUFFER_AUX);
    kvn::BufferBase* texHeaders = it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_HEADER);
    kvn::BufferBase* texData = it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_DATA);
    RayCastBase* caster = it->m_geometryCaster.get();
    const kvn::BufferBase* faces = caster ? caster->getBuffer(RayCastBase::BUFFER_FACE) : nullptr;
    const kvn::BufferBase* vertices = caster ? caster->getBuffer(RayCastBase::BUFFER_VTX) : nullptr;
    // Decided once, so both passes of a bounce are handled alike.
    const bool sort = gpusimple_bounce::sortsByMaterial(pc, bins, it->m_device && it->m_device->isCpuClass());
    for (int p = 0; p < nPasses; ++p)
    {
        const Pass& pass = passes[p];
        const kvn::BufferBase* shading = pass.m_shading ? pass.m_shading->getBuffer() : nullptr;
        if (sort)
        {
            Tarnel::ProfLogger sorting(it->m_profData, "MaterialSorting");
            {
                Tarnel::ProfLogger scope(it->m_profData, "FillMatIdx");
                // The kernel writes the bin of every listed item, which the
                // sort reads.
                it->m_device->clear(&it->m_binCounters);
                WavefrontStages::ArgList a;
                a.buffer(pass.m_index)
                    .buffer(pass.m_count)
                    .buffer(it->m_pathData)
                    .buffer(shading)
                    .buffer(&it->m_materials.getMaterialHeaders())
                    .buffer(it->m_materialIndex)
                    .buffer(&it->m_binCounters)
                    .i32(bins);
                if (!launch(it, pc, WavefrontStages::Kernel::FillMatIdx, a, pc.m_rays)) return false;
            }
            // Turns the bin counts into start offsets, which the ranking below adds to. It must
            // run between the two kernels: after the counts are complete and before an item is
            // placed.
            WavefrontStages::ArgList scan;
            scan.buffer(&it->m_binCounters).buffer(&it->m_binOffsets).i32(bins);
            {
                // Goes straight to the launcher because launch() fixes the group size at
                // kGroupSize. 32 items in a group of 32 form a single group, as a serial scan
                // needs. The stop test of launch() is skipped too, but FillMatIdx passed it just
                // before and SortIdx makes it again.
                const WavefrontStages::Launch l{WavefrontStages::Kernel::SerialScan, pc.m_passOptions, &scan, 32, 32, pc.m_lpe, pc.m_ooc};
                const int32_t status = it->m_stageLauncher->launch(it->m_device, l);
                if (status != 0) return fail(it, pc, status, "SerialScanKernel");
            }
            {
                // The scan left the counters at zero for the ranks.
                Tarnel::ProfLogger scope(it->m_profData, "SortIndex");
                WavefrontStages::ArgList a;
                // The count buffer fills two slots of the kernel's table, the second and the last;
                // both have to stay bound.
                a.buffer(pass.m_index)
                    .buffer(pass.m_count)
                    .buffer(&it->m_binCounters)
                    .buffer(&it->m_binOffsets)
                    .buffer(it->m_materialIndex)
                    .buffer(it->m_sortedIndex)
                    .buffer(pass.m_count);
                if (!launch(it, pc, WavefrontStages::Kernel::SortIdx, a, pc.m_rays)) return false;
            }
        }
        {
            Tarnel::ProfLogger scope(it->m_profData, "ShaderExec");
            WavefrontStages::ArgList a;
            // Without the sort, the slots for the sorted list and the bin offsets take the pass's
            // own list and count, so the kernel reads the items in their original order.
            // m_sortedIndex and m_binOffsets then hold old data and must not be used.
            a.buffer(pool)
                .buffer(texHeaders)
                .buffer(texData)
                .buffer(pass.m_index)
                .buffer(pass.m_count)
                .buffer(sort ? it->m_sortedIndex : pass.m_index)
                .buffer(sort ? &it->m_binOffsets : pass.m_count)
                .buffer(it->m_pathData)
                .buffer(shading)
                .buffer(&it->m_materials.getMaterialBits())
                .buffer(&it->m_materials.getMaterialHeaders())
                .buffer(it->m_closures)
                .oocTextures()
                .f32(o.m_mipmapLodOffset);
            if (!launch(it, pc, WavefrontStages::Kernel::ShaderExec, a, pc.m_rays, true)) return false;
        }
        // AOVs describe the paths themselves, so visibility hits don't write them. The fill needs
        // the closures that ShaderExec has just written.
        if (!pass.m_visibility)
        {
            Tarnel::ProfLogger scope(it->m_profData, "FillAOVs");
            for (const Ctx::Aov& aov : pc.m_aovs)
            {
                if (gpusimple_bounce::isNonAlphaAov(aov.m_type) || aov.m_type == gpusimple_bounce::kBackgroundAov) continue;
                WavefrontStages::ArgList a;
                a.buffer(shading)
                    .buffer(pc.m_indexA)
                    .buffer(pc.m_countA)
                    .buffer(it->m_pathData)
                    .buffer(it->m_rayFlags)
                    .buffer(it->m_closures)
                    .buffer(headers)
                    .buffer(&it->m_cameraBuffer)
                    .buffer(&it->m_materials.getMaterialHeaders())
                    .buffer(aov.m_buffer)
                    .f4(pc.m_camPos)
                    .f4(pc.m_viewVec)
                    .f32(pc.m_far)
                    .i32(int32_t(aov.m_type))
                    .i32(pc.m_split)
                    .i2(pc.m_frameRes);
                if (!launch(it, pc, WavefrontStages::Kernel::FillAov, a, pc.m_rays)) return false;
            }
        }
        {
            Tarnel::ProfLogger scope(it->m_profData, "Emissive");
            WavefrontStages::ArgList a;
            // The two flags near the end separate three cases: 0 and 0 for a bounce without
            // visibility rays, 1 and 1 for the visibility pass, 1 and 0 for the path pass of a
            // bounce that has both.
            a.buffer(pool)
                .buffer(headers)
                .buffer(&it->m_materials.getMaterialHeaders())
                .buffer(faces)
                .buffer(vertices)
                .buffer(texHeaders)
                .buffer(texData)
                .buffer(it->m_rays)
                .buffer(pass.m_index)
                .buffer(pass.m_count)
                .buffer(it->m_pathData)
                .buffer(shading)
                .buffer(it->m_closures)
                .buffer(it->m_transmission)
                .buffer(it->m_visibilityOffsets)
                .buffer(it->m_lpePathSets)
                .buffer(it->m_lpeRecords)
                .buffer(&it->m_lpeRecordCounter)
                .u32(pc.m_lightSamplerId)
                .i32(o.m_maxrecursionReflectionDiffuse)
                .f32(o.m_radianceClamp)
                .i32(pc.m_depth)
                .i32(pc.m_bounceHasVisibilityRays ? 1 : 0)
                .i32(pass.m_visibility ? 1 : 0)
                .i32(pc.m_split)
                .i32(int32_t(pc.m_lpeCap));
            // Launched inside the pass loop, since the next pass overwrites the closures it reads.
            if (!launch(it, pc, WavefrontStages::Kernel::EvalEmissive, a, pc.m_rays)) return false;
        }
    }
    return true;
}

// Samples the lights directly, one kind after another: the lights of m_nLights, then directional,
// then environment lights. Each kind samples, casts its shadow rays and adds the result to the
// paths. All kinds share m_rays, the B list and the shadow buffers, so one must be finished before
// the next begins. shadingPasses() has to come first, as it supplies the closures and still reads
// the hit rays from m_rays.
bool IntegratorGpuSimpleImpl::explicitLights(IntegratorGpuSimple* it, Ctx& pc)
{
    const Options& o = *pc.m_options;
    kvn::BufferBase* headers = it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER);
    kvn::BufferBase* pool = it->worldBuffer(pc.m_world, WorldGpu::BUFFER_AUX);
    kvn::BufferBase* texHeaders = it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_HEADER);
    kvn::BufferBase* texData = it->worldBuffer(pc.m_world, WorldGpu::BUFFER_TEXTURE_DATA);
    const kvn::BufferBase* shading = it->m_shadingData ? it->m_shadingData->getBuffer() : nullptr;
    const kvn::BufferBase* shadow = it->m_shadowShadingData ? it->m_shadowShadingData->getBuffer() : nullptr;
    kvn::BufferBase* envIds = &it->m_idBuffers[IntegratorGpuDebug::ID_ENVIRONMENT_LIGHTS];
    RayCastBase* caster = it->m_geometryCaster.get();
    const kvn::BufferBase* faces = caster ? caster->getBuffer(RayCastBase::BUFFER_FACE) : nullptr;
    const kvn::BufferBase* vertices = caster ? caster->getBuffer(RayCastBase::BUFFER_VTX) : nullptr;
    // Indexed by kind. Counts of 4, 0 and 1 give a round for kind 0, none for kind 1, and one for
    // kind 2 if environment sampling is on.
    const int32_t counts[3] = {pc.m_nLights, pc.m_nDirLights, pc.m_nEnvLights};
    for (int kind = 0; kind < 3; ++kind)
    {
        // Environment lights may exist without being sampled; the count is still passed to the
        // accumulation of the other kinds.
        if (kind == 2 && !pc.m_envLightSampler) continue;
        Tarnel::ProfLogger scope(it->m_profData, "Explicit");
        if (counts[kind] == 0) continue;
        // The sampling kernel counts its shadow rays here; without the clear, the rays of the kind
        // before would be counted again.
        it->m_device->clear(pc.m_countB);
        {
            Tarnel::ProfLogger sample(it->m_profData, "lightSample");
            WavefrontStages::ArgList a;
            if (kind == 0)
            {
                // The kept mesh-light tables are bound only when keepMeshLightPoints() completed;
                // otherwise both slots are null and the final integer is 0, so the kernel can
                // tell. This kernel alone also binds the transmission and the shadow shading data,
                // because it does the work of PreShadowCast for its rays.
                a.buffer(pool)
                    .buffer(headers)
                    .buffer(texHeaders)
                    .buffer(texData)
                    .buffer(faces)
                    .buffer(vertices)
                    .buffer(pc.m_indexA)
                    .buffer(pc.m_countA)
                    .buffer(it->m_pathData)
                    .buffer(shading)
                    .buffer(&it->m_materials.getMaterialBits())
                    .buffer(&it->m_materials.getMaterialHeaders())
                    .buffer(&it->m_materials.getMaterialEmissions())
                    .buffer(pc.m_countB)
                    .buffer(it->m_rays)
                    .buffer(pc.m_indexB)
                    .buffer(it->m_rayFlags)
                    .buffer(it->m_shadowRayData)
                    .buffer(it->m_transmission)
                    .buffer(shadow)
                    .buffer(pc.m_meshLightHeaders > 0 ? &it->m_meshLightPoints : nullptr)
                    .buffer(pc.m_meshLightHeaders > 0 ? &it->m_meshLightFirst : nullptr)
                    .oocTextures()
                    .u32(pc.m_lightSamplerId)
                    .f32(o.m_rayCastEpsilon)
                    .f32(o.m_mipmapLodOffset)
                    .i32(pc.m_meshLightHeaders);
                if (!launch(it, pc, WavefrontStages::Kernel::LightVtxSample, a, pc.m_rays, true)) return false;
            }
            else if (kind == 1)
            {
                // Binds no textures, so it is launched without the bracket. It doesn't touch the
                // transmission either, so castExtendedRays() runs PreShadowCast for these rays.
                a.buffer(headers)
                    .buffer(&it->m_idBuffers[IntegratorGpuDebug::ID_DIRECTIONAL_LIGHTS])
                    .buffer(pc.m_indexA)
                    .buffer(pc.m_countA)
                    .buffer(it->m_pathData)
                    .buffer(shading)
                    .buffer(pc.m_countB)
                    .buffer(it->m_rays)
                    .buffer(pc.m_indexB)
                    .buffer(it->m_rayFlags)
                    .buffer(it->m_shadowRayData)
                    .i32(pc.m_nDirLights)
                    .f32(o.m_rayCastEpsilon)
                    .f32(pc.m_worldExtent);
                if (!launch(it, pc, WavefrontStages::Kernel::DirectionalLightSample, a, pc.m_rays)) return false;
            }
            else
            {
                // Like the directional kernel it leaves the preparation of the rays to
                // castExtendedRays(), but it reads environment textures and needs the bracket.
                a.buffer(pool)
                    .buffer(headers)
                    .buffer(texHeaders)
                    .buffer(texData)
                    .buffer(envIds)
                    .buffer(pc.m_indexA)
                    .buffer(pc.m_countA)
                    .buffer(it->m_pathData)
                    .buffer(shading)
                    .buffer(pc.m_countB)
                    .buffer(it->m_rays)
                    .buffer(pc.m_indexB)
                    .buffer(it->m_rayFlags)
                    .buffer(it->m_shadowRayData)
                    .oocTextures()
                    .i32(pc.m_nEnvLights)
                    .f32(o.m_rayCastEpsilon)
                    .f32(pc.m_worldExtent);
                if (!launch(it, pc, WavefrontStages::Kernel::EnvLightSample, a, pc.m_rays, true)) return false;
            }
        }
        {
            // The bin counters serve as the scratch counter of the cast. They are free by now,
            // since the material sort is over, and shadingPasses() clears them before their next
            // use.
            Tarnel::ProfLogger cast(it->m_profData, "ExtendedCastRays");
            // Without see-through surfaces nothing carries a shadow ray on,
            // and without visibility rays nothing else reads its record.
            const bool occlusion = !pc.m_transmission && !pc.m_visibilityRays;
            // The light-vertex kernel prepares the rays it lists for the cast.
            if (!castExtendedRays(it, pc, pc.m_indexB, pc.m_rays, pc.m_countB, &it->m_binCounters, occlusion,
                                  kind == 0))
                return false;
        }
        WavefrontStages::ArgList acc;
        // Works on the B list, the shadow rays, and combines the light sample, the closures and
        // the remaining transmission. It has to run before the next kind replaces them.
        acc.buffer(pool)
            .buffer(headers)
            .buffer(texHeaders)
            .buffer(texData)
            .buffer(envIds)
            .buffer(it->m_rays)
            .buffer(pc.m_indexB)
            .buffer(pc.m_countB)
            .buffer(it->m_pathData)
            .buffer(shading)
            .buffer(shadow)
            .buffer(it->m_closures)
            .buffer(it->m_shadowRayData)
            .buffer(it->m_transmission)
            .buffer(it->m_lpePathSets)
            .buffer(it->m_lpeRecords)
            .buffer(&it->m_lpeRecordCounter)
            .oocTextures()
            .i32(pc.m_nEnvLights)
            .f32(o.m_radianceClamp)
            .f32(o.m_causticsReduction)
            .i32(pc.m_depth)
            .i32(pc.m_split)
            .i32(int32_t(pc.m_lpeCap));
        if (!launch(it, pc, WavefrontStages::Kernel::AccumulateExplicitConnection, acc, pc.m_rays, true)) return false;
        for (const Ctx::Aov& aov : pc.m_aovs)
        {
            // Launched inside the light loop because the shadow data it reads lasts for one kind
            // only. It runs over the A list, all current paths, and up to three times per bounce,
            // one launch for each kind sampled.
            if (aov.m_type != gpusimple_bounce::kShadowCatcherAov) continue;
            WavefrontStages::ArgList sc;
            sc.buffer(shading)
                .buffer(shadow)
                .buffer(pc.m_indexA)
                .buffer(pc.m_countA)
                .buffer(it->m_pathData)
                .buffer(it->m_rayFlags)
                .buffer(it->m_shadowRayData)
                .buffer(it->m_transmission)
                .buffer(headers)
                .buffer(aov.m_buffer)
                .i32(pc.m_split);
            if (!launch(it, pc, WavefrontStages::Kernel::FillShadowCatcherAov, sc, pc.m_rays)) return false;
        }
    }
    return true;
}

// Chooses the next direction of each listed path, writes its ray and flags whether the path goes
// on. It must follow explicitLights(), which uses m_rays for shadow rays, and precede compact(),
// which reads the flags.
bool IntegratorGpuSimpleImpl::brdfSample(IntegratorGpuSimple* it, Ctx& pc)
{
    Tarnel::ProfLogger scope(it->m_profData, "BrdfSample");
    const Options& o = *pc.m_options;
    // The flags of the sweep's paths, which the scan reads (and which sets
    // the path count itself): zero before the first bounce; after it the
    // kernel writes the flag of every path it lists and the paths it does
    // not list kept their zero since they left the list.
    if (pc.m_depth == 0 && !fillWords(it, pc, it->m_activeFlags, 0u, pc.m_sweepRays)) return false;
    // The launch covers m_rays items, but the scan in compact() covers m_sweepRays. With 300
    // listed paths in a sweep of 1024, the flags of the other 724 are summed as well, which is why
    // they have to be zero.
    WavefrontStages::ArgList a;
    a.buffer(it->worldBuffer(pc.m_world, WorldGpu::BUFFER_HEADER))
        .buffer(pc.m_indexA)
        .buffer(pc.m_countA)
        .buffer(it->m_pathData)
        .buffer(it->m_shadingData ? it->m_shadingData->getBuffer() : nullptr)
        .buffer(it->m_closures)
        .buffer(&it->m_materials.getMaterialHeaders())
        .buffer(it->m_rays)
        .buffer(it->m_rayFlags)
        .buffer(it->m_activeFlags)
        .buffer(pc.m_countB)
        .buffer(it->m_lpePathSets)
        .buffer(it->m_lpeFilters)
        .i32(o.m_maxrecursionTransmission)
        .f32(o.m_causticsReduction)
        .i32(pc.m_depth)
        .i32(o.m_rrDepth)
        .f32(o.m_rayCastEpsilon)
        .f32(pc.m_worldExtent)
        .i32(o.m_bakeShadow)
        .i32(int32_t(pc.m_lpeCap));
    return launch(it, pc, WavefrontStages::Kernel::BrdfSample, a, pc.m_rays);
}

// Shortens the path list to the paths still active. The scan sums the flags into m_prefixSum and
// puts the total into m_countB; the compaction then uses the sums to place the survivors in
// m_indexB. Flags of 1, 0, 1, 1 give a count of 3. The A and B lists are not exchanged here.
bool IntegratorGpuSimpleImpl::compact(IntegratorGpuSimple* it, Ctx& pc)
{
    {
        Tarnel::ProfLogger scope(it->m_profData, "BrdfPrefixSum");
        // The scan is skipped if one of its three objects is missing, and that is handled like a
        // scan that failed.
        const bool ok = it->m_prefixScan && it->m_activeFlags && it->m_prefixSum &&
                        it->m_stageLauncher->scan(*it->m_prefixScan, *it->m_activeFlags, *it->m_prefixSum, pc.m_sweepRays,
                                                  pc.m_countB);
        if (!ok)
        {
            // The engine's assertion path logs the failure; its exception
            // ends the pass as a status.
            try
            {
                Tarnel::ErrorStruct::processError("IntegratorGpuSimple", 1286, "0", "Error in paralle scan!!\n", 5);
            }
            catch (const Tarnel::Exception& e)
            {
                // The exception ends here and turns into the pass status, like other stage
                // failures. A code of 0 becomes -1 in fail().
                return fail(it, pc, e.getCode(), "prefix scan");
            }
        }
    }
    Tarnel::ProfLogger scope(it->m_profData, "BrdfRayCompaction");
    WavefrontStages::ArgList a;
    // Reads the old list through m_indexA and m_countA and gets m_indexB as a separate target, so
    // no entry is overwritten before it is read.
    a.buffer(pc.m_indexA)
        .buffer(it->m_prefixSum)
        .buffer(it->m_activeFlags)
        .buffer(it->m_pathData)
        .buffer(pc.m_countA)
        .buffer(pc.m_indexB)
        .buffer(it->m_transmission);
    return launch(it, pc, WavefrontStages::Kernel::RayCompaction, a, pc.m_rays);
}
} // namespace TarnelNext
