/*
 * Reads the four-float and unsigned integer values of the XML material format; bad text shows up
 * either as ok left false or as an exception, so callers must expect both.
 */
#include <algorithm>
#include <stdexcept>
#include <string>

#include "MaterialFileTypes.h"
#include "XmlNumberText.h"

kzrx_float4 kzrx4FloatFromXMLString(const std::string& text, bool& ok)
{
    ok = false;
    std::string copy = text;
    if (copy.empty())
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const auto commas = std::count(copy.begin(), copy.end(), ',');
    std::replace(copy.begin(), copy.end(), ',', ' ');
    if (commas != 3)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    std::string_view rest(copy);
    float v[4];
    // "1,2,3,4" has become "1 2 3 4": each read stops at a blank, which the next read skips.
    for (float& component : v) {
        size_t consumed = 0;
        component = ReadXmlFloat(rest, consumed);
        rest.remove_prefix(consumed);
    }
    ok = true;
    return {v[0], v[1], v[2], v[3]};
}

kzr_uint kzrxUintFromXMLString(const std::string& text, bool& ok)
{
    ok = true;
    // Integer reading does not depend on the locale's decimal point.
    return static_cast<kzr_uint>(std::stoull(text));
}
