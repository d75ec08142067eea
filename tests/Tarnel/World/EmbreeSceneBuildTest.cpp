// The CPU world's embree scenes built from its shape list, and the pruning
// of shapes that cannot be rendered.
#include "World/cpu/EmbreeSceneBuild.h"
#include "EmbreeWorldSupport.h"
#include "Scene/Scene.h"
#include "Shape/InstancedShape.h"
#include "Shape/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <deque>

using namespace Tarnel;
using namespace TarnelTest;

namespace {
// Meshes of one unit quad or one triangle, or none.
PolygonMesh &esbMesh(std::deque<PolygonMesh> &store, int corners,
                     float x = 0.f) {
  PolygonMesh &m = store.emplace_back();
  if (corners == 4)
    makeUnitQuad(m);
  if (corners == 3) {
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
    m.m_faces.pushBack(makeFace({0, 1, 2}));
  }
  m.m_translation = {x, 0, 0, 0};
  return m;
}
} // namespace

TEST(EmbreeSceneBuild, PruningRepeatsUntilStable) {
  std::deque<PolygonMesh> meshes;
  PolygonMesh &empty = esbMesh(meshes, 0);
  PolygonMesh &quad = esbMesh(meshes, 4);
  InstancedShape ofEmpty(&empty), ofQuad(&quad),
      ofOutsider(&esbMesh(meshes, 4));
  {
    // The instance of the empty mesh is tested while its parent is
    // still listed; the parent goes later in the walk.
    Array<ShapeBase *> shapes;
    for (ShapeBase *s :
         {static_cast<ShapeBase *>(&empty), static_cast<ShapeBase *>(&ofEmpty),
          static_cast<ShapeBase *>(&quad), static_cast<ShapeBase *>(&ofQuad)})
      shapes.pushBack(s);
    WorldRTEmbreeFactoryImpl::pruneShapes(shapes);
    ASSERT_EQ(shapes.getSize(), 2u);
    EXPECT_TRUE((shapes[0] == &quad && shapes[1] == &ofQuad) ||
                (shapes[0] == &ofQuad && shapes[1] == &quad));
  }
  {
    // An instance whose parent is not in the world is dropped.
    Array<ShapeBase *> shapes;
    shapes.pushBack(&quad);
    shapes.pushBack(&ofOutsider);
    WorldRTEmbreeFactoryImpl::pruneShapes(shapes);
    ASSERT_EQ(shapes.getSize(), 1u);
    EXPECT_EQ(shapes[0], &quad);
  }
}

TEST(EmbreeSceneBuild, MeshesInstancesAndMasks) {
  std::deque<PolygonMesh> meshes;
  PolygonMesh &triangle = esbMesh(meshes, 3, 0.f);
  triangle.m_flags = 0x4;
  PolygonMesh &quad = esbMesh(meshes, 4, 5.f);
  quad.m_flags = 0x2;
  InstancedShape ofQuad(&quad);
  ofQuad.m_translation = {10, 0, 0, 0};
  InstancedShape ofInstance(&ofQuad);
  ofInstance.m_translation = {15, 0, 0, 0};

  // Masks tested by embree and by the emulation's filter.
  for (bool emulateMasks : {false, true}) {
    SCOPED_TRACE(emulateMasks);
    StateOnlyRtEmbree rt(emulateMasks);
    WorldRT world;
    Scene scene;
    world.setScene(&scene);
    for (ShapeBase *s :
         {static_cast<ShapeBase *>(&triangle), static_cast<ShapeBase *>(&quad),
          static_cast<ShapeBase *>(&ofQuad),
          static_cast<ShapeBase *>(&ofInstance)})
      world.m_shapes.pushBack(s);
    // Built twice: the second build replaces every scene of the first.
    for (int build = 0; build < 2; ++build)
      WorldRTEmbreeFactoryImpl::processSceneGeometry(&rt, &world);

    ASSERT_EQ(rt.m_instanceIds.getSize(), 4u);
    // The untransformed triangle lies in the top-level scene itself; the
    // moved quad, which an instance also reads, under an instance of its
    // own scene.
    EXPECT_EQ(rt.m_shapeScenes[0], nullptr);
    EXPECT_NE(rt.m_instanceIds[0], RtEmbree::kNoInstance);
    EXPECT_NE(rt.m_shapeScenes[1], nullptr);
    EXPECT_EQ(rt.m_shapeScenes[2], nullptr);
    // The instance of an instance has no scene to refer to.
    EXPECT_EQ(rt.m_instanceIds[3], RtEmbree::kNoInstance);

    struct Probe {
      float x, y;
      uint32_t mask;
      int shape; // -1: miss
    };
    const Probe probes[] = {
        {0.2f, 0.2f, ~0u, 0},   // inside the triangle
        {0.2f, 0.2f, 0x4u, 0},  // the triangle, by its visibility word
        {0.2f, 0.2f, 0x1u, -1}, // masked out
        {0.8f, 0.8f, ~0u, -1},  // the quad's fourth corner, not the triangle's
        {5.5f, 0.5f, 0x2u, 1},  // the quad, by its visibility word
        {5.5f, 0.5f, 0x1u, -1}, // masked out
        {10.5f, 0.5f, 0x1u, 2}, // its instance keeps the default mask
        {15.5f, 0.5f, ~0u, -1},
    };
    for (const Probe &p : probes) {
      SCOPED_TRACE(p.x);
      SCOPED_TRACE(p.mask);
      RtEmbreeImpl::ERay ray = RtEmbreeImpl::setRay(
          {p.x, p.y, 1, 0}, {0, 0, -1, 0}, 0.f, 1e30f, 0.f);
      RtEmbreeImpl::setRayMask(ray, p.mask);
      rt.m_device->intersect(rt.m_rtcScene, ray);
      if (p.shape < 0) {
        EXPECT_EQ(ray.geomID, RtEmbreeImpl::ERay::kInvalidId);
        continue;
      }
      ASSERT_NE(ray.geomID, RtEmbreeImpl::ERay::kInvalidId);
      EXPECT_NEAR(ray.tfar, 1.f, 1e-5f);
      // A hit reads the same whether its mesh lies under an instance or
      // in the top-level scene: geometry 0 under the top-level id.
      EXPECT_EQ(ray.geomID, 0u);
      EXPECT_EQ(ray.primID, 0u);
      EXPECT_EQ(rt.m_shapeIndices[ray.instID], unsigned(p.shape));
    }
    world.setScene(nullptr);
  }
}

