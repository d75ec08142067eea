#pragma once

// The calling thread's last-error text and how failures are recorded into
// it. Every recorded text is also logged at the error level while logging
// is on.

#include <exception>
#include <ostream>
#include <sstream>
#include <string>

#include "common/UTF8Stream.h"

namespace QND {

namespace Details {

// Composes one error text: made, it empties the thread's last-error text and
// the composing stream; destroyed, it stores what was inserted as the new
// last-error text, logs it and empties the stream again.
class ErrorStream
{
public:
    explicit ErrorStream(std::ostringstream& stream);
    ~ErrorStream();
    ErrorStream(const ErrorStream&) = delete;
    ErrorStream& operator=(const ErrorStream&) = delete;

    std::ostream& operator<<(const char* text)
    {
        WriteCString(m_stream, text);
        return m_stream;
    }

    template <class T>
    std::ostream& operator<<(const T& value)
    {
        return m_stream << value;
    }

private:
    std::ostringstream& m_stream;
};

} // namespace Details

// An error stream over the calling thread's composing stream.
Details::ErrorStream GetErrorStream();

// The calling thread's last-error text; empty until a failure is recorded
// on the thread.
std::string& GetErrorMessage();

// Records e.what() as the last-error text. Never throws.
void HandleStdException(const std::exception& e) noexcept;

// Installs the translator of exceptions that are not std::exceptions (null
// removes it). The handler runs inside the catch-all handler and may rethrow
// the exception to translate it.
void SetCustomExceptionHandler(void (*handler)());

// For use inside a catch-all handler only. Without a handler installed it
// records nothing. Otherwise a std::exception thrown by the handler is
// recorded, anything else is recorded as "Unknown error", and a handler that
// returns records nothing. Never throws.
void HandleCustomException() noexcept;

} // namespace QND
