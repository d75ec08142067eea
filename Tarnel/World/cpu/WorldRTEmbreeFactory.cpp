// The CPU world factory: makes the world with its renderer and brings it up
// to date for the change flags of a scene.
#include "World/WorldFactories.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>

#include "Camera/Camera.h"
#include "DataBuffer/DataBufferManager.h"
#include "Light/LightBase.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"
#include "World/cpu/EmbreeSceneBuild.h"
#include "World/cpu/MeshLightRegistration.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/WorldRT.h"

#include <algorithm>
#include <memory>

namespace Tarnel {
namespace {
constexpr uint32_t kGeometryChanged = 0x1;
constexpr uint32_t kTransformsChanged = 0x2;
constexpr uint32_t kMaterialsChanged = 0x8;
constexpr uint32_t kTexturesChanged = 0x20;
constexpr uint32_t kColorTableChanged = 0x200;
constexpr uint32_t kShapesLightsMaterials =
    0x1 | 0x2 | WorldFactoryBase::kLightsChanged | kMaterialsChanged;
// Status of an update that could not allocate.
constexpr int kNoMemory = 1;
// Queue word that lets any worker take a job.
constexpr int kAnyQueue = 0xFFFFFF;

// Replaces world shape i by its render mesh; each job writes its own entry.
struct ShapeCompileJob {
  void run(WorldRT *world, int i, MaterialSystemBase *materials,
           TextureSystemBase *textures, DataBufferManager *buffers) {
    const ShapeBase *mesh = world->m_shapes[uint64_t(i)]->getRenderMesh(
        materials, textures, buffers);
    world->m_shapes[uint64_t(i)] = const_cast<ShapeBase *>(mesh);
  }
};

void compileShapes(WorldRT *world, const Scene *scene) {
  const int n = static_cast<int>(world->m_shapes.getSize());
  ThreadPool *pool = scene->getThreadPool();
  if (!pool) {
    for (int i = 0; i < n; ++i)
      ShapeCompileJob{}.run(world, i, scene->getMaterialSystem(),
                            scene->getTextureSystem(),
                            scene->getDataBufferManager());
    return;
  }
  for (int i = 0; i < n; ++i)
    pool->pushBack(makeJob<ShapeCompileJob>(world, i,
                                            scene->getMaterialSystem(),
                                            scene->getTextureSystem(),
                                            scene->getDataBufferManager()),
                   kAnyQueue);
  pool->start(pool->getNumThreads());
  pool->waitForCompletion();
}

// Compiles the graph materials into the renderer's programs and records.
// They are replaced only when the whole compile succeeds, so a failed
// compile leaves the previous programs in use; returns 0 or the failure's
// engine status.
int compileMaterials(GraphMaterialSystem &graphs, const Scene *scene,
                     RtEmbree &renderer, WorldRT &world) {
  Array<DataBuffer *> buffers;
  if (!RtEmbree::collectDataBuffers(scene, buffers))
    return kNoMemory;
  Array<uint4> programs;
  Array<gm::GraphMaterialDescCmp> records;
  Array<GridBase *> grids;
  bool emissiveVolume = false;
  unsigned unused = 0;
  try {
    graphs.compile(scene->getTextureSystem(), buffers, programs, records, grids,
                   emissiveVolume, unused);
  } catch (const Exception &e) {
    LogWriter::getInstance().print(
        LOG_ERROR, "material compile failed with status %d\n", e.getCode());
    return e.getCode() != 0 ? e.getCode() : 1;
  }
  std::swap(renderer.m_programs, programs);
  std::swap(renderer.m_materialDescs, records);
  world.m_materialCompileFlag = emissiveVolume;
  return 0;
}

// Compiles every texture and applies the global level-of-detail limits: a
// maximum level below 16 and a level offset other than 0 replace the
// texture's own.
void updateTextures(TextureSystemBase *textures, const GlobalOption &options) {
  if (!textures)
    return;
  const int lodMax = int(std::min<uint32_t>(options.m_maxTextureLevel,
                                            GlobalOption::kMaxTextureLevel));
  const float lodOffset = options.m_textureLodOffset;
  const std::unique_ptr<TextureSystemBase::IteratorBase> it(textures->begin());
  for (; it && it->isValid(); ++*it) {
    auto *texture = const_cast<TextureBase *>(**it);
    if (!texture)
      continue;
    texture->compile();
    if (lodMax != int(GlobalOption::kMaxTextureLevel))
      texture->m_lodMax = lodMax;
    if (lodOffset != 0.f)
      texture->m_lodOffset = lodOffset;
  }
}
} // namespace

int WorldRTEmbreeFactory::create(const Scene *scene, Array<WorldBase *> &worlds,
                                 GlobalOption &options) {
  // Without a renderer creator the CPU renderer is not part of the build.
  if (!m_createAlgorithm) {
    LogWriter::getInstance().print(LOG_ERROR,
                                   "CPU world is not part of this build\n");
    return kWorldNotImplemented;
  }
  auto *world = new WorldRT();
  world->setProfile(options.m_profData);
  world->setScene(scene);
  // Inside the multi-device world the renderer runs on a job of the pool
  // it renders with, so it must wait for its own jobs only.
  world->setAlgorithm(m_createAlgorithm(options.m_multiDevice != 0));
  if (!worlds.pushBack(world)) {
    world->removeReference();
    return kNoMemory;
  }
  return hasChanged(kAllChanges, scene, worlds, options);
}

int WorldRTEmbreeFactory::hasChanged(uint32_t flags, const Scene *scene,
                                     Array<WorldBase *> &worlds,
                                     GlobalOption &options) {
  if (!m_createAlgorithm)
    return kWorldNotImplemented;
  WorldRT *world =
      worlds.isEmpty() ? nullptr : dynamic_cast<WorldRT *>(worlds[0]);
  if (!world || !scene)
    return 0;
  world->reset();
  RtEmbree *renderer = dynamic_cast<RtEmbree *>(world->getAlgorithm());
  const Camera *camera = scene->getCamera();
  if (renderer && camera &&
      camera->getShutterInterval() > renderer->m_shutterInterval)
    flags |= kGeometryChanged;

  int status = 0;
  if ((flags & kMaterialsChanged) && renderer)
    if (auto *graphs =
            dynamic_cast<GraphMaterialSystem *>(scene->getMaterialSystem()))
      status = compileMaterials(*graphs, scene, *renderer, *world);

  if (flags & kShapesLightsMaterials) {
    world->copyShapes(scene);
    compileShapes(world, scene);
    WorldRTEmbreeFactoryImpl::pruneShapes(world->m_shapes);
    WorldRTEmbreeFactoryImpl::refreshMeshLights(const_cast<Scene *>(scene),
                                                world->m_shapes);
  }
  // embree reads the meshes' vertex arrays in place: meshes derived anew
  // (or moved in memory) since the last build are built again whatever
  // the change was.
  if (renderer && !(flags & (kGeometryChanged | kTransformsChanged)) &&
      !WorldRTEmbreeFactoryImpl::sharedVerticesCurrent(*renderer, *world))
    flags |= kGeometryChanged;
  if ((flags & (kGeometryChanged | kTransformsChanged)) && renderer)
    WorldRTEmbreeFactoryImpl::processSceneGeometry(renderer, world);
  if (flags & kMaterialsChanged)
    flagRebuildLightsIfAnyShapeHasEmissiveMaterial(scene, flags);
  if (flags & kLightsChanged)
    for (LightBase *light : scene->getLights())
      light->compile(scene->getThreadPool());
  if (flags & kTexturesChanged)
    updateTextures(scene->getTextureSystem(), options);
  if (flags & kColorTableChanged) {
    const Array<half4, 0> &table = options.getColorTable();
    if (world->m_colorTable.setSize(table.getSize()))
      for (uint64_t i = 0; i < table.getSize(); ++i)
        world->m_colorTable[i] = table[i];
  }
  return status;
}
} // namespace Tarnel
