#pragma once

// An engine object that announces its changes, with a change kind, to the
// observers that watch it.
#include "Base/Array.h"
#include "Serialization/SerializableNode.h"

namespace Tarnel
{
class Observer;

class Observable : public SerializableNode
{
public:
    // The change kind that stands for "the observable's default kind" when
    // passed to notify, and for "none" as a default kind.
    static constexpr unsigned kDefaultChangeKind = 0xffffffffu;

    explicit Observable(unsigned defaultChangeKind = kDefaultChangeKind, const char* name = nullptr);
    // A copy keeps the node kind, the name, the observers and the default
    // change kind, and is a new node: fresh id, a single owner.
    Observable(const Observable& o);
    // Copies what the copy constructor copies and takes a fresh id; the
    // reference count of this object stays as it is.
    Observable& operator=(const Observable& o);
    // Releases the observer list; the observers are not told.
    ~Observable() override = default;

    // Registers o unless it is registered already (or null). Returns false
    // only when the list could not grow.
    bool addObserver(Observer* o);
    // Unregisters o by moving the last observer into its place; the order of
    // the others may change. An unregistered observer changes nothing.
    void deleteObserver(Observer* o);

    // Tells every observer, in list order, of a change of this kind; the
    // default kind replaces kDefaultChangeKind, and nobody is told when that
    // is kDefaultChangeKind too. Observers may add or remove observers while
    // they are told: the list length is read again after every call.
    virtual void notify(unsigned kind);

    unsigned getDefaultChangeKind() const { return m_defaultChangeKind; }
    void setDefaultChangeKind(unsigned kind) { m_defaultChangeKind = kind; }
    uint64_t getObserverCount() const { return m_observers.getSize(); }
    Observer* getObserver(uint64_t i) const { return m_observers[i]; }

protected:
    Array<Observer*, 0> m_observers;
    unsigned m_defaultChangeKind = kDefaultChangeKind;
};
} // namespace Tarnel
