// Rendering on the CPU through the internal interface: a triangle lit by a
// point light, built only from interface calls, shows in the frame buffer.
#include "ApiTestSupport.h"

#include "FrameBuffer/FrameBufferBase.h"
#include "Light/LightBase.h"
#include "Renderer/RenderContextNode.h"

#include <vector>

using Tarnel::Api;
using Tarnel::Node;

namespace
{
constexpr int kAcrSize = 16;

class ApiCpuRender : public tarneltest::ApiCpuFixture
{
protected:
    // Renders the whole frame buffer once with the current render context;
    // returns the render status.
    unsigned render(Node* frameBuffer)
    {
        unsigned status = 0xDEAD;
        m_api->getImpl()->getCurrentRenderContext()->render({0, kAcrSize}, {0, kAcrSize},
                                                            static_cast<Tarnel::FrameBufferBase*>(frameBuffer), status);
        return status;
    }

    std::vector<Tarnel::float4> read(Node* frameBuffer)
    {
        std::vector<Tarnel::float4> pixels(kAcrSize * kAcrSize);
        static_cast<Tarnel::FrameBufferBase*>(frameBuffer)->read(0, kAcrSize, 0, kAcrSize, &pixels[0].x);
        return pixels;
    }
};
} // namespace

TEST_F(ApiCpuRender, TriangleLitByAPointLightHasABrightCentre)
{
    Node* camera = m_api->createCamera("camera");
    ASSERT_NE(camera, nullptr);
    m_api->set(camera, "position", 0.f, 0.f, 3.f, 0.f);
    m_api->set(camera, "lookat", 0.f, 0.f, -1.f, 0.f);
    m_api->set(camera, "fov", 45.f);
    m_api->set(camera);

    // A triangle in the plane z = 0 around the image centre, facing the
    // camera, with the default material.
    const float corners[9] = {-1.5f, -1.f, 0.f, 1.5f, -1.f, 0.f, 0.f, 1.5f, 0.f};
    Node* triangle = m_api->createTriangle("triangle", corners, corners + 3, corners + 6, nullptr);
    ASSERT_NE(triangle, nullptr);
    m_api->addToScene(m_scene, triangle);

    Node* light = m_api->createLight("lamp", Tarnel::LIGHT_POINT);
    ASSERT_NE(light, nullptr);
    m_api->set(light, "position", 0.f, 0.f, 1.f, 0.f);
    m_api->set(light, "intensity", 5.f, 5.f, 5.f, 0.f);
    m_api->addToScene(m_scene, light);

    Node* frameBuffer = m_api->createFrameBuffer("colour", Tarnel::FrameBufferBase::PIXEL_FLOAT4);
    ASSERT_NE(frameBuffer, nullptr);
    m_api->set(frameBuffer, "resolution", float(kAcrSize), float(kAcrSize), 0.f, 0.f);
    // A resized frame buffer's pixels are not defined until it is cleared.
    static_cast<Tarnel::FrameBufferBase*>(frameBuffer)->clear();
    m_api->compile();
    ASSERT_EQ(Api::getError(), 0) << Api::getErrorMsg();

    ASSERT_EQ(render(frameBuffer), 0u);
    std::vector<Tarnel::float4> pixels = read(frameBuffer);
    const Tarnel::float4 centre = pixels[(kAcrSize / 2) * kAcrSize + kAcrSize / 2];
    EXPECT_GT(centre.x, 0.f);
    EXPECT_GT(centre.y, 0.f);
    EXPECT_GT(centre.z, 0.f);
    EXPECT_EQ(centre.w, 1.f) << "one sample per pixel and render";
    // The corners miss the triangle and see nothing.
    EXPECT_EQ(pixels[0].x, 0.f);
    EXPECT_EQ(pixels[0].w, 1.f);

    // A second render accumulates: the sums and the sample counts double
    // for a deterministic direct-lighting image.
    ASSERT_EQ(render(frameBuffer), 0u);
    pixels = read(frameBuffer);
    EXPECT_EQ(pixels[(kAcrSize / 2) * kAcrSize + kAcrSize / 2].w, 2.f);
    EXPECT_GT(pixels[(kAcrSize / 2) * kAcrSize + kAcrSize / 2].x, centre.x);

    Api::removeReference(light);
    Api::removeReference(triangle);
    Api::removeReference(camera);
}
