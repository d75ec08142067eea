/*
 * Keeps a node's destruction callbacks, with a spin lock around changes to the list.
 */
#include "Common/Node.h"

#include <mutex>

namespace TarnelNext
{
Node::Node(Tarnel::NodeType type, const char* name) : Tarnel::Node(name)
{
    setType(type);
}

Node::~Node()
{
    // Derived parts are already destroyed here, so callbacks may use only the base node.
    m_callbacks.tell(this);
}

void Node::addCallback(Tarnel::CallbackBase* cb)
{
    std::lock_guard<SpinFlag> lock(m_callbackLock);
    m_callbacks.add(cb);
}

void Node::removeCallback(Tarnel::CallbackBase* cb)
{
    std::lock_guard<SpinFlag> lock(m_callbackLock);
    m_callbacks.remove(cb);
}
} // namespace TarnelNext
