#pragma once

// The engine facade's exception: one message, "<file base name>(<line>) "
// followed by " || <text>" when a text is given. The front end reports it
// to the core as status -22 with this message.
#include <exception>
#include <string>

namespace TarnelNext
{
class KzrBackendException : public std::exception
{
public:
    KzrBackendException(const char* file, int line, const char* text = "");

    std::string m_message;
};
} // namespace TarnelNext

// Raises the facade's exception at the caller's source position.
#define TNN_BACKEND_THROW() throw ::TarnelNext::KzrBackendException(__FILE__, __LINE__)
