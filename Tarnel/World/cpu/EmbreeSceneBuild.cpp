// The CPU world's embree scenes: prototypes per shape, instances with their
// motion steps, masks and the instance-to-shape table.
#include "World/cpu/EmbreeSceneBuild.h"

#include "Camera/Camera.h"
#include "Material/MaterialSystemBase.h"
#include "Scene/Scene.h"
#include "Shape/CurveShape.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "Volume/TransformCheck.h"
#include "World/cpu/EmbreeShapeGeometry.h"
#include "World/cpu/RtEmbree.h"
#include "World/cpu/WorldRT.h"
#include "Utils/ParallelBlocks.h"

#include <algorithm>
#include <vector>

namespace Tarnel {
namespace {
bool contains(const Array<ShapeBase *> &shapes, const ShapeBase *shape) {
  return shape &&
         std::find(shapes.begin(), shapes.end(), shape) != shapes.end();
}

void removeAt(Array<ShapeBase *> &shapes, uint64_t i) {
  shapes[i] = shapes[shapes.getSize() - 1];
  shapes.setSize(shapes.getSize() - 1);
}

// Faces of a mesh from this many on are checked in parallel.
constexpr int kParallelCheck = 1 << 16;
// Faces per block of that check.
constexpr int64_t kCheckBlock = 1 << 14;

// The mesh's faces as one array embree can read as its quads: consecutive
// records whose triangles repeat their third corner in the fourth (as Face
// promises); null when the layout does not allow it. triangles tells
// whether every face is a triangle.
const Face *facesInPlace(const ShapeBase &shape, bool &triangles) {
  triangles = false;
  const int n = shape.getNElements();
  if (n <= 0)
    return nullptr;
  const auto *first = static_cast<const Face *>(shape.getElement(0));
  if (!first || static_cast<const Face *>(shape.getElement(n - 1)) != first + (n - 1))
    return nullptr;
  // One pass over the records for both answers, in blocks.
  const int64_t block = n >= kParallelCheck ? kCheckBlock : n;
  const int64_t blocks = (int64_t(n) + block - 1) / block;
  std::vector<char> quads(size_t(blocks), 0), layouts(size_t(blocks), 1);
  parallelBlocks(blocks, [&](int64_t b) {
    const int64_t end = std::min<int64_t>(n, (b + 1) * block);
    bool quad = false, inPlace = true;
    for (int64_t f = b * block; f < end; ++f) {
      const bool q = first[f].m_type == FACE_QUAD;
      quad = quad || q;
      inPlace = inPlace && (q || first[f].m_v[3] == first[f].m_v[2]);
    }
    quads[size_t(b)] = char(quad);
    layouts[size_t(b)] = char(inPlace);
  });
  const bool layout = std::all_of(layouts.begin(), layouts.end(), [](char c) { return c != 0; });
  const bool allTriangles = std::none_of(quads.begin(), quads.end(), [](char c) { return c != 0; });
  if (!layout)
    return nullptr;
  triangles = allTriangles;
  return first;
}

// How a mesh's faces reach embree: its own records read in place (null when
// their layout does not allow it), and whether every face is a triangle.
struct MeshFaces {
  const Face *inPlace = nullptr;
  bool triangles = false;
};

MeshFaces meshFaces(const ShapeBase &shape) {
  MeshFaces faces;
  if (shape.getVtxPtr() && shape.getNVtx() > 0)
    faces.inPlace = facesInPlace(shape, faces.triangles);
  return faces;
}

// Adds the mesh's geometry to scene: embree reads the mesh's own vertex
// records (16 bytes, x, y, z first) in place, and its face records as the
// quads where their layout allows; the mesh keeps them until the next scene
// build replaces the scene. A mesh of triangles only goes as triangles when
// asTriangles says so (embree then tests one triangle per face rather than
// a quad's two). Returns the geometry's id, or RTC_INVALID_GEOMETRY_ID when
// embree refused it.
unsigned addMesh(EmbreeAdapter &e, RTCScene scene, const ShapeBase &shape,
                 const MeshFaces &faces, bool asTriangles) {
  const float4 *vtx = shape.getVtxPtr();
  const size_t vertices = size_t(shape.getNVtx());
  if (faces.inPlace) {
    const size_t n = size_t(shape.getNElements());
    const unsigned g =
        faces.triangles && asTriangles
            ? e.newTriangleMeshShared(scene, n, faces.inPlace->m_v,
                                      sizeof(Face), vtx, vertices)
            : e.newQuadMeshShared(scene, n, faces.inPlace->m_v, sizeof(Face),
                                  vtx, vertices);
    e.update(scene, g);
    return g;
  }
  // Otherwise the quads are written out.
  const unsigned g =
      vtx && vertices
          ? e.newQuadMeshSharedVertices(scene, size_t(shape.getNElements()),
                                        vtx, vertices)
          : e.newQuadMesh(scene, size_t(shape.getNElements()), vertices, 1);
  auto *q = static_cast<uint4 *>(
      e.mapBuffer(scene, g, EmbreeAdapter::INDEX_BUFFER));
  if (q) {
    for (int f = 0; f < shape.getNElements(); ++f) {
      const auto *face = static_cast<const Face *>(shape.getElement(f));
      // Any face other than a quad is a triangle whose third corner
      // repeats.
      const bool quad = face->m_type == FACE_QUAD;
      q[f] = make_uint4(face->m_v[0], face->m_v[1], face->m_v[2],
                        quad ? face->m_v[3] : face->m_v[2]);
    }
    e.unmapBuffer(scene, g, EmbreeAdapter::INDEX_BUFFER);
  }
  e.update(scene, g);
  return g;
}

RTCScene buildMesh(EmbreeAdapter &e, const ShapeBase &shape) {
  RTCScene prototype = e.newScene();
  if (!prototype)
    return nullptr;
  addMesh(e, prototype, shape, meshFaces(shape), true);
  e.commit(prototype);
  return prototype;
}

// Whether a mesh can lie in the top-level scene itself rather than under an
// instance: a single transform that is the identity, and no instanced shape
// that needs its scene as a prototype. Such an instance hits exactly what the
// mesh does in world space, at the cost of a second traversal per ray.
bool inTopScene(const ShapeBase &shape, float shutter, bool isPrototype) {
  if (isPrototype)
    return false;
  static constexpr float kIdentity[12] = {1.f, 0.f, 0.f, 0.f, 0.f, 1.f,
                                          0.f, 0.f, 0.f, 0.f, 1.f, 0.f};
  const std::vector<InstanceMatrix> steps = instanceMatrices(shape, shutter);
  return steps.size() == 1 &&
         std::equal(std::begin(steps[0].m), std::end(steps[0].m), kIdentity);
}

// Which world shapes an instanced shape reads as its prototype.
std::vector<char> prototypesOf(const WorldRT &world) {
  const uint64_t n = world.m_shapes.getSize();
  std::vector<char> used(size_t(n), 0);
  for (const ShapeBase *shape : world.m_shapes) {
    if (shape->getShapeType() != SHAPE_INSTANCE)
      continue;
    const auto parent = std::find(world.m_shapes.begin(), world.m_shapes.end(),
                                  shape->getParent());
    if (parent != world.m_shapes.end())
      used[size_t(parent - world.m_shapes.begin())] = 1;
  }
  return used;
}

RTCScene buildCurve(EmbreeAdapter &e, const ShapeBase &shape,
                    RtEmbree &renderer) {
  RTCScene prototype = e.newScene();
  if (!prototype)
    return nullptr;
  const unsigned g =
      e.newUserGeometry(prototype, size_t(shape.getNElements()), 1);
  auto data = std::make_unique<CurveGeometryData>();
  data->m_curveElements = reinterpret_cast<const half *>(shape.getVtxPtr());
  data->m_aabbs = shape.getAabbsForElements();
  data->m_geomId = g;
  if (const auto *curve = dynamic_cast<const CurveShape *>(&shape))
    data->m_curveOffset = curve->getCurveOffset();
  e.setUserData(prototype, g, data.get());
  e.setBoundsFunction(prototype, g, WorldRTEmbreeFactoryImpl::getCurveAabb);
  e.setIntersectFunction(prototype, g, WorldRTEmbreeFactoryImpl::intersectCone);
  e.setOccludedFunction(prototype, g,
                        WorldRTEmbreeFactoryImpl::occludeCylinder);
  renderer.m_curveData.push_back(std::move(data));
  e.commit(prototype);
  return prototype;
}

unsigned instantiate(EmbreeAdapter &e, RTCScene top, RTCScene prototype,
                     const ShapeBase &shape, float shutter) {
  const std::vector<InstanceMatrix> steps = instanceMatrices(shape, shutter);
  const unsigned id = e.newInstance(top, prototype, unsigned(steps.size()));
  for (size_t i = 0; i < steps.size(); ++i)
    e.setTransform(top, id, steps[i].m, unsigned(i));
  return id;
}
// The vertex arrays of the world's meshes, as buildMesh hands them to embree.
std::vector<RtEmbree::SharedVertices> sharedVerticesOf(const WorldRT &world) {
  std::vector<RtEmbree::SharedVertices> records;
  for (const ShapeBase *shape : world.m_shapes)
    if (shape && shape->getShapeType() == SHAPE_POLYGON_MESH)
      records.push_back({shape, shape->getVtxPtr(), shape->getNVtx(),
                         shape->getNElements() > 0 ? shape->getElement(0) : nullptr,
                         shape->getNElements()});
  return records;
}
} // namespace

bool WorldRTEmbreeFactoryImpl::sharedVerticesCurrent(const RtEmbree &renderer,
                                                     const WorldRT &world) {
  return sharedVerticesOf(world) == renderer.m_sharedVertices;
}

void WorldRTEmbreeFactoryImpl::pruneShapes(Array<ShapeBase *> &shapes) {
  for (bool changed = true; changed;) {
    changed = false;
    for (uint64_t i = shapes.getSize(); i-- > 0;) {
      if (i >= shapes.getSize())
        continue;
      // Embree inverts every instance transform; a shape without an
      // inverse (the interface and the scene reader refuse those) is left
      // out rather than handed over.
      if (shapes[i]->getNElements() == 0 || !hasInverse(*shapes[i])) {
        removeAt(shapes, i);
        changed = true;
        if (i >= shapes.getSize())
          continue;
      }
      const ShapeBase *s = shapes[i];
      if (s->getShapeType() == SHAPE_INSTANCE &&
          !contains(shapes, s->getParent())) {
        removeAt(shapes, i);
        changed = true;
      }
    }
  }
}

void WorldRTEmbreeFactoryImpl::processSceneGeometry(RtEmbree *renderer,
                                                    const WorldRT *world) {
  if (!renderer || !world)
    return;
  if (!renderer->m_device)
    renderer->m_device = std::make_unique<EmbreeAdapter>();
  EmbreeAdapter &e = *renderer->m_device;
  const Scene *scene = world->getScene();
  const Camera *camera = scene ? scene->getCamera() : nullptr;
  const float shutter = camera ? camera->getShutterInterval() : 0.f;
  renderer->m_shutterInterval = shutter;

  e.deleteScene(renderer->m_rtcScene);
  renderer->m_rtcScene = e.newScene();
  renderer->m_sharedVertices = sharedVerticesOf(*world);
  RTCScene top = renderer->m_rtcScene;
  for (RTCScene s : renderer->m_shapeScenes)
    e.deleteScene(s);
  renderer->m_curveData.clear(); // after the scenes that read it
  const uint64_t n = world->m_shapes.getSize();
  if (!renderer->m_instanceIds.setSize(n) ||
      !renderer->m_shapeScenes.setSize(n)) {
    renderer->m_instanceIds.setSize(0);
    renderer->m_shapeScenes.setSize(0);
  }
  for (unsigned &id : renderer->m_instanceIds)
    id = RtEmbree::kNoInstance;
  for (RTCScene &s : renderer->m_shapeScenes)
    s = nullptr;
  if (!top)
    return;

  MaterialSystemBase *materials = scene ? scene->getMaterialSystem() : nullptr;
  const MaterialNode *defaultMaterial =
      materials ? materials->query("DefaultMaterialDesc") : nullptr;
  const uint64_t count = renderer->m_shapeScenes.getSize();
  // The meshes that lie in the top-level scene itself. embree keeps one
  // hierarchy per kind of primitive in a scene and traverses each of them
  // for every ray, so these go as quads unless every one is triangles only.
  const std::vector<char> prototypes = prototypesOf(*world);
  std::vector<MeshFaces> topFaces(static_cast<size_t>(count));
  std::vector<char> inTop(size_t(count), 0);
  bool topTriangles = true;
  for (uint64_t i = 0; i < count; ++i) {
    const ShapeBase &shape = *world->m_shapes[i];
    if (shape.getShapeType() != SHAPE_POLYGON_MESH ||
        !inTopScene(shape, shutter, prototypes[size_t(i)] != 0))
      continue;
    inTop[size_t(i)] = 1;
    topFaces[size_t(i)] = meshFaces(shape);
    topTriangles = topTriangles && topFaces[size_t(i)].inPlace &&
                   topFaces[size_t(i)].triangles;
  }
  for (uint64_t i = 0; i < count; ++i) {
    ShapeBase *shape = world->m_shapes[i];
    const ShapeType type = shape->getShapeType();
    RTCScene prototype = nullptr;
    if (inTop[size_t(i)]) {
      // Its id in the top-level scene stands for the instance id.
      const unsigned id =
          addMesh(e, top, *shape, topFaces[size_t(i)], topTriangles);
      if (id != RTC_INVALID_GEOMETRY_ID) {
        e.setMask(top, id, shape->m_flags);
        renderer->m_instanceIds[i] = id;
      }
    } else if (type == SHAPE_POLYGON_MESH)
      prototype = buildMesh(e, *shape);
    else if (type == SHAPE_CURVE)
      prototype = buildCurve(e, *shape, *renderer);
    if (prototype) {
      renderer->m_shapeScenes[i] = prototype;
      const unsigned id = instantiate(e, top, prototype, *shape, shutter);
      e.setMask(top, id, shape->m_flags);
      e.update(top, id);
      renderer->m_instanceIds[i] = id;
    }
    if (!shape->getMaterial(0) && defaultMaterial)
      shape->setMaterial(defaultMaterial);
  }
  for (uint64_t i = 0; i < count; ++i) {
    const ShapeBase *shape = world->m_shapes[i];
    if (shape->getShapeType() != SHAPE_INSTANCE)
      continue;
    const auto parent = std::find(world->m_shapes.begin(),
                                  world->m_shapes.end(), shape->getParent());
    if (parent == world->m_shapes.end())
      continue;
    RTCScene prototype =
        renderer->m_shapeScenes[uint64_t(parent - world->m_shapes.begin())];
    if (!prototype)
      continue; // never an instance of a missing scene
    renderer->m_instanceIds[i] =
        instantiate(e, top, prototype, *shape, shutter);
  }
  renderer->buildShapeIdxReverse();
  e.commit(top);
}
} // namespace Tarnel
