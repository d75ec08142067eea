/*
 * Builds log lines and holds the process-wide level text and product tag. For each line Log starts
 * a stream and a spacing flag of its own, the Print overloads turn values into text and hand it to
 * the std::string overload, which alone decides on blanks, and Emit writes the finished line. The
 * level text has to be fetched before the first GetLoggingLevel call, since the number computed
 * there is kept.
 */
#include "Logging.h"

#include "EnvironmentSettings.h"
#include "tools/StringUtils.h"

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <mutex>

Environment::EnvironmentVariable Logger::LoggingLevel;
std::atomic<const char*> Logger::ProductName{nullptr};

namespace
{
// Every level text is five characters wide.
constexpr const char* kLevelTexts[] = {"", "MSG  ", "ERROR", "WARN ", "INFO ", "DEBUG"};

// Guards the raw level text, which several source files' first GetLogger()
// calls may set at once.
std::mutex& LevelTextLock()
{
    static std::mutex lock;
    return lock;
}

bool AttachesToPrevious(char c)
{
    return c == ']' || c == '}' || c == '>' || c == ')' || c == ' ' || c == '=';
}

bool AttachesToNext(char c)
{
    return c == '[' || c == '{' || c == '<' || c == '(' || c == ' ' || c == '=' || c == '\t' || c == '\n';
}
} // namespace

int Logger::SetEnvironmentVariables(const char* name)
{
    {
        // The lock must be released before GetLoggingLevel: its first call runs ComputeLevel,
        // which takes the same non-recursive mutex and would deadlock.
        const std::lock_guard<std::mutex> guard(LevelTextLock());
        LoggingLevel = Environment::Fetch(name);
    }
    return GetLoggingLevel();
}

int Logger::ComputeLevel()
{
    const std::lock_guard<std::mutex> guard(LevelTextLock());
    // An unset variable gives 2, "9" is held to 5, and text without a leading number reads as 0,
    // which turns logging off.
    return Environment::LogLevel(LoggingLevel);
}

void Logger::SetProductName(const char* name)
{
    ProductName.store(name, std::memory_order_release);
}

void Logger::Print(std::ostream& stream, bool& spacing, Level level)
{
    // A level outside the enum takes the empty text instead of reading past the table.
    const int index = level >= None && level <= Debug ? static_cast<int>(level) : 0;
    stream << '[' << kLevelTexts[index];
    const char* product = ProductName.load(std::memory_order_acquire);
    if (product != nullptr && product[0] != '\0')
        stream << '@' << product;
    stream << "]:";
    spacing = true;
}

// The flag tells whether the previous text allows a blank after it. For "size", '=', 5, ')' the
// '=' attaches on both sides and the ')' to its left, giving "size=5)". An empty text still gets
// its blank and leaves the flag set.
void Logger::Print(std::ostream& stream, bool& spacing, const std::string& text)
{
    if (spacing && (text.empty() || !AttachesToPrevious(text.front())))
        stream << ' ';
    stream << text;
    spacing = text.empty() || !AttachesToNext(text.back());
}

void Logger::Print(std::ostream& stream, bool& spacing, const char* text)
{
    // Null prints as empty text, since a std::string must not be built from a null pointer.
    Print(stream, spacing, std::string(text ? text : ""));
}

void Logger::Print(std::ostream& stream, bool& spacing, char character)
{
    Print(stream, spacing, std::string(1, character));
}

void Logger::Print(std::ostream& stream, bool& spacing, int value)
{
    Print(stream, spacing, std::to_string(value));
}

void Logger::Print(std::ostream& stream, bool& spacing, unsigned int value)
{
    Print(stream, spacing, std::to_string(value));
}

void Logger::Print(std::ostream& stream, bool& spacing, unsigned long value)
{
    Print(stream, spacing, std::to_string(value));
}

void Logger::Print(std::ostream& stream, bool& spacing, float value)
{
    // The largest float takes 39 digits before the point and 6 after it, so 64 characters are
    // enough.
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    Print(stream, spacing, std::string(text));
}

void Logger::Print(std::ostream& stream, bool& spacing, const void* pointer)
{
    if (pointer == nullptr)
    {
        Print(stream, spacing, std::string("nullptr"));
        return;
    }
    // Room for "0x", the 16 hex digits of a 64-bit address and the terminator.
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof(text), "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(pointer));
    Print(stream, spacing, std::string(text));
}

void Logger::Print(std::ostream& stream, bool& spacing, const fwx_image_desc* desc)
{
    if (desc == nullptr)
    {
        Print(stream, spacing, std::string("nullptr"));
        return;
    }
    const char* typeName = StringUtils::ComponentTypeName(desc->type);
    Print(stream, spacing, '{', "width=", desc->width, "height=", desc->height, "depth=", desc->depth,
          "row_pitch=", desc->row_pitch, "slice_pitch=", desc->slice_pitch, "num_components=", desc->num_components,
          "type=");
    if (typeName != nullptr)
        Print(stream, spacing, typeName);
    else
        Print(stream, spacing, desc->type);
    Print(stream, spacing, '}');
}

void Logger::Emit(Level level, const std::string& line)
{
    // One insertion per line, then the end of line with its flush.
    std::ostream& out = level == Error ? std::cerr : std::cout;
    out << line << std::endl;
}
