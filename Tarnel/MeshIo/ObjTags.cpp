#include "MeshIo/ObjTags.h"

#include <cstdint>
#include <string>

#include <Util/ParseNumber.h>

#include "MeshIo/ObjReader.h"

namespace Tarnel
{
namespace
{
// The values after a tag's prefix: 'd' an integer, 'f' a float, 's' a word.
struct TagValues
{
    int32_t d[2] = {};
    float f = 0.f;
    std::string_view s;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Matches `args` against the prefix and reads values of the kinds in
// `fields` until one is missing; returns how many were read, or -1 when the
// prefix does not match.
int scanTag(std::string_view args, std::string_view prefix, std::string_view fields, TagValues& out)
{
    const char* p = args.data();
    const char* end = p + args.size();
    while (p != end && *p == ' ')
        ++p;
    if (static_cast<size_t>(end - p) < prefix.size() || std::string_view(p, prefix.size()) != prefix)
        return -1;
    p += prefix.size();
    int read = 0;
    int ints = 0;
    for (char kind : fields)
    {
        while (p != end && isSpace(*p))
            ++p;
        if (kind == 'd')
        {
            if (!parseNumber(p, end, out.d[ints]))
                return read;
            ++ints;
        }
        else if (kind == 'f')
        {
            if (!parseNumber(p, end, out.f))
                return read;
        }
        else
        {
            const char* start = p;
            while (p != end && !isSpace(*p))
                ++p;
            if (p == start || static_cast<size_t>(p - start) > ObjReader::kMaxTagWord)
                return read;
            out.s = std::string_view(start, static_cast<size_t>(p - start));
        }
        ++read;
    }
    return read;
}
} // namespace

void applyObjTag(std::string_view name, std::string_view args, ObjSubdivision& settings)
{
    TagValues v;
    if (name == "crease")
    {
        if (scanTag(args, "2/1/0", "ddf", v) == 3)
        {
            settings.creaseEdges.push_back({v.d[0], v.d[1]});
            settings.creaseWeights.push_back(v.f);
        }
    }
    else if (name == "corner")
    {
        if (scanTag(args, "1/1/0", "df", v) == 2)
        {
            settings.cornerVertices.push_back(v.d[0]);
            settings.cornerWeights.push_back(v.f);
        }
    }
    else if (name == "hole")
    {
        // The face index alone: a tag with a weight is not a hole.
        if (scanTag(args, "1/0/0", "df", v) == 1)
            settings.holeFaces.push_back(v.d[0]);
    }
    else if (name == "creasemethod")
    {
        if (scanTag(args, "0/0/1", "s", v) == 1 && (v.s == "chaikin" || v.s == "normal"))
            settings.creaseMethod = v.s;
    }
    else if (name == "smoothtriangles")
    {
        if (scanTag(args, "0/0/1", "s", v) == 1 && (v.s == "catmark" || v.s == "smooth"))
            settings.triangleRule = v.s;
    }
    else if (name == "interpolateboundary")
    {
        if (scanTag(args, "1/0/0", "d", v) == 1 && v.d[0] >= 0 && v.d[0] <= 2)
            settings.boundaryInterpolation = static_cast<uint32_t>(v.d[0]);
    }
    else if (name == "facevaryinginterpolateboundary")
    {
        if (scanTag(args, "1/0/0", "d", v) == 1 && v.d[0] >= 0 && v.d[0] <= 5)
            settings.faceVaryingInterpolation = v.d[0];
    }
}
} // namespace Tarnel
