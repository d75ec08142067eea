/*
 * Translates an expression in one pass from left to right: translate drives parseOne token by
 * token, and parseOne calls itself for the contents of groups. All output goes through emit, which
 * enforces the buffer limit. The first failure sticks in m_result, after which emit writes nothing
 * and parseOne jumps to the terminator, so every loop ends.
 */
#include "Core/LpeParser.h"

#include <cstring>

namespace TarnelNext
{
LpeParser::LpeParser(char* buffer)
    : m_slots{{'B', 0}, {'C', 0}, {'E', 0}, {'L', 0}, {'R', 0}, {'T', 0}, {'D', 1}, {'G', 1}}
    , m_buffer(buffer)
    , m_cursor(buffer)
{
}

LpeParser::Result LpeParser::translate(const char* text, char (&out)[MAX_LPE_LENGTH])
{
    // emit writes no terminator of its own; the zero fill supplies it.
    std::memset(out, 0, sizeof out);
    if (!text)
        return Result::Ok;
    LpeParser parser(out);
    for (const char* p = text; *p;)
        p = parser.parseOne(p);
    if (parser.m_result != Result::Ok)
        std::memset(out, 0, sizeof out);
    return parser.m_result;
}

// A plain letter costs four characters, so 31 letters (124) fit and a 32nd ends in TooLong.
void LpeParser::emit(char c)
{
    if (m_result != Result::Ok)
        return;
    // One byte stays for the terminator.
    if (m_cursor - m_buffer >= MAX_LPE_LENGTH - 1)
    {
        m_result = Result::TooLong;
        return;
    }
    *m_cursor++ = c;
}

int LpeParser::slotOf(char c) const
{
    const auto it = m_slots.find(c);
    return it == m_slots.end() ? -1 : it->second;
}

const char* LpeParser::fail(Result result, const char* p)
{
    // The first cause is kept: a group cut short by TooLong also arrives here, and must not be
    // reported as Unterminated.
    if (m_result == Result::Ok)
        m_result = result;
    return p + std::strlen(p);
}

const char* LpeParser::parseOne(const char* p)
{
    if (m_result != Result::Ok)
        return p + std::strlen(p);
    const char c = *p;
    switch (c)
    {
    case '\0': return p;
    case '<':
    {
        m_inGroup = true;
        ++p;
        while (*p != '>')
        {
            if (!*p || m_result != Result::Ok)
                return fail(Result::Unterminated, p);
            p = parseOne(p);
        }
        m_inGroup = false;
        return p + 1;
    }
    case '[':
    {
        m_inGroup = true;
        emit('(');
        ++p;
        if (!*p)
            return fail(Result::Unterminated, p);
        p = parseOne(p);
        while (*p != ']')
        {
            if (!*p || m_result != Result::Ok)
                return fail(Result::Unterminated, p);
            emit('|');
            p = parseOne(p);
        }
        emit(')');
        m_inGroup = false;
        return p + 1;
    }
    case '(':
    case ')':
    case '|':
    case '*': emit(c); return p + 1;
    case '.':
        for (char e : {'(', '.', '.', ')'})
            emit(e);
        return p + 1;
    default: break;
    }

    // An event letter: one (type, scattering) pair.
    char pair[2] = {0, 0};
    const int slot = slotOf(c);
    if (slot >= 0)
        pair[slot] = c;
    if (m_inGroup)
    {
        // Inside a group the following letter joins this event if it belongs to the other slot.
        // For <RD>, R fills slot 0 and D slot 1, giving (RD); in [RT] both are slot 0, so T stays
        // for the next call.
        const char n = p[1];
        const int nextSlot = slotOf(n);
        if (n != '<' && n != '>' && n != '(' && n != ')' && nextSlot >= 0 && nextSlot != (slot < 0 ? 0 : slot))
        {
            pair[nextSlot] = n;
            ++p;
        }
    }
    emit('(');
    emit(pair[0] ? pair[0] : '.');
    emit(pair[1] ? pair[1] : '.');
    emit(')');
    return p + 1;
}
} // namespace TarnelNext
