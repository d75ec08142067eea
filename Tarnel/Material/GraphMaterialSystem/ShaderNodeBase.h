#pragma once

// A node of a material graph (node kind material): a shader node type and
// six input slots of 8 bytes. Depending on the node type and slot (the
// catalogue, ShaderNodeCatalogue.h) a slot holds a connection to another
// shader node, a texture or data-buffer pointer, or a 32-bit float or code in
// its low 4 bytes with the upper 4 bytes zero.
#include "ClKernels/MaterialTypes.h"
#include "Serialization/MaterialNode.h"
#include <Base/NodeType.h>

#include <cstdint>

namespace Tarnel
{
class PointerTranslator;

namespace gm
{
class ShaderNodeBase : public MaterialNode
{
public:
    static constexpr int kSlots = 6;

    // A node without a type of its own (NODE_NULL); nodes of the catalogue
    // come from their class's create().
    ShaderNodeBase() : ShaderNodeBase(NODE_NULL, "NODE_NULL") {}
    ~ShaderNodeBase() override = default;

    // Writes the type (4 bytes) then the six slots as raw 8-byte values.
    void serialize(StreamBase& stream) const override;
    using SerializableNode::deserialize;
    // Reads the type (discarded: the node keeps its own) and the six slots.
    virtual void deserialize(StreamBase& stream);
    // After loading: replaces stored node and texture addresses by the
    // objects now standing for them (null when there is none); value slots
    // stay as loaded, and slots past getNConnections() are cleared.
    void fixPointer(const PointerTranslator* translator) override;

    // Whether node may go into slot; no node class narrows this.
    virtual bool connectable(int slot, const ShaderNodeBase* node) const;
    // Whether the slot may hold a node connection.
    virtual bool connectable(int slot) const;
    // Number of slots that take part in traversal and compilation.
    virtual int getNConnections() const;
    // Whether the slot holds a texture or data-buffer pointer.
    virtual bool isTexturePointer(int slot) const;
    // The NODE_* text of the type.
    virtual const char* getNodeName() const { return m_typeName; }

    // Stores node (null clears) in slot 0 to 5; refuses other slots, nodes
    // that connectable(slot, node) refuses, the node itself, and (logging an
    // error) a node that depends on this one, which would close a cycle.
    bool connectInput(int slot, const ShaderNodeBase* node);
    // Clears slot 0 to 5; refuses other slots.
    bool disconnectInput(int slot);

    // Typed views of one slot (slot 0 to 5; the caller checks the range).
    ShaderNodeBase* getInputNode(int slot) const { return static_cast<ShaderNodeBase*>(getInputPointer(slot)); }
    void* getInputPointer(int slot) const;
    float getInputFloat(int slot) const;
    uint32_t getInputCode(int slot) const;
    void setInputPointer(int slot, const void* pointer);
    void setInputFloat(int slot, float value);
    void setInputCode(int slot, uint32_t code);

    // The shader node type (the node kind is Node::m_type).
    uint32_t m_type;
    uint64_t m_inputs[kSlots] = {};
    const char* m_typeName;
    // The node's place in an order of the graph in which every followed
    // input stands below the node it feeds (GraphWalk.h, linkClosesCycle).
    // A new node takes a place above every other; it is never stored.
    mutable int64_t m_order;

protected:
    ShaderNodeBase(uint32_t type, const char* typeName);
};
} // namespace gm
} // namespace Tarnel
