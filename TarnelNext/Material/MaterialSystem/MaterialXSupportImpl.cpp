/*
 * Holds the fixed table that ties each category to its number, function name and host function,
 * and cuts the matching device source for each row out of the embedded kernel text. The
 * constructor walks the table once and stores the sources in the same order, so one index serves
 * both the row and its source. The function name is the link between the two, and must be spelled
 * exactly as in the kernel text.
 */
#include "Material/MaterialSystem/MaterialXSupportImpl.h"

#include "Core/ClKernels/EmbeddedSources.h"

#include <cstring>

namespace TarnelNext
{
namespace
{
using Impl = MaterialXSupportImpl;

// Registration order; "ln" comes before "exp" but has the higher id.
const Impl::Row kRows[] = {
    {"add", 0, "_matx_add", &Impl::_matx_add},
    {"subtract", 1, "_matx_sub", &Impl::_matx_sub},
    {"multiply", 2, "_matx_mul", &Impl::_matx_mul},
    {"divide", 3, "_matx_div", &Impl::_matx_div},
    {"modulo", 4, "_matx_mod", &Impl::_matx_mod},
    {"invert", 5, "_matx_inv", &Impl::_matx_inv},
    {"absval", 6, "_matx_abs", &Impl::_matx_abs},
    {"sign", 7, "_matx_sign", &Impl::_matx_sign},
    {"floor", 8, "_matx_floor", &Impl::_matx_floor},
    {"ceil", 9, "_matx_ceil", &Impl::_matx_ceil},
    {"power", 10, "_matx_pow", &Impl::_matx_pow},
    {"sin", 11, "_matx_sin", &Impl::_matx_sin},
    {"cos", 12, "_matx_cos", &Impl::_matx_cos},
    {"tan", 13, "_matx_tan", &Impl::_matx_tan},
    {"asin", 14, "_matx_asin", &Impl::_matx_asin},
    {"acos", 15, "_matx_acos", &Impl::_matx_acos},
    {"atan2", 16, "_matx_atan2", &Impl::_matx_atan2},
    {"sqrt", 17, "_matx_sqrt", &Impl::_matx_sqrt},
    {"ln", 19, "_matx_ln", &Impl::_matx_ln},
    {"exp", 18, "_matx_exp", &Impl::_matx_exp},
    {"clamp", 20, "_matx_clamp", &Impl::_matx_clamp},
    {"min", 21, "_matx_min", &Impl::_matx_min},
    {"max", 22, "_matx_max", &Impl::_matx_max},
    {"normalize", 23, "_matx_normalize", &Impl::_matx_normalize},
    {"magnitude", 24, "_matx_magnitude", &Impl::_matx_magnitude},
    {"dotproduct", 25, "_matx_dot", &Impl::_matx_dot},
    {"crossproduct", 26, "_matx_cross", &Impl::_matx_cross},
    {"rotate3d", 27, "_matx_rot3d", &Impl::_matx_rot3d},
    {"remap", 28, "_matx_remap", &Impl::_matx_remap},
    {"smoothstep", 29, "_matx_smoothstep", &Impl::_matx_smoothstep},
    {"luminance", 30, "_matx_luminance", &Impl::_matx_luminance},
    {"rgbtohsv", 31, "_matx_rgb2hsv", &Impl::_matx_rgb2hsv},
    {"hsvtorgb", 32, "_matx_hsv2rgb", &Impl::_matx_hsv2rgb},
    {"plus", 33, "_matx_plus", &Impl::_matx_plus},
    {"minus", 34, "_matx_minus", &Impl::_matx_minus},
    {"difference", 35, "_matx_diff", &Impl::_matx_diff},
    {"burn", 36, "_matx_burn", &Impl::_matx_burn},
    {"dodge", 37, "_matx_dodge", &Impl::_matx_dodge},
    {"screen", 38, "_matx_screen", &Impl::_matx_screen},
    {"overlay", 39, "_matx_overlay", &Impl::_matx_overlay},
    {"inside", 40, "_matx_inside", &Impl::_matx_inside},
    {"outside", 41, "_matx_outside", &Impl::_matx_outside},
    {"mix", 42, "_matx_mix", &Impl::_matx_mix},
    {"ifgreater", 43, "_matx_ifgreater", &Impl::_matx_ifgreater},
    {"ifgreatereq", 44, "_matx_ifgreatereq", &Impl::_matx_ifgreatereq},
    {"ifequal", 45, "_matx_ifequal", &Impl::_matx_ifequal},
    {"convert", 46, "_matx_convert", &Impl::_matx_convert},
    {"noise2d", 47, "_matx_noise2d", &Impl::_matx_noise2d},
    {"noise3d", 48, "_matx_noise3d", &Impl::_matx_noise3d},
    {"fractal3d", 49, "_matx_fractal3d", &Impl::_matx_fractal3d},
    {"roughness_anisotropy", 50, "_matx_roughness_aniso", &Impl::_matx_roughness_aniso},
};
// Only the number of rows is checked here. A number used twice would still compile, and the two
// categories would then share one id and one entry in the custom-texture map.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == MaterialXSupport::kNodeCount);
} // namespace

const Impl::Row* MaterialXSupportImpl::rows() { return kRows; }
size_t MaterialXSupportImpl::rowCount() { return sizeof(kRows) / sizeof(kRows[0]); }

// Works on the layout of the text and does not parse it: a definition has to start on a new line
// with exactly "static void name(" and end at the first closing brace in column one. Nested braces
// must therefore be indented, or the cut comes too early.
std::string MaterialXSupportImpl::extractDefinition(const char* text, const std::string& name)
{
    if (!text) return {};
    // The opening parenthesis stops a name from matching a longer one: "_matx_min(" does not match
    // "_matx_minus(".
    const std::string head = "\nstatic void " + name + "(";
    const char* begin = std::strstr(text, head.c_str());
    if (!begin) return {};
    // Steps over the newline that was part of the search, so the result begins at "static".
    ++begin;
    const char* end = std::strstr(begin, "\n}");
    if (!end) return {};
    // The + 2 takes in the newline and the closing brace that were found.
    return std::string(begin, end + 2) + "\n";
}

MaterialXSupportImpl::MaterialXSupportImpl()
{
    const char* text = ClKernels::source("s_MatXNodes.cl");
    m_sources.reserve(rowCount());
    for (size_t i = 0; i < rowCount(); ++i) m_sources.push_back(extractDefinition(text, kRows[i].m_name));
}
} // namespace TarnelNext
