// Mesh-light registration: which faces become lights, their light indices,
// geometry and averaged emission.
#include "World/cpu/MeshLightRegistration.h"
#include "ExpectFloat4.h"
#include "Light/MeshLight.h"
#include "LightConnectionSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tarnel;
using namespace TarnelTest;

namespace {
// A scene whose material system is the builder's graphs and one mesh; the
// scene releases its lights, the mesh is the test's own.
struct MlrScene {
  GraphBuilder g;
  Scene scene;
  PolygonMesh mesh;
  Array<const void *> emissive;

  MlrScene() { scene.set(&g.graphs); }
  ~MlrScene() { scene.set(static_cast<MaterialSystemBase *>(nullptr)); }

  gm::GraphMaterialDesc *lamp(gm::ShaderNodeBase *colour) {
    gm::GraphMaterialDesc *d =
        g.desc("lamp", g.node(NODE_CLOSURE_EMISSIVE, {{0, colour}}));
    emissive.pushBack(d);
    return d;
  }
  gm::GraphMaterialDesc *matte() {
    return g.desc("matte",
                  g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}}));
  }

  int registerMesh(int lightCount, int faceBase = 0, int shapeIndex = 0) {
    WorldRTEmbreeFactoryImpl::processMeshRegisterLight(
        shapeIndex, &mesh, &scene, emissive, lightCount, faceBase);
    return lightCount;
  }
  const MeshLight &light(int i) const {
    return *dynamic_cast<const MeshLight *>(scene.getLights()[i]);
  }
  int lightIdx(int face) const {
    return mesh.getFaceLight(face);
  }
};

// Quad 0 (unit square at z = 0), triangle 1 and quad 2 beside it.
void mlrThreeFaces(PolygonMesh &m) {
  addVertices(m, {{0, 0, 0, 0},
                  {1, 0, 0, 0},
                  {1, 1, 0, 0},
                  {0, 1, 0, 0},
                  {2, 0, 0, 0},
                  {2, 1, 0, 0}});
  m.m_faces.pushBack(makeFace({0, 1, 2, 3}));
  m.m_faces.pushBack(makeFace({1, 4, 5}));
  m.m_faces.pushBack(makeFace({1, 4, 5, 2}));
}
} // namespace

TEST(MeshLightRegistration,
     EmissiveFacesBecomeLightsCountingFromTheSceneLights) {
  // Declared first so it outlives the scene that refers to it.
  FixedLight existing(LIGHT_POINT, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, true);
  MlrScene s;
  mlrThreeFaces(s.mesh);
  s.mesh.m_lightGroupIdx = 2;
  gm::GraphMaterialDesc *lamp = s.lamp(s.g.constant(2.f, 3.f, -1.f, 0.f));
  s.mesh.setMaterialFace(lamp, 0);
  s.mesh.setMaterialFace(s.matte(), 1);
  s.mesh.setMaterialFace(lamp, 2);
  // A light already in the scene keeps index 0.
  s.scene.pushBack(&existing);
  s.mesh.setElementLight(1, 7); // stale

  EXPECT_EQ(s.registerMesh(1, /*faceBase=*/5, /*shapeIndex=*/3), 3);
  ASSERT_EQ(s.scene.getLights().getSize(), 3u);
  EXPECT_EQ(s.lightIdx(0), 1);
  EXPECT_EQ(s.lightIdx(1), -1);
  EXPECT_EQ(s.lightIdx(2), 2);

  const MeshLight &q = s.light(1);
  EXPECT_EQ(q.m_faceType, FACE_QUAD);
  EXPECT_EQ(q.m_shapeIndex, 3);
  EXPECT_EQ(q.m_indices[0], 5);
  EXPECT_EQ(s.light(2).m_indices[0], 7);
  EXPECT_EQ(q.m_lightGroup, 2);
  EXPECT_EQ(q.getMaterialDesc(), lamp);
  EXPECT_FALSE(q.hasEnvLight());
  EXPECT_FLOAT_EQ(q.m_area, 1.f);
  expectNear(q.m_normal, {0, 0, 1, 0});
  expectNear(q.m_p[3], {0, 1, 0, 0});
  // A constant emission averages to itself, clamped at zero per lane.
  expectNear(q.getIntensityValue(), {2, 3, 0, 0});
  s.scene.remove(&existing);
}

