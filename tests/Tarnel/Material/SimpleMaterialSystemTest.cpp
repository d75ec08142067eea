// The simple material system: defaults, setters, compiled device records and
// the empty kernels of its device program.
#include "Material/SimpleMaterialSystem/SimpleMaterialSystem.h"

#include "Texture/Texture.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

#include "TarnelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Tarnel;

namespace
{
// Records stand in the order of the system's lists, with the default material and the default
// description at index 0. The first ones a test adds are at index 1.
struct SmsCompiled
{
    Array<MaterialCmp> materials;
    Array<MaterialDescCmp> descs;
};

// Compiles into fresh arrays on each call, so a test can change the system and compile again to
// see the new state.
SmsCompiled smsCompile(const SimpleMaterialSystem& system, const TextureSystemBase* textures = nullptr)
{
    SmsCompiled c;
    system.compile(textures, c.materials, c.descs);
    return c;
}

// The system keeps ownership of the material; tests must not delete the result.
Material* smsMaterial(SimpleMaterialSystem& system, const char* name, BrdfType type)
{
    return static_cast<Material*>(system.createMaterial(name, type));
}

// A description made by hand (the simple system has no creation of its own).
struct SmsSystem : SimpleMaterialSystem
{
    // adopt() hands the new description to the system, which owns it from then on.
    MaterialDesc* desc(const char* name) { return adopt(new MaterialDesc(name)); }
};

// A 2x2 texture with four equal texels. The caller holds a reference and must give it back with
// removeReference().
TextureBase* smsTexture(float alpha)
{
    auto* t = new Texture2DFloat4;
    const std::vector<float4> p(4, float4{0.5f, 0.5f, 0.5f, alpha});
    t->load(p.data(), {2, 2});
    return t;
}
} // namespace

TEST(SimpleMaterialSystem, FreshSystemCompilesDefaultRecords)
{
    SimpleMaterialSystem system;
    ASSERT_EQ(system.getMaterialCount(), 1u);
    ASSERT_EQ(system.getDescCount(), 1u);
    EXPECT_STREQ(system.getMaterialAt(0)->getName(), "SimpleMaterial");
    EXPECT_STREQ(system.getDescAt(0)->getName(), "DefaultMaterialDesc");
    const SmsCompiled c = smsCompile(system);
    ASSERT_EQ(c.materials.getSize(), 1u);
    ASSERT_EQ(c.descs.getSize(), 1u);
    EXPECT_EQ(c.materials[0].m_type, uint32_t(BRDF_LAMBERT));
    EXPECT_EQ(c.materials[0].m_kd.x, 0.5f);
    EXPECT_EQ(c.materials[0].m_kd.w, 0.5f);
    EXPECT_EQ(c.materials[0].m_kdTextureIdx, -1);
    EXPECT_EQ(c.materials[0].m_vol.m_type, uint32_t(MaterialVolume::VOLUME_NONE));
    // Three fields in one word: the add bit at bit 31, a 15-bit weight at its maximum of 32767,
    // and 16 low bits, all set here.
    EXPECT_EQ(c.descs[0].m_w32, 0x80000000u | (32767u << 16) | 0xffffu);
    // Each half names a child, base in the low half and top in the high half. Bit 15 of a half
    // marks a material and the rest is its index, so 0x8000 is material 0.
    EXPECT_EQ(c.descs[0].m_data32, 0x80008000u);
    // An index of refraction of 1 on a scale that ends at 10: 1 / 10 * 65535 = 6553.5, cut to
    // 6553.
    EXPECT_EQ(c.descs[0].m_ior32, (6553u << 16) | 6553u);

    EXPECT_EQ(system.query("anything"), system.getDescAt(0));
    EXPECT_EQ(system.indexOf(system.getDescAt(0)), 0u);
    // A material is not a description, so indexOf() raises engine code 5 instead of returning an
    // index.
    tarneltest::expectEngineCode([&] { system.indexOf(system.getMaterialAt(0)); }, 5);
    EXPECT_EQ(system.getSizeOfMaterialDesc(), 992u);
    EXPECT_EQ(system.getTempDataSizeInByte(), 12u);
}

