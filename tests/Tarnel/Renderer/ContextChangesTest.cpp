// Context property changes reach the engine render context: values read back
// from the engine, the gated filter radii and tone-mapping parameters with
// their re-sends, refused keys, output bindings, post-effect attachments, the
// scene, and the name-only branches.
#include <gtest/gtest.h>

#include <string>

#include <ChangeRecords.h>
#include <Kaltor.h>
#include <ObException.h>

#include "../TarnelTestSupport.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "PostEffect/ToneMappingBase.h"
#include "Renderer/BoundContextSupport.h"
#include "Renderer/EngineNodeKeys.h"
#include "Scene/Scene.h"
#include "Tarnel/Api.h"
#include "Enums/EnumConversions.h"

namespace
{
using CcContext = tarneltest::ParameterContext;

float ccGet(CcContext& ctx, const char* key)
{
    float v[4] = {};
    ctx.api().get(ctx.renderer.getRenderContext(), key, v);
    return v[0];
}

TEST(ContextChanges, KeysReachEngineValues)
{
    CcContext ctx;
    struct FloatCase
    {
        SGKey key;
        bool asUnsigned; // the core value is unsigned
        float value;
        const char* engineKey;
        float expected;
    };
    const FloatCase floats[] = {
        {KZR_CONTEXT_ITERATIONS, true, 8, "iterations", 8},
        {KZR_CONTEXT_MAX_RECURSION, true, 5, "maxrecursion", 5},
        {KZR_CONTEXT_X_FLIP, true, 1, "xflip", 1},
        {KZR_CONTEXT_Y_FLIP, true, 1, "yflip", 1},
        {KZR_CONTEXT_RAY_CAST_EPISLON, false, 0.002f, "raycastepsilon", 0.002f},
        {KZR_CONTEXT_RADIANCE_CLAMP, false, 3.5f, "radianceclamp", 3.5f},
        {KZR_CONTEXT_PDF_THRESHOLD, false, 0.01f, "pdfthreshold", 0.01f},
        {KZR_CONTEXT_ROUGHNESS_CAP, false, 0.3f, "roughnesscap", 0.3f},
        {KZR_CONTEXT_DISPLAY_GAMMA, false, 2.2f, "displaygamma", 2.2f},
        {KZR_CONTEXT_AO_RAY_LENGTH, false, 7.0f, "aoraylength", 7.0f},
        {KZR_CONTEXT_MIPMAP_LOD_OFFSET, false, 0.5f, "mipmaplodoffset", 0.5f},
        {KZR_CONTEXT_TILE_SIZE, false, 64.0f, "tilesize", 64.0f},
        {KZR_CONTEXT_TEXTURE_GAMMA, false, 1.8f, "texturegamma", 1.8f},
    };
    for (const FloatCase& c : floats)
    {
        SCOPED_TRACE(c.engineKey);
        if (c.asUnsigned)
            ctx.set(c.key, SGUInt(c.value));
        else
            ctx.set(c.key, c.value);
        EXPECT_FLOAT_EQ(ccGet(ctx, c.engineKey), c.expected);
    }

    struct UnsignedCase
    {
        SGKey key;
        uint32_t value;
        const char* engineKey;
        uint32_t expected;
    };
    const UnsignedCase unsigneds[] = {
        {KZR_CONTEXT_MAX_DEPTH_DIFFUSE, 4, "maxdepth.diffuse", 4},
        {KZR_CONTEXT_MAX_DEPTH_GLOSSY, 6, "maxdepth.glossy", 6},
        {KZR_CONTEXT_MAX_DEPTH_REFRACTION, 7, "maxdepth.refraction", 7},
        {KZR_CONTEXT_MAX_DEPTH_GLOSSY_REFRACTION, 3, "maxdepth.refraction.glossy", 3},
        {KZR_CONTEXT_RENDER_LAYER_MASK, 0xF0, "layer", 0xF0},
        {KZR_CONTEXT_SINGLE_LEVEL_BVH_ENABLED, 5, "singlelevelbvh", 1},
        {KZR_CONTEXT_TRANSPARENT_BACKGROUND, 1, "transparentbackground", 1},
        {KZR_CONTEXT_ADAPTIVE_SAMPLING_TILE_SIZE, 8, "as.tilesize", 8},
        {KZR_CONTEXT_ADAPTIVE_SAMPLING_MIN_SPP, 16, "as.minspp", 16},
        {KZR_CONTEXT_OOC_TEXTURE_CACHE, 128, "ooctexcache", 128},
    };
    for (const UnsignedCase& c : unsigneds)
    {
        SCOPED_TRACE(c.engineKey);
        ctx.set(c.key, SGUInt(c.value));
        EXPECT_EQ(ctx.api().get1u(ctx.renderer.getRenderContext(), c.engineKey), c.expected);
    }

    ctx.set(KZR_CONTEXT_CLIPPING_PLANE, Kaltor::float3(1.0f, 2.0f, 3.0f, 4.0f));
    float plane[4] = {};
    ctx.api().get(ctx.renderer.getRenderContext(), "clippingplane", plane);
    EXPECT_EQ(plane[0], 1.0f);
    EXPECT_EQ(plane[3], 4.0f);

    ctx.set(KZR_CONTEXT_AA_ENABLED, SGUInt(3));
    EXPECT_EQ(ctx.engineContext().getOptions().m_aa, 1u);
    ctx.set(KZR_CONTEXT_AA_ENABLED, SGUInt(0));
    EXPECT_EQ(ctx.engineContext().getOptions().m_aa, 0u);
}

TEST(ContextChanges, FilterRadiusFollowsOnlyTheActiveFilter)
{
    CcContext ctx;
    ctx.set(KZR_CONTEXT_IMAGE_FILTER_TYPE, SGUInt(1));
    ctx.set(KZR_CONTEXT_IMAGE_FILTER_BOX_RADIUS, 1.5f);
    EXPECT_FLOAT_EQ(ccGet(ctx, "imagefilter.box.radius"), 1.5f);
    // The gaussian radius is stored by the core but not sent while the box is active.
    ctx.set(KZR_CONTEXT_IMAGE_FILTER_GAUSSIAN_RADIUS, 3.25f);
    EXPECT_FLOAT_EQ(ccGet(ctx, "imagefilter.radius"), 1.5f);
    // Switching the filter sends its stored radius after the type.
    ctx.set(KZR_CONTEXT_IMAGE_FILTER_TYPE, SGUInt(3));
    EXPECT_FLOAT_EQ(ccGet(ctx, "imagefilter.type"), 3.0f);
    EXPECT_FLOAT_EQ(ccGet(ctx, "imagefilter.radius"), 3.25f);
    ctx.set(KZR_CONTEXT_IMAGE_FILTER_TYPE, SGUInt(1));
    EXPECT_FLOAT_EQ(ccGet(ctx, "imagefilter.radius"), 1.5f);
}

TEST(ContextChanges, ToneMappingOperatorResendsItsParameters)
{
    CcContext ctx;
    SGNode* effect = ctx.create(NodeTypes::PostEffect, [](SGNode* n) {
        n->properties.SetProperty(KZR_POST_EFFECT_TYPE, KZR_POST_EFFECT_TONE_MAP);
    });
    ctx.attach(effect);
    ASSERT_EQ(ctx.engineContext().getPostEffects().getSize(), 1u);
    auto* tone = dynamic_cast<Tarnel::ToneMappingBase*>(ctx.engineContext().getPostEffects()[0]);
    ASSERT_NE(tone, nullptr);

    ctx.set(KZR_CONTEXT_TONE_MAPPING_TYPE, SGUInt(1));
    // Photolinear values wait while the linear operator is active.
    ctx.set(KZR_CONTEXT_TONE_MAPPING_PHOTO_LINEAR_SENSITIVITY, 200.0f);
    ctx.set(KZR_CONTEXT_TONE_MAPPING_PHOTO_LINEAR_EXPOSURE, 0.5f);
    ctx.set(KZR_CONTEXT_TONE_MAPPING_PHOTO_LINEAR_FSTOP, 4.0f);
    ctx.set(KZR_CONTEXT_TONE_MAPPING_LINEAR_SCALE, 2.5f);
    EXPECT_FLOAT_EQ(tone->m_linear.scale, 2.5f);
    EXPECT_FLOAT_EQ(tone->m_photolinear.sensitivity, Tarnel::ToneMappingBase::PhotolinearParams{}.sensitivity);

    ctx.set(KZR_CONTEXT_TONE_MAPPING_TYPE, SGUInt(2));
    EXPECT_EQ(tone->m_type, static_cast<int32_t>(Tarnel::ObToTarnelToneMappingType(2, nullptr)));
    EXPECT_FLOAT_EQ(tone->m_photolinear.sensitivity, 200.0f);
    EXPECT_FLOAT_EQ(tone->m_photolinear.exposure, 0.5f);
    EXPECT_FLOAT_EQ(tone->m_photolinear.fstop, 4.0f);

    // An operator without parameters sends only itself.
    ctx.set(KZR_CONTEXT_TONE_MAPPING_REINHARD02_BURN, 9.0f);
    ctx.set(KZR_CONTEXT_TONE_MAPPING_TYPE, SGUInt(3));
    EXPECT_EQ(tone->m_type, static_cast<int32_t>(Tarnel::ObToTarnelToneMappingType(3, nullptr)));
    EXPECT_FLOAT_EQ(tone->m_reinhard02.burn, Tarnel::ToneMappingBase::Reinhard02Params{}.burn);
    ctx.set(KZR_CONTEXT_TONE_MAPPING_TYPE, SGUInt(5));
    EXPECT_FLOAT_EQ(tone->m_reinhard02.burn, 9.0f);
}

TEST(ContextChanges, RefusedAndIgnoredKeys)
{
    CcContext ctx;
    const std::string before = Tarnel::Api::getGlobalOption("textureformatldr");
    for (SGKey key : {KZR_CONTEXT_MATERIAL_STACK_SIZE, KZR_CONTEXT_CPU_THREAD_LIMIT, KZR_CONTEXT_SAMPLER_TYPE,
                      KZR_CONTEXT_TILE_RECT, KZR_CONTEXT_RUSSIAN_ROULETTE_DEPTH, 0x200u})
    {
        SCOPED_TRACE(key);
        tarneltest::expectObException([&] { ctx.renderer.OnPropertyChanged(&ctx.node, key, nullptr); },
                                      KZR_ERROR_INVALID_PARAMETER, "can't apply the setting");
    }
    for (SGKey key : {KZR_CONTEXT_ACTIVE_PLUGIN, KZR_CONTEXT_GPU3_NAME, KZR_CONTEXT_GPU12_NAME,
                      KZR_CONTEXT_LAST_ERROR_MESSAGE, KZR_CONTEXT_LIST_CREATED_LUT, KZR_CONTEXT_TRACING_PATH,
                      KZR_CONTEXT_PLUGIN_VERSION, KZR_OBJECT_NAME, KZR_OBJECT_UNIQUE_ID})
        EXPECT_NO_THROW(ctx.renderer.OnPropertyChanged(&ctx.node, key, nullptr)) << key;

    // Texture compression 2 is refused before anything is sent.
    tarneltest::expectObException([&] { ctx.set(KZR_CONTEXT_TEXTURE_COMPRESSION, SGUInt(2)); },
                                  KZR_ERROR_INVALID_PARAMETER, "TarnelContext::SetParameter can't apply the setting");
    EXPECT_EQ(Tarnel::Api::getGlobalOption("textureformatldr"), before);
    ctx.set(KZR_CONTEXT_TEXTURE_COMPRESSION, SGUInt(1));
    EXPECT_STREQ(Tarnel::Api::getGlobalOption("textureformatldr"), "rgba8bc");
    ctx.set(KZR_CONTEXT_TEXTURE_COMPRESSION, SGUInt(0));
    EXPECT_STREQ(Tarnel::Api::getGlobalOption("textureformatldr"), "rgba8");
    Tarnel::Api::setGlobalOption("textureformatldr", before.c_str());

    // Sphere and disk lights take no change; the unique id never reaches a branch.
    SGNode* sphere = ctx.create(NodeTypes::SphereLight);
    tarneltest::expectObException([&] { ctx.renderer.OnPropertyChanged(sphere, KZR_OBJECT_NAME, nullptr); },
                                  KZR_ERROR_INVALID_PARAMETER_TYPE, "OnPropertyChanged: Invalid parameter type");
    EXPECT_NO_THROW(ctx.renderer.OnPropertyChanged(sphere, KZR_OBJECT_UNIQUE_ID, nullptr));
}

TEST(ContextChanges, OutputBindingsAndPostEffects)
{
    CcContext ctx;
    SGNode* colour = ctx.frameBuffer(4, 4);
    SGNode* depth = ctx.frameBuffer(4, 4);
    const auto& aovs = ctx.engineContext().getOptions().m_aovs;
    const Tarnel::AOVChannel depthChannel = Tarnel::ObrinRenderToTarnelAOV(KZR_AOV_DEPTH, nullptr);

    ctx.bind(KZR_AOV_COLOR, colour);
    for (const auto* fb : aovs)
        EXPECT_EQ(fb, nullptr);
    ctx.bind(KZR_AOV_DEPTH, depth);
    EXPECT_EQ(static_cast<Tarnel::Node*>(aovs[depthChannel]), Tarnel::engineNodeOf(depth));
    ctx.bind(KZR_AOV_DEPTH, nullptr);
    EXPECT_EQ(aovs[depthChannel], nullptr);
    ctx.bind(KZR_AOV_DEPTH, depth);
    // An output without an entry is unbound too.
    ctx.node.properties.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP).erase(KZR_AOV_DEPTH);
    kzr_aov which = KZR_AOV_DEPTH;
    ctx.renderer.OnPropertyChanged(&ctx.node, KZR_CONTEXT_AOV_MAP, &which);
    EXPECT_EQ(aovs[depthChannel], nullptr);

