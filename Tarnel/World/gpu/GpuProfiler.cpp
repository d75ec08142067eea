/*
 * Times kernel launches and keeps running totals in memory, with Profiler also writing them to a
 * CSV file. A launch's name is hashed, nextId adds the launch counter to form the record's id, and
 * the launch is then added to the record with that id or appended as a new one. The counter has to
 * be cleared at the start of a frame, or the same kernel would get a new id in the next frame and
 * its times would not add up. Profiler::reset comes before the first add, since it sets the start
 * time that the time columns are measured from.
 */
#include "World/gpu/GpuProfiler.h"

#include "kvn/Checksum.h"

#include <cstdio>
#include <cstring>

namespace Tarnel
{
namespace
{
constexpr const char* kCsvHeader =
    "m_pdata[i], name, hash, id"
    ", global XxY, local XxY"
    ", Time (us), TimeFromIterStart (us), DeltaTime (us), kernelTime, totalKernelTime, meanKernelTime, "
    "meanKernelTime/(WxH), Filename, Compiler Options"
    "\n";
constexpr const char* kIterZeroLine = "\n-- Iter #0  --, ******, ******, ******, ******, ******, ******, ******, "
                                      "******, ******, ******, ******, ******\n";

// A stdio file closed when it goes out of scope.
struct CsvFile
{
    explicit CsvFile(const std::string& path) : m_file(std::fopen(path.c_str(), "a+")) {}
    ~CsvFile()
    {
        if (m_file) std::fclose(m_file);
    }
    // Copying is ruled out because two owners would close the same file twice.
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;
    std::FILE* m_file;
};

void writeLaunchLine(std::FILE* f, int64_t index, const ProfileData& r, int32_t h, int globalX, int globalY,
                     int localX, int localY, uint64_t t, uint64_t sinceIter, uint64_t delta, float ms, bool isNew,
                     const char* file, const char* options)
{
    std::fprintf(f, " m_pdata[%3d], %35s, %12d, %12d", static_cast<int>(index), r.m_name, h, r.m_id);
    std::fprintf(f, ", %6dx%-4d, %2dx%-2d", globalX, globalY, localX, localY);
    // The count starts at 0 for the first launch, and the total already includes the current one.
    // A total of 6 ms with a count of 2 means 3 launches and a mean of 2 ms.
    const double launches = static_cast<double>(r.m_count) + 1.0;
    const double mean = r.m_total / launches;
    const double perPixel = r.m_total / (static_cast<double>(globalX) * globalY * launches);
    std::fprintf(f,
                 isNew ? ", %12lld, %12lld, %12lld, %7.2f, %7.2f, %6.2f, %8.6f"
                       : ", %12lld, %12lld, %12lld, %7.2f, %7.2f, %10.8f, %10.8f",
                 static_cast<long long>(t), static_cast<long long>(sinceIter), static_cast<long long>(delta),
                 static_cast<double>(ms), static_cast<double>(r.m_total), mean, perPixel);
    if (file) std::fprintf(f, ", %s", file);
    if (options) std::fprintf(f, ", %s", options);
    std::fputs("\n", f);
}
} // namespace

int32_t hashBin(const char* data, unsigned long length)
{
    kvn::OneAtATimeHash hash;
    if (data) hash.add(data, length);
    return static_cast<int32_t>(hash.finish());
}

void ProfilerBase::reset()
{
    m_kernelCount = 0;
}

int32_t ProfilerBase::nextId(int32_t h)
{
    // Added as unsigned so that a large hash wraps instead of overflowing a signed integer. A
    // kernel launched at positions 0 and 3 of a frame gets the ids h and h + 3, and so two
    // records.
    const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(h) + static_cast<uint32_t>(m_kernelCount));
    kernelCountInc();
    return id;
}

int64_t ProfilerBase::find(int32_t id) const
{
    for (uint64_t i = 0; i < m_pdata.getSize(); ++i)
        if (m_pdata[i].m_id == id) return static_cast<int64_t>(i);
    return -1;
}

bool ProfilerBase::append(const char* name, int32_t id, float ms)
{
    ProfileData record{};
    std::snprintf(record.m_name, sizeof record.m_name, "%s", name ? name : "");
    record.m_id = id;
    record.m_total = ms;
    record.m_count = 0;
    return m_pdata.pushBack(record);
}

