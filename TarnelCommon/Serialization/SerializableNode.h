#pragma once

// A node that can be written to and read from a stream, and whose pointers
// can be re-linked after reading.
#include "Base/Node.h"
#include "Serialization/StreamBase.h"

namespace Tarnel
{
class PointerTranslator;

class SerializableNode : public Node
{
public:
    using Node::Node;

    // Base record: the node kind (4 bytes), then the whole 256-byte name field
    // as stored, 260 bytes in all.
    virtual void serialize(StreamBase& stream) const;
    // Reads the base record back; the version is not used.
    virtual void deserialize(StreamBase& stream, unsigned version);
    // Base: no pointers to fix.
    virtual void fixPointer(const PointerTranslator*) {}
};
} // namespace Tarnel
