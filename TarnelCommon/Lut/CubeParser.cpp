#include "Lut/CubeParser.h"

#include <charconv>
#include <sstream>
#include <string>

namespace Tarnel
{
namespace
{
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Three numbers separated by blanks. A component that cannot be read is 0,
// and so are the ones after it. Numbers are read independently of the
// host's locale.
float4 parseEntry(const std::string& line)
{
    float4 entry{0.0f, 0.0f, 0.0f, 0.0f};
    const char* p = line.data();
    const char* end = p + line.size();
    for (int c = 0; c < 3; ++c)
    {
        while (p != end && isBlank(*p))
            ++p;
        if (p != end && *p == '+')
            ++p;
        float value = 0.0f;
        const std::from_chars_result r = std::from_chars(p, end, value);
        if (r.ec != std::errc())
            break;
        entry[c] = value;
        p = r.ptr;
    }
    return entry;
}

// The integer after the first word of a size line, or -1 when unreadable.
int64_t parseSize(const std::string& line)
{
    std::istringstream words(line);
    std::string keyword;
    int64_t n = -1;
    if (!(words >> keyword >> n))
        return -1;
    return n;
}
} // namespace

bool CubeParser::parse(std::istream& stream, CubeTable& table)
{
    table = CubeTable();
    bool sized = false;
    uint64_t expected = 0;
    uint64_t count = 0;
    std::string line;
    while (std::getline(stream, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.find("TITLE") != std::string::npos)
            continue;
        if (line.find("LUT_3D_SIZE") != std::string::npos)
        {
            const int64_t n = parseSize(line);
            if (n < 1 || n > kMaxSize)
                return false;
            table.size = int32_t(n);
            expected = uint64_t(n) * uint64_t(n) * uint64_t(n);
            table.entries.clear();
            count = 0;
            sized = true;
            continue;
        }
        // Entries before a size line are discarded by it; entries past the
        // expected count only need counting.
        ++count;
        if (sized && count <= expected)
            table.entries.push_back(parseEntry(line));
    }
    if (stream.bad() || !sized || count != expected)
    {
        table = CubeTable();
        return false;
    }
    return true;
}
} // namespace Tarnel
