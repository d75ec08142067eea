#include "Scene/Scene.h"

#include "DataBuffer/DataBuffer.h"
#include "DataBuffer/DataBufferManager.h"
#include "Light/LightTestSupport.h"
#include "Scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <thread>

using namespace Tarnel;
using namespace TarnelTest;

namespace
{
bool observes(const Observable& o, const Scene& s)
{
    for (uint64_t i = 0; i < o.getObserverCount(); ++i)
        if (o.getObserver(i) == &s)
            return true;
    return false;
}

// A scene with the three shared systems attached, as the interface makes it.
struct SceneWithSystems
{
    SceneWithSystems()
    {
        scene->set(materials);
        scene->set(textures);
        scene->set(buffers);
        // The scene now co-owns the systems; the fixture keeps one owner.
    }
    ~SceneWithSystems()
    {
        scene->removeReference();
        materials->removeReference();
        textures->removeReference();
        buffers->removeReference();
    }
    Scene* scene = new Scene("scene");
    RecordingMaterials* materials = new RecordingMaterials;
    ListTextureSystem* textures = new ListTextureSystem;
    DataBufferManager* buffers = new DataBufferManager;
};
} // namespace

TEST(Scene, FreshSceneIsEmpty)
{
    Scene s("main");
    EXPECT_EQ(s.getType(), NODE_SCENE);
    EXPECT_STREQ(s.getName(), "main");
    EXPECT_EQ(s.getCamera(), nullptr);
    EXPECT_EQ(s.getDirty(), 0u);
    EXPECT_FALSE(s.isAborted());
    EXPECT_EQ(s.getMaterialSystem(), nullptr);
    for (BrdfType t : {BRDF_DEFAULT, BRDF_REFLECT, BRDF_REFRACT, BRDF_TRANSPARENT})
        EXPECT_EQ(s.getEnvLight(t), nullptr);
    Scene unnamed(nullptr);
    EXPECT_STREQ(unnamed.getName(), "");
}

