#pragma once

// The text stream behind every message and log line of the inference
// library: narrow characters kept as they are given, a null C string written
// as "NULL", any other value written with its stream printer.

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "common/Printers.h"

namespace QND {

class UTF8Stream
{
public:
    UTF8Stream();
    UTF8Stream(UTF8Stream&&) noexcept = default;
    UTF8Stream& operator=(UTF8Stream&&) noexcept = default;
    UTF8Stream(const UTF8Stream&) = delete;
    UTF8Stream& operator=(const UTF8Stream&) = delete;
    virtual ~UTF8Stream() = default;

    UTF8Stream& operator<<(const char* text);
    UTF8Stream& operator<<(char* text) { return *this << static_cast<const char*>(text); }
    // A path in double quotes, with double quotes and backslashes inside it
    // escaped by a backslash, so that blanks and odd characters in a file
    // name stay visible in a message.
    UTF8Stream& operator<<(const std::filesystem::path& path);

    template <class T>
    UTF8Stream& operator<<(const T& value)
    {
        m_stream << value;
        return *this;
    }

    // A copy of the text so far.
    std::string str() const { return m_stream.str(); }

private:
    std::ostringstream m_stream;
};

// Writes a C string, or "NULL" for a null pointer.
void WriteCString(std::ostream& stream, const char* text);

namespace Details {

// A possibly null pointer printed as its pointee, or as "NULL".
template <class T>
struct DerefPointer
{
    const T* pointer;
};

template <class T>
std::ostream& operator<<(std::ostream& stream, const DerefPointer<T>& value)
{
    if (!value.pointer)
        return stream << "NULL";
    return stream << *value.pointer;
}

} // namespace Details

template <class T>
Details::DerefPointer<T> Deref(const T* pointer)
{
    return {pointer};
}

} // namespace QND
