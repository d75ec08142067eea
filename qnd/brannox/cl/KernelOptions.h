#pragma once

// The compiler definitions that specialise one of the back end's own kernel
// sources to a data type and a tensor geometry: each Add writes
// " -D NAME=VALUE", in call order; Build returns the text so far, so a built
// string starts with a blank. Text values must not hold a blank; names are
// written as they are, so a function-like macro such as "OPERATION(a,b)"
// can be defined.

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <Ondrel_Brannox.h>

namespace QND::Brannox::CL {

class KernelOptions
{
public:
    // A literal text; one holding a blank fails with -170
    // "CL definition with spaces: <value>" before anything is written.
    KernelOptions& Add(const char* name, const char* value);
    // "float", "half" or "int"; any other type fails with -170
    // "Unsupported kernel data type: <type>".
    KernelOptions& Add(const char* name, _qnd_dtype value);
    // "1" or "0".
    KernelOptions& Add(const char* name, bool value);

    // Decimal integers.
    template <class T>
        requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long>)
    KernelOptions& Add(const char* name, const T& value)
    {
        Define(name) << value;
        return *this;
    }

    // "{a,b,c}", "{}" for an empty vector: initialisers of constant int
    // arrays in the kernels.
    template <class T>
        requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long>)
    KernelOptions& Add(const char* name, const std::vector<T>& values)
    {
        std::ostream& stream = Define(name);
        stream << '{';
        for (size_t i = 0; i < values.size(); ++i)
            stream << (i ? "," : "") << values[i];
        stream << '}';
        return *this;
    }

    std::string Build() const { return m_stream.str(); }

private:
    // Writes " -D name=" and returns the stream for the value.
    std::ostream& Define(const char* name);

    std::ostringstream m_stream;
};

} // namespace QND::Brannox::CL
