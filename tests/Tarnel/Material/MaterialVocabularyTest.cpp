// Closure kinds and their classes.
#include "Material/BrdfType.h"
#include "Material/MaterialSystemBase.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tarnel;

namespace
{
// Classes of a closure kind as bits, in the order of the predicates below.
enum : uint32_t
{
    // Bit i belongs to entry i of the predicate list in classesOf, so the two must be reordered
    // together. For example, SPECULAR is 1 << 5 and brdfIsSpecular is entry 5, counting from 0.
    DIFF_REFL = 1 << 0,
    DIFF_REFR = 1 << 1,
    DIFFUSE = 1 << 2,
    SPEC_REFL = 1 << 3,
    SPEC_REFR = 1 << 4,
    SPECULAR = 1 << 5,
    GLOSSY_REFL = 1 << 6,
    GLOSSY_REFR = 1 << 7,
    GLOSSY = 1 << 8,
    TRANSPARENT = 1 << 9,
    REFLECTION = 1 << 10,
    REFRACTION = 1 << 11,
    TRANSMISSION = 1 << 12,
    SINGULAR = 1 << 13,
    EMISSIVE = 1 << 14,
    PASSTHROUGH = 1 << 15,
};

// Asks every predicate about one kind and packs the answers into a mask, so a single comparison
// checks both the classes a kind has and those it must not have. Lambert, kind 1, answers yes to
// entries 0 and 2 and gives 0b101.
uint32_t classesOf(uint32_t t)
{
    bool (*const predicates[])(uint32_t) = {
        gm::brdfIsDiffuseReflection, gm::brdfIsDiffuseRefraction, gm::brdfIsDiffuse,
        gm::brdfIsSpecReflection,    gm::brdfIsSpecRefraction,    gm::brdfIsSpecular,
        gm::brdfIsGlossyReflection,  gm::brdfIsGlossyRefraction,  gm::brdfIsGlossy,
        gm::brdfIsTransparent,       gm::brdfIsReflection,        gm::brdfIsRefraction,
        gm::brdfIsTransmission,      gm::brdfIsSingular,          gm::brdfIsEmissive,
        gm::brdfIsPassthrough};
    uint32_t bits = 0;
    // The bound follows the list, so a new predicate is asked as soon as it is added; it then
    // needs its own bit above and its place in the table.
    for (uint32_t i = 0; i < std::size(predicates); ++i)
        if (predicates[i](t)) bits |= 1u << i;
    return bits;
}
} // namespace

// Expected classes of the 21 closure kinds, in value order (also used by the
// device parity test, which checks the same table without the host-only
// pass-through bit).
extern const uint32_t kBrdfClassTable[21];
// The preceding extern declaration gives the table external linkage; a const at namespace scope
// would otherwise be visible in this source file only. Some rows are easy to misread: the diffuse
// kinds carry neither REFLECTION nor REFRACTION, transparent counts as transmission and singular
// but not as specular, and several named kinds, such as 13, belong to no class.
const uint32_t kBrdfClassTable[21] = {
    0,                                          // 0 default
    DIFF_REFL | DIFFUSE,                        // 1 lambert
    GLOSSY_REFL | GLOSSY | REFLECTION,          // 2 microfacet
    SPEC_REFL | SPECULAR | REFLECTION | SINGULAR, // 3 reflect
    SPEC_REFR | SPECULAR | REFRACTION | TRANSMISSION | SINGULAR, // 4 refract
    EMISSIVE,                                   // 5 emissive
    0,                                          // 6 layered
    0,                                          // 7 fur
    DIFF_REFL | DIFFUSE,                        // 8 oren-nayar
    TRANSPARENT | TRANSMISSION | SINGULAR,      // 9 transparent
    GLOSSY_REFL | GLOSSY | REFLECTION,          // 10 phong
    GLOSSY_REFL | GLOSSY | REFLECTION,          // 11 ward
    0,                                          // 12 ashikhmin
    0,                                          // 13 microfacet ggx
    GLOSSY_REFR | GLOSSY | REFRACTION | TRANSMISSION, // 14 microfacet refraction
    PASSTHROUGH,                                // 15 passthrough
    0,                                          // 16 volume
    DIFF_REFR | DIFFUSE | TRANSMISSION,         // 17 lambert refraction
    GLOSSY_REFL | GLOSSY | REFLECTION,          // 18 anisotropic reflection
    GLOSSY_REFR | GLOSSY | REFRACTION | TRANSMISSION, // 19 anisotropic refraction
    GLOSSY_REFL | GLOSSY | REFLECTION,          // 20 beckmann
};