TEST(EmbreeSceneBuild, FacesAreReadInPlaceWhereTheirLayoutAllows) {
  // A mesh of triangles only goes to embree as triangles over the face
  // records; one whose records cannot be read as they stand goes as quads
  // written out.
  std::deque<PolygonMesh> meshes;
  PolygonMesh &shared = esbMesh(meshes, 3, 0.f);
  // A triangle whose fourth index does not repeat the third cannot be read
  // as a quad: its indices are written out.
  PolygonMesh &copied = esbMesh(meshes, 3, 5.f);
  copied.m_faces[0].m_v[3] = 1;

  StateOnlyRtEmbree rt(false);
  WorldRT world;
  Scene scene;
  world.setScene(&scene);
  world.m_shapes.pushBack(&shared);
  world.m_shapes.pushBack(&copied);
  WorldRTEmbreeFactoryImpl::processSceneGeometry(&rt, &world);
  // The mesh's geometry: in the top-level scene when untransformed, in
  // its own scene otherwise.
  const auto indices = [&](int shape) {
    const RTCScene own = rt.m_shapeScenes[uint64_t(shape)];
    const RTCGeometry g =
        own ? rtcGetGeometry(own, 0)
            : rtcGetGeometry(rt.m_rtcScene, rt.m_instanceIds[uint64_t(shape)]);
    return rtcGetGeometryBufferData(g, RTC_BUFFER_TYPE_INDEX, 0);
  };
  EXPECT_EQ(indices(0), static_cast<const void *>(shared.m_faces[0].m_v));
  EXPECT_NE(indices(1), static_cast<const void *>(copied.m_faces[0].m_v));
  // Both still hit as triangles, not at the missing fourth corner.
  for (float x : {0.f, 5.f}) {
    SCOPED_TRACE(x);
    for (const auto &[u, hit] : {std::pair{0.2f, true}, {0.8f, false}}) {
      RtEmbreeImpl::ERay ray = RtEmbreeImpl::setRay(
          {x + u, u, 1, 0}, {0, 0, -1, 0}, 0.f, 1e30f, 0.f);
      rt.m_device->intersect(rt.m_rtcScene, ray);
      EXPECT_EQ(ray.geomID != RtEmbreeImpl::ERay::kInvalidId, hit) << u;
      if (!hit)
        continue;
      // (u, v) weigh the second and third corners, whichever way embree
      // holds the face.
      EXPECT_NEAR(ray.u, u, 1e-5f);
      EXPECT_NEAR(ray.v, u, 1e-5f);
      EXPECT_EQ(ray.primID, 0u);
    }
  }
  EXPECT_TRUE(WorldRTEmbreeFactoryImpl::sharedVerticesCurrent(rt, world));
  // Faces that move (here: the array grows into new memory) call for a new
  // build before anything is traced.
  for (int k = 0; k < 64; ++k)
    shared.m_faces.pushBack(shared.m_faces[0]);
  EXPECT_FALSE(WorldRTEmbreeFactoryImpl::sharedVerticesCurrent(rt, world));
  world.setScene(nullptr);
}
