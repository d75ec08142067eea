// Post-effect and composite property changes: the per-kind key tables, the
// node-type checks, null inputs, lookup tables and the white-balance colour.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <Color/ColorUtils.h>
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Composite/CompositeNode.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "PostEffect/BloomFilter.h"
#include "PostEffect/ColorSpaceFilterGpu.h"
#include "PostEffect/SimpleToneMapping.h"
#include "Renderer/BoundContextSupport.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/PostEffectWhite.h"
#include "Renderer/PropertyChangeSupport.h"
#include "Enums/EnumConversions.h"
#include <Lut/Lut.h>

namespace
{
using PfxCtx = tarneltest::MirrorContext;

using tarneltest::storeAndNotify;

// The kind goes in through the create callback, so it is part of the node's creation; the tests
// then change other keys with storeAndNotify, and which of those are accepted depends on this
// kind.
SGNode* pfxComposite(PfxCtx& ctx, kzr_composite_type kind)
{
    return ctx.create(NodeTypes::Composite,
                      [&](SGNode* n) { n->properties.SetProperty(KZR_COMPOSITE_TYPE, kind); });
}

SGNode* pfxEffect(PfxCtx& ctx, kzr_post_effect_type kind)
{
    return ctx.create(NodeTypes::PostEffect,
                      [&](SGNode* n) { n->properties.SetProperty(KZR_POST_EFFECT_TYPE, kind); });
}

// Yields null when the engine node is not a composite. The tests dereference the result directly,
// so pass only nodes made by pfxComposite.
Tarnel::CompositeNodeBase* pfxEngine(SGNode* node)
{
    return dynamic_cast<Tarnel::CompositeNodeBase*>(Tarnel::engineNodeOf(node));
}

TEST(PostEffectWhite, TemperatureGivesAUnitWhite)
{
    // The samples run from below the 1000 floor up to 12000. Only x, y and z enter the length; w
    // is left out.
    for (float t : {500.0f, 1000.0f, 3200.0f, 6500.0f, 12000.0f})
    {
        const Tarnel::float4 c = Tarnel::whiteFromTemperature(t);
        EXPECT_NEAR(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), 1.0f, 1e-5f) << t;
    }
    // Temperatures under 1000 are raised to it, so 500 and 1000 must give identical components,
    // not merely close ones.
    const Tarnel::float4 cold = Tarnel::whiteFromTemperature(500.0f);
    const Tarnel::float4 floor = Tarnel::whiteFromTemperature(1000.0f);
    EXPECT_EQ(cold.x, floor.x);
    EXPECT_EQ(cold.z, floor.z);
    // NaN must end at the floor too. Comparisons with NaN are false, so the operand order of a
    // clamp decides this: std::max(1000.0f, t) gives 1000 for NaN, while std::max(t, 1000.0f)
    // gives NaN back.
    const Tarnel::float4 nan = Tarnel::whiteFromTemperature(std::nanf(""));
    EXPECT_EQ(nan.y, floor.y);
}

