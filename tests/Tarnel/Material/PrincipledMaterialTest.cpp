// The principled material: its graph before and after compiles with the
// lobes switched on and off, the layering of reflection modes, parameter
// values and their refusal, and the clean-up when it is destroyed.
#include "Base/Error.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/GraphMaterialSystem/PrincipledMaterial.h"
#include "Material/GraphMaterialSystem/PrincipledMaterialImpl.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiImpl.h"
#include "Texture/Texture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Tarnel;
using Tarnel::gm::ShaderNodeBase;

namespace
{
// Slots of the node types the checks walk through.
constexpr int kPmWeight = 0, kPmClosure0 = 1, kPmClosure1 = 2;  // blend
// The operation itself is not one of these inputs; it is a code in slot 4, which pmOp reads.
constexpr int kPmValue0 = 0, kPmValue1 = 1;                     // arithmetic
constexpr int kPmLerpWeight = 0, kPmLerp0 = 1, kPmLerp1 = 2;    // lerp
// Slot 0 is the colour in each closure the checks look at.
constexpr int kPmColor = 0;                                     // closures

struct PmApiDeleter
{
    // The object comes from Api::allocate and has to go back through Api::deallocate, so the
    // default delete of unique_ptr would not do.
    void operator()(Api* api) const { Api::deallocate(api); }
};

// Gives each test a fresh CPU api and one principled material registered in its graph material
// system. A test sets parameters, compiles, and then walks the resulting graph node by node.
class PrincipledTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_api.reset(Api::allocate(Api::kCpuFlag, 64, 64, 1, nullptr, nullptr));
        // Checks both the pointer and the object's own state; a failed assertion here keeps the
        // test body from running.
        ASSERT_TRUE(m_api && *m_api);
        // The api hands out the base type. The cast gives null if another kind of material system
        // is in use, and the next line stops the test then.
        m_system = dynamic_cast<GraphMaterialSystem*>(m_api->getImpl()->getMaterialSystem());
        ASSERT_NE(m_system, nullptr);
        m_material = std::make_unique<PrincipledMaterial>(m_api.get(), "uber");
    }
    // The material goes before the api, because its destructor removes its nodes and description
    // from the api's material system.
    void TearDown() override { m_material.reset(); }

    PrincipledMaterialImpl& impl() { return *m_material->getImpl(); }
    // The compiled lobes hang in the second closure slot of the root blend. This is null until the
    // first compile, and a recompile can replace it, so fetch it again afterwards.
    ShaderNodeBase* chain() { return m_material->getSurfaceRoot()->getInputNode(kPmClosure1); }
    gm::GraphMaterialDesc* desc() { return static_cast<gm::GraphMaterialDesc*>(m_material->getRootNode()); }
    // Writes the same number to all four components, which matters for the zero test: it sums over
    // the components.
    void set(MaterialParams p, float v) { m_material->setParamF(p, v, v, v, v); }

    // Declared before the material and therefore destroyed after it.
    std::unique_ptr<Api, PmApiDeleter> m_api;
    GraphMaterialSystem* m_system = nullptr;
    std::unique_ptr<PrincipledMaterial> m_material;
};

// The assertions leave this helper only, so a null or wrong node is reported here and the calling
// test carries on.
void pmExpectConstant(const ShaderNodeBase* node, float x, float y, float z, float w)
{
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->m_type, NODE_CONSTANT_TEXTURE);
    EXPECT_FLOAT_EQ(node->getInputFloat(0), x);
    EXPECT_FLOAT_EQ(node->getInputFloat(1), y);
    EXPECT_FLOAT_EQ(node->getInputFloat(2), z);
    EXPECT_FLOAT_EQ(node->getInputFloat(3), w);
}

void pmExpectConstant(const ShaderNodeBase* node, float v) { pmExpectConstant(node, v, v, v, v); }

