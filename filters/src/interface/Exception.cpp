/*
 * Formats, records and throws the library's errors. RaiseCode goes through Raise, which formats
 * into a stack buffer and passes it to Throw; Throw replaces the shared text under its lock, then
 * throws. Readers take their copy under the same lock, so no reference to the shared string gets
 * out.
 */
#include "interface/Exception.h"

#include "interface/Status.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace fwx
{
namespace
{
// The process-wide last error text. Hosts may raise on several threads at
// once, so it is only read and written under its lock.
struct LastError
{
    std::mutex lock;
    std::string text;
};

LastError& TheLastError()
{
    static LastError lastError;
    return lastError;
}

[[noreturn]] void Throw(int code, const char* file, unsigned int line, std::string message)
{
    std::string text = message;
    text += " at ";
    text += file ? file : "";
    text += " line ";
    text += std::to_string(line);
    {
        // The new text is built before the lock is taken and the old one is freed after it is
        // released, so the lock covers little more than the swap.
        LastError& lastError = TheLastError();
        const std::lock_guard<std::mutex> guard(lastError.lock);
        lastError.text.swap(text);
    }
    throw Exception(code, file, line, std::move(message));
}
} // namespace

void Exception::Raise(int code, const char* file, unsigned int line, const char* format, ...)
{
    char buffer[kMessageBufferSize];
    buffer[0] = '\0';
    if (format)
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
    }
    Throw(code, file, line, buffer);
}

void Exception::RaiseCode(int code, const char* file, unsigned int line)
{
    // The "%s" keeps a percent sign in a name from being read as a format.
    Raise(code, file, line, "%s", StatusName(code));
}

std::string Exception::LastErrorMessage()
{
    LastError& lastError = TheLastError();
    const std::lock_guard<std::mutex> guard(lastError.lock);
    return lastError.text;
}

const char* Exception::LastErrorMessageText()
{
    thread_local std::string copy;
    copy = LastErrorMessage();
    return copy.c_str();
}
} // namespace fwx
