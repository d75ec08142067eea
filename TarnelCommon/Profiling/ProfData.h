#pragma once

// The profile store: one list of timed scopes per thread slot, written without
// locks (each slot by its own thread) and turned into a trace file once, at
// shutdown. Slot 0 holds threads that are not recorded pool workers; slot
// i + 1 holds pool worker i. Threads of slot 16 and up are not recorded.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Base/ReferencedObject.h"

#include <cstdint>
#include <sys/time.h>

namespace Tarnel
{
class ProfData : public ReferencedObject
{
public:
    TN_DECLARE_ALLOCATOR(ProfData)

    static constexpr int kMaxSlots = 16;
    static constexpr int kMaxEntries = 2048;
    static constexpr int kNameSize = 22;

    struct Entry
    {
        int32_t m_depth;  // nesting depth at the scope's start, 1 = outermost
        int32_t m_thread; // thread slot
        float m_start;    // milliseconds since the profile start
        float m_end;
        char m_name[kNameSize]; // at most 21 characters and the terminator
    };

    ProfData();

    // Grows every list to at least 2048 entries, empties them, zeroes the
    // depths and restarts the clock.
    void reset();

    // Raises the slot's depth and reserves the next entry (the last one again
    // once the list is full); returns its index, or -1 when the list has no
    // storage.
    int add(int slot);
    void finish(int slot) { --m_depth[slot]; }
    int getDepth(int slot) const { return m_depth[slot]; }

    Entry& get(int index, int slot) { return m_entries[slot][static_cast<uint64_t>(index)]; }
    const Entry& get(int index, int slot) const
    {
        return m_entries[slot][static_cast<uint64_t>(index)];
    }
    Entry& operator[](int index) { return get(index, 0); }
    int getCount(int slot) const { return static_cast<int>(m_entries[slot].getSize()); }

    // Milliseconds since the profile start.
    float getCurrent() const;

    // Slot 0's scopes to standard output, indented by depth.
    void print() const;
    // All scopes as a trace-event JSON file in the log directory.
    void printJson(const char* fileName = "tarnel.json") const;

private:
    GlobalArray<Entry> m_entries[kMaxSlots];
    int32_t m_depth[kMaxSlots] = {};
    timeval m_start = {};
};
} // namespace Tarnel
