// Layouts found by a letter pattern.

// g++ 12 reports uninitialised members inside std::regex's own compiled
// automaton (std::function in its states) at low optimisation levels; the
// report is about the library's code, not this file's.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <array>
#include <regex>

#include "common/utils/layout_utils.h"

namespace QND {

namespace {

// The order in which patterns are tried; it decides between layouts of equal
// length.
constexpr std::array kTemplateSearchOrder = {
    QND_LAYOUT_SCALAR, QND_LAYOUT_NCDHW, QND_LAYOUT_HWC, QND_LAYOUT_HW, QND_LAYOUT_NHWC,
    QND_LAYOUT_CHW, QND_LAYOUT_C, QND_LAYOUT_NC, QND_LAYOUT_NDHWC, QND_LAYOUT_NCHW};

} // namespace

_qnd_data_layout GetLayoutByStrTemplate(const std::string& pattern)
{
    std::string expression;
    for (char c : pattern) {
        if (c == '?')
            expression += "\\w";
        else
            expression += c;
    }
    const std::regex regex(expression, std::regex::ECMAScript);
    for (_qnd_data_layout layout : kTemplateSearchOrder) {
        const std::string& letters = LayoutToStringMap().at(layout);
        if (std::regex_match(letters, regex))
            return StrToLayout(letters);
    }
    return QND_LAYOUT_UNDEFINED;
}

} // namespace QND
