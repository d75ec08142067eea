// What the wrapper methods hand to their entries: argument order, handles for
// wrappers, virtual dispatch, and the wrapper getters' binding back from
// objects to wrappers.

#include <array>
#include <functional>

#include "WrapperTestSupport.h"

namespace {

using Matrix = std::array<float, 16>;

// Adds two helpers to the common fixture: one makes the mesh that several tests need, the other
// reads back a transform whatever the kind of object.
class Forwarding : public WrapperTest
{
protected:
    // The caller owns the returned shape. No status is asked for, so a failure shows only as null,
    // and the tests check for that before use.
    kzr::Shape* NewMesh()
    {
        return context->CreateShape(kVertices, 3, 12, nullptr, 0, 0, nullptr, 0, 0, kTriangle, 4, nullptr, 0,
                                    nullptr, 0, kCorners, 1, nullptr);
    }

    // A 4x4 value read through a GetInfo of 64 bytes.
    template <class Query>
    static Matrix ReadMatrix(Query query)
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. If the query writes nothing, the caller gets the zero matrix and its
        // own comparisons fail too.
        Matrix m{};
        size_t size = 0;
        EXPECT_EQ(query(sizeof m, m.data(), &size), KZR_SUCCESS);
        EXPECT_EQ(size, sizeof m);
        return m;
    }
};

// Moves the element at row r, column c from index r * 4 + c to c * 4 + r. Index 1 goes to 4, for
// example, while the diagonal at 0, 5, 10 and 15 stays put.
Matrix Transposed(const Matrix& m)
{
    Matrix t{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[size_t(c * 4 + r)] = m[size_t(r * 4 + c)];
    return t;
}

// SetTransform takes (matrix, transpose) and calls its entry with (handle,
// transpose, matrix); reached through the SceneObject interface, each kind
// runs its own entry.
TEST_F(Forwarding, SetTransformThroughSceneObjectReachesEachKindsEntry)
{
    std::unique_ptr<kzr::Camera> camera(context->CreateCamera(nullptr));
    std::unique_ptr<kzr::Shape> shape(NewMesh());
    std::unique_ptr<kzr::PointLight> light(context->CreatePointLight(nullptr));
    std::unique_ptr<kzr::HeteroVolume> volume(context->CreateHeteroVolume(nullptr));
    std::unique_ptr<kzr::Curve> curve(context->CreateCurve(3, kPoints, 16, 4, 1, kCurveIndices, kRadii, nullptr,
                                                           kSegments, kzr::CURVE_CREATION_FLAGS_NONE, nullptr));
    // The readers below use these pointers unchecked, so a failed creation has to end the test
    // here.
    ASSERT_TRUE(camera && shape && light && volume && curve);

    using Read = std::function<kzr_status(size_t, void*, size_t*)>;
    // Holds the same object twice over: as a SceneObject pointer for the virtual call under test,
    // and inside a reader that knows the concrete type and its transform key.
    struct Case
    {
        const char* what;
        kzr::SceneObject* object;
        Read read;
    };
    const Case cases[] = {
        {"camera", camera.get(),
         [&](size_t n, void* d, size_t* r) { return camera->GetInfo(KZR_CAMERA_TRANSFORM, n, d, r); }},
        {"shape", shape.get(),
         [&](size_t n, void* d, size_t* r) { return shape->GetInfo(KZR_SHAPE_TRANSFORM, n, d, r); }},
        {"light", light.get(),
         [&](size_t n, void* d, size_t* r) { return light->GetInfo(KZR_LIGHT_TRANSFORM, n, d, r); }},
        {"volume", volume.get(),
         [&](size_t n, void* d, size_t* r) { return volume->GetInfo(KZR_HETEROVOLUME_TRANSFORM, n, d, r); }},
        {"curve", curve.get(),
         [&](size_t n, void* d, size_t* r) { return curve->GetInfo(KZR_CURVE_TRANSFORM, n, d, r); }},
    };

    Matrix m{};
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = float(i + 1); // not symmetric: transposing shows
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first result is read before the second call overwrites it. The two are compared with
        // each other and not with m, so the test does not depend on the order in which the engine
        // stores a matrix.
        ASSERT_EQ(c.object->SetTransform(m.data(), 0), KZR_SUCCESS);
        const Matrix asGiven = ReadMatrix(c.read);
        ASSERT_EQ(c.object->SetTransform(m.data(), 1), KZR_SUCCESS);
        const Matrix transposed = ReadMatrix(c.read);
        // If the transpose flag were dropped on the way, both reads would be equal and this would
        // fail.
        EXPECT_NE(asGiven, transposed);
        EXPECT_EQ(transposed, Transposed(asGiven));
        // The entry's own check, reported unchanged.
        EXPECT_EQ(c.object->SetTransform(nullptr, 0), KZR_ERROR_INVALID_PARAMETER);
    }
}

