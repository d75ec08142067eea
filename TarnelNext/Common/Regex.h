#pragma once

// The light path expression compiler: a regular expression over event
// letters (one byte per scattering event) becomes a nondeterministic finite
// automaton, a flat array of 16-byte states that host and device matchers
// walk. Thompson's construction: the expression is rewritten into postfix
// form with '_' as the concatenation operator, then the states are built
// from the postfix text with a stack of partial automata.
//
// Operators: '*' '+' '?' (postfix, highest), juxtaposition (concatenation),
// '|' (alternation, lowest), '(' ')' groups, '[' ']' sets (their members
// are alternatives; a parenthesised group inside counts as one member), '.'
// any event. Every other byte is an event symbol, except '_'.
#include <Base/Array.h>

#include <cstdint>
#include <string>

namespace TarnelNext
{
// One automaton state; the layout is shared with the device matcher.
struct State
{
    // An event symbol (its byte value), or STATE_TERMINAL, STATE_SPLIT,
    // STATE_ANY.
    int32_t m_state;
    // The next state; INVALID_IDX while unconnected. A terminal state holds
    // its own index in both successors.
    int32_t m_next0;
    // A split state's second successor; INVALID_IDX otherwise.
    int32_t m_next1;
    int32_t m_padd;
};
static_assert(sizeof(State) == 16, "automaton states are 16-byte device records");

enum : int32_t
{
    STATE_TERMINAL = 256,
    STATE_SPLIT = 257,
    STATE_ANY = 258,
    INVALID_IDX = -1,
};

class Regex
{
public:
    // Open exits a partial automaton can hold (the device matcher's bound).
    static constexpr int kMaxOutputs = 4;
    // Characters the set-expanded text may hold.
    static constexpr size_t kMaxExpandedLength = 511;
    // Groups that may be open at once.
    static constexpr int kMaxGroups = 100;

    // Appends the automaton of text to states and returns the index of its
    // start state. A syntax error (unbalanced parentheses or brackets, an
    // operator with nothing before it, an empty group or alternative, a
    // '_'), more than 100 open groups, a set-expanded text longer than 511
    // characters, a partial automaton with more than 4 open exits, and an
    // empty or null text return 0 and append nothing. c has no effect.
    static int compile(const char* text, Tarnel::Array<State>& states, char c);
};

class RegexImpl
{
public:
    // Sets become groups of alternatives: "[(RT)D]" -> "((RT)|D)". False
    // when the result does not fit kMaxExpandedLength characters.
    static bool expandSets(const char* text, std::string& out);
    // Infix to postfix with concat as the concatenation symbol; false on a
    // syntax error.
    static bool re2post(const char* text, char concat, std::string& out);
    // Appends the states of a postfix text and returns the start index, or
    // 0 (nothing appended) when postfix is null or malformed or a partial
    // automaton would hold more than kMaxOutputs exits.
    static int postfixToNfa(const char* postfix, Tarnel::Array<State>& states, char c);
};
} // namespace TarnelNext
