#pragma once

// The engine-wide registry of data buffers. The materials and the worlds take
// the list of buffers from it; observers (the scenes) are told of every
// change with kind 0x100.
#include "Base/Array.h"
#include "Notify/Observable.h"

#include <set>

namespace Tarnel
{
class DataBuffer;

class DataBufferManager : public Observable
{
public:
    TN_DECLARE_ALLOCATOR(DataBufferManager)

    static constexpr unsigned kChangeKind = 0x100;
    // The registry is no scene node of its own kind.
    static constexpr int32_t kNodeKind = 0xFFFF;
    using Set = std::set<const DataBuffer*>;

    DataBufferManager();
    // Releases the manager's reference on every member.
    ~DataBufferManager() override;
    DataBufferManager(const DataBufferManager&) = delete;
    DataBufferManager& operator=(const DataBufferManager&) = delete;

    // Inserts b (again: no change) and notifies. The caller's reference
    // passes to the manager.
    void pushBack(const DataBuffer* b);
    // Erases b when present and notifies; no reference is released.
    void remove(const DataBuffer* b);
    // Replaces out's contents with the members in ascending address order.
    void getAll(Array<const DataBuffer*, 128>& out) const;

    Set::const_iterator begin() const { return m_buffers.begin(); }
    Set::const_iterator end() const { return m_buffers.end(); }
    static Set::const_iterator next(Set::const_iterator it) { return ++it; }
    static const DataBuffer* get(Set::const_iterator it) { return *it; }
    size_t getSize() const { return m_buffers.size(); }

private:
    Set m_buffers;
};
} // namespace Tarnel
