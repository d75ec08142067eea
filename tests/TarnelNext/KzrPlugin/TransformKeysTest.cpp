// The facade's keys on placed objects: placement at both motion steps,
// orientation from a direction or an up vector, the visibility flag bits by
// kind, a shape's own keys, and texture gamma.
#include "Common/KeyHash.h"
#include "Common/TransformNode.h"
#include "Core/KzrBackendException.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrBackendTransformKeys.h"
#include "Core/Camera.h"
#include "Core/LightBase.h"
#include "Core/Scene.h"
#include "Core/PolygonMesh.h"
#include "Material/Texture/TextureBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace nexttest
{
namespace transformkeys
{
using TarnelNext::KzrBackendException;
using TarnelNext::KzrBackendTarnelNext;
using TarnelNext::TransformNode;
using float4 = Tarnel::float4;

class TransformKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend = std::make_unique<KzrBackendTarnelNext>(KzrBackend::DeviceBackendType::OpenCL, 1);
        backend->init(0);
        mesh = backend->onCreate(KzrBackend::Shape, 0);
        light = backend->onCreate(KzrBackend::Light, 0);
        camera = backend->onCreate(KzrBackend::Camera, 0);
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(light, nullptr);
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override
    {
        for (void* h : {mesh, light, camera})
            backend->onDelete(h);
    }
    static TransformNode& node(void* h) { return *static_cast<TransformNode*>(static_cast<Tarnel::Node*>(h)); }
    static TarnelNext::PolygonMesh& polygon(void* h)
    {
        return *static_cast<TarnelNext::PolygonMesh*>(static_cast<Tarnel::Node*>(h));
    }
    static void expectNear(const float4& a, const float4& b)
    {
        EXPECT_NEAR(a.x, b.x, 1e-6f);
        EXPECT_NEAR(a.y, b.y, 1e-6f);
        EXPECT_NEAR(a.z, b.z, 1e-6f);
        EXPECT_NEAR(a.w, b.w, 1e-6f);
    }

    std::unique_ptr<KzrBackendTarnelNext> backend;
    void* mesh = nullptr;
    void* light = nullptr;
    void* camera = nullptr;
};

TEST_F(TransformKeysTest, PlacementAtBothStepsOnEveryPlacedKind)
{
    for (void* h : {mesh, light, camera})
    {
        backend->onSetF4(h, "translation", 1, 2, 3, 0);
        backend->onSetF4(h, "translation1", 4, 5, 6, 0);
        backend->onSetF4(h, "scale", 2, 2, 2, 0);
        backend->onSetF4(h, "scale1", 3, 3, 3, 0);
        backend->onSetF4(h, "quaternion1", 0.1f, 0.2f, 0.3f, 0.4f);
        expectNear(node(h).getTranslation(0), {1, 2, 3, 0});
        expectNear(node(h).getTranslation(1), {4, 5, 6, 0});
        // A point light has no size to scale and keeps its scale.
        if (h != light)
        {
            expectNear(node(h).getScale(0), {2, 2, 2, 0});
            expectNear(node(h).getScale(1), {3, 3, 3, 0});
        }
        // The quaternion is stored as given, not normalised.
        expectNear(node(h).getQuaternion(1), {0.1f, 0.2f, 0.3f, 0.4f});
    }
}

TEST_F(TransformKeysTest, OrientationKeys)
{
    struct Case
    {
        const char* key;
        float4 in;
        int step;
        float4 expected;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        // An axis of length 0 stays as it is: no NaN.
        {"rotation", {0, 0, 0, 1.5f}, 0, {0, 0, 0, std::cos(0.75f)}},
        // The axis is normalised before use.
        {"rotation1", {0, 0, 4, 3.14159265f}, 1, {0, 0, 1, std::cos(1.5707963f)}},
        {"direction", {0, 0, -5, 0}, 0, {0, 0, 0, 1}},
        // (0, 0, -1) onto +x: a quarter turn about -y.
        {"lookat", {3, 0, 0, 0}, 0, {0, -h, 0, h}},
        // A direction of length 0 gives the identity axis and angle pi/2.
        {"direction", {0, 0, 0, 0}, 0, {0, 0, 0, h}},
    };
    for (const Case& c : cases)
    {
        backend->onSetF4(light, c.key, c.in.x, c.in.y, c.in.z, c.in.w);
        SCOPED_TRACE(c.key);
        expectNear(node(light).getQuaternion(c.step), c.expected);
    }
}

TEST_F(TransformKeysTest, UpComposesWithTheCurrentOrientation)
{
    // Up along +y is no turn: the orientation stays.
    backend->onSetF4(camera, "quaternion", 0, 0, std::sin(0.3f), std::cos(0.3f));
    backend->onSetF4(camera, "up", 0, 7, 0, 0);
    expectNear(node(camera).getQuaternion(0), {0, 0, std::sin(0.3f), std::cos(0.3f)});
    // From identity, up along +x turns (0, 1, 0) onto x: -90 degrees about z.
    backend->onSetF4(camera, "quaternion", 0, 0, 0, 1);
    backend->onSetF4(camera, "up", 2, 0, 0, 0);
    const float h = std::sqrt(0.5f);
    expectNear(node(camera).getQuaternion(0), {0, 0, -h, h});
}

TEST_F(TransformKeysTest, ReadsOfPlacement)
{
    float x = 9, y = 9, z = 9, w = 9;
    // A turn of 0 reads as angle 0 about a finite default axis.
    backend->onSetF4(mesh, "quaternion", 0, 0, 0, 1);
    backend->onGetF4(mesh, "rotation", &x, &y, &z, &w);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(w, 0.0f);
    backend->onSetF4(camera, "rotation", 0, 3, 0, 1.2f);
    backend->onGetF4(camera, "rotation", &x, &y, &z, &w);
    EXPECT_NEAR(y, 1.0f, 1e-5f);
    EXPECT_NEAR(w, 1.2f, 1e-5f);
    // w may be left out for translation, not for the quaternion.
    backend->onSetF4(light, "translation", 1, 2, 3, 4);
    backend->onGetF4(light, "translation", &x, &y, &z, nullptr);
    EXPECT_EQ(z, 3.0f);
    EXPECT_THROW(backend->onGetF4(light, "quaternion", &x, &y, &z, nullptr), KzrBackendException);
    backend->onSetF4(light, "intensity", 5, 6, 7, 8);
    backend->onGetF4(light, "intensity", &x, &y, &z, &w);
    EXPECT_EQ(w, static_cast<TarnelNext::LightBase*>(static_cast<Tarnel::Node*>(light))->getIntensity().w);
    // Other light keys and a null handle write nothing.
    x = -1;
    backend->onGetF4(light, "nosuchkey", &x, &y, &z, &w);
    backend->onGetF4(nullptr, "translation", &x, &y, &z, &w);
    EXPECT_EQ(x, -1.0f);
}

TEST_F(TransformKeysTest, FlagBitsByKind)
{
    uint32_t count = 0;
    const TarnelNext::BackendTransformKeys::FlagKey* keys = TarnelNext::BackendTransformKeys::flagKeys(&count);
    ASSERT_EQ(count, 10u);
    for (uint32_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(keys[i].key);
        for (void* h : {mesh, light})
        {
            const bool takes = h == mesh || !keys[i].shapesOnly;
            node(h).setFlags(0xFFFFFFFFu);
            if (!takes)
            {
                // Lights refuse shape-only keys and keep their flags.
                EXPECT_THROW(backend->onSetF4(h, keys[i].key, 0, 0, 0, 0), KzrBackendException);
                EXPECT_EQ(node(h).getFlags(), 0xFFFFFFFFu);
                continue;
            }
            backend->onSetF4(h, keys[i].key, 0, 1, 1, 1);
            EXPECT_EQ(node(h).getFlags(), ~keys[i].bits);
            backend->onSetF4(h, keys[i].key, -0.5f, 0, 0, 0);
            EXPECT_EQ(node(h).getFlags(), 0xFFFFFFFFu);
        }
    }
    // "visible.light" clears the three light bits only.
    node(mesh).setFlags(TransformNode::XF_VISIBLE_ALL);
    backend->onSetF4(mesh, "visible.light", 0, 0, 0, 0);
    EXPECT_EQ(node(mesh).getFlags(), TransformNode::XF_VISIBLE_ALL & ~0x1500u);
    // "visible" is taken and ignored.
    backend->onSetF4(mesh, "visible", 0, 0, 0, 0);
    EXPECT_EQ(node(mesh).getFlags(), TransformNode::XF_VISIBLE_ALL & ~0x1500u);
}

TEST_F(TransformKeysTest, KeyHashGoldens)
{
    // The hash the key texts are compared by; a change here breaks every
    // stored key.
    EXPECT_EQ(TarnelNext::keyHash(""), 0u);
    EXPECT_EQ(TarnelNext::keyHash("a"), 97u);
    EXPECT_EQ(TarnelNext::keyHash("ab"), (97u * 65599u + 98u) ^ ((97u * 65599u + 98u) >> 16));
    EXPECT_NE(TarnelNext::keyHash("maxRecursion"), TarnelNext::keyHash("maxrecursion"));
    // Bytes count as signed: 0xFF adds -1.
    EXPECT_EQ(TarnelNext::keyHash("\xFF"), 0xFFFFFFFFu ^ 0xFFFFu);
}

TEST_F(TransformKeysTest, ShapeKeys)
{
    TarnelNext::PolygonMesh& m = polygon(mesh);
    // Any other four-float key reaches the integer setter truncated.
    backend->onSetF4(mesh, "subd", 2.9f, 0, 0, 0);
    EXPECT_EQ(m.getSubdLevel(), 2);
    backend->onSetI(mesh, "subd", 1);
    EXPECT_EQ(m.getSubdLevel(), 1);
    backend->onSetI(mesh, "subd.boundaryinterpolation", 2);
    EXPECT_EQ(m.getBoundaryInterpolation(), 2u);
    backend->onSetF4(mesh, "subd.creaseweight", 0.25f, 0, 0, 0);
    EXPECT_FLOAT_EQ(m.getCreaseWeight(), 0.25f);
    backend->onSetF4(mesh, "displacementscalerange", -1.5f, 2.5f, 0, 0);
    float lo = 0, hi = 0;
    m.getDisplacementScaleRange(lo, hi);
    EXPECT_FLOAT_EQ(lo, -1.5f);
    EXPECT_FLOAT_EQ(hi, 2.5f);
    backend->onSetF(mesh, "subdautocapratio", 0.5f);
    EXPECT_FLOAT_EQ(m.getSubdivAutoCapRatio(), 0.5f);
    // Ignored keys and an unknown float key change nothing.
    const uint32_t flags = node(mesh).getFlags();
    for (const char* key : {"visible.reflection", "visible.refraction", "visible.transparent",
                            "visible.reflection.glossy", "visible.refraction.glossy"})
        backend->onSetF4(mesh, key, 0, 0, 0, 0);
    backend->onSetF(mesh, "nosuchkey", 9.0f);
    EXPECT_EQ(node(mesh).getFlags(), flags);
    EXPECT_EQ(m.getSubdLevel(), 1);
    // A value no int32 holds is refused, not passed on undefined.
    EXPECT_THROW(backend->onSetF4(mesh, "subd", NAN, 0, 0, 0), KzrBackendException);
    EXPECT_THROW(backend->onSetF4(mesh, "subd", 3e9f, 0, 0, 0), KzrBackendException);
    EXPECT_EQ(m.getSubdLevel(), 1);
}

TEST_F(TransformKeysTest, RefusalsChangeNothing)
{
    backend->onSetF4(light, "translation", 1, 2, 3, 0);
    EXPECT_THROW(backend->onSetF4(light, "nosuchkey", 9, 9, 9, 9), KzrBackendException);
    EXPECT_THROW(backend->onSetI(light, "subd", 2), KzrBackendException);
    EXPECT_THROW(backend->onSetI(camera, "subd", 2), KzrBackendException);
    expectNear(node(light).getTranslation(0), {1, 2, 3, 0});
    // A null handle takes no four-float key.
    backend->onSetF4(nullptr, "translation", 1, 2, 3, 0);
}

TEST_F(TransformKeysTest, SceneTakesItsCameraAndBackground)
{
    void* scene = backend->onCreate(KzrBackend::Scene, 0);
    void* texture = backend->onCreate(KzrBackend::Texture, 0);
    auto& s = *static_cast<TarnelNext::Scene*>(static_cast<Tarnel::Node*>(scene));
    backend->onSetN(scene, "anykey", camera);
    EXPECT_EQ(s.getCamera(), static_cast<TarnelNext::Camera*>(static_cast<Tarnel::Node*>(camera)));
    // A value that is no camera is ignored.
    backend->onSetN(scene, "anykey", light);
    EXPECT_EQ(s.getCamera(), static_cast<TarnelNext::Camera*>(static_cast<Tarnel::Node*>(camera)));
    backend->onSetN(scene, "backgroundplane", texture);
    EXPECT_EQ(s.getBackgroundImage(), static_cast<Tarnel::Node*>(texture));
    EXPECT_THROW(backend->onSetN(scene, "backgroundimage", light), KzrBackendException);
    EXPECT_EQ(s.getBackgroundImage(), static_cast<Tarnel::Node*>(texture));
    backend->onSetN(scene, "backgroundimage", nullptr);
    // Lights answer "texture" with null unless they are environment lights.
    void* out = texture;
    backend->onGetN(light, "texture", &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_THROW(backend->onGetN(camera, "texture", &out), KzrBackendException);
    backend->onSetN(scene, "anykey", nullptr);
    s.setCamera(nullptr);
    backend->onDelete(scene);
    backend->onDelete(texture);
}

TEST_F(TransformKeysTest, TextureGamma)
{
    void* texture = backend->onCreate(KzrBackend::Texture, 0);
    ASSERT_NE(texture, nullptr);
    auto& t = *static_cast<TarnelNext::TextureBase*>(static_cast<Tarnel::Node*>(texture));
    backend->onSetF(texture, "gamma", 2.2f);
    EXPECT_FLOAT_EQ(t.getGamma(), 2.2f);
    backend->onSetF4(texture, "gamma", 1.8f, 0, 0, 0);
    EXPECT_FLOAT_EQ(t.getGamma(), 1.8f);
    // 0 and below are logged and leave the gamma.
    backend->onSetF(texture, "gamma", 0.0f);
    backend->onSetF(texture, "gamma", -1.0f);
    EXPECT_FLOAT_EQ(t.getGamma(), 1.8f);
    EXPECT_THROW(backend->onSetF(texture, "nosuchkey", 1.0f), KzrBackendException);
    backend->onDelete(texture);
}
} // namespace transformkeys
} // namespace nexttest
