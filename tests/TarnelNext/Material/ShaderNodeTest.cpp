// The shader-node catalogue, its registry, connections, MaterialX names, the
// serialized record and the closure classification.
#include "Material/MaterialSystem/BrdfClasses.h"
#include "Material/MaterialSystem/MaterialSystemImpl.h"
#include "ShaderGraphFixture.h"

#include "Sampling/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace shadernodetest
{
using namespace TarnelNext;
using shadergraphtest::ShaderGraph;

// One bit for each of the ten input slots, 0 to 9.
constexpr uint32_t kAll = 0x3FF;
// Sets bits 0 to k, including k itself: upTo(2) is (2 << 2) - 1 = 7, which is slots 0, 1 and 2.
constexpr uint32_t upTo(int k) { return (2u << k) - 1u; }
// allBut(4) is 0x3FF without 0x10, or 0x3EF: slot 4 alone refuses a connection.
constexpr uint32_t allBut(int k) { return kAll & ~(1u << k); }

struct KindRow
{
    uint32_t type;
    const char* typeName;
    // The count from getNConnections(). It may be lower than the number of names: kind 31 names
    // three inputs and counts two, so its roughness can be stored but is not traversed. It may
    // also be higher, as for the bump map, whose third slot has no name.
    int n;
    // Bit i is set when connectable(i) holds. Several masks go beyond the named inputs.
    uint32_t connectable;
    const char* names; // comma-separated, index order
};

// Written out from the catalogue's description, independently of the code's rows.
const KindRow kRows[] = {
    {1, "NODE_ADD_CLOSURE", 2, kAll, "closure0,closure1"},
    {2, "NODE_BLEND_CLOSURE", 5, kAll, "weight,closure0,closure1,transmissioncolor,thickness"},
    {3, "NODE_SELECT_SIDE_CLOSURE", 2, kAll, "closure0,closure1"},
    {5, "MATX_CLOSURE_DIFFUSE", 4, kAll, "weight,color,roughness,normal"},
    {6, "MATX_CLOSURE_DIFFUSE_BTDF", 3, kAll, "weight,color,normal"},
    {7, "MATX_CLOSURE_DIELECTRIC_BRDF", 8, kAll, "weight,tint,ior,roughness,normal,tangent,distribution,base"},
    {8, "MATX_CLOSURE_DIELECTRIC_BTDF", 8, kAll, "weight,tint,ior,roughness,normal,tangent,distribution,interior"},
    {9, "MATX_CLOSURE_CONDUCTOR_BRDF", 7, kAll, "weight,edge_color,reflectivity,roughness,normal,tangent,distribution"},
    {10, "MATX_CLOSURE_GENERALIZED_SCHLICK", 9, kAll,
     "weight,color0,color90,exponent,roughness,normal,tangent,distribution,base"},
    {11, "MATX_CLOSURE_SUBSURFACE_BRDF", 5, kAll, "weight,color,radius,anisotropy,normal"},
    {12, "MATX_CLOSURE_SHEEN_BRDF", 5, kAll, "weight,color,roughness,normal,base"},
    {31, "NODE_CLOSURE_DIFFUSE", 2, upTo(2), "color,n,roughness"},
    {32, "NODE_CLOSURE_DIFFUSE_REFRACTION", 2, upTo(2), "color,n,roughness"},
    {33, "NODE_CLOSURE_DIFFUSE_OREN_NAYAR", 3, upTo(3), "color,n,roughness"},
    {34, "NODE_CLOSURE_MICROFACET", 4, upTo(4), "color,n,ior,roughness"},
    {35, "NODE_CLOSURE_MICROFACET_BECKMANN", 4, upTo(4), "color,n,ior,roughness"},
    {36, "NODE_CLOSURE_MICROFACET_REFRACTION", 4, upTo(4), "color,n,ior,roughness"},
    {37, "NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION", 6, upTo(6), "color,n,ior,roughness,anisotropic,rotation"},
    {38, "NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION", 6, upTo(6), "color,n,ior,roughness,anisotropic,rotation"},
    {39, "NODE_CLOSURE_REFLECTION", 2, upTo(2), "color,n"},
    {40, "NODE_CLOSURE_REFRACTION", 4, upTo(4), "color,n,ior,caustics"},
    {41, "NODE_CLOSURE_TRANSPARENT", 1, upTo(1), "color"},
    {42, "NODE_CLOSURE_PASSTHROUGH", 2, upTo(2), "color"},
    {43, "NODE_CLOSURE_EMISSIVE", 1, upTo(1), "color"},
    {44, "NODE_CLOSURE_WARD", 5, upTo(5), "color,n,roughnessx,roughnessy,rotation"},
    {45, "NODE_CLOSURE_VOLUME", 5, kAll, "sigmas,sigmaa,emission,g,multiscatter"},
    {46, "NODE_CLOSURE_PHONG", 4, upTo(4), "color,n,ior,roughness"},
    {512, "NODE_LERP_VALUE", 3, kAll, "weight,value0,value1"},
    {513, "NODE_ARITHMETIC", 5, allBut(4), "value0,value1,value2,value3,op"},
    {514, "NODE_FRESNEL", 4, kAll, "invec,n,ior,schlickapprox"},
    {515, "NODE_FRESNEL_SCHLICK_REFLECTANCE", 3, kAll, "invec,n,fresnelreflectance"},
    {516, "NODE_NORMAL_MAP", 4, upTo(4), "color,uv,scale,flipxy"},
    {517, "NODE_BUMP_MAP", 3, upTo(3), "color,scale"},
    {518, "NODE_AO_MAP", 2, upTo(2), "radius,side"},
    {519, "NODE_BUFFER_SAMPLER", 2, allBut(0), "node,uv"},
    {520, "NODE_IMAGE_TEXTURE", 2, allBut(0), "node,uv"},
    {521, "NODE_UV_PROCEDURAL", 6, allBut(0), "op,origin,z,x,scale,threshold"},
    {522, "NODE_UV_TRIPLANAR", 5, kAll, "originoffset,z,x,scale,blendweight"},
    {524, "NODE_RGB_TO_HSV", 1, 1, "color"},
    {525, "NODE_HSV_TO_RGB", 1, 1, "color"},
    {767, "NODE_NOISE2D_TEXTURE", 2, kAll, "uv"},
    {768, "NODE_DOT_TEXTURE", 3, kAll, "uv"},
    {769, "NODE_GRADIENT_TEXTURE", 3, kAll, "uv,color0,color1"},
    {770, "NODE_CHECKER_TEXTURE", 1, kAll, "uv"},
    {771, "NODE_VORONOI_TEXTURE", 1, kAll, "uv"},
    {772, "NODE_USER_TEXTURE_0", 5, kAll, "in0,in1,in2,in3,in4"},
    {773, "NODE_USER_TEXTURE_1", 5, kAll, "in0,in1,in2,in3,in4"},
    {774, "NODE_USER_TEXTURE_2", 5, kAll, "in0,in1,in2,in3,in4"},
    {775, "NODE_USER_TEXTURE_3", 5, kAll, "in0,in1,in2,in3,in4"},
    {776, "NODE_CUSTOM_TEXTURE", 10, kAll, "in0,in1,in2,in3,in4,in5"},
    {1024, "NODE_3D_NOISE_TEXTURE", 1, kAll, "uv"},
    {1025, "NODE_3D_CHECKER_TEXTURE", 1, kAll, "uv"},
    {1279, "NODE_CONSTANT_TEXTURE", 4, 0, ""},
    {1280, "NODE_INPUT_LOOKUP", 1, 0, ""},
    {1791, "MATX_UTIL_FRESNEL", 3, kAll, "ior,normal,viewdirection"},
};

// Joins the names up to the last non-empty one. A gap in the middle stays visible as two commas,
// so "a", "", "b" gives "a,,b", and an entry without names gives an empty string because last
// stays at -1.
std::string joinNames(const MaterialParamNames& e)
{
    std::string s;
    int last = -1;
    for (int i = 0; i < 10; ++i)
        if (e.m_names[i][0]) last = i;
    for (int i = 0; i <= last; ++i) s += (i ? "," : "") + std::string(e.m_names[i]);
    return s;
}

// Creates one node of each listed kind through the registry and compares the fresh node with its
// row, so the registry key, the creator and the class must agree on the kind.
TEST(NextShaderNodes, EveryClassAgainstTheCatalogue)
{
    // Guards the table itself: a row lost in editing would otherwise just reduce what is checked.
    ASSERT_EQ(std::size(kRows), 55u);
    for (const KindRow& r : kRows)
    {
        SCOPED_TRACE(r.typeName);
        auto it = MaterialSystemImpl::s_mpMap.find(r.type);
        ASSERT_NE(it, MaterialSystemImpl::s_mpMap.end());
        ASSERT_NE(it->second.m_create, nullptr);
        EXPECT_EQ(joinNames(it->second), r.names);
        // A new node has a reference count of zero, and the test deletes it directly through this
        // pointer.
        std::unique_ptr<ShaderNodeBase> node(it->second.m_create());
        EXPECT_EQ(node->m_shaderNodeType, r.type);
        EXPECT_STREQ(node->getNodeName(), r.typeName);
        EXPECT_EQ(node->getType(), Tarnel::NODE_MATERIAL);
        EXPECT_EQ(node->getRefCount(), 0);
        EXPECT_EQ(node->getName()[0], 0);
        EXPECT_EQ(node->getUserId(), 0u);
        EXPECT_EQ(node->getNConnections(), r.n);
        uint32_t mask = 0;
        // The loop goes past the slots at both ends. If index 10 were connectable it would set bit
        // 10, which is in no expected mask.
        for (int i = -1; i <= 10; ++i)
            if (node->connectable(i)) mask |= 1u << i;
        EXPECT_EQ(mask, r.connectable);
        // Slot 0 of the two sampling nodes holds a texture instead of a node, which is also why
        // their masks leave bit 0 out.
        EXPECT_EQ(node->isTexturePointer(0), r.type == 519 || r.type == 520);
        EXPECT_FALSE(node->isTexturePointer(1));
        // Leaves are the kinds from 1279 up. MATX_UTIL_FRESNEL, at 1791, is one of them although
        // it has three named inputs.
        EXPECT_EQ(node->isLeaf(), r.type > 1278);
        // Slots start empty except the bump map's own constant.
        for (int i = 0; i < 10; ++i)
        {
            if (!(r.type == NODE_BUMP_MAP && i == 2))
            {
                EXPECT_EQ(node->m_inputs[i], 0u) << i;
            }
        }
    }
}

// The 55 rows above and the five markers below make up 60 of the 61 entries.
TEST(NextShaderNodes, RegistryHoldsSixtyOneKinds)
{
    EXPECT_EQ(MaterialSystemImpl::s_mpMap.size(), 61u);
    // Markers are present in the map but have no creator and no names, so finding a kind does not
    // mean that it can be created. Check m_create before calling it.
    for (uint32_t marker : {0u, 4u, 13u, 47u, 511u})
    {
        auto it = MaterialSystemImpl::s_mpMap.find(marker);
        ASSERT_NE(it, MaterialSystemImpl::s_mpMap.end()) << marker;
        EXPECT_EQ(it->second.m_create, nullptr);
        EXPECT_EQ(joinNames(it->second), "");
    }
    // An entry whose key and product differ: its creator returns a constant texture of kind 1279.
    // The row loop expects the two to be equal, so this entry is tested here.
    const MaterialParamNames& texture3d = MaterialSystemImpl::s_mpMap.at(NODE_3D_TEXTURE);
    EXPECT_EQ(joinNames(texture3d), "");
    std::unique_ptr<ShaderNodeBase> node(texture3d.m_create());
    EXPECT_EQ(node->m_shaderNodeType, 1279u);
    EXPECT_STREQ(node->getNodeName(), "NODE_CONSTANT_TEXTURE");
}

// getConnectionIndex() has its own names, which do not always match the registry's list. The
// lookup is case-sensitive and returns -1 for a name it does not know: "base" gives 7 and "Base"
// gives -1. The emissive closure, with its single input, takes even an arbitrary name as slot 0.
TEST(NextShaderNodes, MaterialXInputNames)
{
    const struct
    {
        uint32_t type;
        const char* name;
        int index;
    } rows[] = {
        {MATX_CLOSURE_DIELECTRIC_BRDF, "distribution", -1}, {MATX_CLOSURE_DIELECTRIC_BRDF, "base", 7},
        {MATX_CLOSURE_DIELECTRIC_BRDF, "Base", -1},         {MATX_CLOSURE_DIELECTRIC_BTDF, "interior", -1},
        {MATX_CLOSURE_DIELECTRIC_BTDF, "tangent", 5},       {MATX_CLOSURE_CONDUCTOR_BRDF, "edge_color", 1},
        {MATX_CLOSURE_GENERALIZED_SCHLICK, "base", 8},      {MATX_CLOSURE_GENERALIZED_SCHLICK, "distribution", -1},
        {MATX_CLOSURE_SHEEN_BRDF, "base", 4},               {MATX_CLOSURE_SUBSURFACE_BRDF, "anisotropy", 3},
        {MATX_CLOSURE_DIFFUSE, "normal", 3},                {MATX_CLOSURE_DIFFUSE_BTDF, "roughness", -1},
        {MATX_UTIL_FRESNEL, "viewdirection", 2},            {NODE_CLOSURE_EMISSIVE, "anything", 0},
        {NODE_INPUT_LOOKUP, "texcoord", -1},                {NODE_IMAGE_TEXTURE, "texcoord", 1},
        {NODE_IMAGE_TEXTURE, "file", 0},                    {NODE_CUSTOM_TEXTURE, "normall", 1},
        {NODE_CUSTOM_TEXTURE, "octaves", 2},                {NODE_CUSTOM_TEXTURE, "lacunarity", 3},
        {NODE_CUSTOM_TEXTURE, "diminish", 4},               {NODE_CUSTOM_TEXTURE, "in", 0},
        {NODE_CUSTOM_TEXTURE, "normal", -1},
    };
    for (const auto& r : rows)
    {
        std::unique_ptr<ShaderNodeBase> node(MaterialSystemImpl::s_mpMap.at(r.type).m_create());
        EXPECT_EQ(node->getConnectionIndex(r.name), r.index) << r.type << " " << r.name;
    }
    // The registry's list of the same kind names "distribution" at 6.
    EXPECT_STREQ(MaterialSystemImpl::s_mpMap.at(MATX_CLOSURE_DIELECTRIC_BRDF).m_names[6], "distribution");
}

// Connecting checks the index range and refuses the node itself as its own input, which would be
// the shortest possible cycle. A refused call returns false and leaves the slot as it was.
TEST(NextShaderNodes, ConnectionsRefuseBadIndicesAndSelf)
{
    ShaderGraph g;
    auto* custom = g.make<CustomTexture>();
    auto* c = g.constant(1, 2, 3);
    // Slot 9 is the last one. The custom texture accepts it although its registry names end at
    // slot 5.
    EXPECT_TRUE(custom->connectInput(9, c));
    EXPECT_EQ(custom->getInputNode(9), c);
    EXPECT_FALSE(custom->connectInput(10, c));
    EXPECT_FALSE(custom->connectInput(-1, c));
    EXPECT_FALSE(custom->connectInput(3, custom));
    EXPECT_EQ(custom->getInputNode(3), nullptr);
    EXPECT_STREQ(custom->getNodeName(), "NODE_CUSTOM_TEXTURE");
    // Connecting null is a valid way to clear a slot and reports success.
    EXPECT_TRUE(custom->connectInput(9, nullptr));
    EXPECT_EQ(custom->getInputNode(9), nullptr);
    EXPECT_FALSE(custom->disconnectInput(10));
    // Slot 0 was never connected: disconnecting an empty slot in range succeeds too.
    EXPECT_TRUE(custom->disconnectInput(0));

    // Stored but not traversed: roughness of a diffuse; index 3 of Oren-Nayar.
    auto* diffuse = g.make<ClosureDiffuse>();
    EXPECT_TRUE(diffuse->connectInput(2, c));
    EXPECT_EQ(diffuse->getInputNode(2), c);
    EXPECT_EQ(diffuse->getTraversedInput(2), nullptr);
    auto* oren = g.make<ClosureDiffuseOrenNayar>();
    EXPECT_TRUE(oren->connectInput(2, c));
    // The same slot 2 is traversed here, because this kind counts three connections where the
    // plain diffuse counts two.
    EXPECT_EQ(oren->getTraversedInput(2), c);
    EXPECT_TRUE(oren->connectable(3));
    EXPECT_TRUE(oren->connectInput(3, c));
    EXPECT_EQ(oren->getTraversedInput(3), nullptr);
}

// A bump map makes a constant of zero for its third slot when it is constructed. The slot has no
// name in the registry and is reached by index.
TEST(NextShaderNodes, BumpMapAndIds)
{
    ShaderGraph g;
    auto* bump = g.make<BumpMap>();
    EXPECT_EQ(bump->getInputNode(0), nullptr);
    EXPECT_EQ(bump->getInputNode(1), nullptr);
    const ShaderNodeBase* distance = bump->getInputNode(2);
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->m_shaderNodeType, NODE_CONSTANT_TEXTURE);
    EXPECT_STREQ(distance->getNodeName(), "NODE_CONSTANT_TEXTURE");
    const float4 v = static_cast<const ConstantTexture*>(distance)->getValue();
    EXPECT_EQ(v.x, 0.f);
    EXPECT_EQ(v.y, 0.f);
    EXPECT_EQ(v.z, 0.f);
    EXPECT_EQ(v.w, 0.f);

    auto* a = g.make<Noise2dTexture>();
    auto* b = g.make<Hsv2Rgb>();
    // Ids are handed out in creation order, so these two nodes must be made directly one after the
    // other for the difference to be 1.
    EXPECT_EQ(b->getId(), a->getId() + 1);
}

