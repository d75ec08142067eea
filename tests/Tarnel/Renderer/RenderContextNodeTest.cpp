/*
 * Drives RenderContextNode through construction, world factory choice, rendering, compile and
 * membership changes. Most tests use a fixture whose factory makes RecordingWorld objects, so they
 * assert on the calls that reached a world and not on pixels. The first render creates the worlds,
 * and later renders hand the factory the accumulated change flags instead. Failures of the factory
 * or the worlds come back through render's status argument, and a failed creation stays stored
 * until compile clears it. The order of render, compile and change calls is therefore part of what
 * each test checks.
 */
#include <gtest/gtest.h>

#include <kvn/DeviceUtils.h>

#include "../../kvn/KvnTestSupport.h"
#include "../TarnelTestSupport.h"
#include "PostEffect/PostEffectBase.h"
#include "RenderContextTestSupport.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"
#include "World/WorldFactories.h"

namespace
{
using namespace Tarnel;
using TarnelTest::RecordingWorld;
using TarnelTest::RenderContextFixture;
using TarnelTest::TestFrameBuffer;

TEST(RenderContextNode, ConstructionDefaults)
{
    DeviceList none;
    {
        // The environment is read during construction, so the guard has to exist before the
        // context does. The inner block ends this guard before the second one takes over the same
        // variable.
        tarneltest::ScopedEnv noProfile("TN_PROFILE", nullptr);
        auto* context = new RenderContextNode("context", none);
    EXPECT_EQ(context->getType(), NODE_RENDER_CONTEXT);
    EXPECT_STREQ(context->getName(), "context");
    // A plain Option starts with 0xFFFF here, so 256 shows that the context sets its own value.
    EXPECT_EQ(context->getOptions().m_stage, 256u);
    EXPECT_EQ(context->getGlobalOptions().m_hasOpenClGpu, 0);
    EXPECT_EQ(context->getGlobalOptions().m_profile, 0u);
    EXPECT_EQ(context->getCurrentScene(), nullptr);
    EXPECT_EQ(context->getCurrentWorlds(), nullptr);
    EXPECT_EQ(context->getDirty(), 0u);
    EXPECT_EQ(context->compile(), 0);
    context->removeReference();
    }

    tarneltest::ScopedEnv profile("TN_PROFILE", "");
    auto* context = new RenderContextNode("context", none);
    EXPECT_EQ(context->getGlobalOptions().m_profile, 1u);
    context->removeReference();
}

TEST(RenderContextNode, WorldFactoryByDeviceCount)
{
    // Declared before the device list and the contexts, so the devices outlive everything that
    // points to them.
    kvntest::DevicePtr a(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {}));
    kvntest::DevicePtr b(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {}));
    DeviceList devices;
    // The list grows at the end of each pass, so a pass sees exactly count devices: none, then a,
    // then a b, then a b a.
    for (int count = 0; count <= 3; ++count)
    {
        SCOPED_TRACE(count);
        auto* context = new RenderContextNode("context", devices);
        WorldFactoryBase* factory = context->getWorldFactory();
        switch (count)
        {
        case 0:
            EXPECT_NE(dynamic_cast<WorldRTEmbreeFactory*>(factory), nullptr);
            break;
        case 1:
            // This must be an ASSERT: the static_cast below is valid only when the factory really
            // has this type.
            ASSERT_NE(dynamic_cast<WorldRTGpuFactory*>(factory), nullptr);
            EXPECT_EQ(static_cast<WorldRTGpuFactory*>(factory)->getDevice(), a.get());
            break;
        default:
            ASSERT_NE(dynamic_cast<WorldRTMGpusFactory*>(factory), nullptr);
            EXPECT_EQ(static_cast<WorldRTMGpusFactory*>(factory)->getDevices().getSize(), static_cast<uint64_t>(count));
        }
        // Host devices are no OpenCL GPUs.
        EXPECT_EQ(context->getGlobalOptions().m_hasOpenClGpu, 0);
        context->removeReference();
        devices.pushBack(count % 2 == 0 ? a.get() : b.get());
    }
}