TEST(Scene, ReferencesAndObservationByKind)
{
    SceneWithSystems f;
    Scene& s = *f.scene;

    // A light: one entry and one reference however often it is added.
    PointLight light;
    s.pushBack(&light);
    s.pushBack(&light);
    EXPECT_EQ(s.getLights().getSize(), 1u);
    EXPECT_EQ(light.getRefCount(), 1);
    EXPECT_TRUE(observes(light, s));
    s.remove(&light);
    EXPECT_EQ(s.getLights().getSize(), 0u);
    EXPECT_EQ(light.getRefCount(), 0);
    EXPECT_FALSE(observes(light, s));

    // A shape: one set entry, one reference.
    BoxShape shape;
    s.pushBack(&shape);
    s.pushBack(&shape);
    EXPECT_EQ(s.getShapes().size(), 1u);
    EXPECT_EQ(shape.getRefCount(), 1);
    EXPECT_TRUE(observes(shape, s));
    s.remove(&shape);
    EXPECT_EQ(s.getShapes().size(), 0u);
    EXPECT_EQ(shape.getRefCount(), 0);
    EXPECT_FALSE(observes(shape, s));
    s.remove(&shape); // not a member any more: nothing
    EXPECT_EQ(shape.getRefCount(), 0);

    // A volume: two entries and two references; it stays watched while one
    // entry remains.
    VolumeNode volume;
    s.pushBack(&volume);
    s.pushBack(&volume);
    EXPECT_EQ(s.getVolumes().getSize(), 2u);
    EXPECT_EQ(volume.getRefCount(), 2);
    s.remove(&volume);
    EXPECT_EQ(s.getVolumes().getSize(), 1u);
    EXPECT_EQ(volume.getRefCount(), 1);
    EXPECT_TRUE(observes(volume, s));
    s.remove(&volume);
    EXPECT_EQ(volume.getRefCount(), 0);
    EXPECT_FALSE(observes(volume, s));

    // The camera: replacing releases the old one; the same again is no change.
    Camera first, second;
    s.setCamera(&first);
    s.pushBack(&first);
    EXPECT_EQ(first.getRefCount(), 1);
    s.pushBack(&second);
    EXPECT_EQ(s.getCamera(), &second);
    EXPECT_EQ(first.getRefCount(), 0);
    EXPECT_FALSE(observes(first, s));
    EXPECT_TRUE(observes(second, s));
    s.remove(&first); // not the camera: nothing
    EXPECT_EQ(s.getCamera(), &second);
    s.remove(&second);
    EXPECT_EQ(s.getCamera(), nullptr);
    EXPECT_EQ(second.getRefCount(), 0);

    // A texture goes to the registry (which references it) and is watched.
    auto* texture = new ProbeTexture;
    s.pushBack(texture);
    EXPECT_EQ(f.textures->indexOf(texture), 0u);
    EXPECT_EQ(texture->getRefCount(), 1);
    EXPECT_TRUE(observes(*texture, s));
    s.remove(texture);
    EXPECT_EQ(f.textures->indexOf(texture), 0xFFFFFFFFu);
    EXPECT_EQ(texture->getRefCount(), 0);
    EXPECT_FALSE(observes(*texture, s));
    texture->removeReference();

    // Material nodes go to the graph system; removals of nodes and
    // descriptions are forwarded.
    ShaderNode node;
    s.pushBack(&node);
    ASSERT_EQ(f.materials->m_nodes.size(), 1u);
    EXPECT_EQ(node.getRefCount(), 0);
    MaterialNode desc;
    desc.setType(NODE_MATERIAL_DESC);
    s.pushBack(&desc); // descriptions are not added
    EXPECT_EQ(f.materials->m_nodes.size(), 1u);
    s.remove(&node);
    s.remove(&desc);
    ASSERT_EQ(f.materials->m_removed.size(), 2u);
    EXPECT_EQ(f.materials->m_removed[1], &desc);

    // A data buffer goes to the manager, which takes no reference.
    DataBuffer buffer;
    s.pushBack(&buffer);
    EXPECT_EQ(f.buffers->getSize(), 1u);
    EXPECT_EQ(buffer.getRefCount(), 0);
    s.remove(&buffer);
    EXPECT_EQ(f.buffers->getSize(), 0u);

    // Kinds the scene does not hold, and nodes whose class does not fit
    // their kind, are ignored.
    Scene other("other");
    s.pushBack(&other);
    Node odd;
    for (int32_t kind : std::initializer_list<int32_t>{NODE_SHAPE, NODE_LIGHT, NODE_CAMERA, NODE_RENDER_CONTEXT, NODE_FRAME_BUFFER,
                         NODE_POST_EFFECT, NODE_COMPOSITOR, 14, 0xFFFF})
    {
        odd.setType(kind);
        s.pushBack(&odd);
        s.remove(&odd);
    }
    EXPECT_EQ(odd.getRefCount(), 0);
    EXPECT_EQ(other.getRefCount(), 0);
    EXPECT_EQ(s.getShapes().size(), 0u);
    EXPECT_EQ(s.getLights().getSize(), 0u);
    s.pushBack(nullptr);
    s.remove(nullptr);
}

TEST(Scene, DestructionReleasesEverythingItHolds)
{
    int destroyed = 0;
    auto* shape = new Counted<BoxShape>(&destroyed);
    auto* light = new Counted<PointLight>(&destroyed);
    auto* volume = new Counted<VolumeNode>(&destroyed);
    auto* camera = new Counted<Camera>(&destroyed);
    auto* background = new Counted<ProbeTexture>(&destroyed, nullptr);
    auto* materials = new Counted<RecordingMaterials>(&destroyed);
    auto* textures = new Counted<ListTextureSystem>(&destroyed);
    auto* buffers = new Counted<DataBufferManager>(&destroyed);
    auto* texture = new Counted<ProbeTexture>(&destroyed, nullptr);
    auto* buffer = new Counted<DataBuffer>(&destroyed);

    auto* scene = new Scene("s");
    scene->set(materials);
    scene->set(textures);
    scene->set(buffers);
    scene->pushBack(shape);
    scene->pushBack(shape); // added twice, released once
    scene->pushBack(light);
    scene->pushBack(volume);
    scene->pushBack(volume);
    scene->setCamera(camera);
    scene->setBackgroundTexture(background);
    scene->setBackgroundTexture(background); // the same image: no change
    scene->pushBack(texture);
    scene->pushBack(buffer); // the creator's reference passes to the manager
    // Every creator lets go: the scene (or a system) is the last owner.
    for (ReferencedObject* o : std::initializer_list<ReferencedObject*>{
             shape, light, volume, camera, background, materials, textures, buffers, texture})
        o->removeReference();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(volume->getRefCount(), 1);

    scene->removeReference();
    EXPECT_EQ(destroyed, 10);
}

