/*
 * Edits the process-wide kernel option text in place and writes AOV defines into a buffer the
 * caller supplies. Each edit of the shared text builds the new version in a std::string and hands
 * it to storeOptions, which replaces the old text whole or leaves it untouched. Nothing here takes
 * a lock, so callers must not edit the options concurrently.
 */
#include "World/gpu/ClCompileOptions.h"

#include <Base/LogWriter.h>
#include "ClKernels/Aov.h"
#include "Enums/EngineEnums.h"

#include <cstdio>
#include <cstring>

#include "EngineBase/KernelSettings.h"

namespace Tarnel::ClCompileOptions
{
// The enumerators' own names, from the channel list AOVChannel is made of.
#define TN_AOV_NAME(name, channel, output) #name,
#define TN_AOV_TRAILING_NAME(name) #name,
const char* const kAovNames[kAovNameCount] = {
    KALTOR_AOV_CHANNELS(TN_AOV_NAME) KALTOR_AOV_TRAILING_CHANNELS(TN_AOV_TRAILING_NAME)};
#undef TN_AOV_NAME
#undef TN_AOV_TRAILING_NAME
// Ties the table length to the enumeration, because getAovCompileOption uses one index both as
// table position and as channel number.
static_assert(kAovNameCount == AOV_FRAMEBUFFER + 1);
// The lighting AOVs' numbers in the device code, which the defines above
// select by name.
static_assert(AOVI_DIRECT_ILLUMINATION == AOV_DIRECT_ILLUMINATION && AOVI_EMISSION == AOV_EMISSION &&
              AOVI_INDIRECT_ILLUMINATION == AOV_INDIRECT_ILLUMINATION && AOVI_DIRECT_DIFFUSE == AOV_DIRECT_DIFFUSE &&
              AOVI_DIRECT_REFLECT == AOV_DIRECT_REFLECT && AOVI_INDIRECT_DIFFUSE == AOV_INDIRECT_DIFFUSE &&
              AOVI_INDIRECT_REFLECT == AOV_INDIRECT_REFLECT && AOVI_REFRACT == AOV_REFRACT &&
              AOVI_VOLUME == AOV_VOLUME && AOVI_LIGHT_GROUP0 == AOV_LIGHT_GROUP0 &&
              AOVI_LIGHT_GROUP3 == AOV_LIGHT_GROUP3);

namespace
{
// Returning a reference to the array, not a pointer, keeps its size in the type, so
// sizeof(optionText()) is the full capacity.
char (&optionText())[KernelSettings::kCompileOptionSize]
{
    return KernelSettings::s_clCompileOption;
}

// Replaces the option text when the new one fits; false (logged) otherwise.
bool storeOptions(const std::string& text)
{
    // Equality is refused too, as the terminator needs a byte: a text of exactly the buffer size
    // would lose it.
    if (text.size() >= sizeof(optionText()))
    {
        LogWriter::getInstance().print(LOG_ERROR, "CompileOption refused: %zu characters exceed %d\n", text.size(),
                                       KernelSettings::kCompileOptionSize - 1);
        return false;
    }
    std::memcpy(optionText(), text.c_str(), text.size() + 1);
    return true;
}

void logOptions()
{
    LogWriter::getInstance().print(LOG_DEBUG, "CompileOption: %s\n", optionText());
}
} // namespace

void addCompileOption(const char* option)
{
    // The option is joined on without a separator, so it must bring its own leading blank. An
    // empty option counts as present and changes nothing.
    if (!option || std::strstr(optionText(), option)) return;
    if (storeOptions(std::string(optionText()) + option)) logOptions();
}

void removeCompileOption(const char* option)
{
    // An empty option would match at the start of the text and cause a pointless store and log
    // entry.
    if (!option || !*option) return;
    const char* found = std::strstr(optionText(), option);
    if (!found) return;
    std::string text(optionText());
    text.erase(static_cast<size_t>(found - optionText()), std::strlen(option));
    storeOptions(text);
    logOptions();
}

std::string escapeBlanks(const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c)
    {
        if (*c == ' ') out.push_back('\\');
        out.push_back(*c);
    }
    return out;
}

void setCurrentClOptions()
{
    const std::string root = escapeBlanks(KernelSettings::s_clroot);
    const std::string include = "-I " + root;
    if (std::strstr(optionText(), include.c_str())) return;

    // Tokens are the runs of non-blank characters; the token after "-I" is
    // the old include directory and is dropped.
    std::string rebuilt;
    bool dropNext = false;
    const char* c = optionText();
    while (*c)
    {
        while (*c == ' ') ++c;
        if (!*c) break;
        const char* end = std::strchr(c, ' ');
        if (!end) end = c + std::strlen(c);
        const std::string token(c, end);
        c = end;
        if (dropNext)
        {
            dropNext = false;
            continue;
        }
        // With root "k/", the text "-I ../ -w" becomes "-I k/ -w ": the new directory is written
        // together with "-I", then the old one is skipped as the next token.
        if (token == "-I")
        {
            rebuilt += "-I " + root + " ";
            dropNext = true;
            continue;
        }
        rebuilt += token + " ";
    }
    storeOptions(rebuilt);
}

void getAovCompileOption(uint64_t mask, char* text, size_t capacity)
{
    if (!text || capacity == 0) return;
    size_t length = strnlen(text, capacity);
    if (length == capacity) return; // not terminated inside the buffer
    for (int i = 0; i < kAovNameCount; ++i)
    {
        // The 64-bit constant is needed because i runs up to 34. Mask bits above that are ignored.
        if (!(mask & (1ull << i))) continue;
        char define[64];
        const int n = std::snprintf(define, sizeof define, " -D %s=%d", kAovNames[i], i);
        // The terminator must fit as well: with capacity 100 and 80 characters in use, a define of
        // 19 characters goes in and one of 20 does not.
        if (length + static_cast<size_t>(n) >= capacity)
        {
            LogWriter::getInstance().print(LOG_ERROR, "AOV define %s left out: the option text is full\n",
                                           kAovNames[i]);
            // The loop goes on because a later, shorter define may still fit.
            continue;
        }
        std::memcpy(text + length, define, static_cast<size_t>(n) + 1);
        length += static_cast<size_t>(n);
    }
}
} // namespace Tarnel::ClCompileOptions
