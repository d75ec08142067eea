#include "Base/LogWriter.h"

#include <cstdio>

namespace Tarnel
{
namespace
{
// Prefix of each category, by bit position.
constexpr const char* kCategoryNames[] = {"Base", "Error", "Debug", "Io",    "Gpu",
                                          "Mat",  "Geom",  "Tex",   "Light", "Volume"};
constexpr unsigned kCategoryCount = sizeof(kCategoryNames) / sizeof(kCategoryNames[0]);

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
    // The index is the sum of the positions of the set bits: for the single
    // bit of a message, its position.
    unsigned index = 0;
    for (unsigned bit = 0; bit < 32; ++bit)
        if (category & (1u << bit)) index += bit;
    if (category == 0 || index >= kCategoryCount) return nullptr;
    return kCategoryNames[index];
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
    init();
}

void LogWriter::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (FILE* f = std::fopen(m_logPath.c_str(), "w")) std::fclose(f);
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
    if ((category & m_filter.load(std::memory_order_relaxed)) == 0) return;

    std::lock_guard<std::mutex> lock(m_mutex);
    FILE* f = std::fopen(m_logPath.c_str(), "a");
    if (!f) return;
    if (const char* name = getCategoryName(category)) std::fprintf(f, "%5s:\t", name);
    std::vfprintf(f, format, args);
    std::fclose(f);
}

std::string LogWriter::getLogPath() const
{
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
