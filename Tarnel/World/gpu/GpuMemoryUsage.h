#pragma once

// The GPU world's table of named device allocations and the bytes each holds.
// Names are identified by their hash: two names with the same hash share one
// entry, which keeps the first name.
#include <Base/Array.h>

#include <cstdint>

namespace Tarnel
{
struct GPUMemoryUsageData
{
    static constexpr int kNameSize = 128;
    char m_name[kNameSize]; // at most 127 characters
    int32_t m_hash;         // hashBin of the name
    uint64_t m_bytes;
};

class GpuMemoryUsageTable
{
public:
    // Sets (respectively adds to) the bytes of the name's entry, appending
    // the entry when missing.
    void set(const char* name, uint64_t bytes) { update(name, bytes, false); }
    void increase(const char* name, uint64_t bytes) { update(name, bytes, true); }
    // The entry of the name, or null.
    const GPUMemoryUsageData* find(const char* name) const;
    const Array<GPUMemoryUsageData>& getEntries() const { return m_entries; }

private:
    void update(const char* name, uint64_t bytes, bool add);

    Array<GPUMemoryUsageData> m_entries;
};
} // namespace Tarnel
