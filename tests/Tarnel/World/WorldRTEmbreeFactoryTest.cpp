// The CPU world factory: what each change flag rebuilds.
#include "Camera/Camera.h"
#include "EmbreeWorldSupport.h"
#include "Light/MeshLight.h"
#include "Material/GraphCompilerSupport.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/MeshTestSupport.h"
#include "Texture/Texture.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"
#include "World/WorldFactories.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tarnel;
using namespace TarnelTest;

namespace {
// Drives the CPU world factory through create and hasChanged, then inspects what was rebuilt.
// WfScene supplies two quads, their materials and a camera, and this creator hands the factory an
// algorithm whose state can be read. Geometry changes are detected by moving the matte quad and
// shooting rays: a hit at the old place means that the old scene is still in use. Programs,
// lights, the colour table and texture settings are read directly. create has to succeed before
// the world or its algorithm is accessed.
RtAlgorithmBase *wfStateOnlyRenderer(bool) {
  return new StateOnlyRtEmbree(false);
}

// A scene of two unit quads: a lamp at x = 0 and a matte one at x = 5.
struct WfScene {
  PolygonMesh lamp, matte; // declared first: the scene refers to them
  Camera camera;
  GraphBuilder g;
  Scene scene;
  GlobalOption options;
  WorldRTEmbreeFactory factory{wfStateOnlyRenderer};
  Array<WorldBase *> worlds;

  WfScene() {
    makeUnitQuad(lamp);
    makeUnitQuad(matte);
    matte.m_translation = {5, 0, 0, 0};
    lamp.setMaterial(
        g.desc("lamp", g.node(NODE_CLOSURE_EMISSIVE, {{0, g.constant(3.f)}})));
    matte.setMaterial(
        g.desc("matte", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}})));
    scene.set(&g.graphs);
    scene.pushBack(&lamp);
    scene.pushBack(&matte);
    scene.setCamera(&camera);
  }
  // Worlds are released first, while the scene they were built from is still whole. The scene then
  // lets go of the camera, shapes and material system before any member is destroyed.
  ~WfScene() {
    for (WorldBase *w : worlds)
      w->removeReference();
    scene.setCamera(nullptr);
    scene.remove(&lamp);
    scene.remove(&matte);
    // The cast selects the overload, since set also accepts a texture system and a bare nullptr
    // would be ambiguous.
    scene.set(static_cast<MaterialSystemBase *>(nullptr));
  }
  WorldRT &world() { return *static_cast<WorldRT *>(worlds[0]); }
  RtEmbree &rt() { return *static_cast<RtEmbree *>(world().getAlgorithm()); }
  // The world shape hit straight down at x, or -1.
  int hit(float x) {
    // The ray starts at z = 1 and points along -z at y = 0.5, so x alone decides which quad it
    // meets: 0.5 finds the lamp and 5.5 the matte quad in its first position.
    RtEmbreeImpl::ERay ray =
        RtEmbreeImpl::setRay({x, 0.5f, 1, 0}, {0, 0, -1, 0}, 0.f, 1e30f, 0.f);
    rt().m_device->intersect(rt().m_rtcScene, ray);
    // geomID only tells whether something was hit. The shape comes from the instance ID, which
    // m_shapeIndices maps to an index into the world's m_shapes.
    return ray.geomID == RtEmbreeImpl::ERay::kInvalidId
               ? -1
               : int(rt().m_shapeIndices[ray.instID]);
  }
};
} // namespace

TEST(WorldRTEmbreeFactory, CreateBuildsEverything) {
  WfScene s;
  ASSERT_EQ(s.factory.create(&s.scene, s.worlds, s.options), 0);
  ASSERT_EQ(s.worlds.getSize(), 1u);
  EXPECT_EQ(s.world().m_shapes.getSize(), 2u);
  EXPECT_FALSE(s.rt().m_programs.isEmpty());
  EXPECT_GE(s.rt().m_materialDescs.getSize(), 2u); // and any built-in default
  // The fixture adds no light itself; this one comes from the lamp's emissive material.
  ASSERT_EQ(s.scene.getLights().getSize(), 1u);
  EXPECT_EQ(s.scene.getLights()[0]->getLightType(), LIGHT_MESH);
  EXPECT_EQ(s.world().m_shapes[uint64_t(s.hit(0.5f))], &s.lamp);
  EXPECT_EQ(s.world().m_shapes[uint64_t(s.hit(5.5f))], &s.matte);
  EXPECT_EQ(s.world().m_colorTable.getSize(),
            s.options.getColorTable().getSize());
}