TEST(SimpleMaterialSystem, DescriptionWeightFollowsItsChildren)
{
    struct Case
    {
        bool base, top;
        uint32_t weight;
        uint32_t data;
    };
    // The weight is the share of the base. With one child missing, the set value is overruled:
    // 32767 if the base is there, 0 if it is not. With both, 0.5 * 32767 = 16383.5 is cut to
    // 16383. A missing child is written as 0x8000.
    const Case cases[] = {
        {true, true, 16383, 0x80018001u}, // weight 0.5 as set
        {true, false, 32767, 0x80008001u},
        {false, true, 0, 0x80018000u},
        {false, false, 0, 0x80008000u},
    };
    for (const Case& k : cases)
    {
        SmsSystem system;
        Material* m = smsMaterial(system, "m", BRDF_LAMBERT);
        MaterialDesc* d = system.desc("d");
        if (k.base) system.set(d, "base", m);
        if (k.top) system.set(d, "top", m);
        system.set(d, "weight", float4{0.5f, 0, 0, 0});
        const SmsCompiled c = smsCompile(system);
        ASSERT_EQ(c.descs.getSize(), 2u);
        // The shift keeps bit 31 too, so the comparison also proves that the add bit is clear.
        EXPECT_EQ(c.descs[1].m_w32 >> 16, k.weight) << k.base << k.top;
        EXPECT_EQ(c.descs[1].m_data32, k.data) << k.base << k.top;
        EXPECT_EQ(c.descs[1].m_ior32, 0u); // "weight" clears both indices
    }
}

TEST(SimpleMaterialSystem, TranslateMapsExponentAndColours)
{
    SimpleMaterialSystem system;
    Material* mirror = smsMaterial(system, "mirror", BRDF_MICROFACET);
    // The setter multiplies by 100. At 98 the compiled material turns into a pure reflection with
    // an exponent of 0, as checked below.
    system.set(mirror, "ns", float4{0.98f, 0, 0, 0}); // stored as 98
    system.set(mirror, "ks", float4{0.1f, 0.2f, 0.3f, 1});
    Material* rough = smsMaterial(system, "rough", BRDF_MICROFACET_GGX);
    system.set(rough, "ns", float4{0.1f, 0, 0, 0}); // 10
    Material* flat = smsMaterial(system, "flat", BRDF_MICROFACET_BECKMANN);
    // A negative exponent compiles to a roughness of 1, the rough end of the scale.
    system.set(flat, "ns", float4{-1.f, 0, 0, 0});
    Material* emitter = smsMaterial(system, "e", BRDF_LAMBERT);
    system.set(emitter, "ka", float4{0.2f, 0.3f, 0.4f, 5.f});
    system.set(emitter, "ke", float4{4, 5, 6, 1});
    Material* reflect = smsMaterial(system, "r", BRDF_REFLECT);
    system.set(reflect, "ks", float4{0.7f, 0.7f, 0.7f, 1});
    system.set(reflect, "kd", float4{0.1f, 0.1f, 0.1f, 1});

    EXPECT_EQ(mirror->m_ns.m_value.w, 98.f);
    // Created as Lambert; setting the emission colours changed the type of the material itself,
    // before any compile.
    EXPECT_EQ(emitter->brdfType(), uint32_t(BRDF_EMISSIVE));
    const SmsCompiled c = smsCompile(system);
    ASSERT_EQ(c.materials.getSize(), 6u);
    EXPECT_EQ(c.materials[1].m_type, uint32_t(BRDF_REFLECT));
    EXPECT_EQ(c.materials[1].m_ns, 0.f);
    EXPECT_EQ(c.materials[1].m_kd.z, 0.3f);
    // Roughness is 1 / ns^1.7. For the stored 10 that is 1 / 50.12, about 0.01995.
    EXPECT_NEAR(c.materials[2].m_ns, 1.f / std::pow(10.f, 1.7f), 1e-6f);
    EXPECT_NEAR(c.materials[2].m_ns, 0.01995f, 1e-5f);
    EXPECT_EQ(c.materials[2].m_type, uint32_t(BRDF_MICROFACET_GGX));
    EXPECT_EQ(c.materials[3].m_ns, 1.f);
    EXPECT_EQ(c.materials[4].m_type, uint32_t(BRDF_EMISSIVE));
    // The record has one colour, m_kd. For an emitter it holds ke, so y is 5 and not the 0.3 of
    // ka.
    EXPECT_EQ(c.materials[4].m_kd.y, 5.f);
    // A reflecting material fills that colour from ks, so the 0.1 set as kd does not appear.
    EXPECT_EQ(c.materials[5].m_kd.x, 0.7f);
}

