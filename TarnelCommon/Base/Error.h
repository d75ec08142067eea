#pragma once

// The engine's error record, its exception and the assertion path.
#include <cstdint>
#include <exception>

namespace Tarnel
{
constexpr int TN_NO_ERROR = 0;

// The engine exception: the error code is its only payload; the text of the
// failure lives in s_error.
class Exception : public std::exception
{
public:
    explicit Exception(int code) : m_code(code) {}
    ~Exception() override = default;
    int getCode() const { return m_code; }

    int32_t m_code;
};

struct ErrorStruct
{
    static constexpr int kMessageSize = 2048;

    int32_t m_code;
    char m_message[kMessageSize];

    // Code 0 and an empty message.
    void clear()
    {
        m_code = TN_NO_ERROR;
        m_message[0] = 0;
    }

    // The failure of an engine check: builds
    //   TN_ASSERT failed: <file>:<line> "(<condition>)" [<message>]
    // (the bracketed part only for a non-empty message), stores it in the
    // calling thread's s_error message (a text of 2047 characters or more is stored as
    // "<Error Message Too Long>"), writes the full text to the log under Error
    // and throws Exception(code). It never returns.
    [[noreturn]] static void processError(const char* file, int line, const char* condition,
                                          const char* message, int code);
};

// The engine's error record. Each thread has its own: an interface call and
// the check of its outcome run on the host's thread, so two contexts driven
// from two threads never see each other's codes or texts. Zero at start.
extern thread_local ErrorStruct s_error;
} // namespace Tarnel

// Engine assertion: when cond is false, fails through processError with the
// condition's source text. Unconditional failures pass 0 as the condition.
#define TN_ASSERT(cond, message, code)                                                             \
    do                                                                                             \
    {                                                                                              \
        if (!(cond)) ::Tarnel::ErrorStruct::processError(__FILE__, __LINE__, #cond, message, code); \
    } while (0)
