#pragma once

// Programs that failed to build, remembered for the life of the process so
// that a bad program is compiled once, not on every launch that asks for one
// of its kernels. A failure is keyed as the binary cache names the program
// (program file, resolved options and source texts), and keeps the
// compiler's log. The log of the last failure a thread met (built or
// remembered) stays readable on that thread, for the caller that reports it.
#include <string>

namespace kvn
{
class BuildFailures
{
public:
    // Records the failure of the program under key with the compiler's log,
    // and makes the log the calling thread's last one.
    static void remember(const std::string& key, const std::string& buildLog);
    // True when the program under key failed before; its log, marked as an
    // earlier failure, becomes the calling thread's last one.
    static bool known(const std::string& key);
    // The log of the last failure the calling thread met; empty when none.
    static std::string lastLog();
    static void clearLastLog();
    // Forgets every failure (a fixed program or a new device may then be
    // tried again).
    static void forget();

    // Put before a log that comes from the memory rather than a new build.
    static constexpr const char* kEarlierFailure = "(failed to build earlier in this process)\n";
};
} // namespace kvn