TEST(BrdfType, PredicateTruthTable)
{
    // The kind is added to the message because the masks alone do not tell which row failed.
    for (uint32_t t = 0; t < 21; ++t) EXPECT_EQ(classesOf(t), kBrdfClassTable[t]) << "closure kind " << t;
    // Values outside the enumeration belong to no class.
    for (uint32_t t : {21u, 255u, 0xFFFFFFFFu}) EXPECT_EQ(classesOf(t), 0u) << t;
}

TEST(BrdfType, ValuesAreSharedWithTheDevice)
{
    // These numbers are a contract with device code, so an enumerator inserted in the middle must
    // fail here. Checking values far apart in each enumeration reveals a shift between them.
    EXPECT_EQ(BRDF_LAMBERT, 1u);
    EXPECT_EQ(BRDF_TRANSPARENT, 9u);
    EXPECT_EQ(BRDF_MICROFACET_GGX, 13u);
    EXPECT_EQ(BRDF_MICROFACET_BECKMANN, 20u);
    EXPECT_EQ(NODE_CLOSURE_DIFFUSE, 255u);
    EXPECT_EQ(NODE_3D_TEXTURE, 1023u);
    EXPECT_EQ(NODE_INPUT_LOOKUP, 1280u);
    EXPECT_EQ(NODE_NULL, 0xFFFFFFFFu);
    EXPECT_EQ(TERNARY_OP, 41u);
    // One more than TERNARY_OP, so an operation added after it changes this count.
    EXPECT_EQ(OP_COUNT, 42u);
    EXPECT_EQ(INPUT_USER_ID, 11u);
}

namespace
{
// The smallest concrete system: every pure operation does nothing.
class BareSystem : public MaterialSystemBase
{
public:
    // Overrides just what must be overridden for the class to be instantiated, so what the test
    // below sees elsewhere comes from the base class.
    BareSystem() : MaterialSystemBase(0) {}
    void pushBack(const Material*, TextureSystemBase*) override {}
    MaterialNode* query(const char*) override { return nullptr; }
    uint32_t indexOf(const void*) const override { return 0xFFFFFFFFu; }
    uint32_t getSizeOfMaterialDesc() const override { return 0; }
    bool hasEmissive(const void*) const override { return false; }
    void evaluateEmissive(const MaterialNode*, int, const float4*, const float4*, const float2*, float4*) override {}
    bool hasVolume(const void*) const override { return false; }
    MaterialNode* createMaterial(const char*, BrdfType) override { return nullptr; }
    void set(MaterialNode*, const char*, const float4&) override {}
    void set(MaterialNode*, const char*, Node*) override {}
    IteratorBase* begin() const override { return nullptr; }
    IteratorBase* end() const override { return nullptr; }
};
} // namespace

TEST(MaterialSystemBase, DefaultsOfTheInterface)
{
    BareSystem s;
    // The defaults are read before the setters run further down; the order matters because both
    // use the same object.
    EXPECT_EQ(s.getType(), 0xFFFF);
    EXPECT_FALSE(s.hasChanged());
    EXPECT_EQ(s.getMaxStackSize(), 32);
    EXPECT_EQ(s.m_stackSize, 0);
    EXPECT_EQ(s.getTempDataSizeInByte(), 0u);
    EXPECT_EQ(s.findUsedBrdfs(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(s.createMaterialDesc("d", nullptr, nullptr, 1.f), nullptr);
    EXPECT_EQ(s.getKernel(nullptr, MaterialSystemBase::BRDF_EVAL, ""), nullptr);
    s.setChanged(true);
    // 64 differs from the default of 32, so the later check cannot pass unless the setter stored
    // it.
    s.setMaxStackSize(64);
    EXPECT_TRUE(s.hasChanged());
    EXPECT_EQ(s.getMaxStackSize(), 64);
    // The output is filled with 9 beforehand. A default that copied or incremented the depths
    // would leave 1 or 2 in x, so finding 9 shows it was not written.
    int4 depths{1, 2, 3, 4}, out{9, 9, 9, 9};
    EXPECT_FALSE(s.incrementMaterialDepth(BRDF_LAMBERT, depths, &out));
    EXPECT_EQ(out.x, 9);
    // Starts with text in it, to show that the default neither appends to the options nor clears
    // them.
    std::string options = "-DX";
    s.appendCompileOptionForShaderExec(options);
    EXPECT_EQ(options, "-DX");
    // The names are looked up by enumerator, so the array and the enumeration must keep the same
    // order.
    EXPECT_STREQ(MaterialSystemBase::kKernelNames[MaterialSystemBase::SHADER_EXECUTE], "ShaderExecuteKernel");
    EXPECT_STREQ(MaterialSystemBase::kKernelNames[MaterialSystemBase::PREPARE_IMPLICIT_CONNECTION],
                 "PrepareImplicitConnectionKernel");
}
