// The shader-node name tables: the names the scene stream and the compile
// options use map both ways, and a node is re-created from its name.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Notify/PointerTranslator.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

using namespace Tarnel;

namespace
{
// The named node types, in table order.
const std::pair<uint32_t, const char*> kGntNamedTypes[] = {
    {0x0, "NODE_ROOT"},
    {0x1, "NODE_ADD_CLOSURE"},
    {0x2, "NODE_BLEND_CLOSURE"},
    {0x3, "NODE_SELECT_SIDE_CLOSURE"},
    {0x4, "NODE_CLOSURE_OPS_END"},
    {0xFF, "NODE_CLOSURE_DIFFUSE"},
    {0x100, "NODE_CLOSURE_DIFFUSE_REFRACTION"},
    {0x101, "NODE_CLOSURE_DIFFUSE_OREN_NAYAR"},
    {0x102, "NODE_CLOSURE_MICROFACET"},
    {0x103, "NODE_CLOSURE_MICROFACET_BECKMANN"},
    {0x104, "NODE_CLOSURE_MICROFACET_REFRACTION"},
    {0x105, "NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION"},
    {0x106, "NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION"},
    {0x10E, "NODE_CLOSURE_PHONG"},
    {0x107, "NODE_CLOSURE_REFLECTION"},
    {0x108, "NODE_CLOSURE_REFRACTION"},
    {0x109, "NODE_CLOSURE_TRANSPARENT"},
    {0x10A, "NODE_CLOSURE_PASSTHROUGH"},
    {0x10B, "NODE_CLOSURE_EMISSIVE"},
    {0x10C, "NODE_CLOSURE_WARD"},
    {0x10D, "NODE_CLOSURE_VOLUME"},
    {0x10F, "NODE_CLOSURE_END"},
    {0x4FF, "NODE_CONSTANT_TEXTURE"},
    {0x500, "NODE_INPUT_LOOKUP"},
    {0x1FF, "NODE_RGB2LUM"},
    {0x200, "NODE_LERP_VALUE"},
    {0x201, "NODE_ARITHMETIC"},
    {0x202, "NODE_FRESNEL"},
    {0x203, "NODE_FRESNEL_SCHLICK_REFLECTANCE"},
    {0x204, "NODE_NORMAL_MAP"},
    {0x205, "NODE_BUMP_MAP"},
    {0x206, "NODE_AO_MAP"},
    {0x207, "NODE_BUFFER_SAMPLER"},
    {0x208, "NODE_IMAGE_TEXTURE"},
    {0x209, "NODE_UV_PROCEDURAL"},
    {0x20A, "NODE_UV_TRIPLANAR"},
    {0x2FF, "NODE_NOISE2D_TEXTURE"},
    {0x300, "NODE_DOT_TEXTURE"},
    {0x301, "NODE_GRADIENT_TEXTURE"},
    {0x302, "NODE_CHECKER_TEXTURE"},
    {0x303, "NODE_VORONOI_TEXTURE"},
    {0x3FF, "NODE_3D_TEXTURE"},
    {0x400, "NODE_3D_NOISE_TEXTURE"},
    {0x401, "NODE_3D_CHECKER_TEXTURE"},
};

// Types that have node classes, and so must survive the stream too.
const std::pair<uint32_t, const char*> kGntClassTypes[] = {
    {0x20B, "NODE_TRANSFORM"},      {0x20C, "NODE_RGB_TO_HSV"},     {0x20D, "NODE_HSV_TO_RGB"},
    {0x304, "NODE_USER_TEXTURE_0"}, {0x305, "NODE_USER_TEXTURE_1"}, {0x306, "NODE_USER_TEXTURE_2"},
    {0x307, "NODE_USER_TEXTURE_3"},
};
} // namespace