TEST(WorldRTEmbreeFactory, ChangeFlagMatrix) {
  WfScene s;
  ASSERT_EQ(s.factory.create(&s.scene, s.worlds, s.options), 0);
  // The matte quad moves; only geometry flags (or a longer shutter) show it.
  s.matte.m_translation = {10, 0, 0, 0};

  // The quad now belongs at x = 10, yet the ray at 5.5 still hits, which shows that the old
  // geometry is in place.
  ASSERT_EQ(s.factory.hasChanged(0x8, &s.scene, s.worlds, s.options), 0);
  EXPECT_GE(s.hit(5.5f), 0) << "materials alone rebuild no geometry";
  EXPECT_EQ(s.scene.getLights().getSize(), 1u)
      << "mesh lights are refreshed, not added";

  s.camera.setShutterInterval(0.f); // shrinking: nothing rebuilt
  ASSERT_EQ(s.factory.hasChanged(0, &s.scene, s.worlds, s.options), 0);
  EXPECT_GE(s.hit(5.5f), 0);

  s.camera.setShutterInterval(0.5f); // growing: the scenes are rebuilt
  // The flags are 0, so the longer shutter alone must trigger the rebuild. It also picks up the
  // pending move: 5.5 now misses and 10.5 hits.
  ASSERT_EQ(s.factory.hasChanged(0, &s.scene, s.worlds, s.options), 0);
  EXPECT_EQ(s.hit(5.5f), -1);
  EXPECT_GE(s.hit(10.5f), 0);
  EXPECT_EQ(s.rt().m_shutterInterval, 0.5f);

  s.matte.m_translation = {20, 0, 0, 0};
  ASSERT_EQ(s.factory.hasChanged(0x1, &s.scene, s.worlds, s.options), 0);
  EXPECT_GE(s.hit(20.5f), 0);

  s.options.setColorOnTable(3, {1, 0, 0, 1});
  const uint64_t before = s.world().m_colorTable.getSize();
  // Emptying the table makes a refill visible. Its size is asserted before entry 3 is read, so a
  // table left empty ends the test instead of being indexed out of range.
  s.world().m_colorTable.clear();
  ASSERT_EQ(s.factory.hasChanged(0x200, &s.scene, s.worlds, s.options), 0);
  ASSERT_EQ(s.world().m_colorTable.getSize(), before);
  EXPECT_EQ(float(s.world().m_colorTable[3].x), 1.f);
}

TEST(WorldRTEmbreeFactory, WithoutARendererCreatorTheWorldIsNotBuilt) {
  WfScene s;
  WorldRTEmbreeFactory none(nullptr);
  EXPECT_EQ(none.create(&s.scene, s.worlds, s.options), kWorldNotImplemented);
  EXPECT_TRUE(s.worlds.isEmpty());
}

TEST(WorldRTEmbreeFactory,
     FailedCompileKeepsTheOldProgramsAndReportsItsStatus) {
  WfScene s;
  ASSERT_EQ(s.factory.create(&s.scene, s.worlds, s.options), 0);
  const uint64_t words = s.rt().m_programs.getSize(),
                 records = s.rt().m_materialDescs.getSize();
  // Bump maps nested in bump maps do not compile (status 5).
  gm::ShaderNodeBase *inner =
      s.g.node(NODE_BUMP_MAP, {{0, s.g.lookup(INPUT_UV)}});
  // The nested material is assigned to no shape, yet its failure decides the status of the whole
  // call.
  s.g.desc("nested", s.g.node(NODE_CLOSURE_DIFFUSE,
                              {{1, s.g.node(NODE_BUMP_MAP, {{0, inner}})}}));
  s.matte.m_translation = {10, 0, 0, 0};

  // Both bits are passed so that one call holds a failing step and a working one. The status must
  // be 5 even though the geometry step succeeds, and the earlier word and record counts must
  // remain.
  EXPECT_EQ(s.factory.hasChanged(0x8 | 0x1, &s.scene, s.worlds, s.options), 5);
  EXPECT_EQ(s.rt().m_programs.getSize(), words);
  EXPECT_EQ(s.rt().m_materialDescs.getSize(), records);
  // The other steps ran regardless.
  EXPECT_GE(s.hit(10.5f), 0);
  EXPECT_EQ(s.scene.getLights().getSize(), 1u);
}

TEST(WorldRTEmbreeFactory, TextureBitCompilesTexturesWithTheGlobalLevelLimits) {
  WfScene s;
  DefaultTextureSystem textures;
  auto *texture = new Texture2DFloat4;
  std::vector<float4> texels(8 * 8, float4{0.5f, 0.5f, 0.5f, 1.f});
  texture->load(texels.data(), {8, 8});
  texture->toggleMipmap(true);
  texture->m_lodMax = 9;
  texture->m_lodOffset = 0.25f;
  textures.pushBack(texture);
  // Gives up the creator's reference once the texture system has the texture. The raw pointer used
  // below stays valid only as long as the system keeps it.
  texture->removeReference();
  s.scene.set(&textures);
  ASSERT_EQ(s.factory.create(&s.scene, s.worlds, s.options), 0);

  // The defaults (no level limit, offset -1) override only the offset.
  EXPECT_GT(texture->m_maxLodLevel, 1) << "compiled: the mipmap chain exists";
  EXPECT_EQ(texture->m_lodMax, 9);
  // The global offset of -1 replaced the texture's own 0.25, while its level limit of 9 was kept.
  EXPECT_EQ(texture->m_lodOffset, -1.f);

  s.options.m_maxTextureLevel = 3;
  s.options.m_textureLodOffset = 0.f; // 0: the texture keeps its own
  // Set again because create overwrote it with -1; otherwise the check could not tell a kept value
  // from a default.
  texture->m_lodOffset = 0.25f;
  ASSERT_EQ(s.factory.hasChanged(0x20, &s.scene, s.worlds, s.options), 0);
  // The global limit of 3 is now in force and replaces the texture's 9.
  EXPECT_EQ(texture->m_lodMax, 3);
  EXPECT_EQ(texture->m_lodOffset, 0.25f);

  // Without the bit nothing is touched.
  s.options.m_maxTextureLevel = 5;
  ASSERT_EQ(s.factory.hasChanged(0x1, &s.scene, s.worlds, s.options), 0);
  // The global limit is 5 by now, but 0x1 does not carry the texture bit, so the 3 from the
  // previous call remains.
  EXPECT_EQ(texture->m_lodMax, 3);
  // The texture system is declared after the fixture and is destroyed before it, so the scene must
  // drop its pointer here.
  s.scene.set(static_cast<TextureSystemBase *>(nullptr));
}
