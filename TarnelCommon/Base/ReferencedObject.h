#pragma once

// Base of every reference-counted engine object. The count holds the number of
// owners beyond the first: 0 means one owner, and releasing an object whose
// count is 0 destroys it. Every count change happens under Lock::s_lock.
#include <atomic>
#include <cstdint>

namespace Tarnel
{
class ReferencedObject
{
public:
    ReferencedObject() = default;
    // A copy is a new object with a single owner; the count is never copied.
    ReferencedObject(const ReferencedObject&) : m_refCount(0) {}
    ReferencedObject& operator=(const ReferencedObject&) { return *this; }
    virtual ~ReferencedObject() = default;

    // One more owner.
    void addReference();
    // One owner less; the last owner's release destroys the object through its
    // virtual (deleting) destructor. The test for the last owner and the
    // decrement happen under the same lock, so two owners releasing at once
    // can neither both decrement nor both destroy.
    void removeReference();

    int32_t getRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_refCount{0};
};
static_assert(sizeof(std::atomic<int32_t>) == 4);
} // namespace Tarnel
