// What a host does through the core with the built engine loaded: place a
// camera, lights and meshes, give them materials and images, and get the
// statuses the engine's property changes raise.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <Kaltor.h>

#include "LoadedLibrary.h"

namespace
{
const char kHostIesText[] = "IESNA:LM-63-2002\n[TEST] host\nTILT=NONE\n"
                            "1 1000 2 3 1 1 2 0 0 0\n1 1 100\n0 45 90\n0\n100 80 50\n";

TEST(HostPropertyChanges, PlacementLightsMeshesAndImagesThroughTheCore)
{
    tarneltest::LoadedLibrary core(KALTOR64_PATH);
    ASSERT_TRUE(core) << dlerror();
    HOST_ENTRY(kzrRegisterPlugin);
    HOST_ENTRY(kzrCreateContext);
    HOST_ENTRY(kzrContextGetInfo);
    HOST_ENTRY(kzrObjectDelete);
    HOST_ENTRY(kzrContextCreateScene);
    HOST_ENTRY(kzrContextSetScene);
    HOST_ENTRY(kzrContextCreateCamera);
    HOST_ENTRY(kzrCameraLookAt);
    HOST_ENTRY(kzrCameraSetFocusDistance);
    HOST_ENTRY(kzrCameraSetMode);
    HOST_ENTRY(kzrSceneSetCamera);
    HOST_ENTRY(kzrContextCreatePointLight);
    HOST_ENTRY(kzrContextCreateDirectionalLight);
    HOST_ENTRY(kzrContextCreateIESLight);
    HOST_ENTRY(kzrContextCreateEnvironmentLight);
    HOST_ENTRY(kzrLightSetTransform);
    HOST_ENTRY(kzrDirectionalLightSetShadowSoftnessAngle);
    HOST_ENTRY(kzrIESLightSetImageFromIESdata);
    HOST_ENTRY(kzrEnvironmentLightSetImage);
    HOST_ENTRY(kzrSceneAttachLight);
    HOST_ENTRY(kzrContextCreateMesh);
    HOST_ENTRY(kzrShapeSetTransform);
    HOST_ENTRY(kzrSceneAttachShape);
    HOST_ENTRY(kzrContextCreateMaterialSystem);
    HOST_ENTRY(kzrMaterialSystemCreateNode);
    HOST_ENTRY(kzrShapeSetMaterial);
    HOST_ENTRY(kzrShapeSetMaterialFaces);
    HOST_ENTRY(kzrContextCreateImage);
    HOST_ENTRY(kzrImageSetWrap);

    const int id = kzrRegisterPlugin(TARNEL64_PATH);
    ASSERT_GE(id, 0);
    kzr_context_t context = nullptr;
    ASSERT_EQ(kzrCreateContext(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, &context),
              KZR_SUCCESS);
    auto lastError = [&] {
        char text[512] = {};
        kzrContextGetInfo(context, KZR_CONTEXT_LAST_ERROR_MESSAGE, sizeof text, text, nullptr);
        return std::string(text);
    };

    kzr_scene_t scene = nullptr;
    ASSERT_EQ(kzrContextCreateScene(context, &scene), KZR_SUCCESS);
    ASSERT_EQ(kzrContextSetScene(context, scene), KZR_SUCCESS);

    kzr_camera_t camera = nullptr;
    ASSERT_EQ(kzrContextCreateCamera(context, &camera), KZR_SUCCESS);
    EXPECT_EQ(kzrCameraLookAt(camera, 0, 1, 5, 0, 1, 0, 0, 1, 0), KZR_SUCCESS);
    EXPECT_EQ(kzrCameraSetFocusDistance(camera, 5.0f), KZR_SUCCESS);
    EXPECT_EQ(kzrCameraSetMode(camera, KZR_CAMERA_MODE_ORTHOGRAPHIC), KZR_SUCCESS);
    EXPECT_EQ(kzrCameraSetMode(camera, static_cast<kzr_camera_mode>(8)), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_NE(lastError().find("invalid camera mode"), std::string::npos) << lastError();
    EXPECT_EQ(kzrSceneSetCamera(scene, camera), KZR_SUCCESS);

    const float placed[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3, 0, 1};
    float singular[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3, 0, 0};
    kzr_light_t point = nullptr;
    kzr_light_t directional = nullptr;
    kzr_light_t ies = nullptr;
    kzr_light_t env = nullptr;
    ASSERT_EQ(kzrContextCreatePointLight(context, &point), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateDirectionalLight(context, &directional), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateIESLight(context, &ies), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateEnvironmentLight(context, &env), KZR_SUCCESS);
    EXPECT_EQ(kzrLightSetTransform(point, 0, placed), KZR_SUCCESS);
    EXPECT_EQ(kzrLightSetTransform(directional, 0, placed), KZR_SUCCESS);
    EXPECT_EQ(kzrDirectionalLightSetShadowSoftnessAngle(directional, std::numeric_limits<float>::quiet_NaN()),
              KZR_SUCCESS);
    EXPECT_EQ(kzrIESLightSetImageFromIESdata(ies, kHostIesText, 16, 8), KZR_SUCCESS);
    EXPECT_EQ(kzrLightSetTransform(ies, 0, placed), KZR_SUCCESS);
    EXPECT_EQ(kzrLightSetTransform(ies, 0, singular), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrSceneAttachLight(scene, point), KZR_SUCCESS);

    const float vertices[12] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    const kzr_int indices[6] = {0, 1, 2, 0, 2, 3};
    const kzr_int faceVertices[2] = {3, 3};
    kzr_shape_t mesh = nullptr;
    ASSERT_EQ(kzrContextCreateMesh(context, vertices, 4, 12, nullptr, 0, 0, nullptr, 0, 0, indices, 4, nullptr, 0,
                                   nullptr, 0, faceVertices, 2, &mesh),
              KZR_SUCCESS);
    EXPECT_EQ(kzrShapeSetTransform(mesh, 0, placed), KZR_SUCCESS);
    EXPECT_EQ(kzrShapeSetTransform(mesh, 0, singular), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_NE(lastError().find("Singular transform matrix passed"), std::string::npos) << lastError();
    EXPECT_EQ(kzrSceneAttachShape(scene, mesh), KZR_SUCCESS);

    kzr_material_system_t materials = nullptr;
    kzr_material_node_t emissive = nullptr;
    kzr_material_node_t diffuse = nullptr;
    ASSERT_EQ(kzrContextCreateMaterialSystem(context, 0, &materials), KZR_SUCCESS);
    ASSERT_EQ(kzrMaterialSystemCreateNode(materials, KZR_MATERIAL_NODE_EMISSIVE, &emissive), KZR_SUCCESS);
    ASSERT_EQ(kzrMaterialSystemCreateNode(materials, KZR_MATERIAL_NODE_DIFFUSE, &diffuse), KZR_SUCCESS);
    EXPECT_EQ(kzrShapeSetMaterial(mesh, emissive), KZR_SUCCESS);
    const kzr_int secondFace[1] = {1};
    EXPECT_EQ(kzrShapeSetMaterialFaces(mesh, diffuse, secondFace, 1), KZR_SUCCESS);
    EXPECT_EQ(kzrShapeSetMaterial(mesh, diffuse), KZR_SUCCESS);

    const kzr_image_desc desc{1, 1, 1, 4, 4};
    const unsigned char pixel[4] = {255, 128, 0, 255};
    kzr_image_t image = nullptr;
    ASSERT_EQ(kzrContextCreateImage(context, {4, KZR_COMPONENT_TYPE_UINT8}, &desc, pixel, &image), KZR_SUCCESS);
    EXPECT_EQ(kzrImageSetWrap(image, KZR_IMAGE_WRAP_TYPE_CLAMP_TO_EDGE), KZR_SUCCESS);
    EXPECT_EQ(kzrEnvironmentLightSetImage(env, image), KZR_SUCCESS);
    EXPECT_EQ(kzrEnvironmentLightSetImage(env, nullptr), KZR_SUCCESS);

    // Materials go before the mesh that uses them.
    for (void* object : {static_cast<void*>(emissive), static_cast<void*>(diffuse), static_cast<void*>(materials),
                         static_cast<void*>(image), static_cast<void*>(mesh), static_cast<void*>(point),
                         static_cast<void*>(directional), static_cast<void*>(ies), static_cast<void*>(env),
                         static_cast<void*>(camera), static_cast<void*>(scene)})
        EXPECT_EQ(kzrObjectDelete(object), KZR_SUCCESS);
    EXPECT_EQ(kzrObjectDelete(context), KZR_SUCCESS);
}
#undef HOST_ENTRY
} // namespace
