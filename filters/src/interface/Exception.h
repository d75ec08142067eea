#pragma once

// The one error type of the library and the one way to raise it. Every
// failure inside the library is raised with FWX_RAISE (a printf-style
// message) or FWX_RAISE_CODE (the code's name as the message):
//   1. the message is formatted into 256 bytes, so at most 255 characters
//      survive;
//   2. the process-wide last error text becomes the message, " at ", the
//      raising source file's name, " line " and the line;
//   3. an fwx::Exception with code, file, line and message is thrown.
// The interface frame turns it into the status code a C entry returns. The
// last error text starts empty and nothing but a raise changes it: a
// successful call, or a failure of another kind (out of host memory), leaves
// it as it was.
#include <cstddef>
#include <string>

namespace fwx
{
class Exception
{
public:
    // Room for the message and its terminating zero.
    static constexpr size_t kMessageBufferSize = 256;

    Exception(int code, const char* file, unsigned int line, std::string message)
        : code(code), file(file), line(line), message(std::move(message))
    {
    }

    // Steps 1 to 3 above.
    [[noreturn]] static void Raise(int code, const char* file, unsigned int line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The code's name (StatusName) as the message.
    [[noreturn]] static void RaiseCode(int code, const char* file, unsigned int line);

    // A copy of the last error text.
    static std::string LastErrorMessage();
    // The last error text as characters that stay valid until the calling
    // thread asks again: each thread reads its own copy, so a raise on
    // another thread never frees the characters under a reader.
    static const char* LastErrorMessageText();

    int code;
    // The raising source file's name (static storage).
    const char* file;
    unsigned int line;
    // The message without the location, at most 255 characters.
    std::string message;
};
} // namespace fwx

// The name of the raising source file, without its folders.
#ifdef __FILE_NAME__
#define FWX_SOURCE_FILE __FILE_NAME__
#else
#define FWX_SOURCE_FILE __FILE__
#endif

#define FWX_RAISE(code, ...) ::fwx::Exception::Raise((code), FWX_SOURCE_FILE, __LINE__, __VA_ARGS__)
#define FWX_RAISE_CODE(code) ::fwx::Exception::RaiseCode((code), FWX_SOURCE_FILE, __LINE__)
