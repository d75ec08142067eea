// The renderer's rendering and read-back slots through a bound context: the
// tile checks before the engine renders (with recording or spinning worlds in
// place of the CPU world), the environment-light binding, statistics and
// adaptive subdivision, frame-buffer fill and read-back, the resolve chain
// with its ping-pong buffers, compositing graphs resolved into frame buffers,
// and image read-back in every component type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <ChangeRecords.h>
#include <Kaltor.h>
#include <Math/Half.h>
#include <ObException.h>

#include "../TarnelTestSupport.h"
#include "PostEffect/NormalizationMath.h"
#include "PostEffect/PostEffectBase.h"
#include "Renderer/BoundContextSupport.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/PropertyChangeSupport.h"
#include "Renderer/RenderContextTestSupport.h"
#include "Scene/Scene.h"
#include "Tarnel/Api.h"

namespace
{
// A context with a scene, its camera and an 8 x 4 colour frame buffer; the
// worlds come from the given factory (the context takes its own reference).
class RsContext : public tarneltest::ParameterContext
{
public:
    explicit RsContext(Tarnel::WorldFactoryBase* factory = nullptr, bool withScene = true)
    {
        colour = frameBuffer(8, 4);
        bind(KZR_AOV_COLOR, colour);
        if (withScene)
        {
            scene = create(NodeTypes::Scene);
            camera = create(NodeTypes::Camera);
            scene->properties.SetProperty(KZR_SCENE_CAMERA, camera);
            scene->NotifyPropertyChanged(KZR_SCENE_CAMERA);
            useScene(scene);
        }
        if (factory)
            Tarnel::DevApi::setWorldFactory(renderer.getApi(), factory);
    }
    Tarnel::Scene& engineScene() { return *Tarnel::DevApi::getScene(renderer.getApi()); }
    Tarnel::Node* envlight(uint32_t slot = 0xFFFFFFFFu) { return const_cast<Tarnel::Node*>(engineScene().getEnvLight(slot)); }

    SGNode* colour = nullptr;
    SGNode* scene = nullptr;
    SGNode* camera = nullptr;
};

struct RsFactory
{
    RsFactory() : factory(new TarnelTest::RecordingFactory) {}
    ~RsFactory() { factory->removeReference(); }
    TarnelTest::RecordingFactory* factory;
};

std::vector<Tarnel::float4> rsPixels(RsContext& ctx, SGNode* fb)
{
    const auto desc = fb->properties.GetProperty<kzr_framebuffer_desc>(KZR_FRAMEBUFFER_DESC);
    std::vector<Tarnel::float4> px(size_t(desc.fb_width) * desc.fb_height);
    ctx.renderer.FrameBufferGetData(fb, px.data());
    return px;
}

TEST(RenderingSlots, TileRectangleIsCheckedBeforeRendering)
{
    RsFactory f;
    RsContext ctx(f.factory);
    struct Case
    {
        uint32_t x0, x1, y0, y1;
        bool valid;
    };
    const Case cases[] = {
        {0, 8, 0, 4, true}, {7, 8, 3, 4, true},   {0, 9, 0, 4, false}, {5, 5, 0, 1, false},
        {0, 8, 4, 5, false}, {3, 2, 0, 1, false}, {8, 9, 0, 1, false}, {0, 8, 0, 0, false},
    };
    size_t renders = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.x1 << "," << c.y0 << "," << c.y1);
        if (c.valid)
        {
            ctx.renderer.RenderTile(c.x0, c.x1, c.y0, c.y1);
            ASSERT_EQ(f.factory->m_worlds.size(), 1u);
            const auto& calls = f.factory->m_worlds[0]->m_renders;
            ASSERT_EQ(calls.size(), ++renders);
            EXPECT_EQ(calls.back().x.x, int(c.x0));
            EXPECT_EQ(calls.back().x.y, int(c.x1));
            EXPECT_EQ(calls.back().y.x, int(c.y0));
            EXPECT_EQ(calls.back().y.y, int(c.y1));
        }
        else
        {
            tarneltest::expectObException([&] { ctx.renderer.RenderTile(c.x0, c.x1, c.y0, c.y1); },
                                          KZR_ERROR_INVALID_PARAMETER, "TarnelContext: invalid tile size specified");
        }
    }
    // Render covers the whole colour frame buffer.
    ctx.renderer.Render();
    EXPECT_EQ(f.factory->m_worlds[0]->m_renders.back().x.y, 8);
    EXPECT_EQ(f.factory->m_worlds[0]->m_renders.back().y.y, 4);

    // A world failure comes back as the render's apply check.
    f.factory->m_worlds[0]->m_renderStatus = 3;
    tarneltest::expectObException([&] { ctx.renderer.Render(); }, KZR_ERROR_IO_ERROR,
                                  "TarnelContext: render failed ////", false);
}

