#pragma once

// Base of the scene nodes that volumes share (grids and remap curves, node
// kind 9): an observable with a list of callbacks, told with the node's
// address when its contents are replaced or the node is destroyed.
#include "Notify/Observable.h"
#include "Notify/CallbackList.h"

namespace Tarnel
{
class GridCallback : public Observable
{
public:
    static constexpr unsigned kChangeKind = 0x10000;

    GridCallback();
    // Tells every callback, in list order, that this node goes away.
    ~GridCallback() override;
    GridCallback(const GridCallback&) = delete;
    GridCallback& operator=(const GridCallback&) = delete;

    // Appends cb unless it is listed already.
    void addCallback(CallbackBase* cb) { m_callbacks.add(cb); }
    // Moves the last callback into cb's place; nothing when cb is absent.
    void removeCallback(CallbackBase* cb) { m_callbacks.remove(cb); }

    uint64_t getCallbackCount() const { return m_callbacks.getSize(); }
    CallbackBase* getCallback(uint64_t i) const { return m_callbacks[i]; }

protected:
    // onDelete(this) on every callback, in list order.
    void tellCallbacks() const { m_callbacks.tell(this); }

private:
    CallbackList m_callbacks;
};
} // namespace Tarnel
