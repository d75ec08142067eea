/*
 * Renders a batch of tiles with one kernel that follows each pixel's whole path, and prepares the
 * data that kernel reads. The compile methods run first: they leave a geometry caster, a shading
 * switch in text form and a light tree in the world's pool, and renderTiles turns these into
 * compile options, bound buffers and constants. A second kernel then copies the shading records of
 * that launch into the AOV targets. Failures of a pass go through fail, which stores a status that
 * renderTiles resets at its start.
 */
#include "Integrator/IntegratorGpu/IntegratorGpuDiffuse.h"

#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Core/Camera.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelTypes.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorCpu/LightBvh.h"
#include "Integrator/IntegratorCpu/LightExitanceEstimatorBase.h"
#include "Integrator/IntegratorCpu/LightSamplerTree.h"
#include "Material/MaterialSystem.h"
#include "RayCast/RayCastBase.h"
#include "RayCast/RayCastSimple.h"

#include <Base/LightType.h>
#include <Base/NodeType.h>
#include <kvn/DeviceMemManager.h>
#include <kvn/ObjToMemSegment.h>
#include <Profiling/ProfLogger.h>

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>
#include <kvn/Launcher.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

namespace TarnelNext
{
namespace diffuse_integrator
{
// A segment of bytes in the pool, grown once to the smallest multiple of its
// granule that holds its size plus bytes when it is full. Null buffer when
// none can be had.
Tarnel::MemSegment allocateSegment(Tarnel::DeviceMemManager* pool, uint64_t bytes)
{
    Tarnel::MemSegment seg = pool->allocate(bytes, 0);
    if (seg.buffer) return seg;
    // A pool that reports no grow size falls back to the class default, so the division below
    // never divides by zero as long as that default is not zero.
    const uint64_t step = pool->getGrowSize() ? pool->getGrowSize() : Tarnel::DeviceMemManager::kGrowSize;
    const uint64_t need = pool->getMemSize() + bytes;
    // The first test catches a sum that wrapped around, the second keeps need + step - 1 from
    // wrapping in the rounding below. Either way the caller gets the empty segment of the failed
    // first try.
    if (need < pool->getMemSize() || need > std::numeric_limits<uint64_t>::max() - step) return seg;
    // Rounds up to whole steps: with a pool of 100 bytes, a request of 30 and a step of 64, need
    // is 130 and (130 + 63) / 64 * 64 gives 192. The added part alone is at least as large as the
    // request, so free space scattered in the old part does not matter.
    if (pool->resize((need + step - 1) / step * step, true)) seg = pool->allocate(bytes, 0);
    return seg;
}

// Wraps a buffer for a launcher. BufferInfo takes a non-const pointer, hence the cast; a null
// pointer passes through unchanged, which the optional buffers of renderTiles rely on.
kvn::BufferInfo info(const kvn::BufferBase* b)
{
    return kvn::BufferInfo{const_cast<kvn::BufferBase*>(b), 0};
}
} // namespace diffuse_integrator

// Works without a device too: the shading records then stay unallocated, and renderTiles returns
// before it touches them.
IntegratorGpuDiffuse::IntegratorGpuDiffuse(NodeFactory* factory, kvn::Device* device)
    : IntegratorGpuDebug(factory, device), m_materials(device)
{
    createLightSamplerNode();
    // With no ids the switch holds just its default case, so the program has a valid definition
    // even if compileMaterial is never called.
    m_shaderExec = makeShaderExecText(nullptr, 0);
    // A tiny first allocation that ties the buffer to the device; renderTiles grows it to the size
    // of the batch.
    if (m_device)
        m_shaderInputs.allocate(m_device, kInitialShaderInputBytes, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
}

IntegratorGpuDiffuse::~IntegratorGpuDiffuse() = default;

// Logs the message and keeps the status for getRenderStatus. It does not stop the pass: the caller
// has to return by itself.
void IntegratorGpuDiffuse::fail(const char* what, int32_t status)
{
    LogWriter::getInstance().print(LOG_ERROR, "gpudiffuse: %s (%d)\n", what, int(status));
    m_renderStatus = status;
}

void IntegratorGpuDiffuse::compileGeometry(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes)
{
    // A caster that already exists is kept whatever its type, but renderTiles draws only with a
    // RayCastSimple, because the kernel reads that caster's tree buffers directly.
    if (!m_geometryCaster) m_geometryCaster = std::make_unique<RayCastSimple>(m_device);
    m_geometryCaster->compile(m_device, m_nodeFactory, headers, nodes);
}

// For the ids 3, 7, 3 the text is switch(materialIdx){ followed by case(3u), case(7u) and the
// default case. Each case passes its own id on to executeShader as a literal. A null list gives
// the default case alone.
std::string IntegratorGpuDiffuse::makeShaderExecText(const uint32_t* ids, int count)
{
    // The text is one definition of the option string, which the device
    // compilers split at every blank or tab: it is written without any.
    std::string text = "switch(materialIdx){";
    // One case takes fewer than 200 characters even with two ten-digit ids, so snprintf does not
    // cut it. Lengthening the format string means checking this size again, since a cut case would
    // break the whole program.
    char line[320];
    std::vector<uint32_t> seen;
    for (int i = 0; ids && i < count; ++i)
    {
        // A material listed twice gets one case.
        if (std::find(seen.begin(), seen.end(), ids[i]) != seen.end()) continue;
        // C does not allow two equal case labels in one switch, so a repeated id would keep the
        // kernel from building.
        seen.push_back(ids[i]);
        std::snprintf(line, sizeof(line),
                      "case(%uu):nClosuresOut=executeShader(0,gTextureNodeHeaders,gTextureBuffer,gAuxBuffer,"
                      "gMaterialBits,gMaterialHeaders,%uu,0.f,0.5f,&inputs,closuresOut,OOC_TEX_ARG_LIST_NULL);"
                      "break;",
                      ids[i], ids[i]);
        text += line;
    }
    // A hit without a compiled material (a light, an unknown index) gets no
    // closures.
    text += "default:nClosuresOut=0;break;}";
    return text;
}

void IntegratorGpuDiffuse::compileMaterial(MaterialSystem* system, const void** materials, int count,
                                           std::set<const void*>* textures)
{
    // Sorts the handles, collects their textures and writes the dispatch
    // data the switch's cases run.
    m_materials.compile(system, materials, count, textures);
    // The ids are read after the compile call because it reorders the handles in place; read
    // earlier, the cases would come in the unsorted order.
    std::vector<uint32_t> ids;
    for (int i = 0; system && materials && i < count; ++i) ids.push_back(system->getMatId(materials[i]));
    // The new text takes effect at the next renderTiles, which puts it into the option string.
    // Another set of materials therefore asks the device for a differently compiled program.
    m_shaderExec = makeShaderExecText(ids.data(), int(ids.size()));
}

void IntegratorGpuDiffuse::compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes,
                                         MemManager* memory, const WorldBase*)
{
    // 1. The emitter candidates: shapes, sphere and disk lights.
    Tarnel::Array<const TransformNode*> emitters;
    for (const TransformNode* node : nodes)
    {
        if (!node) continue;
        // Every shape counts as a candidate, emitting or not; whether anything emits shows later,
        // when the tree has a hierarchy or none.
        const bool shape = node->getType() == Tarnel::NODE_SHAPE;
        // Directional and environment lights stay out of the tree. They reach the kernel through
        // id lists and counts of their own.
        const bool area = node->getType() == Tarnel::NODE_LIGHT &&
                          (node->getKind() == Tarnel::LIGHT_SPHERE || node->getKind() == Tarnel::LIGHT_DISK);
        if (shape || area) emitters.pushBack(node);
    }
    // 2.
    if (emitters.isEmpty()) return;
    TransformNode* lightNode = getLightSamplerNode();
    if (!lightNode || !headers || !memory || !memory->m_memManager || !memory->m_segments || !m_device) return;
    // The light node's user data words are where the kernel finds the tree. They belong to the
    // headers passed in, so they have to be filled on each call, even when the tree itself is
    // kept.
    u32* words = headers[lightNode->getXformId()].u.m_userData.m_data;

    // 4. Built once per pool: a kept tree's offsets go into the rebuilt
    // headers again.
    if (memory->m_segments->find(lightNode))
    {
        // The saved words stay valid because the segment they point into is still registered under
        // the light node.
        if (m_treeBuilt) std::copy(std::begin(m_treeWords), std::end(m_treeWords), words);
        return;
    }
    // 3. The plain estimator: a face's emission from its material alone.
    LightExitanceEstimatorBase estimator;
    LightSamplerTree tree(&estimator);
    tree.set(emitters.getPtr(), int(emitters.getSize()));
    const LightBvh* bvh = tree.getBvh();
    if (!bvh) return; // nothing emits

    // 5. One segment: nodes, light offsets, bit trails.
    const uint64_t nodeBytes = kTreeNodeBytes * bvh->getNodes().getSize();
    const uint64_t offsetBytes = kTreeWordBytes * tree.getLightOffsets().getSize();
    const uint64_t trailBytes = kTreeWordBytes * tree.getBittrails().getSize();
    const uint64_t bytes = nodeBytes + offsetBytes + trailBytes;
    Tarnel::DeviceMemManager* pool = memory->m_memManager;
    Tarnel::MemSegment seg = diffuse_integrator::allocateSegment(pool, bytes);
    // Testing the end of the segment covers all four header words, the last of which points just
    // past the tree, so the narrowing casts further down lose nothing.
    if (!seg.buffer || seg.offset + seg.size > uint64_t(UINT32_MAX))
    {
        // Header words hold 32-bit offsets.
        if (seg.buffer) pool->free(seg);
        // The segment has no owner yet at this point, so it was handed back to the pool directly.
        // The pass can still run: without a tree the kernel gets a light count of zero.
        LogWriter::getInstance().print(LOG_ERROR, "gpudiffuse: the light tree does not fit the pool\n");
        return;
    }
    lightNode->addCallback(memory->m_segments);
    // This entry is what the lookup at the start of the method finds on the next call, and it is
    // what keeps the tree from being built twice.
    memory->m_segments->add(lightNode, seg);
    // Positions are relative to the segment, and the pool offset is added here. Empty parts are
    // skipped, so no zero-length copy is sent.
    const auto upload = [&](uint64_t at, const void* data, uint64_t size) {
        if (size > 0 && data)
            m_device->copyH2D(seg.buffer, data, int64_t(size), int64_t(seg.offset + at), nullptr);
    };
    upload(0, bvh->getNodes().getPtr(), nodeBytes);
    upload(nodeBytes, tree.getLightOffsets().getPtr(), offsetBytes);
    upload(nodeBytes + offsetBytes, tree.getBittrails().getPtr(), trailBytes);

    // 6. The four offsets into the light node's header.
    m_treeWords[0] = u32(seg.offset);
    m_treeWords[1] = u32(seg.offset + nodeBytes);
    m_treeWords[2] = u32(seg.offset + nodeBytes + offsetBytes);
    m_treeWords[3] = u32(seg.offset + bytes);
    m_treeBuilt = true;
    std::copy(std::begin(m_treeWords), std::end(m_treeWords), words);
    // The copies read from arrays owned by the local tree, so the device has to finish with them
    // before the tree is destroyed at the end of this method.
    kvn::DeviceUtils::waitForCompletion(m_device);
}

void IntegratorGpuDiffuse::renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize,
                                       int2 frameBufferSize, int2* tiles, int count, const Options& options,
                                       const OptionOverride*)
{
    using diffuse_integrator::info;
    Tarnel::ProfLogger renderScope(m_profData, "RenderTiles");
    // Cleared before the early returns, so a pass with nothing to draw reports success and not the
    // failure of an earlier one.
    m_renderStatus = 0;
    // 1. Nothing without shapes.
    const auto* gpuWorld = dynamic_cast<const WorldGpu*>(world);
    if (!gpuWorld || gpuWorld->getShapeUids().getSize() == 0 || !m_device || !camera) return;
    // A negative count becomes zero and a larger batch is cut to kMaxTiles; tiles beyond the limit
    // are not rendered by this call.
    const int32_t tileCount = std::clamp(count, 0, kMaxTiles);
    if (tileCount == 0 || !tiles) return;
    // Widened to 64 bits before multiplying, because the byte size computed from it next is 192
    // times larger.
    const int64_t pixels = int64_t(tileCount) * kTilePixels;

    // 2. One shading record per pixel of the batch (grown only).
    if (m_shaderInputs.getByteSize() < pixels * kShaderInputBytes || !m_shaderInputs.isAllocated())
    {
        // A buffer that never got a device is first tied to one with a size of zero, so that grow
        // has a device to allocate from.
        if (!m_shaderInputs.m_device)
            m_shaderInputs.allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        if (!m_shaderInputs.grow(pixels * kShaderInputBytes, false))
        {
            fail("the shading records have no memory", kStatusOutOfMemory);
            return;
        }
    }
    // 3. The program traverses the two-level caster's tree.
    const auto* caster = dynamic_cast<const RayCastSimple*>(m_geometryCaster.get());
    if (!caster) return;

    // 4. The shading switch and the material definitions.
    kvn::CompileOptions compile = m_compileOptions;
    if (m_materials.hasMaterialX()) compile.addDefinition("ENABLE_MATX=1");
    compile.addDefinition("MAX_CLOSURES=" + std::to_string(kMaxClosures));
    compile.addDefinition("CUSTOM_TEXTURE_DECLARATION=" + m_materials.getCustomTextureDeclaration());
    compile.addDefinition("CUSTOM_TEXTURE_CALL=" + m_materials.getCustomTextureCall());
    compile.addDefinition("TNN_EXECUTE_SHADER_EXEC=" + m_shaderExec);
    m_passOptions = kvn::CompileOptions::getCompileOptions(compile, int32_t(m_device->m_type));

    // The order is the kernel's parameter order, and the optional test and the failure message
    // below use the same positions, so an insertion has to be carried through to both. An empty
    // light list is replaced by the shape list, which has memory; the kernel is told a count of
    // zero and has no entry to read from it.
    const kvn::BufferBase* buffers[] = {&m_cameraBuffer,
                                        gpuWorld->getBuffer(WorldGpu::BUFFER_HEADER),
                                        gpuWorld->getBuffer(WorldGpu::BUFFER_TEXTURE_HEADER),
                                        caster->getBuffer(RayCastBase::BUFFER_BVH),
                                        caster->getBuffer(RayCastBase::BUFFER_FACE),
                                        caster->getBuffer(RayCastBase::BUFFER_VTX),
                                        gpuWorld->getBuffer(WorldGpu::BUFFER_AUX),
                                        gpuWorld->getBuffer(WorldGpu::BUFFER_TEXTURE_DATA),
                                        &m_tileOrigins,
                                        &m_idBuffers[ID_SHAPES],
                                        m_idCounts[ID_LIGHTS] > 0 ? &m_idBuffers[ID_LIGHTS] : &m_idBuffers[ID_SHAPES],
                                        m_idCounts[ID_DIRECTIONAL_LIGHTS] > 0 ? &m_idBuffers[ID_DIRECTIONAL_LIGHTS]
                                                                              : &m_idBuffers[ID_SHAPES],
                                        m_idCounts[ID_ENVIRONMENT_LIGHTS] > 0 ? &m_idBuffers[ID_ENVIRONMENT_LIGHTS]
                                                                              : &m_idBuffers[ID_SHAPES],
                                        &m_sampleCounters,
                                        &m_shaderInputs,
                                        &m_tileOutput,
                                        &m_materials.getMaterialBits(),
                                        &m_materials.getMaterialHeaders()};
    constexpr int kBufferCount = int(std::size(buffers));
    // The world's texture and auxiliary pools may be empty in a scene that
    // has no textures or per-shape data; the kernel then reads none of them.
    const auto optional = [](int i) { return i == 2 || i == 6 || i == 7; };
    for (int i = 0; i < kBufferCount; ++i)
        if (!optional(i) && (!buffers[i] || !buffers[i]->isAllocated()))
        {
            // The number is the position in the list above, counted from zero: buffer 8 is the
            // tile origins, buffer 14 the shading records.
            char what[80];
            std::snprintf(what, sizeof(what), "buffer %d of the pass has no memory", i);
            fail(what, kStatusOutOfMemory);
            return;
        }
    // 5.
    if (!uploadTileOrigins(tiles, tileCount))
    {
        fail("the tile origins cannot be copied", kStatusOutOfMemory);
        return;
    }

    const std::string path = getSourcePath(ClKernels::programName(ClKernels::Program::PrimaryRayGenDebug));
    const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::PrimaryRayGenDebug);
    // Both kernels come from the same program and options. A failed build is reported here, so
    // callers just test for null and return.
    const auto kernel = [&](const char* name) {
        const kvn::Kernel* k = m_device->getKernel(path.c_str(), name, m_passOptions.c_str(), list.m_texts,
                                                   list.m_count, nullptr, 0, true);
        if (!k)
        {
            char what[96];
            std::snprintf(what, sizeof(what), "%s does not build", name);
            fail(what, kStatusKernelNotBuilt);
        }
        return k;
    };
    float ms = 0.f;
    // Launches one work item per pixel of the batch in a single row. A nonzero launch status is
    // stored as the render status.
    const auto run = [&](const char* name, kvn::Launcher& launcher) {
        const int32_t status = launcher.launch2D(int32_t(pixels), 1, kGroupSize, 1, nullptr, ms);
        if (status == 0) return true;
        char what[96];
        std::snprintf(what, sizeof(what), "%s cannot be launched", name);
        fail(what, status);
        return false;
    };

    // 6. The whole path of every pixel.
    {
        Tarnel::ProfLogger scope(m_profData, "PrimaryRayGen");
        const kvn::Kernel* k = kernel("PrimaryRayGenKernel");
        if (!k) return;
        kvn::BufferInfo infos[kBufferCount];
        for (int i = 0; i < kBufferCount; ++i) infos[i] = info(buffers[i]);
        // The environment list keeps its override slots; one whose first slot
        // is empty counts as none. Without a light tree the lights are not
        // sampled.
        const int32_t envCount = m_firstEnvironmentLight >= 0 ? m_idCounts[ID_ENVIRONMENT_LIGHTS] : 0;
        const int32_t lightCount = m_treeBuilt ? m_idCounts[ID_LIGHTS] : 0;
        // Zero stands for no tree here, and the light count is zero in the same case.
        const uint32_t samplerUid = m_treeBuilt ? uint32_t(getLightSamplerNode()->getXformId()) : 0u;
        kvn::Launcher l(m_device, k);
        l.setBuffers(infos, kBufferCount);
        // The constants follow the buffers in the kernel's parameter order, and the casts pin the
        // scalar ones to 32 bits. Reordering these calls or dropping a cast would shift what the
        // kernel reads.
        l.setConst(int32_t(m_idCounts[ID_SHAPES]));
        l.setConst(lightCount);
        l.setConst(int32_t(m_idCounts[ID_DIRECTIONAL_LIGHTS]));
        l.setConst(envCount);
        l.setConst(samplerUid);
        l.setConst(uint32_t(caster->getBvhRootOffset()));
        l.setConst(uint32_t(camera->getXformId()));
        l.setConst(int32_t(kTileSize));
        l.setConst(frameBufferSize);
        l.setConst(targetSize);
        l.setConst(int32_t(options.m_renderMode));
        l.setConst(int32_t(options.m_maxrecursion));
        if (!run("PrimaryRayGenKernel", l)) return;
    }

    // 7. The first hits into every AOV of the options, in list order.
    prepareBufferSets(m_device, options);
    Tarnel::ProfLogger scope(m_profData, "FillAov");
    for (const AovFill& fill : getAovFills(options))
    {
        const kvn::Kernel* k = kernel("FillAovKernel");
        if (!k) return;
        // Each AOV uses the same kernel and inputs; just the target buffer and the channel change.
        // If one fill fails, the AOVs before it are already written and the rest are skipped.
        const kvn::BufferInfo b[] = {info(&m_tileOrigins), info(&m_shaderInputs), info(fill.m_target)};
        kvn::Launcher l(m_device, k);
        l.setBuffers(b, int32_t(std::size(b)));
        l.setConst(int32_t(fill.m_channel));
        l.setConst(int32_t(kTileSize));
        l.setConst(frameBufferSize);
        if (!run("FillAovKernel", l)) return;
    }
}

} // namespace TarnelNext
