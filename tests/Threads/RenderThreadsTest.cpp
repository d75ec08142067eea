// Renders on several threads: two contexts rendering at the same time from
// two host threads (on the CPU world and on OpenCL), and one context rendering with six worker threads a
// scene lit by an image light, whose texture gamma the workers all apply.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoxScene.h"
#include "KzrCheck.h"
#include "KzrRenderSupport.h"
#include "SampleContext.h"
#include "ThreadsTestSupport.h"

namespace
{
using threadstest::StartLine;

// Share of pixels that are lit, and whether every channel is finite.
struct Picture
{
    double litShare = 0;
    bool finite = true;
};

Picture describe(const std::vector<float>& pixels)
{
    Picture p;
    size_t lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        for (int c = 0; c < 4; ++c)
            p.finite = p.finite && std::isfinite(pixels[i + c]);
        lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 0.015f;
    }
    p.litShare = double(lit) / double(pixels.size() / 4);
    return p;
}

// Two contexts on the CPU world or on OpenCL render the box at the same time
// from two host threads.
void renderTwoContextsAtOnce(bool opencl)
{
    const int plugin = threadstest::enginePlugin();
    ASSERT_GE(plugin, 0);
    constexpr int kContexts = 2;
    constexpr uint32_t kSide = 24;
    StartLine start(kContexts);
    std::vector<std::vector<float>> pictures(kContexts);
    std::vector<std::string> failures(kContexts);
    std::vector<std::thread> threads;
    for (int t = 0; t < kContexts; ++t)
        threads.emplace_back([&, t] {
            try
            {
                sample::SampleContext owner(plugin, 2, opencl);
                sample::buildBoxScene(owner, kSide, kSide);
                start.arriveAndWait();
                // Two renders each: the second starts while the other
                // context may still be in its first.
                endtoend::renderResolved(owner, kSide, kSide, 2);
                pictures[t] = endtoend::renderResolved(owner, kSide, kSide, 2);
                if (const kzr_status status = owner.release(); status != KZR_SUCCESS)
                    failures[t] = "release: status " + std::to_string(status);
            }
            catch (const std::exception& e)
            {
                failures[t] = e.what();
                start.arriveAndWait();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kContexts; ++t)
    {
        SCOPED_TRACE("context " + std::to_string(t));
        EXPECT_EQ(failures[t], "");
        const Picture p = describe(pictures[t]);
        EXPECT_TRUE(p.finite);
        // The lamp lights most of the box.
        EXPECT_GT(p.litShare, 0.5);
    }
}

TEST(ThreadsRender, TwoContextsRenderAtTheSameTime) { renderTwoContextsAtOnce(false); }

// Both contexts build (or load) the same programs at once, each in its own
// device, and write the compiled binaries to the one kernel cache as they go.
TEST(ThreadsRender, TwoOpenClContextsRenderAtTheSameTime)
{
    if (!threadstest::openClOffered())
        GTEST_SKIP() << "KVN_CPU_AS_GPU is not 1: no OpenCL device is offered";
    renderTwoContextsAtOnce(true);
}

// A ground plane under a uniform image light seen with texture gamma 2.2:
// wherever the camera sees the sky the pixel is the image's value raised to
// the gamma, on every one of the six worker threads.
TEST(ThreadsRender, SixWorkerThreadsRenderAnImageLight)
{
    const int plugin = threadstest::enginePlugin();
    ASSERT_GE(plugin, 0);
    sample::SampleContext owner(plugin, 6, false);
    const kzr_context_t context = owner.get();
    constexpr float kGamma = 2.2f, kSky = 0.5f;
    KZR_CHECK(context, kzrContextSetParameterByKey1f(context, KZR_CONTEXT_TEXTURE_GAMMA, kGamma));

    kzr_scene_t scene = nullptr;
    KZR_CHECK(context, kzrContextCreateScene(context, &scene));
    owner.keepScene(scene);
    KZR_CHECK(context, kzrContextSetScene(context, scene));

    const float vertices[] = {-4, -1, -4, 4, -1, -4, 4, -1, 4, -4, -1, 4};
    const int indices[] = {0, 3, 2, 1};
    const int faces[] = {4};
    kzr_shape_t ground = nullptr;
    KZR_CHECK(context, kzrContextCreateMesh(context, vertices, 4, 12, nullptr, 0, 0, nullptr, 0, 0, indices, 4,
                                            nullptr, 0, nullptr, 0, faces, 1, &ground));
    owner.keep(ground);
    KZR_CHECK(context, kzrSceneAttachShape(scene, ground));

    // A small image, so that lookups of every texel happen from every thread.
    const uint32_t width = 16, height = 8;
    const std::vector<float> texels(size_t{width} * height * 4, kSky);
    const kzr_image_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_image_desc desc = {width, height, 0, 0, 0};
    kzr_image_t image = nullptr;
    KZR_CHECK(context, kzrContextCreateImage(context, format, &desc, texels.data(), &image));
    owner.keep(image);
    kzr_light_t sky = nullptr;
    KZR_CHECK(context, kzrContextCreateEnvironmentLight(context, &sky));
    owner.keep(sky);
    KZR_CHECK(context, kzrEnvironmentLightSetImage(sky, image));
    KZR_CHECK(context, kzrSceneAttachLight(scene, sky));

    kzr_camera_t camera = nullptr;
    KZR_CHECK(context, kzrContextCreateCamera(context, &camera));
    owner.keep(camera);
    KZR_CHECK(context, kzrCameraLookAt(camera, 0, 0, 5, 0, 0, 0, 0, 1, 0));
    KZR_CHECK(context, kzrCameraSetSensorSize(camera, 36, 36));
    KZR_CHECK(context, kzrCameraSetFocalLength(camera, 35));
    KZR_CHECK(context, kzrSceneSetCamera(scene, camera));

    constexpr uint32_t kSide = 32;
    const std::vector<float> pixels = endtoend::renderResolved(owner, kSide, kSide, 4);
    EXPECT_TRUE(describe(pixels).finite);
    // The upper rows see only sky; the lowest rows only ground.
    const float expected = std::pow(kSky, kGamma);
    for (uint32_t x = 0; x < kSide; x += 5)
    {
        const float* top = &pixels[(size_t{kSide - 1} * kSide + x) * 4];
        const float* bottom = &pixels[size_t{x} * 4];
        const float* skyPixel = top[0] > bottom[0] ? top : bottom;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(skyPixel[c], expected, 0.01f) << "column " << x;
        const float* groundPixel = skyPixel == top ? bottom : top;
        EXPECT_GT(groundPixel[0], 0.01f) << "column " << x;
        EXPECT_LT(groundPixel[0], expected) << "column " << x;
    }
    EXPECT_EQ(owner.release(), KZR_SUCCESS);
}
} // namespace
