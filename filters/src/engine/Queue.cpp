#include "engine/Queue.h"

#include "engine/Filter.h"
#include "interface/Exception.h"

#include <kvn/Device.h>

#include <Ferrow.h>

#include <algorithm>
#include <cstdint>

namespace fwx
{
void Queue::DetachFilter(Filter* filter)
{
    const auto removed = std::remove_if(m_entries.begin(), m_entries.end(),
                                        [filter](const Entry& entry) { return entry.filter == filter; });
    if (removed == m_entries.end())
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Filter 0x%lx was not attached to queue 0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(filter)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    m_entries.erase(removed, m_entries.end());
}

void Queue::ForgetFilter(const Filter* filter)
{
    std::erase_if(m_entries, [filter](const Entry& entry) { return entry.filter == filter; });
}

void Queue::EnqueueFilters(float* timing)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Math::Rect rect = m_entries[i].rect;
        m_entries[i].filter->Enqueue(rect, timing);
    }
}

void Queue::Flush() { m_device->flush(); }

void Queue::Syncronize() { m_device->waitForCompletion(); }
} // namespace fwx