    SGNode* effect = ctx.create(NodeTypes::PostEffect);
    ctx.attach(effect);
    EXPECT_EQ(ctx.engineContext().getPostEffects().getSize(), 1u);
    PostEffectListChange detach{PostEffectListChange::Detached, effect};
    ctx.renderer.OnPropertyChanged(&ctx.node, KZR_CONTEXT_POST_EFFECT_LIST, &detach);
    EXPECT_EQ(ctx.engineContext().getPostEffects().getSize(), 0u);
}

TEST(ContextChanges, SceneTextureGammaAndNames)
{
    CcContext ctx;
    SGNode* scene = ctx.create(NodeTypes::Scene);
    ctx.useScene(scene);
    Tarnel::Scene* engineScene = Tarnel::DevApi::getScene(ctx.renderer.getApi());
    EXPECT_EQ(static_cast<Tarnel::Node*>(engineScene), Tarnel::engineNodeOf(scene));
    // A null scene keeps the engine's current one.
    ctx.set(KZR_CONTEXT_SCENE, static_cast<SGNode*>(nullptr));
    EXPECT_EQ(Tarnel::DevApi::getScene(ctx.renderer.getApi()), engineScene);

    engineScene->setDirty(0);
    ctx.set(KZR_CONTEXT_TEXTURE_GAMMA, 2.0f);
    EXPECT_EQ(engineScene->getDirty() & 0x20u, 0x20u);

    SGNode* fb = ctx.frameBuffer(2, 2);
    fb->properties.SetProperty(KZR_OBJECT_NAME, SGString("beauty"));
    ctx.renderer.OnPropertyChanged(fb, KZR_OBJECT_NAME, nullptr);
    EXPECT_STREQ(Tarnel::engineNodeOf(fb)->getName(), "beauty");
    // Other keys of a name-only node are ignored.
    EXPECT_NO_THROW(ctx.renderer.OnPropertyChanged(fb, KZR_FRAMEBUFFER_DESC, nullptr));
}
} // namespace
