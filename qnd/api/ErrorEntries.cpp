// The error and logging entries of the C interface.

#include <Ondrel_Brannox.h>

#include "common/ErrorCache.h"
#include "common/LogStream.h"

extern "C" {

QND_API const char* qndGetLastError(size_t* size)
{
    try {
        const std::string& message = QND::GetErrorMessage();
        if (size)
            *size = message.size();
        return message.c_str();
    } catch (...) {
        return nullptr;
    }
}

QND_API void qndSetLoggingEnabled(_qnd_bool enabled)
{
    QND::LogStream::SetEnabled(enabled != QND_FALSE);
}

} // extern "C"