TEST(Scene, BackgroundTextureIsReleasedOnRemoveAndReplace)
{
    Scene s("s");
    int destroyed = 0;
    auto* first = new ProbeTexture(&destroyed);
    auto* second = new ProbeTexture(&destroyed);
    s.setBackgroundTexture(first);
    first->removeReference();
    s.setBackgroundTexture(second);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(s.getBackgroundTexture(), second);
    second->removeReference(); // the scene is the last owner
    s.remove(second);           // no texture system: only the background slot
    EXPECT_EQ(s.getBackgroundTexture(), nullptr);
    EXPECT_EQ(destroyed, 2);
}

TEST(Scene, EnvironmentSlotsAndBackground)
{
    Scene s("s");
    EnvLight base, reflection;
    s.setEnvLight(&reflection, BRDF_REFLECT);
    EXPECT_EQ(s.getEnvLight(BRDF_REFLECT), &reflection);
    EXPECT_EQ(s.getEnvLight(BRDF_REFRACT), nullptr);
    EXPECT_EQ(s.getEnvLight(BRDF_TRANSPARENT), nullptr);
    EXPECT_EQ(s.getEnvLight(BRDF_LAMBERT), nullptr); // the base slot is empty
    EXPECT_EQ(s.getLights().getSize(), 1u);
    EXPECT_EQ(reflection.getRefCount(), 1); // added as a member, once

    s.setEnvLight(&base, BRDF_MICROFACET_GGX);
    EXPECT_EQ(s.getEnvLight(BRDF_DEFAULT), &base);
    EXPECT_EQ(s.getEnvLight(BRDF_LAMBERT), &base);
    EXPECT_EQ(s.getEnvLight(0xFFFFFFFFu), &base); // the renderers ask with -1

    s.setEnvLight(nullptr, BRDF_REFLECT); // clears the slot, adds nothing
    EXPECT_EQ(s.getEnvLight(BRDF_REFLECT), nullptr);
    EXPECT_EQ(s.getLights().getSize(), 2u);

    // Removing a light clears the slots and background that hold it, also
    // when it is no member.
    PointLight outsider;
    s.setBackground(&base);
    EXPECT_EQ(s.getBackground(), &base);
    s.remove(&base);
    EXPECT_EQ(s.getEnvLight(BRDF_DEFAULT), nullptr);
    EXPECT_EQ(s.getBackground(), nullptr);
    EXPECT_EQ(base.getRefCount(), 0);

    s.setEnvLight(&reflection, BRDF_TRANSPARENT);
    s.remove(&reflection);
    s.remove(&reflection);
    EXPECT_EQ(reflection.getRefCount(), 0);
    EXPECT_EQ(s.getEnvLight(BRDF_TRANSPARENT), nullptr);

    Scene t("t");
    // Removing a light clears its slot.
    t.setEnvLight(&outsider, BRDF_REFRACT);
    t.remove(&outsider);
    EXPECT_EQ(outsider.getRefCount(), 0);
    EXPECT_EQ(t.getEnvLight(BRDF_REFRACT), nullptr);
}

TEST(Scene, SceneLightsSkipOverrideEnvironments)
{
    Scene s("s");
    PointLight point;
    EnvLight base, reflection, spare;
    s.pushBack(&point);
    s.setEnvLight(&reflection, BRDF_REFLECT);
    s.pushBack(&spare);
    s.setEnvLight(&base, BRDF_DEFAULT);
    Array<const LightBase*> lights;
    lights.pushBack(nullptr); // appended to, not cleared
    s.getSceneLights(lights);
    ASSERT_EQ(lights.getSize(), 3u);
    EXPECT_EQ(lights[1], &point);
    EXPECT_EQ(lights[2], &base);
    s.remove(&point);
    s.remove(&base);
    s.remove(&reflection);
    s.remove(&spare);
}

