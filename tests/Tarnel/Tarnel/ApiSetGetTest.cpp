/*
 * Checks that a value written to a node through a string key ends up in the right field, and that
 * reading the key back gives the expected value and component count. Each test starts from a CPU
 * interface with a context, a scene and one triangle shape, writes through the interface, and then
 * inspects the node either directly after a cast or through the matching read. The error record is
 * observed as well: the expected code belongs to the calls just before the check, so reordering
 * calls changes what is tested. Nodes made in a test body give back their creating reference
 * there, except frame buffers, which belong to the interface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../ExpectFloat4.h"
#include "ApiTestSupport.h"
#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "Light/Ibl.h"
#include "Light/LightBase.h"
#include "Light/SkyLight.h"
#include "Light/SpotLight.h"
#include "PostEffect/PostEffectBase.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "Texture/Texture.h"

namespace
{
using Tarnel::Api;
using Tarnel::float4;
using Tarnel::Node;
using tarneltest::expectError;
using TarnelTest::expectNear;

constexpr float kSetGetPi = 3.14159265f;

// Adds one triangle mesh to the CPU fixture, since many keys apply to shapes. The fixture holds
// the mesh's creating reference for the length of a test.
class ApiSetGet : public tarneltest::ApiCpuFixture
{
protected:
    void SetUp() override
    {
        // The base must run first: triangle() calls through m_api, which is null until the base
        // has allocated it.
        ApiCpuFixture::SetUp();
        // Three corners of three floats each: (0, 0, 0), (1, 0, 0) and (0, 1, 0). triangle()
        // passes them on as offsets 0, 3 and 6.
        const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        m_shape = triangle("shape", corners);
        ASSERT_NE(m_shape, nullptr);
    }
    void TearDown() override
    {
        // The shape goes first, while the interface that created it still exists; the base then
        // releases the scene and the interface.
        Api::removeReference(m_shape);
        ApiCpuFixture::TearDown();
    }
    Tarnel::ShapeBase& shape() { return *dynamic_cast<Tarnel::ShapeBase*>(m_shape); }
    // Reads a float key and checks how many components the call reports. The returned vector still
    // holds -9 in each component that the call did not write.
    float4 read(Node* node, const char* key, int expectedCount = 4)
    {
        float4 out{-9, -9, -9, -9};
        // The read writes through a plain float pointer, so it relies on the four components of
        // float4 lying one after the other from x.
        EXPECT_EQ(m_api->get(node, key, &out.x), expectedCount) << key;
        return out;
    }

    Node* m_shape = nullptr;
};

// Float writes and reads ignore the case of the key, while get1u compares it exactly.
TEST_F(ApiSetGet, KeyCaseRules)
{
    Node* camera = m_api->createCamera("cam");
    m_api->set(camera, "FOV", 45.f);
    EXPECT_EQ(dynamic_cast<Tarnel::Camera*>(camera)->getFov(), 45.f);
    EXPECT_EQ(read(camera, "Fov", 1).x, 45.f);
    // get1u matches exactly.
    EXPECT_EQ(m_api->get1u(camera, "TYPE"), 0u);
    // The unsigned read of "type" gives the node kind. The float read of the same key on a camera
    // gives its projection, 0 or 1, as CameraValues shows.
    EXPECT_EQ(m_api->get1u(camera, "type"), static_cast<uint32_t>(Tarnel::NODE_CAMERA));
    // The result 0 alone could also mean an unknown key, as with "TYPE" above; the error code is
    // what marks the null node.
    EXPECT_EQ(m_api->get1u(nullptr, "type"), 0u);
    expectError(1);
    // Keys of 128 characters or more are refused, never copied.
    const std::string longKey(128, 'k');
    // 128 is the shortest refused length. An unknown key on a camera raises no error, as
    // LightValues shows, so code 1 here must come from the length.
    m_api->set(camera, longKey.c_str(), 1.f);
    expectError(1);
    Api::removeReference(camera);
}

// The "rotation" key takes an axis in x, y, z and an angle in radians in w. The shape stores a
// quaternion, the axis times sin(angle / 2) with cos(angle / 2) in w, and a read converts it back.
TEST_F(ApiSetGet, RotationConversions)
{
    // The axis has length 2 and must be normalised first. With the angle pi, sin(pi / 2) = 1 and
    // cos(pi / 2) = 0, which gives (0, 0, 1, 0); without normalising, z would be 2.
    m_api->set(m_shape, "rotation", 0.f, 0.f, 2.f, kSetGetPi);
    expectNear(shape().m_quaternion, {0.f, 0.f, 1.f, 0.f});
    expectNear(read(m_shape, "rotation"), {0.f, 0.f, 1.f, kSetGetPi}, 1e-3f);

    // A zero axis cannot be normalised. The vector part stays zero while w still becomes cos(0.5),
    // about 0.878, and the read answers with the x axis and the angle 0.
    m_api->set(m_shape, "rotation", 0.f, 0.f, 0.f, 1.f);
    expectNear(shape().m_quaternion, {0.f, 0.f, 0.f, std::cos(0.5f)});
    expectNear(read(m_shape, "rotation"), {1.f, 0.f, 0.f, 0.f});

    m_api->set(m_shape, "eulerangle", kSetGetPi / 2, 0.f, 0.f, 0.f);
    // Copied, because the next write replaces the shape's quaternion. Both keys must describe a
    // quarter turn about x in the same way.
    const float4 fromEuler = shape().m_quaternion;
    m_api->set(m_shape, "rotation", 1.f, 0.f, 0.f, kSetGetPi / 2);
    expectNear(fromEuler, shape().m_quaternion);

    // (a, b, 0): the X rotation first, then Y.
    const float a = 0.3f, b = 1.1f;
    // Two different nonzero angles make the order visible: swapping the factors of the product
    // below would flip the sign of its z component, whose size is sin(0.15) * sin(0.55), about
    // 0.078.
    m_api->set(m_shape, "eulerangle", a, b, 0.f, 0.f);
    const float4 qx{std::sin(a / 2), 0.f, 0.f, std::cos(a / 2)};
    const float4 qy{0.f, std::sin(b / 2), 0.f, std::cos(b / 2)};
    expectNear(shape().m_quaternion, Tarnel::qtMul(qy, qx));

    // A light reads its rotation back the same way; a camera cannot.
    Node* light = m_api->createLight("l", 0);
    m_api->set(light, "rotation", 0.f, 2.f, 0.f, 1.f);
    expectNear(read(light, "rotation"), {0.f, 1.f, 0.f, 1.f}, 1e-5f);
    Node* camera = m_api->createCamera("c");
    // The write is accepted without an error; it is the read that is refused, with 0 components
    // and code 5.
    m_api->set(camera, "rotation", 0.f, 1.f, 0.f, 1.f);
    expectError(0);
    float4 out{};
    EXPECT_EQ(m_api->get(camera, "rotation", &out.x), 0);
    expectError(5, "not implemented");
    Api::removeReference(light);
    Api::removeReference(camera);
}

// The low 16 bits of the flag word hold visibility, and bits 16 and 17 hold the two catcher
// switches. Each step starts from the word left by the step before, so the order of the calls
// matters.
TEST_F(ApiSetGet, VisibilityFlags)
{
    Tarnel::ShapeBase& s = shape();
    // All visibility bits plus the shadow catcher bit. "visible" with 0 must clear the low half
    // and leave bit 16 alone, whereas "resetvisibilityflag" clears bit 16 too.
    s.m_flags = 0xFFFFu | (1u << 16);
    m_api->set(m_shape, "visible", 0.f);
    EXPECT_EQ(s.m_flags, 1u << 16);
    m_api->set(m_shape, "resetvisibilityflag", 0.f);
    EXPECT_EQ(s.m_flags, 0u);
    m_api->set(m_shape, "visible.light", 1.f);
    EXPECT_EQ(s.m_flags, 1u << 15);
    // 0.5 is not zero and still clears bit 15, so this key does not take every nonzero value as
    // on.
    m_api->set(m_shape, "visible.light", 0.5f);
    EXPECT_EQ(s.m_flags, 0u);

    // The sense is inverted: 0 sets bit 3, value 8, and 1 clears it.
    m_api->set(m_shape, "ignoreshadowray", 0.f);
    EXPECT_EQ(s.m_flags, 8u);
    m_api->set(m_shape, "ignoreshadowray", 1.f);
    EXPECT_EQ(s.m_flags, 0u);
    // NaN counts as on here, as it does in a plain comparison with zero, because NaN is unequal to
    // 0.
    m_api->set(m_shape, "shadowcatcher", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s.m_flags, 1u << 16);
    // 2 also counts as on. Bit 17 joins bit 16, which gives 3 << 16 and shows that the two
    // catchers do not disturb each other.
    m_api->set(m_shape, "reflectioncatcher", 2.f);
    EXPECT_EQ(s.m_flags, 3u << 16);
    // The empty unsigned key writes the whole word.
    m_api->set1u(m_shape, "", 0x1234u);
    EXPECT_EQ(s.m_flags, 0x1234u);
}

// Unsigned values are narrowed to the range of their field on the way in, and the result differs
// between shapes and lights.
TEST_F(ApiSetGet, UnsignedShapeKeys)
{
    m_api->set1u(m_shape, "LightGroup", 7);
    EXPECT_EQ(shape().m_lightGroupIdx, 3u);
    // The id keeps its low 16 bits: 65537 - 65536 = 1. The float read then repeats the id in all
    // four components, whereas "subd" fills x and zeroes the rest.
    m_api->set1u(m_shape, "shapeid", (1u << 16) + 1);
    EXPECT_EQ(shape().m_shapeId, 1u);
    expectNear(read(m_shape, "shapeid"), {1.f, 1.f, 1.f, 1.f});
    m_api->set(m_shape, "subd", 3.f);
    expectNear(read(m_shape, "subd"), {3.f, 0.f, 0.f, 0.f});
    // A negative level is raised to 0 and does not wrap to a huge unsigned number.
    m_api->set(m_shape, "subd", -2.f);
    expectNear(read(m_shape, "subd"), {0.f, 0.f, 0.f, 0.f});

    Node* light = m_api->createLight("l", 0);
    auto* base = dynamic_cast<Tarnel::LightBase*>(light);
    m_api->set1u(light, "lightgroup", 7);
    EXPECT_EQ(base->m_lightGroup, 3);
    // As a signed number this is -1, which lies below the cap of 3 and is kept. Masking with 3
    // would have given 3, so the light's group is capped as a signed value.
    m_api->set1u(light, "lightgroup", 0xFFFFFFFFu);
    EXPECT_EQ(base->m_lightGroup, -1);
    Api::removeReference(light);
}

// Covers keys that derive other values from their input, and keys whose read is missing or returns
// fewer than four components.
TEST_F(ApiSetGet, CameraValues)
{
    Node* node = m_api->createCamera("cam");
    auto* camera = dynamic_cast<Tarnel::Camera*>(node);
    // Focal length 50 and f-number 2.8. The field of view is 2 * atan(12 / 50) = 0.471 radians, or
    // 26.99 degrees; the lens radius is 50 / (2 * 2.8) / 1000, about 0.0089.
    m_api->set(node, "lens", 50.f, 2.8f, 0.f, 0.f);
    EXPECT_NEAR(camera->getFov(), 2.f * std::atan(0.24f) * 180.f / kSetGetPi, 1e-4f);
    EXPECT_NEAR(camera->getFov(), 26.99f, 0.01f);
    EXPECT_NEAR(camera->getLensr(), 50.f / 5.6f / 1000.f, 1e-7f);
    float4 out{};
    // "lens" can be written but not read: the count is 0.
    EXPECT_EQ(m_api->get(node, "lens", &out.x), 0);

    m_api->set(node, "ortho", 1.f);
    EXPECT_EQ(read(node, "type", 1).x, 1.f);
    // 2 does not count as on; it puts the camera back to type 0.
    m_api->set(node, "ortho", 2.f);
    EXPECT_EQ(read(node, "type", 1).x, 0.f);
    m_api->set(node, "sensorsize", 36.f, 24.f, 0.f, 0.f);
    const float4 size = read(node, "sensorsize", 2);
    EXPECT_EQ(size.x, 36.f);
    EXPECT_EQ(size.y, 24.f);
    // The third component still holds the -9 from read(), so a two-component key writes no more
    // floats than it reports.
    EXPECT_EQ(size.z, -9.f);
    // "position" and "translation" are one field.
    m_api->set(node, "position", 1.f, 2.f, 3.f, 0.f);
    expectNear(read(node, "translation"), {1.f, 2.f, 3.f, 0.f});
    Api::removeReference(node);
}

TEST_F(ApiSetGet, LightValues)
{
    Node* spot = m_api->createLight("spot", 1);
    // The expected value is the mean of the two cosines, (0.980 + 0.697) / 2 = 0.838, and not the
    // cosine of the mean angle, which would be 0.878.
    m_api->set(spot, "angle", 0.8f, 0.2f, 0.f, 0.f);
    expectError(0);
    EXPECT_NEAR(dynamic_cast<Tarnel::SpotLight*>(spot)->getCosTheta(), (std::cos(0.2f) + std::cos(0.8f)) / 2,
                1e-6f);
    m_api->set(spot, "intensity", 1.f, 2.f, 3.f, 0.f);
    expectNear(read(spot, "intensity"), {1.f, 2.f, 3.f, 0.f});
    // The answer to an unknown key depends on the node: a light reports code 1, while the camera
    // below reports nothing.
    m_api->set(spot, "no such key", 1.f);
    expectError(1);
    // An unknown camera key leaves no trace.
    Node* camera = m_api->createCamera("c");
    m_api->set(camera, "no such key", 1.f);
    expectError(0);
    Api::removeReference(camera);
    Api::removeReference(spot);
}

// Covers three kinds of receiver: a frame buffer, the render context and string values. The frame
// buffer is not released here because the interface owns it.
TEST_F(ApiSetGet, FrameBufferRenderContextAndStrings)
{
    auto* fb = dynamic_cast<Tarnel::FrameBufferBase*>(m_api->createFrameBuffer("fb", 0));
    // Fractions are cut off: 640.9 becomes 640, where rounding would give 641.
    m_api->set(fb, "resolution", 640.9f, 480.2f, 0.f, 0.f);
    EXPECT_EQ(fb->getWidth(), 640);
    EXPECT_EQ(fb->getHeight(), 480);

    auto* rc = static_cast<Tarnel::RenderContextNode*>(m_context);
    // A count of 0 is raised to 1. The upper-case key that follows shows that set1u ignores case,
    // although get1u does not.
    m_api->set1u(m_context, "aoraycount", 0);
    EXPECT_EQ(rc->getOptions().m_aoRayCount, 1u);
    m_api->set1u(m_context, "AORAYCOUNT", 6);
    EXPECT_EQ(rc->getOptions().m_aoRayCount, 6u);

    // An unknown sampler name is not stored and the read still gives "sobol".
    m_api->setString(m_context, "samplertype", "other");
    EXPECT_STREQ(m_api->getString(m_context, "samplertype"), "sobol");
    m_api->setString(m_context, "samplertype", "cmj");
    EXPECT_STREQ(m_api->getString(m_context, "samplertype"), "cmj");
    // A null result has two meanings: an unknown key on a render context raises no error, while
    // asking a shape for the sampler is code 1.
    EXPECT_EQ(m_api->getString(m_context, "other"), nullptr);
    expectError(0);
    EXPECT_EQ(m_api->getString(m_shape, "samplertype"), nullptr);
    expectError(1);
    m_api->setString(m_shape, "name", "renamed");
    EXPECT_STREQ(m_shape->getName(), "renamed");
    m_api->setString(nullptr, "name", "x");
    expectError(1);
}

TEST_F(ApiSetGet, TextureKeys)
{
    // Built directly on the stack and not through the interface, so there is no reference to give
    // back.
    Tarnel::Texture2D<unsigned char, Tarnel::u8_f4> texture;
    m_api->set(&texture, "Gamma", 2.2f);
    EXPECT_EQ(texture.m_gamma, 2.2f);
    float4 out{};
    EXPECT_EQ(m_api->get(&texture, "gamma", &out.x), 0);
    m_api->set1u(&texture, "mipmap", 1);
    EXPECT_TRUE(texture.m_mipmapEnabled);
    // The flag is on at this point, yet the read gives 0 because get1u does not know the key. The
    // field itself has to be checked.
    EXPECT_EQ(m_api->get1u(&texture, "mipmap"), 0u);
    // Only 1 was seen to switch mipmaps on; 2 switches them off again.
    m_api->set1u(&texture, "mipmap", 2);
    EXPECT_FALSE(texture.m_mipmapEnabled);
    m_api->set1u(&texture, "OPTIONS", 0x41);
    EXPECT_EQ(m_api->get1u(&texture, "options"), 0x41u);
    EXPECT_EQ(m_api->get1u(&texture, "OPTIONS"), 0u);
}

// The arguments after the value are the set and then the vertex, and both are checked against
// their range before anything is written.
TEST_F(ApiSetGet, PerVertexValuesAreChecked)
{
    m_api->set1f(m_shape, 0.5f, 1, 2);
    expectError(0);
    EXPECT_EQ(shape().getVertexValue(1, 2), 0.5f);
    // Each pair has exactly one bad index, so a missing check on either side shows up alone. The
    // triangle has vertices 0 to 2, which makes 3 the first one past the end. The first element
    // names std::pair and the bare braces take their type from it.
    for (auto [set, vertex] : {std::pair{4, 0}, {-1, 0}, {0, 3}, {0, -1}})
    {
        m_api->set1f(m_shape, 1.f, set, vertex);
        expectError(4, "out of range");
    }
    m_api->set1f(nullptr, 1.f, 0, 0);
    expectError(1);
}

// Binding a node of the wrong kind has no uniform answer: some slots ignore it silently and others
// report an error. The same holds for null, which clears some slots and is refused by others.
TEST_F(ApiSetGet, NodeBindings)
{
    auto* scene = dynamic_cast<Tarnel::Scene*>(m_scene);
    Node* point = m_api->createLight("p", 0);
    // A point light is no environment light: the call reports no error, but the slot stays empty.
    m_api->set(m_scene, "envlight", point);
    expectError(0);
    EXPECT_EQ(m_api->get(m_scene, "envlight"), nullptr);
    // Cleared so that the next check sees just the bits raised by the call in between.
    scene->setDirty(0);
    // The cast gives the null a node pointer type, which selects the overload that binds nodes.
    // Binding null still marks the scene with 0x20.
    m_api->set(m_scene, "backgroundplane", static_cast<Node*>(nullptr));
    EXPECT_EQ(scene->getDirty(), 0x20u);

    // Environment slots take image-based and sky lights.
    Node* sky = m_api->createSkyLight("sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(static_cast<int>(dynamic_cast<Tarnel::LightBase*>(sky)->getLightType()), 7);
    scene->setDirty(0);
    m_api->set(m_scene, "EnvLight", sky);
    EXPECT_EQ(m_api->get(m_scene, "envlight"), sky);
    // Masked, since binding the light may raise further bits besides 4.
    EXPECT_EQ(scene->getDirty() & 4u, 4u);
    m_api->set(sky, "turbidity", 4.f);
    EXPECT_EQ(dynamic_cast<Tarnel::SkyLight*>(sky)->m_turbidity, 4.f);
    expectError(0);

    Node* env = m_api->createEnvLight("env");
    // NaN switches the option on and 0 switches it off.
    m_api->set(env, "useis", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(dynamic_cast<Tarnel::Ibl*>(env)->getUseIS());
    m_api->set(env, "useis", 0.f);
    EXPECT_FALSE(dynamic_cast<Tarnel::Ibl*>(env)->getUseIS());
    const float pixels[16] = {};
    Node* texture = m_api->createTexture("t", pixels, 2, 2, 4);
    m_api->set(env, texture);
    EXPECT_EQ(dynamic_cast<Tarnel::Ibl*>(env)->getTexture(), texture);
    m_api->set(env, static_cast<Node*>(nullptr));
    EXPECT_EQ(dynamic_cast<Tarnel::Ibl*>(env)->getTexture(), nullptr);
    Api::removeReference(texture);
    Api::removeReference(env);
    Api::removeReference(sky);

    Node* effect = m_api->createPostEffect("pe", 5);
    Node* fb = m_api->createFrameBuffer("fb", 0);
    m_api->set(effect, "IN", fb);
    m_api->set(effect, "out", fb);
    EXPECT_EQ(dynamic_cast<Tarnel::PostEffectBase*>(effect)->m_src, fb);
    EXPECT_EQ(dynamic_cast<Tarnel::PostEffectBase*>(effect)->m_dst, fb);
    // Unlike the scene and environment light above, a post effect refuses null, with code 1.
    m_api->set(effect, "in", static_cast<Node*>(nullptr));
    expectError(1);

    // Neither material nor description: the shape ends up without material.
    m_api->set(m_shape, point);
    expectError(0);
    EXPECT_EQ(m_api->get(m_shape, "material"), nullptr);
    m_api->set(m_shape, static_cast<Node*>(nullptr));
    expectError(1);
    // The same point light that was silently ignored as a material is refused with code 4 as a
    // displacement.
    m_api->set(m_shape, "displacement", point);
    expectError(4);
    Api::removeReference(effect);
    Api::removeReference(point);
}
} // namespace