TEST(PostEffectChanges, EffectParametersByKind)
{
    PfxCtx ctx;
    SGNode* bloom = pfxEffect(ctx, KZR_POST_EFFECT_BLOOM);
    storeAndNotify(bloom, KZR_POST_EFFECT_BLOOM_RADIUS, 0.25f);
    storeAndNotify(bloom, KZR_POST_EFFECT_BLOOM_WEIGHT, 0.5f);
    auto* bloomEffect = dynamic_cast<Tarnel::BloomFilter*>(Tarnel::engineNodeOf(bloom));
    ASSERT_NE(bloomEffect, nullptr);
    EXPECT_EQ(bloomEffect->m_radius, 0.25f);
    EXPECT_EQ(bloomEffect->m_weight, 0.5f);
    // The key is valid for the simple tone map but not for bloom, so the kind decides the refusal.
    // coreFailure hands back the status and message as a pair instead of letting the exception end
    // the test.
    const auto [status, text] =
        tarneltest::coreFailure([&] { storeAndNotify(bloom, KZR_POST_EFFECT_SIMPLE_TONEMAP_EXPOSURE, 2.0f); });
    EXPECT_EQ(status, KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(text, "Post effect: Invalid parameter");

    SGNode* simple = pfxEffect(ctx, KZR_POST_EFFECT_SIMPLE_TONEMAP);
    storeAndNotify(simple, KZR_POST_EFFECT_SIMPLE_TONEMAP_EXPOSURE, 1.5f);
    storeAndNotify(simple, KZR_POST_EFFECT_SIMPLE_TONEMAP_TONEMAP, SGUInt(1));
    auto* tone = dynamic_cast<Tarnel::SimpleToneMapping*>(Tarnel::engineNodeOf(simple));
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->m_exposure, 1.5f);
    EXPECT_EQ(tone->m_tonemap, 1);

    // The tone-map kind takes no parameter here: "exposure" is ignored.
    SGNode* toneMap = pfxEffect(ctx, KZR_POST_EFFECT_TONE_MAP);
    // The same key and value that bloom refuses above: this kind lets it pass without an error,
    // which coreFailure reports as KZR_SUCCESS.
    EXPECT_EQ(
        tarneltest::coreFailure([&] { storeAndNotify(toneMap, KZR_POST_EFFECT_SIMPLE_TONEMAP_EXPOSURE, 2.0f); }).first,
        KZR_SUCCESS);

    // White balance: the colour space, and the white of a temperature.
    SGNode* white = pfxEffect(ctx, KZR_POST_EFFECT_WHITE_BALANCE);
    auto* space = dynamic_cast<Tarnel::ColorSpaceFilterGpu*>(Tarnel::engineNodeOf(white));
    ASSERT_NE(space, nullptr);
    storeAndNotify(white, KZR_POST_EFFECT_WHITE_BALANCE_COLORSPACE, SGUInt(3));
    EXPECT_EQ(uint32_t(space->m_colorspace), Tarnel::ObToTarnelColorSpace(3, nullptr));
    storeAndNotify(white, KZR_POST_EFFECT_WHITE_BALANCE_COLORTEMP, 500.0f);
    // The stored temperature is 500, yet the expectation starts from 1000, because the floor makes
    // both whites equal. The same filter object does the conversion after its colour space was
    // set, so both sides work from the same state.
    const Tarnel::float2 expected = space->whiteFromRgb(Tarnel::whiteFromTemperature(1000.0f));
    EXPECT_FLOAT_EQ(space->m_white.x, expected.x);
    EXPECT_FLOAT_EQ(space->m_white.y, expected.y);
    EXPECT_EQ(tarneltest::coreFailure([&] { storeAndNotify(white, KZR_POST_EFFECT_BLOOM_RADIUS, 1.0f); }).first,
              KZR_ERROR_INVALID_PARAMETER);

    // The object name is accepted although it is no white-balance parameter; it goes to the engine
    // node's name.
    storeAndNotify(white, KZR_OBJECT_NAME, SGString("balance"));
    EXPECT_STREQ(space->getName(), "balance");
}

