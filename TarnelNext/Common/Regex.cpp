/*
 * Compiles an expression in three steps: expandSets rewrites sets as groups, re2post reorders the
 * result into postfix, and postfixToNfa builds states from that with a stack of fragments. A
 * fragment's exits stay open until a later operator or the final terminal state connects them. The
 * caller's array is touched only once the automaton is complete, so a refused text leaves it as it
 * was. A returned 0 can also be a real start index when the array was empty; only growth of the
 * array tells the two apart.
 */
#include "Common/Regex.h"

#include <cstring>
#include <new>
#include <vector>

namespace TarnelNext
{
namespace
{
constexpr char kConcat = '_';

// A partial automaton: its entry state and its open exits, (state, which)
// with which 0 for m_next0 and 1 for m_next1.
struct Fragment
{
    int32_t m_start;
    int32_t m_outCount;
    int32_t m_outs[Regex::kMaxOutputs][2];
};

// The states of one compilation, indexed from base (the states already in
// the caller's array), kept apart until the automaton is complete.
class NfaBuilder
{
public:
    explicit NfaBuilder(int32_t base) : m_base(base) {}

    // Returns an index into the caller's final array, not into m_states: with base 10 the first
    // state is 10.
    int32_t add(int32_t symbol, int32_t next0, int32_t next1)
    {
        m_states.push_back({symbol, next0, next1, 0});
        return m_base + static_cast<int32_t>(m_states.size()) - 1;
    }
    int32_t nextIndex() const { return m_base + static_cast<int32_t>(m_states.size()); }
    void connect(const Fragment& f, int32_t target)
    {
        for (int i = 0; i < f.m_outCount; ++i)
        {
            State& s = m_states[static_cast<size_t>(f.m_outs[i][0] - m_base)];
            (f.m_outs[i][1] ? s.m_next1 : s.m_next0) = target;
        }
    }
    const std::vector<State>& states() const { return m_states; }

private:
    int32_t m_base;
    std::vector<State> m_states;
};

Fragment single(int32_t state, int32_t which)
{
    Fragment f{state, 1, {}};
    f.m_outs[0][0] = state;
    f.m_outs[0][1] = which;
    return f;
}

// Appends b's exits to a's; false when they do not fit.
bool appendOuts(Fragment& a, const Fragment& b)
{
    if (a.m_outCount + b.m_outCount > Regex::kMaxOutputs) return false;
    for (int i = 0; i < b.m_outCount; ++i)
    {
        a.m_outs[a.m_outCount][0] = b.m_outs[i][0];
        a.m_outs[a.m_outCount][1] = b.m_outs[i][1];
        ++a.m_outCount;
    }
    return true;
}
} // namespace

// Puts '|' between the members of a set: "[RT]" becomes "(R|T)". depth keeps an inner group
// together, since a bar is written only at depth 0. An unclosed '[' is not detected here; it
// leaves an open '(' that re2post refuses.
bool RegexImpl::expandSets(const char* text, std::string& out)
{
    out.clear();
    bool inSet = false;
    int depth = 0; // groups open inside the current set
    char previous = 0;
    for (const char* p = text; *p; previous = *p++)
    {
        const char ch = *p;
        if (ch == '[')
        {
            if (inSet && previous != '[' && depth == 0) out += '|';
            out += '(';
            inSet = true;
            depth = 0;
        }
        else if (ch == ']')
        {
            out += ')';
            inSet = false;
        }
        else
        {
            // A member other than the first, outside the set's own groups.
            if (inSet && previous != '[' && depth == 0) out += '|';
            // The bar test above runs before depth changes, so the '(' that opens a later member
            // still gets its bar and the ')' that closes it does not.
            if (inSet && ch == '(') ++depth;
            if (inSet && ch == ')') --depth;
            out += ch;
        }
        if (out.size() > Regex::kMaxExpandedLength) return false;
    }
    return true;
}

// natom counts the operands not yet joined at the current level, nalt the alternatives still
// waiting for their '|'. A concatenation is held back until a further atom arrives, so that a
// postfix operator binds to the last atom alone: "ab*" gives "ab*_" and "ab|c" gives "ab_c|".
bool RegexImpl::re2post(const char* text, char concat, std::string& out)
{
    struct Level
    {
        int m_alternatives;
        int m_atoms;
    };
    Level stack[Regex::kMaxGroups];
    int open = 0;
    int natom = 0;
    int nalt = 0;
    out.clear();
    for (const char* p = text; *p; ++p)
    {
        switch (*p)
        {
        case '(':
            if (natom > 1)
            {
                out += concat;
                --natom;
            }
            if (open == Regex::kMaxGroups) return false;
            // Saved after the join above, so at most one outer operand is pending; ')' restores
            // the counts and adds the whole group as one atom.
            stack[open++] = {nalt, natom};
            nalt = natom = 0;
            break;
        case '|':
            if (natom == 0) return false;
            out.append(static_cast<size_t>(natom - 1), concat);
            natom = 0;
            ++nalt;
            break;
        case ')':
            if (open == 0 || natom == 0) return false;
            out.append(static_cast<size_t>(natom - 1), concat);
            out.append(static_cast<size_t>(nalt), '|');
            --open;
            nalt = stack[open].m_alternatives;
            natom = stack[open].m_atoms + 1;
            break;
        case '*':
        case '+':
        case '?':
            if (natom == 0) return false;
            out += *p;
            break;
        default:
            // The concatenation symbol of the postfix form is no event.
            if (*p == concat) return false;
            if (natom > 1)
            {
                out += concat;
                --natom;
            }
            out += *p;
            ++natom;
            break;
        }
    }
    if (open != 0) return false;
    // An empty text has no atom.
    if (natom == 0) return false;
    out.append(static_cast<size_t>(natom - 1), concat);
    out.append(static_cast<size_t>(nalt), '|');
    return true;
}

// Symbols push a fragment and operators pop their operands, so malformed postfix shows as an empty
// stack or as leftovers at the end. For "R*" on an empty array, R is state 0, the split 1 and the
// terminal 2, and the start is 1.
int RegexImpl::postfixToNfa(const char* postfix, Tarnel::Array<State>& states, char)
{
    if (!postfix || !*postfix) return 0;
    NfaBuilder nfa(static_cast<int32_t>(states.getSize()));
    std::vector<Fragment> stack;
    stack.reserve(128);
    auto pop = [&stack](Fragment& f) {
        if (stack.empty()) return false;
        f = stack.back();
        stack.pop_back();
        return true;
    };
    for (const char* p = postfix; *p; ++p)
    {
        Fragment e1, e2, e;
        switch (*p)
        {
        case kConcat:
            if (!pop(e2) || !pop(e1)) return 0;
            nfa.connect(e1, e2.m_start);
            e2.m_start = e1.m_start;
            stack.push_back(e2);
            break;
        case '|':
        {
            if (!pop(e2) || !pop(e1)) return 0;
            Fragment f{nfa.add(STATE_SPLIT, e1.m_start, e2.m_start), 0, {}};
            // Alternatives add up their exits: five single symbols joined by '|' need 5, over the
            // limit of 4, and the text is refused.
            if (!appendOuts(f, e1) || !appendOuts(f, e2)) return 0;
            stack.push_back(f);
            break;
        }
        case '?':
        {
            if (!pop(e)) return 0;
            const int32_t split = nfa.add(STATE_SPLIT, e.m_start, INVALID_IDX);
            Fragment f{split, 0, {}};
            if (!appendOuts(f, e) || !appendOuts(f, single(split, 1))) return 0;
            stack.push_back(f);
            break;
        }
        case '*':
        {
            if (!pop(e)) return 0;
            const int32_t split = nfa.add(STATE_SPLIT, e.m_start, INVALID_IDX);
            nfa.connect(e, split);
            stack.push_back(single(split, 1));
            break;
        }
        case '+':
        {
            if (!pop(e)) return 0;
            const int32_t split = nfa.add(STATE_SPLIT, e.m_start, INVALID_IDX);
            nfa.connect(e, split);
            Fragment f = single(split, 1);
            // Starting at the operand instead of the split forces one pass before the exit can be
            // reached; '*' starts at the split and may skip the operand.
            f.m_start = e.m_start;
            stack.push_back(f);
            break;
        }
        case '.':
        {
            const int32_t s = nfa.add(STATE_ANY, INVALID_IDX, INVALID_IDX);
            stack.push_back(single(s, 0));
            break;
        }
        default:
        {
            // The unsigned cast keeps symbols within 0 to 255, clear of the special values from
            // 256 up; a plain char could be negative.
            const int32_t s = nfa.add(static_cast<unsigned char>(*p), INVALID_IDX, INVALID_IDX);
            stack.push_back(single(s, 0));
            break;
        }
        }
    }
    Fragment e;
    if (!pop(e) || !stack.empty()) return 0;
    // The index is taken before the state is added, because the open exits and the terminal's own
    // successors need it.
    const int32_t terminal = nfa.nextIndex();
    nfa.connect(e, terminal);
    nfa.add(STATE_TERMINAL, terminal, terminal);

    // Complete: hand the states over.
    const uint64_t base = states.getSize();
    const uint64_t count = nfa.states().size();
    if (!states.setSize(base + count)) throw std::bad_alloc();
    std::memcpy(states.getPtr() + base, nfa.states().data(), count * sizeof(State));
    return e.m_start;
}

int Regex::compile(const char* text, Tarnel::Array<State>& states, char c)
{
    if (!text) return 0;
    std::string expanded, postfix;
    if (!RegexImpl::expandSets(text, expanded) || expanded.empty()) return 0;
    if (!RegexImpl::re2post(expanded.c_str(), kConcat, postfix)) return 0;
    return RegexImpl::postfixToNfa(postfix.c_str(), states, c);
}
} // namespace TarnelNext
