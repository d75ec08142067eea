// Rendering through the public interface: the engine registered by path,
// scenes made with kzr* calls, pixels read back from frame buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

#include <Kaltor.h>

#include "BoxScene.h"
#include "EndToEndFixture.h"
#include "SampleContext.h"
#include "KzrCheck.h"

namespace
{
float luminanceAt(const std::vector<float>& pixels, uint32_t width, uint32_t x, uint32_t y)
{
    const float* p = &pixels[(size_t{y} * width + x) * 4];
    return (p[0] + p[1] + p[2]) / 3.0f;
}

// The scenes with known answers, rendered on each device.
class AnalyticEndToEnd : public EndToEnd, public ::testing::WithParamInterface<bool>
{
protected:
    bool opencl() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Devices, AnalyticEndToEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OpenCl" : "Cpu"; });

TEST_P(AnalyticEndToEnd, TriangleLitByAPointLightHasANonBlackCentre)
{
    ASSERT_NO_FATAL_FAILURE(litTriangle());

    const std::vector<float> pixels = render(64, 64, 4);
    EXPECT_GT(luminanceAt(pixels, 64, 32, 32), 0.01f);
    // Outside the triangle there is nothing to light.
    EXPECT_EQ(luminanceAt(pixels, 64, 2, 2), 0.0f);
}

// A convex object under a uniform environment reflects albedo times radiance
// everywhere: each reflected ray escapes straight to the environment.
TEST_P(AnalyticEndToEnd, DiffuseSphereUnderUniformEnvironmentShowsItsAlbedo)
{
    kzr_scene_t s = scene();
    // A convex polyhedron with face normals (no shading normals), so no ray
    // can re-enter the object.
    std::vector<float> vertices;
    std::vector<int> indices, faces;
    const int rings = 24, segments = 48;
    const float pi = 3.14159265358979f;
    for (int r = 0; r <= rings; ++r)
        for (int g = 0; g <= segments; ++g)
        {
            const float theta = pi * r / rings, phi = 2 * pi * g / segments;
            vertices.insert(vertices.end(), {std::sin(theta) * std::cos(phi), std::cos(theta),
                                             std::sin(theta) * std::sin(phi)});
        }
    for (int r = 0; r < rings; ++r)
        for (int g = 0; g < segments; ++g)
        {
            const int a = r * (segments + 1) + g, b = a + 1, c = a + segments + 1, d = c + 1;
            if (r != 0)
                indices.insert(indices.end(), {a, b, c}), faces.push_back(3);
            if (r != rings - 1)
                indices.insert(indices.end(), {b, d, c}), faces.push_back(3);
        }
    kzr_shape_t sphere = nullptr;
    ASSERT_EQ(kzrContextCreateMesh(context, vertices.data(), vertices.size() / 3, 12, nullptr, 0, 0, nullptr, 0, 0,
                                   indices.data(), 4, nullptr, 0, nullptr, 0, faces.data(), faces.size(), &sphere),
              KZR_SUCCESS);
    keep(sphere);
    kzr_material_system_t system = nullptr;
    ASSERT_EQ(kzrContextCreateMaterialSystem(context, 0, &system), KZR_SUCCESS);
    keep(system);
    kzr_material_node_t diffuse = nullptr;
    ASSERT_EQ(kzrMaterialSystemCreateNode(system, KZR_MATERIAL_NODE_DIFFUSE, &diffuse), KZR_SUCCESS);
    keep(diffuse);
    ASSERT_EQ(kzrMaterialNodeSetInputFByKey(diffuse, KZR_MATERIAL_INPUT_COLOR, 0.5f, 0.5f, 0.5f, 1), KZR_SUCCESS);
    ASSERT_EQ(kzrShapeSetMaterial(sphere, diffuse), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneAttachShape(s, sphere), KZR_SUCCESS);

    const kzr_image_format format = {4, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_image_desc desc = {1, 1, 0, 0, 0};
    const float one[4] = {1, 1, 1, 1};
    kzr_image_t image = nullptr;
    ASSERT_EQ(kzrContextCreateImage(context, format, &desc, one, &image), KZR_SUCCESS);
    keep(image);
    kzr_light_t environment = nullptr;
    ASSERT_EQ(kzrContextCreateEnvironmentLight(context, &environment), KZR_SUCCESS);
    keep(environment);
    ASSERT_EQ(kzrEnvironmentLightSetImage(environment, image), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneAttachLight(s, environment), KZR_SUCCESS);
    lookAt(s, 0, 0, 5);

    const uint32_t size = 24;
    const std::vector<float> pixels = render(size, size, 64);
    // The sphere covers about 0.57 of the half-width; take the pixels well
    // inside its outline.
    int counted = 0;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
        {
            const float u = (x + 0.5f) / size * 2 - 1, v = (y + 0.5f) / size * 2 - 1;
            if (u * u + v * v > 0.4f * 0.4f)
                continue;
            ++counted;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pixels[(size_t{y} * size + x) * 4 + c], 0.5f, 0.05f) << x << "," << y;
        }
    EXPECT_GT(counted, 20);
    // Around the sphere the camera sees the environment itself.
    EXPECT_NEAR(luminanceAt(pixels, size, 0, 0), 1.0f, 0.05f);
}

TEST_F(EndToEnd, AbortFromAnotherThreadEndsALongRender)
{
    sample::buildBoxScene(*owner, 256, 256);
    kzr_framebuffer_t colour = frameBuffer(256, 256);
    ASSERT_EQ(kzrContextSetAOV(context, KZR_AOV_COLOR, colour), KZR_SUCCESS);
    // Far more work than the test waits for.
    ASSERT_EQ(kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 100000), KZR_SUCCESS);
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(kzrContextAbortRender(context), KZR_SUCCESS);
    });
    // Without the abort this render would run far past the test's timeout.
    // The abort reaches the host as the engine's abort status.
    EXPECT_EQ(kzrContextRender(context), static_cast<kzr_status>(-29));
    aborter.join();
}