TEST(PostEffectChanges, CompositeInputsByKind)
{
    PfxCtx ctx;
    SGNode* a = pfxComposite(ctx, KZR_COMPOSITE_CONSTANT);
    SGNode* b = pfxComposite(ctx, KZR_COMPOSITE_CONSTANT);
    storeAndNotify(a, 5, Kaltor::float3(1.0f, 2.0f, 3.0f, 4.0f));
    // Lane 2 is the z component, read as raw bits: 3.0f is 1.5 * 2^1, so the exponent field is 128
    // and the word is 0x40400000.
    EXPECT_EQ(pfxEngine(a)->getLow32(2), 0x40400000u);

    // The core's input keys of each kind go to the engine input names.
    struct Case
    {
        kzr_composite_type kind;
        uint32_t key;
        int slot;
    };
    // Slots do not follow key order. The lerp keys 6, 7 and 8 go to slots 1, 2 and 0, so a mapping
    // by key minus a base would fail here. The LUT kind has its composite input in slot 1 under
    // key 14; its table arrives separately under key 13.
    const Case cases[] = {
        {KZR_COMPOSITE_ARITHMETIC, 9, 0},  {KZR_COMPOSITE_ARITHMETIC, 10, 1}, {KZR_COMPOSITE_LERP_VALUE, 6, 1},
        {KZR_COMPOSITE_LERP_VALUE, 7, 2},  {KZR_COMPOSITE_LERP_VALUE, 8, 0},  {KZR_COMPOSITE_NORMALIZE, 3, 0},
        {KZR_COMPOSITE_GAMMA_CORRECTION, 12, 0}, {KZR_COMPOSITE_LUT, 14, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << " key " << c.key);
        // A fresh node for each case keeps an input connected by one key from satisfying the check
        // of another.
        SGNode* node = pfxComposite(ctx, c.kind);
        storeAndNotify(node, c.key, a);
        EXPECT_EQ(pfxEngine(node)->getChild(c.slot), pfxEngine(a));
        // Another node replaces it; a null node disconnects it.
        storeAndNotify(node, c.key, b);
        EXPECT_EQ(pfxEngine(node)->getChild(c.slot), pfxEngine(b));
        // The cast makes the template deduce SGNode* as the value type. A bare nullptr would
        // deduce std::nullptr_t and not be stored as a node property.
        storeAndNotify(node, c.key, static_cast<SGNode*>(nullptr));
        EXPECT_EQ(pfxEngine(node)->getChild(c.slot), nullptr);
    }

    SGNode* arithmetic = pfxComposite(ctx, KZR_COMPOSITE_ARITHMETIC);
    storeAndNotify(arithmetic, 11, KZR_MATERIAL_NODE_OP_MUL);
    // The expectation uses the engine's own conversion, so this checks that the converted operator
    // reaches word 4, not that the conversion table itself is right.
    EXPECT_EQ(pfxEngine(arithmetic)->getLow32(4), uint32_t(Tarnel::KZRtoTarnel_arithmeticOp(KZR_MATERIAL_NODE_OP_MUL, nullptr)));
    SGNode* normalize = pfxComposite(ctx, KZR_COMPOSITE_NORMALIZE);
    storeAndNotify(normalize, 4, SGUInt(KZR_AOV_DEPTH));
    // The output kind is likewise translated before it is stored, this time by the renderer of the
    // context, and lands in word 1.
    EXPECT_EQ(pfxEngine(normalize)->getLow32(1), uint32_t(ctx.renderer.ObrinRenderToTarnelAOV(KZR_AOV_DEPTH)));

    // A frame buffer and a lookup table reach the nodes that read them.
    SGNode* fb = ctx.create(NodeTypes::FrameBuffer, [](SGNode* n) {
        n->properties.SetProperty(KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
        n->properties.SetProperty(KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{4, 4});
    });
    SGNode* read = pfxComposite(ctx, KZR_COMPOSITE_FRAMEBUFFER);
    storeAndNotify(read, 2, fb);
    // Frame buffers are held as a pointer value of the node and not as a child, hence getPointer
    // where the composite inputs above use getChild.
    EXPECT_EQ(pfxEngine(read)->getPointer(0), Tarnel::engineNodeOf(fb));
    storeAndNotify(read, 2, static_cast<SGNode*>(nullptr));
    EXPECT_EQ(pfxEngine(read)->getPointer(0), nullptr);

    std::string cube = "LUT_3D_SIZE 2\n";
    // Writes the 8 = 2^3 corners of an identity cube with red varying fastest, as the cube format
    // orders them: i = 1 gives "1 0 0" and i = 6 gives "0 1 1".
    for (int i = 0; i < 8; ++i)
        cube += std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string(i >> 2) + "\n";
    SGNode* table = ctx.create(NodeTypes::LUT, [&](SGNode* n) { n->properties.SetProperty(KZR_LUT_DATA, cube); });
    auto* lut = dynamic_cast<Tarnel::Lut*>(Tarnel::engineNodeOf(table));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->getSize(), 2);
    SGNode* lutNode = pfxComposite(ctx, KZR_COMPOSITE_LUT);
    storeAndNotify(lutNode, 13, table);
    EXPECT_EQ(pfxEngine(lutNode)->getPointer(0), lut);

    storeAndNotify(read, KZR_OBJECT_NAME, SGString("input"));
    EXPECT_STREQ(pfxEngine(read)->getName(), "input");
}

