#pragma once

// The status and text of the QND::Exception a check throws, or QND_OK and
// "(no exception)" when it returns.

#include <string>
#include <utility>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"

namespace QndTest {

template <class Check>
std::pair<_qnd_status, std::string> Thrown(Check&& check)
{
    try {
        check();
    } catch (const QND::Exception& e) {
        return {e.Status(), e.what()};
    }
    return {QND_OK, "(no exception)"};
}

template <class T>
std::string Printed(const T& value)
{
    QND::UTF8Stream stream;
    stream << value;
    return stream.str();
}

} // namespace QndTest
