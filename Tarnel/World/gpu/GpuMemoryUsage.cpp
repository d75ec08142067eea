/*
 * Keeps a flat list of named byte counts, in which find returns the first entry with the name's
 * hash and update either changes that entry or appends a new one.
 */
#include "World/gpu/GpuMemoryUsage.h"

#include "World/gpu/GpuProfiler.h"

#include <cstdio>
#include <cstring>

namespace Tarnel
{
namespace
{
int32_t nameHash(const char* name)
{
    return hashBin(name, name ? std::strlen(name) : 0);
}
} // namespace

const GPUMemoryUsageData* GpuMemoryUsageTable::find(const char* name) const
{
    const int32_t h = nameHash(name);
    for (const GPUMemoryUsageData& entry : m_entries)
        if (entry.m_hash == h) return &entry;
    return nullptr;
}

void GpuMemoryUsageTable::update(const char* name, uint64_t bytes, bool add)
{
    if (auto* entry = const_cast<GPUMemoryUsageData*>(find(name)))
    {
        entry->m_bytes = add ? entry->m_bytes + bytes : bytes;
        return;
    }
    GPUMemoryUsageData entry{};
    // The stored text is cut to fit, but the hash covers the whole name, so longer names still
    // find their entry.
    std::snprintf(entry.m_name, sizeof entry.m_name, "%s", name ? name : "");
    entry.m_hash = nameHash(name);
    entry.m_bytes = bytes;
    m_entries.pushBack(entry);
}
} // namespace Tarnel
