/*
 * Pins down the table of context parameters that the renderer reports: its size, its key order,
 * and the type, default and description of selected entries. The renderer's query and
 * insertContextParameters both add to a map owned by the caller, while contextParameters() gives
 * direct access to the table. Keys are mostly written as raw numbers, so a renumbered constant
 * fails here.
 */
#include <gtest/gtest.h>

#include <bit>

#include <Kaltor.h>

#include "Renderer/ContextParameters.h"
#include "Renderer/Renderer.h"

namespace
{
TEST(ContextParameters, NinetyFourEntriesInKeyOrder)
{
    Tarnel::Renderer renderer;
    ParameterDescMap map;
    renderer.GetContextParametersList(map);
    ASSERT_EQ(map.size(), 94u);
    // The map is sorted by key, so its first and last elements are the lowest and highest keys and
    // bound the whole range.
    EXPECT_EQ(map.begin()->first, KZR_CONTEXT_ITERATIONS);
    EXPECT_EQ(map.rbegin()->first, KZR_CONTEXT_PLUGIN_VERSION);
    for (uint32_t key : {0x168u, 0x169u, 0x16Au})
        EXPECT_EQ(map.count(key), 0u) << std::hex << key;

    // A second query into an empty map must give the same entries, so a call may not use up or
    // alter the table.
    ParameterDescMap again;
    renderer.GetContextParametersList(again);
    ASSERT_EQ(again.size(), map.size());
    for (const auto& [key, desc] : map)
    {
        const ParameterDesc& other = again.at(key);
        EXPECT_EQ(desc.description, other.description);
        EXPECT_EQ(desc.type, other.type);
        // The whole default storage is compared as raw bytes, so bytes that a short type leaves
        // unused must be the same in both maps too.
        EXPECT_EQ(0, std::memcmp(desc.defaultValue, other.defaultValue, sizeof desc.defaultValue));
        EXPECT_EQ(desc.defaultString, other.defaultString);
    }
}

TEST(ContextParameters, ExistingKeyIsKept)
{
    ParameterDescMap map;
    map.emplace(KZR_CONTEXT_ITERATIONS, ParameterDesc("host's own", KZR_PARAMETER_TYPE_FLOAT));
    map.emplace(0x9999u, ParameterDesc("other", KZR_PARAMETER_TYPE_UINT));
    Tarnel::insertContextParameters(map);
    // 94 entries plus the foreign key 0x9999 make 95; the iterations key was there already and is
    // not counted twice.
    EXPECT_EQ(map.size(), 95u);
    EXPECT_EQ(map.at(KZR_CONTEXT_ITERATIONS).description, "host's own");
    EXPECT_EQ(map.at(KZR_CONTEXT_ITERATIONS).type, KZR_PARAMETER_TYPE_FLOAT);
    EXPECT_EQ(map.at(0x9999u).description, "other");
}

TEST(ContextParameters, Entries)
{
    const auto& p = Tarnel::contextParameters();
    EXPECT_EQ(p.at(0x10B).GetDefault<uint32_t>(), 1u);
    EXPECT_EQ(p.at(0x10D).description, "Image filter to use");
    EXPECT_EQ(p.at(0x10D).type, KZR_PARAMETER_TYPE_FLOAT);
    EXPECT_FLOAT_EQ(p.at(0x10D).GetDefault<float>(), 1.0f);
    // These bits are the largest finite float. Comparing the pattern avoids any rounding in a
    // decimal literal.
    EXPECT_EQ(std::bit_cast<uint32_t>(p.at(0x11D).GetDefault<float>()), 0x7F7FFFFFu);
    EXPECT_EQ(p.at(0x11F).GetDefault<uint32_t>(), 1u);
    EXPECT_EQ(p.at(0x126).type, KZR_PARAMETER_TYPE_FLOAT4);
    EXPECT_EQ(p.at(0x127).description, "Name of the GPU index 0 in context. Constant value.");
    // The device name keys do not form one run: index 7 is at 0x12F, index 15 at 0x149, and the
    // CPU sits between them at 0x12B.
    EXPECT_EQ(p.at(0x12F).description, "Name of the GPU index 7 in context. Constant value.");
    EXPECT_EQ(p.at(0x149).description, "Name of the GPU index 15 in context. Constant value.");
    EXPECT_EQ(p.at(0x12B).description, "Name of the CPU in context. Constant value.");
    EXPECT_EQ(p.at(0x131).GetDefault<uint32_t>(), 0xFFFFFFFFu);
    EXPECT_EQ(p.at(0x141).GetDefault<uint32_t>(), static_cast<uint32_t>(KZR_API_VERSION));
    EXPECT_EQ(p.at(0x14A).type, KZR_PARAMETER_TYPE_LONGLONG);
    // Going through uint32_t first widens the build number without sign extension, so the 64-bit
    // default cannot be negative.
    EXPECT_EQ(p.at(0x14A).GetDefault<int64_t>(), static_cast<int64_t>(static_cast<uint32_t>(KZR_VERSION_BUILD)));
    EXPECT_EQ(p.at(0x14D).defaultString, "out=make_float4(1.f,0.f,0.f,0.f);");
    EXPECT_FLOAT_EQ(p.at(0x150).GetDefault<float>(), -1.0f);
    EXPECT_EQ(p.at(0x157).type, static_cast<kzr_parameter_type>(0));
    EXPECT_EQ(p.at(0x157).description,
              "list of allocated ( and not deleted ) kzr_camera in this context - this parameter is in read-only");
    EXPECT_EQ(p.at(0x165).description,
              "list of allocated ( and not deleted ) kzr_lut in this context - this parameter is in read-only");
    EXPECT_EQ(p.at(0x13D).description, "unsingned int 32 render layer mask for shape");
}
} // namespace
