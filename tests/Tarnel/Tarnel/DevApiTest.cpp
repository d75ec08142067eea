/*
 * Exercises the static DevApi calls, which reach past the string keys to subdivision levels,
 * OpenCL handles, node ownership, dirty bits and material nodes. Most tests use the CPU fixture,
 * where a request for an OpenCL object must answer null or fail in a defined way. One test runs
 * the same queries on a real OpenCL platform and is skipped where none is found. The effects are
 * checked on the engine's own objects, which the tests reach through casts or through the
 * interface's implementation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <Base/Error.h>

#include "ApiTestSupport.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "TarnelTestSupport.h"

namespace
{
using Tarnel::Api;
using Tarnel::DevApi;
using Tarnel::Node;
using tarneltest::expectError;

class DevApiHooks : public tarneltest::ApiCpuFixture
{
};

// At rate 4 the level is the base 4 logarithm of the pixel count, rounded up: 16 pixels give
// exactly 2, and 17 already need 3. One pixel or less gives 0, and so does NaN.
TEST(DevApiSubdivision, LevelFromScreenArea)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float rate, pixels;
        unsigned level;
    } cases[] = {
        {4.f, 16.f, 2}, {4.f, 17.f, 3}, {4.f, 0.5f, 0}, {4.f, 0.f, 0},  {4.f, nan, 0},
        {5.f, 8.f, 2},  {3.f, 32.f, 2}, {4.f, 1.f, 0},  {-100.f, 1e9f, 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevApi::subdivLevelForArea(c.rate, c.pixels), c.level) << c.rate << " " << c.pixels;
}

// Takes the level from a real camera, frame buffer and mesh. The steps share one quad, so each
// expected level also shows whether the call replaced the one before.
TEST_F(DevApiHooks, SubdivisionLevelOfAShape)
{
    // A 2 x 2 quad one unit in front of a camera with a 90 degree field of
    // view, whose view spans 2 units.
    const float square[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    Node* quad = m_api->createQuad("q", square, square + 3, square + 6, square + 9, nullptr);
    const float corners[9] = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
    // Stays at level 0 throughout; it serves the call with swapped arguments at the end.
    Node* tri = triangle("t", corners);
    Node* camera = m_api->createCamera("cam");
    m_api->set(camera, "position", 0.f, 0.f, 1.f, 0.f);
    m_api->set(camera, "fov", 90.f);
    Node* fb = m_api->createFrameBuffer("fb", 0);

    // The frame buffer has no resolution yet, so there is no pixel size to measure against and the
    // level must stay 0.
    DevApi::setSubdivLevel(4.f, camera, fb, quad);
    EXPECT_EQ(dynamic_cast<Tarnel::ShapeBase*>(quad)->getSubdiv(), 0u) << "a 0 x 0 frame buffer changes nothing";
    m_api->set(fb, "resolution", 4.f, 4.f, 0.f, 0.f);
    DevApi::setSubdivLevel(4.f, camera, fb, quad);
    // Area 4 over one element against a view of (2 x 1 x 1)^2 = 4 per
    // 4^2 + 4^2 = 32 squared pixels: 32 pixels, level ceil(log4 32) = 3.
    EXPECT_EQ(dynamic_cast<Tarnel::ShapeBase*>(quad)->getSubdiv(), 3u);
    // The same 32 pixels at a lower rate give level 2. The call therefore lowers an existing level
    // as well as raising it.
    DevApi::setSubdivLevel(3.f, camera, fb, quad);
    EXPECT_EQ(dynamic_cast<Tarnel::ShapeBase*>(quad)->getSubdiv(), 2u);
    // Wrong kinds change nothing.
    DevApi::setSubdivLevel(4.f, fb, camera, tri);
    EXPECT_EQ(dynamic_cast<Tarnel::ShapeBase*>(tri)->getSubdiv(), 0u);
    Api::removeReference(quad);
    Api::removeReference(tri);
    Api::removeReference(camera);
}

// Without OpenCL devices the handle queries return null, and a null interface is accepted too.
// Creating objects that need a device fails by error code or by exception.
TEST_F(DevApiHooks, CpuInterfaceHasNoOpenClObjects)
{
    EXPECT_EQ(DevApi::getCommandQueue(m_api.get(), 0, 0), nullptr);
    EXPECT_EQ(DevApi::getContext(m_api.get(), 0, 0), nullptr);
    EXPECT_EQ(DevApi::getDevice(nullptr, 0, 0), nullptr);
    Node* fb = m_api->createFrameBuffer("fb", 0);
    EXPECT_EQ(DevApi::getMemObj(m_api.get(), fb, 0), nullptr);

    // Must exist before the failing call below, whose message is looked up in the captured text.
    tarneltest::EngineLog log;
    EXPECT_EQ(DevApi::createFrameBufferFromGLTexture(m_api.get(), "gl", 1), nullptr);
    expectError(11);
    EXPECT_NE(log.text().find("CreateFrameBufferFromGLTexture is not supported for Embree devices"),
              std::string::npos);
    EXPECT_EQ(DevApi::getWorkLoad(m_api.get(), 0), 0.f);
    EXPECT_THROW(DevApi::createObMod(m_api->getImpl()->getDevices()), Tarnel::Exception);
    // The call returns the error record itself, so the stored code can be read from the result.
    EXPECT_EQ(DevApi::setError(7)->m_code, 7);
}

TEST_F(DevApiHooks, ForceAddTakesAReference)
{
    // Without its own reference the list would release the creator's.
    bool deleted = false;
    // The kind is set to a render context although the node is a plain one. Its destructor writes
    // to the flag, so the flag must outlive the node.
    Node* node = new tarneltest::ProbeNode(Tarnel::NODE_RENDER_CONTEXT, deleted);
    DevApi::forceAdd(m_api.get(), node);
    // Two holders, the creator and the interface, show as a count of 1: the creator's own
    // reference is not included in the number.
    EXPECT_EQ(node->getRefCount(), 1);
    Api::removeReference(node);
    EXPECT_FALSE(deleted);
    // The creator has already let go, so destroying the interface drops the last reference. The
    // fixture's teardown then resets a handle that is already empty.
    m_api.reset();
    EXPECT_TRUE(deleted);
}

TEST_F(DevApiHooks, SetDirtyAndRenderLayerMask)
{
    auto* scene = dynamic_cast<Tarnel::Scene*>(m_scene);
    // Starts from no dirty bits, so that the exact comparison below sees what the interface passed
    // on to its current scene.
    scene->setDirty(0);
    DevApi::setDirty(m_api.get(), 0x20);
    EXPECT_EQ(scene->getDirty(), 0x20u);
    DevApi::setRenderLayerMask(m_context, 5);
    EXPECT_EQ(static_cast<Tarnel::RenderContextNode*>(m_context)->getOptions().m_renderLayerMask, 5u);
    EXPECT_EQ(DevApi::getScene(m_api.get()), m_scene);
    EXPECT_EQ(DevApi::getThreadPool(m_api.get()), m_api->getImpl()->getThreadPool());
}

// Does not use the fixture, because the interface must be allocated with another flag and after
// the environment variable has been set.
TEST(DevApiOnPocl, DeviceFrameBufferAndOpenClObjects)
{
    // Has to be in place before the device layer starts, and it stays set until the end of the
    // test.
    tarneltest::ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    if (!Tarnel::DeviceLayer::init())
        GTEST_SKIP() << "no OpenCL platform on this machine";
    // The call above was just a probe for a platform. It is undone so that the interface allocated
    // next starts the device layer itself.
    Tarnel::DeviceLayer::quit();
    tarneltest::ApiHandle api = tarneltest::allocateApi(0x1);
    ASSERT_TRUE(api && api->getImpl()) << Api::getErrorMsg();
    EXPECT_NE(DevApi::getCommandQueue(api.get(), 0, 0), nullptr);
    EXPECT_NE(DevApi::getContext(api.get(), 0, 0), nullptr);
    EXPECT_NE(DevApi::getDevice(api.get(), 0, 0), nullptr);
    // Index 0 exists in both positions; an index of 1 in either one gives null and not a failure.
    EXPECT_EQ(DevApi::getCommandQueue(api.get(), 1, 0), nullptr);
    EXPECT_EQ(DevApi::getCommandQueue(api.get(), 0, 1), nullptr);

    Node* context = api->createRenderContext("context");
    api->set(context);
    auto* fb = dynamic_cast<Tarnel::FrameBufferBase*>(api->createFrameBuffer("fb", 1));
    ASSERT_NE(fb, nullptr);
    EXPECT_FALSE(fb->isHost());
    EXPECT_EQ(fb->getFormat(), 1);
    // A size is set first, so that there is a buffer to return. The second index has none and
    // gives null.
    api->set(fb, "resolution", 8.f, 8.f, 0.f, 0.f);
    EXPECT_NE(DevApi::getMemObj(api.get(), fb, 0), nullptr);
    EXPECT_EQ(DevApi::getMemObj(api.get(), fb, 1), nullptr);
    // This machine has no OpenGL: the interop frame buffer fails cleanly.
    EXPECT_EQ(DevApi::createFrameBufferFromGLTexture(api.get(), "gl", 1), nullptr);
    expectError(1);
}
} // namespace

namespace
{
// Switching caustics off puts one constant node into input 3 of both refraction closures and
// leaves the diffuse closure alone.
TEST_F(DevApiHooks, CausticsOffSharesOneConstantNode)
{
    using Tarnel::gm::ShaderNodeBase;
    ASSERT_NE(dynamic_cast<Tarnel::GraphMaterialSystem*>(m_api->getImpl()->getMaterialSystem()), nullptr);
    ShaderNodeBase* first = Tarnel::gm::ClosureRefraction::create();
    ShaderNodeBase* second = Tarnel::gm::ClosureRefraction::create();
    ShaderNodeBase* diffuse = Tarnel::gm::ClosureDiffuse::create();
    // The closures are attached to the context before the switch is thrown; input 3 is still empty
    // at that point.
    for (ShaderNodeBase* node : {first, second, diffuse})
        m_api->set(m_context, node);
    EXPECT_EQ(m_api->get1u(first, "material.type"), static_cast<uint32_t>(Tarnel::NODE_CLOSURE_REFRACTION));
    EXPECT_EQ(m_api->get(first, "child3"), nullptr);

    DevApi::setCausticsOff(m_api.get());
    ShaderNodeBase* constant = first->getInputNode(3);
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->m_type, static_cast<uint32_t>(Tarnel::NODE_CONSTANT_TEXTURE));
    EXPECT_STREQ(constant->getName(), "NODE_CONSTANT_TEXTURE");
    // The same pointer, not an equal copy: both closures share the constant, so a change to it
    // would affect both.
    EXPECT_EQ(second->getInputNode(3), constant);
    EXPECT_EQ(m_api->get(second, "child3"), constant);
    EXPECT_EQ(diffuse->getInputNode(3), nullptr);
}
} // namespace