TEST(RenderingSlots, MissingFrameBufferOrCamera)
{
    {
        RsContext ctx;
        ctx.bind(KZR_AOV_COLOR, nullptr);
        for (auto call : {+[](Tarnel::Renderer& r) { r.Render(); }, +[](Tarnel::Renderer& r) { r.RenderTile(0, 1, 0, 1); }})
            tarneltest::expectObException([&] { call(ctx.renderer); }, KZR_ERROR_INVALID_OBJECT,
                                          "Invalid null framebuffer");
    }
    {
        RsContext ctx;
        ctx.scene->properties.SetProperty(KZR_SCENE_CAMERA, static_cast<SGNode*>(nullptr));
        tarneltest::expectObException([&] { ctx.renderer.RenderTile(0, 1, 0, 1); }, KZR_ERROR_INVALID_OBJECT,
                                      "No camera attached");
    }
    {
        // Without a scene the environment step is skipped and the render runs.
        RsFactory f;
        RsContext ctx(f.factory, false);
        EXPECT_NO_THROW(ctx.renderer.RenderTile(0, 8, 0, 4));
    }
}

TEST(RenderingSlots, EnvironmentLightBindingAndPortals)
{
    RsFactory f;
    RsContext ctx(f.factory);
    SGNode* env = ctx.create(NodeTypes::EnvironmentLight);
    SGNode* reflection = ctx.create(NodeTypes::EnvironmentLight);
    ctx.change(ctx.scene, KZR_SCENE_LIGHT_LIST, env, NodeListChange::Added);

    ctx.renderer.RenderTile(0, 8, 0, 4);
    EXPECT_EQ(ctx.envlight(), Tarnel::engineNodeOf(env));
    EXPECT_EQ(ctx.envlight(3), nullptr);

    // Nothing changed: the environment is not bound again, so the scene has
    // nothing new for the worlds.
    env->properties.SetProperty(KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, reflection);
    const size_t changes = f.factory->m_changes.size();
    ctx.renderer.RenderTile(0, 8, 0, 4);
    EXPECT_EQ(f.factory->m_changes.size(), changes);
    EXPECT_EQ(ctx.envlight(3), nullptr);

    // Once the binding changed, the overrides follow.
    ctx.change(ctx.scene, KZR_SCENE_LIGHT_LIST, env, NodeListChange::Removed);
    ctx.change(ctx.scene, KZR_SCENE_LIGHT_LIST, env, NodeListChange::Added);
    ctx.renderer.RenderTile(0, 8, 0, 4);
    EXPECT_EQ(ctx.envlight(3), Tarnel::engineNodeOf(reflection));

    // The scene's own environment key wins over the attached light.
    ctx.scene->properties.SetProperty(KZR_SCENE_ENVIRONMENT_LIGHT, reflection);
    ctx.renderer.RenderTile(0, 8, 0, 4);
    EXPECT_EQ(ctx.envlight(), Tarnel::engineNodeOf(reflection));

    // One portal anywhere unbinds the environment light.
    SGNode* portal = ctx.triangle();
    env->properties.GetProperty<SGNodeSet>(KZR_ENVIRONMENT_LIGHT_PORTAL_LIST).insert(portal);
    ctx.renderer.RenderTile(0, 8, 0, 4);
    EXPECT_EQ(ctx.envlight(), nullptr);
    env->properties.GetProperty<SGNodeSet>(KZR_ENVIRONMENT_LIGHT_PORTAL_LIST).clear();
}

