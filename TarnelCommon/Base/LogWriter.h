#pragma once

// The engines' process-wide categorised log. Each message carries one category
// bit that must pass the filter mask; it is appended to "tarnel.log" in the log
// directory behind a "%5s:\t" category prefix. Nothing is written until a log
// directory has been set (which also truncates the file).
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

namespace Tarnel
{
enum LogFilter : unsigned
{
    LOG_BASE = 0x1,
    LOG_ERROR = 0x2,
    LOG_DEBUG = 0x4,
    LOG_IO = 0x8,
    LOG_GPU = 0x10,
    LOG_MAT = 0x20,
    LOG_GEOM = 0x40,
    LOG_TEX = 0x80,
    LOG_LIGHT = 0x100,
    LOG_VOLUME = 0x200,
    LOG_ALL = 0x7fffffff,
};

class LogWriter
{
public:
    static LogWriter& getInstance();

    // Stores the directory, builds "<dir>/tarnel.log", marks the writer
    // uninitialised and calls init(). A null directory changes nothing.
    void setLogPath(const char* dir);
    // Creates or truncates the log file and switches logging on (also when the
    // file cannot be created: later messages try again).
    void init();

    // printf-style; messages carry their own line ends.
    void print(unsigned category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void vprint(unsigned category, const char* format, va_list args);

    void addFilter(unsigned bits) { m_filter.fetch_or(bits, std::memory_order_relaxed); }
    void resetFilter() { m_filter.store(0, std::memory_order_relaxed); }
    unsigned getFilter() const { return m_filter.load(std::memory_order_relaxed); }

    std::string getLogPath() const;
    std::string getLogDir() const;
    bool isInitialized() const { return m_initialized.load(std::memory_order_relaxed) != 0; }

    // Back to the state after construction: silent, filter 0, default path.
    // For tests that need a fresh writer between cases.
    void reset();

    // The prefix name of a category value, or null when it names none.
    static const char* getCategoryName(unsigned category);

    static constexpr const char* kFileName = "tarnel.log";
    static constexpr const char* kDefaultDir = "./";

private:
    LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    std::atomic<int> m_initialized{0};
    std::atomic<unsigned> m_filter{0};
    std::string m_logPath;
    std::string m_logDir;
    // Guards the path strings and keeps one message's bytes together.
    mutable std::mutex m_mutex;
};
} // namespace Tarnel
