// The context parameter list: keys, types, default bytes and texts, and the
// insertion rules.
#include "Core/KzrPlugin/ContextParameters.h"
#include "Core/KzrPlugin/RendererNext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

namespace nexttest
{
namespace
{
using RendererTarnelNext::contextParameters;

// The size and the per-key counts together pin the exact key set. No renderer is made, since
// contextParameters() is a free function that hands back the finished table.
TEST(ContextParameters, KeysAndTypes)
{
    const auto& table = contextParameters();
    ASSERT_EQ(table.size(), 114u);
    // 0x10B to 0x17D spans 115 keys. With 0x16A left out that gives 114, the size asserted above,
    // so the table can hold no key outside this range.
    for (uint32_t key = 0x10B; key <= 0x17D; ++key)
        EXPECT_EQ(table.count(key), key == 0x16A ? 0u : 1u) << std::hex << key;

    // Types by key range: uint 8, float 1, float4 4, string 6, int64 10, pointer 0.
    size_t counts[11] = {};
    // The type code is used directly as the index, which is why the array has the eleven slots 0
    // to 10.
    for (const auto& [key, d] : table)
        ++counts[d.type];
    EXPECT_EQ(counts[0], 17u);
    EXPECT_EQ(counts[4], 1u);
    EXPECT_EQ(counts[6], 29u);
    EXPECT_EQ(counts[10], 1u);
    // Floats and uints are pinned by their sum, not one by one. 17 + 1 + 29 + 1 + 66 = 114
    // accounts for the whole table, so no entry has a type outside these five.
    EXPECT_EQ(counts[1] + counts[8], 66u);
}

TEST(ContextParameters, DefaultsAndTexts)
{
    const auto& t = contextParameters();
    struct UintRow
    {
        uint32_t key;
        uint32_t value;
    };
    // The first row names its type so that the element type of the list can be deduced; the bare
    // braces after it convert to that type.
    for (const UintRow& r : {UintRow{0x10B, 1}, {0x11E, 0}, {0x11F, 1}, {0x131, 0xFFFFFFFFu}, {0x13D, 0xFFFFFFFFu},
                             {0x136, 128}, {0x13B, 4095}, {0x141, 0x200107}, {0x16C, 4}, {0x17D, 1}})
    {
        EXPECT_EQ(t.at(r.key).type, KZR_PARAMETER_TYPE_UINT) << std::hex << r.key;
        EXPECT_EQ(t.at(r.key).GetDefault<uint32_t>(), r.value) << std::hex << r.key;
    }
    struct FloatRow
    {
        uint32_t key;
        float value;
    };
    for (const FloatRow& r : {FloatRow{0x10F, 1.5f}, {0x116, 0.001f}, {0x11C, 0.0001f}, {0x11D, FLT_MAX},
                              {0x156, 2048.0f}})
    {
        EXPECT_EQ(t.at(r.key).type, KZR_PARAMETER_TYPE_FLOAT) << std::hex << r.key;
        EXPECT_EQ(t.at(r.key).GetDefault<float>(), r.value) << std::hex << r.key;
    }
    const unsigned char zeros[16] = {};
    // The raw bytes are compared, so a negative zero in a float would fail here although it equals
    // 0.0f.
    EXPECT_EQ(std::memcmp(t.at(0x126).defaultValue, zeros, 16), 0);
    EXPECT_EQ(std::memcmp(t.at(0x157).defaultValue, zeros, 8), 0);
    // The shift looks at the upper 32 bits, which hold the same number that key 0x141 has as its
    // uint default. The lower half is not checked.
    EXPECT_EQ(t.at(0x14A).GetDefault<int64_t>() >> 32, 0x200107);

    for (uint32_t key : {0x10Du, 0x10Eu, 0x10Fu, 0x110u, 0x111u, 0x112u})
        EXPECT_EQ(t.at(key).description, "Filter radius");
    for (uint32_t key : {0x11Bu, 0x138u, 0x139u, 0x13Bu, 0x13Cu})
        EXPECT_EQ(t.at(key).description, "Ray trace depth");
    // The index cannot be computed from the key by a fixed offset: 0x12A is index 3 and index 4 is
    // 0x12C, two keys further on.
    EXPECT_EQ(t.at(0x12A).description, "Name of the GPU index 3 in context. Constant value.");
    EXPECT_EQ(t.at(0x12C).description, "Name of the GPU index 4 in context. Constant value.");
    EXPECT_EQ(t.at(0x149).description, "Name of the GPU index 15 in context. Constant value.");
    EXPECT_EQ(t.at(0x157).description,
              "list of allocated ( and not deleted ) kzr_camera in this context - this parameter is in read-only");
    EXPECT_EQ(t.at(0x165).description,
              "list of allocated ( and not deleted ) kzr_lut in this context - this parameter is in read-only");
    EXPECT_EQ(t.at(0x14C).defaultString, "out=make_float4(sin(_uv.x*PI)*sin(_uv.y*PI),0.0f,0.f,0.f);");
    EXPECT_EQ(t.at(0x14F).defaultString, "out=make_float4(0.f,0.f,1.f,0.f);");

    size_t constants = 0;
    size_t readOnly = 0;
    for (const auto& [key, d] : t)
    {
        const std::string& text = d.description;
        // The suffix has 15 characters. The length test must come first, because size() - 15 is
        // unsigned and would wrap for a shorter text, and compare would then throw. Each bool adds
        // 0 or 1 to the count.
        constants += text.size() >= 15 && text.compare(text.size() - 15, 15, "Constant value.") == 0;
        readOnly += text.find("this parameter is in read-only") != std::string::npos;
    }
    EXPECT_EQ(constants, 22u);
    EXPECT_EQ(readOnly, 15u);
}

TEST(ContextParameters, InsertionKeepsWhatTheMapHolds)
{
    RendererTarnelNext::RendererNext renderer;
    ParameterDescMap map;
    ParameterDesc mine("mine", KZR_PARAMETER_TYPE_FLOAT);
    mine.SetDefault(7.0f);
    map.emplace(0x10B, mine);
    map.emplace(0x9999, mine);
    renderer.GetContextParametersList(map);
    // 0x10B is one of the 114 keys and 0x9999 is not, so the result is 114 + 1. The entry at 0x10B
    // stays a float named "mine" although the table has a uint with default 1 there.
    ASSERT_EQ(map.size(), 115u);
    EXPECT_EQ(map.at(0x10B).description, "mine");
    EXPECT_EQ(map.at(0x10B).GetDefault<float>(), 7.0f);
    EXPECT_EQ(map.at(0x9999).description, "mine");

    // A copy is taken because the next call fills the same map. Filling it a second time must add
    // nothing and leave each entry as it was.
    const ParameterDescMap first = map;
    renderer.GetContextParametersList(map);
    ASSERT_EQ(map.size(), first.size());
    for (const auto& [key, d] : first)
    {
        EXPECT_EQ(map.at(key).description, d.description);
        EXPECT_EQ(map.at(key).type, d.type);
        EXPECT_EQ(std::memcmp(map.at(key).defaultValue, d.defaultValue, 16), 0);
        EXPECT_EQ(map.at(key).defaultString, d.defaultString);
    }
}
} // namespace
} // namespace nexttest
