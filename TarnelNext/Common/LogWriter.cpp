/*
 * Writes categorised messages to one log file shared by the process. Messages pass an enabled flag
 * and a category filter, read as atomics, while the mutex guards the paths, the used keys and the
 * writing itself. The filter starts at 0, so print stays silent until both init and addFilter have
 * been called.
 */
#include "Common/LogWriter.h"

#include <Base/LogFile.h>

#include <cstdio>
#include <cstring>

namespace TarnelNext
{
namespace
{
// "<dir>/<file name>" into out when it fits.
bool formatPath(char (&out)[LogWriter::kPathSize], const char* dir)
{
    const int n = std::snprintf(out, sizeof out, "%s/%s", dir, LogWriter::kFileName);
    // snprintf returns the untruncated length. The slash and file name take 15 characters, so a
    // 496-character directory gives 511 and fits, while 497 gives 512 and is refused.
    return n >= 0 && static_cast<size_t>(n) < sizeof out;
}
} // namespace

LogWriter::LogWriter()
{
    reset();
}

LogWriter& LogWriter::getInstance()
{
    static LogWriter s_instance;
    return s_instance;
}

void LogWriter::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Tarnel::truncateLogFile(m_logPath);
    m_enabled.store(1, std::memory_order_relaxed);
}

bool LogWriter::setLogPath(const char* dir)
{
    if (!dir || std::strlen(dir) >= kPathSize) return false;
    char path[kPathSize];
    // Built in a local buffer first, so a refusal leaves the current path alone.
    if (!formatPath(path, dir)) return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memcpy(m_logPath, path, sizeof path);
        m_enabled.store(0, std::memory_order_relaxed);
        std::memcpy(m_logDir, dir, std::strlen(dir) + 1);
    }
    // init locks m_mutex itself, and the mutex is not recursive, so the block above must have
    // released it.
    init();
    return true;
}

void LogWriter::write(unsigned category, const char* format, va_list args)
{
    Tarnel::appendLogMessage(m_logPath, category, m_verbose.load(std::memory_order_relaxed) ? stdout : nullptr,
                             format, args);
}

void LogWriter::print(unsigned category, const char* format, ...)
{
    // The cheap tests first: rejected messages cost two loads.
    if (!m_enabled.load(std::memory_order_relaxed)) return;
    // One shared bit is enough: category 6 passes filter 4.
    if ((category & m_filter.load(std::memory_order_relaxed)) == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    va_list args;
    va_start(args, format);
    write(category, format, args);
    va_end(args);
}

void LogWriter::printOnce(int32_t key, unsigned category, const char* format, ...)
{
    // Returning before the insertion leaves the key unused, so the message can still appear after
    // init.
    if (!m_enabled.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // insert reports false for a key already present, which makes test and marking one step under
    // the lock.
    if (!m_printedKeys.insert(key).second) return;
    if ((category & m_filter.load(std::memory_order_relaxed)) == 0) return;
    va_list args;
    va_start(args, format);
    write(category, format, args);
    va_end(args);
}

void LogWriter::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled.store(0, std::memory_order_relaxed);
    m_filter.store(0, std::memory_order_relaxed);
    m_verbose.store(false, std::memory_order_relaxed);
    m_printedKeys.clear();
    std::memcpy(m_logDir, kDefaultDir, std::strlen(kDefaultDir) + 1);
    formatPath(m_logPath, kDefaultDir);
}
} // namespace TarnelNext
