// Scene lists with their list-change records, the single references, the
// scene query and clearing.

#include <algorithm>

#include "ObjectsTestSupport.h"

namespace {

using SceneTest = ObjectsTest;
using Change = ObjectsTest::Change;

// Typed like Change::op, so that the expected records below can be written as plain braced lists.
constexpr int32_t kAdded = NodeListChange::Added;
constexpr int32_t kRemoved = NodeListChange::Removed;

// Reads one of the scene's 64-bit counters. The result starts with all bits set, so a query that
// writes nothing cannot pass for an empty list. The check is an EXPECT because an ASSERT returns
// without a value and cannot be used in a function that returns one.
uint64_t Count(kzr_scene_t scene, kzr_scene_info key)
{
    uint64_t count = ~0ull;
    EXPECT_EQ(kzrSceneGetInfo(scene, key, sizeof count, &count, nullptr), KZR_SUCCESS);
    return count;
}

TEST_F(SceneTest, AttachAndDetachSendOneRecordPerChange)
{
    kzr_scene_t scene = MakeScene();
    kzr_shape_t shape = MakeInstance();
    kzr_light_t light = MakePointLight();
    kzr_hetero_volume_t volume = nullptr;
    ASSERT_EQ(kzrContextCreateHeteroVolume(context, &volume), KZR_SUCCESS);
    // Installed after the objects are made, so that notifications from the set-up stay out of the
    // expected list. The other recording tests keep the same order.
    RecordChanges(NodeTypes::Scene);

    ASSERT_EQ(kzrSceneAttachShape(scene, shape), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneAttachShape(scene, shape), KZR_SUCCESS);  // already there: silent
    ASSERT_EQ(kzrSceneDetachLight(scene, light), KZR_SUCCESS);  // not there: silent
    ASSERT_EQ(kzrSceneAttachLight(scene, light), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneAttachHeteroVolume(scene, volume), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneDetachHeteroVolume(scene, volume), KZR_SUCCESS);
    SGNode* s = N(scene);
    // Six calls give four records, in call order. The repeated attach and the detach of an absent
    // light succeed but leave no trace, so a listener may take each record as a real change of
    // membership.
    EXPECT_EQ(changes, (std::vector<Change>{{s, KZR_SCENE_SHAPE_LIST, kAdded, N(shape)},
                                            {s, KZR_SCENE_LIGHT_LIST, kAdded, N(light)},
                                            {s, KZR_SCENE_HETEROVOLUME_LIST, kAdded, N(volume)},
                                            {s, KZR_SCENE_HETEROVOLUME_LIST, kRemoved, N(volume)}}));
    EXPECT_EQ(Count(scene, KZR_SCENE_SHAPE_COUNT), 1u);
    EXPECT_EQ(Count(scene, KZR_SCENE_LIGHT_COUNT), 1u);
    EXPECT_EQ(Count(scene, KZR_SCENE_HETEROVOLUME_COUNT), 0u);
    EXPECT_EQ(Count(scene, KZR_SCENE_CURVE_COUNT), 0u);
    // Changed in place: the list's dirty flag is as the template left it.
    EXPECT_FALSE(s->properties.GetIProperty(KZR_SCENE_SHAPE_LIST).IsDirty());
}

TEST_F(SceneTest, ListChecksInTheirOrder)
{
    kzr_scene_t scene = MakeScene();
    kzr_camera_t camera = MakeCamera();
    kzr_shape_t shape = MakeInstance();
    // A wrong type and a null are both invalid parameters; the message is what tells them apart.
    EXPECT_EQ(kzrSceneAttachShape(scene, reinterpret_cast<kzr_shape_t>(camera)), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(kzrSceneAttachShape(scene, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");
    // A scene of the wrong type is named before the object's type.
    EXPECT_EQ(kzrSceneAttachLight(reinterpret_cast<kzr_scene_t>(camera), reinterpret_cast<kzr_light_t>(shape)),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(kzrSceneAttachCurve(scene, reinterpret_cast<kzr_curve_t>(shape)), KZR_ERROR_INVALID_PARAMETER);
    // The refused calls above must leave the list untouched, not just return an error.
    EXPECT_EQ(Count(scene, KZR_SCENE_SHAPE_COUNT), 0u);
}

TEST_F(SceneTest, ListQueryGivesHandlesInAddressOrder)
{
    kzr_scene_t scene = MakeScene();
    std::vector<SGNode*> shapes;
    for (int i = 0; i < 3; ++i) {
        kzr_shape_t shape = MakeInstance();
        shapes.push_back(N(shape));
        ASSERT_EQ(kzrSceneAttachShape(scene, shape), KZR_SUCCESS);
    }
    // The order of creation says nothing about addresses, so the expected handles are sorted
    // before they are compared with the query's answer.
    std::sort(shapes.begin(), shapes.end());
    size_t size = 0;
    // A null buffer asks for the size alone: three handles of 8 bytes each make 24.
    ASSERT_EQ(kzrSceneGetInfo(scene, KZR_SCENE_SHAPE_LIST, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 24u);
    SGNode* out[3] = {};
    // Sixteen bytes would hold two of the three handles, but the query refuses a short buffer
    // outright and does not fill in part of the list. The first slot is still null afterwards.
    EXPECT_EQ(kzrSceneGetInfo(scene, KZR_SCENE_SHAPE_LIST, 16, out, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out[0], nullptr);
    ASSERT_EQ(kzrSceneGetInfo(scene, KZR_SCENE_SHAPE_LIST, 24, out, &size), KZR_SUCCESS);
    EXPECT_EQ(std::vector<SGNode*>(out, out + 3), shapes);

    // An object may belong to two scenes.
    kzr_scene_t other = MakeScene();
    // Membership belongs to each scene separately. Detaching the shape from the first scene leaves
    // 3 - 1 = 2 there, while the second scene keeps its 1.
    ASSERT_EQ(kzrSceneAttachShape(other, reinterpret_cast<kzr_shape_t>(shapes[0])), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneDetachShape(scene, reinterpret_cast<kzr_shape_t>(shapes[0])), KZR_SUCCESS);
    EXPECT_EQ(Count(other, KZR_SCENE_SHAPE_COUNT), 1u);
    EXPECT_EQ(Count(scene, KZR_SCENE_SHAPE_COUNT), 2u);
}

TEST_F(SceneTest, QueryKeysAnsweredRefusedOrAskedOfTheEngine)
{
    kzr_scene_t scene = MakeScene();
    // Starts at 1, so that the 0 expected for the engine's key has to be written by the query.
    size_t size = 1;
    // The scene does hold a camera reference, but this query will not give it out;
    // kzrSceneGetCamera is the way to read it.
    EXPECT_EQ(kzrSceneGetInfo(scene, KZR_SCENE_CAMERA, 0, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Invalid scene info requested");

    // 0x70D belongs to the engine: 0 bytes unless it answers.
    ASSERT_EQ(kzrSceneGetInfo(scene, 0x70D, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 0u);
    const uint32_t answer = 0xABCD;
    // Once the engine has an answer, the same key reports the answer's own size, 4 bytes for a
    // uint32_t, and passes the value through unchanged.
    engineA.SetNodeInfo(0x70D, &answer, sizeof answer);
    uint32_t got = 0;
    ASSERT_EQ(kzrSceneGetInfo(scene, 0x70D, sizeof got, &got, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(got, answer);

    ASSERT_EQ(kzrObjectSetName(scene, "main"), KZR_SUCCESS);
    // Names are returned with their terminator: four letters and the zero make 5 bytes, so this
    // buffer fits exactly.
    char name[5] = {};
    ASSERT_EQ(kzrSceneGetInfo(scene, KZR_OBJECT_NAME, sizeof name, name, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(name, "main");
}

TEST_F(SceneTest, ReferencesAcceptTheirTypesAndNull)
{
    kzr_scene_t scene = MakeScene();
    kzr_camera_t camera = MakeCamera();
    kzr_light_t environment = nullptr, sky = nullptr;
    ASSERT_EQ(kzrContextCreateEnvironmentLight(context, &environment), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateSkyLight(context, &sky), KZR_SUCCESS);
    RecordChanges(NodeTypes::Scene);

    ASSERT_EQ(kzrSceneSetCamera(scene, camera), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneSetCamera(scene, camera), KZR_SUCCESS); // stored and notified again
    ASSERT_EQ(kzrSceneSetCameraRight(scene, camera), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneSetEnvironmentLight(scene, environment), KZR_SUCCESS);
    // A sky light is a light too, but this reference takes environment lights alone. The
    // environment stored before stays in place, as the getter shows further down.
    EXPECT_EQ(kzrSceneSetEnvironmentLight(scene, sky), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(kzrSceneSetBackgroundImage(scene, reinterpret_cast<kzr_image_t>(camera)), KZR_ERROR_INVALID_PARAMETER);
    // One key per successful set, with the camera's key twice because setting the same value again
    // is not silent as it is for lists. The two refused calls add nothing.
    EXPECT_EQ(ChangedKeys(), (std::vector<uint32_t>{0x706, 0x706, 0x707, 0x712}));

    kzr_camera_t gotCamera = nullptr;
    kzr_light_t gotLight = nullptr;
    ASSERT_EQ(kzrSceneGetCamera(scene, &gotCamera), KZR_SUCCESS);
    EXPECT_EQ(gotCamera, camera);
    ASSERT_EQ(kzrSceneGetCameraRight(scene, &gotCamera), KZR_SUCCESS);
    EXPECT_EQ(gotCamera, camera);
    ASSERT_EQ(kzrSceneGetEnvironmentLight(scene, &gotLight), KZR_SUCCESS);
    EXPECT_EQ(gotLight, environment);

    // Null is a valid value here and empties the reference; the list calls, by contrast, refuse a
    // null object.
    ASSERT_EQ(kzrSceneSetEnvironmentLight(scene, nullptr), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneGetEnvironmentLight(scene, &gotLight), KZR_SUCCESS);
    EXPECT_EQ(gotLight, nullptr);
    // A reference that was never set reads as null with success, and the dummy start value proves
    // that the getter wrote it.
    kzr_image_t image = reinterpret_cast<kzr_image_t>(0x1);
    ASSERT_EQ(kzrSceneGetBackgroundImage(scene, &image), KZR_SUCCESS);
    EXPECT_EQ(image, nullptr);
}

TEST_F(SceneTest, EnvironmentOverrideTakesAnyLightUnderAKeyTheSceneHas)
{
    kzr_scene_t scene = MakeScene();
    kzr_light_t sky = nullptr;
    ASSERT_EQ(kzrContextCreateSkyLight(context, &sky), KZR_SUCCESS);
    // The override stores a sky light under the very key whose ordinary setter refuses one, so
    // code reading this key must not assume the light is an environment light.
    ASSERT_EQ(ctx->kzrSceneSetEnvironmentOverride_impl(scene, KZR_SCENE_ENVIRONMENT_LIGHT, sky), KZR_SUCCESS);
    kzr_light_t got = nullptr;
    ASSERT_EQ(ctx->kzrSceneGetEnvironmentOverride_impl(scene, KZR_SCENE_ENVIRONMENT_LIGHT, &got), KZR_SUCCESS);
    EXPECT_EQ(got, sky);
    // A key the scene lacks gives the unsupported error, not the invalid-parameter one, for
    // writing and reading alike.
    EXPECT_EQ(ctx->kzrSceneSetEnvironmentOverride_impl(scene, 0x12345, sky), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(ctx->kzrSceneGetEnvironmentOverride_impl(scene, 0x12345, &got), KZR_ERROR_UNSUPPORTED);
}

TEST_F(SceneTest, ClearDetachesEveryListMemberThenTheCamera)
{
    kzr_scene_t scene = MakeScene();
    kzr_shape_t a = MakeInstance();
    kzr_shape_t b = MakeInstance();
    kzr_light_t light = MakePointLight();
    kzr_camera_t camera = MakeCamera();
    kzr_light_t environment = nullptr;
    ASSERT_EQ(kzrContextCreateEnvironmentLight(context, &environment), KZR_SUCCESS);
    for (kzr_shape_t shape : {a, b})
        ASSERT_EQ(kzrSceneAttachShape(scene, shape), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneAttachLight(scene, light), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneSetCamera(scene, camera), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneSetCameraRight(scene, camera), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneSetEnvironmentLight(scene, environment), KZR_SUCCESS);
    RecordChanges(NodeTypes::Scene);

    ASSERT_EQ(kzrSceneClear(scene), KZR_SUCCESS);
    SGNode* s = N(scene);
    // Clearing walks a list in address order, so the shape with the lower address goes first,
    // whichever was created first.
    SGNode* first = std::min(N(a), N(b));
    SGNode* second = std::max(N(a), N(b));
    // Shapes go before lights, and the camera comes last. Its entry has operation -1 and no member
    // because it is a plain property change that carries no list record.
    EXPECT_EQ(changes, (std::vector<Change>{{s, KZR_SCENE_SHAPE_LIST, kRemoved, first},
                                            {s, KZR_SCENE_SHAPE_LIST, kRemoved, second},
                                            {s, KZR_SCENE_LIGHT_LIST, kRemoved, N(light)},
                                            {s, KZR_SCENE_CAMERA, -1, nullptr}}));
    EXPECT_EQ(Count(scene, KZR_SCENE_SHAPE_COUNT), 0u);
    EXPECT_EQ(Count(scene, KZR_SCENE_LIGHT_COUNT), 0u);
    kzr_camera_t got = nullptr;
    ASSERT_EQ(kzrSceneGetCamera(scene, &got), KZR_SUCCESS);
    EXPECT_EQ(got, nullptr);
    // The right camera and the environment light survive clearing, so a cleared scene is not the
    // same as a new one.
    ASSERT_EQ(kzrSceneGetCameraRight(scene, &got), KZR_SUCCESS);
    EXPECT_EQ(got, camera);
    kzr_light_t gotLight = nullptr;
    ASSERT_EQ(kzrSceneGetEnvironmentLight(scene, &gotLight), KZR_SUCCESS);
    EXPECT_EQ(gotLight, environment);
    // Context, scene, two shapes, point light, camera and environment light make seven.
    EXPECT_EQ(Graph()->NodeCount(), 7u); // nothing deleted
}

} // namespace
