/*
 * Forwards formatted lines to the Tarnel log writer with the category unchanged, which is why the
 * assertion pins both enumerations' Error and Debug values together; defaultlog bypasses that
 * writer.
 */
#include "kvn/Log.h"

#include "Base/LogWriter.h"

#include <cstdarg>
#include <cstdio>

namespace kvn
{
static_assert(unsigned(LOG_CAT_ERROR) == unsigned(Tarnel::LOG_ERROR) && unsigned(LOG_CAT_DEBUG) == unsigned(Tarnel::LOG_DEBUG));

void log(unsigned category, const char* format, ...)
{
    if constexpr (!kFlavourLogs) return;
    va_list args;
    va_start(args, format);
    Tarnel::LogWriter::getInstance().vprint(category, format, args);
    va_end(args);
}

void defaultlog(const char* text) { std::printf("%s\n", text); }
} // namespace kvn
