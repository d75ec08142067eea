#pragma once

// The library's log: whole lines "LEVEL: message" on standard error, on by
// default and switched for the whole process. A log site reads
//     if (QND::LogStream::IsEnabled())
//         QND::LogStream(QND::LogLevel::Info) << "text " << value;
// so that nothing is formatted while logging is off.

#include <atomic>
#include <cstdint>
#include <ostream>

#include "common/UTF8Stream.h"

namespace QND {

enum class LogLevel : uint32_t {
    Debug = 0,
    Info = 1,
    Warn = 2,
    Error = 3,
};

// "DEBUG", "INFO", "WARN", "ERROR", or "Unknown(" + value + ")".
std::ostream& operator<<(std::ostream& stream, LogLevel level);

class LogStream : public UTF8Stream
{
public:
    explicit LogStream(LogLevel level);
    // Ends the line and writes it with one insertion; a line that cannot be
    // written is dropped.
    ~LogStream() override;

    static void SetEnabled(bool enabled);
    static bool IsEnabled();

private:
    // Process-wide switch. Atomic so that a host switching it while other
    // threads log is not a data race; no ordering is implied.
    static std::atomic<bool> s_enabled;
};

} // namespace QND
