#pragma once

// Per-kernel launch timing of a GPU world. Records are keyed by the kernel
// name's hash plus the launch position within the frame (the launch counter
// is cleared at the start of every frame), so one record stands for one
// kernel at one place in the frame. ProfilerBase keeps totals in memory;
// Profiler also appends one line per launch to a CSV file and marks the
// start of every frame there.
#include <Base/Array.h>

#include <cstdint>
#include <string>
#include <sys/time.h>

namespace Tarnel
{
// The world's string hash: the one-at-a-time hash with every byte taken as
// a signed 8-bit value; length 0 gives 0.
int32_t hashBin(const char* data, unsigned long length);

struct ProfileData
{
    static constexpr int kNameSize = 128;
    char m_name[kNameSize]; // at most 127 characters
    int32_t m_id;           // name hash + launch index (wrapping)
    float m_total;          // milliseconds over all launches
    int32_t m_count;        // launches - 1
};

class ProfilerBase
{
public:
    ProfilerBase() = default;
    virtual ~ProfilerBase() = default;
    ProfilerBase(const ProfilerBase&) = delete;
    ProfilerBase& operator=(const ProfilerBase&) = delete;

    // Clears the launch counter; the records stay.
    virtual void reset();
    // Records one launch: the record of (name hash + launch index) gets the
    // time and one more count, or is appended. Launch size, file and options
    // are for the CSV form.
    virtual void add(const char* name, float ms, int globalX, int globalY, int localX, int localY, const char* file,
                     const char* options);

    void kernelCountClear() { m_kernelCount = 0; }
    void kernelCountInc() { ++m_kernelCount; }
    int getKernelCount() const { return m_kernelCount; }
    const Array<ProfileData>& getRecords() const { return m_pdata; }

protected:
    // The id of a launch of the name hash h; advances the launch counter.
    int32_t nextId(int32_t h);
    // Index of the first record with this id, or -1.
    int64_t find(int32_t id) const;
    // Appends {name, id, ms, 0}; false when the list cannot grow.
    bool append(const char* name, int32_t id, float ms);

    int32_t m_kernelCount = 0;
    Array<ProfileData> m_pdata;
};

class Profiler : public ProfilerBase
{
public:
    static constexpr const char* kDefaultFileName = "kernels_stat.csv";
    static constexpr int kMaxStamps = 12;

    // Lines go to the CSV file at `path`.
    explicit Profiler(std::string path = kDefaultFileName) : m_path(std::move(path)) {}

    // Clears the counters, opens the file (writing the header when it is
    // empty, then the "Iter #0" line) and restarts the clock.
    void reset() override;
    // Updates the record as ProfilerBase does and appends its launch line;
    // the first kernel of a frame also begins a new iteration line.
    void add(const char* name, float ms, int globalX, int globalY, int localX, int localY, const char* file,
             const char* options) override;

    const std::string& getPath() const { return m_path; }
    int getIteration() const { return m_iteration; }

private:
    uint64_t microsecondsSinceReset() const;

    std::string m_path;
    int32_t m_stampCount = 0;
    timeval m_stamps[kMaxStamps] = {};
    uint64_t m_iterationStart = 0;
    uint64_t m_lastTime = 0;
    int32_t m_iteration = 0;
};
} // namespace Tarnel