// The node must be an arithmetic node of the operation; returns it.
const ShaderNodeBase* pmOp(const ShaderNodeBase* node, uint32_t op)
{
    // Returns null for a null node only. A node of the wrong type or operation records a failure
    // but is still returned, so the walk can go on and show further differences.
    EXPECT_NE(node, nullptr);
    if (!node) return nullptr;
    EXPECT_EQ(node->m_type, NODE_ARITHMETIC);
    EXPECT_EQ(node->getInputCode(4), op);
    return node;
}
} // namespace

TEST_F(PrincipledTest, FreshMaterialShadesAsPlainDiffuse)
{
    EXPECT_EQ(m_material->getType(), NODE_MATERIAL_DESC);
    EXPECT_NE(m_system->indexOf(desc()), GraphMaterialSystem::kNotFound);
    EXPECT_EQ(desc()->m_surface, m_material->getSurfaceRoot());
    // The volume root exists from the start but is not attached; a compile attaches it when a
    // volume lobe is switched on.
    EXPECT_EQ(desc()->m_volume, nullptr);
    const ShaderNodeBase* root = m_material->getSurfaceRoot();
    EXPECT_EQ(root->m_type, NODE_BLEND_CLOSURE);
    ASSERT_NE(root->getInputNode(kPmClosure0), nullptr);
    EXPECT_EQ(root->getInputNode(kPmClosure0)->m_type, NODE_CLOSURE_DIFFUSE);
    // The weight's fourth component is 0, unlike the constants made from a single number.
    pmExpectConstant(root->getInputNode(kPmWeight), 1.f, 1.f, 1.f, 0.f);
    EXPECT_EQ(root->getInputNode(kPmClosure1), nullptr);
    EXPECT_EQ(m_material->getVolumeRoot()->getInputNode(kPmClosure0)->m_type, NODE_CLOSURE_VOLUME);

    // Defaults as written by setDefaults; parameters without one stay unset.
    EXPECT_TRUE(impl().getInput(REFLECTION_IOR).isAll(1.5f));
    // A parameter remembers whether it was set as floats, as an unsigned number or as a node, so a
    // mode must be read back as an integer.
    EXPECT_EQ(impl().getInput(REFLECTION_MODE).m_kind, PrincipledMaterialImpl::Value::KIND_UINT);
    EXPECT_EQ(impl().getInput(REFLECTION_MODE).firstWord(), 1u);
    // Unset is a state of its own and differs from a stored zero.
    EXPECT_FALSE(impl().getInput(REFLECTION_METALNESS).isSet());
    EXPECT_FALSE(impl().getInput(DIFFUSE_NORMAL).isSet());
    // There is one entry per parameter, set or not, so valid identifiers run from 0 to 45.
    EXPECT_EQ(impl().m_params.size(), 46u);
}

TEST_F(PrincipledTest, DefaultsCompileToTheDiffuseLobeOnly)
{
    m_material->compileMaterial();
    // With one lobe active no blend is built: the chain is the diffuse closure itself.
    ASSERT_EQ(chain(), impl().m_diffuse);
    EXPECT_EQ(desc()->m_volume, nullptr);
    // colour = color * weight + sheen term
    const ShaderNodeBase* colour = pmOp(impl().m_diffuse->getInputNode(kPmColor), OP_ADD);
    const ShaderNodeBase* base = pmOp(colour->getInputNode(kPmValue0), OP_MUL);
    pmExpectConstant(base->getInputNode(kPmValue0), 1.f);
    // The sheen term is part of the graph even with the defaults; it is an addend of the colour,
    // not a lobe with its own closure.
    const ShaderNodeBase* sheen = pmOp(colour->getInputNode(kPmValue1), OP_MUL);
    EXPECT_EQ(sheen->getInputNode(kPmValue1)->m_type, NODE_FRESNEL_SCHLICK_REFLECTANCE);
    pmExpectConstant(impl().m_diffuse->getInputNode(2), 1.f); // roughness
    EXPECT_EQ(impl().m_diffuse->getInputNode(1), nullptr);    // no normal given
    EXPECT_EQ(s_error.m_code, 1);                             // ...which is reported
}

