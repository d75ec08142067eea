#pragma once

// Which device-memory segment holds the data of which engine object (a
// texture, a grid). The map is the callback the object calls when it is
// destroyed: its segment then goes back to the manager it came from.
#include <kvn/DeviceMemManager.h>

#include "Notify/CallbackBase.h"

#include <map>

namespace Tarnel
{
template <typename T>
class ObjToMemSegment : public CallbackBase
{
public:
    explicit ObjToMemSegment(DeviceMemManager* manager = nullptr) : m_manager(manager) {}
    ObjToMemSegment(const ObjToMemSegment&) = delete;
    ObjToMemSegment& operator=(const ObjToMemSegment&) = delete;

    void setManager(DeviceMemManager* manager) { m_manager = manager; }
    void add(const T* object, const MemSegment& segment) { m_segments[object] = segment; }
    const std::map<const T*, MemSegment>& getSegments() const { return m_segments; }
    // The object's segment, or null when it has none.
    const MemSegment* find(const T* object) const
    {
        const auto it = m_segments.find(object);
        return it == m_segments.end() ? nullptr : &it->second;
    }

    // The object's segment goes back to the manager; objects without an
    // entry are ignored.
    void onDelete(const void* object) override
    {
        const auto it = m_segments.find(static_cast<const T*>(object));
        if (it == m_segments.end()) return;
        if (m_manager) m_manager->free(it->second);
        m_segments.erase(it);
    }

    // Unregisters this callback from every object still in the map and
    // forgets them (their segments die with the manager's buffer). An entry
    // under the null key belongs to no object.
    void detachAll()
    {
        for (auto& entry : m_segments)
            if (entry.first) const_cast<T*>(entry.first)->removeCallback(this);
        m_segments.clear();
    }

private:
    std::map<const T*, MemSegment> m_segments;
    DeviceMemManager* m_manager;
};
} // namespace Tarnel
