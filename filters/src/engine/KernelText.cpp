#include "engine/KernelText.h"

#include <cstring>

namespace fwx
{
std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsCSpace(text[begin]))
        ++begin;
    while (end > begin && IsCSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

void ReplaceStringInPlace(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    // Built afresh rather than spliced in place, so many occurrences cost
    // one pass over the text.
    std::string result;
    size_t done = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, done))
    {
        result.append(text, done, at - done);
        result += to;
        done = at + from.size();
    }
    if (done == 0)
        return;
    result.append(text, done, std::string::npos);
    text.swap(result);
}

namespace
{
bool FollowedByImageName(const std::string& text, size_t at)
{
    static const char* const kImageNames[] = {"_Res", "_COMP_NUM", "_COMP_TYPE"};
    for (const char* name : kImageNames)
    {
        const size_t length = std::strlen(name);
        if (text.compare(at, length, name) == 0 &&
            (at + length == text.size() || !IsIdentifierChar(text[at + length])))
            return true;
    }
    return false;
}
} // namespace

void ReplaceIdentifierInPlace(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    std::string result;
    size_t done = 0;
    bool changed = false;
    size_t at = text.find(from);
    while (at != std::string::npos)
    {
        const size_t end = at + from.size();
        const bool starts = at == 0 || !IsIdentifierChar(text[at - 1]);
        const bool ends = end == text.size() || !IsIdentifierChar(text[end]) || FollowedByImageName(text, end);
        if (!starts || !ends)
        {
            at = text.find(from, at + 1);
            continue;
        }
        result.append(text, done, at - done);
        result += to;
        done = end;
        changed = true;
        at = text.find(from, end);
    }
    if (!changed)
        return;
    result.append(text, done, std::string::npos);
    text.swap(result);
}

size_t ArgSeparatorFinder::Last(char c, size_t length, LastMemo& memo) const
{
    // A memo for a longer prefix answers when its character lies inside the
    // shorter one, or when that longer prefix held none at all.
    if (memo.valid && length <= memo.bound && (memo.position == std::string::npos || memo.position < length))
        return memo.position;
    size_t found = std::string::npos;
    for (size_t i = length; i-- > 0;)
        if (m_text[i] == c)
        {
            found = i;
            break;
        }
    memo = {true, length, found};
    return found;
}

size_t ArgSeparatorFinder::OpeningOf(size_t close)
{
    if (m_openFor == close)
        return m_open;
    size_t depth = 1;
    size_t open = std::string::npos;
    for (size_t i = close; i-- > 0;)
    {
        if (m_text[i] == ')')
            ++depth;
        else if (m_text[i] == '(' && --depth == 0)
        {
            open = i;
            break;
        }
    }
    m_openFor = close;
    m_open = open;
    return open;
}

size_t ArgSeparatorFinder::Find(size_t length)
{
    if (length == 0)
        return std::string::npos;
    const size_t comma = Last(',', length, m_comma);
    const size_t paren = Last(')', length, m_paren);
    if (paren == std::string::npos)
        return comma;
    if (comma != std::string::npos && comma > paren)
        return comma;
    // The text ends in a bracketed group: the last argument starts at the
    // white space before the group's macro name.
    const size_t open = OpeningOf(paren);
    if (open == std::string::npos)
        return std::string::npos;
    const size_t from = open == 0 ? length : open;
    for (size_t i = from; i-- > 0;)
        if (IsCSpace(m_text[i]))
            return i;
    return std::string::npos;
}

size_t findArgSeparator(const std::string& text)
{
    ArgSeparatorFinder finder(text);
    return finder.Find(text.size());
}

size_t findLastBkt(const std::string& text, size_t position)
{
    size_t depth = 1;
    for (size_t i = position; i < text.size(); ++i)
    {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i + 1;
    }
    return text.size();
}
} // namespace fwx
