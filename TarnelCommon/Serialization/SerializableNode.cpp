#include "Serialization/SerializableNode.h"

namespace Tarnel
{
void SerializableNode::serialize(StreamBase& stream) const
{
    stream.write(&m_type, sizeof(m_type));
    stream.write(m_name, sizeof(m_name));
}

void SerializableNode::deserialize(StreamBase& stream, unsigned)
{
    stream.read(&m_type, sizeof(m_type));
    stream.read(m_name, sizeof(m_name));
    // A hostile stream may carry a name without terminator.
    m_name[kNameSize - 1] = 0;
}
} // namespace Tarnel
