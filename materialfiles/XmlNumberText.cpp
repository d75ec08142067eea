/*
 * Converts floats to and from text with std::to_chars and std::from_chars, which ignore the
 * locale, and reports text or values it cannot convert by throwing.
 */
#include "XmlNumberText.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace {

bool IsCBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string FormatXmlFixed6(float value)
{
    // The widest fixed text of a float (3.4e38) has 39 integer digits.
    char buffer[128];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        throw std::runtime_error("float does not fit its text buffer");
    return std::string(buffer, result.ptr);
}

float ReadXmlFloat(std::string_view text, size_t& consumed)
{
    size_t i = 0;
    while (i < text.size() && IsCBlank(text[i]))
        ++i;
    // from_chars takes a minus sign but not a plus sign.
    if (i < text.size() && text[i] == '+') {
        ++i;
        // from_chars would accept the minus left after the skipped plus, so "+-1" would read as -1
        // without this test.
        if (i < text.size() && text[i] == '-')
            throw std::invalid_argument("no number");
    }
    float value = 0.0f;
    const char* begin = text.data() + i;
    const auto result = std::from_chars(begin, text.data() + text.size(), value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument("no number");
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range("number outside the float range");
    // Counted from the start of text, with blanks and plus sign included: " +2.5 7" gives 5, the
    // place where a next read can begin.
    consumed = static_cast<size_t>(result.ptr - text.data());
    return value;
}