TEST(RenderContextNode, FactoriesWithoutWorldsFailTheRenderCleanly)
{
    // The multi-device factory over an empty list reports "not
    // implemented", and the GPU factory does without a device; the failure is
    // the render's status.
    for (const bool multi : {true, false})
    {
        SCOPED_TRACE(multi);
        TarnelTest::SceneContext s;
        WorldFactoryBase* gpu = multi ? static_cast<WorldFactoryBase*>(new WorldRTMGpusFactory(DeviceList{}))
                                      : new WorldRTGpuFactory(nullptr);
        // The context has to take the factory before the test gives up its own reference; the
        // other way round, the factory would be destroyed first.
        s.m_context->setWorldFactory(gpu);
        gpu->removeReference();
        TestFrameBuffer fb(8, 8);
        // Starts at zero, so the value checked below can only have come from render.
        unsigned status = 0;
        s.m_context->render(int2{0, 8}, int2{0, 8}, &fb, status);
        EXPECT_EQ(status, static_cast<unsigned>(kWorldNotImplemented));
        // The failed creation still leaves a world list for the scene; it exists but holds
        // nothing.
        EXPECT_TRUE(s.m_context->getCurrentWorlds()->isEmpty());
        // compile clears the stored status; the next render tries again.
        EXPECT_EQ(s.m_context->compile(), 0);
    }
}

TEST(RenderContextNode, RenderLoopClipsAndReportsWorkLoad)
{
    // Created before the fixture so that it captures the log of both passes; the text is examined
    // only after the loop.
    tarneltest::EngineLog log;
    for (int worlds : {1, 2})
    {
        SCOPED_TRACE(worlds);
        RenderContextFixture f;
        f.m_factory->m_worldCount = worlds;
        // Offset and sampler are set before the first render, and each world must have received
        // both by the time it returns.
        f.m_context->setRandomNumberOffset(9);
        f.m_context->getGlobalOptions().setSamplerName("cmj");
        // The rectangle reaches past the 64 x 32 frame buffer.
        EXPECT_EQ(f.render(10, 100, 4, 50), 0u);
        ASSERT_EQ(f.m_factory->m_worlds.size(), static_cast<size_t>(worlds));
        // Several worlds share the clipped area as their work load, (64 - 10) * (32 - 4) = 54 * 28
        // = 1512. A single world has nothing to share and is given 0.
        const uint32_t load = worlds == 1 ? 0u : (64 - 10) * (32 - 4);
        for (RecordingWorld* world : f.m_factory->m_worlds)
        {
            EXPECT_EQ(world->m_camera, f.m_camera);
            EXPECT_EQ(world->m_offset, 9u);
            EXPECT_EQ(world->m_sampler, "cmj");
            ASSERT_EQ(world->m_renders.size(), 1u);
            // Prepare and render must be given the same clipped ranges. The second number is an
            // exclusive end, so 100 becomes the width 64 and 50 becomes the height 32.
            for (const auto& call : {world->m_prepares[0], world->m_renders[0]})
            {
                EXPECT_EQ(call.x.x, 10);
                EXPECT_EQ(call.x.y, 64);
                EXPECT_EQ(call.y.x, 4);
                EXPECT_EQ(call.y.y, 32);
                EXPECT_EQ(call.size.x, 64);
                EXPECT_EQ(call.size.y, 32);
                EXPECT_EQ(call.workLoad, load);
            }
            // No frame count set: no override.
            EXPECT_TRUE(world->m_frameOverrides.empty());
        }
        // The worlds are made once.
        f.render(0, 8, 0, 8);
        EXPECT_EQ(f.m_factory->m_creates, 1);
    }
    const std::string text = log.text();
    // Only fixed fragments are searched for, because the render's ordinal and its time differ
    // between runs.
    EXPECT_NE(text.find("th render ("), std::string::npos) << text;
    EXPECT_NE(text.find("ms - 64 x 32 .. 2048 x 2048 tile)"), std::string::npos) << text;
}

TEST(RenderContextNode, FrameCountOverrideAndStatusOr)
{
    RenderContextFixture f;
    f.m_factory->m_worldCount = 2;
    // The failures use different bits, in different phases and different worlds, so the result
    // shows them combined: 0x1 | 0x4 = 0x5. A status that was overwritten would lose one of them.
    f.m_factory->m_prepareStatus[0] = 0x1;
    f.m_factory->m_renderStatus[1] = 0x4;
    // With a frame count set, every world gets frame count times iterations as its override, 5 * 3
    // = 15, and gets it once per render.
    f.m_context->getOptions().m_frameCount = 5;
    f.m_context->getOptions().m_iterations = 3;
    EXPECT_EQ(f.render(0, 64, 0, 32), 0x5u);
    for (RecordingWorld* world : f.m_factory->m_worlds)
        EXPECT_EQ(world->m_frameOverrides, std::vector<unsigned>{15});
}

