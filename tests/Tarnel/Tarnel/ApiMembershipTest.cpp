/*
 * Checks which nodes belong to a scene or a render context, which of them are current, and who
 * keeps them alive. The tests change membership through m_api and read it back through counts,
 * node lists and the context's own options and members. A node's count starts at 0 for its
 * creator, a holder adds one, and a release at 0 deletes the node, so a shape stays alive in its
 * scene after the test has released it. The final test makes an interface without a scene to see
 * the empty answers.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "ApiTestSupport.h"
#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"

namespace
{
using Tarnel::Api;
using Tarnel::FrameBufferBase;
using Tarnel::Node;
using tarneltest::expectError;
using tarneltest::ProbeNode;

class ApiMembership : public tarneltest::ApiCpuFixture
{
protected:
    Tarnel::RenderContextNode& context() { return *static_cast<Tarnel::RenderContextNode*>(m_context); }
    Node* unitCube()
    {
        // One triangle whose corners span -0.5 to 0.5 on the three axes, so its box is the unit
        // cube although it has no cube faces.
        const float corners[9] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
        return triangle("cube", corners);
    }
};

TEST_F(ApiMembership, ReferenceCounts)
{
    bool deleted = false;
    // The probe reports its destruction through the flag, so the flag has to outlive the node.
    Node* plain = new ProbeNode(Tarnel::NODE_TEXTURE, deleted);
    Api::removeReference(plain);
    EXPECT_TRUE(deleted);

    // A scene member survives its creator's release.
    Node* shape = unitCube();
    m_api->addToScene(m_scene, shape);
    EXPECT_EQ(shape->getRefCount(), 1);
    // The creator's release takes the count from 1 to 0 without deleting: the scene is now the
    // holder.
    Api::removeReference(shape);
    EXPECT_EQ(shape->getRefCount(), 0);
    EXPECT_EQ(m_api->getNNodes(m_scene, Tarnel::NODE_SHAPE), 1);

    // Materials belong to the material system: release is ignored.
    bool materialDeleted = false;
    Node* material = new ProbeNode(Tarnel::NODE_MATERIAL, materialDeleted);
    Api::addReference(material);
    EXPECT_EQ(material->getRefCount(), 1);
    Api::removeReference(material);
    Api::removeReference(material);
    EXPECT_FALSE(materialDeleted);
    EXPECT_EQ(material->getRefCount(), 1);
    // Neither release lowered the count, and no material system owns this probe, so the test
    // deletes it by hand.
    delete material;
}

TEST_F(ApiMembership, OutputChannels)
{
    Node* fb = m_api->createFrameBuffer("fb", 0);
    m_api->setAov(33, fb);
    expectError(1);
    m_api->setAov(0, fb);
    expectError(0);
    EXPECT_EQ(context().getOptions().m_aovs[0], static_cast<Tarnel::FrameBufferBase*>(fb));
    Node* camera = m_api->createCamera("c");
    // Slot 5 is filled by hand first. The null afterwards then shows that a node which is no frame
    // buffer clears the slot, not that the slot was empty from the start.
    context().getOptions().m_aovs[5] = context().getOptions().m_aovs[0];
    m_api->setAov(5, camera);
    EXPECT_EQ(context().getOptions().m_aovs[5], nullptr);
    Api::removeReference(camera);

    // An interface without a render context has no options to hold a channel, so even a valid
    // index gives error 1.
    tarneltest::ApiHandle bare = tarneltest::allocateApi(Api::kCpuFlag);
    bare->setAov(0, fb);
    expectError(1);
}

TEST_F(ApiMembership, CurrentSceneAndCamera)
{
    Node* other = m_api->createRenderContext("other");
    m_api->set(other);
    Node* foreign = m_api->createScene("foreign", other);
    m_api->set(m_context);
    EXPECT_EQ(m_api->getCurrent(nullptr, Tarnel::NODE_SCENE), m_scene);
    // A scene made in another render context cannot become current here: the call reports error 1
    // and leaves the current scene as it was.
    m_api->set(foreign);
    expectError(1);
    EXPECT_EQ(m_api->getCurrent(nullptr, Tarnel::NODE_SCENE), m_scene);

    Node* second = m_api->createScene("second", m_context);
    // A new scene becomes current on creation, so the first one has to be set again before the
    // camera is attached to it.
    EXPECT_EQ(m_api->getCurrent(nullptr, Tarnel::NODE_SCENE), second);
    m_api->set(m_scene);
    expectError(0);
    EXPECT_EQ(m_api->getCurrent(nullptr, Tarnel::NODE_SCENE), m_scene);

    Node* camera = m_api->createCamera("cam");
    m_api->set(camera);
    EXPECT_EQ(m_api->getCurrent(m_scene, Tarnel::NODE_CAMERA), camera);
    EXPECT_EQ(m_api->getCurrent(nullptr, Tarnel::NODE_RENDER_CONTEXT), m_context);
    EXPECT_EQ(m_api->getNode("other"), other);
    EXPECT_EQ(m_api->getNode("cam"), camera);
    EXPECT_EQ(m_api->getNode("missing"), nullptr);
    Api::removeReference(camera);
    Api::removeReference(second);
    Api::removeReference(foreign);
}

TEST_F(ApiMembership, NodeListsAndBox)
{
    Node* cube = unitCube();
    Node* light = m_api->createLight("l", 0);
    Node* batch[2] = {cube, light};
    m_api->addToSceneBatch(m_scene, batch, 2);
    expectError(0);
    Api::removeReference(cube);
    Api::removeReference(light);

    // Shapes of the current scene count for the render context.
    EXPECT_EQ(m_api->getNNodes(m_context, Tarnel::NODE_SHAPE), 1);
    EXPECT_EQ(m_api->getNNodes(m_context, Tarnel::NODE_LIGHT), 1);
    // Scenes count when they joined the member set, not as scene entries.
    EXPECT_EQ(m_api->getNNodes(m_context, Tarnel::NODE_SCENE), 0);
    m_api->addToContext(m_scene);
    EXPECT_EQ(m_api->getNNodes(m_context, Tarnel::NODE_SCENE), 1);

    // The caller gets an array to give back with deleteNodePtrArray().
    Node** lights = m_api->getNodes(m_scene, Tarnel::NODE_LIGHT);
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(Api::getNodeAt(lights, 0), light);
    Api::deleteNodePtrArray(lights);
    // A null container counts as 0 nodes and a shape is no container at all; both report error 1.
    EXPECT_EQ(m_api->getNNodes(nullptr, Tarnel::NODE_SHAPE), 0);
    expectError(1);
    EXPECT_EQ(m_api->getNodes(cube, Tarnel::NODE_SHAPE), nullptr);
    expectError(1);

    float box[6];
    // The corners were given in world units and the shape has no placement of its own, so the box
    // matches them.
    m_api->getWorldAabb(box);
    const float expected[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(box[i], expected[i]) << i;

    m_api->removeFromScene(m_scene, light);
    EXPECT_EQ(m_api->getNNodes(m_scene, Tarnel::NODE_LIGHT), 0);
    m_api->removeFromScene(m_scene, nullptr);
    expectError(1);
}

TEST_F(ApiMembership, PostEffectsJoinAndLeave)
{
    Node* effect = m_api->createPostEffect("pe", 5);
    m_api->addToContext(effect);
    m_api->set(m_context, effect);
    // The same effect joined twice, by addToContext() and by set(), and both entries count.
    // deleteNodes() below removes the two together.
    EXPECT_EQ(context().getPostEffects().getSize(), 2u);
    Api::removeReference(effect);
    m_api->deleteNodes(m_context, Tarnel::NODE_POST_EFFECT);
    EXPECT_EQ(context().getPostEffects().getSize(), 0u);

    Node* fb = m_api->createFrameBuffer("fb", 0);
    // A frame buffer is a member of the context from its creation, without a call to
    // addToContext().
    EXPECT_TRUE(context().isMember(fb));
    m_api->removeFromContext(fb);
    expectError(0);
    m_api->removeFromContext(nullptr);
    expectError(1);
}

TEST(ApiMembershipEmpty, BoxWithoutScene)
{
    tarneltest::ApiHandle api = tarneltest::allocateApi(Api::kCpuFlag);
    float box[6];
    api->getWorldAabb(box);
    // Without a scene the box is inverted, lower bound FLT_MAX and upper bound -FLT_MAX, so that
    // growing it by a first point would set both ends.
    EXPECT_EQ(box[0], FLT_MAX);
    EXPECT_EQ(box[5], -FLT_MAX);
    EXPECT_EQ(api->getCurrent(nullptr, Tarnel::NODE_SCENE), nullptr);
}
} // namespace
