// Light path expression bookkeeping in the host build: event strings of
// typical paths, the matcher's edge cases (invalid start, empty strings, the
// 32-entry cut of split chains), record deposits with their capacity and
// overflow, the per-bounce update's pruning and bound, and the environment
// override sum.
#include "Core/KernelLibrary.h"
#include "Core/LpeParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nexttest::lpe
{
namespace
{
using namespace TarnelNext;

std::string text(const LpePath& p) { return std::string(reinterpret_cast<const char*>(p.m_e), p.m_n); }
std::string text(const LpePathData& p) { return std::string(reinterpret_cast<const char*>(p.m_e)); }

// A compiled expression of the compact syntax ("CD*L").
FiltersAovs filter(const char* lpe)
{
    char translated[MAX_LPE_LENGTH];
    EXPECT_EQ(LpeParser::translate(lpe, translated), LpeParser::Result::Ok);
    Tarnel::Array<State> states;
    FiltersAovs f;
    std::memset(&f, 0, sizeof f);
    f.startIdx = Regex::compile(translated, states, '_');
    f.m_n = int(states.getSize());
    EXPECT_LE(f.m_n, COMPILED_REG_SIZE);
    std::memcpy(f.compiledRegex, states.getPtr(), states.getSize() * sizeof(State));
    return f;
}

float4 closure(u32 type, float v) { return make_float4(v, v, v, float(type)); }

TEST(Lpe, EventStringsOfPaths)
{
    std::vector<LpePathData> records(8);
    int count = 0;
    LpePath p;
    lpePath_clear(&p);
    EXPECT_EQ(text(p), "Cx");
    // Camera straight to light.
    lpePath_accumulate1(&p, 1, make_float4(1, 2, 3, 0), 7u, records.data(), &count, 8);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(text(records[0]), "CxLx");
    EXPECT_EQ(records[0].m_localIdx, 7u);
    EXPECT_EQ(records[0].m_throughputz, 3.f);

    // Diffuse reflection, then (through glass modelled as transparent, no
    // letters) a glossy transmission to a light.
    for (u32 t : {u32(NODE_CLOSURE_DIFFUSE), u32(NODE_CLOSURE_TRANSPARENT)}) ASSERT_TRUE(lpePath_addClosure(&p, t));
    EXPECT_EQ(text(p), "CxRD");
    const float4 fcos[2] = {closure(NODE_CLOSURE_MICROFACET_REFRACTION, 0.5f), make_float4(9, 9, 9, 0)};
    lpePath_accumulate(&p, 1, make_float4(2, 2, 2, 0), fcos, 2, 3u, records.data(), &count, 8);
    ASSERT_EQ(count, 2); // the entry with w = 0 is skipped
    EXPECT_EQ(text(records[1]), "CxRDTGLx");
    EXPECT_EQ(records[1].m_throughputx, 1.f);
    EXPECT_EQ(records[1].m_n, 8);
}

TEST(Lpe, MatcherEdgeCases)
{
    const FiltersAovs f = filter("CD*L");
    const u8 empty[1] = {0};
    const auto s = [](const char* t) { return reinterpret_cast<const u8*>(t); };
    EXPECT_TRUE(match(f.compiledRegex, f.startIdx, s("CxRDRDLx"), false));
    EXPECT_TRUE(match(f.compiledRegex, f.startIdx, s("CxLx"), false));
    EXPECT_FALSE(match(f.compiledRegex, f.startIdx, s("CxRGLx"), false));
    EXPECT_FALSE(match(f.compiledRegex, f.startIdx, s("CxRD"), false));
    EXPECT_TRUE(match(f.compiledRegex, f.startIdx, s("CxRD"), true));
    EXPECT_FALSE(match(f.compiledRegex, f.startIdx, s("CxRG"), true));
    for (bool partial : {false, true})
    {
        EXPECT_FALSE(match(f.compiledRegex, INVALID_IDX, s("CxLx"), partial));
        EXPECT_FALSE(match(f.compiledRegex, INVALID_IDX, empty, partial));
    }
    // The empty string: the start closure holds a terminal (full) or any
    // state (partial).
    EXPECT_FALSE(match(f.compiledRegex, f.startIdx, empty, false));
    EXPECT_TRUE(match(f.compiledRegex, f.startIdx, empty, true));
    Tarnel::Array<State> star;
    const int st = Regex::compile("a*", star, '_');
    EXPECT_TRUE(match(star.getPtr(), st, empty, false));

    // A chain of splits, each with an 'a' exit first and the next split
    // second, ending in 'b': the walk explores second successors first, so a
    // chain deeper than the 32-entry stack is cut before reaching 'b' and
    // before adding any 'a'.
    for (int depth : {20, 40})
    {
        std::vector<State> chain;
        const int a = 0, terminal = 1;
        chain.push_back({'a', terminal, INVALID_IDX, 0});
        chain.push_back({STATE_TERMINAL, terminal, terminal, 0});
        for (int k = 0; k < depth; ++k)
            chain.push_back({STATE_SPLIT, a, int(chain.size()) + 1, 0});
        chain.push_back({'b', terminal, INVALID_IDX, 0});
        EXPECT_EQ(match(chain.data(), 2, s("b"), false), depth == 20) << depth;
        EXPECT_EQ(match(chain.data(), 2, s("a"), false), depth == 20) << depth;
    }
}

TEST(Lpe, DepositsHonourTheCapacity)
{
    LpePath p;
    lpePath_clear(&p);
    std::vector<LpePathData> records(3);
    std::memset(records.data(), 0xab, records.size() * sizeof(LpePathData));
    int count = 0;
    lpePath_accumulate1(&p, 1, make_float4(1, 1, 1, 0), 0u, records.data(), &count, 0);
    EXPECT_EQ(count, 0); // cap 0: the counter is not touched
    EXPECT_EQ(records[0].m_n, 0xab);

    const LpePath five[5] = {p, p, p, p, p};
    lpePath_accumulate1(five, 5, make_float4(1, 1, 1, 0), 4u, records.data(), &count, 2);
    EXPECT_EQ(count, 5); // counts on past the capacity
    EXPECT_EQ(records[1].m_localIdx, 4u);
    EXPECT_EQ(records[2].m_n, 0xab); // dropped

    // Light below FLT_EPSILON deposits nothing.
    lpePath_accumulate1(&p, 1, make_float4(0, 0, 0, 0), 0u, records.data(), &count, 8);
    EXPECT_EQ(count, 5);
}

TEST(Lpe, UpdatePrunesAndBounds)
{
    const FiltersAovs filters[2] = {filter("CD*L"), filter("CG")};
    // 17 surviving candidates keep the first 16 in string-then-closure order.
    std::vector<LpePath> prev(17), next(MAX_LPE_PER_SAMPLE);
    for (size_t j = 0; j < prev.size(); ++j)
    {
        lpePath_clear(&prev[j]);
        prev[j].m_throuputx = float(j + 1);
    }
    const float4 fcos[3] = {closure(NODE_CLOSURE_DIFFUSE, 0.5f), closure(NODE_CLOSURE_MICROFACET, 0.5f),
                            closure(NODE_CLOSURE_MICROFACET_REFRACTION, 1.f)};
    // Only the diffuse reflection can still match CD*L (RD); RG and TG die.
    EXPECT_EQ(lpePath_update(prev.data(), next.data(), 17, 2.f, fcos, 3, 100, filters, 1), 16);
    for (int j = 0; j < 16; ++j)
    {
        EXPECT_EQ(text(next[size_t(j)]), "CxRD");
        EXPECT_EQ(next[size_t(j)].m_throuputx, float(j + 1));
    }
    // The second filter lets RG live too: strings 0..7 with both closures.
    EXPECT_EQ(lpePath_update(prev.data(), next.data(), 17, 2.f, fcos, 3, 100, filters, 2), 16);
    EXPECT_EQ(text(next[1]), "CxRG");
    EXPECT_EQ(next[1].m_throuputx, 1.f);
    EXPECT_EQ(next[2].m_throuputx, 2.f);
    EXPECT_EQ(lpePath_update(prev.data(), next.data(), 17, 2.f, fcos, 3, 0, filters, 2), 0);
    // Light below FLT_EPSILON dies.
    const float4 dark[1] = {closure(NODE_CLOSURE_DIFFUSE, 0.f)};
    EXPECT_EQ(lpePath_update(prev.data(), next.data(), 1, 2.f, dark, 1, 100, filters, 1), 0);

    // 13 scattering events still close as a record; a 14th drops the string.
    LpePath p;
    lpePath_clear(&p);
    LpePath q;
    for (int k = 0; k < 13; ++k)
    {
        ASSERT_EQ(lpePath_update(&p, &q, 1, 1.f, fcos, 1, 100, filters, 1), 1) << k;
        p = q;
    }
    std::vector<LpePathData> records(2);
    int count = 0;
    lpePath_accumulate1(&p, 1, make_float4(1, 1, 1, 0), 0u, records.data(), &count, 2);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(text(records[0]).size(), 30u);
    EXPECT_TRUE(match(filters[0].compiledRegex, filters[0].startIdx, records[0].m_e, false));
    EXPECT_EQ(lpePath_update(&p, &q, 1, 1.f, fcos, 1, 100, filters, 1), 0);
    lpePath_accumulate(&p, 1, make_float4(1, 1, 1, 0), fcos, 1, 0u, records.data(), &count, 2);
    EXPECT_EQ(count, 1);
    for (int k = 0; k < 40; ++k) lpePath_addEvent(&p, 'D');
    EXPECT_EQ(p.m_n, MAX_LPE_STATES - 1); // room for the terminator stays
}

TEST(Lpe, EnvironmentOverrideSum)
{
    const u32 own = 5u;
    const u32 ids[IBL_OVERRIDE_COUNT] = {own, own, 9u, own, own}; // reflection overridden
    const float4 fcos[4] = {closure(NODE_CLOSURE_DIFFUSE, 1.f), closure(NODE_CLOSURE_MICROFACET, 2.f),
                            closure(NODE_CLOSURE_MICROFACET_REFRACTION, 4.f), closure(NODE_CLOSURE_TRANSPARENT, 8.f)};
    struct Case
    {
        int overrideType;
        float sum;
        bool kept[4];
    } cases[] = {{1, 1.f + 4.f + 8.f, {true, false, true, true}},
                 {2, 2.f, {false, true, false, false}},
                 {3, 4.f, {false, false, true, false}},
                 {4, 8.f, {false, false, false, true}}};
    for (const Case& c : cases)
    {
        float4 sum = make_float4(0, 0, 0, 0), out[4];
        lpeSumAndAdd_overrideIBL(ids, c.overrideType, &sum, fcos, 4, make_float4(0.5f, 0.5f, 0.5f, 0.f), out);
        EXPECT_EQ(sum.x, 0.5f * c.sum) << c.overrideType;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].w != 0.f, c.kept[i]) << c.overrideType << " " << i;
    }
}

} // namespace
} // namespace nexttest::lpe
