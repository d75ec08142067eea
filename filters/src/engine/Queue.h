#pragma once

// The command queue of the image-filter library: filters in attach order,
// each with the rectangle it is to process, on one device. Executing it
// enqueues every filter's work on the device and waits for nothing.
#include "engine/Math.h"
#include "engine/Object.h"

#include <vector>

namespace kvn
{
class Device;
}

namespace fwx
{
class Filter;

class Queue : public Object
{
public:
    struct Entry
    {
        Filter* filter;
        Math::Rect rect;
    };

    explicit Queue(kvn::Device* device) : Object(Kind::Queue), m_device(device) {}

    void AttachFilter(Filter* filter, const Math::Rect& rect) { m_entries.push_back({filter, rect}); }
    // Removes every entry of filter; FWX_ERROR_INVALID_PARAMETER "Filter
    // 0x%lx was not attached to queue 0x%lx" when there is none.
    void DetachFilter(Filter* filter);
    // Removes every entry of filter, if any (the filter is going away).
    void ForgetFilter(const Filter* filter);
    // Enqueues the entries in order; the first failure stops the loop.
    void EnqueueFilters(float* timing);
    void Flush();
    void Syncronize();

    const std::vector<Entry>& Entries() const { return m_entries; }
    kvn::Device* GetDevice() const { return m_device; }

private:
    kvn::Device* m_device;
    std::vector<Entry> m_entries;
};
} // namespace fwx