TEST_F(PrincipledTest, IorModeReflectionIsFresnelWeighted)
{
    set(REFLECTION_WEIGHT, 1.f);
    m_material->setParamF(REFLECTION_COLOR, 0.2f, 0.3f, 0.4f, 1.f);
    m_material->compileMaterial();
    const ShaderNodeBase* blend = chain();
    ASSERT_EQ(blend->m_type, NODE_BLEND_CLOSURE);
    // In each blend the first closure is what lies beneath and the second is the lobe added on
    // top.
    EXPECT_EQ(blend->getInputNode(kPmClosure0), impl().m_diffuse);
    EXPECT_EQ(blend->getInputNode(kPmClosure1), impl().m_reflection);
    // The blend weight is the reflection weight times the Fresnel term, so the diffuse base shows
    // through where the Fresnel term is small.
    const ShaderNodeBase* weight = pmOp(blend->getInputNode(kPmWeight), OP_MUL);
    pmExpectConstant(weight->getInputNode(kPmValue0), 1.f);
    const ShaderNodeBase* fresnel = weight->getInputNode(kPmValue1);
    ASSERT_EQ(fresnel->m_type, NODE_FRESNEL);
    // 1.5 is the default REFLECTION_IOR; the test never sets it.
    pmExpectConstant(fresnel->getInputNode(2), 1.5f);
    EXPECT_EQ(fresnel->getInputNode(3), nullptr); // Schlick approximation off
    const ShaderNodeBase* colour = pmOp(impl().m_reflection->getInputNode(kPmColor), OP_MUL);
    pmExpectConstant(colour->getInputNode(kPmValue1), 0.2f, 0.3f, 0.4f, 1.f);

    set(FRESNEL_SCHLICK_APPROXIMATION, 1.f);
    m_material->compileMaterial();
    // The walk starts again from the root, since the nodes found before the second compile need
    // not be part of the new graph.
    const ShaderNodeBase* again = pmOp(chain()->getInputNode(kPmWeight), OP_MUL)->getInputNode(kPmValue1);
    pmExpectConstant(again->getInputNode(3), 1.f, 1.f, 1.f, 0.f);
}

TEST_F(PrincipledTest, FullMetalRestartsTheChainAtTheReflection)
{
    set(REFLECTION_WEIGHT, 1.f);
    // Mode 2 is the one that uses metalness; the default is 1.
    m_material->setParamU(REFLECTION_MODE, 2);
    set(REFLECTION_METALNESS, 1.f);
    set(REFRACTION_WEIGHT, 1.f);
    m_material->compileMaterial();
    // Diffuse and refraction both have weight 1 here, yet neither appears. A full metal hides what
    // lies beneath it, so the chain starts anew at the reflection.
    ASSERT_EQ(chain(), impl().m_reflection);
    // schlick(div(mul(w, lerp(0.08, c, m)), max(m, 0.08)))
    const ShaderNodeBase* schlick = impl().m_reflection->getInputNode(kPmColor);
    ASSERT_EQ(schlick->m_type, NODE_FRESNEL_SCHLICK_REFLECTANCE);
    // With m = 1 the lerp gives c and the divisor is max(1, 0.08) = 1, so the reflectance is
    // simply w * c. The maximum keeps the divisor from falling under 0.08, so a metalness near 0
    // cannot cause a division by zero.
    const ShaderNodeBase* quotient = pmOp(schlick->getInputNode(2), OP_DIV);
    const ShaderNodeBase* product = pmOp(quotient->getInputNode(kPmValue0), OP_MUL);
    const ShaderNodeBase* lerp = product->getInputNode(kPmValue1);
    ASSERT_EQ(lerp->m_type, NODE_LERP_VALUE);
    // Compared by address: the 0.08 constant is one shared node, not a copy for each use.
    EXPECT_EQ(lerp->getInputNode(kPmLerp0), impl().m_oo8);
    pmExpectConstant(lerp->getInputNode(kPmLerpWeight), 1.f);
    const ShaderNodeBase* maximum = pmOp(quotient->getInputNode(kPmValue1), OP_MAX);
    EXPECT_EQ(maximum->getInputNode(kPmValue1), impl().m_oo8);
}

