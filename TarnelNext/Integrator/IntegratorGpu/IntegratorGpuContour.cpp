#include "Integrator/IntegratorGpu/IntegratorGpuContour.h"

#include "Common/DeviceExt.h"
#include "Common/EnvVariable.h"
#include "Common/FileCacheCLUtil.h"
#include "Common/FrameBufferBase.h"
#include "Common/LogWriter.h"
#include "Common/ParallelPrimitives/PrefixScan.h"
#include "Core/AovInfo.h"
#include "Core/Camera.h"
#include "Core/IntegratorRegistry.h"
#include "Core/KzrBackend.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"
#include "Integrator/IntegratorGpu/ContourPostPass.h"
#include "Integrator/IntegratorGpu/IntegratorGpuContourPlan.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "RayCast/RayCastBase.h"
#include "RayCast/RayCastOoc.h"

#include <Base/Error.h>
#include <Profiling/ProfLogger.h>

#include <kvn/Device.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TarnelNext
{
namespace contour_integrator
{
using WavefrontStages::ArgList;
using CK = ContourStages::Kernel;

// AOV channels with stages of their own.
constexpr uint32_t kAovMaterialIndex = 3;
constexpr uint32_t kAovObjectId = 8;
constexpr uint32_t kAovBackground = 13;
// XF_VISIBLE_PRIMARY.
constexpr uint32_t kVisiblePrimary = 256;
// The once-key of the split log line: the wavefront tracer's, so the line
// appears once per process whichever integrator runs first.
constexpr int32_t kSplitLogKey = 0x24102001;
constexpr float kWorldExtentWarning = 1.0e16f;

// The casters take the world's pools and the rays as bytes; the typed
// buffers only name the memory, so the view is the same object.
const kvn::Buffer<char>* asChars(const kvn::BufferBase* b) { return reinterpret_cast<const kvn::Buffer<char>*>(b); }

// Ends the pass with the engine's exception; the render job's pool keeps
// the code as the pass's status.
[[noreturn]] void failPass(const char* message, int32_t code)
{
    Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "0", message, code);
}

} // namespace contour_integrator

// Everything the stages of one pass share.
struct IntegratorGpuContour::PassContext
{
    const Camera* camera = nullptr;
    const WorldGpu* world = nullptr;
    const Options* options = nullptr;
    PassStrings strings;
    int2 fbRes{0, 0};
    int32_t tiles = 0;
    int32_t batch = 0;
    int32_t paths = 0;
    float worldExtent = 0.0f;
    float4 camPos{0, 0, 0, 0};
    float4 viewVec{0, 0, -1, 0};
    float far = 0.0f;
    float pixelSpread = 0.0f;
    const kvn::BufferBase* headers = nullptr;
    const kvn::BufferBase* textureHeaders = nullptr;
    const kvn::BufferBase* textureData = nullptr;
    const kvn::BufferBase* aux = nullptr;
    FileCacheCLUtil* ooc = nullptr;
    // The current and next path lists and their counters; they swap roles
    // after every bounce.
    kvn::Buffer<unsigned>* listA = nullptr;
    kvn::Buffer<unsigned>* listB = nullptr;
    kvn::Buffer<unsigned>* countA = nullptr;
    kvn::Buffer<unsigned>* countB = nullptr;
};

