/*
 * Keeps a list of distinct, non-null observer pointers and hands a change kind to each in turn.
 * Nothing here deletes an observer, and a copied object holds the same pointers, so both then
 * notify the same observers.
 */
#include "Notify/Observable.h"

#include "Notify/Observer.h"

namespace Tarnel
{
Observable::Observable(unsigned defaultChangeKind, const char* name)
    : SerializableNode(name), m_defaultChangeKind(defaultChangeKind)
{
}

Observable::Observable(const Observable& o)
    : SerializableNode(o), m_observers(o.m_observers), m_defaultChangeKind(o.m_defaultChangeKind)
{
}

Observable& Observable::operator=(const Observable& o)
{
    if (this != &o)
    {
        SerializableNode::operator=(o);
        // Relaxed order is enough: the atomic increment alone keeps ids distinct between threads.
        m_id = s_nodeCount.fetch_add(1, std::memory_order_relaxed);
        m_observers = o.m_observers;
        m_defaultChangeKind = o.m_defaultChangeKind;
    }
    return *this;
}

bool Observable::addObserver(Observer* o)
{
    if (o == nullptr)
        return true;
    for (Observer* registered : m_observers)
        if (registered == o)
            return true;
    return m_observers.pushBack(o);
}

void Observable::deleteObserver(Observer* o)
{
    const uint64_t n = m_observers.getSize();
    for (uint64_t i = 0; i < n; ++i)
    {
        if (m_observers[i] == o)
        {
            // Removing A from [A, B, C] leaves [C, B]; for the last entry this is a
            // self-assignment before the pop.
            m_observers[i] = m_observers[n - 1];
            m_observers.popBack();
            return;
        }
    }
}

void Observable::notify(unsigned kind)
{
    // With a default of 3, notify(kDefaultChangeKind) sends 3.
    if (kind == kDefaultChangeKind)
        kind = m_defaultChangeKind;
    if (kind == kDefaultChangeKind)
        return;
    for (uint64_t i = 0; i < m_observers.getSize(); ++i)
        m_observers[i]->notify(kind);
}
} // namespace Tarnel
