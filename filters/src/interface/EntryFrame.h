#pragma once

// The one frame every exported entry runs in (instantiated from the entry
// table, Entries.inc):
//   1. the tracer's lock, held to the return on every path;
//   2. while tracing is on, the record's opening marker, its signature and
//      values comments and what the entry records before its work;
//   3. at log level 5, the call's DEBUG line, before any check, so that a
//      call that then fails is still logged;
//   4. the operation: its checks, its work, its own log lines and records;
//      while tracing is on, the replay statement and the closing marker;
//   5. unlock and FWX_SUCCESS.
// An fwx::Exception that escapes any step returns its code (ERROR line
// of message, file and line; trace error line); any other standard
// exception returns FWX_ERROR_INTERNAL_ERROR with its description; anything
// else FWX_ERROR_INTERNAL_ERROR without a log line. The frame never writes
// the last error text: raising did that already.
//
// With tracing off and the level below a line's, nothing is formatted: each
// step sits behind its own test.
#include "Logging.h"
#include "interface/Exception.h"
#include "trace/Tracer.h"

#include <Ferrow.h>

#include <cstddef>
#include <exception>
#include <tuple>
#include <type_traits>

namespace fwx::api
{
// Values as the DEBUG line shows them: pointers as addresses (texts as
// text, descriptors as descriptors), numbers in decimal.
template <class T>
const T& Shown(const T& value)
{
    return value;
}
inline const void* Shown(void* (*function)(void*))
{
    return reinterpret_cast<const void*>(function);
}

// The trace's opening and closing markers of one record.
void TraceOpening();
void TraceClosing();

// Steps of the error handling, each protected against failing itself.
int ReportLibraryError(const Exception& error) noexcept;
int ReportStandardError(const std::exception& error, const char* file, unsigned int line) noexcept;
int ReportUnknownError(const char* file, unsigned int line) noexcept;

template <class Words>
void LogCall(const char* name, const Words& words)
{
    std::apply([name](const auto&... word) { GetLogger().Log(Logger::Debug, name, "called", "(with args:", word..., ")"); },
               words);
}

// `log` makes the DEBUG line's words (called only at level 5), or is null
// for an entry that writes its own line.
template <class Log, class Operation, class Record>
fwx_int Frame(const char* name, Log log, Operation operation, Record record) noexcept
{
    // Everything from the first statement on runs inside the try: making
    // the tracer on the first call of a process, or taking its lock, may
    // fail too (out of memory), and that must become a status as well.
    Trace::Tracer* tracer = nullptr;
    bool locked = false;
    fwx_int status = FWX_SUCCESS;
    try
    {
        tracer = Tracer();
        tracer->lock();
        locked = true;
        const bool tracing = Trace::Tracer::Enabled();
        if (tracing)
        {
            TraceOpening();
            record.Head(name);
            record.Prepare();
        }
        if constexpr (!std::is_same_v<Log, std::nullptr_t>)
        {
            if (GetLogger().GetLoggingLevel() >= Logger::Debug)
                LogCall(name, log());
        }
        operation();
        if (tracing)
        {
            record.Statement(name);
            TraceClosing();
        }
    }
    catch (const Exception& error)
    {
        status = ReportLibraryError(error);
    }
    catch (const std::exception& error)
    {
        status = ReportStandardError(error, FWX_SOURCE_FILE, __LINE__);
    }
    catch (...)
    {
        status = ReportUnknownError(FWX_SOURCE_FILE, __LINE__);
    }
    if (locked)
        tracer->unlock();
    return status;
}
} // namespace fwx::api