TEST(SimpleMaterialSystem, SettersByName)
{
    SmsSystem system;
    Material* m = smsMaterial(system, "m", BRDF_REFRACT);
    system.set(m, "d", float4{0.25f, 9, 9, 9});
    system.set(m, "ni", float4{1.5f, 0, 0, 0});
    system.set(m, "params", float4{1, 2, 3, 4});
    // The fraction does not round the type up to 5, and the unknown name on the next line is
    // ignored without an error.
    system.set(m, "brdftype", float4{4.9f, 0, 0, 0});
    system.set(m, "nonsense", float4{7, 7, 7, 7});
    EXPECT_EQ(m->m_d, 0.25f);
    EXPECT_EQ(m->m_ni, 1.5f);
    EXPECT_EQ(m->m_params.w, 4.f);
    EXPECT_EQ(m->brdfType(), uint32_t(BRDF_REFRACT));

    // x is the temperature and y the length of the resulting emission vector, whatever its colour.
    system.set(m, "temperature", float4{6500.f, 3.f, 0, 0});
    const float4 ke = m->m_ke.m_value;
    EXPECT_NEAR(std::sqrt(ke.x * ke.x + ke.y * ke.y + ke.z * ke.z), 3.f, 1e-4f);

    // Textures through the map: kind 0, w of 0 becomes 1; no node is ignored.
    std::unique_ptr<TextureBase, void (*)(TextureBase*)> tex(smsTexture(1.f), [](TextureBase* t) {
        t->removeReference();
    });
    system.set(m, "map_kd", tex.get());
    EXPECT_EQ(m->m_kd.m_kind, int32_t(ParamSlot::KIND_TEXTURE));
    EXPECT_EQ(m->m_kd.m_value.w, 1.f);
    system.set(m, "bump", tex.get());
    EXPECT_EQ(m->m_bump.texture(), tex.get());
    system.set(m, "kd", float4{0.3f, 0.3f, 0.3f, 0.3f}); // the texture stays
    EXPECT_EQ(m->m_kd.m_kind, int32_t(ParamSlot::KIND_TEXTURE));
    // Null does not remove a texture from a slot, whereas null for a link such as "base" does
    // clear it.
    system.set(m, "map_kd", nullptr);
    EXPECT_EQ(m->m_kd.texture(), tex.get());

    // Links, weight texture, clearing a link; volume parameters reach the
    // refracting leaf only.
    Material* other = smsMaterial(system, "o", BRDF_LAMBERT);
    MaterialDesc* inner = system.desc("inner");
    MaterialDesc* root = system.desc("root");
    system.set(inner, "base", m);
    system.set(inner, "top", other);
    system.set(root, "base", inner);
    system.set(root, "top", root); // a description may not hold itself
    EXPECT_FALSE(root->m_baseIsLeaf);
    EXPECT_EQ(root->m_top, nullptr);
    // Type 0 means homogeneous. The value travels from root through inner to both leaves, but it
    // is stored in m, the refracting one, and not in other.
    system.set(root, "voltype", float4{0, 0, 0, 0});
    system.set(root, "sigmas", float4{1, 2, 3, 0});
    EXPECT_EQ(m->m_volume.m_type, uint32_t(MaterialVolume::VOLUME_HOMOGENEOUS));
    EXPECT_EQ(m->m_volume.m_sigmaS.y, 2.f);
    EXPECT_EQ(other->m_volume.m_type, uint32_t(MaterialVolume::VOLUME_NONE));
    // The type of the argument decides: a texture passed as "top" becomes the weight's texture and
    // not a child.
    system.set(root, "top", tex.get());
    EXPECT_EQ(root->m_weight.m_kind, int32_t(ParamSlot::KIND_TEXTURE));
    system.set(root, "base", nullptr);
    EXPECT_EQ(root->m_base, nullptr);
    EXPECT_TRUE(root->m_baseIsLeaf);
    // The name alone switches the mode; the value passed is all zeros.
    system.set(root, "add", float4{});
    EXPECT_EQ(root->m_mode, MaterialDesc::MODE_ADD);
}

