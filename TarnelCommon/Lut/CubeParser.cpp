#include "Lut/CubeParser.h"

#include "Util/ParseNumber.h"
#include "Util/TextLines.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace Tarnel
{
namespace
{
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

const char* skipBlanks(const char* p, const char* end)
{
    while (p != end && isBlank(*p))
        ++p;
    return p;
}

// A line of nothing but blanks (such as the carriage return left of a blank
// line in a file with CR LF line ends) holds no entry.
bool isBlankLine(std::string_view line)
{
    return skipBlanks(line.data(), line.data() + line.size()) == line.data() + line.size();
}

// Three numbers separated by blanks. A component that cannot be read is 0,
// and so are the ones after it.
float4 parseEntry(std::string_view line)
{
    float4 entry{0.0f, 0.0f, 0.0f, 0.0f};
    const char* p = line.data();
    const char* end = p + line.size();
    for (int c = 0; c < 3; ++c)
    {
        p = skipBlanks(p, end);
        float value = 0.0f;
        if (!parseNumber(p, end, value))
            break;
        entry[c] = value;
    }
    return entry;
}

// The integer after the first word of a size line, or -1 when unreadable.
int64_t parseSize(std::string_view line)
{
    const char* p = skipBlanks(line.data(), line.data() + line.size());
    const char* end = line.data() + line.size();
    while (p != end && !isBlank(*p))
        ++p;
    p = skipBlanks(p, end);
    int64_t n = -1;
    if (!parseNumber(p, end, n))
        return -1;
    return n;
}
} // namespace

bool CubeParser::parse(std::istream& stream, CubeTable& table)
{
    table = CubeTable();
    std::string text;
    if (!readRest(stream, text))
        return false;

    bool sized = false;
    uint64_t expected = 0;
    uint64_t count = 0;
    LineReader lines(text);
    TextLine line{{}, false};
    while (lines.next(line))
    {
        const std::string_view l = line.text;
        if (l.empty() || l[0] == '#' || isBlankLine(l))
            continue;
        if (l.find("TITLE") != std::string_view::npos)
            continue;
        if (l.find("LUT_3D_SIZE") != std::string_view::npos)
        {
            const int64_t n = parseSize(l);
            if (n < 1 || n > kMaxSize)
                return false;
            table.size = int32_t(n);
            expected = uint64_t(n) * uint64_t(n) * uint64_t(n);
            table.entries.clear();
            // Each entry takes at least two characters of the text that
            // remains, which bounds what a size line can make us reserve.
            table.entries.reserve(std::min<uint64_t>(expected, (text.size() - lines.position()) / 2));
            count = 0;
            sized = true;
            continue;
        }
        // Entries before a size line are discarded by it; entries past the
        // expected count only need counting.
        ++count;
        if (sized && count <= expected)
            table.entries.push_back(parseEntry(l));
    }
    if (!sized || count != expected)
    {
        table = CubeTable();
        return false;
    }
    return true;
}
} // namespace Tarnel
