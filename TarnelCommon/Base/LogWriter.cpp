/*
 * Filters messages by category and appends the accepted ones to a file under a mutex. Two atomics,
 * the initialised flag and the filter mask, are tested before the lock, so a rejected message
 * costs no locking. Both start at 0, so output needs setLogPath or init as well as addFilter.
 */
#include "Base/LogWriter.h"

#include "Base/LogFile.h"

namespace Tarnel
{
namespace
{
// The slash is added unconditionally: the default "./" yields ".//tarnel.log", which names the
// same file.
std::string joinPath(const std::string& dir)
{
    return dir + "/" + LogWriter::kFileName;
}
} // namespace

LogWriter::LogWriter() : m_logPath(joinPath(kDefaultDir)), m_logDir(kDefaultDir) {}

LogWriter& LogWriter::getInstance()
{
    static LogWriter s_instance;
    return s_instance;
}

const char* LogWriter::getCategoryName(unsigned category)
{
    return logCategoryName(category);
}

void LogWriter::setLogPath(const char* dir)
{
    if (!dir) return; // no directory given: keep the current one
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logDir = dir;
        m_logPath = joinPath(m_logDir);
        m_initialized.store(0, std::memory_order_relaxed);
    }
    // Called after the scope above has released m_mutex, since init locks it again and std::mutex
    // is not recursive.
    init();
}

void LogWriter::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    truncateLogFile(m_logPath.c_str());
    m_initialized.store(1, std::memory_order_relaxed);
}

void LogWriter::print(unsigned category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(category, format, args);
    va_end(args);
}

void LogWriter::vprint(unsigned category, const char* format, va_list args)
{
    if (!m_initialized.load(std::memory_order_relaxed)) return;
    // A category of 0 shares no bit with a mask and is dropped.
    if ((category & m_filter.load(std::memory_order_relaxed)) == 0) return;

    std::lock_guard<std::mutex> lock(m_mutex);
    appendLogMessage(m_logPath.c_str(), category, nullptr, format, args);
}

std::string LogWriter::getLogPath() const
{
    // The copy is made under the lock, so a concurrent setLogPath cannot change the string midway.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logPath;
}

std::string LogWriter::getLogDir() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logDir;
}

void LogWriter::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initialized.store(0, std::memory_order_relaxed);
    m_filter.store(0, std::memory_order_relaxed);
    m_logDir = kDefaultDir;
    m_logPath = joinPath(m_logDir);
}
} // namespace Tarnel
