#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Numbers of the XML material format as text, independent of the process
// locale: a file written under a decimal-comma locale reads back anywhere.

// A float in fixed notation with six digits after the point, as "%f" prints
// it in the C locale (0.5 gives "0.500000"; NaN and infinities as "nan",
// "inf", with their sign).
std::string FormatXmlFixed6(float value);

// Reads a float from the start of `text` the way the standard library's
// string-to-float conversion does in the C locale: leading blanks skipped, an
// optional sign, decimal or scientific notation, "inf" and "nan". `consumed`
// receives the position after the number. No number throws
// std::invalid_argument, a value outside the float range std::out_of_range.
float ReadXmlFloat(std::string_view text, size_t& consumed);
