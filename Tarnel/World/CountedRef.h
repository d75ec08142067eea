#pragma once

// One counted reference to a ReferencedObject, dropped when the holder goes.
// reset() takes a new reference (the caller keeps its own); adopt() takes
// over the caller's reference, as when a holder keeps an object it was handed
// straight from its creator.
#include <Base/ReferencedObject.h>

namespace Tarnel
{
template <typename T>
class CountedRef
{
public:
    CountedRef() = default;
    ~CountedRef() { adopt(nullptr); }
    CountedRef(const CountedRef&) = delete;
    CountedRef& operator=(const CountedRef&) = delete;

    // Takes a reference to `object` and drops the current one; the same
    // object again changes nothing.
    void reset(T* object)
    {
        if (object == m_object)
            return;
        if (object)
            object->addReference();
        adopt(object);
    }

    // Drops the current reference and keeps `object` without adding one.
    void adopt(T* object)
    {
        T* previous = m_object;
        m_object = object;
        if (previous && previous != object)
            previous->removeReference();
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
} // namespace Tarnel
