#include "brannox/cl/KernelOptions.h"

#include <cstring>

#include "common/Printers.h"
#include "common/Exception.h"

namespace QND::Brannox::CL {

std::ostream& KernelOptions::Define(const char* name)
{
    m_stream << " -D " << name << '=';
    return m_stream;
}

KernelOptions& KernelOptions::Add(const char* name, const char* value)
{
    if (std::strchr(value, ' '))
        throw Exception() << "CL definition with spaces: " << value;
    Define(name) << value;
    return *this;
}

KernelOptions& KernelOptions::Add(const char* name, _qnd_dtype value)
{
    const char* type = nullptr;
    switch (value) {
    case QND_DTYPE_FLOAT32: type = "float"; break;
    case QND_DTYPE_FLOAT16: type = "half"; break;
    case QND_DTYPE_INT32: type = "int"; break;
    default: throw Exception() << "Unsupported kernel data type: " << value;
    }
    Define(name) << type;
    return *this;
}

KernelOptions& KernelOptions::Add(const char* name, bool value)
{
    Define(name) << (value ? '1' : '0');
    return *this;
}

} // namespace QND::Brannox::CL
