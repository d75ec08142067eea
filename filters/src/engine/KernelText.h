#pragma once

// Text helpers of kernel parsing and kernel fusion. Kernel sources may come
// from the host (user-defined filters), so every helper here runs in time
// linear in its text, or close to it, and never recurses.
#include <cstddef>
#include <string>

namespace fwx
{
// The C library's white space: blank, tab, newline, vertical tab, form feed,
// carriage return.
inline bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Letters, digits and '_'.
inline bool IsIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text without leading and trailing white space.
std::string trim(const std::string& text);

// Replaces every occurrence of `from` by `to`, resuming after each inserted
// `to`, so an inserted text is never searched again. An empty `from`
// replaces nothing.
void ReplaceStringInPlace(std::string& text, const std::string& from, const std::string& to);

// Renames the identifier `from` to `to`: an occurrence is replaced when it
// is a whole identifier, or the stem of one of an image's per-image names
// (followed by "_Res", "_COMP_NUM" or "_COMP_TYPE"), so that renaming an
// argument never changes a longer word that merely contains it. An empty
// `from` replaces nothing.
void ReplaceIdentifierInPlace(std::string& text, const std::string& from, const std::string& to);

// The position at which the last argument of a parameter-list text begins
// (a ',' or the white space before a bracketed macro argument), npos when
// there is none.
size_t findArgSeparator(const std::string& text);

// The separator search over shrinking prefixes of one text: Find(length)
// answers findArgSeparator(text.substr(0, length)). Called with lengths
// that never grow, all calls together take time linear in the text.
class ArgSeparatorFinder
{
public:
    explicit ArgSeparatorFinder(const std::string& text) : m_text(text) {}
    size_t Find(size_t length);

private:
    struct LastMemo
    {
        bool valid = false;
        size_t bound = 0;
        size_t position = std::string::npos;
    };
    size_t Last(char c, size_t length, LastMemo& memo) const;
    // The '(' that opens the group closed by the ')' at `close`, or npos.
    size_t OpeningOf(size_t close);

    const std::string& m_text;
    LastMemo m_comma;
    LastMemo m_paren;
    size_t m_openFor = std::string::npos;
    size_t m_open = std::string::npos;
};

// The position just after the ')' that closes a bracket opened before
// `position` (depth 1 at `position`), or the text's length when it is not
// closed.
size_t findLastBkt(const std::string& text, size_t position);
} // namespace fwx
