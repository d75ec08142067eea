/*
 * Exercises a geometry caster by itself: it makes one camera ray per pixel, casts the batch, and
 * shows either the hit or the result of one occlusion ray per hit. The constructor allocates the
 * ray buffers once at full capacity, and renderTiles checks them before use. The steps of a pass
 * hand data on through these shared buffers, so their order matters: each cast reads the rays the
 * kernel before it wrote. The first failed step stores a status and ends the pass.
 */
#include "Integrator/IntegratorGpu/IntegratorGpuRayCastTest.h"

#include "Common/EnvVariable.h"
#include "Common/KeyHash.h"
#include "Common/LogWriter.h"
#include "Core/Camera.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelTypes.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "RayCast/RayCastBase.h"
#include "RayCast/RayCastOoc.h"

#include <Profiling/ProfLogger.h>

#include <kvn/Device.h>
#include <kvn/Launcher.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace TarnelNext
{
namespace raycast_test_integrator
{
// Gives the caster's interface the buffer type it takes. The result is the same object, not a
// copy, and ownership does not move.
const kvn::Buffer<char>* asChars(const kvn::BufferBase* b)
{
    return reinterpret_cast<const kvn::Buffer<char>*>(b);
}

// Drops const because BufferInfo holds a non-const pointer.
kvn::BufferInfo info(const kvn::BufferBase* b)
{
    return kvn::BufferInfo{const_cast<kvn::BufferBase*>(b), 0};
}

// The out-of-core caster, while TNN_GEOM_OOC asks for it.
RayCastOoc* oocCaster(RayCastBase* caster)
{
    // Both conditions have to hold: an out-of-core caster is not reported while the variable is
    // undefined, and a defined variable does not help if the caster has another type.
    if (!EnvVariable::isDefined("TNN_GEOM_OOC")) return nullptr;
    return dynamic_cast<RayCastOoc*>(caster);
}
} // namespace raycast_test_integrator

// A failed allocation is not reported here; it shows up in renderTiles, where buffersReady finds
// the buffer without memory.
IntegratorGpuRayCastTest::IntegratorGpuRayCastTest(NodeFactory* factory, kvn::Device* device)
    : IntegratorGpuDebug(factory, device),
      m_shadingData(std::make_unique<SoaBuffer>(new kvn::Buffer<unsigned char>(), true))
{
    if (m_device)
    {
        constexpr auto type = kvn::BufferBase::BUFFER_DEFAULT;
        m_rayIndices.allocate(m_device, kRayCapacity, type, kRayTag);
        // The byte size comes from the layout helper for the same capacity that the header records
        // next. Both have to change together, since buffersReady compares the recorded count with
        // kRayCapacity.
        m_shadingData->getBuffer()->allocate(m_device, int64_t(SoaBuffer::shadingBytes(uint64_t(kRayCapacity))), type,
                                             kShadingTag);
        m_shadingData->writeShadingHeader(uint32_t(kRayCapacity));
        // Holds two entries for each ray slot, unlike the buffers around it, which hold one.
        m_rays.allocate(m_device, 2 * kRayCapacity, type, kRayTag);
        m_rayData.allocate(m_device, kRayCapacity, type, kRayTag);
        m_rayCounter.allocate(m_device, 1, type, kRayTag);
        m_rayFlags.allocate(m_device, kRayCapacity, type, kRayTag);
        m_transmission.allocate(m_device, kRayCapacity, type, kRayTag);
        // The visibility flags are set once for every slot; renderTiles does not refill them and
        // hands them to both casts.
        if (m_rayFlags.isAllocated()) m_device->fill(&m_rayFlags, &kPrimaryVisibility, int32_t(sizeof(uint32_t)));
        const uint32_t none = TN_INVALID_IDX;
        if (m_rayIndices.isAllocated()) m_device->fill(&m_rayIndices, &none, int32_t(sizeof(uint32_t)));
    }
    // The environment forces the out-of-core caster; compileGeometry keeps
    // a caster it finds.
    if (EnvVariable::isDefined("TNN_GEOM_OOC"))
    {
        // Releasing the existing caster first means that the two never hold device memory at the
        // same time.
        m_geometryCaster.reset();
        m_geometryCaster = std::make_unique<RayCastOoc>(m_device);
    }
    // Built once and used for every kernel of this class, so later changes to m_compileOptions
    // have no effect here. Without a device the type is given as 0.
    m_options = kvn::CompileOptions::getCompileOptions(m_compileOptions, m_device ? int32_t(m_device->m_type) : 0);
}

IntegratorGpuRayCastTest::~IntegratorGpuRayCastTest() = default;

// Does nothing: no kernel launched here binds material data, and the texture set is left as it was
// passed in.
void IntegratorGpuRayCastTest::compileMaterial(MaterialSystem*, const void**, int, std::set<const void*>*) {}

uint64_t IntegratorGpuRayCastTest::getStatistics(const char* key) const
{
    const RayCastOoc* ooc = raycast_test_integrator::oocCaster(m_geometryCaster.get());
    if (!ooc || !key) return 0;
    // Keys are compared by hash. A result of 0 may be a real value, but also an unknown key, a
    // null key or no out-of-core caster.
    const uint32_t h = keyHash(key);
    if (h == keyHash("cachesize")) return ooc->getCacheSize();
    if (h == keyHash("cacheusage")) return ooc->getCacheUsage();
    return 0;
}

// Stores the status for the caller of the pass; each step that calls it still has to return by
// itself.
void IntegratorGpuRayCastTest::fail(const char* what, int32_t status)
{
    LogWriter::getInstance().print(LOG_ERROR, "gpuraycasttest: %s (%d)\n", what, int(status));
    m_renderStatus = status;
}

// Covers the buffers made by this class's constructor as well as inherited ones that the kernels
// bind. A single one without memory stops the pass before anything is launched.
bool IntegratorGpuRayCastTest::buffersReady() const
{
    const kvn::BufferBase* own[] = {&m_rayIndices, m_shadingData->getBuffer(), &m_rays,         &m_rayData,
                                    &m_rayCounter, &m_rayFlags,                &m_transmission, &m_cameraBuffer,
                                    &m_tileOutput, &m_tileOrigins,             &m_sampleCounters};
    for (const kvn::BufferBase* b : own)
        if (!b->isAllocated()) return false;
    // A shading buffer whose header records another capacity would be addressed with the wrong
    // layout, so having memory is not enough.
    return m_shadingData->getElementCount() == uint32_t(kRayCapacity);
}

const kvn::Kernel* IntegratorGpuRayCastTest::kernel(const char* name)
{
    const std::string path = getSourcePath(ClKernels::programName(ClKernels::Program::RayCastTest));
    const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::RayCastTest);
    // Looks the kernel up with the options fixed at construction. On failure the status is already
    // set when null comes back, so callers simply return.
    const kvn::Kernel* k =
        m_device->getKernel(path.c_str(), name, m_options.c_str(), list.m_texts, list.m_count, nullptr, 0, true);
    if (!k)
    {
        char what[96];
        std::snprintf(what, sizeof(what), "%s does not build", name);
        fail(what, kStatusKernelNotBuilt);
    }
    return k;
}