TEST(MeshLightRegistration, TriangleCornersAndPlacement) {
  MlrScene s;
  addVertices(s.mesh, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
  s.mesh.m_faces.pushBack(makeFace({0, 1, 2}));
  s.mesh.holdFaceUvs();
  for (int j = 0; j < 3; ++j)
    s.mesh.m_faceUvs[0].m_t[j] = j;
  setUv2(s.mesh, {0.f, 0.f, 1.f, 0.f, 0.f, 1.f});
  s.mesh.setMaterial(s.lamp(s.g.constant(1.f)));
  s.mesh.m_translation = {0, 0, 4, 0};
  s.mesh.m_scale = {2, 2, 2, 1};
  s.mesh.m_linearMotion = {1, 0, 0, 0};

  ASSERT_EQ(s.registerMesh(0), 1);
  const MeshLight &t = s.light(0);
  EXPECT_EQ(t.m_faceType, FACE_TRIANGLE);
  expectNear(t.m_p[1], {2, 0, 4, 0});
  expectNear(t.m_p[3], {0, 0, 0, 0});
  EXPECT_FLOAT_EQ(t.m_uv[1].x, 1.f);
  EXPECT_FLOAT_EQ(t.m_uv[3].x, 0.f);
  EXPECT_FLOAT_EQ(t.m_uv[3].y, 0.f);
  EXPECT_FLOAT_EQ(t.m_area, 2.f);
  expectNear(t.m_translation, {0, 0, 4, 0});
  expectNear(t.m_linearMotion, {1, 0, 0, 0});
}

TEST(MeshLightRegistration, EmissionIsDeterministicAndSampledOnTheFace) {
  // Emission = the world position: the average of ten points lies inside
  // the face, and the same mesh always gives the same bits.
  float4 emissions[2];
  for (float4 &e : emissions) {
    MlrScene s;
    mlrThreeFaces(s.mesh);
    s.mesh.m_translation = {0, 0, 1, 0};
    s.mesh.setMaterial(s.lamp(s.g.lookup(INPUT_P)));
    ASSERT_EQ(s.registerMesh(0), 3);
    e = s.light(0).getIntensityValue();
    EXPECT_GT(e.x, 0.f);
    EXPECT_LT(e.x, 1.f);
    EXPECT_GT(e.y, 0.f);
    EXPECT_LT(e.y, 1.f);
    EXPECT_FLOAT_EQ(e.z, 1.f);
    // Faces restart the generator, so different faces see different
    // corner blends of the same random numbers.
    const float4 other = s.light(2).getIntensityValue();
    EXPECT_NE(std::memcmp(&e, &other, sizeof e), 0);
  }
  EXPECT_EQ(std::memcmp(&emissions[0], &emissions[1], sizeof(float4)), 0);
}

TEST(MeshLightRegistration, PortalFacesEmitNothingWhateverTheirMaterial) {
  // Declared first: the lights hold references to it until the scene goes.
  FixedLight env(LIGHT_IBL, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, false);
  MlrScene s;
  mlrThreeFaces(s.mesh);
  s.mesh.setMaterialFace(s.lamp(s.g.constant(5.f)), 0);
  s.mesh.setMaterialFace(s.matte(), 1);
  s.mesh.setPortal(&env);

  ASSERT_EQ(s.registerMesh(0), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.lightIdx(i), i);
    expectNear(s.light(i).getIntensityValue(), {0, 0, 0, 0});
    EXPECT_EQ(s.light(i).getEnvLight(), &env);
  }
  s.mesh.setPortal(nullptr);
}

TEST(MeshLightRegistration, DegenerateAndMirroredFaces) {
  struct Case {
    const char *name;
    std::initializer_list<float4> corners;
    float4 scale;
    float area;
    float4 normal;
  };
  const Case cases[] = {
      // First triangle collapsed (p1 = p0): normal from the second, area from
      // both.
      {"first half degenerate",
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}},
       {1, 1, 1, 1},
       0.5f,
       {0, 0, 1, 0}},
      {"all degenerate",
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}},
       {1, 1, 1, 1},
       0.f,
       {1, 0, 0, 0}},
      {"one mirror",
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}},
       {-1, 1, 1, 1},
       1.f,
       {0, 0, 1, 0}},
      {"two mirrors",
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}},
       {-1, -1, 1, 1},
       1.f,
       {0, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MlrScene s;
    addVertices(s.mesh, c.corners);
    s.mesh.m_faces.pushBack(makeFace({0, 1, 2, 3}));
    s.mesh.setMaterial(s.lamp(s.g.constant(1.f)));
    s.mesh.m_scale = c.scale;
    ASSERT_EQ(s.registerMesh(0), 1);
    const MeshLight &l = s.light(0);
    EXPECT_NEAR(l.m_area, c.area, 1e-6f);
    // One mirror flips the winding of the corners and negates the
    // normal again: the normal keeps facing +z. Two mirrors keep the
    // winding and do not negate it.
    expectNear(l.m_normal, c.normal);
    expectNear(l.getIntensityValue(),
               c.area > 0.f ? float4{1, 1, 1, 1} : float4{0, 0, 0, 0});
  }
}

