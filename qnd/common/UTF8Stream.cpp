#include "common/UTF8Stream.h"

#include <iomanip>

namespace QND {

UTF8Stream::UTF8Stream()
    : m_stream(std::ios_base::out)
{
}

UTF8Stream& UTF8Stream::operator<<(const char* text)
{
    WriteCString(m_stream, text);
    return *this;
}

UTF8Stream& UTF8Stream::operator<<(const std::filesystem::path& path)
{
    m_stream << std::quoted(path.native(), '"', '\\');
    return *this;
}

void WriteCString(std::ostream& stream, const char* text)
{
    stream << (text ? text : "NULL");
}

} // namespace QND
