/*
 * A recursive descent over one string: value() looks at the next character and hands over to the
 * parser for that kind, and objects and arrays call value() again for what they hold. The parsers
 * share one cursor, m_pos, which only moves forward. Once a parser returns false, the whole check
 * fails without trying another reading.
 */
#pragma once

// A strict JSON syntax check (RFC 8259), enough to tell whether a written
// trace file would load in a trace viewer.
#include <cctype>
#include <cstring>
#include <string>

namespace TarnelTest
{
class JsonCheck
{
public:
    static bool isValid(const std::string& text)
    {
        JsonCheck c(text);
        c.skipSpace();
        if (!c.value()) return false;
        c.skipSpace();
        // One top-level value must use up the text; a second value or stray characters after it
        // make it invalid.
        return c.m_pos == text.size();
    }

private:
    explicit JsonCheck(const std::string& t) : m_text(t) {}

    // strchr() also finds the terminating zero of its set, so the extra test on the character
    // keeps a NUL byte from passing as space.
    void skipSpace()
    {
        while (m_pos < m_text.size() && std::strchr(" \t\r\n", m_text[m_pos]) && m_text[m_pos]) ++m_pos;
    }
    bool eat(char c)
    {
        // The cursor stays put on a mismatch, so callers can try one character after another.
        if (m_pos < m_text.size() && m_text[m_pos] == c)
        {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool literal(const char* word)
    {
        const std::string w(word);
        if (m_text.compare(m_pos, w.size(), w) != 0) return false;
        m_pos += w.size();
        return true;
    }
    bool value()
    {
        if (m_pos >= m_text.size()) return false;
        const char c = m_text[m_pos];
        if (c == '{') return object();
        if (c == '[') return array();
        if (c == '"') return string();
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        return number();
    }
    bool object()
    {
        eat('{');
        skipSpace();
        if (eat('}')) return true;
        for (;;)
        {
            skipSpace();
            if (!string()) return false;
            skipSpace();
            if (!eat(':')) return false;
            skipSpace();
            if (!value()) return false;
            skipSpace();
            // A comma leads back to string(), so a closing brace straight after it is refused.
            if (eat('}')) return true;
            if (!eat(',')) return false;
        }
    }
    bool array()
    {
        eat('[');
        skipSpace();
        if (eat(']')) return true;
        for (;;)
        {
            skipSpace();
            if (!value()) return false;
            skipSpace();
            if (eat(']')) return true;
            if (!eat(',')) return false;
        }
    }
    bool string()
    {
        if (!eat('"')) return false;
        while (m_pos < m_text.size())
        {
            const unsigned char c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"') return true;
            // Control characters must be escaped. The unsigned type keeps bytes from 0x80 up from
            // comparing as negative here.
            if (c < 0x20) return false;
            if (c == '\\')
            {
                if (m_pos >= m_text.size()) return false;
                const char e = m_text[m_pos++];
                if (e == 'u')
                {
                    for (int i = 0; i < 4; ++i)
                        if (m_pos >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_pos++])))
                            return false;
                }
                else if (!std::strchr("\"\\/bfnrt", e) || !e)
                    return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool digits()
    {
        const size_t start = m_pos;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        return m_pos > start;
    }
    bool number()
    {
        eat('-');
        // A leading zero stands alone: for "012" the number ends after the 0, and the caller then
        // fails on the 1.
        if (eat('0')) {}
        else if (!digits()) return false;
        if (eat('.') && !digits()) return false;
        if (eat('e') || eat('E'))
        {
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        return true;
    }

    // A reference, so the text must outlive the checker; isValid() needs it for one call.
    const std::string& m_text;
    size_t m_pos = 0;
};
} // namespace TarnelTest
