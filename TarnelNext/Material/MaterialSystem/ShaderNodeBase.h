#pragma once

// TarnelNext::ShaderNodeBase: one node of a second-engine material graph
// (node kind material). It holds its ShaderNodeType and ten 8-byte input
// slots. A slot holds the connected node, or, for the data-holding kinds, a
// value (constant components, a lookup or operation code, a texture
// pointer). Which slots are traversed and which may be connected is the
// kind's (ShaderNodeKinds.h). A node never owns what its slots point to.
#include "Core/KernelTypes.h"

#include <Serialization/MaterialNode.h>

#include <cstdint>
#include <string>

namespace Tarnel
{
class PointerTranslator;
class StreamBase;
} // namespace Tarnel

namespace TarnelNext
{
class ShaderNodeBase : public Tarnel::MaterialNode
{
public:
    static constexpr int kInputCount = 10;
    // The serialized record: the type word, then the ten slots as raw 8-byte
    // values, back to back.
    static constexpr size_t kRecordSize = 4 + 8 * kInputCount;

    ~ShaderNodeBase() override = default;

    void serialize(Tarnel::StreamBase& stream) const override;
    using Tarnel::SerializableNode::deserialize;
    void fixPointer(const Tarnel::PointerTranslator*) override {}

    // Leaves are the kinds above 1278 (constant, input lookup, MaterialX
    // utilities): the compiler copies them at every use instead of sharing.
    virtual bool isLeaf() const { return m_shaderNodeType > 1278; }
    virtual bool connectable(int, const ShaderNodeBase*) const { return true; }
    virtual bool connectable(int index) const;
    virtual int getNConnections() const;
    virtual bool isTexturePointer(int index) const;
    virtual const char* getNodeName() const { return m_typeName; }
    // The input index a MaterialX input name addresses; -1 when the kind's
    // table lacks it, 0 for kinds without a table.
    virtual int getConnectionIndex(const std::string& name) const;
    // Reads a record back: the type word is read and dropped (the node keeps
    // its kind), the slots are taken as they were written.
    virtual void deserialize(Tarnel::StreamBase& stream);

    // Stores node (null disconnects) at index 0 to 9; refuses other indices,
    // nodes connectable(index, node) refuses and the node itself.
    bool connectInput(int index, const ShaderNodeBase* node);
    // Empties slot 0 to 9; refuses other indices.
    bool disconnectInput(int index);

    // The node a traversal reaches through input index: null unless index is
    // below getNConnections(), connectable(index) and the slot is filled.
    const ShaderNodeBase* getTraversedInput(int index) const;

    // Raw views of slot i (0 to 9; the caller keeps the range).
    const ShaderNodeBase* getInputNode(int i) const { return reinterpret_cast<const ShaderNodeBase*>(m_inputs[i]); }
    const void* getInputPointer(int i) const { return reinterpret_cast<const void*>(m_inputs[i]); }
    uint32_t getInputCode(int i) const { return static_cast<uint32_t>(m_inputs[i]); }
    float getInputFloat(int i) const;
    void setInputPointer(int i, const void* p) { m_inputs[i] = reinterpret_cast<uint64_t>(p); }
    void setInputCode(int i, uint32_t code) { m_inputs[i] = code; }
    void setInputFloat(int i, float value);

    uint32_t getShaderNodeType() const { return m_shaderNodeType; }
    uint32_t getUserId() const { return m_userId; }
    void setUserId(uint32_t id) { m_userId = id; }

    uint32_t m_shaderNodeType;
    uint64_t m_inputs[kInputCount] = {};
    const char* m_typeName;
    uint32_t m_userId = 0;

protected:
    ShaderNodeBase(uint32_t type, const char* typeName);
};

// Whether node is an input lookup of the uv coordinates.
bool isUvLookUp(const ShaderNodeBase* node);
} // namespace TarnelNext
