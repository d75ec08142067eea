#include "interface/EntryFrame.h"

#include "interface/Status.h"

#include <ostream>
#include <string>

namespace fwx::api
{
namespace
{
// The record's markers: "//" and 53 of the marker character.
void WriteMarker(char marker)
{
    std::ostream& stream = Tracer()->GetSourceStream();
    stream << "//" << std::string(53, marker) << '\n';
    stream.flush();
}

int Report(int code, const std::string& message, const char* file, unsigned int line, bool log) noexcept
{
    try
    {
        if (log && GetLogger().GetLoggingLevel() >= Logger::Error)
            GetLogger().Log(Logger::Error, message, "at file", file, "line", line);
        if (Trace::Tracer::Enabled())
        {
            std::ostream& stream = Tracer()->GetSourceStream();
            stream << "//" << "ERROR: " << message << " (" << code << ") at " << file << ':' << line << '\n';
            stream.flush();
        }
        Tracer()->Flush();
    }
    catch (...)
    {
        // The status is what the caller needs; a failing report loses only
        // the report.
    }
    return code;
}
} // namespace

void TraceOpening()
{
    std::ostream& stream = Tracer()->GetSourceStream();
    stream << '\n';
    stream.flush();
    WriteMarker('>');
}

void TraceClosing()
{
    WriteMarker('<');
}

int ReportLibraryError(const Exception& error) noexcept
{
    return Report(error.code, error.message, error.file ? error.file : "", error.line, true);
}

int ReportStandardError(const std::exception& error, const char* file, unsigned int line) noexcept
{
    const char* what = nullptr;
    try
    {
        what = error.what();
    }
    catch (...)
    {
    }
    try
    {
        return Report(FWX_ERROR_INTERNAL_ERROR, what ? what : "", file, line, true);
    }
    catch (...)
    {
        return FWX_ERROR_INTERNAL_ERROR;
    }
}

int ReportUnknownError(const char* file, unsigned int line) noexcept
{
    try
    {
        return Report(FWX_ERROR_INTERNAL_ERROR, StatusName(FWX_ERROR_INTERNAL_ERROR), file, line, false);
    }
    catch (...)
    {
        return FWX_ERROR_INTERNAL_ERROR;
    }
}
} // namespace fwx::api