TEST(Scene, ConsistentOrderFollowsCreation)
{
    Scene s("s");
    // Created C, A, B: their addresses say nothing about that order.
    auto* c = new BoxShape;
    auto* a = new BoxShape(SHAPE_INSTANCE);
    auto* b = new BoxShape;
    a->m_parent = b;
    for (BoxShape* shape : {a, b, c})
    {
        s.pushBack(shape);
        shape->removeReference();
    }
    Array<ShapeBase*> order;
    for (int i = 0; i < 5; ++i)
        order.pushBack(nullptr); // replaced
    s.getShapeInConsistentOrder(order);
    ASSERT_EQ(order.getSize(), 3u);
    EXPECT_EQ(order[0], c);
    EXPECT_EQ(order[1], a);
    EXPECT_EQ(order[2], b);
    EXPECT_EQ(c->m_sortedIdx, 0u);
    EXPECT_EQ(a->m_sortedIdx, 1u);
    EXPECT_EQ(b->m_sortedIdx, 2u);
    EXPECT_EQ(a->m_sortedParentIdx, 2u); // the instance knows where its mesh went

    auto* later = new BoxShape;
    s.pushBack(later);
    later->removeReference();
    s.getShapeInConsistentOrder(order);
    ASSERT_EQ(order.getSize(), 4u);
    EXPECT_EQ(order[0], c);
    EXPECT_EQ(order[3], later);
}

TEST(Scene, AllNodesAndFind)
{
    SceneWithSystems f;
    Scene& s = *f.scene;
    BoxShape shape;
    shape.setName("box");
    PointLight light;
    light.setName("key");
    ShaderNode material;
    material.setName("mat");
    auto* texture = new ProbeTexture;
    texture->setName("tex");
    s.pushBack(&shape);
    s.pushBack(&light);
    s.pushBack(&material);
    s.pushBack(texture);
    texture->removeReference();

    Array<const Node*> all;
    s.getAllNodes(all);
    ASSERT_EQ(all.getSize(), 5u);
    EXPECT_EQ(all[0], &shape);
    EXPECT_EQ(all[1], &light);
    EXPECT_EQ(all[2], nullptr); // the camera slot, also when empty
    EXPECT_EQ(all[3], &material);
    EXPECT_EQ(all[4], texture);

    Camera camera;
    camera.setName("key"); // the light comes first
    s.setCamera(&camera);
    EXPECT_EQ(s.find("key"), &light);
    EXPECT_EQ(s.find("box"), &shape);
    EXPECT_EQ(s.find("mat"), &material);
    EXPECT_EQ(s.find("tex"), texture);
    EXPECT_EQ(s.find("nothing"), nullptr);
    EXPECT_EQ(s.find(static_cast<const char*>(nullptr)), nullptr);

    EXPECT_TRUE(s.find(&shape));
    EXPECT_TRUE(s.find(&light));
    EXPECT_TRUE(s.find(&material));
    EXPECT_TRUE(s.find(static_cast<const Node*>(texture)));
    EXPECT_FALSE(s.find(&camera)); // cameras are not looked up
    BoxShape stranger;
    EXPECT_FALSE(s.find(&stranger));
    EXPECT_FALSE(s.find(static_cast<const Node*>(nullptr)));

    s.remove(&shape);
    s.remove(&light);
    s.remove(&camera);
    s.remove(texture);
}

