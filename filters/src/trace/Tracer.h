#pragma once

// The call tracer of the C interface. When FWX_TRACING_ENABLED switches it
// on, the first traced call makes a project folder "fwx-trace-<seconds>-
// <version>" under the base folder (FWX_TRACING_PATH, else HOME, else ".")
// and writes into it a small CMake project whose program replays every
// recorded call: main.cpp, common.h, variables.h (the objects), functions.h
// and playlist.h (the play functions) and the play sources play_N.cpp, each
// holding 1000 calls. Every line written is flushed at once, so the project
// is complete up to its last line if the process dies.
//
// Activation is decided once per process; while tracing is off the tracer
// opens no file, takes no lock and writes nothing, and each entry pays the
// accessor and one cached test.
#include "Environment.h"
#include "trace/TraceFile.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace Trace
{
class Tracer
{
public:
    explicit Tracer(const std::string& commonText);
    ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // True when tracing is enabled by the environment, the base folder
    // exists and this process created the project folder. Fixed at its
    // first evaluation.
    static bool Enabled()
    {
        static const bool on = DecideActivation();
        return on;
    }
    // Binds the two settings to the current values of the named variables,
    // then answers Enabled().
    static bool SetEnvironmentVariables(const char* enabledName, const char* pathName);
    // The base folder, with a trailing "/".
    static std::string Path();
    static std::string GetNewDirectoryName();
    // The project folder's name and its full path ending in "/", both fixed
    // at their first call.
    static std::string CurrentDirectoryName();
    static std::string CurrentDirectoryFullName();

    // Closes the current play source and starts the next one.
    void OpenNewSource();
    // The current play source, rolled over first when it is full.
    std::ostream& GetSourceStream();
    std::ostream& GetHeaderStream() { return m_headerFile; }

    // While tracing is on: the recursive lock held for one traced call;
    // unlock counts the call. Both do nothing while it is off.
    void lock()
    {
        if (Enabled())
            m_mutex.lock();
    }
    void unlock()
    {
        if (Enabled())
        {
            ++m_callsInSource;
            m_mutex.unlock();
        }
    }
    void Flush();

    // The raw settings: bound to TRACING_ENABLED and TRACING_PATH at load,
    // rebound to the FWX_ names by the first Tracer() call.
    static Environment::EnvironmentVariable TracingEnabled;
    static Environment::EnvironmentVariable TracingPath;

    // The number of calls one play source holds.
    static constexpr uint64_t kCallsPerSource = 1000;

private:
    // The three activation values (switch, base folder, project folder made
    // by this process), computed once and in this order.
    static bool DecideActivation();

    std::recursive_mutex m_mutex;
    TraceFile m_mainFile;
    TraceFile m_commonFile;
    TraceFile m_headerFile;
    TraceFile m_sourceFile;
    TraceFile m_playlistFile;
    TraceFile m_functionsFile;
    TraceFile m_cmakeFile;
    uint64_t m_sourceCount = 0;
    uint64_t m_callsPerSource = kCallsPerSource;
    uint64_t m_callsInSource = 0;
};
} // namespace Trace

namespace Trace
{
// Rebinds the settings to the FWX_ names (deciding activation) and makes
// the tracer, once.
Tracer* MakeTracer();
} // namespace Trace

// The process-wide tracer, made on first use.
inline Trace::Tracer* Tracer()
{
    static Trace::Tracer* const tracer = Trace::MakeTracer();
    return tracer;
}