// Both expected lists are checked row by row in each direction. The size comparison afterwards
// catches entries that the lists don't know, so a newly named type needs a row here too.
TEST(GraphNameTables, NamesAndTypesMapBothWays)
{
    // The array length is a compile-time constant, so adding or dropping a row without changing 44
    // stops the build.
    static_assert(std::size(kGntNamedTypes) == 44);
    const auto& byType = GraphMaterialSystem::s_nodeTable;
    const auto& byName = GraphMaterialSystem::s_nameToNodeType;
    // Being a set, this holds a type once even if two rows repeat it, so its size is the number of
    // distinct types.
    std::set<uint32_t> expected;
    // Generic because the two arrays differ in length and therefore in type. A failed ASSERT
    // returns from this lambda only, so the second list is still checked.
    auto check = [&](const auto& rows) {
        for (const auto& [type, name] : rows)
        {
            SCOPED_TRACE(name);
            // The count is asserted first because at() throws for an absent key.
            ASSERT_EQ(byType.count(type), 1u);
            EXPECT_EQ(byType.at(type), name);
            ASSERT_EQ(byName.count(name), 1u);
            EXPECT_EQ(byName.at(name), type);
            expected.insert(type);
        }
    };
    check(kGntNamedTypes);
    check(kGntClassTypes);
    // Nothing else is named, and the two tables are inverses.
    EXPECT_EQ(byType.size(), expected.size());
    EXPECT_EQ(byName.size(), expected.size());
    for (const auto& [type, name] : byType)
        EXPECT_EQ(byName.at(name), type) << name;
}

TEST(GraphNameTables, TriplanarNodeIsWrittenAndReadBackByName)
{
    GraphMaterialSystem::initialize();
    GraphMaterialSystem writer;
    auto make = [&](uint32_t type) {
        // The creator table is keyed by int, hence the cast.
        gm::ShaderNodeBase* node = GraphMaterialSystem::s_mpMap.at(static_cast<int>(type)).m_create();
        writer.pushBack(node); // the system takes over the creating reference
        return node;
    };
    // Creation order matters: the triplanar node is pushed just before the constant, so it is the
    // last but one node in the system.
    gm::ShaderNodeBase* triplanar = make(NODE_UV_TRIPLANAR);
    gm::ShaderNodeBase* scale = make(NODE_CONSTANT_TEXTURE);
    // 2.5 has an exact float representation, so the value read back can be compared with plain
    // equality.
    scale->setInputFloat(0, 2.5f);
    ASSERT_TRUE(triplanar->connectInput(3, scale));
    // Taken after both additions, this includes the nodes every new system starts with: 2 default
    // nodes plus 2 made here give 4.
    const uint64_t written = writer.getMaterialNodeSize();

    TarnelTest::MemoryStream bytes;
    writer.serialize(bytes);
    GraphMaterialSystem reader;
    // The reader has default nodes of its own and the stream's nodes are appended to them. With 2
    // own and 4 written, 6 are expected and the triplanar node is at index 4.
    const uint64_t own = reader.getMaterialNodeSize();
    PointerTranslator translator;
    reader.deserialize(bytes, &translator, 13);
    // Input links are inspected only after this call, which takes the same translator that
    // deserialize was given.
    reader.fixPointer(&translator);

    ASSERT_EQ(reader.getMaterialNodeSize(), own + written);
    const gm::ShaderNodeBase* readTriplanar = reader.m_nodes[own + written - 2];
    EXPECT_EQ(readTriplanar->m_type, NODE_UV_TRIPLANAR);
    EXPECT_STREQ(readTriplanar->getNodeName(), "NODE_UV_TRIPLANAR");
    // Slot 3 was the connected one, so this follows the link to the reader's own copy of the
    // constant.
    const gm::ShaderNodeBase* readScale = readTriplanar->getInputNode(3);
    ASSERT_NE(readScale, nullptr);
    EXPECT_EQ(readScale->m_type, NODE_CONSTANT_TEXTURE);
    EXPECT_EQ(readScale->getInputFloat(0), 2.5f);
}