// The CPU world reads the texture gamma from the scene's texture system:
// compile hands it over, a return to 1 included.
TEST(RenderContextNode, CompileHandsTheTextureGammaToTheSceneTextures)
{
    TarnelTest::SceneContext s;
    auto* textures = new DefaultTextureSystem;
    s.m_scene->set(textures);
    // The scene keeps the texture system alive from here on; the raw pointer stays usable as long
    // as the scene holds it.
    textures->removeReference();
    // The order matters: going from 2.2 back to 1 catches a compile that passes the gamma on only
    // when it differs from 1.
    for (const float gamma : {2.2f, 1.f})
    {
        s.m_context->getGlobalOptions().m_textureGamma = gamma;
        EXPECT_EQ(s.m_context->compile(), 0);
        EXPECT_EQ(textures->m_textureGamma, gamma);
    }
}

TEST(RenderContextNode, FailedCreationIsKeptUntilCompile)
{
    RenderContextFixture f;
    // Creation produces the worlds and still reports 6, so the render stops before any world is
    // drawn with.
    f.m_factory->m_createStatus = 6;
    EXPECT_EQ(f.render(0, 64, 0, 32), 6u);
    EXPECT_TRUE(f.m_factory->m_worlds[0]->m_renders.empty());
    // The worlds exist, so the stored status alone fails the next render.
    EXPECT_EQ(f.render(0, 64, 0, 32), 6u);
    // The second render returned the stored 6 without going back to the factory.
    EXPECT_EQ(f.m_factory->m_creates, 1);
    EXPECT_EQ(f.m_context->compile(), 0);
    // The factory is still set to fail with 6. This render succeeds because the worlds already
    // exist, so after compile no creation is attempted.
    EXPECT_EQ(f.render(0, 64, 0, 32), 0u);
    EXPECT_EQ(f.m_factory->m_worlds[0]->m_renders.size(), 1u);
}

TEST(RenderContextNode, DirtyFlagsStayWhenTheFactoryFails)
{
    RenderContextFixture f;
    f.render(0, 64, 0, 32);
    // Creation cleared the dirty flags and the colour-table flag.
    EXPECT_EQ(f.m_context->getDirty(), 0u);
    EXPECT_TRUE(f.m_factory->m_changes.empty());

    // The scene's notification reaches the context as its dirty flags, which the next render
    // passes to the factory.
    f.m_scene->notify(0x8);
    f.m_factory->m_changeStatus = 3;
    EXPECT_EQ(f.render(0, 64, 0, 32), 3u);
    // The flags are cleared only after the factory has accepted them. Clearing them on failure
    // would lose the change, and the retry would render with outdated worlds.
    EXPECT_EQ(f.m_context->getDirty(), 0x8u);
    EXPECT_EQ(f.render(0, 64, 0, 32), 3u);
    // Both failed renders offered the same change.
    EXPECT_EQ(f.m_factory->m_changes, (std::vector<uint32_t>{0x8, 0x8}));
    // Only the first render reached the world.
    EXPECT_EQ(f.m_factory->m_worlds[0]->m_renders.size(), 1u);

    f.m_factory->m_changeStatus = 0;
    EXPECT_EQ(f.render(0, 64, 0, 32), 0u);
    EXPECT_EQ(f.m_context->getDirty(), 0u);

    // A colour-table change reaches the factory as bit 512.
    f.m_context->getGlobalOptions().setColorOnTable(3, float4{1, 0, 0, 1});
    f.render(0, 64, 0, 32);
    // The scene's flags were cleared by the successful render before, so the colour-table bit
    // arrives alone.
    EXPECT_EQ(f.m_factory->m_changes.back(), RenderContextNode::kColorTableChanged);
    // Render consumes the option's own flag as well; if it stayed set, each later render would
    // report the change again.
    EXPECT_EQ(f.m_context->getGlobalOptions().m_colorTableChanged, 0);
}

