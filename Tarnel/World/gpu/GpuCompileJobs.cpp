#include "World/gpu/GpuCompileJobs.h"

#include <Base/Error.h>
#include <Profiling/ProfLogger.h>

#include "DataBuffer/DataBuffer.h"
#include "Light/Ibl.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "Texture/TextureBase.h"
#include "World/cpu/RtEmbree.h"
#include "World/gpu/GpuVertexStreams.h"
#include "World/gpu/GpuVolumeCompile.h"
#include "World/gpu/WorldRTGpu.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tarnel
{
namespace
{
constexpr int kJobsNoMemory = 2;

ProfData* jobsProfile(const WorldRTGpu* world) { return world ? world->getProfile() : nullptr; }

// Gives every image-based light of the scene its emissive material index.
void jobsCompileIbls(GraphMaterialSystem& materials, const Scene* scene)
{
    for (LightBase* light : scene->getLights())
    {
        if (!light || light->getLightType() != LIGHT_IBL) continue;
        auto* ibl = static_cast<Ibl*>(light);
        gm::GraphMaterialDesc* desc = nullptr;
        uint32_t index = 0;
        materials.compileIbl(ibl->getTexture(), desc, index);
        ibl->m_shaderIdx = index;
    }
}
} // namespace

void ShapeCompileJob::operator()(WorldRTGpu* world, ShapeBase* shape, MaterialSystemBase* materials,
                                 TextureSystemBase* textures, DataBufferManager* dataBuffers) const
{
    if (!shape || shape->getShapeType() != SHAPE_POLYGON_MESH) return;
    ProfLogger scope(jobsProfile(world), "ShapeCompileJob");
    shape->getRenderMesh(materials, textures, dataBuffers);
}

void MaterialCompileJob::operator()(MaterialSystemBase* materials, const Scene* scene, WorldRTGpu* world,
                                    Array<uint4>* program, Array<gm::GraphMaterialDescCmp>* descriptions,
                                    uint8_t* volumeFlag, uint8_t* aoFlag) const
{
    ProfLogger scope(jobsProfile(world), "MatCompileJob");
    if (world) world->m_opaqueShadows = false;
    auto* graphs = dynamic_cast<GraphMaterialSystem*>(materials);
    if (!graphs || graphs->m_systemType != GraphMaterialSystem::kSystemType || !program || !descriptions) return;
    // The job's own scratch mask: the update asks for the volume compile itself.
    unsigned mask = 0;
    runMaterialCompileSequence(*graphs, scene, world, *program, *descriptions, volumeFlag, aoFlag, mask);
}

void TextureCompileJob::operator()(WorldRTGpu* world, const TextureBase* const* textures, int first, uint32_t step,
                                   uint64_t count) const
{
    ProfLogger scope(jobsProfile(world), "TextureCompileJob");
    if (!textures || first < 0) return;
    const uint64_t stride = step == 0 ? 1 : step;
    for (uint64_t i = static_cast<uint64_t>(first); i < count; i += stride)
        if (textures[i]) const_cast<TextureBase*>(textures[i])->compile();
}

void VtxDataCopyJob::operator()(VtxDataCopyJobData* data) const
{
    if (!data || !data->m_world) return;
    ProfLogger scope(jobsProfile(data->m_world), "VtxDataCopyJob");
    data->m_status = GpuVertexStreams::build(data->m_world, data->m_shapes);
}

void runMaterialCompileSequence(GraphMaterialSystem& materials, const Scene* scene, WorldRTGpu* world,
                                Array<uint4>& program, Array<gm::GraphMaterialDescCmp>& descriptions,
                                uint8_t* volumeFlag, uint8_t* aoFlag, unsigned& mask)
{
    if (scene) jobsCompileIbls(materials, scene);
    Array<DataBuffer*> buffers;
    if (!RtEmbree::collectDataBuffers(scene, buffers))
        ErrorStruct::processError(__FILE__, __LINE__, "0", "data-buffer list cannot grow", kJobsNoMemory);
    resetVolumeIdx(scene, mask);

    bool compileFlag = false;
    unsigned unusedCount = 0;
    const Array<GridBase*> noGrids;
    if (world) world->m_sceneCompilerFlag = 0;
    materials.compile(scene ? scene->getTextureSystem() : nullptr, buffers, program, descriptions, noGrids,
                      compileFlag, unusedCount);
    if (world)
    {
        world->m_sceneCompilerFlag = compileFlag ? 1 : 0;
        world->m_sceneCompilerFlags = scene ? materials.findUsedBrdfs(scene) : 0;
        std::string flags;
        GraphMaterialSystem::getShaderFlags(program, flags);
        GraphMaterialSystem::getSurfaceFrameFlag(program, descriptions, flags);
        const size_t n = flags.size() < sizeof world->m_shaderFlags - 1 ? flags.size() : sizeof world->m_shaderFlags - 1;
        std::memcpy(world->m_shaderFlags, flags.data(), n);
        world->m_shaderFlags[n] = 0;
    }
    if (world)
        world->m_opaqueShadows = std::none_of(descriptions.begin(), descriptions.end(),
                                              [](const gm::GraphMaterialDescCmp& d) { return d.m_hasTransmission != 0; });
    for (const gm::GraphMaterialDescCmp& d : descriptions)
    {
        if (volumeFlag && d.m_volumeNode != 0xFFFFFFFFu) *volumeFlag = 1;
        // A NaN radius counts as one other than 0.
        if (aoFlag && (d.m_aoFalloff != 0.f || d.m_aoFalloffInv != 0.f)) *aoFlag = 1;
    }
}
} // namespace Tarnel