TEST(SimpleMaterialSystem, IorCompressionAndCyclicTrees)
{
    EXPECT_EQ(MaterialCmpCodec::compressIor(12.f), 0xffffu);
    EXPECT_EQ(MaterialCmpCodec::decompressIor(0xffffu), 10.f);
    EXPECT_EQ(MaterialCmpCodec::compressIor(-1.f), 0u);
    // NaN fails every ordered comparison, so a plain clamp could let it through, and converting it
    // to an integer is undefined. The result must be 0.
    EXPECT_EQ(MaterialCmpCodec::compressIor(std::nanf("")), 0u);
    EXPECT_EQ(MaterialCmpCodec::compressIor(1.f), 6553u);
    // A weight above 1 never spills into the add bit.
    EXPECT_EQ(MaterialCmpCodec::compressWeight(3.f), 32767u);

    SmsSystem system;
    MaterialDesc* a = system.desc("a");
    MaterialDesc* b = system.desc("b");
    // a and b hold each other. Only a direct self link is refused by set(), so any walk over the
    // tree has to cope with longer cycles.
    system.set(a, "base", b);
    system.set(b, "base", a);
    system.set(a, "sigmas", float4{1, 1, 1, 1}); // the walk ends
    const SmsCompiled c = smsCompile(system);
    // A child that is a description has no 0x8000 bit: a refers to plain index 2 and b to plain
    // index 1.
    EXPECT_EQ(c.descs[1].m_data32 & 0xffffu, 2u);
    EXPECT_EQ(c.descs[2].m_data32 & 0xffffu, 1u);

    // A removed child compiles as not found and is not read.
    Material* m = smsMaterial(system, "m", BRDF_LAMBERT);
    system.set(b, "top", m);
    system.remove(m);
    // 0xffff marks a child that is set but no longer in the system, as opposed to 0x8000 for one
    // that was never set.
    EXPECT_EQ(smsCompile(system).descs[2].m_data32 >> 16, 0xffffu);
}

TEST(SimpleMaterialSystem, IteratorAndClear)
{
    SimpleMaterialSystem system;
    smsMaterial(system, "x", BRDF_LAMBERT);
    std::unique_ptr<MaterialSystemBase::IteratorBase> it(system.begin());
    std::unique_ptr<MaterialSystemBase::IteratorBase> end(system.end());
    std::vector<std::string> names;
    for (; it->isValid(); ++*it) names.push_back((**it)->getName());
    // Materials come before descriptions, each group in order of creation.
    EXPECT_EQ(names, (std::vector<std::string>{"SimpleMaterial", "x", "DefaultMaterialDesc"}));
    EXPECT_FALSE(end->isValid());
    system.clear();
    EXPECT_EQ(system.getMaterialCount() + system.getDescCount(), 0u);
    // clear() removes the defaults as well. In a fresh system an unknown name falls back to the
    // default description; with that gone, query() returns null.
    EXPECT_EQ(system.query("x"), nullptr);
}

namespace
{
// The fixture supplies m_device, which getKernel() needs to build the device program.
class SimpleMaterialKernels : public kvntest::ClFixture
{
};
} // namespace

TEST_F(SimpleMaterialKernels, EveryStageBuildsAndOthersFail)
{
    SimpleMaterialSystem system;
    for (uint32_t t = 0; t < MaterialSystemBase::KERNEL_TYPE_COUNT; ++t)
        EXPECT_NE(system.getKernel(m_device.get(), static_cast<MaterialSystemBase::KernelType>(t), ""), nullptr) << t;
    // The two fives differ in meaning: the first is a kernel type outside the valid range, the
    // last is the engine code expected for it.
    tarneltest::expectEngineCode(
        [&] { system.getKernel(m_device.get(), static_cast<MaterialSystemBase::KernelType>(5), ""); }, 5);
}
