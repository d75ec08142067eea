#pragma once

// The library's levelled logger. A line is its level's prefix
// ("[ERROR@FWX]:"), then values joined by one spacing rule; ERROR lines go to
// standard error, all others to standard output. The configured level comes
// from FWX_LOG_LEVEL at the first use and is fixed from then on. Every
// logging site asks for the level first, so a disabled line costs one
// comparison:
//
//     if (GetLogger().GetLoggingLevel() >= Logger::Debug)
//         GetLogger().Log(Logger::Debug, "fwxFlushQueue", "called", "(with args:", "command_queue", '=', q, ')');
#include "EnvironmentSettings.h"

#include <Ferrow.h>

#include <atomic>
#include <ostream>
#include <sstream>
#include <string>

class Logger
{
public:
    // The level of a line; as the configured level, 0 writes nothing.
    enum Level : int
    {
        None = 0,
        Msg = 1,
        Error = 2,
        Warn = 3,
        Info = 4,
        Debug = 5,
    };

    // Fetches the environment variable `name` (not cached) as the raw level
    // text, computes the configured level from it unless that happened
    // already, and returns the configured level.
    static int SetEnvironmentVariables(const char* name);
    // The product tag after the at sign of every prefix; the text must
    // outlive the logger.
    static void SetProductName(const char* name);
    // The configured level, 0 to 5 (default 2), computed at the first call.
    static int GetLoggingLevel()
    {
        static const int level = ComputeLevel();
        return level;
    }

    // Writes one line of `level` made of `values`. The caller has tested the
    // level already.
    template <class... Values>
    void Log(Level level, const Values&... values) const
    {
        std::ostringstream line;
        bool spacing = false;
        Print(line, spacing, level);
        (Print(line, spacing, values), ...);
        Emit(level, line.str());
    }

    // One value of a line under construction, through the spacing rule.
    static void Print(std::ostream& stream, bool& spacing, Level level);
    static void Print(std::ostream& stream, bool& spacing, const std::string& text);
    static void Print(std::ostream& stream, bool& spacing, const char* text);
    static void Print(std::ostream& stream, bool& spacing, char* text)
    {
        Print(stream, spacing, static_cast<const char*>(text));
    }
    static void Print(std::ostream& stream, bool& spacing, char character);
    static void Print(std::ostream& stream, bool& spacing, int value);
    static void Print(std::ostream& stream, bool& spacing, unsigned int value);
    static void Print(std::ostream& stream, bool& spacing, unsigned long value);
    static void Print(std::ostream& stream, bool& spacing, float value);
    static void Print(std::ostream& stream, bool& spacing, const void* pointer);
    static void Print(std::ostream& stream, bool& spacing, const fwx_image_desc* desc);
    static void Print(std::ostream& stream, bool& spacing, fwx_image_desc* desc)
    {
        Print(stream, spacing, static_cast<const fwx_image_desc*>(desc));
    }
    // Handles and every other pointer print as addresses.
    template <class T>
    static void Print(std::ostream& stream, bool& spacing, T* pointer)
    {
        Print(stream, spacing, static_cast<const void*>(pointer));
    }
    // Several values in order. (At least two, so that a single value of a
    // kind without an overload fails to compile instead of landing here.)
    template <class First, class Second, class... Rest>
    static void Print(std::ostream& stream, bool& spacing, const First& first, const Second& second,
                      const Rest&... rest)
    {
        Print(stream, spacing, first);
        Print(stream, spacing, second, rest...);
    }

private:
    static int ComputeLevel();
    static void Emit(Level level, const std::string& line);

    // The raw text of the level variable, unset until SetEnvironmentVariables.
    static Environment::EnvironmentVariable LoggingLevel;
    static std::atomic<const char*> ProductName;
};

namespace
{
// The logger of this source file: the first call sets up the level and the
// product tag, once each, before any level is asked for.
inline const Logger& GetLogger()
{
    static const Logger logger = [] {
        Logger::SetEnvironmentVariables(Environment::kLogLevel);
        Logger::SetProductName("FWX");
        return Logger();
    }();
    return logger;
}
} // namespace
