// Failures of a render reach the host as statuses, on the CPU and on OpenCL:
// bad user texture code, an abort from another thread, tile sizes the
// sub-tile rule cannot split and frame buffers that cannot be allocated.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "OpenClDevice.h"
#include "SampleContext.h"

// A frame buffer of 65536 x 65536 pixels asks for 64 GiB: the allocation
// must fail as a status, not end the sanitised process.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace
{
// The status an aborted render reports (the engine's abort code).
constexpr kzr_status kAborted = static_cast<kzr_status>(-29);

struct Device
{
    const char* name;
    bool opencl;
};

void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

class RenderFailures : public ::testing::TestWithParam<Device>
{
protected:
    void SetUp() override
    {
        if (GetParam().opencl && !endtoend::openClOffered())
            GTEST_SKIP() << "no OpenCL device is offered as a GPU";
        const int plugin = kzrRegisterPlugin(TARNEL64_PATH);
        ASSERT_GE(plugin, 0);
        ASSERT_NO_THROW(owner = std::make_unique<sample::SampleContext>(plugin, 4, GetParam().opencl));
        context = owner->get();
        if (GetParam().opencl)
        {
            ASSERT_NO_FATAL_FAILURE(endtoend::expectOpenClDevice(context));
        }
    }
    void TearDown() override
    {
        if (owner)
        {
            EXPECT_EQ(owner->release(), KZR_SUCCESS);
        }
    }

    kzr_framebuffer_t frameBuffer(uint32_t side)
    {
        const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
        const kzr_framebuffer_desc desc = {side, side};
        kzr_framebuffer_t fb = nullptr;
        KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &fb));
        return owner->keep(fb);
    }

    // The box scene with a cleared colour frame buffer of side x side.
    kzr_framebuffer_t boxScene(uint32_t side)
    {
        sample::buildBoxScene(*owner, side, side);
        kzr_framebuffer_t colour = frameBuffer(side);
        KZR_CHECK(context, kzrContextSetAOV(context, KZR_AOV_COLOR, colour));
        KZR_CHECK(context, kzrFrameBufferClear(colour));
        return colour;
    }

    std::vector<float> pixels(kzr_framebuffer_t fb, uint32_t side)
    {
        std::vector<float> out(size_t{side} * side * 4, -1.0f);
        size_t size = 0;
        KZR_CHECK(context, kzrFrameBufferGetInfo(fb, KZR_FRAMEBUFFER_DATA, out.size() * sizeof(float), out.data(),
                                                 &size));
        return out;
    }

    std::string lastError() const { return endtoend::lastError(context); }

    std::unique_ptr<sample::SampleContext> owner;
    kzr_context_t context = nullptr;
};

// A floor coloured by user texture 0 under a point light, seen from above.
void userTextureScene(sample::SampleContext& owner)
{
    const kzr_context_t context = owner.get();
    kzr_scene_t scene = nullptr;
    KZR_CHECK(context, kzrContextCreateScene(context, &scene));
    owner.keepScene(scene);
    KZR_CHECK(context, kzrContextSetScene(context, scene));
    kzr_camera_t camera = nullptr;
    KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
    owner.keep(camera);
    KZR_CHECK(context, kzrCameraLookAt(camera, 0, 3, 0.01f, 0, 0, 0, 0, 1, 0));
    KZR_CHECK(context, kzrSceneSetCamera(scene, camera));

    kzr_material_system_t system = nullptr;
    KZR_CHECK(context, kzrContextCreateMaterialSystem(context, 0, &system));
    owner.keep(system);
    kzr_material_node_t texture = nullptr;
    KZR_CHECK(context, kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_USER_TEXTURE_0, &texture));
    owner.keep(texture);
    kzr_material_node_t diffuse = nullptr;
    KZR_CHECK(context, kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &diffuse));
    owner.keep(diffuse);
    KZR_CHECK(context, kzrMaterialNodeSetInputNByKey(diffuse, KZR_MATERIAL_INPUT_COLOR, texture));

    const float corners[] = {-2, 0, 2, 2, 0, 2, 2, 0, -2, -2, 0, -2};
    const int indices[] = {0, 1, 2, 3};
    const int faces[] = {4};
    kzr_shape_t floor = nullptr;
    KZR_CHECK(context, kzrContextCreateMesh(context, corners, 4, 12, nullptr, 0, 0, nullptr, 0, 0, indices, 4,
                                            nullptr, 0, nullptr, 0, faces, 1, &floor));
    owner.keep(floor);
    KZR_CHECK(context, kzrShapeSetMaterial(floor, diffuse));
    KZR_CHECK(context, kzrSceneAttachShape(scene, floor));

    kzr_light_t light = nullptr;
    KZR_CHECK(context, kzrContextCreatePointLight(context, &light));
    owner.keep(light);
    const float above[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
    KZR_CHECK(context, kzrLightSetTransform(light, 0, above));
    KZR_CHECK(context, kzrPointLightSetRadiantPower3f(light, 20, 20, 20));
    KZR_CHECK(context, kzrSceneAttachLight(scene, light));
}

constexpr const char* kBadUserTexture = "out = this is not device code;";

