// Light path expressions: the translation of event letters into pairs, the
// compiled automaton against recorded paths, and the refusals of texts that
// do not fit or do not close.
#include "Core/AovInfo.h"
#include "Core/LpeParser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using TarnelNext::AovInfo;
using TarnelNext::LpeParser;

namespace
{
// Reads the buffer up to its first zero even when the text is refused, so translate has to leave a
// terminated string on failure too.
std::string translated(const char* text, LpeParser::Result expected = LpeParser::Result::Ok)
{
    char out[TarnelNext::MAX_LPE_LENGTH];
    EXPECT_EQ(LpeParser::translate(text, out), expected) << text;
    return out;
}

// Follows split states without consuming an event.
void follow(const AovInfo& info, int32_t i, std::set<int32_t>& set)
{
    // The upper bound matters because the table is reached through plain indexing; an exit past
    // the compiled size is dropped here instead of being read.
    if (i < 0 || static_cast<uint64_t>(i) >= info.getCompiledSize() || !set.insert(i).second)
        return;
    const TarnelNext::State& s = info.getCompiled()[i];
    if (s.m_state == TarnelNext::STATE_SPLIT)
    {
        follow(info, s.m_next0, set);
        follow(info, s.m_next1, set);
    }
}

// A path holds two characters for each event, matching the pairs of the translation. The tests
// write x for a half that only a '.' in the expression can match.
bool accepts(const AovInfo& info, const std::string& path)
{
    // An empty table still reports start 0, so it has to be turned away before anything is
    // indexed.
    if (info.getCompiledSize() == 0)
        return false;
    std::set<int32_t> current;
    follow(info, info.getCompiledStart(), current);
    for (char event : path)
    {
        std::set<int32_t> next;
        for (int32_t i : current)
        {
            const TarnelNext::State& s = info.getCompiled()[i];
            if (s.m_state == static_cast<unsigned char>(event) || s.m_state == TarnelNext::STATE_ANY)
                follow(info, s.m_next0, next);
        }
        current = std::move(next);
    }
    for (int32_t i : current)
        if (info.getCompiled()[i].m_state == TarnelNext::STATE_TERMINAL)
            return true;
    return false;
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}
} // namespace

TEST(NextLpeParser, TranslationTable)
{
    // A lone letter fills its own half of a pair and leaves '.' in the other: R gives "(R.)", D
    // gives "(.D)". Inside <> or [] an R followed by D shares one pair, so "[RD]" is a single
    // event and not a choice, while "[RT]" needs two alternatives. In "<RDG>" the pair is full
    // after D, and G opens a new one.
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"CDL", "(C.)(.D)(L.)"},
        {"C<RD>L", "(C.)(RD)(L.)"},
        {"C[RT]L", "(C.)((R.)|(T.))(L.)"},
        {"C.*L", "(C.)(..)*(L.)"},
        {"C[RD]L", "(C.)((RD))(L.)"},
        {"C<RDG>L", "(C.)(RD)(.G)(L.)"},
        {"CVL", "(C.)(..)(L.)"},
        {"CRDL", "(C.)(R.)(.D)(L.)"},
        {"C<VD>L", "(C.)(.D)(L.)"},
        {"C(R|T)L", "(C.)((R.)|(T.))(L.)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translated(c.text), c.expected) << c.text;
}

TEST(NextLpeParser, TextsThatDoNotFitOrDoNotCloseTranslateToNothing)
{
    // 31 letters are 124 characters; 32 would be 128.
    EXPECT_EQ(translated(repeat("D", 31).c_str()).size(), 124u);
    EXPECT_EQ(translated(repeat("D", 32).c_str(), LpeParser::Result::TooLong), "");
    // The source is only 80 characters, but each "[RT]" grows to the 11 of "((R.)|(T.))", 220 in
    // all, so the limit has to be applied to the output.
    EXPECT_EQ(translated(repeat("[RT]", 20).c_str(), LpeParser::Result::TooLong), "");
    // An empty set and a bracket closed by the wrong sign count as unterminated too.
    for (const char* text : {"C<RD", "C[RT", "C<", "C[", "C[R", "<[RT>", "[]"})
        EXPECT_EQ(translated(text, LpeParser::Result::Unterminated), "") << text;
}

