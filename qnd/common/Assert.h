#pragma once

// Parameter checks of every layer. Each throws a QND::Exception with status
// QND_ERROR_BAD_PARAMETER and builds its text only when it throws; values
// print with their own printers (data types and layouts by name), a null
// parameter name as "NULL".

#include <type_traits>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"

namespace QND {

// A null pointer, false or zero: "Bad " + name + " parameter".
template <class T>
void AssertParamNonNull(const T& value, const char* name)
{
    if (!value)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad " << name << " parameter";
}

// "Bad " + name + " parameter: " + value + ", expected: " + expected.
template <class T>
void AssertParamEqual(const T& value, const std::type_identity_t<T>& expected, const char* name)
{
    if (!(value == expected))
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Bad " << name << " parameter: " << value << ", expected: " << expected;
}

// "Bad " + name + " parameter: " + value, when value is the rejected one.
template <class T>
void AssertParamNotEqual(const T& value, const std::type_identity_t<T>& rejected, const char* name)
{
    if (value == rejected)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad " << name << " parameter: " << value;
}

// "Mismatching " + first name + " and " + second name + " values: " +
// first + " and " + second.
template <class T>
void AssertParamsEqual(const T& first, const char* firstName, const std::type_identity_t<T>& second,
                       const char* secondName)
{
    if (!(first == second))
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Mismatching " << firstName << " and " << secondName
                                                 << " values: " << first << " and " << second;
}

} // namespace QND
