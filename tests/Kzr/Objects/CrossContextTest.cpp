// Objects never refer across contexts: every entry that takes a second
// handle refuses one that belongs to another context, with -12 and
// "invalid argument type", before anything changes or any engine is asked.

#include <filesystem>
#include <functional>

#include "ObjectsTestSupport.h"

namespace {

class CrossContextTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        other = CreateContext({0});
        ASSERT_NE(other, nullptr);
    }

    void TearDown() override
    {
        if (other && other->GetContextNode())
            DeleteObjectsOf(other);
        ObjectsTest::TearDown();
    }

    // An object of `type` in this test's context (A) or in the other one (B).
    template <class Handle>
    Handle InA(NodeTypes type)
    {
        return reinterpret_cast<Handle>(KzrTest::MakeNode(ctx, type));
    }
    template <class Handle>
    Handle InB(NodeTypes type)
    {
        return reinterpret_cast<Handle>(KzrTest::MakeNode(other, type));
    }

    // What the engine heard beyond the last-error notifications of context A.
    std::vector<std::string> HeardSince(size_t start)
    {
        std::vector<std::string> heard;
        for (size_t i = start; i < engineA.GetLogCount(); ++i) {
            std::string line = engineA.GetLogLine(i);
            if (line.find(" PropertyChanged type=0 key=0x137") == std::string::npos)
                heard.push_back(std::move(line));
        }
        return heard;
    }

    KzrContext* other = nullptr;
};

