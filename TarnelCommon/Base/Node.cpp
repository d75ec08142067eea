/*
 * Gives each node an id from a shared atomic counter and keeps its name in a fixed buffer within
 * the object. Ids are not handed back, so destroying a node leaves the count unchanged.
 */
#include "Base/Node.h"

#include <cstring>

namespace Tarnel
{
std::atomic<int32_t> Node::s_nodeCount{0};

Node::Node() : m_id(s_nodeCount.fetch_add(1, std::memory_order_relaxed)) {}

Node::Node(const char* name) : Node()
{
    setName(name);
}

Node::Node(const Node& o) : ReferencedObject(o), m_type(o.m_type), m_id(s_nodeCount.fetch_add(1))
{
    std::memcpy(m_name, o.m_name, kNameSize);
}

Node& Node::operator=(const Node& o)
{
    // Assignment copies kind and name only; m_id stays this node's own.
    if (this != &o)
    {
        m_type = o.m_type;
        std::memcpy(m_name, o.m_name, kNameSize);
    }
    return *this;
}

void Node::setName(const char* name)
{
    if (!name)
    {
        m_name[0] = 0;
        return;
    }
    const size_t len = std::strlen(name);
    // The terminator counts: 255 characters fit, 256 do not.
    if (len + 1 <= static_cast<size_t>(kNameSize))
        std::memcpy(m_name, name, len + 1);
    else
        std::memcpy(m_name, kNameLengthError, std::strlen(kNameLengthError) + 1);
}
} // namespace Tarnel