TEST(NextAovInfo, CompiledExpressionsMatchRecordedPaths)
{
    AovInfo info;
    info.set(29, "C.*L");
    EXPECT_STREQ(info.getLpe(), "C.*L");
    EXPECT_GT(info.getCompiledSize(), 0u);
    // Traced through "(C.)(..)*(L.)": Cx takes the first pair, RD one round of the loop, and Lx
    // the last pair.
    EXPECT_TRUE(accepts(info, "CxRDLx"));
    EXPECT_TRUE(accepts(info, "CxLx"));
    EXPECT_TRUE(accepts(info, "CxRGTDLx"));
    EXPECT_FALSE(accepts(info, "CxRD"));

    // The same object is set again, so these checks also show that the new table replaces the old
    // one.
    info.set(29, "CDL");
    EXPECT_TRUE(accepts(info, "CxRDLx"));
    EXPECT_FALSE(accepts(info, "CxRGLx"));
    EXPECT_FALSE(accepts(info, "CxLx"));

    info.set(29, "C[RT]L");
    EXPECT_TRUE(accepts(info, "CxTGLx"));
    EXPECT_FALSE(accepts(info, "CxBGLx"));
}

TEST(NextAovInfo, NullMalformedAndOversizedExpressionsLeaveAnEmptyTable)
{
    const std::string long128 = repeat("C", 128);
    const std::string translatesTooLong = repeat("D", 40);
    // ".*" becomes "(..)*", three states: 21 of them and the accepting state
    // are 64 states, 22 are 67.
    const std::string states64 = repeat(".*", 21) + "";
    // Translated, these are 105 and 110 characters, both below the 124 that fit, so only the
    // number of states separates the two cases.
    const std::string states67 = repeat(".*", 22);
    // The two flags differ only for "C(L": it translates, so its text is kept, but the open group
    // is then refused by the expression compiler. The other failures clear the text as well.
    const struct
    {
        const char* text;
        bool compiled;
        bool textKept;
    } cases[] = {
        {nullptr, false, false},
        {long128.c_str(), false, false},
        {translatesTooLong.c_str(), false, false},
        {"C<RD", false, false},
        {"C[RT", false, false},
        {"C(L", false, true},
        {states64.c_str(), true, true},
        {states67.c_str(), false, false},
    };
    for (const auto& c : cases)
    {
        AovInfo info;
        // Gives the second call something to clear; on a fresh object, leftovers of an earlier
        // expression would go unnoticed.
        info.set(29, "CDL");
        info.set(29, c.text);
        // The null case needs its own name, since building a std::string from a null pointer is
        // undefined.
        const std::string name = c.text ? std::string(c.text).substr(0, 20) : "null";
        EXPECT_EQ(info.getId(), 29u) << name;
        EXPECT_EQ(info.getCompiledSize() != 0, c.compiled) << name;
        if (!c.compiled)
        {
            EXPECT_EQ(info.getCompiledStart(), 0) << name;
        }
        else
        {
            // Holds for the one row that compiles; another compiling row would need its own
            // expected size.
            EXPECT_EQ(info.getCompiledSize(), 64u) << name;
        }
        EXPECT_EQ(std::string(info.getLpe()), c.textKept ? std::string(c.text) : std::string()) << name;
        if (!c.textKept)
        {
            // The explicit length carries the string past the first zero, so the whole buffer is
            // checked. A lone zero at the front would still leave "DL" behind it from the first
            // call.
            for (char byte : std::string(info.getLpe(), TarnelNext::MAX_LPE_LENGTH))
                ASSERT_EQ(byte, 0) << name;
        }
    }
}