// The record is the 4-byte kind followed by ten slots of 8 bytes: 4 + 10 * 8 = 84.
TEST(NextShaderNodes, RecordIsEightyFourBytes)
{
    ShaderGraph g;
    auto* c = g.constant(0.5f, -2.f, 3.f, 4.f);
    TarnelTest::MemoryStream s;
    c->serialize(s);
    ASSERT_EQ(s.getSize(), ShaderNodeBase::kRecordSize);
    uint32_t type;
    std::memcpy(&type, s.bytes().data(), 4);
    EXPECT_EQ(type, NODE_CONSTANT_TEXTURE);
    float y;
    // The second component is at byte 12: 4 for the kind plus 8 for slot 0. Each float takes a
    // whole slot and fills its first four bytes.
    std::memcpy(&y, s.bytes().data() + 4 + 8, 4);
    EXPECT_EQ(y, -2.f);
    // Reading keeps the reader's own type and takes the slots.
    auto* other = g.make<Noise2dTexture>();
    // The record's kind is not adopted, so a caller has to create the right class before reading
    // into it.
    other->deserialize(s);
    EXPECT_EQ(other->m_shaderNodeType, NODE_NOISE2D_TEXTURE);
    EXPECT_EQ(other->getInputFloat(1), -2.f);
    // Slot 3 shows that all four components of the constant made the trip, not only the leading
    // ones.
    EXPECT_EQ(other->getInputFloat(3), 4.f);
}