IntegratorGpuContour::IntegratorGpuContour(NodeFactory* factory, DeviceExt* deviceExt)
    : IntegratorGpuDebug(factory, deviceExt ? deviceExt->getDevice() : nullptr),
      m_deviceExt(deviceExt),
      m_materials(deviceExt ? deviceExt->getDevice() : nullptr),
      m_launcher(std::make_unique<ContourStages::StageLauncher>())
{
    createLightSamplerNode();
    m_pathCountA.allocate(m_device, kPathCountBytes / 4, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    m_pathCountB.allocate(m_device, kPathCountBytes / 4, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    growBinBuffers();
    m_oocTextures = !EnvVariable::isDefined("TNN_TEXTURE_INCORE");
    if (m_device)
        m_prefixScan = std::make_unique<PrefixScan>(m_device);
    m_pathStateSize = resizeBuffers(ContourPlan::kInitialPaths);
    LogWriter::getInstance().print(LOG_DEBUG, "PathStateSize %4.1fKB\n", double(m_pathStateSize) / 1024.0);
}

IntegratorGpuContour::~IntegratorGpuContour() = default;

void IntegratorGpuContour::growBinBuffers()
{
    const int64_t bins = int64_t(m_materials.getBinLimit());
    if (m_binCounters.getSize() < bins)
        m_binCounters.allocate(m_device, bins, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
    if (m_binScan.getSize() < bins)
        m_binScan.allocate(m_device, bins, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
}

uint32_t IntegratorGpuContour::resizeBuffers(uint32_t paths)
{
    using ContourPlan::kPathRows;
    if (uint64_t(paths) > SoaBuffer::kMaxElements)
    {
        LogWriter::getInstance().print(LOG_ERROR, "Contour: %u paths exceed the shading data's count\n", paths);
        m_ready = false;
        return 0;
    }
    kvn::BufferBase* held[ContourPlan::kPathRowCount] = {m_pathIndexA, m_pathIndexB, m_prefixSum, m_activeFlags,
                                                         m_shadingData ? m_shadingData->getBuffer() : nullptr,
                                                         m_rays,        m_transmission, m_rayFlags,
                                                         m_pathData,    m_closures,     m_materialIndex,
                                                         m_sortedIndex};
    bool fits = true;
    for (int i = 0; i < ContourPlan::kPathRowCount; ++i)
    {
        const uint64_t bytes = uint64_t(kPathRows[i].m_fixedBytes) + uint64_t(kPathRows[i].m_bytesPerPath) * paths;
        fits = fits && held[i] && uint64_t(held[i]->getByteSize()) >= bytes;
    }
    if (fits)
    {
        m_ready = m_shadingData->writeShadingHeader(paths);
        m_pathCapacity = paths;
        return 0;
    }
    m_ready = false;
    if (!m_deviceExt)
        return 0;

    // Every request first (tag 1, contents not kept), then the checks, so a
    // refused buffer leaves nothing half-described.
    auto bytesOf = [paths](int row) {
        return uint64_t(kPathRows[row].m_fixedBytes) + uint64_t(kPathRows[row].m_bytesPerPath) * paths;
    };
    DeviceExt& ext = *m_deviceExt;
    m_pathIndexA = ext.requestBuffer<unsigned>(kPathRows[0].m_key, bytesOf(0), kBufferTag, false);
    m_pathIndexB = ext.requestBuffer<unsigned>(kPathRows[1].m_key, bytesOf(1), kBufferTag, false);
    m_prefixSum = ext.requestBuffer<unsigned>(kPathRows[2].m_key, bytesOf(2), kBufferTag, false);
    m_activeFlags = ext.requestBuffer<unsigned>(kPathRows[3].m_key, bytesOf(3), kBufferTag, false);
    kvn::Buffer<unsigned char>* shading =
        ext.requestBuffer<unsigned char>(kPathRows[4].m_key, bytesOf(4), kBufferTag, false);
    m_rays = ext.requestBuffer<float4>(kPathRows[5].m_key, bytesOf(5), kBufferTag, false);
    m_transmission = ext.requestBuffer<float4>(kPathRows[6].m_key, bytesOf(6), kBufferTag, false);
    m_rayFlags = ext.requestBuffer<unsigned>(kPathRows[7].m_key, bytesOf(7), kBufferTag, false);
    m_pathData = ext.requestBuffer<unsigned char>(kPathRows[8].m_key, bytesOf(8), kBufferTag, false);
    m_closures = ext.requestBuffer<unsigned char>(kPathRows[9].m_key, bytesOf(9), kBufferTag, false);
    m_materialIndex = ext.requestBuffer<unsigned>(kPathRows[10].m_key, bytesOf(10), kBufferTag, false);
    m_sortedIndex = ext.requestBuffer<unsigned>(kPathRows[11].m_key, bytesOf(11), kBufferTag, false);

    if (!m_shadingData || m_shadingData->getBuffer() != shading)
        m_shadingData = std::make_unique<SoaBuffer>(shading, false);
    const kvn::BufferBase* now[ContourPlan::kPathRowCount] = {m_pathIndexA, m_pathIndexB, m_prefixSum, m_activeFlags,
                                                              shading,       m_rays,        m_transmission,
                                                              m_rayFlags,    m_pathData,    m_closures,
                                                              m_materialIndex, m_sortedIndex};
    for (int i = 0; i < ContourPlan::kPathRowCount; ++i)
        if (!now[i] || uint64_t(now[i]->getByteSize()) < bytesOf(i))
        {
            LogWriter::getInstance().print(LOG_ERROR, "Contour: path buffer 0x%x of %llu bytes not available\n",
                                           unsigned(kPathRows[i].m_key), static_cast<unsigned long long>(bytesOf(i)));
            return 0;
        }
    if (!shading || !m_shadingData->writeShadingHeader(paths))
        return 0;
    if (m_device)
        m_device->waitForCompletion();
    m_pathCapacity = paths;
    m_ready = true;
    return ContourPlan::kPathStateSize;
}

void IntegratorGpuContour::setStageLauncher(std::unique_ptr<ContourStages::StageLauncher> launcher)
{
    if (launcher)
        m_launcher = std::move(launcher);
}

void IntegratorGpuContour::compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes,
                                         MemManager* memory, const WorldBase* world)
{
    IntegratorCpuShared::compileLights(m_device, world, getLightSamplerNode(), headers, nodes, memory,
                                       &m_materials.getMaterialBits(), &m_materials.getMaterialHeaders());
}

void IntegratorGpuContour::compileMaterial(MaterialSystem* system, const void** materials, int count,
                                           std::set<const void*>* textures)
{
    m_materials.compile(system, materials, count, textures);
    growBinBuffers();
}

int IntegratorGpuContour::renderPre(const RenderTarget&, const Options& options)
{
    for (const auto& entry : options.m_aovs)
        if (auto* fb = dynamic_cast<FrameBufferBase*>(const_cast<Node*>(entry.first)))
            fb->clear();
    return 1;
}

void IntegratorGpuContour::renderPost(const RenderTarget& target, const Options& options)
{
    extractContour(target, options, m_profData);
}

IntegratorGpuContour::PassStrings IntegratorGpuContour::makePassStrings(const Camera* camera) const
{
    kvn::CompileOptions shading = m_compileOptions;
    m_materials.addDefinitions(shading);
    kvn::CompileOptions rayGen = shading;
    const uint32_t type = camera ? uint32_t(camera->getData().m_type) : 0u;
    const char* cameraDefinition = IntegratorGpuSimple::cameraDefinition(type);
    if (cameraDefinition && *cameraDefinition)
        rayGen.addDefinition(cameraDefinition);
    const int32_t deviceType = m_device ? int32_t(m_device->m_type) : 0;
    PassStrings out;
    out.m_shading = kvn::CompileOptions::getCompileOptions(shading, deviceType);
    out.m_rayGen = kvn::CompileOptions::getCompileOptions(rayGen, deviceType);
    if (camera && camera->getData().m_shutterInterval > 0.0f)
        out.m_shading += " -D ENABLE_MOTION_BLUR ";
    return out;
}

void IntegratorGpuContour::launch(ContourStages::Kernel kernel, const std::string& options,
                                  const WavefrontStages::ArgList& args, int32_t items, int32_t group,
                                  FileCacheCLUtil* ooc)
{
    const ContourStages::Launch l{kernel, &options, &args, items, group, ooc};
    const int32_t status = m_launcher->launch(m_device, l);
    if (status != 0)
    {
        char message[160];
        std::snprintf(message, sizeof(message), "%s failed with status %d", ContourStages::table(kernel).m_name,
                      int(status));
        contour_integrator::failPass(message, status);
    }
}

void IntegratorGpuContour::castRays(const PassContext& pass, kvn::Buffer<unsigned>* list,
                                    kvn::Buffer<unsigned>* counter)
{
    using contour_integrator::asChars;
    const float shutter = pass.camera ? pass.camera->getData().m_shutterInterval : 0.0f;
    const uint32_t mode = uint32_t(pass.options->m_renderMode);
    const kvn::Buffer<char>* rays = asChars(m_rays);
    for (RayCastBase* caster : {m_geometryCaster.get(), m_curveCaster.get()})
        if (caster)
            caster->castRays(list, pass.paths, counter, m_rayFlags, asChars(pass.headers), asChars(pass.aux), rays,
                             m_shadingData->asShaderInputs(), m_transmission, shutter, mode);
}

void IntegratorGpuContour::fillAovStages(const PassContext& pass, int depth)
{
    using namespace contour_integrator;
    Tarnel::ProfLogger scope(m_profData, "FillNonAlphaAOVs");
    for (const auto& [node, info] : pass.options->m_aovs)
    {
        BufferSet* set = info ? getAovBufferSet(node) : nullptr;
        if (!set)
            continue;
        const uint32_t type = info->getId();
        if (type == kAovMaterialIndex || type == kAovObjectId || type == kAovBackground)
            continue;
        ArgList a;
        a.buffer(m_shadingData->getBuffer()).buffer(pass.listA).buffer(pass.countA).buffer(m_pathData);
        a.buffer(&set->m_front).f32(pass.far).i32(int32_t(type)).i32(pass.batch);
        launch(CK::FillMissAovs, pass.strings.m_shading, a, pass.paths);
    }
    for (const auto& [node, info] : pass.options->m_aovs)
    {
        BufferSet* set = info ? getAovBufferSet(node) : nullptr;
        if (!set)
            continue;
        const uint32_t type = info->getId();
        if (type != kAovMaterialIndex && type != kAovObjectId)
            continue;
        ArgList a;
        a.buffer(m_shadingData->getBuffer()).buffer(pass.listA).buffer(pass.countA).buffer(m_pathData);
        a.buffer(m_rayFlags).buffer(pass.headers).buffer(&m_materials.getMaterialHeaders()).buffer(&set->m_front);
        a.f4(pass.camPos).f4(pass.viewVec).i32(int32_t(type)).i32(depth).i32(pass.batch);
        launch(CK::FillNonAlphaAov, pass.strings.m_shading, a, pass.paths);
    }
}

void IntegratorGpuContour::sortAndShade(const PassContext& pass)
{
    using namespace contour_integrator;
    Tarnel::ProfLogger sorting(m_profData, "MaterialSorting");
    const int32_t bins = m_materials.getBinCount();
    {
        Tarnel::ProfLogger scope(m_profData, "FillMatIdx");
        m_device->clear(m_materialIndex);
        m_device->clear(&m_binCounters);
        ArgList a;
        a.buffer(pass.listA).buffer(pass.countA).buffer(m_pathData).buffer(m_shadingData->getBuffer());
        a.buffer(&m_materials.getMaterialHeaders()).buffer(m_materialIndex).buffer(&m_binCounters).i32(bins);
        launch(CK::FillMatIdx, pass.strings.m_shading, a, pass.paths);
    }
    {
        ArgList a;
        a.buffer(&m_binCounters).buffer(&m_binScan).i32(bins);
        launch(CK::SerialScan, pass.strings.m_shading, a, 32, 32);
    }
    {
        Tarnel::ProfLogger scope(m_profData, "SortIndex");
        m_device->clear(&m_binCounters);
        ArgList a;
        a.buffer(pass.listA).buffer(pass.countA).buffer(&m_binCounters).buffer(&m_binScan);
        // gNTotal: entry 0 of the scan holds the total, which bounds the
        // scatter.
        a.buffer(m_materialIndex).buffer(m_sortedIndex).buffer(&m_binScan);
        launch(CK::SortIdx, pass.strings.m_shading, a, pass.paths);
    }
    {
        Tarnel::ProfLogger scope(m_profData, "ShaderExec");
        FileCacheCLUtil* ooc = m_oocTextures ? pass.ooc : nullptr;
        if (ooc)
            ooc->prepare(pass.paths);
        ArgList a;
        a.buffer(pass.aux).buffer(pass.textureHeaders).buffer(pass.textureData);
        a.buffer(pass.listA).buffer(pass.countA).buffer(m_sortedIndex).buffer(&m_binScan);
        a.buffer(m_pathData).buffer(m_shadingData->getBuffer()).buffer(&m_materials.getMaterialBits());
        a.buffer(&m_materials.getMaterialHeaders()).buffer(m_closures).oocTextures();
        a.f32(pass.options->m_mipmapLodOffset);
        const WavefrontStages::Launch l{WavefrontStages::Kernel::ShaderExec, &pass.strings.m_shading, &a,
                                        pass.paths, kGroupSize, false, ooc};
        const int32_t status = m_launcher->launchWavefront(m_device, l);
        if (status != 0)
            contour_integrator::failPass("ShaderExecKernel failed", status);
        if (ooc)
        {
            Tarnel::ProfLogger load(m_profData, "OocLoad");
            if (const uint32_t lines = ooc->load())
                LogWriter::getInstance().print(LOG_DEBUG, "!!! TextureOOC Load %d (ShaderExecKernel)\n", int(lines));
        }
    }
}

void IntegratorGpuContour::renderTiles(const Camera* camera, const WorldBase* worldBase, int2 targetSize,
                                       int2 fbRes, int2* tiles, int count, const Options& options,
                                       const OptionOverride* override)
{
    m_renderStatus = 0;
    try
    {
        renderPass(camera, worldBase, targetSize, fbRes, tiles, count, options, override);
    }
    catch (const Tarnel::Exception& e)
    {
        // The failure is logged where it was raised; the dispatcher reads the
        // status and merges nothing of this batch.
        m_renderStatus = e.getCode() != 0 ? e.getCode() : kStatusOutOfMemory;
    }
}

void IntegratorGpuContour::renderPass(const Camera* camera, const WorldBase* worldBase, int2, int2 fbRes,
                                      int2* tiles, int count, const Options& options,
                                      const OptionOverride* override)
{
    using namespace contour_integrator;
    Tarnel::ProfLogger renderScope(m_profData, "RenderTiles");
    if (!m_device)
        failPass("the contour integrator has no device", kStatusOutOfMemory);
    if (hasOocGeometry())
        if (auto* ooc = dynamic_cast<RayCastOoc*>(m_geometryCaster.get()))
            ooc->setProfiler(m_profData);

    PassContext pass;
    pass.camera = camera;
    pass.world = dynamic_cast<const WorldGpu*>(worldBase);
    pass.options = &options;
    pass.listA = m_pathIndexA;
    pass.listB = m_pathIndexB;
    pass.countA = &m_pathCountA;
    pass.countB = &m_pathCountB;
    pass.strings = makePassStrings(camera);

    // The split of this pass, then buffers for it (headers rewritten).
    const uint32_t samples = options.m_iterations > 0 ? uint32_t(options.m_iterations) : 0u;
    m_splitCount = ContourPlan::chooseSplit(m_splitCount, m_device->getMemSize(), m_device->getUsedMemory(),
                                            m_device->getMaxAllocationSize(), samples);
    LogWriter::getInstance().printOnce(kSplitLogKey, LOG_DEBUG, "N_SPLIT: %d\n", int(m_splitCount));
    resizeBuffers(m_splitCount * ContourPlan::kPathsPerSplit);
    if (!m_ready)
        failPass("Buffer allocation failure", kStatusOutOfMemory);

    {
        Tarnel::ProfLogger scope(m_profData, "Clear");
        clearTileOutput();
    }
    pass.worldExtent = worldBase ? worldBase->updateWorldExtent(camera, options.m_minWorldExtent) : 0.0f;
    if (pass.worldExtent > kWorldExtentWarning)
        LogWriter::getInstance().print(LOG_DEBUG, "worldExtent=%f is too large. it could be kind of bug.\n",
                                       double(pass.worldExtent));
    const int32_t nTiles = std::max(count, 0);
    if (nTiles > kMaxTiles || (nTiles > 0 && !uploadTileOrigins(tiles, nTiles)))
        failPass("too many tiles for one batch", kStatusOutOfMemory);
    prepareBufferSets(m_device, options);
    // The AOV stages accumulate (the id stages keep the nearest hit), so each
    // batch of tiles starts from cleared buffers.
    for (const auto& entry : options.m_aovs)
        if (BufferSet* set = getAovBufferSet(entry.first))
            m_device->clear(&set->m_front);

    if (samples == 0 || nTiles == 0 || !pass.world || !camera)
        return;

    pass.fbRes = fbRes;
    pass.tiles = nTiles;
    pass.headers = pass.world->getBuffer(WorldGpu::BUFFER_HEADER);
    pass.textureHeaders = pass.world->getBuffer(WorldGpu::BUFFER_TEXTURE_HEADER);
    pass.textureData = pass.world->getBuffer(WorldGpu::BUFFER_TEXTURE_DATA);
    pass.aux = pass.world->getBuffer(WorldGpu::BUFFER_AUX);
    pass.ooc = m_oocTextures ? pass.world->getCacheUtil() : nullptr;
    const CameraDataType& cam = camera->getData();
    pass.camPos = camera->getTranslation(0);
    pass.camPos.w = 0.0f;
    pass.viewVec = ContourPlan::viewVector(camera->getQuaternion(0));
    float4 farValue{0, 0, 0, 0};
    camera->getF4("far", farValue);
    pass.far = farValue.x;
    pass.pixelSpread = ContourPlan::pixelSpreadAngle(cam.m_fov, fbRes);
    const float antialiasing = ContourParameters::read(options).antialiasing;

    for (uint32_t done = 0; done < samples;)
    {
        const uint32_t batch = std::min(m_splitCount, samples - done);
        pass.batch = int32_t(batch);
        pass.paths = nTiles * kTilePixels * int32_t(batch);
        if (override && override->m_override != -1)
        {
            const uint32_t seed = ContourPlan::overrideSampleCounter(override->m_override, samples, done);
            m_device->fill(&m_sampleCounters, &seed, int32_t(sizeof(seed)));
        }
        {
            Tarnel::ProfLogger scope(m_profData, "RayGen");
            ArgList a;
            a.buffer(&m_cameraBuffer).buffer(pass.headers).buffer(&m_tileOrigins).buffer(&m_sampleCounters);
            a.buffer(pass.listA).buffer(m_rays).buffer(pass.countA).buffer(m_pathData);
            a.u32(camera->getXformId()).f32(pass.worldExtent).i32(kTileSize).i32(nTiles).i2(fbRes);
            a.f32(std::tan(0.5f * cam.m_fov)).f32(cam.m_exposureScale).i32(pass.batch).f32(antialiasing);
            a.i32(options.m_beautyMotionBlur);
            launch(CK::PrimaryRayGen, pass.strings.m_rayGen, a, nTiles * kTilePixels);
            const uint32_t visible = kVisiblePrimary;
            m_device->fill(m_rayFlags, &visible, int32_t(sizeof(visible)));
        }
        {
            Tarnel::ProfLogger scope(m_profData, "CastRays");
            ArgList a;
            a.buffer(pass.listA).buffer(pass.countA).buffer(m_transmission);
            launch(CK::PreRayCast, pass.strings.m_shading, a, pass.paths);
            castRays(pass, pass.listA, pass.countA);
        }
        {
            Tarnel::ProfLogger scope(m_profData, "FillBackgroundAOV");
            for (const auto& [node, info] : options.m_aovs)
            {
                BufferSet* set = info && info->getId() == kAovBackground ? getAovBufferSet(node) : nullptr;
                if (!set)
                    continue;
                if (pass.ooc)
                    pass.ooc->prepare(pass.paths);
                ArgList a;
                a.buffer(pass.aux).buffer(pass.headers).buffer(pass.textureHeaders).buffer(pass.textureData);
                a.buffer(&m_idBuffers[ID_ENVIRONMENT_LIGHTS]).buffer(m_shadingData->getBuffer());
                a.buffer(pass.listA).buffer(pass.countA).buffer(&m_tileOrigins).buffer(&set->m_front);
                a.oocTextures().i32(m_idCounts[ID_ENVIRONMENT_LIGHTS]).i2(fbRes).i32(pass.batch).i32(kTileSize);
                a.u32(uint32_t(pass.world->getBackgroundTextureIdx()));
                launch(CK::FillBackgroundAov, pass.strings.m_shading, a, pass.paths, kGroupSize, pass.ooc);
                if (pass.ooc)
                    if (const uint32_t lines = pass.ooc->load())
                        LogWriter::getInstance().print(LOG_IO, "TextureOOC Load %d (FillBackgroundAovKernel)\n",
                                                       int(lines));
            }
        }

        for (int depth = 0;; ++depth)
        {
            {
                Tarnel::ProfLogger scope(m_profData, "Iteration");
                ArgList t;
                t.buffer(pass.listA).buffer(pass.countA).buffer(m_pathData);
                launch(CK::TerminateNonTranspRay, pass.strings.m_shading, t, pass.paths);
                ArgList c;
                c.buffer(pass.listA).buffer(pass.countA).buffer(m_shadingData->getBuffer()).buffer(m_pathData);
                c.i32(depth).f32(0.0f).f32(pass.pixelSpread);
                launch(CK::CalcRayCone, pass.strings.m_shading, c, pass.paths);
            }
            fillAovStages(pass, depth);
            {
                Tarnel::ProfLogger scope(m_profData, "ApplyTransmissionToPath");
                ArgList a;
                a.buffer(pass.listA).buffer(pass.countA).buffer(m_pathData).buffer(m_transmission);
                a.buffer(m_shadingData->getBuffer());
                launch(CK::ApplyTransmissionToPath, pass.strings.m_shading, a, pass.paths);
            }
            {
                Tarnel::ProfLogger scope(m_profData, "FillMiss");
                ArgList a;
                a.buffer(pass.listA).buffer(pass.countA).buffer(m_pathData).buffer(m_shadingData->getBuffer());
                launch(CK::FillMiss, pass.strings.m_shading, a, pass.paths);
            }
            sortAndShade(pass);
            {
                Tarnel::ProfLogger scope(m_profData, "FillAOVs");
                for (const auto& [node, info] : options.m_aovs)
                {
                    BufferSet* set = info ? getAovBufferSet(node) : nullptr;
                    const uint32_t type = info ? info->getId() : 0u;
                    if (!set || type == kAovMaterialIndex || type == kAovObjectId || type == kAovBackground)
                        continue;
                    ArgList a;
                    a.buffer(m_shadingData->getBuffer()).buffer(pass.listA).buffer(pass.countA);
                    a.buffer(m_pathData).buffer(m_rayFlags).buffer(m_closures).buffer(pass.headers);
                    a.buffer(&m_materials.getMaterialHeaders()).buffer(&set->m_front);
                    a.f4(pass.camPos).f4(pass.viewVec).f32(pass.far).i32(int32_t(type)).i32(pass.batch);
                    launch(CK::FillAov, pass.strings.m_shading, a, pass.paths);
                }
            }
            {
                Tarnel::ProfLogger scope(m_profData, "Emissive");
                ArgList a;
                a.buffer(pass.headers).buffer(pass.listA).buffer(pass.countA).buffer(m_pathData);
                a.buffer(m_shadingData->getBuffer()).buffer(m_closures);
                a.i32(options.m_maxrecursionReflectionDiffuse);
                launch(CK::EvalEmissive, pass.strings.m_shading, a, pass.paths);
            }
            if (depth >= options.m_maxrecursion)
                break;
            {
                Tarnel::ProfLogger scope(m_profData, "BrdfSample");
                m_device->clear(pass.countB);
                m_device->clear(m_activeFlags);
                ArgList a;
                a.buffer(pass.headers).buffer(pass.listA).buffer(pass.countA).buffer(m_pathData);
                a.buffer(m_shadingData->getBuffer()).buffer(m_closures).buffer(&m_materials.getMaterialHeaders());
                a.buffer(m_rays).buffer(m_rayFlags).buffer(m_activeFlags).buffer(pass.countB);
                a.i32(options.m_maxrecursionTransmission).i32(depth).f32(options.m_rayCastEpsilon);
                a.f32(pass.worldExtent);
                launch(CK::BrdfSample, pass.strings.m_shading, a, pass.paths);
            }
            {
                Tarnel::ProfLogger scope(m_profData, "BrdfPrefixSum");
                if (!m_prefixScan || !m_prefixScan->scan(*m_activeFlags, *m_prefixSum, pass.paths, pass.countB))
                    failPass("Error in paralle scan!!\n", kStatusScanFailed);
            }
            {
                Tarnel::ProfLogger scope(m_profData, "BrdfRayCompaction");
                ArgList a;
                a.buffer(pass.listA).buffer(m_prefixSum).buffer(m_activeFlags).buffer(m_pathData);
                a.buffer(pass.countA).buffer(pass.listB);
                launch(CK::RayCompaction, pass.strings.m_shading, a, pass.paths);
            }
            {
                Tarnel::ProfLogger scope(m_profData, "CastRays");
                castRays(pass, pass.listB, pass.countB);
            }
            std::swap(pass.listA, pass.listB);
            std::swap(pass.countA, pass.countB);
        }
        done += batch;
    }
}
} // namespace TarnelNext
