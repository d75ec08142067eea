/*
 * Stores timed scopes in one preallocated list per slot and writes them out as text or as
 * trace-event JSON. reset sizes the lists and starts the clock; add then reserves entries without
 * allocating, and finish undoes the depth that add raised. The print functions read the lists
 * without any lock, so recording must have ended by then.
 */
#include "Profiling/ProfData.h"

#include "Base/LogWriter.h"

#include <cstdio>
#include <string>

namespace Tarnel
{
namespace
{
double toMilliseconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

// Microseconds, truncated, of a time in milliseconds.
int toTimeStamp(float ms)
{
    // The trace gets whole microseconds: 1.5 ms becomes 1500.
    return static_cast<int>(ms * 1000.f);
}

// A scope name as a JSON string body: quotes, backslashes and control
// characters are escaped so that any name keeps the file valid.
std::string jsonEscape(const char* s)
{
    std::string out;
    for (; *s; ++s)
    {
        // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed and
        // would be taken for control characters; this way UTF-8 names pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20)
        {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        }
        else
            out += static_cast<char>(c);
    }
    return out;
}

constexpr const char* kEventFormat =
    "{\"cat\": \"PERF\", \"pid\": %d, \"tid\": %d, \"ts\": %d, \"ph\": \"%s\", \"name\": \"%s\", "
    "\"args\": {}}";
} // namespace

ProfData::ProfData()
{
    gettimeofday(&m_start, nullptr);
    reset();
}

void ProfData::reset()
{
    for (GlobalArray<Entry>& list : m_entries)
    {
        const uint64_t capacity = list.getCapacity();
        // Growth takes the larger of double the capacity and 2048: 0 becomes 2048, 1500 becomes
        // 3000. The size is set only to obtain storage, and the clear below empties the list
        // again.
        if (capacity < kMaxEntries)
            list.setSize(capacity * 2 > kMaxEntries ? capacity * 2 : kMaxEntries);
        list.clear();
    }
    for (int32_t& d : m_depth) d = 0;
    gettimeofday(&m_start, nullptr);
}

int ProfData::add(int slot)
{
    // Raised before the storage check, so a caller must pair this with finish even when -1 comes
    // back.
    ++m_depth[slot];
    GlobalArray<Entry>& list = m_entries[slot];
    uint64_t index = list.getSize();
    // With 2048 entries held, the index stays 2047 and the newest scope overwrites the last one.
    if (index > kMaxEntries - 1) index = kMaxEntries - 1;
    // Only when reset could not pre-grow the list: stay inside what exists,
    // recording never allocates.
    if (index >= list.getCapacity())
    {
        if (list.getCapacity() == 0) return -1;
        index = list.getCapacity() - 1;
    }
    list.setSize(index + 1);
    return static_cast<int>(index);
}

float ProfData::getCurrent() const
{
    timeval now;
    gettimeofday(&now, nullptr);
    // Subtract in double first: milliseconds since the epoch need more digits than a float has.
    return static_cast<float>(toMilliseconds(now) - toMilliseconds(m_start));
}

void ProfData::print() const
{
    std::printf("Profile ====\n");
    const GlobalArray<Entry>& list = m_entries[0];
    for (const Entry& e : list)
    {
        // Stored depths begin at 1, so the outermost scope prints as level 0 without indent.
        const int level = e.m_depth - 1;
        const std::string indent(level > 0 ? static_cast<size_t>(level) : 0, ' ');
        std::printf("%s%d [%s]: %3.1f, %3.1f\n", indent.c_str(), level, e.m_name,
                    static_cast<double>(e.m_start), static_cast<double>(e.m_end));
    }
    std::printf("Profile ====\n");
}

void ProfData::printJson(const char* fileName) const
{
    LogWriter& log = LogWriter::getInstance();
    char path[512];
    const int n = std::snprintf(path, sizeof(path), "%s/%s", log.getLogDir().c_str(),
                                fileName ? fileName : "tarnel.json");
    // snprintf returns the length the full path would need, so a result of 512 or more means it
    // was cut off.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path))
    {
        log.print(LOG_ERROR, "Profiled Data not written: path too long\n");
        return;
    }
    log.print(LOG_BASE, "Profiled Data written to %s\n", path);

    FILE* f = std::fopen(path, "w");
    if (!f) return;
    std::fprintf(f, "{\"traceEvents\": [\n");
    for (int slot = 0; slot < kMaxSlots; ++slot)
    {
        for (const Entry& e : m_entries[slot])
        {
            // Each scope yields a begin and an end event with the same name; its slot serves as
            // both process and thread id.
            const std::string name = jsonEscape(e.m_name);
            std::fprintf(f, kEventFormat, e.m_thread, e.m_thread, toTimeStamp(e.m_start), "B",
                         name.c_str());
            std::fprintf(f, ",\n");
            std::fprintf(f, kEventFormat, e.m_thread, e.m_thread, toTimeStamp(e.m_end), "E",
                         name.c_str());
            std::fprintf(f, ",\n");
        }
    }
    // Every event above ends in a comma, so this last one without a comma keeps the array valid
    // JSON, even when no scope was recorded.
    std::fprintf(f, kEventFormat, 0, 0, 0, "I", "dummy");
    std::fprintf(f, "\n]}\n");
    std::fclose(f);
}
} // namespace Tarnel
