// The "gpudebug" preview: PrimaryRayGenKernel of the debug program over the
// batch's pixels, which traces each pixel's path with private state and
// writes it into the tile output (tile i at pixel offset i x 256).
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"

#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Core/Camera.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelTypes.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "RayCast/RayCastBase.h"
#include "RayCast/RayCastSimple.h"

#include <Profiling/ProfLogger.h>

#include <kvn/Device.h>
#include <kvn/Launcher.h>

#include <algorithm>
#include <string>
#include <vector>

namespace TarnelNext
{
namespace
{
// The preview's shading: every surface is one grey diffuse closure (the
// program has no material data to run). It stands first in the program so
// the debug texts see it.
constexpr const char* kPreviewShading =
    "#ifndef MAX_CLOSURES\n"
    "#define MAX_CLOSURES 6\n"
    "#endif\n"
    "#define TNN_EXECUTE_SHADER_EXEC do { \\\n"
    "    ClosureParams* c_ = &closuresOut[0]; \\\n"
    "    u32* w_ = (u32*)c_; \\\n"
    "    for (int k_ = 0; k_ < (int)(sizeof(ClosureParams) / 4); ++k_) w_[k_] = 0u; \\\n"
    "    c_->m_n = encodeDir32(inputs.m_ns); \\\n"
    "    c_->m_nClosures = 1; \\\n"
    "    storeHalf(1.f, &c_->m_pdf); \\\n"
    "    c_->m_type = NODE_CLOSURE_DIFFUSE; \\\n"
    "    c_->m_coeffxyz = encodeRgb(make_float4(0.5f, 0.5f, 0.5f, 0.f)); \\\n"
    "    nClosuresOut = 1; (void)materialIdx; } while (0)\n";

constexpr int64_t kPreviewShaderInputBytes = 192;
// The statuses of a preview batch that cannot render (those of the diffuse
// preview).
constexpr int32_t kPreviewOutOfMemory = -3;
constexpr int32_t kPreviewKernelNotBuilt = -11;
static_assert(sizeof(ShaderInputs) == kPreviewShaderInputBytes);
} // namespace

void IntegratorGpuDebug::renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize,
                                     int2 frameBufferSize, int2* tiles, int count, const Options& options,
                                     const OptionOverride*)
{
    Tarnel::ProfLogger scope(m_profData, "RenderTiles");
    m_previewStatus = 0;
    // 1. Nothing without shapes or tiles.
    if (m_idCounts[ID_SHAPES] <= 0 || count <= 0 || !tiles || !m_device) return;
    // 2. The AO mode's definition stays for later calls.
    if (options.m_renderMode == kRenderModeAo) m_compileOptions.addDefinition("TEST_AO=1");

    const auto* gpuWorld = dynamic_cast<const WorldGpu*>(world);
    // The program traverses the two-level caster's tree itself.
    const auto* caster = dynamic_cast<const RayCastSimple*>(m_geometryCaster.get());
    if (!gpuWorld || !caster || !camera) return;
    const int tileCount = std::min(count, kMaxTiles);
    const int64_t pixels = int64_t(tileCount) * kTilePixels;
    if (m_previewShaderInputs.getByteSize() < pixels * kPreviewShaderInputBytes)
        m_previewShaderInputs.grow(pixels * kPreviewShaderInputBytes, false);

    // 3. Every buffer of the integrator and the caster must hold memory: one
    // the device refused is never bound. The world's texture and auxiliary
    // pools are empty in a scene without textures or per-shape data, and
    // the kernel then never reads them (they are bound as null).
    const kvn::BufferBase* world0 = gpuWorld->getBuffer(WorldGpu::BUFFER_HEADER);
    const kvn::BufferBase* world1 = gpuWorld->getBuffer(WorldGpu::BUFFER_TEXTURE_HEADER);
    const kvn::BufferBase* world5 = gpuWorld->getBuffer(WorldGpu::BUFFER_TEXTURE_DATA);
    const kvn::BufferBase* world8 = gpuWorld->getBuffer(WorldGpu::BUFFER_AUX);
    const kvn::BufferBase* bvh = caster->getBuffer(RayCastBase::BUFFER_BVH);
    const kvn::BufferBase* faces = caster->getBuffer(RayCastBase::BUFFER_FACE);
    const kvn::BufferBase* vertices = caster->getBuffer(RayCastBase::BUFFER_VTX);
    // A kind without ids binds the shape list in its place.
    auto ids = [this](IdList list) -> const kvn::BufferBase* {
        return m_idCounts[list] > 0 ? &m_idBuffers[list] : &m_idBuffers[ID_SHAPES];
    };
    const kvn::BufferBase* buffers[] = {&m_cameraBuffer, world0, world1, bvh, faces, vertices, world8, world5,
                                        &m_tileOrigins, ids(ID_SHAPES), ids(ID_LIGHTS), ids(ID_DIRECTIONAL_LIGHTS),
                                        ids(ID_ENVIRONMENT_LIGHTS), &m_sampleCounters, &m_previewShaderInputs,
                                        &m_tileOutput,
                                        // The preview's fixed shading reads no material data: the
                                        // camera record stands in for both material buffers.
                                        &m_cameraBuffer, &m_cameraBuffer};
    constexpr int kBufferCount = int(sizeof(buffers) / sizeof(buffers[0]));
    static_assert(kBufferCount == 18);
    auto optional = [&](int i) { return buffers[i] == world1 || buffers[i] == world5 || buffers[i] == world8; };
    for (int i = 0; i < kBufferCount; ++i)
        if (!optional(i) && (!buffers[i] || !buffers[i]->isAllocated()))
        {
            LogWriter::getInstance().print(LOG_ERROR, "gpudebug: buffer %d of the preview has no memory\n", i);
            m_previewStatus = kPreviewOutOfMemory;
            return;
        }
    if (!uploadTileOrigins(tiles, tileCount))
    {
        m_previewStatus = kPreviewOutOfMemory;
        return;
    }

    const std::string optionText = kvn::CompileOptions::getCompileOptions(m_compileOptions, int32_t(m_device->m_type));
    const std::string path = getSourcePath(ClKernels::programName(ClKernels::Program::PrimaryRayGenDebug));
    const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::PrimaryRayGenDebug);
    std::vector<const char*> texts{kPreviewShading};
    texts.insert(texts.end(), list.m_texts, list.m_texts + list.m_count);
    const char* dependencies[] = {"tmp.h"};
    const kvn::Kernel* kernel = m_device->getKernel(path.c_str(), "PrimaryRayGenKernel", optionText.c_str(),
                                                    texts.data(), int32_t(texts.size()), dependencies, 1, true);
    if (!kernel)
    {
        LogWriter::getInstance().print(LOG_ERROR, "gpudebug: PrimaryRayGenKernel does not build\n");
        m_previewStatus = kPreviewKernelNotBuilt;
        return;
    }

    kvn::BufferInfo infos[kBufferCount];
    for (int i = 0; i < kBufferCount; ++i) infos[i] = kvn::BufferInfo{const_cast<kvn::BufferBase*>(buffers[i]), 0};
    const TransformNode* sampler = m_lightSamplerNode.get();
    // The environment list always has its override slots; the kernel reads
    // the first as a header index, so a list whose first slot is empty (-1)
    // counts as none.
    const int32_t envCount = m_firstEnvironmentLight >= 0 ? m_idCounts[ID_ENVIRONMENT_LIGHTS] : 0;
    // The preview builds no light tree: without the sampler's node the
    // kernel samples no light (it would read the node's header).
    const int32_t lightCount = sampler ? m_idCounts[ID_LIGHTS] : 0;
    const int32_t constantsInt[4] = {m_idCounts[ID_SHAPES], lightCount, m_idCounts[ID_DIRECTIONAL_LIGHTS], envCount};
    const uint32_t lightSamplerUid = sampler ? uint32_t(sampler->getXformId()) : TN_INVALID_IDX;
    const uint32_t bvhRoot = caster->getBvhRootOffset();
    const uint32_t cameraUid = uint32_t(camera->getXformId());
    const int32_t tileSize = kTileSize;
    const int32_t renderMode = options.m_renderMode;
    const int32_t maxRayDepth = options.m_maxrecursion;

    kvn::Launcher launcher(m_device, kernel);
    launcher.setBuffers(infos, kBufferCount);
    for (int32_t v : constantsInt) launcher.setConst(v);
    launcher.setConst(lightSamplerUid);
    launcher.setConst(bvhRoot);
    launcher.setConst(cameraUid);
    launcher.setConst(tileSize);
    launcher.setConst(frameBufferSize);
    launcher.setConst(targetSize);
    launcher.setConst(renderMode);
    launcher.setConst(maxRayDepth);
    float ms = 0.f;
    if (const int32_t status = launcher.launch2D(int32_t(pixels), 1, kGroupSize, 1, nullptr, ms))
    {
        LogWriter::getInstance().print(LOG_ERROR, "gpudebug: PrimaryRayGenKernel cannot be launched\n");
        m_previewStatus = status;
        return;
    }

    // 4. The output channels of the first hits the kernel stored.
    prepareBufferSets(m_device, options);
    for (const AovFill& fill : getAovFills(options))
    {
        const kvn::Kernel* fillKernel = m_device->getKernel(path.c_str(), "FillAovKernel", optionText.c_str(),
                                                            texts.data(), int32_t(texts.size()), dependencies, 1, true);
        if (!fillKernel)
        {
            LogWriter::getInstance().print(LOG_ERROR, "gpudebug: FillAovKernel does not build\n");
            m_previewStatus = kPreviewKernelNotBuilt;
            return;
        }
        const kvn::BufferInfo fillBuffers[] = {{&m_tileOrigins, 0}, {&m_previewShaderInputs, 0}, {fill.m_target, 0}};
        kvn::Launcher l(m_device, fillKernel);
        l.setBuffers(fillBuffers, 3);
        l.setConst(int32_t(fill.m_channel));
        l.setConst(tileSize);
        l.setConst(frameBufferSize);
        if (const int32_t status = l.launch2D(int32_t(pixels), 1, kGroupSize, 1, nullptr, ms))
        {
            LogWriter::getInstance().print(LOG_ERROR, "gpudebug: FillAovKernel cannot be launched\n");
            m_previewStatus = status;
            return;
        }
    }
}
} // namespace TarnelNext