TEST(PostEffectChanges, CompositeRefusals)
{
    PfxCtx ctx;
    SGNode* constant = pfxComposite(ctx, KZR_COMPOSITE_CONSTANT);
    SGNode* lerp = pfxComposite(ctx, KZR_COMPOSITE_LERP_VALUE);
    SGNode* read = pfxComposite(ctx, KZR_COMPOSITE_FRAMEBUFFER);
    SGNode* lutNode = pfxComposite(ctx, KZR_COMPOSITE_LUT);
    // Only the node type matters here: a valid node that is neither a composite, a frame buffer
    // nor a table.
    SGNode* buffer = ctx.create(NodeTypes::Buffer, [](SGNode* n) {
        n->properties.SetProperty(KZR_BUFFER_DESC, kzr_buffer_desc{0, KZR_BUFFER_ELEMENT_TYPE_FLOAT32, 1});
    });

    struct Case
    {
        const char* what;
        // The change is kept as a callable so that it runs inside coreFailure; made while the
        // table is being built, its exception would escape the test.
        std::function<void()> change;
    };
    // The first three cases use a key the kind does have, with a node of the wrong type. The
    // others use a valid composite under a key of another kind: 12 belongs to gamma correction, 6
    // to lerp, 9 to arithmetic and 3 to normalize.
    const Case cases[] = {
        {"a buffer where a composite belongs", [&] { storeAndNotify(lerp, 7, buffer); }},
        {"a composite where a frame buffer belongs", [&] { storeAndNotify(read, 2, constant); }},
        {"a composite where a table belongs", [&] { storeAndNotify(lutNode, 13, constant); }},
        {"a key the kind lacks", [&] { storeAndNotify(lerp, 12, constant); }},
        {"an input of an inverse", [&] { storeAndNotify(pfxComposite(ctx, KZR_COMPOSITE_INVERSE), 12, constant); }},
        {"an input of an exposure", [&] { storeAndNotify(pfxComposite(ctx, KZR_COMPOSITE_EXPOSURE), 6, constant); }},
        {"an input of a side-by-side",
         [&] { storeAndNotify(pfxComposite(ctx, KZR_COMPOSITE_SIDE_BY_SIDE), 9, constant); }},
        {"an input of a tone map",
         [&] { storeAndNotify(pfxComposite(ctx, KZR_COMPOSITE_TONEMAP_LINEAR), 3, constant); }},
    };
    for (const Case& c : cases)
    {
        const auto [status, text] = tarneltest::coreFailure(c.change);
        EXPECT_EQ(status, KZR_ERROR_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(text, "Composite: Invalid parameter") << c.what;
    }
    // The wrong-type values changed nothing.
    EXPECT_EQ(pfxEngine(read)->getPointer(0), nullptr);
    EXPECT_EQ(pfxEngine(lutNode)->getPointer(0), nullptr);
    // Slot 2 is where key 7 would have connected the buffer, so this is the slot a missing type
    // check would fill.
    EXPECT_EQ(pfxEngine(lerp)->getChild(2), nullptr);
}
TEST(PostEffectChanges, ColourSpacePrimariesArePublishedOnes)
{
    using Tarnel::ColorSpaceFilterGpu;
    struct Case
    {
        const Tarnel::float2* table;
        float xy[6];
    };
    const Case cases[] = {
        {ColorSpaceFilterGpu::s_srgb, {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f}},
        {ColorSpaceFilterGpu::s_adobergb, {0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f}},
        {ColorSpaceFilterGpu::s_rec2020, {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f}},
        {ColorSpaceFilterGpu::s_dcip3, {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 3; ++i)
        {
            // The flat array holds x and y pairs in red, green, blue order: i = 1 reads xy[2] and
            // xy[3], which is (0.30, 0.60) for s_srgb. Comparison is exact, so the tables must
            // hold the same float literals and no computed values.
            EXPECT_EQ(c.table[i].x, c.xy[2 * i]);
            EXPECT_EQ(c.table[i].y, c.xy[2 * i + 1]);
        }
}
} // namespace
