/*
 * Checks the expression compiler from two sides: the exact state tables it writes, and the strings
 * those tables accept. dump turns a table into plain rows for comparison, while accepts walks it
 * one character at a time, with addState passing through the splits. Compiling appends to the
 * caller's array and returns the index of the start state. A refused expression returns 0, which
 * is also a valid start, so the tests tell failure from success by the array's size.
 */
#include "Common/Regex.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using TarnelNext::Regex;
using TarnelNext::RegexImpl;
using TarnelNext::State;
using States = Tarnel::Array<State>;

namespace
{
// X stands for an exit that is not there: a state that consumes a character leaves by m_next0
// alone.
constexpr int32_t T = TarnelNext::STATE_TERMINAL, S = TarnelNext::STATE_SPLIT, X = -1;

std::vector<std::vector<int32_t>> dump(const States& states)
{
    std::vector<std::vector<int32_t>> out;
    for (const State& s : states) out.push_back({s.m_state, s.m_next0, s.m_next1, s.m_padd});
    return out;
}

// Follows split states without consuming an event.
void addState(const States& states, int32_t i, std::set<int32_t>& set)
{
    // Inserting doubles as the visited check, so a loop made only of splits cannot recurse
    // forever. The negative test drops the X exits before they become an index.
    if (i < 0 || !set.insert(i).second) return;
    const State& s = states[static_cast<uint64_t>(i)];
    if (s.m_state == S)
    {
        addState(states, s.m_next0, set);
        addState(states, s.m_next1, set);
    }
}

// Whether the automaton accepts the whole path.
bool accepts(const States& states, int32_t start, const std::string& path)
{
    // Holds every state reachable after the characters read so far. For "CD*L" and the path "CDL":
    // start {0}, after C {1, 2, 3}, after D {1, 2, 3} again, after L {4}, which is terminal.
    std::set<int32_t> current;
    addState(states, start, current);
    for (char event : path)
    {
        std::set<int32_t> next;
        for (int32_t i : current)
        {
            const State& s = states[static_cast<uint64_t>(i)];
            // Without the cast, a character above 127 would be negative where char is signed and
            // would not equal its state code.
            if (s.m_state == static_cast<unsigned char>(event) || s.m_state == TarnelNext::STATE_ANY)
                addState(states, s.m_next0, next);
        }
        current = std::move(next);
    }
    // Terminal states count only once the path is used up, so a match of just a prefix is no
    // acceptance: "a|b|c|d" rejects "ab".
    for (int32_t i : current)
        if (states[static_cast<uint64_t>(i)].m_state == T) return true;
    return false;
}
} // namespace

TEST(NextRegex, GoldenAutomata)
{
    // Rows are {m_state, m_next0, m_next1, m_padd}. States stand in postfix order with the
    // terminal last, so an operator's split follows its operands: "a|b" starts at its split, 2,
    // and "a?" at 1. ".+" starts at its operand, 0, because that has to match once before the
    // split is reached.
    const struct
    {
        const char* text;
        int start;
        std::vector<std::vector<int32_t>> states;
    } cases[] = {
        {"a", 0, {{'a', 1, X, 0}, {T, 1, 1, 0}}},
        {"CD*L", 0, {{'C', 2, X, 0}, {'D', 2, X, 0}, {S, 1, 3, 0}, {'L', 4, X, 0}, {T, 4, 4, 0}}},
        {"a|b", 2, {{'a', 3, X, 0}, {'b', 3, X, 0}, {S, 0, 1, 0}, {T, 3, 3, 0}}},
        {"[RT]", 2, {{'R', 3, X, 0}, {'T', 3, X, 0}, {S, 0, 1, 0}, {T, 3, 3, 0}}},
        {"(R|T)", 2, {{'R', 3, X, 0}, {'T', 3, X, 0}, {S, 0, 1, 0}, {T, 3, 3, 0}}},
        // Both exits of "a?", a's m_next0 and the split's m_next1, reach the end.
        {"a?", 1, {{'a', 2, X, 0}, {S, 0, 2, 0}, {T, 2, 2, 0}}},
        {".+", 0, {{TarnelNext::STATE_ANY, 1, X, 0}, {S, 0, 2, 0}, {T, 2, 2, 0}}},
    };
    for (const auto& c : cases)
    {
        States states;
        EXPECT_EQ(Regex::compile(c.text, states, '_'), c.start) << c.text;
        EXPECT_EQ(dump(states), c.states) << c.text;
    }
}

