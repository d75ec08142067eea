#pragma once

// The destruction callbacks an engine object keeps (textures, grids, remap
// curves, the second engine's nodes): a list without duplicates, told in
// list order with the object's address when its contents go away. The
// template argument is the room the list reserves up front.
#include "Base/Array.h"
#include "Notify/CallbackBase.h"

#include <cstdint>
#include <new>

namespace Tarnel
{
template <size_t InitialCapacity>
class BasicCallbackList
{
public:
    // Appends cb unless it is listed already.
    void add(CallbackBase* cb)
    {
        for (CallbackBase* c : m_list)
            if (c == cb)
                return;
        if (!m_list.pushBack(cb))
            throw std::bad_alloc();
    }
    // Moves the last callback into cb's place; nothing when cb is absent.
    void remove(CallbackBase* cb)
    {
        for (uint64_t i = 0; i < m_list.getSize(); ++i)
            if (m_list[i] == cb)
            {
                m_list[i] = m_list.back();
                m_list.popBack();
                return;
            }
    }
    // onDelete(object) on every callback, in list order.
    void tell(const void* object) const
    {
        for (uint64_t i = 0; i < m_list.getSize(); ++i)
            m_list[i]->onDelete(object);
    }
    uint64_t getSize() const { return m_list.getSize(); }
    uint64_t getCapacity() const { return m_list.getCapacity(); }
    CallbackBase* operator[](uint64_t i) const { return m_list[i]; }

private:
    Array<CallbackBase*, InitialCapacity> m_list;
};

using CallbackList = BasicCallbackList<128>;
} // namespace Tarnel
