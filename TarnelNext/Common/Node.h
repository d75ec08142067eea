#pragma once

// TarnelNext::Node: every object of the second engine's scene. It adds to
// the engines' node a list of callbacks that other parts register to learn
// when the node is destroyed (to free what they keep for it, such as device
// memory). The node does not own the callbacks.
#include "Common/SpinFlag.h"

#include <Base/Node.h>
#include <Base/NodeType.h>
#include <Notify/CallbackList.h>

namespace TarnelNext
{
class Options;

class Node : public Tarnel::Node
{
public:
    // Takes the next serial number; the name is set when one is given.
    explicit Node(Tarnel::NodeType type, const char* name = nullptr);
    // Calls onDelete(this) on every registered callback, in list order.
    // Callbacks must not register or remove callbacks from within onDelete,
    // and destruction must not race with registration.
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    using Tarnel::Node::compile;
    // The scene compiler's step with the render options; nothing here.
    virtual int compile(const Options*) { return 0; }

    // Registers cb unless it is registered already. Safe from several threads.
    void addCallback(Tarnel::CallbackBase* cb);
    // Moves the last callback into cb's place (the order of the others may
    // change); an absent cb changes nothing. Safe from several threads.
    void removeCallback(Tarnel::CallbackBase* cb);
    const Tarnel::BasicCallbackList<0>& getCallbacks() const { return m_callbacks; }

private:
    Tarnel::BasicCallbackList<0> m_callbacks;
    SpinFlag m_callbackLock;
};
} // namespace TarnelNext