TEST(RenderingSlots, AbortFromAnotherThreadEndsARender)
{
    auto* factory = new TarnelTest::SpinningFactory;
    RsContext ctx(factory);
    std::thread aborter([&] {
        while (!factory->m_started.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ctx.renderer.Abort();
    });
    ctx.renderer.Render();
    aborter.join();
    EXPECT_TRUE(factory->m_aborted);
    factory->removeReference();
}

TEST(RenderingSlots, StatisticsAndSubdivisionWithoutColourOutput)
{
    RsContext ctx;
    kzr_render_statistics stats{1, 2, 3, 4};
    ctx.renderer.GetRenderStatistics(stats);
    EXPECT_EQ(stats.gpuMemoryUsed, 0u);
    EXPECT_EQ(stats.gpuMemoryMax, 0u);
    EXPECT_EQ(stats.gpuMaxAllocationSize, 0u);
    EXPECT_EQ(stats.reserved, 0u);

    SGNode* shape = ctx.triangle();
    shape->properties.SetProperty(KZR_SHAPE_SUBDIVISION_FACTOR, SGUInt(3));
    ctx.bind(KZR_AOV_COLOR, nullptr);
    EXPECT_NO_THROW(ctx.renderer.AdaptSubdiv(shape, ctx.camera, ctx.colour, 4));
    EXPECT_EQ(shape->properties.GetProperty<SGUInt>(KZR_SHAPE_SUBDIVISION_FACTOR), 3u);

    // With a colour output the engine's level comes back as the factor; the
    // frame-buffer argument is not consulted.
    ctx.bind(KZR_AOV_COLOR, ctx.colour);
    shape->properties.SetProperty(KZR_SHAPE_SUBDIVISION_FACTOR, SGUInt(77));
    ctx.renderer.AdaptSubdiv(shape, ctx.camera, nullptr, 9);
    float level[4] = {};
    ctx.api().get(Tarnel::engineNodeOf(shape), "subd", level);
    EXPECT_NE(level[0], 77.0f);
    EXPECT_EQ(shape->properties.GetProperty<SGUInt>(KZR_SHAPE_SUBDIVISION_FACTOR), static_cast<SGUInt>(level[0]));
}

TEST(RenderingSlots, ClearWithColourAndReadBack)
{
    RsContext ctx;
    ctx.renderer.FrameBufferClearWithColor(ctx.colour, Kaltor::float3(0.0f, 0.0f, 0.0f, 1.0f));
    for (const auto& p : rsPixels(ctx, ctx.colour))
    {
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.w, 1.0f);
    }
    ctx.renderer.FrameBufferClearWithColor(ctx.colour, Kaltor::float3(0.5f, 0.25f, 2.0f, 3.0f));
    EXPECT_EQ(rsPixels(ctx, ctx.colour)[31].z, 2.0f);
    ctx.renderer.FrameBufferClearWithColor(ctx.colour, Kaltor::float3(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(rsPixels(ctx, ctx.colour)[31].w, 0.0f);
    ctx.renderer.FrameBufferClearWithColor(ctx.colour, Kaltor::float3(1.0f, 1.0f, 1.0f, 1.0f));
    ctx.renderer.FrameBufferClear(ctx.colour);
    EXPECT_EQ(rsPixels(ctx, ctx.colour)[0].x, 0.0f);

    ctx.renderer.SetAOVindexLookup(-1, Kaltor::float3(0.5f, 0.25f, 1.0f, 0.0f));
    const Tarnel::float4 entry = ctx.engineContext().getGlobalOptions().lookupColorTable(65535);
    EXPECT_EQ(entry.x, 0.5f);
    EXPECT_EQ(entry.y, 0.25f);
}

// e1 reads the source, the effects between alternate fb1 and fb2, the last
// writes the destination; the pair is kept while the source size stays.
TEST(RenderingSlots, ResolveWiresThePostEffectChain)
{
    RsContext ctx;
    SGNode* display = ctx.frameBuffer(8, 4);
    std::vector<Tarnel::PostEffectBase*> effects;
    ctx.renderer.FrameBufferClearWithColor(ctx.colour, Kaltor::float3(2.0f, 4.0f, 6.0f, 2.0f));

    // No effects: the destination gets the normalised source.
    ctx.renderer.ResolveFrameBuffer(ctx.colour, display, false);
    EXPECT_FLOAT_EQ(rsPixels(ctx, display)[5].y, 2.0f);

    Tarnel::Node* fb1 = nullptr;
    for (int n = 1; n <= 3; ++n)
    {
        SCOPED_TRACE(n);
        SGNode* effect = ctx.create(NodeTypes::PostEffect, [](SGNode* e) {
            e->properties.SetProperty(KZR_POST_EFFECT_TYPE, KZR_POST_EFFECT_NORMALIZATION);
        });
        ctx.attach(effect);
        effects.push_back(dynamic_cast<Tarnel::PostEffectBase*>(Tarnel::engineNodeOf(effect)));
        ASSERT_NE(effects.back(), nullptr);
        ctx.renderer.ResolveFrameBuffer(ctx.colour, display, false);
        EXPECT_FLOAT_EQ(rsPixels(ctx, display)[5].z, 3.0f);

        EXPECT_EQ(static_cast<Tarnel::Node*>(effects.front()->m_src), Tarnel::engineNodeOf(ctx.colour));
        EXPECT_EQ(static_cast<Tarnel::Node*>(effects.back()->m_dst), Tarnel::engineNodeOf(display));
        for (int i = 0; i + 1 < n; ++i)
        {
            EXPECT_EQ(effects[i]->m_dst, effects[i + 1]->m_src);
            EXPECT_STREQ(effects[i]->m_dst->getName(), i % 2 == 0 ? "fb1" : "fb2");
        }
        if (n >= 2)
        {
            if (fb1)
            {
                EXPECT_EQ(static_cast<Tarnel::Node*>(effects[0]->m_dst), fb1);
            }
            fb1 = effects[0]->m_dst;
        }
    }

    // A new source size makes a new pair of that size.
    SGNode* larger = ctx.frameBuffer(16, 8);
    SGNode* largerDisplay = ctx.frameBuffer(16, 8);
    ctx.renderer.ResolveFrameBuffer(larger, largerDisplay, false);
    EXPECT_EQ(effects[0]->m_dst->getWidth(), 16);
    EXPECT_EQ(effects[1]->m_dst->getHeight(), 8);
}

TEST(RenderingSlots, ShadowCatcherOutputResolvesNormaliseOnly)
{
    RsContext ctx;
    SGNode* shadow = ctx.frameBuffer(8, 4);
    SGNode* display = ctx.frameBuffer(8, 4);
    ctx.bind(KZR_AOV_SHADOW_CATCHER, shadow);
    SGNode* effect = ctx.create(NodeTypes::PostEffect);
    ctx.attach(effect);
    const Tarnel::float4 sums{0.25f, 1.0f, 1.0f, 1.0f};
    ctx.renderer.FrameBufferClearWithColor(shadow, Kaltor::float3(sums.x, sums.y, sums.z, sums.w));
    ctx.renderer.ResolveFrameBuffer(shadow, display, false);
    const Tarnel::float4 expected = Tarnel::Normalization::shadow(sums);
    for (const auto& p : rsPixels(ctx, display))
        EXPECT_FLOAT_EQ(p.x, expected.x);
    // The post effect was not wired.
    EXPECT_EQ(dynamic_cast<Tarnel::PostEffectBase*>(Tarnel::engineNodeOf(effect))->m_src, nullptr);
}

SGNode* rsComposite(RsContext& ctx, kzr_composite_type kind)
{
    return ctx.create(NodeTypes::Composite, [&](SGNode* n) { n->properties.SetProperty(KZR_COMPOSITE_TYPE, kind); });
}

void rsExpectEvery(RsContext& ctx, SGNode* fb, Tarnel::float4 expected)
{
    for (const auto& p : rsPixels(ctx, fb))
    {
        EXPECT_FLOAT_EQ(p.x, expected.x);
        EXPECT_FLOAT_EQ(p.y, expected.y);
        EXPECT_FLOAT_EQ(p.z, expected.z);
        EXPECT_FLOAT_EQ(p.w, expected.w);
    }
}

// Input keys: constant 5 (value), frame buffer 2 (buffer read), arithmetic 9
// and 10 (operands) and 11 (operation).
TEST(RenderingSlots, CompositeGraphsResolveIntoAFrameBuffer)
{
    RsContext ctx;
    SGNode* display = ctx.frameBuffer(8, 4);

    // A graph of constants only reads no frame buffer and still writes its
    // value into every pixel.
    ctx.renderer.FrameBufferClearWithColor(display, Kaltor::float3(9.0f, 9.0f, 9.0f, 9.0f));
    SGNode* constant = rsComposite(ctx, KZR_COMPOSITE_CONSTANT);
    tarneltest::storeAndNotify(constant, 5, Kaltor::float3(1.0f, 2.0f, 3.0f, 4.0f));
    ctx.renderer.ResolveComposite(constant, display);
    rsExpectEvery(ctx, display, {1.0f, 2.0f, 3.0f, 4.0f});

    // The rendered colour output read back, then scaled by a constant.
    ctx.renderer.FrameBufferClearWithColor(ctx.colour, Kaltor::float3(2.0f, 4.0f, 6.0f, 2.0f));
    SGNode* read = rsComposite(ctx, KZR_COMPOSITE_FRAMEBUFFER);
    tarneltest::storeAndNotify(read, 2, ctx.colour);
    ctx.renderer.ResolveComposite(read, display);
    rsExpectEvery(ctx, display, {2.0f, 4.0f, 6.0f, 2.0f});

    SGNode* half = rsComposite(ctx, KZR_COMPOSITE_CONSTANT);
    tarneltest::storeAndNotify(half, 5, Kaltor::float3(0.5f, 0.5f, 0.5f, 0.5f));
    SGNode* product = rsComposite(ctx, KZR_COMPOSITE_ARITHMETIC);
    tarneltest::storeAndNotify(product, 9, read);
    tarneltest::storeAndNotify(product, 10, half);
    tarneltest::storeAndNotify(product, 11, KZR_MATERIAL_NODE_OP_MUL);
    ctx.renderer.ResolveComposite(product, display);
    rsExpectEvery(ctx, display, {1.0f, 2.0f, 3.0f, 1.0f});

    // Refusals carry the slot's message and leave the destination as it was.
    SGNode* larger = ctx.frameBuffer(16, 8);
    SGNode* readLarger = rsComposite(ctx, KZR_COMPOSITE_FRAMEBUFFER);
    tarneltest::storeAndNotify(readLarger, 2, larger);
    struct Refusal
    {
        const char* what;
        SGNode* composite;
        SGNode* destination;
        int status;
    };
    for (const Refusal& r : {Refusal{"a frame buffer as the graph", ctx.colour, display, KZR_ERROR_INTERNAL_ERROR},
                             Refusal{"a composite as the destination", constant, half, KZR_ERROR_INTERNAL_ERROR},
                             Refusal{"an input of another size", readLarger, display, KZR_ERROR_INVALID_PARAMETER}})
    {
        SCOPED_TRACE(r.what);
        tarneltest::expectObException([&] { ctx.renderer.ResolveComposite(r.composite, r.destination); }, r.status,
                                      "Renderer::ResolveComposite: executeComp error ////", false);
        rsExpectEvery(ctx, display, {1.0f, 2.0f, 3.0f, 1.0f});
    }
}

// Texels (1, 0.5, NaN, 2) and (-1, 0.25, 0, 1) read back in each component
// type, with a row pitch that leaves a gap.
TEST(RenderingSlots, ImageReadBackTypesAndPitch)
{
    RsContext ctx;
    const float texels[8] = {1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 2.0f,
                             -1.0f, 0.25f, 0.0f, 1.0f};
    SGNode* image = ctx.create(NodeTypes::Image, [&](SGNode* n) {
        SGByteArray bytes(new unsigned char[sizeof texels]);
        std::memcpy(bytes.get(), texels, sizeof texels);
        n->properties.SetProperty(KZR_IMAGE_FORMAT, kzr_image_format{4, KZR_COMPONENT_TYPE_FLOAT32});
        n->properties.SetProperty(KZR_IMAGE_DESC, kzr_image_desc{1, 2, 1, 0, 0});
        n->properties.SetProperty(KZR_IMAGE_DATA, bytes);
        n->properties.SetProperty(KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(sizeof texels));
    });
    SGPropertySet& p = image->properties;
    auto request = [&](uint32_t components, uint32_t type, uint32_t pitch, uint32_t depth = 1) {
        p.SetProperty(KZR_IMAGE_FORMAT, kzr_image_format{components, type});
        p.SetProperty(KZR_IMAGE_DESC, kzr_image_desc{1, 2, depth, pitch, 0});
    };

    // 8 bits: truncated, held to 0..255 (2.0 gives 255), NaN as 0. The rows
    // go out packed whatever pitch the description names (here 12 for rows
    // of 4 bytes): the layout the image was created in, which the size of
    // its data counts.
    std::vector<uint8_t> bytes(10, 0xAB);
    request(4, KZR_COMPONENT_TYPE_UINT8, 12);
    ctx.renderer.GetImageData(image, bytes.data());
    const uint8_t expected[10] = {255, 127, 0, 255, 0, 63, 0, 255, 0xAB, 0xAB};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;

    // Never more than the data size the caller was told.
    p.SetProperty(KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(7));
    std::vector<uint8_t> bounded(8, 0xCD);
    tarneltest::expectObException([&] { ctx.renderer.GetImageData(image, bounded.data()); },
                                  KZR_ERROR_INVALID_PARAMETER, "image data larger than its reported size");
    EXPECT_EQ(bounded[0], 0xCD);
    p.SetProperty(KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(sizeof texels));

    // Half and float, packed rows (pitch 0).
    std::vector<uint16_t> halves(8);
    request(4, KZR_COMPONENT_TYPE_FLOAT16, 0);
    ctx.renderer.GetImageData(image, halves.data());
    Tarnel::half h;
    h.setBits(halves[3]);
    EXPECT_EQ(float(h), 2.0f);
    h.setBits(halves[4]);
    EXPECT_EQ(float(h), -1.0f);

    std::vector<float> floats(8);
    request(4, KZR_COMPONENT_TYPE_FLOAT32, 0);
    ctx.renderer.GetImageData(image, floats.data());
    EXPECT_TRUE(std::isnan(floats[2]));
    EXPECT_EQ(floats[5], 0.25f);

    // Refusals write nothing.
    struct Refusal
    {
        uint32_t components, type, depth;
    };
    for (const Refusal& r : {Refusal{4, 5, 1}, Refusal{5, 1, 1}, Refusal{0, 1, 1}, Refusal{4, 1, 2}})
    {
        std::vector<uint8_t> untouched(64, 0xCD);
        request(r.components, r.type, 0, r.depth);
        tarneltest::expectObException([&] { ctx.renderer.GetImageData(image, untouched.data()); },
                                      KZR_ERROR_INVALID_OBJECT, "not supported");
        EXPECT_EQ(untouched[0], 0xCD);
    }
    // An image larger than its texture.
    p.SetProperty(KZR_IMAGE_FORMAT, kzr_image_format{4, KZR_COMPONENT_TYPE_UINT8});
    p.SetProperty(KZR_IMAGE_DESC, kzr_image_desc{1000, 2, 1, 0, 0});
    std::vector<uint8_t> big(8000);
    tarneltest::expectObException([&] { ctx.renderer.GetImageData(image, big.data()); }, KZR_ERROR_INVALID_OBJECT,
                                  "not supported");
}
} // namespace
