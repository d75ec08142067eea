#include "common/ErrorCache.h"

#include <atomic>

#include "common/LogStream.h"

namespace QND {

namespace {

thread_local std::ostringstream g_stream(std::ios_base::out);
thread_local std::string g_message;

// Process-wide; atomic so that installing it while other threads fail is not
// a data race.
std::atomic<void (*)()> g_custom_exception_handler{nullptr};

void ResetStream(std::ostringstream& stream)
{
    stream.str(std::string());
    stream.clear();
}

void RecordError(const char* text) noexcept
{
    try {
        GetErrorStream() << text;
    } catch (...) {
        // Recording never fails the caller.
    }
}

} // namespace

namespace Details {

ErrorStream::ErrorStream(std::ostringstream& stream)
    : m_stream(stream)
{
    g_message.clear();
    ResetStream(m_stream);
}

ErrorStream::~ErrorStream()
{
    try {
        g_message = m_stream.str();
        if (LogStream::IsEnabled())
            LogStream(LogLevel::Error) << g_message;
    } catch (...) {
        // What was stored stays; the log line is lost.
    }
    ResetStream(m_stream);
}

} // namespace Details

Details::ErrorStream GetErrorStream()
{
    return Details::ErrorStream(g_stream);
}

std::string& GetErrorMessage()
{
    return g_message;
}

void HandleStdException(const std::exception& e) noexcept
{
    RecordError(e.what());
}

void SetCustomExceptionHandler(void (*handler)())
{
    g_custom_exception_handler.store(handler, std::memory_order_relaxed);
}

void HandleCustomException() noexcept
{
    void (*handler)() = g_custom_exception_handler.load(std::memory_order_relaxed);
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception& e) {
        HandleStdException(e);
    } catch (...) {
        RecordError("Unknown error");
    }
}

} // namespace QND
