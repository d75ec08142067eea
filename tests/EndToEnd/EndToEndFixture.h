#pragma once

// A host's view of the kit for end-to-end tests: the first engine registered
// by path, a CPU context, and helpers that make scenes, cameras and frame
// buffers and render through kzr* calls only.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <Kaltor.h>

#include "KzrCheck.h"
#include "KzrRenderSupport.h"
#include "OpenClDevice.h"
#include "SampleContext.h"

class EndToEnd : public ::testing::Test
{
protected:
    // The device the context renders on; the CPU unless a derived fixture
    // says otherwise.
    virtual bool opencl() const { return false; }
    // The engine library the context is made on; the first engine unless a
    // derived fixture says otherwise.
    virtual const char* enginePath() const { return TARNEL64_PATH; }

    void SetUp() override
    {
        if (opencl() && !endtoend::openClOffered())
            GTEST_SKIP() << "no OpenCL device is offered as a GPU";
        const int plugin = kzrRegisterPlugin(enginePath());
        ASSERT_GE(plugin, 0);
        ASSERT_NO_THROW(owner = std::make_unique<sample::SampleContext>(plugin, 4, opencl()));
        context = owner->get();
        if (opencl())
        {
            ASSERT_NO_FATAL_FAILURE(endtoend::expectOpenClDevice(context));
        }
    }
    // Every object goes before the context, which the core then deletes.
    void TearDown() override
    {
        if (owner)
        {
            EXPECT_EQ(owner->release(), KZR_SUCCESS);
        }
    }
    template <class Handle>
    Handle keep(Handle object)
    {
        return owner->keep(object);
    }

    kzr_framebuffer_t frameBuffer(uint32_t width, uint32_t height)
    {
        const kzr_framebuffer_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
        const kzr_framebuffer_desc desc = {width, height};
        kzr_framebuffer_t fb = nullptr;
        KZR_CHECK(context, kzrContextCreateFrameBuffer(context, format, &desc, &fb));
        return keep(fb);
    }

    // Renders `samples` samples per pixel into a new colour frame buffer and
    // returns the normalised pixels (four floats each, row by row).
    std::vector<float> render(uint32_t width, uint32_t height, uint32_t samples)
    {
        size_t bytes = 0;
        std::vector<float> pixels = endtoend::renderResolved(*owner, width, height, samples, &bytes);
        EXPECT_EQ(bytes, pixels.size() * sizeof(float));
        return pixels;
    }

    kzr_scene_t scene()
    {
        kzr_scene_t s = nullptr;
        KZR_CHECK(context, kzrContextCreateScene(context, &s));
        owner->keepScene(s);
        KZR_CHECK(context, kzrContextSetScene(context, s));
        return s;
    }

    void lookAt(kzr_scene_t s, float x, float y, float z)
    {
        kzr_camera_t camera = nullptr;
        KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
        keep(camera);
        KZR_CHECK(context, kzrCameraLookAt(camera, x, y, z, 0, 0, 0, 0, 1, 0));
        KZR_CHECK(context, kzrCameraSetSensorSize(camera, 36, 36));
        KZR_CHECK(context, kzrCameraSetFocalLength(camera, 50));
        KZR_CHECK(context, kzrSceneSetCamera(s, camera));
    }

    // A triangle at z = 0 lit by a point light at z = 2, seen from z = 5:
    // its centre is lit, everything around it black.
    void litTriangle()
    {
        kzr_scene_t s = scene();
        const float vertices[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
        const int indices[] = {0, 1, 2};
        const int faces[] = {3};
        kzr_shape_t triangle = nullptr;
        ASSERT_EQ(kzrContextCreateMesh(context, vertices, 3, 12, nullptr, 0, 0, nullptr, 0, 0, indices, 4, nullptr, 0,
                                       nullptr, 0, faces, 1, &triangle),
                  KZR_SUCCESS);
        keep(triangle);
        ASSERT_EQ(kzrSceneAttachShape(s, triangle), KZR_SUCCESS);
        kzr_light_t light = nullptr;
        ASSERT_EQ(kzrContextCreatePointLight(context, &light), KZR_SUCCESS);
        keep(light);
        const float moveToCamera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1}; // row 3 holds the position
        ASSERT_EQ(kzrLightSetTransform(light, 0, moveToCamera), KZR_SUCCESS);
        ASSERT_EQ(kzrPointLightSetRadiantPower3f(light, 20, 20, 20), KZR_SUCCESS);
        ASSERT_EQ(kzrSceneAttachLight(s, light), KZR_SUCCESS);
        lookAt(s, 0, 0, 5);
    }

    std::unique_ptr<sample::SampleContext> owner;
    kzr_context_t context = nullptr;
};

