/*
 * Adds and drops owners of an object, with the lock rather than the atomic making each load and
 * store pair indivisible.
 */
#include "Base/ReferencedObject.h"

#include "Base/Lock.h"

namespace Tarnel
{
void ReferencedObject::addReference()
{
    Lock::Guard guard;
    m_refCount.store(m_refCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void ReferencedObject::removeReference()
{
    bool last = false;
    {
        Lock::Guard guard;
        const int32_t count = m_refCount.load(std::memory_order_relaxed);
        if (count == 0)
            last = true;
        else
            m_refCount.store(count - 1, std::memory_order_relaxed);
    }
    // Deletes after the guard's scope ends, so a destructor releasing other objects takes the lock
    // afresh.
    if (last)
        delete this;
}
} // namespace Tarnel