#ifdef ZEPHANE64_PATH
class SecondEngineEndToEnd : public EndToEnd
{
protected:
    const char* enginePath() const override { return ZEPHANE64_PATH; }
};

// An abort from another thread ends a render of far more samples than the
// test waits for, and the next render runs to its end. The abort is raised
// until the render returns, so that it cannot fall before the render starts.
TEST_F(SecondEngineEndToEnd, AbortFromAnotherThreadEndsALongRenderAndTheNextRenders)
{
    ASSERT_NO_FATAL_FAILURE(litTriangle());
    kzr_framebuffer_t colour = frameBuffer(32, 32);
    ASSERT_EQ(kzrContextSetAOV(context, KZR_AOV_COLOR, colour), KZR_SUCCESS);
    ASSERT_EQ(kzrContextSetParameterByKey1u(context, KZR_CONTEXT_ITERATIONS, 1000000), KZR_SUCCESS);
    std::atomic<bool> done{false};
    std::thread aborter([&] {
        while (!done)
        {
            EXPECT_EQ(kzrContextAbortRender(context), KZR_SUCCESS);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const kzr_status status = kzrContextRender(context);
    done = true;
    aborter.join();
    EXPECT_TRUE(status == KZR_SUCCESS || status == static_cast<kzr_status>(-29)) << status;
    const std::vector<float> pixels = render(32, 32, 2);
    EXPECT_GT(luminanceAt(pixels, 32, 16, 16), 0.01f);
}

// On OpenCL the second engine's wavefront tracer renders the lit triangle
// through the core (the context's custom texture texts reach its programs).
class SecondEngineOpenClEndToEnd : public SecondEngineEndToEnd
{
protected:
    bool opencl() const override { return true; }
};

TEST_F(SecondEngineOpenClEndToEnd, TriangleLitByAPointLightHasANonBlackCentre)
{
    ASSERT_NO_FATAL_FAILURE(litTriangle());
    const std::vector<float> pixels = render(32, 32, 2);
    EXPECT_GT(luminanceAt(pixels, 32, 16, 16), 0.01f);
    EXPECT_EQ(luminanceAt(pixels, 32, 1, 1), 0.0f);
}
#endif

// Images whose description names a padded row pitch read back in the
// layout they were created in, into a buffer of exactly the size the image
// reports (the sanitisers watch its end), for every component type and
// count.
TEST_F(EndToEnd, PaddedPitchImagesReadBackWithinTheirSize)
{
    constexpr uint32_t width = 3, height = 4;
    struct Type
    {
        kzr_component_type type;
        uint32_t bytes;
        double tolerance; // what the engine's texel storage may change
    };
    for (const Type& t : {Type{KZR_COMPONENT_TYPE_UINT8, 1, 1.0}, Type{KZR_COMPONENT_TYPE_FLOAT16, 2, 0.0},
                          Type{KZR_COMPONENT_TYPE_FLOAT32, 4, 1e-3}})
        for (uint32_t components = 1; components <= 4; ++components)
        {
            SCOPED_TRACE(testing::Message() << "type " << t.type << ", " << components << " components");
            const uint32_t packedRow = width * components * t.bytes;
            const kzr_image_format format = {components, t.type};
            const kzr_image_desc desc = {width, height, 0, packedRow + 3, 0};
            const size_t count = size_t{width} * height * components;
            std::vector<float> values(count);
            for (size_t i = 0; i < count; ++i)
                values[i] = float(i % 7) / 8.0f;
            // k / 8 for k = 0..6 in binary16, exact.
            static const uint16_t kEighths[7] = {0x0000, 0x3000, 0x3400, 0x3600, 0x3800, 0x3900, 0x3A00};
            std::vector<unsigned char> packed(count * t.bytes);
            for (size_t i = 0; i < count; ++i)
            {
                if (t.bytes == 1)
                    packed[i] = static_cast<unsigned char>(values[i] * 255.0f);
                else if (t.bytes == 2)
                    std::memcpy(&packed[i * 2], &kEighths[i % 7], 2);
                else
                    std::memcpy(&packed[i * 4], &values[i], 4);
            }
            kzr_image_t image = nullptr;
            ASSERT_EQ(kzrContextCreateImage(context, format, &desc, packed.data(), &image), KZR_SUCCESS);
            keep(image);
            uint64_t size = 0;
            ASSERT_EQ(kzrImageGetInfo(image, KZR_IMAGE_DATA_SIZEBYTE, sizeof size, &size, nullptr), KZR_SUCCESS);
            ASSERT_EQ(size, packed.size());
            auto out = std::make_unique<unsigned char[]>(size);
            size_t written = 0;
            ASSERT_EQ(kzrImageGetInfo(image, KZR_IMAGE_DATA, size, out.get(), &written), KZR_SUCCESS);
            for (size_t i = 0; i < count; ++i)
            {
                double got = 0, want = 0;
                if (t.bytes == 1)
                    got = out[i], want = packed[i];
                else if (t.bytes == 2)
                {
                    uint16_t a = 0, b = 0;
                    std::memcpy(&a, &out[i * 2], 2);
                    std::memcpy(&b, &packed[i * 2], 2);
                    got = a, want = b;
                }
                else
                {
                    float a = 0;
                    std::memcpy(&a, &out[i * 4], 4);
                    got = a, want = values[i];
                }
                ASSERT_NEAR(got, want, t.tolerance) << "value " << i;
            }
        }
}

TEST_F(EndToEnd, SampleSceneRendersLightAndWalls)
{
    ASSERT_NO_THROW(sample::buildBoxScene(*owner, 32, 32));
    const std::vector<float> pixels = render(32, 32, 4);
    float brightest = 0;
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const float l = (pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3;
        brightest = std::max(brightest, l);
        lit += l > 0.005f;
    }
    // The lamp is seen directly and most of the box is lit.
    EXPECT_GT(brightest, 1.0f);
    EXPECT_GT(lit, 32 * 32 / 2);
}
} // namespace