TEST(NextRegex, SetsExpandIntoGroupsOfAlternatives)
{
    const struct
    {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"[RT]", "(R|T)"}, {"[(RT)D]", "((RT)|D)"}, {"[D(RT)]", "(D|(RT))"}, {"C[RT]*L", "C(R|T)*L"},
        {"(a[RT])", "(a(R|T))"}, {"abc", "abc"},
    };
    for (const auto& c : cases)
    {
        std::string out;
        ASSERT_TRUE(RegexImpl::expandSets(c.text, out)) << c.text;
        EXPECT_EQ(out, c.expanded);
    }
    std::string postfix;
    // The '_' is the concatenation operator, written after its two operands: C, then D*, join as
    // "CD*_", and L joins that as "L_". Since it is an operator, the failure cases below refuse it
    // in the text itself.
    ASSERT_TRUE(RegexImpl::re2post("CD*L", '_', postfix));
    EXPECT_EQ(postfix, "CD*_L_");
}

TEST(NextRegex, AutomataAcceptTheirPaths)
{
    const struct
    {
        const char* text;
        std::vector<std::string> accepted, rejected;
    } cases[] = {
        {".*L", {"L", "CL", "CRTDL", "LL"}, {"", "C", "LC"}},
        {"C[RT]+D?L", {"CRL", "CTRDL", "CTTL"}, {"CL", "CDL", "CRDDL", "RL"}},
        {"C(D|G)*L", {"CL", "CDGDL"}, {"CRL", "CD"}},
        {"a|b|c|d", {"a", "d"}, {"ab", ""}},
    };
    for (const auto& c : cases)
    {
        States states;
        const int start = Regex::compile(c.text, states, '_');
        // Has to stop the test here, because accepts indexes the array with no bounds check and
        // would read an empty one.
        ASSERT_FALSE(states.isEmpty()) << c.text;
        for (const std::string& p : c.accepted) EXPECT_TRUE(accepts(states, start, p)) << c.text << " " << p;
        for (const std::string& p : c.rejected) EXPECT_FALSE(accepts(states, start, p)) << c.text << " " << p;
    }
}

TEST(NextRegex, MalformedExpressionsFailWithoutStates)
{
    // One group deeper than the limit; the hundred levels near the end of this test still compile.
    const std::string deep(101, '(');
    const std::string long1(512, 'a');
    const std::string longSet = "[" + std::string(300, 'a') + "]"; // 599 characters once expanded
    // On the exit limit: "a|b|c|d" compiles with four open exits, while "(a|b|c|d)?" adds the
    // split's own exit and makes five. "[abcde]" expands to five alternatives and fails the same
    // way.
    const std::vector<std::string> cases = {
        "(a", "a)", "*a", "a||b", "()", "", "|a", "a|", "[RT", "a__b", "a_",
        // More than four open exits in one partial automaton.
        "a|b|c|d|e", "(a|b|c|d)?", "[abcde]",
        deep + "a" + std::string(101, ')'), long1, longSet,
    };
    for (const std::string& text : cases)
    {
        States states;
        EXPECT_EQ(Regex::compile(text.c_str(), states, '_'), 0) << text;
        EXPECT_TRUE(states.isEmpty()) << text;
    }
    States states;
    EXPECT_EQ(Regex::compile(nullptr, states, '_'), 0);
    // The longest text that fits, and an expression at the group limit, compile.
    EXPECT_EQ(Regex::compile(std::string(511, 'a').c_str(), states, '_'), 0);
    // 511 letters and the terminal. The count also shows that the null call before it added
    // nothing, as both use the same array.
    EXPECT_EQ(states.getSize(), 512u);
    States nested;
    const std::string hundred = std::string(100, '(') + "a" + std::string(100, ')');
    Regex::compile(hundred.c_str(), nested, '_');
    // Groups leave no states behind: only the letter and the terminal remain.
    EXPECT_EQ(nested.getSize(), 2u);
}

TEST(NextRegex, StatesAppendAfterThoseAlreadyThere)
{
    States states;
    ASSERT_EQ(Regex::compile("a", states, '_'), 0);
    // The indices are absolute: two states are already there, so the split with local index 2
    // lands at 4, and x and y lead to 5 instead of 3.
    EXPECT_EQ(Regex::compile("x|y", states, '_'), 4);
    EXPECT_EQ(dump(states), (std::vector<std::vector<int32_t>>{
                                {'a', 1, X, 0}, {T, 1, 1, 0}, {'x', 5, X, 0}, {'y', 5, X, 0}, {S, 2, 3, 0}, {T, 5, 5, 0}}));
    // A failure must leave earlier expressions in the array intact, so the size stays at 6.
    EXPECT_EQ(Regex::compile("(", states, '_'), 0);
    EXPECT_EQ(states.getSize(), 6u);
}