void ProfilerBase::add(const char* name, float ms, int, int, int, int, const char*, const char*)
{
    const int32_t id = nextId(hashBin(name, name ? std::strlen(name) : 0));
    const int64_t i = find(id);
    if (i >= 0)
    {
        m_pdata[static_cast<uint64_t>(i)].m_count += 1;
        m_pdata[static_cast<uint64_t>(i)].m_total += ms;
        return;
    }
    append(name, id, ms);
}

void Profiler::reset()
{
    ProfilerBase::reset();
    m_iteration = 0;
    m_iterationStart = 0;
    m_lastTime = 0;
    {
        CsvFile csv(m_path);
        if (csv.m_file)
        {
            std::printf("Opened file <%s> for write.\n", m_path.c_str());
            // In append mode the position right after opening is not fixed by the standard, so it
            // is moved to the end before ftell is used to tell whether the file is empty.
            std::fseek(csv.m_file, 0, SEEK_END);
            if (std::ftell(csv.m_file) == 0) std::fputs(kCsvHeader, csv.m_file);
            std::fputs(kIterZeroLine, csv.m_file);
        }
        else
            std::printf("Failed to open file <%s> for write.\n", m_path.c_str());
    }
    m_stampCount = 1;
    // Stamp 0 is the zero point of microsecondsSinceReset. It is taken after the file work, so
    // that work is not part of the measured time.
    gettimeofday(&m_stamps[0], nullptr);
}

uint64_t Profiler::microsecondsSinceReset() const
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const double ms = (static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) / 1000.0) -
                      (static_cast<double>(m_stamps[0].tv_sec) * 1000.0 +
                       static_cast<double>(m_stamps[0].tv_usec) / 1000.0);
    // The result passes through a float, which holds whole microseconds exactly up to about 16.8
    // seconds and moves in coarser steps after that.
    const float us = static_cast<float>(ms) * 1000.0f;
    return us > 0.0f ? static_cast<uint64_t>(us) : 0;
}

void Profiler::add(const char* name, float ms, int globalX, int globalY, int localX, int localY, const char* file,
                   const char* options)
{
    const int32_t h = hashBin(name, name ? std::strlen(name) : 0);
    const int32_t id = nextId(h);
    const uint64_t t = microsecondsSinceReset();
    const uint64_t delta = t - m_lastTime;
    m_lastTime = t;
    // Worked out before m_iterationStart moves, so the first kernel of a frame shows the time
    // since the previous frame began.
    const uint64_t sinceIter = t - m_iterationStart;

    // Opened and closed again for one launch, so the line is handed to the system before add
    // returns. Without a file the records are still updated.
    CsvFile csv(m_path);
    if (!csv.m_file) std::printf("Failed to open file <%s> for update.\n", m_path.c_str());
    std::FILE* f = csv.m_file;

    int64_t index = -1;
    bool isNew = false;
    // Record 0 belongs to the first kernel ever launched at position 0, so meeting its id again
    // means that the counter was cleared and a frame began. The very first launch finds an empty
    // list and is appended below, under the "Iter #0" line.
    if (m_pdata.getSize() > 0 && m_pdata[0].m_id == id)
    {
        // The first kernel of a new frame: a new iteration begins.
        index = 0;
        m_pdata[0].m_count += 1;
        m_pdata[0].m_total += ms;
        const uint64_t previousStart = m_iterationStart;
        ++m_iteration;
        m_iterationStart = t;
        if (f)
            std::fprintf(f, "--Iter #%-3d --,-- Period = %4lld ms  --\n", m_iteration,
                         static_cast<long long>((t - previousStart) / 1000));
    }
    else
    {
        index = find(id);
        // Index 0 cannot turn up here because the branch above has already taken that id, so what
        // is left is a later record or -1.
        if (index > 0)
        {
            m_pdata[static_cast<uint64_t>(index)].m_count += 1;
            m_pdata[static_cast<uint64_t>(index)].m_total += ms;
        }
        else
        {
            index = static_cast<int64_t>(m_pdata.getSize());
            isNew = true;
            if (!append(name, id, ms)) return;
        }
    }
    if (f)
        writeLaunchLine(f, index, m_pdata[static_cast<uint64_t>(index)], h, globalX, globalY, localX, localY, t,
                        sinceIter, delta, ms, isNew, file, options);
}
} // namespace Tarnel
