/*
 * Checks the conversions between the public API's enum values and the engine's own, in three
 * passes: selected forward results, round trips where a reverse function exists, and the exact
 * error raised for values without a counterpart. The node argument is null in all of these calls,
 * so both success and failure must work without one. The numberings differ from table to table, so
 * the expected values are spelled out instead of computed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <ObException.h>

#include "Enums/EnumConversions.h"
#include "TarnelTestSupport.h"

namespace
{
using namespace Tarnel;

// Turns a plain integer into an enum argument, so the tables can be tested by number and with
// values that have no enumerator.
template <class E>
E as(int v)
{
    return static_cast<E>(v);
}

TEST(EnumConversions, ForwardTables)
{
    SGNode* n = nullptr;
    EXPECT_EQ(ObToTarnelPostEffectType(as<kzr_post_effect_type>(1), n), POST_EFFECT_COLOR_SPACE);
    EXPECT_EQ(ObToTarnelPostEffectType(as<kzr_post_effect_type>(5), n), POST_EFFECT_BLOOM);
    EXPECT_EQ(ObToTarnelCompositeType(as<kzr_composite_type>(14), n), CNODE_LUT);
    EXPECT_EQ(ObToTarnelCompositeType(as<kzr_composite_type>(12), n), CNODE_FRAMEBUFFER);
    EXPECT_EQ(ObToTarnelCompositeType(as<kzr_composite_type>(9), n), CNODE_TONEMAP_ACES);
    EXPECT_EQ(ObToTarnelToneMappingType(6, n), 6u);
    EXPECT_EQ(ObToTarnelImageFilterType(6, n), IF_BLACKMANHARRIS);
    // Colour spaces count from 1 in the API and from 0 in the engine, so 1 to 4 become 0 to 3; the
    // failure table covers 0 and 5.
    EXPECT_EQ(ObToTarnelColorSpace(1, n), 0u);
    EXPECT_EQ(ObToTarnelColorSpace(4, n), 3u);
    EXPECT_EQ(ObToTarnelMaterialType(as<kzr_material_node_type>(1), n), NODE_CLOSURE_DIFFUSE);
    EXPECT_EQ(ObToTarnelMaterialType(as<kzr_material_node_type>(19), n), NODE_CONSTANT_TEXTURE);
    EXPECT_EQ(ObToTarnelMaterialType(as<kzr_material_node_type>(32), n), NODE_SELECT_SIDE_CLOSURE);
    EXPECT_EQ(ObToTarnelMaterialType(as<kzr_material_node_type>(42), n), NODE_USER_TEXTURE_3);
    // Value 43 gives the same engine node as value 1 above, so this table is not one-to-one and
    // cannot be inverted.
    EXPECT_EQ(ObToTarnelMaterialType(as<kzr_material_node_type>(43), n), NODE_CLOSURE_DIFFUSE);
    EXPECT_EQ(ObToTarnelMaterialType(as<kzr_material_node_type>(46), n), NODE_HSV_TO_RGB);
    EXPECT_EQ(ObrinRenderToTarnelRenderMode(1, n), 0xFFFFu);
    EXPECT_EQ(ObrinRenderToTarnelRenderMode(9, n), 0x10000u);
    EXPECT_EQ(ObrinRenderToTarnelRenderMode(10, n), 0x102u);
    EXPECT_EQ(ObrinRenderToTarnelAOV(as<kzr_aov>(27), n), AOV_DIFFUSE_ALBEDO);
    EXPECT_EQ(ObrinRenderToTarnelAOV(as<kzr_aov>(30), n), AOV_REFLECTION_CATCHER);
    EXPECT_EQ(ObrinRenderToTarnelAOV(as<kzr_aov>(14), n), AOV_DIRECT_ILLUMINATION);
    EXPECT_EQ(KZRtoTarnel_subdinterop(as<kzr_subdiv_boundary_interfop_type>(2), n), 2u);
    EXPECT_EQ(KZRtoTarnel_textureWrap(as<kzr_image_wrap_type>(5), n), TEX_WRAP_CLAMP_ZERO);
    EXPECT_EQ(KZRtoTarnel_textureWrap(as<kzr_image_wrap_type>(6), n), TEX_WRAP_CLAMP_ONE);
    EXPECT_EQ(KZRtoTarnel_textureFilter(as<kzr_image_filter_type>(2), n), TEXTURE_FILTER_LINEAR);

    // The first field is the number of components and the second the component type: 2 selects
    // half and 3 selects float. Other counts and types are in the failure table.
    kzr_framebuffer_format half{4, 2};
    kzr_framebuffer_format full{4, 3};
    EXPECT_EQ(ObToTarnelFrameBufferType(half, n), FRAMEBUFFER_HALF4);
    EXPECT_EQ(ObToTarnelFrameBufferType(full, n), FRAMEBUFFER_FLOAT4);

    char name[8];
    // Filling the buffer first makes stray writes visible. Comparing 7 bytes covers the six
    // letters of "random" and its terminator, and the eighth byte must still be 'x', so nothing is
    // written past the terminator.
    std::memset(name, 'x', sizeof name);
    ObToTarnelSamplerType(2, n, name);
    EXPECT_EQ(0, std::memcmp(name, "random", 7));
    EXPECT_EQ(name[7], 'x');
    // Written over the longer name on purpose: without its own terminator, "cmj" would read as
    // "cmjdom".
    ObToTarnelSamplerType(3, n, name);
    EXPECT_STREQ(name, "cmj");
}

TEST(EnumConversions, RoundTrips)
{
    SGNode* n = nullptr;
    // Operations 0 to 41 must come back unchanged; 42 is the first value refused in either
    // direction.
    for (int core = 0; core <= 41; ++core)
    {
        const ArithmeticOps engine = KZRtoTarnel_arithmeticOp(as<kzr_material_node_arithmetic_operation>(core), n);
        EXPECT_EQ(static_cast<int>(TarneltoKZR_arithmeticOp(engine, n)), core);
    }
    // A round trip cannot notice two entries swapped in both tables at once, so this neighbouring
    // pair is also checked by name in each direction.
    EXPECT_EQ(KZRtoTarnel_arithmeticOp(as<kzr_material_node_arithmetic_operation>(30), n), OP_BC_W);
    EXPECT_EQ(KZRtoTarnel_arithmeticOp(as<kzr_material_node_arithmetic_operation>(31), n), OP_DOT4);
    EXPECT_EQ(static_cast<int>(TarneltoKZR_arithmeticOp(OP_BC_W, n)), 30);
    EXPECT_EQ(static_cast<int>(TarneltoKZR_arithmeticOp(OP_DOT4, n)), 31);
    // Value 4 is left out because it has no engine counterpart and raises an error.
    for (uint32_t core : {0u, 1u, 2u, 3u, 5u, 6u, 12u})
        EXPECT_EQ(TarneltoKZR_lookup(KZRtoTarnel_lookup(core, n), n), core);
    EXPECT_EQ(KZRtoTarnel_lookup(5, n), INPUT_UV1);
    EXPECT_EQ(TarneltoKZR_lookup(INPUT_UV1, n), 5u);
    for (uint32_t uv = 0; uv < 4; ++uv)
        EXPECT_EQ(TarneltoKZR_uvtype(KZRtoTarnel_uvtype(uv, n), n), uv);
    // Just one value is tried, because the mapping is partial on both sides: 0 fails going forward
    // and T_TRANSFORM_L_TO_W fails coming back.
    EXPECT_EQ(TarneltoKZR_MaterialTransform(KZRtoTarnel_MaterialTransform(1, n), n), 1u);
}

TEST(EnumConversions, FailuresNameTheirTable)
{
    SGNode* n = nullptr;
    const int internal = -18;
    const int format = -8;
    // Each row holds a call to make later, so that it can throw inside the check, with the status
    // and message it must produce. Most inputs lie just outside a table's range, such as 0 and 15
    // around composite types 1 to 14. Others are holes inside it, such as material type 21. The -1
    // row checks the lower bound, so a negative value cannot be used as an index.
    const struct
    {
        std::function<void()> call;
        int status;
        const char* text;
    } cases[] = {
        {[&] { ObToTarnelPostEffectType(as<kzr_post_effect_type>(6), n); }, internal, "invalid KZR value"},
        {[&] { ObToTarnelCompositeType(as<kzr_composite_type>(0), n); }, internal, "invalid KZR value"},
        {[&] { ObToTarnelCompositeType(as<kzr_composite_type>(15), n); }, internal, "invalid KZR value"},
        {[&] { ObToTarnelToneMappingType(7, n); }, internal, "invalid KZR value"},
        {[&] { ObToTarnelImageFilterType(7, n); }, internal, "invalid KZR value"},
        {[&] { ObToTarnelColorSpace(0, n); }, internal, "invalid KZR value"},
        {[&] { ObToTarnelColorSpace(5, n); }, internal, "invalid KZR value"},
        {[&] { char b[8]; ObToTarnelSamplerType(4, n, b); }, internal, "invalid KZR value"},
        {[&] { ObToTarnelMaterialType(as<kzr_material_node_type>(21), n); }, internal, "invalid KZR value"},
        {[&] { ObToTarnelMaterialType(as<kzr_material_node_type>(47), n); }, internal, "invalid KZR value"},
        {[&] { ObrinRenderToTarnelRenderMode(0, n); }, internal, "invalid KZR value"},
        {[&] { kzr_framebuffer_format f{3, 3}; ObToTarnelFrameBufferType(f, n); }, format,
         "TarnelFrameBuffer: Cannot use non-4 component format as a framebuffer"},
        {[&] { kzr_framebuffer_format f{4, 1}; ObToTarnelFrameBufferType(f, n); }, format,
         "TarnelFrameBuffer: Cannot use non-float image types as a framebuffer"},
        {[&] { ObrinRenderToTarnelAOV(as<kzr_aov>(0), n); }, internal, "no Tarnel key for KZR_AOV_COLOR."},
        {[&] { ObrinRenderToTarnelAOV(as<kzr_aov>(29), n); }, internal,
         "VIEW_SHADING_NORMAL is not supported by Tarnel"},
        {[&] { ObrinRenderToTarnelAOV(as<kzr_aov>(31), n); }, internal, "no Tarnel key for aov 31."},
        {[&] { KZRtoTarnel_subdinterop(as<kzr_subdiv_boundary_interfop_type>(0), n); }, internal,
         "no Tarnel key for kzr_subdiv_boundary_interfop_type"},
        {[&] { KZRtoTarnel_lookup(4, n); }, internal, "no Tarnel key for KZR_MATERIAL_NODE_LOOKUP_OUTVEC"},
        {[&] { KZRtoTarnel_lookup(13, n); }, internal, "no Tarnel key for kzr_material_node_lookup_value"},
        {[&] { TarneltoKZR_lookup(as<InputLookups>(12), n); }, internal, "no Tarnel key for InputLookups"},
        {[&] { KZRtoTarnel_MaterialTransform(0, n); }, internal, "no Tarnel key for kzr_material_node_transform_op"},
        {[&] { TarneltoKZR_MaterialTransform(T_TRANSFORM_L_TO_W, n); }, internal,
         "no Tarnel key for MaterialTransform"},
        {[&] { KZRtoTarnel_uvtype(4, n); }, internal, "no Tarnel key for kzr_material_node_uvtype_value"},
        {[&] { TarneltoKZR_uvtype(as<UvProceduralTypes>(4), n); }, internal, "no Tarnel key for uvtype"},
        {[&] { KZRtoTarnel_textureWrap(as<kzr_image_wrap_type>(4), n); }, internal,
         "no Tarnel key for kzr_image_wrap_type"},
        {[&] { KZRtoTarnel_textureFilter(as<kzr_image_filter_type>(0), n); }, internal,
         "no Tarnel key for kzr_image_filter_type"},
        {[&] { KZRtoTarnel_arithmeticOp(as<kzr_material_node_arithmetic_operation>(42), n); }, internal,
         "no Tarnel key for kzr_material_node_arithmetic_operation"},
        {[&] { TarneltoKZR_arithmeticOp(as<ArithmeticOps>(42), n); }, internal, "no Tarnel key for ArithmeticOps"},
        {[&] { TarneltoKZR_arithmeticOp(as<ArithmeticOps>(-1), n); }, internal, "no Tarnel key for ArithmeticOps"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].text);
        // Both status and text are compared. Several rows share the generic message and the
        // internal status, so for those the test proves the refusal but not which table raised it.
        tarneltest::expectObException(cases[i].call, cases[i].status, cases[i].text);
    }
}
} // namespace