// Bad code in a user texture the scene uses fails the OpenCL render with the
// compiler's log, writes no pixel, and is not compiled again on the next
// call. The CPU world does not run user texture code and renders.
TEST_P(RenderFailures, BadUserTextureCode)
{
    constexpr uint32_t side = 16;
    userTextureScene(*owner);
    kzr_framebuffer_t colour = frameBuffer(side);
    KZR_CHECK(context, kzrContextSetAOV(context, KZR_AOV_COLOR, colour));
    KZR_CHECK(context, kzrFrameBufferClear(colour));
    KZR_CHECK(context, kzrContextSetParameterByKeyString(context, KZR_CONTEXT_USER_TEXTURE_0, kBadUserTexture));

    const kzr_status first = kzrContextRender(context);
    if (!GetParam().opencl)
    {
        EXPECT_EQ(first, KZR_SUCCESS) << lastError();
        return;
    }
    EXPECT_NE(first, KZR_SUCCESS);
    const std::string text = lastError();
    EXPECT_NE(text.find("render failed"), std::string::npos) << text;
    EXPECT_NE(text.find("ShaderExec"), std::string::npos) << text;
    EXPECT_NE(text.find("build log"), std::string::npos) << text;
    for (float value : pixels(colour, side))
        ASSERT_EQ(value, 0.0f);

    EXPECT_EQ(kzrContextRender(context), first);
    const std::string again = lastError();
    EXPECT_NE(again.find("failed to build earlier in this process"), std::string::npos) << again;
    for (float value : pixels(colour, side))
        ASSERT_EQ(value, 0.0f);
}

// The same bad code does not touch a scene that uses no user texture.
TEST_P(RenderFailures, BadUserTextureCodeLeavesOtherScenesAlone)
{
    constexpr uint32_t side = 16;
    kzr_framebuffer_t colour = boxScene(side);
    KZR_CHECK(context, kzrContextSetParameterByKeyString(context, KZR_CONTEXT_USER_TEXTURE_0, kBadUserTexture));
    ASSERT_EQ(kzrContextRender(context), KZR_SUCCESS) << lastError();
    float weight = 0;
    const std::vector<float> values = pixels(colour, side);
    for (size_t i = 3; i < values.size(); i += 4)
        weight += values[i];
    EXPECT_GT(weight, 0.0f);
}

// An abort from another thread ends a long render before its next pass with
// the abort status; the next render works.
TEST_P(RenderFailures, AbortFromAnotherThread)
{
    kzr_framebuffer_t colour = boxScene(128);
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
    ASSERT_EQ(kzrContextRender(context), KZR_SUCCESS) << lastError(); // programs built, scene compiled
    // Far more work than the test's timeout allows.
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1000000));
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(kzrContextAbortRender(context), KZR_SUCCESS);
    });
    EXPECT_EQ(kzrContextRender(context), kAborted);
    aborter.join();

    KZR_CHECK(context, kzrFrameBufferClear(colour));
    KZR_CHECK(context, kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1));
    EXPECT_EQ(kzrContextRender(context), KZR_SUCCESS) << lastError();
    const std::vector<float> values = pixels(colour, 128);
    EXPECT_EQ(values[3], 1.0f); // one sample in the first pixel
}

// Tile sizes of 0 and 1 cannot be split into sub-tiles: the OpenCL world
// refuses them instead of spinning; 2 renders. The CPU world renders in rows
// and takes any tile size.
TEST_P(RenderFailures, TileSizes)
{
    constexpr uint32_t side = 16;
    kzr_framebuffer_t colour = boxScene(side);
    for (float tile : {0.0f, 1.0f, 2.0f})
    {
        SCOPED_TRACE(tile);
        KZR_CHECK(context, kzrContextSetParameterByKey1f(context, KZR_CONTEXT_TILE_SIZE, tile));
        KZR_CHECK(context, kzrFrameBufferClear(colour));
        const kzr_status status = kzrContextRender(context);
        if (GetParam().opencl && tile < 2)
        {
            EXPECT_EQ(status, KZR_ERROR_INVALID_PARAMETER);
            EXPECT_NE(lastError().find("tile size"), std::string::npos) << lastError();
            continue;
        }
        ASSERT_EQ(status, KZR_SUCCESS) << lastError();
        const std::vector<float> values = pixels(colour, side);
        for (size_t i = 3; i < values.size(); i += 4)
            ASSERT_EQ(values[i], 1.0f) << "pixel " << i / 4;
    }
}

// A frame buffer whose storage cannot be had is refused at creation; nothing
// pretends to be a 0 x 0 buffer of the asked size.
TEST_P(RenderFailures, FrameBufferTooLargeToAllocate)
{
    const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_framebuffer_desc desc = {65536, 65536};
    kzr_framebuffer_t fb = nullptr;
    EXPECT_EQ(kzrContextCreateFrameBuffer(context, format, &desc, &fb), KZR_ERROR_OUT_OF_VIDEO_MEMORY);
    EXPECT_EQ(fb, nullptr);
    EXPECT_NE(lastError().find("could not be allocated"), std::string::npos) << lastError();
    // The context goes on working.
    frameBuffer(8);
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderFailures,
                         ::testing::Values(Device{"Cpu", false}, Device{"OpenCl", true}),
                         [](const ::testing::TestParamInfo<Device>& info) { return info.param.name; });
} // namespace