TEST_F(PrincipledTest, PartialMetalWithoutDiffuseScalesSchlickOfEightPercent)
{
    set(DIFFUSE_WEIGHT, 0.f);
    set(REFRACTION_WEIGHT, 1.f);
    set(REFLECTION_WEIGHT, 1.f);
    m_material->setParamU(REFLECTION_MODE, 2);
    set(REFLECTION_METALNESS, 0.5f);
    m_material->compileMaterial();
    // Refraction is on, but without a diffuse base the reflection still starts the chain.
    ASSERT_EQ(chain(), impl().m_reflection);
    const ShaderNodeBase* colour = pmOp(impl().m_reflection->getInputNode(kPmColor), OP_MUL);
    const ShaderNodeBase* schlick = colour->getInputNode(kPmValue1);
    ASSERT_EQ(schlick->m_type, NODE_FRESNEL_SCHLICK_REFLECTANCE);
    EXPECT_EQ(schlick->getInputNode(2), impl().m_oo8);

    // With the diffuse base on, the metal blends over it by max(m, 0.08).
    set(DIFFUSE_WEIGHT, 1.f);
    set(REFRACTION_WEIGHT, 0.f);
    m_material->compileMaterial();
    const ShaderNodeBase* blend = chain();
    EXPECT_EQ(blend->getInputNode(kPmClosure0), impl().m_diffuse);
    // At m = 0.5 the weight is max(0.5, 0.08) = 0.5; a metalness of 0.03 would give 0.08. Only the
    // operation is checked, so the returned node is not used.
    pmOp(blend->getInputNode(kPmWeight), OP_MAX);
}

TEST_F(PrincipledTest, LobesLayerInOrder)
{
    // Two-sided emission, then a thin surface whose transparency uses the
    // refraction colour.
    set(EMISSION_WEIGHT, 1.f);
    m_material->setParamU(EMISSION_MODE, 2);
    set(REFRACTION_WEIGHT, 1.f);
    m_material->setParamU(REFRACTION_THIN_SURFACE, 1);
    m_material->setParamF(REFRACTION_COLOR, 0.1f, 0.2f, 0.3f, 0.f);
    set(TRANSPARENCY, 0.5f);
    set(COATING_WEIGHT, 1.f);
    m_material->compileMaterial();

    // The walk goes from the outside in: transparency, emission, coating, thin surface, diffuse.
    // Each step follows the first closure down and compares the second with the expected lobe.
    const ShaderNodeBase* transparency = chain();
    EXPECT_EQ(transparency->getInputNode(kPmClosure1), impl().m_transparent);
    const ShaderNodeBase* emission = transparency->getInputNode(kPmClosure0);
    const ShaderNodeBase* twoSided = emission->getInputNode(kPmClosure1);
    ASSERT_EQ(twoSided, impl().m_twoSidedEmission);
    // Two-sided emission wraps the same emission closure for front and back.
    EXPECT_EQ(twoSided->getInputNode(0), impl().m_emission);
    EXPECT_EQ(twoSided->getInputNode(1), impl().m_emission);
    const ShaderNodeBase* coating = emission->getInputNode(kPmClosure0);
    EXPECT_EQ(coating->getInputNode(kPmClosure1), impl().m_coating);
    pmExpectConstant(coating->getInputNode(3), 1.f); // transmission colour
    const ShaderNodeBase* thin = coating->getInputNode(kPmClosure0);
    // The same closure serves the thin surface and the overall transparency. It has a single
    // colour input, which is why the transparency takes on the refraction colour checked below.
    EXPECT_EQ(thin->getInputNode(kPmClosure1), impl().m_transparent);
    EXPECT_EQ(thin->getInputNode(kPmClosure0), impl().m_diffuse);
    pmExpectConstant(impl().m_transparent->getInputNode(kPmColor), 0.1f, 0.2f, 0.3f, 0.f);
    EXPECT_EQ(impl().m_coating->getInputNode(4), impl().m_zero);
}

