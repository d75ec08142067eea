#include "common/Exception.h"

namespace QND {

Exception::Exception()
    : Exception(QND_ERROR_INTERNAL)
{
}

Exception::Exception(_qnd_status status)
    : m_status(status)
{
}

Exception::Exception(Exception&& other) noexcept
    : std::exception(other)
    , m_message(std::move(other.m_message))
    , m_what(std::move(other.m_what))
    , m_status(other.m_status)
{
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    try {
        m_what = m_message.str();
    } catch (...) {
        // Keep the previous text.
    }
    return m_what.c_str();
}

} // namespace QND
