#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include "KaltorVisibility.h"

// The error record thrown inside the core library and by the render engines.
//
// It keeps the status code, the plain message (what()) and a decorated text
// that appends the raising source file, line and code to the message. The
// decorated text is what the core stores as a context's last error. The
// layout (members and virtual slots) is shared with the engine plug-ins.
class KZR_SHARED_TYPE ObException : public std::exception
{
public:
    ObException(const char* file, int line, int code, const std::string& message, void* object)
        : m_code(code)
        , m_message(message)
    {
        (void)object; // the object concerned is accepted but not kept
        char lineText[16];
        char codeText[16];
        std::snprintf(lineText, sizeof lineText, "%d", line);
        std::snprintf(codeText, sizeof codeText, "%d", code);
        m_decorated.reserve(m_message.size() + 64 + (file ? std::char_traits<char>::length(file) : 0));
        m_decorated += m_message;
        m_decorated += "  //// OBEXCEPTION : FILE=";
        m_decorated += file ? file : "";
        m_decorated += " LINE=";
        m_decorated += lineText;
        m_decorated += " ERROR=";
        m_decorated += codeText;
        m_decorated += " ////";
    }

    ~ObException() override = default;

    const char* what() const noexcept override { return m_message.c_str(); }

    virtual int GetErrorCode() const { return m_code; }

    // The message followed by "  //// OBEXCEPTION : FILE=... LINE=... ERROR=... ////".
    const std::string& GetDecoratedText() const noexcept { return m_decorated; }

private:
    int m_code;
    std::string m_message;
    std::string m_decorated;
};

// Raises an ObException at the caller's source position.
#define KZR_THROW(code, message, object) throw ObException(__FILE__, __LINE__, (code), (message), (object))

static_assert(sizeof(ObException) == 80, "ObException layout is shared with the engines");