TEST_F(PrincipledTest, VolumeLobes)
{
    set(SSS_WEIGHT, 1.f);
    m_material->setParamU(SSS_MULTISCATTER, 1);
    // The sum of squares is 1e-6, which the tolerant zero test would treat as zero. Absorption
    // must appear anyway, because any distance that is not exactly zero switches it on.
    m_material->setParamF(REFRACTION_ABSORPTION_DISTANCE, 0.001f, 0.f, 0.f, 0.f); // exact test, no tolerance
    m_material->compileMaterial();
    ASSERT_EQ(desc()->m_volume, m_material->getVolumeRoot());
    // Both volume lobes are on, so the root leads to a blend with absorption beneath and
    // subsurface scattering on top.
    const ShaderNodeBase* volume = m_material->getVolumeRoot()->getInputNode(kPmClosure1);
    EXPECT_EQ(volume->getInputNode(kPmClosure0), impl().m_absorption);
    EXPECT_EQ(volume->getInputNode(kPmClosure1), impl().m_sss);
    pmExpectConstant(impl().m_sss->getInputNode(4), 1.f);
    // sigmaa = (0 - log(colour)) / distance
    const ShaderNodeBase* sigmaa = pmOp(impl().m_absorption->getInputNode(1), OP_DIV);
    const ShaderNodeBase* negated = pmOp(sigmaa->getInputNode(kPmValue0), OP_SUB);
    pmExpectConstant(negated->getInputNode(kPmValue0), 0.f);
    pmOp(negated->getInputNode(kPmValue1), OP_LOG);
    // The distance reaches the divisor as it was given, with no lower limit applied.
    pmExpectConstant(sigmaa->getInputNode(kPmValue1), 0.001f, 0.f, 0.f, 0.f);
}

TEST_F(PrincipledTest, ValuesCountAsZeroBelowTheTolerance)
{
    using Value = PrincipledMaterialImpl::Value;
    struct Case
    {
        Value value;
        bool zero;
    };
    // Only its address is used, as a node pointer that is not null; nothing reads through it.
    int someNode = 0;
    // The test is on the sum of squares, so the sign does not matter: -0.003 alone gives 9e-6 and
    // counts as zero. The limit therefore lies between 9e-6 and 1.6e-5. An unset value is not
    // zero.
    const Case cases[] = {
        {Value::ofFloats(0.001f, 0.001f, 0.001f, 0.001f), true}, // 4e-6
        {Value::ofFloats(0.002f, 0.002f, 0.002f, 0.002f), false}, // 1.6e-5
        {Value::ofFloats(0.f, 0.f, 0.f, -0.003f), true},
        {Value::ofUnsigned(0), true},
        {Value::ofUnsigned(2), false},
        {Value::ofNode(nullptr), true},
        {Value::ofNode(reinterpret_cast<Node*>(&someNode)), false},
        {Value(), false},
    };
    // The pointer difference prints the index of the failing case.
    for (const Case& c : cases) EXPECT_EQ(c.value.isZero(), c.zero) << &c - cases;

    set(REFLECTION_WEIGHT, 0.001f);
    m_material->compileMaterial();
    // Four components of 0.001 sum to 4e-6, so the lobe is left out entirely rather than blended
    // in with a tiny weight. At 0.002 the sum is 1.6e-5 and the lobe appears.
    EXPECT_EQ(chain(), impl().m_diffuse);
    set(REFLECTION_WEIGHT, 0.002f);
    m_material->compileMaterial();
    EXPECT_EQ(chain()->getInputNode(kPmClosure1), impl().m_reflection);
}