// Each radiant light, used through a RadiantLight reference, sets its power
// through its own entry.
TEST_F(Forwarding, RadiantPowerDispatchesToEachLightsEntry)
{
    // Owns its light through the base class. The key names the power of that one kind of light.
    struct Case
    {
        const char* what;
        std::unique_ptr<kzr::RadiantLight> light;
        kzr_light_info key;
    };
    Case cases[] = {
        {"point", std::unique_ptr<kzr::RadiantLight>(context->CreatePointLight(nullptr)),
         KZR_POINT_LIGHT_RADIANT_POWER},
        {"spot", std::unique_ptr<kzr::RadiantLight>(context->CreateSpotLight(nullptr)), KZR_SPOT_LIGHT_RADIANT_POWER},
        {"disk", std::unique_ptr<kzr::RadiantLight>(context->CreateDiskLight(nullptr)), KZR_DISK_LIGHT_RADIANT_POWER},
        {"sphere", std::unique_ptr<kzr::RadiantLight>(context->CreateSphereLight(nullptr)),
         KZR_SPHERE_LIGHT_RADIANT_POWER},
        {"directional", std::unique_ptr<kzr::RadiantLight>(context->CreateDirectionalLight(nullptr)),
         KZR_DIRECTIONAL_LIGHT_RADIANT_POWER},
        {"IES", std::unique_ptr<kzr::RadiantLight>(context->CreateIESLight(nullptr)), KZR_IES_LIGHT_RADIANT_POWER},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.light, nullptr);
        // Calling through the base reference leaves the choice of entry to virtual dispatch, which
        // is the point of the test.
        kzr::RadiantLight& radiant = *c.light;
        // Three different values, so swapped components would show in the checks below.
        ASSERT_EQ(radiant.SetRadiantPower(1.5f, 2.5f, 3.5f), KZR_SUCCESS);
        // Room for four floats, of which the first three are compared.
        float power[4] = {};
        ASSERT_EQ(radiant.GetInfo(c.key, sizeof power, power, nullptr), KZR_SUCCESS);
        EXPECT_EQ(power[0], 1.5f);
        EXPECT_EQ(power[1], 2.5f);
        EXPECT_EQ(power[2], 3.5f);
    }
}

