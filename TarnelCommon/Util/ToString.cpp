/*
 * Formats values through a fresh string stream; the template body is here, so only int and double
 * are instantiated for other files.
 */
#include "Util/ToString.h"

#include <sstream>

namespace Tarnel
{
template <typename T>
std::string ToString(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

template std::string ToString<int>(const int& value);
template std::string ToString<double>(const double& value);
} // namespace Tarnel
