// The principled material: its parameter values and the layered graph its
// compile builds through the back end.
#include "Material/MaterialSystem/CompiledMaterial.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/PrincipledMaterial.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "Material/Texture/TextureBase.h"
#include "MaterialBackendFixture.h"

#include <Math/VectorMath.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace
{
using namespace TarnelNext;
using Tarnel::make_float4;
using materialtest::MaterialBackend;
using Value = PrincipledMaterialImpl::Value;

// Shares one back end and one material per test. The helpers read the graph back through the
// material system by input name, so a test compares what compile() connected without knowing slot
// numbers.
class PrincipledMaterialTest : public ::testing::Test
{
protected:
    PrincipledMaterialTest() : m_material(std::make_unique<PrincipledMaterial>(&m_backend, "principled")) {}

    PrincipledMaterial& p() { return *m_material; }
    PrincipledMaterialImpl& impl() { return m_material->getImpl(); }

    // The node stored at an input, by name.
    const ShaderNodeBase* in(const void* node, const char* name)
    {
        // The lookup's own result is ignored. Because the pointer starts null, an input that
        // yields nothing reads as null, and tests use that to show that an input is unconnected.
        void* out = nullptr;
        m_backend.m_system.getInput(const_cast<void*>(node), name, &out);
        return static_cast<const ShaderNodeBase*>(out);
    }
    // A null node gets a kind that no expectation here uses, so a missing node shows up as a
    // failed comparison instead of a null dereference.
    static uint32_t type(const ShaderNodeBase* n) { return n ? n->getShaderNodeType() : 0xFFFFFFFFu; }
    // Unchecked cast: the caller must already know that the node exists and is an Arithmetic.
    // Where the kind is in question, assert type() first.
    static uint32_t op(const ShaderNodeBase* n) { return static_cast<const Arithmetic*>(n)->getOp(); }
    static float4 value(const ShaderNodeBase* n)
    {
        // This failure is not fatal, so the cast below still runs on a node of another kind. A
        // null node returns all -1, which matches no value expected in these tests.
        EXPECT_EQ(type(n), uint32_t(NODE_CONSTANT_TEXTURE));
        return n ? static_cast<const ConstantTexture*>(n)->getValue() : make_float4(-1, -1, -1, -1);
    }
    // The root blend holds a placeholder in closure0 and the constant one as its weight, so the
    // layered graph hangs from closure1. Its topmost layer is the blend or closure found there.
    const ShaderNodeBase* surfaceTop() { return in(p().getSurfaceRoot(), "closure1"); }
    const ShaderNodeBase* node(void* n) { return static_cast<const ShaderNodeBase*>(n); }
    const GraphMaterialDesc& root() { return *static_cast<const GraphMaterialDesc*>(p().getRootNode()); }
    uint32_t info()
    {
        MaterialSystem::MaterialInfo i;
        m_backend.m_system.getMaterialInfo(p().getRootNode(), i);
        return i.m_flags;
    }
    // Compiles the parameters and the graph; the program must not be empty.
    void compile()
    {
        // compileMaterial() has to come first: it turns the parameter values into nodes, and the
        // system's compile then flattens the graph that hangs from the root node.
        p().compileMaterial();
        std::unique_ptr<CompiledMaterial> compiled(m_backend.m_system.compile(p().getRootNode()));
        Tarnel::Array<char> bytes;
        // A size of one counts as empty here, so the bound is 1 and not 0.
        EXPECT_GT(compiled->getExecutionData(bytes), 1u);
    }

    // Declared before the material so that it is constructed first and destroyed last: the
    // material creates and deletes its nodes through this back end.
    MaterialBackend m_backend;
    std::unique_ptr<PrincipledMaterial> m_material;
};

// The zero test decides whether a layer is left out. For four floats it behaves like a squared
// length over x, y, z and w against 1e-5: 0.004 gives 1.6e-5 and counts as set, and -0.01 in w
// alone gives 1e-4, so sign and position do not matter. A value that was never set is not zero,
// while an explicit null node is.
TEST(PrincipledValueTest, ZeroTest)
{
    // Comparisons with NaN are false, so a NaN never falls below the threshold and the value
    // counts as non-zero.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only its address is used, as a non-null node pointer that is never read.
    int object = 0;
    struct Case
    {
        Value value;
        bool zero;
    } cases[] = {
        {Value::makeF4(0, 0, 0, 0), true},
        {Value::makeF4(0.002f, 0, 0, 0), true}, // 4e-6 below 1e-5
        {Value::makeF4(0.004f, 0, 0, 0), false},
        {Value::makeF4(0, 0, 0, -0.01f), false},
        {Value::makeF4(nan, 0, 0, 0), false},
        {Value::makeU(0), true},
        {Value::makeU(2), false},
        {Value::makeN(nullptr), true},
        {Value::makeN(&object), false},
        {Value(), false},
    };
    // The case index is streamed because the table's rows carry no names.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].value.isZero(), cases[i].zero) << i;
}

TEST_F(PrincipledMaterialTest, ParametersAndFixedNodes)
{
    EXPECT_EQ(p().getType(), Tarnel::NODE_MATERIAL_DESC);
    EXPECT_STREQ(PrincipledMaterialImpl::m_paramNames[MATERIAL_SSS_MULTISCATTER], "sss_multiscatter");
    // Valid indices run from 0 to 45, which makes 46, used below, the first one out of range.
    EXPECT_EQ(impl().m_params.size(), 46u);
    const Value& ior = impl().getInput(MATERIAL_COATING_IOR);
    EXPECT_EQ(ior.m_kind, Value::KIND_FLOAT4);
    // The fourth component of this default is checked by itself because the gates look at all four
    // components, not just x, y and z.
    EXPECT_EQ(ior.m_f[3], 3.f);
    EXPECT_EQ(impl().getInput(MATERIAL_EMISSION_MODE).getU32(), 1u);
    // Normals start out unset rather than zero, which is why the default graph leaves the
    // closure's "n" input empty.
    EXPECT_EQ(impl().getInput(MATERIAL_DIFFUSE_NORMAL).m_kind, Value::KIND_UNSET);
    // Writing and reading differ past the end: the write is dropped without a sign, while the read
    // below throws.
    p().setParamU(static_cast<MaterialParams>(46), 3); // ignored
    EXPECT_THROW(impl().getInput(46), std::runtime_error);
    p().setParamU(MATERIAL_REFLECTION_MODE, 2);
    EXPECT_EQ(impl().getInput(MATERIAL_REFLECTION_MODE).getU32(), 2u);
    // Defaults overwrite values that were set before: the mode goes from 2 back to 1.
    p().setDefaults();
    EXPECT_EQ(impl().getInput(MATERIAL_REFLECTION_MODE).getU32(), 1u);

    // 14 closures, blends and constants, plus the two placeholders.
    EXPECT_EQ(impl().getOwnedNodes().size(), 17u);
    EXPECT_EQ(type(node(impl().m_diffuse)), uint32_t(NODE_CLOSURE_DIFFUSE_OREN_NAYAR));
    EXPECT_EQ(type(node(impl().m_emissionClosure)), uint32_t(NODE_CLOSURE_PASSTHROUGH));
    EXPECT_EQ(value(node(impl().m_constF0)), make_float4(0.08f, 0.08f, 0.08f, 0));
    // The root already points at the surface blend before any compile. The volume blend exists as
    // well, but the root refers to it only once a compile finds a volume to add.
    EXPECT_EQ(root().m_surface, p().getSurfaceRoot());
    EXPECT_EQ(type(in(p().getSurfaceRoot(), "closure0")), uint32_t(NODE_CLOSURE_DIFFUSE));
    EXPECT_EQ(in(p().getSurfaceRoot(), "weight"), impl().m_constOne);
    EXPECT_EQ(type(in(p().getVolumeRoot(), "closure0")), uint32_t(NODE_CLOSURE_VOLUME));
}

// With default parameters no layer is added and the diffuse closure itself is the top. Its colour
// is ADD(MUL(base, ...), MUL(MUL(LERP(1, ..., tint), sheen weight), Schlick)), and the checks walk
// this tree from the outside in.
TEST_F(PrincipledMaterialTest, DefaultsGiveTheDiffuseWithSheen)
{
    compile();
    EXPECT_EQ(surfaceTop(), impl().m_diffuse);
    const ShaderNodeBase* colour = in(impl().m_diffuse, "color");
    ASSERT_EQ(type(colour), uint32_t(NODE_ARITHMETIC));
    EXPECT_EQ(op(colour), uint32_t(OP_ADD));
    const ShaderNodeBase* base = in(colour, "value0");
    EXPECT_EQ(op(base), uint32_t(OP_MUL));
    EXPECT_EQ(value(in(base, "value0")), make_float4(1, 1, 1, 1));
    const ShaderNodeBase* sheen = in(colour, "value1");
    EXPECT_EQ(op(sheen), uint32_t(OP_MUL));
    EXPECT_EQ(type(in(sheen, "value1")), uint32_t(NODE_FRESNEL_SCHLICK_REFLECTANCE));
    // With zero reflectance at normal incidence, Schlick's formula leaves only the rise towards
    // grazing angles, so the sheen adds nothing where the surface is seen head on.
    EXPECT_EQ(in(in(sheen, "value1"), "fresnelreflectance"), impl().m_constZero);
    const ShaderNodeBase* tinted = in(sheen, "value0");
    // The sheen is part of the diffuse colour, not a layer of its own, so its nodes are built even
    // for a zero weight and the product cancels them.
    EXPECT_EQ(value(in(tinted, "value1")), make_float4(0, 0, 0, 0)); // sheen weight
    const ShaderNodeBase* lerp = in(tinted, "value0");
    ASSERT_EQ(type(lerp), uint32_t(NODE_LERP_VALUE));
    // At a tint of zero the interpolation stays at its first end, the shared constant one, so an
    // untinted sheen is white.
    EXPECT_EQ(in(lerp, "value0"), impl().m_constOne);
    EXPECT_EQ(value(in(lerp, "weight")), make_float4(0, 0, 0, 0)); // sheen tint
    EXPECT_EQ(in(impl().m_diffuse, "n"), nullptr);
    EXPECT_EQ(value(in(impl().m_diffuse, "roughness")), make_float4(1, 1, 1, 1));
    // Neither subsurface nor absorption is on by default, so the root gets no volume at all rather
    // than an empty one.
    EXPECT_EQ(root().m_volume, nullptr);
    EXPECT_EQ(info(), 0u);
}

// Mode 1 adds the reflection layer only for a non-zero weight. Mode 2 ignores the weight for this
// choice and looks at metalness, backscatter and whether the IOR differs from one in some
// component. Its weight goes into the closure's colour instead, so a metal of weight zero is still
// blended in.
TEST_F(PrincipledMaterialTest, ReflectionModesAndTheMetalnessGate)
{
    struct Case
    {
        const char* what;
        unsigned mode;
        float weight;
        float4 ior;
        bool metalness;
        float backscatter;
        bool blended;
    } cases[] = {
        {"IOR mode, zero weight", 1, 0.f, make_float4(1.5f, 1.5f, 1.5f, 1.5f), false, 0.f, false},
        {"IOR mode", 1, 1.f, make_float4(1.5f, 1.5f, 1.5f, 1.5f), false, 0.f, true},
        {"metalness", 2, 0.f, make_float4(1.5f, 1.5f, 1.5f, 1.5f), true, 0.f, true},
        {"IOR of one closes the gate", 2, 1.f, make_float4(1, 1, 1, 1), false, 0.f, false},
        {"backscatter opens it", 2, 1.f, make_float4(1, 1, 1, 1), false, 0.5f, true},
        {"all four components count", 2, 1.f, make_float4(1, 1, 1, 0.5f), false, 0.f, true},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // A new material for each case, since metalness is set only in some rows and would
        // otherwise carry over into the next ones.
        m_material = std::make_unique<PrincipledMaterial>(&m_backend, "principled");
        p().setParamU(MATERIAL_REFLECTION_MODE, k.mode);
        p().setParamF(MATERIAL_REFLECTION_WEIGHT, k.weight, k.weight, k.weight, k.weight);
        p().setParamF(MATERIAL_REFLECTION_IOR, k.ior.x, k.ior.y, k.ior.z, k.ior.w);
        // 0.3 lies above the F0 constant of 0.08, so MAX(m, F0) would evaluate to the metalness.
        if (k.metalness) p().setParamF(MATERIAL_REFLECTION_METALNESS, 0.3f, 0.3f, 0.3f, 0.3f);
        p().setParamF(MATERIAL_BACKSCATTER_WEIGHT, k.backscatter, k.backscatter, k.backscatter, k.backscatter);
        compile();
        const ShaderNodeBase* top = surfaceTop();
        // Read before the branch because the colour can be connected even when the layer is not in
        // the stack.
        const ShaderNodeBase* reflectionColour = in(impl().m_reflection, "color");
        if (!k.blended)
        {
            EXPECT_EQ(top, impl().m_diffuse);
            // Mode 2 still colours the closure it did not add.
            EXPECT_EQ(reflectionColour != nullptr, k.mode != 1);
            continue;
        }
        ASSERT_EQ(type(top), uint32_t(NODE_BLEND_CLOSURE));
        EXPECT_EQ(in(top, "closure1"), impl().m_reflection);
        // Layers nest through closure0: each blend puts its own closure in closure1 over
        // everything added earlier. Backscatter goes in before the reflection and so lies directly
        // below it.
        const ShaderNodeBase* below = in(top, "closure0");
        if (k.backscatter > 0.f)
        {
            EXPECT_EQ(in(below, "closure1"), impl().m_backscatter);
        }
        else
        {
            EXPECT_EQ(below, impl().m_diffuse);
        }
        const ShaderNodeBase* weight = in(top, "weight");
        // In mode 1 the blend weight carries the angle dependence, as the parameter times a
        // Fresnel node. In mode 2 the weight is MAX(m, F0) and the Fresnel term moves into the
        // closure's colour.
        if (k.mode == 1)
        {
            EXPECT_EQ(op(weight), uint32_t(OP_MUL));
            EXPECT_EQ(type(in(weight, "value1")), uint32_t(NODE_FRESNEL));
            // The input stays unconnected unless the Schlick parameter is set.
            EXPECT_EQ(in(in(weight, "value1"), "schlickapprox"), nullptr);
            EXPECT_EQ(op(reflectionColour), uint32_t(OP_MUL));
            continue;
        }
        EXPECT_EQ(op(weight), uint32_t(OP_MAX));
        EXPECT_EQ(in(weight, "value1"), impl().m_constF0);
        ASSERT_EQ(type(reflectionColour), uint32_t(NODE_FRESNEL_SCHLICK_REFLECTANCE));
        const ShaderNodeBase* f = in(reflectionColour, "fresnelreflectance");
        if (k.metalness)
        {
            // The blend weight repeats the divisor of the reflectance, so the two cancel: for m =
            // 0.3 the layer is weighted by 0.3 and its reflectance is divided by 0.3, leaving w *
            // LERP(F0, c, m).
            EXPECT_EQ(value(in(weight, "value0")), make_float4(0.3f, 0.3f, 0.3f, 0.3f));
            // DIV(MUL(w, LERP(F0, c, m)), MAX(m, F0)), with a zero factor w.
            EXPECT_EQ(op(f), uint32_t(OP_DIV));
            EXPECT_EQ(value(in(in(f, "value0"), "value0")), make_float4(0, 0, 0, 0));
            EXPECT_EQ(in(in(in(f, "value0"), "value1"), "value0"), impl().m_constF0);
            EXPECT_EQ(op(in(f, "value1")), uint32_t(OP_MAX));
            EXPECT_NE(in(f, "value1"), weight); // each MAX is a node of its own
        }
        else
        {
            // Without metalness there is no division, and the second factor starts from the
            // constant one instead of F0.
            EXPECT_EQ(op(f), uint32_t(OP_MUL));
            EXPECT_EQ(in(in(f, "value1"), "value0"), impl().m_constOne);
        }
    }
}

// The thin-surface switch picks the closure of the refraction layer: transparent when on,
// refraction when off. The second half turns both switches off on the same material, so flags left
// over from the first compile would show.
TEST_F(PrincipledMaterialTest, RefractionThinSurfaceAndCaustics)
{
    p().setParamF(MATERIAL_REFRACTION_WEIGHT, 1, 1, 1, 1);
    p().setParamF(MATERIAL_REFRACTION_COLOR, 0.2f, 0.4f, 0.6f, 1);
    p().setParamU(MATERIAL_REFRACTION_THIN_SURFACE, 1);
    p().setParamU(MATERIAL_REFRACTION_CAUSTICS, 1);
    compile();
    // Held across both compiles: the root blend is a fixed node that compiling rewires but does
    // not replace.
    const auto* surfaceRoot = node(p().getSurfaceRoot());
    // The top blend is the refraction layer itself, because the reflection weight is still zero
    // and adds nothing above it.
    EXPECT_EQ(in(surfaceTop(), "closure1"), impl().m_transparent);
    EXPECT_EQ(value(in(impl().m_transparent, "color")), make_float4(0.2f, 0.4f, 0.6f, 1));
    EXPECT_TRUE(static_cast<const BlendClosure*>(surfaceRoot)->m_thinSurface);
    EXPECT_TRUE(m_backend.m_system.hasCaustics(p().getRootNode()));
    EXPECT_EQ(info(), 12u); // thin surface over a transparent closure

    p().setParamU(MATERIAL_REFRACTION_THIN_SURFACE, 0);
    p().setParamU(MATERIAL_REFRACTION_CAUSTICS, 0);
    compile();
    EXPECT_EQ(in(surfaceTop(), "closure1"), impl().m_refraction);
    EXPECT_EQ(value(in(impl().m_refraction, "ior")), make_float4(1.5f, 1.5f, 1.5f, 1.5f));
    // The transparent closure is outside the stack now, yet it is given white with a w of 0. The
    // refraction colour of the first compile, with its w of 1, must not remain on it.
    EXPECT_EQ(value(in(impl().m_transparent, "color")), make_float4(1, 1, 1, 0));
    EXPECT_FALSE(static_cast<const BlendClosure*>(surfaceRoot)->m_thinSurface);
    EXPECT_FALSE(m_backend.m_system.hasCaustics(p().getRootNode()));
    EXPECT_EQ(info(), 5u);
}

// Fixes the order of the layers and the two ways to attach emission. Mode 2 goes through a side
// selector and mode 0 connects the emission closure directly.
TEST_F(PrincipledMaterialTest, EmissionModesCoatingAndTransparency)
{
    p().setParamF(MATERIAL_EMISSION_WEIGHT, 1, 1, 1, 1);
    p().setParamU(MATERIAL_EMISSION_MODE, 2);
    p().setParamF(MATERIAL_COATING_WEIGHT, 1, 1, 1, 1);
    // One non-zero component is enough to add the layer: 0.5 squared is 0.25, far above the zero
    // threshold.
    p().setParamF(MATERIAL_TRANSPARENCY, 0.5f, 0, 0, 0);
    compile();
    // transparency over emission over coating over the diffuse.
    const ShaderNodeBase* top = surfaceTop();
    EXPECT_EQ(in(top, "closure1"), impl().m_transparent);
    const ShaderNodeBase* emission = in(top, "closure0");
    EXPECT_EQ(in(emission, "closure1"), impl().m_emissionSides);
    // Both sides of the selector share one emission closure, so the surface emits on front and
    // back alike.
    EXPECT_EQ(in(impl().m_emissionSides, "closure0"), impl().m_emissionClosure);
    EXPECT_EQ(in(impl().m_emissionSides, "closure1"), impl().m_emissionClosure);
    const ShaderNodeBase* coating = in(emission, "closure0");
    EXPECT_EQ(in(coating, "closure1"), impl().m_coating);
    EXPECT_EQ(in(coating, "closure0"), impl().m_diffuse);
    // Default coating: a white transmission colour and no thickness.
    EXPECT_EQ(value(in(coating, "transmissioncolor")), make_float4(1, 1, 1, 1));
    EXPECT_EQ(value(in(coating, "thickness")), make_float4(0, 0, 0, 0));
    EXPECT_EQ(in(impl().m_coating, "anisotropic"), impl().m_constZero);
    EXPECT_EQ(type(in(in(coating, "weight"), "value1")), uint32_t(NODE_FRESNEL));

    p().setParamU(MATERIAL_EMISSION_MODE, 0);
    p().setParamF(MATERIAL_TRANSPARENCY, 0, 0, 0, 0);
    compile();
    EXPECT_EQ(in(surfaceTop(), "closure1"), impl().m_emissionClosure);
    // The selector is a fixed node that mode 0 does not use, so a compile has to clear its inputs
    // as well as leave it out of the stack.
    EXPECT_EQ(in(impl().m_emissionSides, "closure0"), nullptr);
}

// The parameter acts as a switch, not as an amount: 0.3 in x alone connects (1, 1, 1, 0) to the
// Fresnel node, and the 0.3 itself does not reach it.
TEST_F(PrincipledMaterialTest, SchlickApproximationUsesAConstantOfOne)
{
    p().setParamF(MATERIAL_REFLECTION_WEIGHT, 1, 1, 1, 1);
    p().setParamF(MATERIAL_FRESNEL_SCHLICK_APPROXIMATION, 0.3f, 0, 0, 0);
    compile();
    // In the default mode the layer's weight is a product whose second factor is the Fresnel node.
    const ShaderNodeBase* f = in(in(surfaceTop(), "weight"), "value1");
    ASSERT_EQ(type(f), uint32_t(NODE_FRESNEL));
    EXPECT_EQ(value(in(f, "schlickapprox")), make_float4(1, 1, 1, 0));
}

// With both effects on, the volume is a blend of absorption and subsurface weighted by the
// subsurface weight. With one of them off, the other is connected directly and no blend is made.
TEST_F(PrincipledMaterialTest, VolumeFromSubsurfaceAndAbsorption)
{
    p().setParamF(MATERIAL_SSS_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
    p().setParamF(MATERIAL_SSS_SCATTER_DISTANCE, 2, 2, 2, 2);
    p().setParamU(MATERIAL_SSS_MULTISCATTER, 1);
    p().setParamF(MATERIAL_REFRACTION_ABSORPTION_DISTANCE, 3, 3, 3, 3);
    compile();
    EXPECT_EQ(root().m_volume, p().getVolumeRoot());
    const ShaderNodeBase* v = in(p().getVolumeRoot(), "closure1");
    ASSERT_EQ(type(v), uint32_t(NODE_BLEND_CLOSURE));
    EXPECT_EQ(in(v, "closure0"), impl().m_absorptionVolume);
    EXPECT_EQ(in(v, "closure1"), impl().m_sssVolume);
    EXPECT_EQ(value(in(v, "weight")), make_float4(0.5f, 0.5f, 0.5f, 0.5f));
    // An integer parameter reaches the graph as a constant with its value in all four components.
    EXPECT_EQ(value(in(impl().m_sssVolume, "multiscatter")), make_float4(1, 1, 1, 1));
    const ShaderNodeBase* sigmas = in(impl().m_sssVolume, "sigmas");
    const ShaderNodeBase* sigmaa = in(impl().m_sssVolume, "sigmaa");
    EXPECT_EQ(op(sigmas), uint32_t(OP_DIV));
    EXPECT_EQ(op(in(sigmaa, "value0")), uint32_t(OP_SUB));
    // Numerically the same product, but built once for each use: nodes are not shared between the
    // two coefficients.
    EXPECT_NE(in(sigmas, "value0"), in(in(sigmaa, "value0"), "value1")); // two products
    const ShaderNodeBase* absorption = in(impl().m_absorptionVolume, "sigmaa");
    EXPECT_EQ(op(absorption), uint32_t(OP_DIV));
    // The numerator contains a logarithm, the shape of the Beer-Lambert law, in which absorption
    // is the negative log of the transmitted colour divided by the distance.
    EXPECT_EQ(op(in(in(absorption, "value0"), "value1")), uint32_t(OP_LOG));

    p().setParamF(MATERIAL_SSS_WEIGHT, 0, 0, 0, 0);
    compile();
    EXPECT_EQ(in(p().getVolumeRoot(), "closure1"), impl().m_absorptionVolume);
    // The subsurface closure is out of the graph now, and its old coefficients must be
    // disconnected too.
    EXPECT_EQ(in(impl().m_sssVolume, "sigmas"), nullptr);
}

// A parameter may hold a pointer instead of a value. A texture is wrapped in an image node that
// the compile creates, while a shader node is connected as it is and remains the caller's.
TEST_F(PrincipledMaterialTest, NodeParameters)
{
    // The least that makes the class concrete. The test compares its address only, so the empty
    // data does not matter.
    struct Texture : TextureBase
    {
        Texture() : TextureBase(TEX_RGBA8, 1) {}
        int compile(const Options*) override { return 0; }
        uint64_t getNativeSize() override { return 0; }
        void getNativeData(uint8_t*, uint64_t) override {}
        uint32_t getRawSize() const override { return 0; }
        const void* begin() const override { return nullptr; }
        float4 get(int, int, int) const override { return {}; }
    } texture;
    std::unique_ptr<ShaderNodeBase> roughness(ClosureDiffuse::create());
    // Owned by the test. The material must not delete it when it discards the nodes of a compile,
    // and the same pointer is expected again after the second one.
    std::unique_ptr<ShaderNodeBase> lookup(InputLookup::create());
    p().setParamN(MATERIAL_DIFFUSE_COLOR, &texture);
    p().setParamN(MATERIAL_DIFFUSE_ROUGHNESS, lookup.get());
    p().setParamN(MATERIAL_REFLECTION_WEIGHT, nullptr); // counts as zero
    compile();
    // Down the default colour tree: ADD, then its MUL, then the base colour, where the image node
    // has taken the place of the constant.
    const ShaderNodeBase* image = in(in(in(impl().m_diffuse, "color"), "value0"), "value0");
    ASSERT_EQ(type(image), uint32_t(NODE_IMAGE_TEXTURE));
    EXPECT_EQ(static_cast<const ImageTexture*>(image)->getTexture(), &texture);
    EXPECT_EQ(in(impl().m_diffuse, "roughness"), lookup.get());
    EXPECT_EQ(surfaceTop(), impl().m_diffuse);
    // Each compile makes the texture's node anew (an allocator may hand the
    // new node the old one's address): the new one reads the same texture.
    const size_t created = m_backend.m_created;
    compile();
    // The creation counter is compared because addresses prove nothing when memory is reused.
    EXPECT_GT(m_backend.m_created, created);
    const ShaderNodeBase* again = in(in(in(impl().m_diffuse, "color"), "value0"), "value0");
    ASSERT_EQ(type(again), uint32_t(NODE_IMAGE_TEXTURE));
    EXPECT_EQ(static_cast<const ImageTexture*>(again)->getTexture(), &texture);
    EXPECT_EQ(in(impl().m_diffuse, "roughness"), lookup.get());
    // The fixture's material would otherwise outlive the texture and the lookup node, which are
    // locals of this body and die first.
    m_material.reset(); // before the texture goes
}

// Fixed nodes survive from compile to compile, so each compile has to clear their inputs and flags
// before it wires them again. The first half checks that the nodes of the previous compile are
// released, the second that nothing of a full graph remains after a return to defaults.
TEST_F(PrincipledMaterialTest, RecompileStartsFromCleanFixedNodes)
{
    p().setParamF(MATERIAL_REFRACTION_WEIGHT, 1, 1, 1, 1);
    p().setParamU(MATERIAL_REFRACTION_THIN_SURFACE, 1);
    p().setParamU(MATERIAL_REFRACTION_CAUSTICS, 1);
    p().setParamF(MATERIAL_SSS_WEIGHT, 1, 1, 1, 1);
    p().setParamF(MATERIAL_EMISSION_WEIGHT, 1, 1, 1, 1);
    p().setParamU(MATERIAL_EMISSION_MODE, 2);
    compile();
    // Live nodes are those created minus those deleted. Creations alone grow with each compile,
    // but this difference must not.
    const size_t live = m_backend.m_created - m_backend.m_deleted.size();
    compile();
    EXPECT_EQ(m_backend.m_created - m_backend.m_deleted.size(), live); // nodes do not grow per compile

    p().setDefaults();
    compile();
    EXPECT_EQ(surfaceTop(), impl().m_diffuse);
    const auto* surfaceRoot = static_cast<const BlendClosure*>(node(p().getSurfaceRoot()));
    EXPECT_FALSE(surfaceRoot->m_thinSurface);
    EXPECT_FALSE(surfaceRoot->m_caustics);
    EXPECT_EQ(root().m_volume, nullptr);
    // These three closures are not reachable from the root any more, so compiling the root would
    // not reveal stale inputs. They are read directly.
    EXPECT_EQ(in(impl().m_transparent, "color"), nullptr);
    EXPECT_EQ(in(impl().m_emissionSides, "closure0"), nullptr);
    EXPECT_EQ(in(impl().m_sssVolume, "sigmas"), nullptr);
    EXPECT_EQ(info(), 0u);
}

TEST_F(PrincipledMaterialTest, ThousandMaterialsEveryLayerOn)
{
    // Drops the fixture's own material first, so that the baseline holds no nodes of it.
    m_material.reset();
    const size_t before = m_backend.m_created - m_backend.m_deleted.size();
    for (int i = 0; i < 1000; ++i)
    {
        // Destroyed at the end of each pass, after the compiled program that is declared later.
        PrincipledMaterial m(&m_backend, "principled");
        m.setParamF(MATERIAL_REFLECTION_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
        m.setParamF(MATERIAL_REFRACTION_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
        m.setParamF(MATERIAL_COATING_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
        m.setParamF(MATERIAL_SHEEN_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
        m.setParamF(MATERIAL_EMISSION_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
        m.setParamF(MATERIAL_TRANSPARENCY, 0.1f, 0.1f, 0.1f, 0.1f);
        m.setParamF(MATERIAL_BACKSCATTER_WEIGHT, 0.2f, 0.2f, 0.2f, 0.2f);
        m.setParamF(MATERIAL_SSS_WEIGHT, 0.3f, 0.3f, 0.3f, 0.3f);
        m.setParamF(MATERIAL_REFRACTION_ABSORPTION_DISTANCE, 1, 1, 1, 1);
        m.compileMaterial();
        std::unique_ptr<CompiledMaterial> compiled(m_backend.m_system.compile(m.getRootNode()));
        Tarnel::Array<char> bytes;
        // A higher bound than in compile(), since a graph with many layers must give a longer
        // program. The assertion is fatal, so one failure does not repeat a thousand times.
        ASSERT_GT(compiled->getExecutionData(bytes), 30u);
    }
    EXPECT_EQ(m_backend.m_created - m_backend.m_deleted.size(), before);
}
// A back end whose node creation fails after a number of successes.
class FailingBackend : public MaterialBackend
{
public:
    void* onCreate(NodeType type, int subtype) override
    {
        // The test happens before the decrement: with 3 left, three creations succeed and the
        // fourth throws. The counter is then -1, so it fires just once unless it is set again. The
        // throw comes before the base class is called, so the refused node is not created there.
        if (m_left-- == 0) throw std::runtime_error("out of nodes");
        return MaterialBackend::onCreate(type, subtype);
    }
    int m_left = 0;
};

TEST(PrincipledFailureTest, BackEndFailuresPropagateAndLeaveNothingBehind)
{
    // Even 17 successes must end in a throw, so the constructor makes at least 18 creations, one
    // more than the 17 nodes that getOwnedNodes() lists.
    for (int left : {0, 1, 3, 12, 15, 16, 17})
    {
        SCOPED_TRACE(left);
        FailingBackend backend;
        backend.m_left = left;
        // A constructor that throws gets no destructor call for its object, so the nodes made up
        // to that point must be released during the unwinding itself.
        EXPECT_THROW(PrincipledMaterial(&backend, "principled"), std::runtime_error);
        EXPECT_EQ(backend.m_created, backend.m_deleted.size());
    }
    // Stops the compile at its first creation, early on and far in. The throw expected for 25 also
    // means that this graph needs more than 25 new nodes.
    for (int left : {0, 5, 25})
    {
        SCOPED_TRACE(left);
        FailingBackend backend;
        // Ample for the constructor, so that the failure can be placed in the compile alone.
        backend.m_left = 1000;
        {
            PrincipledMaterial m(&backend, "principled");
            m.setParamF(MATERIAL_COATING_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
            m.setParamF(MATERIAL_SSS_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
            backend.m_left = left;
            EXPECT_THROW(m.compileMaterial(), std::runtime_error);
            // A later compile starts over from the fixed nodes.
            backend.m_left = 1000;
            m.compileMaterial();
            // A material with the same parameters that never failed serves as the reference: after
            // recovery, both must compile to the same bytes.
            PrincipledMaterial clean(&backend, "principled");
            clean.setParamF(MATERIAL_COATING_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
            clean.setParamF(MATERIAL_SSS_WEIGHT, 0.5f, 0.5f, 0.5f, 0.5f);
            clean.compileMaterial();
            std::unique_ptr<CompiledMaterial> after(backend.m_system.compile(m.getRootNode()));
            std::unique_ptr<CompiledMaterial> expected(backend.m_system.compile(clean.getRootNode()));
            Tarnel::Array<char> a, b;
            after->getExecutionData(a);
            expected->getExecutionData(b);
            // Fatal on purpose: memcmp below reads the first size from both buffers and would run
            // past a shorter second one.
            ASSERT_EQ(a.getSize(), b.getSize());
            EXPECT_EQ(std::memcmp(a.getPtr(), b.getPtr(), a.getSize()), 0);
        }
        // Checked after the block, when both materials have been destroyed.
        EXPECT_EQ(backend.m_created, backend.m_deleted.size());
    }
}
} // namespace
