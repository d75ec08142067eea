/*
 * Builds the whole message once, in the constructor, from the source file's base name, the line
 * and an optional text.
 */
#include "Core/KzrBackendException.h"

#include <cstring>

namespace TarnelNext
{
KzrBackendException::KzrBackendException(const char* file, int line, const char* text)
{
    const char* base = file ? file : "";
    // Both separators count: "a\b/c.cpp" leaves "c.cpp".
    for (const char* c = base; *c; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    m_message = base;
    m_message += '(';
    m_message += std::to_string(line);
    m_message += ") ";
    if (text && *text)
    {
        m_message += " || ";
        m_message += text;
    }
}
} // namespace TarnelNext
