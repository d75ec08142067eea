// The renderer facade on a context node: what Initialize leaves in the
// engine and on the node, the update-and-render road, the tile checks,
// abort, node deletion and destruction before the nodes.
#include "ContextNodeFixture.h"

#include "Common/BuildInfo.h"
#include "Core/KzrPlugin/RendererErrors.h"
#include "Common/DeviceExt.h"
#include "Core/Camera.h"
#include "Core/Scene.h"
#include "Material/MaterialSystem.h"
#include "kvn/Device.h"
#include "kvn/KernelCache.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <unordered_set>

namespace nexttest
{
namespace
{
using RendererTarnelNext::RendererNext;

constexpr uint32_t kCpuFlag = 0x10;

class RendererNextTest : public ContextNodeFixture
{
};

TEST_F(RendererNextTest, InitializeLeavesItsDefaultsInTheEngineAndOnTheNode)
{
    initialize(kCpuFlag);
    const TarnelNext::KzrBackendTarnelNextImpl& state = facade().getState();
    ASSERT_EQ(state.m_devices.size(), 1u);
    EXPECT_EQ(state.m_devices[0]->getDevice()->m_type, kvn::DEVICE_TYPE_HOST);
    EXPECT_EQ(state.m_devices[0]->getDevice()->m_version, int64_t(TarnelNext::kBuildIdentifier));
    EXPECT_STREQ(state.m_integratorGpu, "gpusimple");
    // The cache folder is made, without its trailing slash.
    EXPECT_TRUE(std::filesystem::is_directory(cache.file("cache")));
    EXPECT_EQ(kvn::getCacheDirectory(), cache.file("cache"));

    const TarnelNext::Options& o = options();
    EXPECT_EQ(o.m_xFlip, 0);
    EXPECT_EQ(o.m_yFlip, 1);
    EXPECT_EQ(o.m_rrDepth, 4);
    EXPECT_EQ(o.m_bakeShadow, 1);
    EXPECT_EQ(renderer->GetChangeWord(), 0xFFFFFFFFu);

    // The CPU's name is published; GPU slots whose flag is clear are empty.
    EXPECT_FALSE(node->properties.GetProperty<SGString>(KZR_CONTEXT_CPU_NAME).empty());
    EXPECT_EQ(node->properties.GetProperty<SGString>(KZR_CONTEXT_GPU0_NAME), "");
    EXPECT_EQ(node->properties.GetProperty<SGString>(KZR_CONTEXT_GPU15_NAME), "");

    // The four user textures reach the material system through the
    // property-changed callback.
    const auto& textures = facade().GetMaterialSystem()->getCustomTextures();
    ASSERT_EQ(textures.size(), 4u);
    const char* colours[4] = {"valueOut[0]=1.0;  valueOut[1]=0.0;  valueOut[2]=0.0;",
                              "valueOut[0]=0.0;  valueOut[1]=1.0;  valueOut[2]=0.0;",
                              "valueOut[0]=0.0;  valueOut[1]=0.0;  valueOut[2]=1.0;",
                              "valueOut[0]=1.0;  valueOut[1]=1.0;  valueOut[2]=0.0;"};
    for (uint32_t n = 0; n < 4; ++n)
    {
        const std::string name = "Default_____KzrCustomMaterial______" + std::to_string(n);
        const SGString& text = node->properties.GetProperty<SGString>(KZR_CONTEXT_USER_TEXTURE_0 + n);
        EXPECT_EQ(text.rfind("static void " + name + "(float* a, float* b, float* c, float* d, float* e, float* f, "
                             "float* valueOut){   ",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find(colours[n]), std::string::npos) << text;
        EXPECT_EQ(textures.at(n).m_name, name);
        EXPECT_EQ(textures.at(n).m_code, text);
        EXPECT_EQ(textures.at(n).m_func, nullptr);
    }
}

TEST_F(RendererNextTest, UpdateAndRenderPassesTheChangeWordAndKeepsItOnFailure)
{
    initialize(kCpuFlag);
    void* frameBuffer = facade().onCreate(KzrBackend::FrameBuffer, 0);
    facade().onSetF4(frameBuffer, "resolution", 64, 48, 0, 0);
    renderer->SetColorFrameBuffer(frameBuffer);
    KzrBackend::UpdateInputs inputs;
    inputs.context = RendererTarnelNext::handleOf(node);

    // A failed update keeps every pending bit for the retry.
    options().m_updateFailed = 1;
    renderer->NotifyChange(0x100000001ull);
    EXPECT_EQ(obFailure([&] { renderer->UpdateAndRender(inputs, 10, 30, 5, 25); }),
              failure(KZR_ERROR_INTERNAL_ERROR, "Scene Update Failed."));
    EXPECT_EQ(renderer->GetChangeWord(), 0xFFFFFFFFu);
    EXPECT_EQ(renderer->GetRenderTarget()->width, 0u);

    options().m_updateFailed = 0;
    renderer->UpdateAndRender(inputs, 10, 30, 5, 25);
    EXPECT_EQ(renderer->GetChangeWord(), 0u);
    const RenderTarget& target = *renderer->GetRenderTarget();
    EXPECT_EQ(target.width, 20u);
    EXPECT_EQ(target.height, 20u);
    EXPECT_EQ(target.x, 10u);
    EXPECT_EQ(target.y, 23u);
    EXPECT_EQ(target.frameBuffer, frameBuffer);

    // Only the low half of a notice counts.
    renderer->NotifyChange(0x100000001ull);
    EXPECT_EQ(renderer->GetChangeWord(), 1u);

    // With a scene, an abort seen by the compile is -29; the word stays.
    void* scene = facade().onCreate(KzrBackend::Scene, 0);
    void* camera = facade().onCreate(KzrBackend::Camera, 0);
    facade().onSetN(inputs.context, "scene", scene);
    const std::unordered_set<void*> members{camera};
    inputs.camera = camera;
    inputs.nodes = &members;
    options().m_stop = 1;
    EXPECT_EQ(obFailure([&] { renderer->UpdateAndRender(inputs, 0, 64, 0, 48); }),
              failure(-29, "Scene Update Aborted."));
    EXPECT_EQ(renderer->GetChangeWord(), 1u);
    EXPECT_EQ(options().m_stop.load(), 0);
    renderer->UpdateAndRender(inputs, 0, 64, 0, 48);
    EXPECT_EQ(renderer->GetChangeWord(), 0u);

    // The update gives the scene its camera; the scene holds it and its
    // background image, so deleting either first leaves nothing dangling.
    auto* engineScene = static_cast<TarnelNext::Scene*>(static_cast<Tarnel::Node*>(scene));
    EXPECT_EQ(engineScene->getCamera(), static_cast<Tarnel::Node*>(camera));
    void* image = facade().onCreate(KzrBackend::Texture, 0);
    facade().onSetN(scene, "backgroundimage", image);
    facade().onDelete(image);
    facade().onDelete(camera);
    ASSERT_NE(engineScene->getBackgroundImage(), nullptr);
    EXPECT_EQ(engineScene->getBackgroundImage()->getType(), Tarnel::NODE_TEXTURE);
    EXPECT_EQ(engineScene->getCamera()->getType(), Tarnel::NODE_CAMERA);

    renderer->SetColorFrameBuffer(nullptr);
    facade().onDelete(scene);
    facade().onDelete(frameBuffer);
}

TEST_F(RendererNextTest, RenderTileRefusesMissingFrameBuffersAndBadRectangles)
{
    initialize(kCpuFlag);
    EXPECT_EQ(obFailure([&] { renderer->Render(); }),
              failure(KZR_ERROR_INVALID_OBJECT, "Invalid null framebuffer"));

    void* frameBuffer = facade().onCreate(KzrBackend::FrameBuffer, 0);
    facade().onSetF4(frameBuffer, "resolution", 64, 48, 0, 0);
    renderer->SetColorFrameBuffer(frameBuffer);
    struct Tile
    {
        uint32_t xmin, xmax, ymin, ymax;
        int code;
    };
    const Tile tiles[] = {
        {10, 30, 5, 25, 0}, {0, 64, 0, 48, 0}, {30, 10, 5, 25, KZR_ERROR_INVALID_PARAMETER},
        {10, 30, 25, 5, KZR_ERROR_INVALID_PARAMETER}, {0, 65, 0, 48, KZR_ERROR_INVALID_PARAMETER},
        {0, 64, 0, 49, KZR_ERROR_INVALID_PARAMETER},
    };
    for (const Tile& t : tiles)
        EXPECT_EQ(obFailure([&] { renderer->RenderTile(t.xmin, t.xmax, t.ymin, t.ymax); }).first, t.code)
            << t.xmin << " " << t.xmax << " " << t.ymin << " " << t.ymax;
    // Without a scene nothing is updated: the change word stays.
    EXPECT_EQ(renderer->GetChangeWord(), 0xFFFFFFFFu);
    renderer->SetColorFrameBuffer(nullptr);
    facade().onDelete(frameBuffer);
}

TEST_F(RendererNextTest, AbortRaisesTheStopFlagThatTheNextRenderClears)
{
    initialize(kCpuFlag);
    renderer->Abort();
    EXPECT_EQ(options().m_stop.load(), 1);
    // A render that meets the flag renders no pass and ends as aborted (the
    // front end reports the engine's abort status), clearing the flag.
    RenderTarget target;
    int code = 0;
    try
    {
        facade().render(RendererTarnelNext::handleOf(node), target);
    }
    catch (const Tarnel::Exception& e)
    {
        code = e.getCode();
    }
    EXPECT_EQ(code, -29);
    EXPECT_EQ(options().m_stop.load(), 0);
}

TEST_F(RendererNextTest, DeletingNodesForgetsTheContextAndRefusesUnknownKinds)
{
    initialize(kCpuFlag);
    SGNode* composite = graph->CreateNode(NodeTypes::Composite, SGraph::InitFunction(), nullptr);
    EXPECT_EQ(obFailure([&] { renderer->OnNodeDeleted(composite); }),
              failure(KZR_ERROR_INVALID_PARAMETER, "deleting unknown node"));
    graph->notificationsEnabled = false;
    graph->DeleteNode(composite);
    graph->notificationsEnabled = true;

    // (The core makes no second context while an engine listens.)
    graph->notificationsEnabled = false;
    SGNode* other = graph->CreateNode(NodeTypes::Context, SGraph::InitFunction(), nullptr);
    graph->notificationsEnabled = true;
    EXPECT_EQ(obFailure([&] { renderer->OnNodeDeleted(other); }),
              failure(KZR_ERROR_INVALID_PARAMETER, "bad context"));
    graph->notificationsEnabled = false;
    graph->DeleteNode(other);
    graph->notificationsEnabled = true;

    renderer->OnNodeDeleted(node);
    EXPECT_EQ(renderer->GetContextNode(), nullptr);
}

TEST_F(RendererNextTest, CameraLensFromFocalLengthFNumberAndSensor)
{
    initialize(kCpuFlag);
    // The renderer gives a new camera node its mirror.
    SGNode* camera = graph->CreateNode(NodeTypes::Camera, SGraph::InitFunction(), nullptr);
    camera->properties.SetProperty(KZR_CAMERA_FSTOP, 2.0f);
    camera->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, 50.0f);
    void* handle = RendererTarnelNext::handleOf(camera);
    struct Case
    {
        float sensorHeight;
        float fov;
    };
    // A height of -1 is not set: a 24 mm sensor is assumed.
    for (const Case& c : {Case{-1.0f, 2.0f * std::atan(0.012f / 0.05f)}, Case{12.0f, 2.0f * std::atan(0.006f / 0.05f)}})
    {
        camera->properties.SetProperty(KZR_CAMERA_SENSOR_SIZE, Kaltor::float2(36.0f, c.sensorHeight));
        renderer->ResetCameraLensParams(camera);
        float fov = 0, lensr = 0;
        facade().onGetF4(handle, "fov", &fov, nullptr, nullptr, nullptr);
        facade().onGetF4(handle, "lensr", &lensr, nullptr, nullptr, nullptr);
        EXPECT_NEAR(fov, c.fov, 1e-6f) << c.sensorHeight;
        EXPECT_NEAR(lensr, 0.0125f, 1e-7f);
    }
    graph->DeleteNode(camera);
}

// The core releases its engines while their nodes still exist: the context
// mirror must not reach the freed back end when the node goes afterwards
// (the sanitizer build sees any such call).
TEST_F(RendererNextTest, NodesOutliveTheRendererWithoutCallingItsBackEnd)
{
    initialize(kCpuFlag);
    ASSERT_NE(RendererTarnelNext::findMirror(node), nullptr);
    renderer.reset();
    EXPECT_EQ(RendererTarnelNext::findMirror(node)->GetHandle(), nullptr);
    EXPECT_EQ(RendererTarnelNext::findMirror(node)->GetBackend(), nullptr);
}

TEST_F(RendererNextTest, RepeatedCreateInitializeDeleteCycles)
{
    for (int i = 0; i < 200; ++i)
    {
        initialize(kCpuFlag, 2);
        TearDown();
    }
}
} // namespace
} // namespace nexttest

namespace nexttest
{
namespace
{
// Engine failures reach the core as ObException: facade refusals -22, a
// refused value -12, anything else -18, each with the engine's text.
TEST(RendererNextErrors, EngineFailuresBecomeTheirStatuses)
{
    const auto codeOf = [](auto&& body) {
        try
        {
            RendererTarnelNext::translateEngineErrors(body);
        }
        catch (const ObException& e)
        {
            return e.GetErrorCode();
        }
        return 0;
    };
    EXPECT_EQ(codeOf([] { throw TarnelNext::KzrBackendException(__FILE__, __LINE__, "refused"); }), -22);
    EXPECT_EQ(codeOf([] { Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "x", "too small", -12); }), -12);
    EXPECT_NE(std::string(Tarnel::s_error.m_message).find("too small"), std::string::npos);
    EXPECT_EQ(codeOf([] { Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "x", "no kernel", -18); }), -18);
    EXPECT_EQ(codeOf([] { Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "x", "job", 5); }), -18);
    EXPECT_EQ(codeOf([] {}), 0);
}
} // namespace
} // namespace nexttest
