#include "engine/KernelPatterns.h"

#include "engine/KernelText.h"

#include <stdexcept>

namespace fwx
{
namespace
{
inline unsigned Byte(const std::string& text, size_t at) { return static_cast<unsigned char>(text[at]); }

// The end of the run of \s code points that starts at `at`.
size_t SkipUnicodeSpaces(const std::string& text, size_t at)
{
    while (at < text.size())
    {
        const size_t length = UnicodeSpaceAt(text, at);
        if (length == 0)
            break;
        at += length;
    }
    return at;
}

// The start of the code point before `at` (well-formed UTF-8).
size_t PreviousCodePoint(const std::string& text, size_t at)
{
    do
        --at;
    while (at > 0 && (Byte(text, at) & 0xC0) == 0x80);
    return at;
}

size_t SkipCSpaces(const std::string& text, size_t at)
{
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    return at;
}

inline bool IsLineTerminator(char c) { return c == '\n' || c == '\r'; }

// The end of ":" (already matched before `at`) \s* register\( \s* u\w+ \s* \) \s* ;
// or npos.
size_t MatchRegisterTail(const std::string& text, size_t at)
{
    static const std::string kRegister = "register(";
    at = SkipCSpaces(text, at);
    if (text.compare(at, kRegister.size(), kRegister) != 0)
        return std::string::npos;
    at = SkipCSpaces(text, at + kRegister.size());
    if (at >= text.size() || text[at] != 'u')
        return std::string::npos;
    ++at;
    if (at >= text.size() || !IsIdentifierChar(text[at]))
        return std::string::npos;
    while (at < text.size() && IsIdentifierChar(text[at]))
        ++at;
    at = SkipCSpaces(text, at);
    if (at >= text.size() || text[at] != ')')
        return std::string::npos;
    at = SkipCSpaces(text, at + 1);
    if (at >= text.size() || text[at] != ';')
        return std::string::npos;
    return at + 1;
}
} // namespace

void CheckUtf8(const std::string& text)
{
    const size_t n = text.size();
    for (size_t i = 0; i < n;)
    {
        const unsigned lead = Byte(text, i);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned codePoint = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, codePoint = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, codePoint = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, codePoint = lead & 0x07;
        else
            throw std::range_error("kernel text is not valid UTF-8");
        if (n - i < length)
            throw std::range_error("kernel text is not valid UTF-8");
        for (size_t k = 1; k < length; ++k)
        {
            const unsigned next = Byte(text, i + k);
            if ((next & 0xC0) != 0x80)
                throw std::range_error("kernel text is not valid UTF-8");
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (overlong || surrogate || codePoint > 0x10FFFF)
            throw std::range_error("kernel text is not valid UTF-8");
        i += length;
    }
}

size_t UnicodeSpaceAt(const std::string& text, size_t at)
{
    if (at >= text.size())
        return 0;
    const unsigned b0 = Byte(text, at);
    if (b0 < 0x80)
        return IsCSpace(static_cast<char>(b0)) ? 1 : 0;
    const size_t left = text.size() - at;
    if (b0 == 0xC2)
        return left >= 2 && Byte(text, at + 1) == 0xA0 ? 2 : 0; // U+00A0
    if (left < 3)
        return 0;
    const unsigned b1 = Byte(text, at + 1);
    const unsigned b2 = Byte(text, at + 2);
    if (b0 == 0xE1)
        return b1 == 0x9A && b2 == 0x80 ? 3 : 0; // U+1680
    if (b0 == 0xE2 && b1 == 0x80)                // U+2000-200A, 2028, 2029, 202F
        return (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80 ? 3 : 0;
    if (b0 == 0xE2 && b1 == 0x81)
        return b2 == 0x9F ? 3 : 0; // U+205F
    if (b0 == 0xE3)
        return b1 == 0x80 && b2 == 0x80 ? 3 : 0; // U+3000
    if (b0 == 0xEF)
        return b1 == 0xBB && b2 == 0xBF ? 3 : 0; // U+FEFF
    return 0;
}

std::optional<TextRange> FindKernelHeader(const std::string& source, const std::string& name)
{
    static const std::string kKernel = "__kernel";
    static const std::string kVoid = "void";
    const size_t n = source.size();
    // "__kernel" cannot overlap itself, so the runs of white space scanned
    // from different starts never overlap: the search is linear.
    for (size_t start = source.find(kKernel); start != std::string::npos; start = source.find(kKernel, start + 1))
    {
        size_t at = start + kKernel.size();
        const size_t afterKernel = SkipUnicodeSpaces(source, at);
        if (afterKernel == at || source.compare(afterKernel, kVoid.size(), kVoid) != 0)
            continue;
        const size_t runBegin = afterKernel + kVoid.size();
        const size_t runEnd = SkipUnicodeSpaces(source, runBegin);
        if (runEnd == runBegin)
            continue;
        // \s+ is greedy: the name is tried after the longest run first, then
        // after shorter ones (which only a name that begins with white space
        // can use).
        for (size_t split = runEnd; split > runBegin; split = PreviousCodePoint(source, split))
        {
            if (source.compare(split, name.size(), name) != 0)
                continue;
            at = SkipUnicodeSpaces(source, split + name.size());
            if (at >= n || source[at] != '(')
                continue;
            ++at;
            if (at >= n || source[at] == '{')
                continue;
            const size_t brace = source.find('{', at);
            return TextRange{start, brace == std::string::npos ? n : brace};
        }
    }
    return std::nullopt;
}

std::vector<std::string> FindHlslDeclarations(const std::string& source)
{
    std::vector<std::string> found;
    const size_t n = source.size();
    // First non-space at or after a query; queries only move forward, so
    // one answer serves every query up to it.
    size_t spaceQuery = 0;
    size_t spaceAnswer = SkipCSpaces(source, 0);
    auto nextNonSpace = [&](size_t at) {
        if (at < spaceQuery || at > spaceAnswer)
            spaceAnswer = SkipCSpaces(source, at);
        spaceQuery = at;
        return spaceAnswer;
    };

    size_t position = 0;
    while (position < n)
    {
        // ".+" starts at a character that is not a line terminator and
        // cannot run past the end of its line.
        size_t begin = position;
        while (begin < n && IsLineTerminator(source[begin]))
            ++begin;
        if (begin >= n)
            break;
        size_t lineEnd = begin;
        while (lineEnd < n && !IsLineTerminator(source[lineEnd]))
            ++lineEnd;
        // Greedy: the longest ".+" after which the rest matches. The rest
        // depends only on the first non-space at or after its start, so one
        // downward sweep decides every split.
        size_t colon = nextNonSpace(lineEnd);
        size_t triedColon = std::string::npos;
        size_t tailEnd = std::string::npos;
        bool matched = false;
        for (size_t split = lineEnd; split > begin; --split)
        {
            if (split < lineEnd && !IsCSpace(source[split]))
                colon = split;
            if (colon >= n || source[colon] != ':')
                continue;
            if (triedColon != colon)
            {
                triedColon = colon;
                tailEnd = MatchRegisterTail(source, colon + 1);
            }
            if (tailEnd != std::string::npos)
            {
                found.push_back(source.substr(begin, tailEnd - begin));
                position = tailEnd;
                matched = true;
                break;
            }
        }
        // No match from `begin` means none from any later start on the line.
        if (!matched)
            position = lineEnd;
    }
    return found;
}
} // namespace fwx