TEST(RenderContextNode, MissingSceneOrCameraOnlyLogs)
{
    tarneltest::EngineLog log;
    DeviceList none;
    auto* context = new RenderContextNode("context", none);
    TestFrameBuffer fb(8, 8);
    // An arbitrary non-zero value: a render that stops for lack of a scene or camera leaves the
    // caller's status as it was.
    unsigned status = 0x77;
    context->render(int2{0, 8}, int2{0, 8}, &fb, status);
    EXPECT_EQ(status, 0x77u);
    auto* scene = new Scene("scene");
    // The added scene becomes the current one, so the next render gets one step further and stops
    // at the camera.
    context->addScene(scene);
    context->render(int2{0, 8}, int2{0, 8}, &fb, status);
    EXPECT_EQ(status, 0x77u);
    context->removeReference();
    scene->removeReference();
    const std::string text = log.text();
    EXPECT_NE(text.find("Scene not set\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Camera not set\n"), std::string::npos) << text;
}

TEST(RenderContextNode, RemovingTheCurrentSceneReleasesItsWorlds)
{
    tarneltest::EngineLog log;
    RenderContextFixture f;
    f.m_context->addToCtxt(f.m_scene);
    // Three holders give a count of 2, since getRefCount counts references beyond the first. The 0
    // after the removal below thus means that the test is the sole holder and the scene is still
    // alive.
    EXPECT_EQ(f.m_scene->getRefCount(), 2); // test, scene set, member
    f.render(0, 64, 0, 32);
    EXPECT_NE(f.m_context->getWorlds(f.m_scene), nullptr);

    f.m_context->removeFromCtxt(f.m_scene);
    EXPECT_EQ(f.m_scene->getRefCount(), 0);
    EXPECT_EQ(f.m_factory->m_worldsDestroyed, 1);
    EXPECT_EQ(f.m_context->getCurrentScene(), nullptr);
    EXPECT_EQ(f.m_context->getSceneSetCount(), 0u);
    // The last argument is the initial status. With the current scene gone, render returns early
    // and leaves it unchanged.
    unsigned status = f.render(0, 64, 0, 32, 0x42);
    EXPECT_EQ(status, 0x42u);
    EXPECT_NE(log.text().find("Scene not set\n"), std::string::npos);
}

TEST(RenderContextNode, MembersAndPostEffects)
{
    struct Effect : PostEffectBase
    {
        // Records each call, so an effect listed twice shows up as two entries.
        void set(const char* name, float* value) override { m_values.emplace_back(name, *value); }
        void exec(const Option&) override {}
        std::vector<std::pair<std::string, float>> m_values;
    };
    RenderContextFixture f;
    auto* effect = new Effect;
    auto* fb = new TestFrameBuffer(4, 4);
    fb->setName("out");
    f.m_context->addToCtxt(effect);
    f.m_context->addToCtxt(effect);
    f.m_context->addToCtxt(fb);
    f.m_context->addToCtxt(fb);
    // Post effects may be listed repeatedly, with one reference per listing, whereas the second
    // add of the frame buffer changes nothing.
    EXPECT_EQ(f.m_context->getPostEffects().getSize(), 2u);
    EXPECT_EQ(effect->getRefCount(), 2);
    EXPECT_EQ(fb->getRefCount(), 1);
    EXPECT_EQ(f.m_context->find("out"), fb);
    EXPECT_EQ(f.m_context->find("camera"), f.m_camera);
    EXPECT_EQ(f.m_context->find("nothing"), nullptr);

    f.m_context->setToneMapping("tonemapping.exposure", float4{0.5f, 0, 0, 0});
    EXPECT_EQ(effect->m_values.size(), 2u);

    f.m_context->removeFromCtxt(effect);
    // Each removal takes out a single listing and its reference, so the effect needs one removal
    // per add: 2, 1, 0.
    EXPECT_EQ(f.m_context->getPostEffects().getSize(), 1u);
    f.m_context->remove(effect);
    EXPECT_EQ(f.m_context->getPostEffects().getSize(), 0u);
    f.m_context->remove(fb);
    EXPECT_FALSE(f.m_context->isMember(fb));
    EXPECT_EQ(effect->getRefCount(), 0);
    EXPECT_EQ(fb->getRefCount(), 0);
    effect->removeReference();
    fb->removeReference();

    auto* other = new Camera("other");
    // A camera given to the context is passed on to the current scene, which then holds its own
    // reference.
    f.m_context->set(other);
    EXPECT_EQ(f.m_scene->getCamera(), other);
    other->removeReference();
}
} // namespace