TEST(NextShaderNodes, ClosureClassification)
{
    using F = bool (*)(unsigned);
    // Each class lists the codes it must accept. The broad classes are not plain unions of
    // everything similar: Reflection leaves out the diffuse codes 1 and 8, and Refraction leaves
    // out 17, while Transmission contains 17 and the transparent 9.
    const std::map<std::string, std::pair<F, std::vector<unsigned>>> classes = {
        {"DiffuseReflection", {brdfIsDiffuseReflection, {1, 8}}},
        {"DiffuseRefraction", {brdfIsDiffuseRefraction, {17}}},
        {"Diffuse", {brdfIsDiffuse, {1, 8, 17}}},
        {"SpecReflection", {brdfIsSpecReflection, {3}}},
        {"SpecRefraction", {brdfIsSpecRefraction, {4}}},
        {"Specular", {brdfIsSpecular, {3, 4}}},
        {"GlossyReflection", {brdfIsGlossyReflection, {2, 10, 11, 18, 20}}},
        {"GlossyRefraction", {brdfIsGlossyRefraction, {14, 19}}},
        {"Glossy", {brdfIsGlossy, {2, 10, 11, 14, 18, 19, 20}}},
        {"Transparent", {brdfIsTransparent, {9}}},
        {"Reflection", {brdfIsReflection, {2, 3, 10, 11, 18, 20}}},
        {"Refraction", {brdfIsRefraction, {4, 14, 19}}},
        {"Transmission", {brdfIsTransmission, {4, 9, 14, 17, 19}}},
        {"Singular", {brdfIsSingular, {3, 4, 9}}},
        {"Emissive", {brdfIsEmissive, {5}}},
    };
    // Tries each code from 0 to 21 on each predicate, so a wrong acceptance fails as well as a
    // missing one. Codes such as 0, 6 and 21 are in no list and must be refused everywhere.
    for (const auto& [name, c] : classes)
        for (unsigned code = 0; code <= 21; ++code)
        {
            const bool want = std::find(c.second.begin(), c.second.end(), code) != c.second.end();
            EXPECT_EQ(c.first(code), want) << name << " " << code;
        }
}
} // namespace shadernodetest
