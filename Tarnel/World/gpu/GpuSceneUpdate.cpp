// The GPU scene compiler: WorldRTGpuFactory::hasChanged brings the device data
// of a single-device GPU world up to date with its scene. Each bit of the
// change mask selects one step; steps whose bits are clear are skipped, so a
// camera move costs next to nothing, a transform change refits the tree and
// patches the shape records in place, and a material edit leaves the
// geometry alone.
#include "World/gpu/WorldRTGpuFactory.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>
#include <Profiling/ProfLogger.h>

#include "Camera/Camera.h"
#include "DataBuffer/DataBufferManager.h"
#include "Light/LightBase.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "ClKernels/Brdf.h"
#include "World/gpu/AreaLightRegistration.h"
#include "World/gpu/GpuCompileJobs.h"
#include "World/gpu/GpuDataTables.h"
#include "World/gpu/GpuSceneInfo.h"
#include "World/gpu/GpuTextureUpload.h"
#include "World/gpu/MappedDeviceBuffer.h"
#include "World/gpu/SceneBufferAllocation.h"
#include "World/gpu/WorldRTGpu.h"
#include "World/gpu/WorldRTGpuFactoryImpl.h"

#include <chrono>
#include <memory>

namespace Tarnel
{
namespace
{
using GsuClock = std::chrono::steady_clock;

// Shapes with this many elements or more never hold the camera's medium.
constexpr int kGsuMediumShapeElementLimit = 20;
constexpr uint32_t kGsuVisibilityMask = 0xFFFF;
// Compared with a material system's m_systemType. The material step casts to GraphMaterialSystem
// after this match, and the camera medium is looked up for this type alone.
constexpr uint32_t kGsuGraphSystem = 2;
// Scene buffers of the update: faces, shape records, material words and
// descriptions, volume records.
constexpr int kGsuFaces = 4;
// These indices agree with SceneOffsetIdx (4 faces, 5 shape records, 6 material words, 7
// descriptions). The full upload counts up from kGsuFaces, so they have to stay consecutive.
constexpr int kGsuShapeRecords = 5;
constexpr int kGsuMaterialWords = 6;
constexpr int kGsuMaterialDescs = 7;
// Initial extent of the light archive; it grows as lights are written.
constexpr unsigned long long kGsuLightArchiveExtent = 65536;

float gsuMsSince(GsuClock::time_point start)
{
    return std::chrono::duration<float, std::milli>(GsuClock::now() - start).count();
}

// Runs the jobs on the pool (n threads woken) or, without one, in place.
template <typename F, typename... Args>
void gsuRunOne(ThreadPool* pool, Args... args)
{
    // The job also runs here when the pool is in single-thread mode, so callers get the same
    // result either way: the work is done on return.
    if (!pool || pool->isSingleThreadMode())
    {
        F{}(args...);
        return;
    }
    pool->pushBack(makeJob<F>(args...), ThreadPool::kAnyQueue);
    pool->start(1);
    // Callers pass pointers to their own local variables, so this must not return while the job is
    // still running.
    pool->waitForCompletion();
}

// A whole scene buffer mapped into host memory for the length of a step.
class GsuMapped : public MappedDeviceBuffer
{
public:
    // The scene buffer must already exist, since its size is read here. That holds once a full
    // compile has set the buffers.
    GsuMapped(WorldRTGpu* world, int index)
        : MappedDeviceBuffer(world->getDevice(), world->getSceneBuffer(index), world->getSceneBuffer(index)->getByteSize())
    {
    }
};

// Step 2: the shapes that take part, in consistent order, with polygon
// meshes replaced by their render meshes (built in parallel first).
void gsuGatherShapes(const Scene* scene, WorldRTGpu* world, Array<ShapeBase*>& shapes)
{
    ProfLogger scope(world->getProfile(), "GetShapes");
    Array<ShapeBase*> scratch;
    // The order matters beyond this function: the transform step pairs shape i of the finished
    // list with shape record i on the device.
    scene->getShapeInConsistentOrder(scratch);
    MaterialSystemBase* materials = scene->getMaterialSystem();
    TextureSystemBase* textures = scene->getTextureSystem();
    DataBufferManager* buffers = scene->getDataBufferManager();
    ProfLogger pushScope(world->getProfile(), "PushBack");
    {
        ProfLogger compileScope(world->getProfile(), "ShapeCompile");
        ThreadPool* pool = scene->getThreadPool();
        const bool inPlace = !pool || pool->isSingleThreadMode();
        for (ShapeBase* shape : scratch)
        {
            // The first pass builds render meshes and lists nothing. Jobs may finish in any order,
            // and the second pass then walks scratch serially, so the list order does not depend
            // on the threads.
            if (!shape || shape->getNElements() == 0 || shape->getShapeType() != SHAPE_POLYGON_MESH) continue;
            if (inPlace)
                ShapeCompileJob{}(world, shape, materials, textures, buffers);
            else
                pool->pushBack(makeJob<ShapeCompileJob>(world, shape, materials, textures, buffers),
                               ThreadPool::kAnyQueue);
        }
        if (!inPlace)
        {
            pool->start(pool->getNumThreads());
            // The second pass asks for the render meshes that these jobs build, so they have to be
            // complete by then.
            pool->waitForCompletion();
        }
    }
    // Used to look up the parents of instances: an instance whose parent is not in the scene's own
    // set is left out of the list.
    const std::set<ShapeBase*>& members = scene->getShapes();
    for (ShapeBase* shape : scratch)
    {
        if (!shape || shape->getNElements() == 0) continue;
        ShapeBase* listed = shape;
        if (shape->getShapeType() == SHAPE_POLYGON_MESH)
            listed = const_cast<ShapeBase*>(shape->getRenderMesh(materials, textures, buffers));
        else if (shape->getShapeType() == SHAPE_INSTANCE &&
                 !members.count(const_cast<ShapeBase*>(shape->getParent())))
            continue;
        // A polygon mesh without a render mesh comes back null and is dropped, so the list holds
        // no null entries.
        if (listed && !shapes.pushBack(listed))
            ErrorStruct::processError(__FILE__, __LINE__, "0", "shape list cannot grow",
                                      WorldRTGpuFactory::kAllocationFailed);
    }
}

// Step 5.3: whether a moved shape carries area lights.
bool gsuCarriesLights(const ShapeBase& shape, const MaterialSystemBase* materials)
{
    // With materials per face, the search stops at the first element that has a light index.
    // Otherwise one material covers the shape, and asking whether it is emissive is enough. A
    // shape without per-face materials and without a material system counts as unlit.
    if (shape.hasPerFaceMaterial())
    {
        if (shape.getShapeType() == SHAPE_CURVE) return false;
        for (int j = 0; j < shape.getNElements(); ++j)
        {
            if (shape.getElement(j) && shape.getElementLight(j) != Face::kNone) return true;
        }
        return false;
    }
    return materials && materials->hasEmissive(shape.getMaterial(0));
}

// Position of node in the light list, -1 when absent.
int32_t gsuLightIndex(const Array<LightBase*>& lights, const Node* node)
{
    // The null test comes first, so a missing environment or background light gives -1, the same
    // value as a light that is not in the list.
    if (!node) return -1;
    for (uint64_t i = 0; i < lights.getSize(); ++i)
        if (static_cast<const Node*>(lights[i]) == node) return static_cast<int32_t>(i);
    return -1;
}

// Step 12: the light tables. Returns whether every buffer could be had.
bool gsuCompileLights(const Scene* scene, WorldRTGpu* world)
{
    ProfLogger scope(world->getProfile(), "Light");
    // Clears the slots to -1, meaning no such light, before they are looked up again, because
    // light positions may have changed since the last update.
    for (int slot = WorldRTGpu::INDEX_ENV_BASE; slot <= WorldRTGpu::INDEX_BACKGROUND_LIGHT; ++slot)
        world->m_sceneIndices[slot] = -1;
    world->m_sceneIndexList.clear();
    WorldRTGpuFactoryImpl::ArchiveWriterWOffset archive(kGsuLightArchiveExtent);

    const Array<LightBase*>& lights = scene->getLights();
    const Node* baseEnv = scene->getEnvLight(static_cast<uint32_t>(-1));
    for (uint64_t i = 0; i < lights.getSize(); ++i)
        if (lights[i]->getLightType() == LIGHT_DIRECTIONAL && !world->m_sceneIndexList.pushBack(static_cast<int>(i)))
            ErrorStruct::processError(__FILE__, __LINE__, "0", "light index list cannot grow",
                                      WorldRTGpuFactory::kAllocationFailed);
    Array<int> sampled;
    // The cast gives null when there is no base environment light. No environmental light is
    // sampled explicitly in that case.
    GpuDataTables::collectSampledLights(lights, dynamic_cast<const LightBase*>(baseEnv), sampled);

    world->m_sceneIndices[WorldRTGpu::INDEX_BACKGROUND_LIGHT] = gsuLightIndex(lights, scene->getBackground());
    world->m_sceneIndices[WorldRTGpu::INDEX_ENV_BASE] = gsuLightIndex(lights, baseEnv);
    world->m_sceneIndices[WorldRTGpu::INDEX_ENV_REFLECT] = gsuLightIndex(lights, scene->getEnvLight(BRDF_REFLECT));
    world->m_sceneIndices[WorldRTGpu::INDEX_ENV_REFRACT] = gsuLightIndex(lights, scene->getEnvLight(BRDF_REFRACT));
    world->m_sceneIndices[WorldRTGpu::INDEX_ENV_TRANSPARENT] =
        gsuLightIndex(lights, scene->getEnvLight(BRDF_TRANSPARENT));

    Array<int2> headers;
    if (!lights.isEmpty())
    {
        {
            ProfLogger compileScope(world->getProfile(), "lCompile");
            // The lights are compiled in a loop of their own, so serialization starts after the
            // last one is done.
            for (LightBase* light : lights) light->compile(scene->getThreadPool());
        }
        ProfLogger serializeScope(world->getProfile(), "Serialize");
        GpuDataTables::serializeLights(lights, scene->getTextureSystem(), archive, headers);
    }
    int status;
    {
        ProfLogger writeScope(world->getProfile(), "write");
        status = GpuDataTables::uploadLights(world, headers, sampled, archive);
    }
    // Counted from the host archive rather than from the device copy, so the number is right for
    // these lights even when the upload reported a failure.
    world->m_portalLightCount = GpuDataTables::countPortalRecords(headers, archive);
    world->waitForCompletion();
    world->hasLightChanged();
    return status == GpuDataTables::kOk;
}

// The constant closure table of the compiled materials, replacing the
// world's; no table (every program runs) without a qualifying material.
void gsuUploadConstantClosures(WorldRTGpu* world, const Array<uint4>& program,
                               const Array<gm::GraphMaterialDescCmp>& descriptions)
{
    Array<gm::ConstantClosureEntry> table;
    GraphMaterialSystem::getConstantClosureTable(program, descriptions, table);
    // The old table goes first. If no material qualifies, the early return below leaves the world
    // without a table instead of with one for earlier materials.
    world->setConstantClosures(nullptr);
    if (table.isEmpty()) return;
    std::vector<WorldRTGpu::ConstantClosureInfo> info;
    info.reserve(table.getSize());
    // The info list follows the table's order, so entry i of both describes the same material
    // entry.
    for (const gm::ConstantClosureEntry& e : table)
        info.push_back({(e.m_flags & CONSTANT_CLOSURE_VALID) != 0u, e.m_roughnessClamp});
    world->setConstantClosures(SceneBufferAllocation::makeSceneBuffer(world->getDevice(), table.getPtr(),
                                                                      table.getSize() * sizeof(gm::ConstantClosureEntry)),
                               std::move(info));
    // The host table dies here: the copy finishes first.
    world->waitForCompletion();
}

// Step 8 for a graph material system: recompiles the materials into scene
// buffers 6 and 7. Returns whether both could be had.
bool gsuRecompileMaterials(GraphMaterialSystem& graphs, const Scene* scene, WorldRTGpu* world, uint32_t& mask)
{
    Array<uint4> program;
    Array<gm::GraphMaterialDescCmp> descriptions;
    unsigned volumeMask = mask;
    // Cleared before its address is handed to the compile sequence, so no answer from an earlier
    // set of materials is left over.
    world->m_hasVolume = 0;
    runMaterialCompileSequence(graphs, scene, world, program, descriptions, &world->m_hasVolume, nullptr, volumeMask);
    // The compile may change the mask, and the result goes back to update, whose volume step comes
    // later and reads it.
    mask = volumeMask;
    kvn::Device* device = world->getDevice();
    bool ok = true;
    const auto upload = [&](int index, const void* data, int64_t bytes) {
        kvn::Buffer<char>* buffer = world->getSceneBuffer(index);
        // A refused resize is noted and the other upload is still tried, so one failure does not
        // keep both buffers from being refreshed. With 0 bytes the buffer is resized and nothing
        // is copied.
        if (!buffer->setSize(bytes, false))
        {
            ok = false;
            return;
        }
        if (bytes > 0) device->copyH2D(buffer, data, bytes, 0, nullptr);
    };
    upload(kGsuMaterialWords, program.getPtr(), static_cast<int64_t>(program.getSize() * sizeof(uint4)));
    upload(kGsuMaterialDescs, descriptions.getPtr(),
           static_cast<int64_t>(descriptions.getSize() * sizeof(gm::GraphMaterialDescCmp)));
    // The copies read program and descriptions, which belong to this function, so they finish
    // before it returns.
    kvn::DeviceUtils::waitForCompletion(device);
    gsuUploadConstantClosures(world, program, descriptions);
    return ok;
}

// Step 13: the material of the volume shape around the camera.
void gsuCameraMedium(const Scene* scene, WorldRTGpu* world)
{
    const MaterialSystemBase* materials = scene->getMaterialSystem();
    // Set first, so that the early returns below leave "no medium" behind and not the answer for
    // an earlier camera position.
    world->m_sceneIndices[WorldRTGpu::INDEX_CAMERA_MEDIUM] = -1;
    const Camera* camera = scene->getCamera();
    if (!materials || !camera) return;
    Array<const ShapeBase*> candidates;
    // Keeps the enclosure test cheap: a shape qualifies with fewer than 20 elements, so 19 passes
    // and 20 does not, and with a first material that has a volume.
    for (const ShapeBase* shape : scene->getShapes())
        if (shape->getNElements() < kGsuMediumShapeElementLimit && materials->hasVolume(shape->getMaterial(0)))
            candidates.pushBack(shape);
    const ShapeBase* enclosing = SceneUtils::getEnclosedShape(
        candidates.getPtr(), static_cast<int>(candidates.getSize()), camera->getPos(0.f), materials);
    if (!enclosing || materials->m_systemType != kGsuGraphSystem) return;
    const MaterialNode* material = enclosing->getMaterial(0);
    world->m_sceneIndices[WorldRTGpu::INDEX_CAMERA_MEDIUM] =
        material ? static_cast<int32_t>(materials->indexOf(material)) : -1;
}
} // namespace

// Works through the steps on its own copy of the mask. Steps clear bits for work they have already
// done and set bits for later steps that their result makes necessary, so the order of the blocks
// matters. An abort, or an error while registering lights or building the tree, ends the update at
// once. A failed allocation is mostly remembered, so that the remaining steps still run and the
// caller gets kAllocationFailed at the end.
int WorldRTGpuFactory::update(uint32_t changeMask, const Scene* scene, WorldRTGpu* world, GlobalOption& option)
{
    // Asked again at the start of most steps. An abort between two steps returns with the earlier
    // ones already applied to the world.
    if (scene->isAborted()) return kAborted;
    ProfLogger scope(world->getProfile(), "World::hasChanged");
    LogWriter& log = LogWriter::getInstance();
    world->reset();
    uint32_t mask = changeMask;
    // Allocations that failed without ending the update.
    bool allocationFailed = false;
    kvn::Device* device = world->getDevice();
    ThreadPool* pool = scene->getThreadPool();
    MaterialSystemBase* materials = scene->getMaterialSystem();

    Array<ShapeBase*> shapes;
    // When the camera bit is the sole one set, no shapes are gathered and the list stays empty,
    // which later steps and the summary have to cope with.
    if (mask != SCENE_CHANGE_CAMERA)
    {
        gsuGatherShapes(scene, world, shapes);
        // A single moving shape is rebuilt in full instead of refitted. The transform step below
        // leaves out lists of one shape to match.
        if (shapes.getSize() == 1 && (mask & SCENE_CHANGE_TRANSFORMS)) mask |= SCENE_CHANGE_SHAPES;
        // Bits that later steps add for lights come after this test, so they do not bring in a
        // material compile.
        if (mask & SCENE_CHANGE_LIGHTS) mask |= SCENE_CHANGE_MATERIALS;
    }
    SceneProcessingInputs inputs;
    inputs.m_shapes = &shapes;
    inputs.m_materialSystem = materials;
    inputs.m_textureSystem = scene->getTextureSystem();
    // Area-light registration appends the mesh lights to the scene's list.
    inputs.m_lights = const_cast<Array<LightBase*>*>(&scene->getLights());
    inputs.m_camera = scene->getCamera();
    Array<const void*> emissive;
    bool fullCompile = false;

    if (mask & SCENE_CHANGE_SHAPES)
    {
        if (scene->isAborted()) return kAborted;
        ProfLogger sceneScope(world->getProfile(), "Scene");
        const GsuClock::time_point start = GsuClock::now();
        // These host arrays are filled step by step and read by the device copies at the end of
        // the block, so they are declared at its top.
        BindedShapes bound;
        Array<uint4> program;
        Array<gm::GraphMaterialDescCmp> descriptions;
        {
            ProfLogger materialScope(world->getProfile(), "Material");
            world->m_hasVolume = 0;
            world->m_hasAoNode = 0;
            gsuRunOne<MaterialCompileJob>(pool, materials, scene, world, &program, &descriptions, &world->m_hasVolume,
                                          &world->m_hasAoNode);
        }
        // The materials were just compiled, so their bit is cleared. The volume bit is set because
        // buffer 8 is replaced by an empty one below and its records have to be written again.
        mask = (mask & ~SCENE_CHANGE_MATERIALS) | SCENE_CHANGE_VOLUMES;
        flagRebuildLightsIfAnyShapeHasEmissiveMaterial(scene, mask);
        world->setGpuMemoryUsage("grid3dsheader", 0);
        log.print(LOG_VOLUME, "Volume %s\n", world->hasVolume() ? "enabled" : "disabled");
        {
            ProfLogger processingScope(world->getProfile(), "SceneProcessing");
            // The order carries data: compilePrepare gets the emissive list and bindGeometry gets
            // the bound faces, registerAreaLights then takes both, and the tree is compiled last
            // from the bound shapes.
            WorldRTGpuFactoryImpl::compilePrepare(&inputs, emissive);
            const int status1 = bindGeometry(&inputs, world, &bound);
            const int status2 = registerAreaLights(&inputs, world, emissive, bound.m_faces.getPtr());
            // The area lights have just been registered, so the separate emissive step need not
            // repeat it.
            mask &= ~SCENE_CHANGE_EMISSIVE;
            const int status3 = world->getRayCastFunc()->compile(&inputs, world, &bound, pool, device,
                                                                 world->getAccelRef());
            // The three calls run even if an early one fails. Their codes are joined bit by bit,
            // so 0 means that none of them failed.
            if (const int status = status1 | status2 | status3) return status;
        }
        int32_t portals = 0;
        for (const ShapeBase* shape : shapes)
            if (shape->getPortal()) ++portals;
        world->m_portalShapeCount = portals;
        world->m_visibilityFlagMask = static_cast<int32_t>(kGsuVisibilityMask);
        // Starts as false and turns true as soon as one shape record has flags that drop path
        // rays.
        world->m_pathRayMasksNeeded = false;
        for (const ShapeData& record : bound.m_shapeData)
            if (gm::brdfShapeDropsPathRays(record.m_flags)) world->m_pathRayMasksNeeded = true;
        world->getAabb() = scene->getWorldAabb();
        if (const RayCastAccelBase* accel = world->getAccel()) world->setGpuMemoryUsage("bvh", accel->getGpuMemoryUsage());

        // The world lets go of its old scene buffers before new ones are made, so the old and new
        // sets need not fit on the device together.
        for (int i = 0; i < WorldRTGpu::kSceneBufferCount; ++i) world->setSceneBuffer(i, nullptr);
        const uint64_t faceBytes = bound.m_faces.getSize() * sizeof(FullFace);
        const uint64_t recordBytes = bound.m_shapeData.getSize() * sizeof(ShapeData);
        world->setGpuMemoryUsage("scene.faces", faceBytes);
        world->setGpuMemoryUsage("scene.shapeData", recordBytes);
        {
            // The job's data outlives the job: the update frees it.
            const std::unique_ptr<VtxDataCopyJobData> streams(new VtxDataCopyJobData(world, shapes));
            gsuRunOne<VtxDataCopyJob>(pool, streams.get());
            // Read after gsuRunOne has waited for the job, so the status is final. A failure here
            // does not stop the update.
            if (streams->m_status != 0) allocationFailed = true;
        }
        struct Upload
        {
            const void* data;
            uint64_t bytes;
        };
        // Entry i goes to scene buffer 4 + i, so the order here is fixed: faces 4, shape records
        // 5, material words 6, descriptions 7. The empty last entry stands for buffer 8, whose
        // records are left to the volume step.
        const Upload uploads[] = {
            {bound.m_faces.getPtr(), faceBytes},
            {bound.m_shapeData.getPtr(), recordBytes},
            {program.getPtr(), program.getSize() * sizeof(uint4)},
            {descriptions.getPtr(), descriptions.getSize() * sizeof(gm::GraphMaterialDescCmp)},
            {nullptr, 0},
        };
        {
            ProfLogger copyScope(world->getProfile(), "Copy2GPU(Scene)");
            for (int i = 0; i < 5; ++i)
                world->setSceneBuffer(kGsuFaces + i,
                                      SceneBufferAllocation::makeSceneBuffer(device, uploads[i].data, uploads[i].bytes));
            // The host arrays die with this block: the copies finish first.
            world->waitForCompletion();
            gsuUploadConstantClosures(world, program, descriptions);
        }
        log.print(LOG_DEBUG, "\t%5.1fms: Compile Geometry\n", static_cast<double>(gsuMsSince(start)));
        // The tree and the shape records were just built from the current shapes, so there is
        // nothing left to refit or patch.
        mask &= ~SCENE_CHANGE_TRANSFORMS;
        // Keeps the material step further down from compiling the same materials again, even if
        // their bit has been set since.
        fullCompile = true;
    }

    // Patches the shape records and faces in place, while the material words and descriptions are
    // rebuilt further down. The list is tested because a mask without shapes has nothing to patch.
    // Both mappings end with this block, before later steps map the same buffers.
    if ((mask & SCENE_CHANGE_MATERIALS) && !shapes.isEmpty())
    {
        if (scene->isAborted()) return kAborted;
        ProfLogger materialScope(world->getProfile(), "Material(G)");
        GsuMapped records(world, kGsuShapeRecords);
        GsuMapped faces(world, kGsuFaces);
        if (records.get<ShapeData>() &&
            updateObjectMaterials(&inputs, records.get<ShapeData>(), faces.get<FullFace>()) != 0)
            allocationFailed = true;
    }

    // Runs before the emissive and light steps because it may set their bits.
    if ((mask & SCENE_CHANGE_TRANSFORMS) && shapes.getSize() != 1)
    {
        if (scene->isAborted()) return kAborted;
        ProfLogger transformScope(world->getProfile(), "Transform");
        {
            ProfLogger bvhScope(world->getProfile(), "BvhUpdate");
            const Camera* camera = scene->getCamera();
            // Without a camera the shutter interval is taken as 0.
            world->getRayCastFunc()->updateTransform(shapes, world->getAccel(),
                                                     camera ? camera->getShutterInterval() : 0.f);
        }
        GsuMapped records(world, kGsuShapeRecords);
        world->waitForCompletion();
        {
            ProfLogger recordScope(world->getProfile(), "ShapeData");
            ShapeData* data = records.get<ShapeData>();
            // The number of records on the device limits the writes, so a shape list longer than
            // the buffer does not write past its end. The light test still covers the whole list.
            const uint64_t n = static_cast<uint64_t>(records.count<ShapeData>());
            for (uint64_t i = 0; i < shapes.getSize(); ++i)
            {
                if (i < n) refreshShapeTransform(*shapes[i], data[i]);
                // A moved area light needs its record written again, and its faces need fresh
                // light indices. Both bits are picked up by steps below.
                if (gsuCarriesLights(*shapes[i], materials)) mask |= SCENE_CHANGE_LIGHTS | SCENE_CHANGE_EMISSIVE;
            }
        }
        // Released by hand because the object lives to the end of the block. The wait that follows
        // then also covers the unmapping, before the next step uses the records.
        records.release();
        world->waitForCompletion();
    }

    if (mask & SCENE_CHANGE_EMISSIVE)
    {
        if (scene->isAborted()) return kAborted;
        ProfLogger emissiveScope(world->getProfile(), "Material_emissive");
        const GsuClock::time_point start = GsuClock::now();
        GsuMapped faces(world, kGsuFaces);
        world->waitForCompletion();
        // Emptied before compilePrepare gets it again, so entries from an earlier pass are not
        // registered twice.
        emissive.clear();
        WorldRTGpuFactoryImpl::compilePrepare(&inputs, emissive);
        world->waitForCompletion();
        const int status = registerAreaLights(&inputs, world, emissive, faces.get<FullFace>());
        // The faces are handed back before the status is looked at, so both the error return and
        // the normal path leave them unmapped.
        faces.release();
        if (status != 0) return status;
        world->waitForCompletion();
        log.print(LOG_DEBUG, "\t%5.1fms: update face data with new light indices\n",
                  static_cast<double>(gsuMsSince(start)));
    }

    // A full compile registers the area lights anew, so the light tables must follow. This is
    // placed after the test that turns a light change into a material change, so it does not cause
    // a second material compile.
    if (mask & SCENE_CHANGE_SHAPES) mask |= SCENE_CHANGE_LIGHTS;

    if ((mask & SCENE_CHANGE_MATERIALS) && !fullCompile)
    {
        if (scene->isAborted()) return kAborted;
        ProfLogger materialScope(world->getProfile(), "Material");
        // Type 0, or no material system, needs no work here. Types other than 0 and the graph
        // system are reported as not implemented.
        const uint32_t kind = materials ? materials->m_systemType : 0;
        if (kind == kGsuGraphSystem)
        {
            auto* graphs = dynamic_cast<GraphMaterialSystem*>(materials);
            if (!graphs) ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", kNotImplemented);
            if (!gsuRecompileMaterials(*graphs, scene, world, mask)) allocationFailed = true;
        }
        else if (kind != 0)
            ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", kNotImplemented);
    }

    // Comes after both material compiles, since the full one sets the volume bit and the other may
    // change the mask. The 8 is the index of the scene buffer for volume records.
    if (mask & (SCENE_CHANGE_VOLUME_DATA | SCENE_CHANGE_VOLUMES))
    {
        if (scene->isAborted()) return kAborted;
        if (compileVolume(mask, scene, world, option, 8) != 0) allocationFailed = true;
    }

    // Precedes the light step, in which image-based lights write their headers through the same
    // texture system.
    if (mask & SCENE_CHANGE_TEXTURES)
    {
        if (scene->isAborted()) return kAborted;
        if (WorldRTGpuFactoryImpl::compileTextures(scene, world, option) != WorldRTGpuFactoryImpl::kTextureOk)
            allocationFailed = true;
    }

    if (mask & SCENE_CHANGE_DATA_BUFFERS)
    {
        if (scene->isAborted()) return kAborted;
        Array<const DataBuffer*> buffers;
        // Without a manager the list stays empty, and the upload then leaves the world's tables as
        // they are.
        if (const DataBufferManager* manager = scene->getDataBufferManager()) manager->getAll(buffers);
        if (GpuDataTables::uploadDataBuffers(world, buffers) != GpuDataTables::kOk) allocationFailed = true;
    }

    // Placed late because the shape and transform steps above can set this bit, and because
    // area-light registration has to have put its mesh lights in the scene's list by now.
    if (mask & SCENE_CHANGE_LIGHTS)
    {
        if (scene->isAborted()) return kAborted;
        if (!gsuCompileLights(scene, world)) allocationFailed = true;
    }

    // hasVolume reflects the materials compiled above, so this comes after them. In a scene
    // without volumes the medium slot is not touched.
    if ((mask & SCENE_CHANGE_CAMERA) && world->hasVolume())
    {
        if (scene->isAborted()) return kAborted;
        gsuCameraMedium(scene, world);
    }

    if (mask & SCENE_CHANGE_COLOR_TABLE)
    {
        const Array<half4, 0>& table = option.getColorTable();
        const int64_t n = static_cast<int64_t>(table.getSize());
        kvn::Buffer<half4>* colors = world->getColorTable();
        // An empty table still resizes the device buffer to 0, so old colors do not remain, and
        // the copy is then skipped.
        if (!colors->setSize(n, false))
            allocationFailed = true;
        else if (n != 0)
            device->copyH2D(colors, table.getPtr(), n * static_cast<int64_t>(sizeof(half4)), 0, nullptr);
    }

    if (LogWriter::getInstance().getFilter() & LOG_BASE) printSceneInfo(scene, world, shapes);
    // Waits for what is still queued, such as the color table copy, which reads memory owned by
    // option, so the caller may change its data after the return.
    world->waitForCompletion();
    return allocationFailed ? kAllocationFailed : 0;
}
} // namespace Tarnel