TEST_F(PrincipledTest, NodeParametersAndRefusedIdentifiers)
{
    Texture2DFloat4 texture;
    ShaderNodeBase* ownNode = impl().make(NODE_CONSTANT_TEXTURE);
    // The two node parameters take different paths: a texture is wrapped in an image texture node
    // that holds the pointer in slot 0, while a shader node is linked directly.
    m_material->setParamN(DIFFUSE_COLOR, &texture);
    m_material->setParamN(DIFFUSE_ROUGHNESS, ownNode);
    m_material->compileMaterial();
    const ShaderNodeBase* base = impl().m_diffuse->getInputNode(kPmColor)->getInputNode(kPmValue0);
    const ShaderNodeBase* image = base->getInputNode(kPmValue0);
    ASSERT_EQ(image->m_type, NODE_IMAGE_TEXTURE);
    EXPECT_EQ(image->getInputPointer(0), &texture);
    EXPECT_EQ(impl().m_diffuse->getInputNode(2), ownNode);

    // The compile above already left code 1 for the missing normal, so without this reset the next
    // check would pass on the old error.
    s_error.clear();
    // 46 is one past the last identifier. Setting it reports an error and changes nothing, whereas
    // reading it further down throws.
    m_material->setParamF(static_cast<MaterialParams>(46), 5.f, 5.f, 5.f, 5.f);
    EXPECT_EQ(s_error.m_code, 1);
    m_material->setParamU(static_cast<MaterialParams>(-1), 1);
    // The refused identifiers must not have added entries.
    EXPECT_EQ(impl().m_params.size(), 46u);
    EXPECT_THROW(impl().getInput(static_cast<MaterialParams>(46)), std::runtime_error);
    EXPECT_THROW(PrincipledMaterial(nullptr, "x"), std::runtime_error);
    m_material.reset(); // before the texture it points at
}

TEST_F(PrincipledTest, DestructionLeavesNoLinksBehind)
{
    set(SSS_WEIGHT, 1.f);
    // The compile attaches the volume root, so the material has both roots in use when it is
    // destroyed.
    m_material->compileMaterial();
    // Another registered material reads the principled roots.
    auto* reader = static_cast<gm::GraphMaterialDesc*>(m_system->createMaterialDesc("reader", nullptr, nullptr, 1.f, 1.f));
    auto* blend = static_cast<ShaderNodeBase*>(m_system->createMaterial("inner", NODE_CLOSURE_DIFFUSE));
    auto* outer = gm::createShaderNode(NODE_BLEND_CLOSURE);
    m_system->pushBack(outer);
    // One input leads into the principled graph and the other to an independent closure, so the
    // checks can tell a targeted clean-up from one that clears everything.
    outer->connectInput(kPmClosure0, m_material->getSurfaceRoot());
    outer->connectInput(kPmClosure1, blend);
    reader->m_surface = outer;
    reader->m_volume = m_material->getVolumeRoot();
    // Kept to compare addresses after the object is gone; it must not be dereferenced from then
    // on.
    gm::GraphMaterialDesc* own = desc();
    const uint64_t descs = m_system->getGraphMaterialDescCount();

    m_material.reset();
    EXPECT_EQ(m_system->getGraphMaterialDescCount(), descs - 1);
    for (const gm::GraphMaterialDesc* d : m_system->m_descs) EXPECT_NE(d, own);
    // Every link into the destroyed graph, from a node or from a description, has to become null,
    // while links between surviving objects stay.
    EXPECT_EQ(outer->getInputNode(kPmClosure0), nullptr);
    EXPECT_EQ(outer->getInputNode(kPmClosure1), blend);
    EXPECT_EQ(reader->m_volume, nullptr);
    EXPECT_EQ(reader->m_surface, outer);
}

TEST_F(PrincipledTest, DescriptionOutlivesItsMaterialSystem)
{
    // The api (and its material system) goes first: the material still
    // releases what it holds without touching freed memory.
    m_material->compileMaterial();
    m_api.reset();
    // The implementation still holds the address of the destroyed api. Setting it to null tells
    // the clean-up that there is no system left to unregister from.
    m_material->getImpl()->m_api = nullptr;
    // Runs the destructor inside the test body; the reset in TearDown then finds an empty pointer
    // and does nothing.
    m_material.reset();
}
