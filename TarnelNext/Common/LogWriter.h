#pragma once

// The second engine's process-wide categorised log, "tarnelnext.log" in the
// log directory. A message is written when the writer has been initialised
// and its category bit passes the filter; it gets the "%5s:\t" category
// prefix of the first engine's writer (whose file code it shares). Beyond
// that writer it can echo messages to standard output and write a message
// once per key, and it keeps its paths in fixed 512-byte texts.
#include <Base/LogWriter.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace TarnelNext
{
// The category bits are the first engine's.
using LogFilter = Tarnel::LogFilter;
using enum Tarnel::LogFilter;

class LogWriter
{
public:
    // Room of the path texts, terminating zero included.
    static constexpr size_t kPathSize = 512;
    static constexpr const char* kFileName = "tarnelnext.log";
    static constexpr const char* kDefaultDir = "./";

    static LogWriter& getInstance();

    // Creates or empties the log file and switches logging on (also when the
    // file cannot be created).
    void init();
    // Log file "<dir>/tarnelnext.log" (a directory ending in a slash gives a
    // doubled slash), then init(). A null directory, or one whose path does
    // not fit the 512-byte texts, is refused: false, nothing changes.
    bool setLogPath(const char* dir);
    const char* getLogPath() const { return m_logPath; }
    const char* getLogDir() const { return m_logDir; }

    void resetFilter() { m_filter.store(0, std::memory_order_relaxed); }
    void addFilter(unsigned bits) { m_filter.fetch_or(bits, std::memory_order_relaxed); }
    unsigned getFilter() const { return m_filter.load(std::memory_order_relaxed); }
    // Sets (does not flip) the echo of messages to standard output.
    void toggleVerbose(bool on) { m_verbose.store(on, std::memory_order_relaxed); }
    bool isInitialized() const { return m_enabled.load(std::memory_order_relaxed) != 0; }

    // printf-style; messages carry their own line ends.
    void print(unsigned category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Like print, for the first call with a key only. Once the writer is
    // initialised a key counts as used also when the filter rejected its
    // message, so a warning filtered once stays silent.
    void printOnce(int32_t key, unsigned category, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // Back to the state after construction (silent, filter 0, verbose off,
    // default path, no keys used). For tests.
    void reset();

private:
    LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Writes one message that passed the checks; the caller holds m_mutex.
    void write(unsigned category, const char* format, va_list args);

    std::atomic<uint32_t> m_enabled{0};
    std::atomic<uint32_t> m_filter{0};
    char m_logPath[kPathSize] = {};
    char m_logDir[kPathSize] = {};
    std::atomic<bool> m_verbose{false};
    std::unordered_set<int32_t> m_printedKeys;
    // Keeps one message's bytes together and makes printOnce's test and
    // insertion of a key one step.
    std::mutex m_mutex;
};
} // namespace TarnelNext
