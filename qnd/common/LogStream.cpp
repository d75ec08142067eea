#include "common/LogStream.h"

#include <iostream>

namespace QND {

std::atomic<bool> LogStream::s_enabled{true};

std::ostream& operator<<(std::ostream& stream, LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return stream << "DEBUG";
    case LogLevel::Info: return stream << "INFO";
    case LogLevel::Warn: return stream << "WARN";
    case LogLevel::Error: return stream << "ERROR";
    }
    return stream << "Unknown(" << static_cast<uint32_t>(level) << ")";
}

LogStream::LogStream(LogLevel level)
{
    *this << level << ": ";
}

LogStream::~LogStream()
{
    try {
        *this << "\n";
        std::cerr << str();
    } catch (...) {
        // The line is lost.
    }
}

void LogStream::SetEnabled(bool enabled)
{
    s_enabled.store(enabled, std::memory_order_relaxed);
}

bool LogStream::IsEnabled()
{
    return s_enabled.load(std::memory_order_relaxed);
}

} // namespace QND