TEST_F(CrossContextTest, EveryEntryWithASecondHandleRefusesOneOfAnotherContext)
{
    using N = NodeTypes;
    kzr_scene_t sceneA = InA<kzr_scene_t>(N::Scene);
    kzr_framebuffer_t fbA = InA<kzr_framebuffer_t>(N::FrameBuffer);
    kzr_light_t envA = InA<kzr_light_t>(N::EnvironmentLight);
    kzr_light_t skyA = InA<kzr_light_t>(N::SkyLight);
    kzr_shape_t shapeA = InA<kzr_shape_t>(N::Instance);
    kzr_camera_t cameraA = InA<kzr_camera_t>(N::Camera);
    kzr_curve_t curveA = InA<kzr_curve_t>(N::Curve);
    kzr_hetero_volume_t volumeA = InA<kzr_hetero_volume_t>(N::HeteroVolume);
    kzr_image_t imageA = InA<kzr_image_t>(N::Image);
    kzr_material_node_t materialA = InA<kzr_material_node_t>(N::MaterialNode);
    kzr_composite_t compositeA = InA<kzr_composite_t>(N::Composite);

    kzr_scene_t sceneB = InB<kzr_scene_t>(N::Scene);
    kzr_framebuffer_t fbB = InB<kzr_framebuffer_t>(N::FrameBuffer);
    kzr_post_effect_t effectB = InB<kzr_post_effect_t>(N::PostEffect);
    kzr_shape_t shapeB = InB<kzr_shape_t>(N::Instance);
    kzr_hetero_volume_t volumeB = InB<kzr_hetero_volume_t>(N::HeteroVolume);
    kzr_curve_t curveB = InB<kzr_curve_t>(N::Curve);
    kzr_light_t lightB = InB<kzr_light_t>(N::PointLight);
    kzr_light_t envB = InB<kzr_light_t>(N::EnvironmentLight);
    kzr_light_t skyB = InB<kzr_light_t>(N::SkyLight);
    kzr_image_t imageB = InB<kzr_image_t>(N::Image);
    kzr_camera_t cameraB = InB<kzr_camera_t>(N::Camera);
    kzr_material_node_t materialB = InB<kzr_material_node_t>(N::MaterialNode);
    kzr_grid_t gridB = InB<kzr_grid_t>(N::Grid);
    kzr_buffer_t bufferB = InB<kzr_buffer_t>(N::Buffer);
    kzr_composite_t compositeB = InB<kzr_composite_t>(N::Composite);
    kzr_lut_t lutB = InB<kzr_lut_t>(N::LUT);

    const std::filesystem::path nowhere = std::filesystem::path(::testing::TempDir()) / "no-such-folder" / "x.exr";
    const std::string exrPath = nowhere.string();
    kzr_framebuffer_t layers[] = {fbA, fbB};
    const kzr_int faces[] = {0};
    kzr_shape_t instance = nullptr;

    const std::vector<std::pair<const char*, std::function<kzr_status()>>> calls = {
        {"SetAOV", [&] { return kzrContextSetAOV(context, KZR_AOV_COLOR, fbB); }},
        {"SetScene", [&] { return kzrContextSetScene(context, sceneB); }},
        {"Resolve source", [&] { return kzrContextResolveFrameBuffer(context, fbB, fbA, 0); }},
        {"Resolve destination", [&] { return kzrContextResolveFrameBuffer(context, fbA, fbB, 0); }},
        {"AttachPostEffect", [&] { return kzrContextAttachPostEffect(context, effectB); }},
        {"DetachPostEffect", [&] { return kzrContextDetachPostEffect(context, effectB); }},
        {"CreateInstance", [&] { return kzrContextCreateInstance(context, shapeB, &instance); }},
        {"AttachShape", [&] { return kzrSceneAttachShape(sceneA, shapeB); }},
        {"DetachShape", [&] { return kzrSceneDetachShape(sceneA, shapeB); }},
        {"AttachHeteroVolume", [&] { return kzrSceneAttachHeteroVolume(sceneA, volumeB); }},
        {"AttachCurve", [&] { return kzrSceneAttachCurve(sceneA, curveB); }},
        {"AttachLight", [&] { return kzrSceneAttachLight(sceneA, lightB); }},
        {"SetEnvironmentLight", [&] { return kzrSceneSetEnvironmentLight(sceneA, envB); }},
        {"SetBackgroundImage", [&] { return kzrSceneSetBackgroundImage(sceneA, imageB); }},
        {"SetCamera", [&] { return kzrSceneSetCamera(sceneA, cameraB); }},
        {"SetCameraRight", [&] { return kzrSceneSetCameraRight(sceneA, cameraB); }},
        {"EnvironmentPortal shape", [&] { return kzrEnvironmentLightAttachPortal(sceneA, envA, shapeB); }},
        {"EnvironmentPortal light", [&] { return kzrEnvironmentLightAttachPortal(sceneA, envB, shapeA); }},
        {"SkyPortal", [&] { return kzrSkyLightAttachPortal(sceneA, skyA, shapeB); }},
        {"SkyPortal detach", [&] { return kzrSkyLightDetachPortal(sceneA, skyB, shapeA); }},
        {"EnvironmentImage", [&] { return kzrEnvironmentLightSetImage(envA, imageB); }},
        {"EnvironmentOverride",
         [&] {
             return kzrEnvironmentLightSetEnvironmentLightOverride(envA, KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION,
                                                                   envB);
         }},
        {"AutoAdapt frame buffer", [&] { return kzrShapeAutoAdaptSubdivisionFactor(shapeA, fbB, cameraA, 1); }},
        {"AutoAdapt camera", [&] { return kzrShapeAutoAdaptSubdivisionFactor(shapeA, fbA, cameraB, 1); }},
        {"ShapeMaterial", [&] { return kzrShapeSetMaterial(shapeA, materialB); }},
        {"ShapeMaterialFaces", [&] { return kzrShapeSetMaterialFaces(shapeA, materialB, faces, 1); }},
        {"VolumeMaterial", [&] { return kzrShapeSetVolumeMaterial(shapeA, materialB); }},
        {"DisplacementMaterial", [&] { return kzrShapeSetDisplacementMaterial(shapeA, materialB); }},
        {"ShapeHeteroVolume", [&] { return kzrShapeSetHeteroVolume(shapeA, volumeB); }},
        {"CurveMaterial", [&] { return kzrCurveSetMaterial(curveA, materialB); }},
        {"EmissionGrid", [&] { return kzrHeteroVolumeSetEmissionGrid(volumeA, gridB); }},
        {"DensityGrid", [&] { return kzrHeteroVolumeSetDensityGrid(volumeA, gridB); }},
        {"AlbedoGrid", [&] { return kzrHeteroVolumeSetAlbedoGrid(volumeA, gridB); }},
        {"UDIM", [&] { return kzrImageSetUDIM(imageA, 1001, imageB); }},
        {"InputN", [&] { return kzrMaterialNodeSetInputNByKey(materialA, KZR_MATERIAL_INPUT_COLOR, materialB); }},
        {"InputImage",
         [&] { return kzrMaterialNodeSetInputImageDataByKey(materialA, KZR_MATERIAL_INPUT_COLOR, imageB); }},
        {"InputBuffer",
         [&] { return kzrMaterialNodeSetInputBufferDataByKey(materialA, KZR_MATERIAL_INPUT_COLOR, bufferB); }},
        {"CompositeFb", [&] { return kzrCompositeSetInputFb(compositeA, "color", fbB); }},
        {"CompositeC", [&] { return kzrCompositeSetInputC(compositeA, "color", compositeB); }},
        {"CompositeLUT", [&] { return kzrCompositeSetInputLUT(compositeA, "lut", lutB); }},
        {"CompositeCompute", [&] { return kzrCompositeCompute(compositeA, fbB); }},
        {"SaveLayers", [&] { return kzrFrameBufferSaveToFileEx(layers, 2, exrPath.c_str(), nullptr); }},
    };

    for (const auto& [name, call] : calls) {
        const size_t start = engineA.GetLogCount();
        EXPECT_EQ(call(), KZR_ERROR_INVALID_PARAMETER) << name;
        EXPECT_EQ(LastMessage(), "invalid argument type") << name;
        EXPECT_EQ(HeardSince(start), std::vector<std::string>{}) << name;
    }
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(Get<SGString>(other, KZR_CONTEXT_LAST_ERROR_MESSAGE), "");
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    // Null second handles are still accepted where the entry allows them.
    EXPECT_EQ(kzrSceneSetCamera(sceneA, nullptr), KZR_SUCCESS);
    EXPECT_EQ(kzrImageSetUDIM(imageA, 1001, nullptr), KZR_SUCCESS);
}

} // namespace
