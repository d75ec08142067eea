/*
 * Maps category bits to prefixes and writes each message through its own open and close, so no
 * file handle outlives a call.
 */
#include "Base/LogFile.h"

namespace Tarnel
{
namespace
{
// Prefix of each category, by bit position.
constexpr const char* kCategoryNames[] = {"Base", "Error", "Debug", "Io",    "Gpu",
                                          "Mat",  "Geom",  "Tex",   "Light", "Volume"};
constexpr unsigned kCategoryCount = sizeof(kCategoryNames) / sizeof(kCategoryNames[0]);
} // namespace

const char* logCategoryName(unsigned category)
{
    unsigned index = 0;
    // Positions add up: 0x4 gives 2, "Debug", while 0x6 gives 1 + 2 = 3, "Io".
    for (unsigned bit = 0; bit < 32; ++bit)
        if (category & (1u << bit)) index += bit;
    // Category 0 also sums to 0 and would otherwise pass for "Base".
    if (category == 0 || index >= kCategoryCount) return nullptr;
    return kCategoryNames[index];
}

void truncateLogFile(const char* path)
{
    if (FILE* f = std::fopen(path, "w")) std::fclose(f);
}

void appendLogMessage(const char* path, unsigned category, FILE* echo, const char* format, va_list args)
{
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    if (const char* name = logCategoryName(category)) std::fprintf(f, "%5s:\t", name);
    if (echo)
    {
        // Formatting consumes a va_list, so the echo uses a copy and args stays usable for the
        // file.
        va_list copy;
        va_copy(copy, args);
        std::vfprintf(echo, format, copy);
        va_end(copy);
    }
    std::vfprintf(f, format, args);
    std::fclose(f);
}
} // namespace Tarnel