TEST(MeshLightRegistration, UnevaluableEmissionGivesZeroInsteadOfThrowing) {
  MlrScene s;
  mlrThreeFaces(s.mesh);
  gm::ShaderNodeBase *broken =
      s.g.arithmetic(0xFFFF, s.g.constant(1.f), s.g.constant(1.f));
  s.mesh.setMaterial(s.lamp(broken));
  int count = 0;
  EXPECT_NO_THROW(count = s.registerMesh(0));
  ASSERT_EQ(count, 3);
  for (int i = 0; i < 3; ++i)
    expectNear(s.light(i).getIntensityValue(), {0, 0, 0, 0});
}

TEST(MeshLightRegistration, RefreshReplacesTheMeshLightsOfTheWorld) {
  FixedLight point(LIGHT_POINT, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, true);
  MlrScene s;
  s.scene.pushBack(&point);
  mlrThreeFaces(s.mesh);
  s.mesh.m_sortedIdx = 5;
  PolygonMesh second, matte;
  makeUnitQuad(second);
  makeUnitQuad(matte);
  second.m_sortedIdx = 7;
  matte.m_sortedIdx = 6;
  // Emissive materials are found through the material system, not the
  // caller's list.
  gm::GraphMaterialDesc *lamp = s.lamp(s.g.constant(1.f));
  s.emissive.clear();
  s.mesh.setMaterial(lamp);
  second.setMaterial(lamp);
  matte.setMaterial(s.matte());
  Array<ShapeBase *> shapes;
  for (ShapeBase *shape :
       {static_cast<ShapeBase *>(&s.mesh), static_cast<ShapeBase *>(&matte),
        static_cast<ShapeBase *>(&second)})
    shapes.pushBack(shape);

  for (int round = 0; round < 2; ++round) {
    WorldRTEmbreeFactoryImpl::refreshMeshLights(&s.scene, shapes);
    ASSERT_EQ(s.scene.getLights().getSize(), 5u);
    EXPECT_EQ(s.scene.getLights()[0], &point);
    EXPECT_EQ(s.light(4).m_shapeIndex, 2);
    EXPECT_EQ(s.light(4).m_indices[0], 4); // three faces, then the matte quad
    EXPECT_EQ(second.getFaceLight(0), 4);
  }
  second.setMaterial(s.matte());
  s.mesh.setMaterial(s.matte());
  WorldRTEmbreeFactoryImpl::refreshMeshLights(&s.scene, shapes);
  EXPECT_EQ(s.scene.getLights().getSize(), 1u);
  EXPECT_EQ(s.lightIdx(0), -1);
  s.scene.remove(&point);
}

TEST(MeshLightRegistration, WithNothingEmittingEveryFaceDropsItsLight) {
  // Faces left with light indices by an earlier registration, in a small
  // mesh and in one large enough to be gone over in parallel blocks: with no
  // emissive material and no portal none is registered and every face drops
  // its index.
  for (const int faces : {3, (1 << 16) + 5}) {
    SCOPED_TRACE(faces);
    MlrScene s;
    mlrThreeFaces(s.mesh);
    while (s.mesh.getNElements() < faces)
      s.mesh.m_faces.pushBack(s.mesh.m_faces[0]);
    for (int f = 0; f < faces; f += 7)
      s.mesh.setElementLight(f, f);
    EXPECT_EQ(s.registerMesh(4), 4);
    EXPECT_TRUE(s.scene.getLights().isEmpty());
    for (int f = 0; f < faces; ++f)
      ASSERT_EQ(s.lightIdx(f), -1) << f;
  }
}