// Used for the camera rays and again for the occlusion rays. Both times the input is whatever the
// last launched kernel left in the index list, the rays and the counter, and the ray count is the
// number of slots in the batch, not of live rays.
void IntegratorGpuRayCastTest::castRays(int32_t rays, float shutter, uint32_t renderMode,
                                        const kvn::Buffer<char>* headers, const kvn::Buffer<char>* aux)
{
    Tarnel::ProfLogger scope(m_profData, "CastRays");
    m_geometryCaster->castRays(&m_rayIndices, rays, &m_rayCounter, &m_rayFlags, headers, aux,
                               raycast_test_integrator::asChars(&m_rays), m_shadingData->asShaderInputs(),
                               &m_transmission, shutter, renderMode);
}

void IntegratorGpuRayCastTest::renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize,
                                           int2 frameBufferSize, int2* tiles, int count, const Options& options,
                                           const OptionOverride* override)
{
    using raycast_test_integrator::info;
    Tarnel::ProfLogger renderScope(m_profData, "RenderTiles");
    m_renderStatus = 0;
    // 1. Nothing to cast without shapes.
    const auto* gpuWorld = dynamic_cast<const WorldGpu*>(world);
    // A world without shapes is no failure: the status stays 0 and the output is left untouched,
    // since the clearing comes later.
    if (!gpuWorld || gpuWorld->getShapeUids().getSize() == 0 || !m_device) return;
    if (!camera || !m_geometryCaster)
    {
        fail("no camera or geometry caster", kStatusOutOfMemory);
        return;
    }
    // This is where allocation failures from the constructor become visible.
    if (!buffersReady())
    {
        fail("a ray buffer has no memory", kStatusOutOfMemory);
        return;
    }
    // The headers must have memory, while the auxiliary buffer is passed on as it is.
    const kvn::BufferBase* headers = gpuWorld->getBuffer(WorldGpu::BUFFER_HEADER);
    const kvn::BufferBase* aux = gpuWorld->getBuffer(WorldGpu::BUFFER_AUX);
    if (!headers || !headers->isAllocated())
    {
        fail("the world's headers have no memory", kStatusOutOfMemory);
        return;
    }
    // A negative count becomes zero. A batch over the limit is logged and cut, and the tiles past
    // the limit are not rendered in this call.
    const int32_t tileCount = std::clamp(count, 0, kMaxTiles);
    if (count > kMaxTiles) LogWriter::getInstance().print(LOG_ERROR, "gpuraycasttest: batch cut to 256 tiles\n");
    const int32_t rays = tileCount * kTilePixels;

    // 2. The out-of-core caster times its own stages.
    if (RayCastOoc* ooc = raycast_test_integrator::oocCaster(m_geometryCaster.get())) ooc->setProfiler(m_profData);

    // 3. A pass starts from empty occlusion results and output; the index
    // list is emptied too, so that slots outside the frame, which the ray
    // generation skips, never name a ray.
    {
        Tarnel::ProfLogger scope(m_profData, "Clear");
        m_device->clear(&m_rayData);
        m_device->clear(&m_tileOutput);
        const uint32_t none = TN_INVALID_IDX;
        m_device->fill(&m_rayIndices, &none, int32_t(sizeof(uint32_t)));
    }
    // 4. Tile origins, and the sample counters an override sets.
    if (tileCount > 0 && !uploadTileOrigins(tiles, tileCount))
    {
        fail("the tile origins cannot be copied", kStatusOutOfMemory);
        return;
    }
    if (override && override->m_override != -1)
    {
        // -1 means no override. Any other value goes into every counter, so an override of 5
        // starts all of them at 5; without one this step leaves the counters alone.
        const uint32_t value = uint32_t(override->m_override);
        m_device->fill(&m_sampleCounters, &value, int32_t(sizeof(value)));
    }
    // An empty batch stops only here, after the output has been cleared and an override applied.
    if (rays == 0) return;

    const CameraDataType& data = camera->getData();
    const uint32_t cameraUid = uint32_t(camera->getXformId());
    const int32_t tileSize = kTileSize;
    const uint32_t renderMode = uint32_t(options.m_renderMode);
    float ms = 0.f;
    // Launches one work item per slot of the batch and turns a nonzero status into the render
    // status. The final kernel of each branch ignores the result because nothing follows it.
    auto run = [&](const char* name, kvn::Launcher& launcher) {
        const int32_t status = launcher.launch2D(rays, 1, kGroupSize, 1, nullptr, ms);
        if (status == 0) return true;
        char what[96];
        std::snprintf(what, sizeof(what), "%s cannot be launched", name);
        fail(what, status);
        return false;
    };

    // 5. One camera ray per in-frame pixel.
    {
        Tarnel::ProfLogger scope(m_profData, "RayGen");
        const kvn::Kernel* k = kernel("PrimaryRayGenKernel");
        if (!k) return;
        // Buffers first, then constants, both in the kernel's parameter order. The index list and
        // the rays written here are the input of the primary cast.
        const kvn::BufferInfo b[] = {info(&m_cameraBuffer), info(headers),      info(&m_tileOrigins),
                                     info(&m_sampleCounters), info(&m_rayIndices), info(&m_rays),
                                     info(&m_rayCounter)};
        kvn::Launcher l(m_device, k);
        l.setBuffers(b, int32_t(std::size(b)));
        l.setConst(cameraUid);
        l.setConst(data.m_far);
        l.setConst(tileSize);
        l.setConst(tileCount);
        l.setConst(frameBufferSize);
        l.setConst(targetSize);
        if (!run("PrimaryRayGenKernel", l)) return;
    }
    // 6. The primary cast.
    castRays(rays, data.m_shutterInterval, renderMode, raycast_test_integrator::asChars(headers),
             raycast_test_integrator::asChars(aux));
    const kvn::BufferBase* shading = m_shadingData->getBuffer();

    // 7. First-hit, debug and partial-illumination modes show the hit.
    if (options.m_renderMode < kRenderModeAll)
    {
        Tarnel::ProfLogger scope(m_profData, "Fill");
        const kvn::Kernel* k = kernel("FillKernel");
        if (!k) return;
        const kvn::BufferInfo b[] = {info(&m_tileOrigins), info(shading), info(&m_tileOutput)};
        kvn::Launcher l(m_device, k);
        l.setBuffers(b, int32_t(std::size(b)));
        l.setConst(tileSize);
        l.setConst(tileCount);
        l.setConst(frameBufferSize);
        l.setConst(targetSize);
        run("FillKernel", l);
        return;
    }

    // 8. Every other mode: one occlusion ray per hit.
    {
        Tarnel::ProfLogger scope(m_profData, "SampleAoRay");
        const kvn::Kernel* k = kernel("SampleAoRayKernel");
        if (!k) return;
        // The counter was bound to the camera ray kernel and the first cast, so it is emptied
        // before the occlusion rays are made.
        m_device->clear(&m_rayCounter);
        const kvn::BufferInfo b[] = {info(&m_tileOrigins), info(&m_sampleCounters), info(shading),
                                     info(&m_rayIndices),  info(&m_rays),           info(&m_rayCounter),
                                     info(&m_rayData)};
        kvn::Launcher l(m_device, k);
        l.setBuffers(b, int32_t(std::size(b)));
        l.setConst(tileSize);
        l.setConst(frameBufferSize);
        l.setConst(targetSize);
        // The length and the epsilon come from the options, so they can change between passes
        // without a new compilation.
        l.setConst(options.m_aoRayLength);
        l.setConst(options.m_rayCastEpsilon);
        if (!run("SampleAoRayKernel", l)) return;
    }
    // The second cast uses the same slots, so an occlusion ray stays within the batch size of the
    // camera rays it follows from.
    castRays(rays, data.m_shutterInterval, renderMode, raycast_test_integrator::asChars(headers),
             raycast_test_integrator::asChars(aux));
    {
        Tarnel::ProfLogger scope(m_profData, "FillAo");
        const kvn::Kernel* k = kernel("FillAoKernel");
        if (!k) return;
        // Joins the first hits with the occlusion results, which is why it has to come after the
        // second cast. If it cannot be launched, the tile output stays as the clear at the start
        // of the pass left it.
        const kvn::BufferInfo b[] = {info(&m_tileOrigins), info(shading),    info(&m_rayIndices),
                                     info(&m_rays),        info(&m_rayData), info(&m_tileOutput)};
        kvn::Launcher l(m_device, k);
        l.setBuffers(b, int32_t(std::size(b)));
        l.setConst(tileSize);
        run("FillAoKernel", l);
    }
}
} // namespace TarnelNext
