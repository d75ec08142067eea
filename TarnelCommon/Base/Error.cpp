/*
 * Turns a failed engine check into one text, kept in the calling thread's record and sent to the
 * log, then leaves by exception. The exception carries only the code, so a catcher on the same
 * thread finds the text in s_error.
 */
#include "Base/Error.h"

#include "Base/LogWriter.h"

#include <cstring>
#include <string>

namespace Tarnel
{
thread_local ErrorStruct s_error{};

namespace
{
constexpr const char* kTooLong = "<Error Message Too Long>";
} // namespace

void ErrorStruct::processError(const char* file, int line, const char* condition,
                               const char* message, int code)
{
    // Null file or condition becomes empty text, because appending a null pointer to a std::string
    // is undefined.
    std::string text = "TN_ASSERT failed: ";
    text += file ? file : "";
    text += ':';
    text += std::to_string(line);
    text += " \"(";
    text += condition ? condition : "";
    text += ")\"";
    if (message && message[0])
    {
        text += " [";
        text += message;
        text += ']';
    }

    if (text.size() + 1 > static_cast<size_t>(kMessageSize - 1))
        std::memcpy(s_error.m_message, kTooLong, std::strlen(kTooLong) + 1);
    else
        std::memcpy(s_error.m_message, text.c_str(), text.size() + 1);

    // As text: a '%' in the message must not be taken as a conversion.
    LogWriter::getInstance().print(LOG_ERROR, "%s", text.c_str());
    // Thrown last, so record and log are already written when a handler runs.
    throw Exception(code);
}
} // namespace Tarnel
