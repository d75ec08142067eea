#pragma once

// Number-to-text as a default-formatted output string stream writes it:
// integers in decimal, doubles with 6 significant digits in the stream's
// default notation (0.5 -> "0.5", 3.0 -> "3", 1e-7 -> "1e-07").
#include <string>

namespace Tarnel
{
template <typename T>
std::string ToString(const T& value);

extern template std::string ToString<int>(const int& value);
extern template std::string ToString<double>(const double& value);
} // namespace Tarnel