TEST(Scene, WorldBox)
{
    Scene s("s");
    const Aabb empty = s.getWorldAabb();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(empty.m_max[i], -FLT_MAX);
        EXPECT_EQ(empty.m_min[i], FLT_MAX);
    }
    BoxShape a({0.f, 0.f, 0.f, 0.f}, {1.f, 1.f, 1.f, 0.f});
    BoxShape b({-1.f, -1.f, -1.f, 0.f}, {1.f, 2.f, 1.f, 0.f});
    b.m_translation = {10.f, 0.f, 0.f, 0.f};
    s.pushBack(&a);
    s.pushBack(&b);
    const Aabb box = s.getWorldAabb();
    EXPECT_EQ(box.m_min.x, 0.f);
    EXPECT_EQ(box.m_max.x, 11.f);
    EXPECT_EQ(box.m_min.y, -1.f);
    EXPECT_EQ(box.m_max.y, 2.f);
    EXPECT_EQ(box.m_max.w, -FLT_MAX); // w keeps its start value
    EXPECT_EQ(box.m_min.w, FLT_MAX);
    s.remove(&a);
    s.remove(&b);
}

TEST(Scene, EnclosingVolumeIsTheOuterOne)
{
    RecordingMaterials materials;
    ShaderNode volumeMaterial, plainMaterial;
    materials.m_volumes.insert(&volumeMaterial);

    BoxShape inner({-1.f, -1.f, -1.f, 0.f}, {1.f, 1.f, 1.f, 0.f});
    BoxShape outer({-5.f, -5.f, -5.f, 0.f}, {5.f, 5.f, 5.f, 0.f});
    BoxShape biggest({-9.f, -9.f, -9.f, 0.f}, {9.f, 9.f, 9.f, 0.f}); // no volume material
    BoxShape twin({-5.f, -5.f, -5.f, 0.f}, {5.f, 5.f, 5.f, 0.f});
    inner.m_material = &volumeMaterial;
    outer.m_material = &volumeMaterial;
    twin.m_material = &volumeMaterial;
    biggest.m_material = &plainMaterial;

    const ShapeBase* shapes[] = {&inner, &outer, &biggest};
    const float4 origin = {0.f, 0.f, 0.f, 0.f};
    EXPECT_EQ(SceneUtils::getEnclosedShape(shapes, 3, origin, &materials), &outer);
    EXPECT_EQ(SceneUtils::getEnclosedShape(shapes, 3, {3.f, 0.f, 0.f, 0.f}, &materials), &outer);
    EXPECT_EQ(SceneUtils::getEnclosedShape(shapes, 3, {7.f, 0.f, 0.f, 0.f}, &materials), nullptr);
    EXPECT_EQ(SceneUtils::getEnclosedShape(shapes, 0, origin, &materials), nullptr);
    EXPECT_EQ(SceneUtils::getEnclosedShape(shapes + 2, 1, origin, &materials), nullptr);

    // Two equal boxes: one of the twins, never the smaller one.
    const ShapeBase* twins[] = {&outer, &inner, &twin};
    const ShapeBase* hit = SceneUtils::getEnclosedShape(twins, 3, origin, &materials);
    EXPECT_TRUE(hit == &outer || hit == &twin);
}

TEST(Scene, MembersChangesSetDirtyBits)
{
    SceneWithSystems f;
    Scene& s = *f.scene;
    PointLight light;
    s.pushBack(&light);
    light.notify(Observable::kDefaultChangeKind); // a light sends the lights bit
    EXPECT_EQ(s.getDirty(), 0x4u);
    f.materials->notify(Observable::kDefaultChangeKind);
    EXPECT_EQ(s.getDirty(), 0x4u | MaterialSystemBase::kChangeKind);
    DataBuffer buffer;
    s.pushBack(&buffer);
    EXPECT_EQ(s.getDirty() & DataBufferManager::kChangeKind, DataBufferManager::kChangeKind);
    s.remove(&buffer);
    s.remove(&light);
    s.setDirty(0);
    light.notify(0x1); // no longer watched
    EXPECT_EQ(s.getDirty(), 0u);
}

TEST(Scene, AbortIsSeenAcrossThreads)
{
    Scene s("s");
    std::atomic<bool> seen{false};
    std::thread renderer([&] {
        while (!s.isAborted())
            std::this_thread::yield();
        seen = true;
    });
    std::thread host([&] { s.abort(); });
    host.join();
    renderer.join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(s.isAborted());
    s.resetAbort();
    EXPECT_FALSE(s.isAborted());
}