// The portal methods take (scene, shape) and call their entries with (scene,
// light, shape).
TEST_F(Forwarding, PortalsReachTheLightInTheScene)
{
    std::unique_ptr<kzr::Scene> scene(context->CreateScene(nullptr));
    std::unique_ptr<kzr::Shape> portal(NewMesh());
    std::unique_ptr<kzr::EnvironmentLight> environment(context->CreateEnvironmentLight(nullptr));
    std::unique_ptr<kzr::SkyLight> sky(context->CreateSkyLight(nullptr));
    ASSERT_TRUE(scene && portal && environment && sky);
    void* portalHandle = HandleOf(portal.get(), KZR_CONTEXT_LIST_CREATED_SHAPES);

    // AttachPortal and DetachPortal are called on the concrete light inside the lambdas, while
    // GetInfo goes through the Light base with the keys of that kind.
    struct Case
    {
        const char* what;
        kzr::Light* light;
        std::function<kzr_status(kzr::Scene*, kzr::Shape*)> attach, detach;
        kzr_light_info countKey, listKey;
    };
    const Case cases[] = {
        {"environment", environment.get(),
         [&](kzr::Scene* s, kzr::Shape* p) { return environment->AttachPortal(s, p); },
         [&](kzr::Scene* s, kzr::Shape* p) { return environment->DetachPortal(s, p); },
         KZR_ENVIRONMENT_LIGHT_PORTAL_COUNT, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST},
        {"sky", sky.get(), [&](kzr::Scene* s, kzr::Shape* p) { return sky->AttachPortal(s, p); },
         [&](kzr::Scene* s, kzr::Shape* p) { return sky->DetachPortal(s, p); }, KZR_SKY_LIGHT_PORTAL_COUNT,
         KZR_SKY_LIGHT_PORTAL_LIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at 99, so a call that reports success without writing cannot pass for a count of
        // 0 or 1.
        const auto count = [&] {
            uint64_t n = 99;
            EXPECT_EQ(c.light->GetInfo(c.countKey, sizeof n, &n, nullptr), KZR_SUCCESS);
            return n;
        };
        ASSERT_EQ(c.attach(scene.get(), portal.get()), KZR_SUCCESS) << LastError();
        EXPECT_EQ(count(), 1u);
        // One pointer is enough for the list, because the count was just found to be 1.
        void* listed = nullptr;
        ASSERT_EQ(c.light->GetInfo(c.listKey, sizeof listed, &listed, nullptr), KZR_SUCCESS);
        EXPECT_EQ(listed, portalHandle);
        // Detaching also clears the way for the next row, which uses the same scene and portal.
        ASSERT_EQ(c.detach(scene.get(), portal.get()), KZR_SUCCESS);
        EXPECT_EQ(count(), 0u);
        // A null scene reaches the entry as a null handle.
        EXPECT_EQ(c.attach(nullptr, portal.get()), KZR_ERROR_INVALID_PARAMETER);
    }
}

// Rule of the getters: the wrapper bound to the object the C getter gives,
// null for none.
TEST_F(Forwarding, GettersHandBackTheSameWrapper)
{
    // Locals are destroyed in reverse order, so the scene goes last, after the objects that were
    // set on it.
    std::unique_ptr<kzr::Scene> scene(context->CreateScene(nullptr));
    std::unique_ptr<kzr::Camera> camera(context->CreateCamera(nullptr));
    std::unique_ptr<kzr::Camera> right(context->CreateCamera(nullptr));
    std::unique_ptr<kzr::EnvironmentLight> environment(context->CreateEnvironmentLight(nullptr));
    std::unique_ptr<kzr::EnvironmentLight> reflection(context->CreateEnvironmentLight(nullptr));
    std::unique_ptr<kzr::FrameBuffer> frameBuffer(
        context->CreateFrameBuffer({4, KZR_COMPONENT_TYPE_FLOAT32}, {4, 4}, nullptr));
    std::unique_ptr<kzr::PostEffect> effect(context->CreatePostEffect(KZR_POST_EFFECT_GAMMA_CORRECTION, nullptr));
    // The same 2 x 2 layout as a direct initializer: width, height, depth, then a row of 8 bytes
    // and a slice of 16.
    kzr_image_desc desc{2, 2, 1, 8, 16};
    const unsigned char pixels[16] = {};
    std::unique_ptr<kzr::Image> image(context->CreateImage({4, KZR_COMPONENT_TYPE_UINT8}, desc, pixels, nullptr));
    ASSERT_TRUE(scene && camera && right && environment && reflection && frameBuffer && effect && image);

    // Only ever compared, never dereferenced.
    auto* stale = reinterpret_cast<kzr::Camera*>(0x1); // shows whether a getter wrote

    kzr::Camera* gotCamera = stale;
    ASSERT_EQ(scene->SetCamera(camera.get()), KZR_SUCCESS);
    ASSERT_EQ(scene->GetCamera(&gotCamera), KZR_SUCCESS);
    EXPECT_EQ(gotCamera, camera.get());
    ASSERT_EQ(scene->SetCamera(nullptr), KZR_SUCCESS);
    // gotCamera still points to the first camera here, so reading null proves that the getter
    // wrote null and did not merely leave the pointer alone.
    ASSERT_EQ(scene->GetCamera(&gotCamera), KZR_SUCCESS);
    EXPECT_EQ(gotCamera, nullptr);

    // The main camera is unset at this point and gotCamera is null, so the right-hand camera can
    // only come from its own getter.
    ASSERT_EQ(scene->SetCameraRight(right.get()), KZR_SUCCESS);
    ASSERT_EQ(scene->GetCameraRight(&gotCamera), KZR_SUCCESS);
    EXPECT_EQ(gotCamera, right.get());

    kzr::Light* gotLight = nullptr;
    ASSERT_EQ(scene->SetEnvironmentLight(environment.get()), KZR_SUCCESS);
    ASSERT_EQ(scene->GetEnvironmentLight(&gotLight), KZR_SUCCESS);
    // The getter hands out a Light pointer; the comparison converts the environment light to that
    // base first.
    EXPECT_EQ(gotLight, environment.get());
    // Uses a second environment light, because gotLight already holds the first: a getter that
    // wrote nothing, or gave back the light it was called on, would fail.
    ASSERT_EQ(environment->SetEnvironmentLightOverride(KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, reflection.get()),
              KZR_SUCCESS);
    ASSERT_EQ(environment->GetEnvironmentLightOverride(KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, &gotLight),
              KZR_SUCCESS);
    EXPECT_EQ(gotLight, reflection.get());

    kzr::Image* gotImage = nullptr;
    ASSERT_EQ(scene->SetBackgroundImage(image.get()), KZR_SUCCESS);
    ASSERT_EQ(scene->GetBackgroundImage(&gotImage), KZR_SUCCESS);
    EXPECT_EQ(gotImage, image.get());

    kzr::Scene* gotScene = nullptr;
    ASSERT_EQ(context->SetScene(scene.get()), KZR_SUCCESS);
    ASSERT_EQ(context->GetScene(&gotScene), KZR_SUCCESS);
    EXPECT_EQ(gotScene, scene.get());

    kzr::FrameBuffer* gotFrameBuffer = nullptr;
    ASSERT_EQ(context->SetAOV(KZR_AOV_COLOR, frameBuffer.get()), KZR_SUCCESS);
    ASSERT_EQ(context->GetAOV(KZR_AOV_COLOR, &gotFrameBuffer), KZR_SUCCESS);
    EXPECT_EQ(gotFrameBuffer, frameBuffer.get());

    kzr::PostEffect* gotEffect = nullptr;
    unsigned count = 0;
    // The count is checked before the lookup, so index 0 is known to be the one attached effect.
    ASSERT_EQ(context->AttachPostEffect(effect.get()), KZR_SUCCESS);
    ASSERT_EQ(context->GetAttachedPostEffectCount(&count), KZR_SUCCESS);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(context->GetAttachedPostEffect(0, &gotEffect), KZR_SUCCESS);
    EXPECT_EQ(gotEffect, effect.get());

    // SetScene(nullptr) reaches the entry as a null scene.
    ASSERT_EQ(context->SetScene(nullptr), KZR_SUCCESS);
    gotScene = reinterpret_cast<kzr::Scene*>(0x1);
    ASSERT_EQ(context->GetScene(&gotScene), KZR_SUCCESS);
    EXPECT_EQ(gotScene, nullptr);

    // Unbinds the effect and the frame buffer from the context while both still exist; their
    // owners delete them when the test returns.
    ASSERT_EQ(context->DetachPostEffect(effect.get()), KZR_SUCCESS);
    ASSERT_EQ(context->SetAOV(KZR_AOV_COLOR, nullptr), KZR_SUCCESS);
}

// Covers objects with no bound wrapper. The getter succeeds and gives null, so a null result does
// not by itself mean that nothing is set: here the context does have a scene.
TEST_F(Forwarding, GetterOfAnObjectMadeThroughTheCInterfaceGivesNull)
{
    kzr_scene_t made = nullptr;
    ASSERT_EQ(kzrContextCreateScene(handle, &made), KZR_SUCCESS);
    ASSERT_EQ(kzrContextSetScene(handle, made), KZR_SUCCESS);
    // A non-null start value, so the null expected below must have been written by the getter.
    auto* got = reinterpret_cast<kzr::Scene*>(0x1);
    EXPECT_EQ(context->GetScene(&got), KZR_SUCCESS);
    EXPECT_EQ(got, nullptr);

    // A host may wrap such a handle itself; the wrapper is not bound, so the
    // getter still gives null, and the wrapper owns the object.
    auto wrapped = std::make_unique<kzr::Scene>(*context, made);
    got = reinterpret_cast<kzr::Scene*>(0x1);
    EXPECT_EQ(context->GetScene(&got), KZR_SUCCESS);
    EXPECT_EQ(got, nullptr);
    // The context lets go of the scene before the wrapper deletes it.
    ASSERT_EQ(context->SetScene(nullptr), KZR_SUCCESS);
    // No other code here deletes the C-made scene, so the empty list shows that the wrapper did.
    wrapped.reset();
    EXPECT_TRUE(Listed(KZR_CONTEXT_LIST_CREATED_SCENES).empty());
}

// Each failing call starts with a recognisable pointer in the output variable and must leave it
// there, so a host can keep its old value when a getter reports an error.
TEST_F(Forwarding, FailingGetterLeavesTheOutPointerAlone)
{
    std::unique_ptr<kzr::EnvironmentLight> environment(context->CreateEnvironmentLight(nullptr));
    std::unique_ptr<kzr::PointLight> point(context->CreatePointLight(nullptr));
    std::unique_ptr<kzr::Scene> scene(context->CreateScene(nullptr));
    ASSERT_TRUE(environment && point && scene);

    auto* stale = reinterpret_cast<kzr::PostEffect*>(0x1);
    kzr::PostEffect* effect = stale;
    // No effect is attached in this test, so index 3 is out of range.
    EXPECT_NE(context->GetAttachedPostEffect(3, &effect), KZR_SUCCESS);
    EXPECT_EQ(effect, stale);

    auto* staleLight = reinterpret_cast<kzr::Light*>(0x1);
    kzr::Light* light = staleLight;
    // 0xFFFF stands for an override key that the entry does not accept.
    EXPECT_NE(environment->GetEnvironmentLightOverride(0xFFFF, &light), KZR_SUCCESS);
    EXPECT_EQ(light, staleLight);

    // Wrappers of another kind than the entry takes: the entry's status.
    auto asEnvironment = std::make_unique<kzr::EnvironmentLight>(*context, nullptr);
    // The wrapper was built around a null handle, so the entry receives null as its light and
    // refuses it. The output still has to keep its value from the check before.
    EXPECT_EQ(asEnvironment->GetEnvironmentLightOverride(KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, &light),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(light, staleLight);
    asEnvironment.reset(); // deleting a null handle reports, and is ignored

    // A null out-pointer reaches the C getter, which refuses it.
    EXPECT_EQ(scene->GetCamera(nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(context->GetScene(nullptr), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(Forwarding, SetNameAndCurveVisibilityReachTheirEntries)
{
    std::unique_ptr<kzr::Curve> curve(context->CreateCurve(3, kPoints, 16, 4, 1, kCurveIndices, kRadii, nullptr,
                                                           kSegments, kzr::CURVE_CREATION_FLAGS_NONE, nullptr));
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->SetName("strand"), KZR_SUCCESS);
    // Sixteen zeroed bytes hold the six letters and the terminator with room to spare.
    char name[16] = {};
    ASSERT_EQ(curve->GetInfo(KZR_CURVE_NAME, sizeof name, name, nullptr), KZR_SUCCESS);
    EXPECT_STREQ(name, "strand");
    EXPECT_EQ(curve->SetName(nullptr), KZR_ERROR_INVALID_PARAMETER);

    const auto flag = [&](kzr_curve_parameter key) {
        // Starts at -1, a value no check below expects, so an unwritten result cannot pass.
        int value = -1;
        EXPECT_EQ(curve->GetInfo(key, sizeof value, &value, nullptr), KZR_SUCCESS);
        return value;
    };
    ASSERT_EQ(curve->SetVisibilityFlag(KZR_CURVE_VISIBILITY_SHADOW, 0), KZR_SUCCESS);
    EXPECT_EQ(flag(KZR_CURVE_VISIBILITY_SHADOW), 0);
    // Only the shadow flag was changed. The light flag must still read 1, which shows that the key
    // reached the entry and not just the value.
    EXPECT_EQ(flag(KZR_CURVE_VISIBILITY_LIGHT), 1);
    // Sets the flags together. The value 7 differs from both earlier readings, 0 and 1, and comes
    // back as 7, so it is passed on without being reduced to 0 or 1.
    ASSERT_EQ(curve->SetVisibility(7), KZR_SUCCESS);
    EXPECT_EQ(flag(KZR_CURVE_VISIBILITY_SHADOW), 7);
    EXPECT_EQ(flag(KZR_CURVE_VISIBILITY_LIGHT), 7);
    // A valid curve key that is not a visibility flag: the refusal comes back through the wrapper
    // as a failure status.
    EXPECT_NE(curve->SetVisibilityFlag(KZR_CURVE_TRANSFORM, 0), KZR_SUCCESS);
}

} // namespace
