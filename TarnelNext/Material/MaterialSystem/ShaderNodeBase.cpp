/*
 * Implements the slot handling shared by the material graph's nodes. Questions about a kind
 * (traversed count, connectable slots, MaterialX names) are answered from its row in the kinds
 * table, found by the node's type number; a type without a row gets zero, false or null. Slots are
 * plain 64-bit words that hold a pointer, a code or float bits, so the caller must know the kind
 * before reading one.
 */
#include "Material/MaterialSystem/ShaderNodeBase.h"

#include "Material/MaterialSystem/ShaderNodeKinds.h"

#include <Base/NodeType.h>
#include <Serialization/StreamBase.h>

#include <cstring>

namespace TarnelNext
{
ShaderNodeBase::ShaderNodeBase(uint32_t type, const char* typeName) : m_shaderNodeType(type), m_typeName(typeName)
{
    setType(Tarnel::NODE_MATERIAL);
}

bool ShaderNodeBase::connectable(int index) const
{
    const ShaderNodeKind* k = findShaderNodeKind(m_shaderNodeType);
    // The range test must come first, since shifting by a negative index is undefined. The shift
    // binds tighter than the &, so this tests bit number index.
    return k && index >= 0 && index < kInputCount && (k->m_connectable >> index & 1u);
}

int ShaderNodeBase::getNConnections() const
{
    const ShaderNodeKind* k = findShaderNodeKind(m_shaderNodeType);
    return k ? k->m_nConnections : 0;
}

bool ShaderNodeBase::isTexturePointer(int index) const
{
    const ShaderNodeKind* k = findShaderNodeKind(m_shaderNodeType);
    return k && k->m_texturePointer && index == 0;
}

int ShaderNodeBase::getConnectionIndex(const std::string& name) const
{
    const ShaderNodeKind* k = findShaderNodeKind(m_shaderNodeType);
    if (!k) return 0;
    for (const MatxInputName* n = k->m_matx; n && n->m_name; ++n)
        if (name == n->m_name) return n->m_index;
    return k->m_matxOther;
}

bool ShaderNodeBase::connectInput(int index, const ShaderNodeBase* node)
{
    // This asks the two-argument connectable(), which accepts everything unless overridden, and
    // not the kind's mask; getTraversedInput() applies the mask later.
    if (index < 0 || index >= kInputCount || !connectable(index, node) || node == this) return false;
    setInputPointer(index, node);
    return true;
}

bool ShaderNodeBase::disconnectInput(int index)
{
    if (index < 0 || index >= kInputCount) return false;
    m_inputs[index] = 0;
    return true;
}

const ShaderNodeBase* ShaderNodeBase::getTraversedInput(int index) const
{
    // Both limits matter: ClosureDiffuse has inputs 0 to 2 connectable but a count of 2, so a node
    // in slot 2 is never returned.
    if (index < 0 || index >= getNConnections() || !connectable(index)) return nullptr;
    return getInputNode(index);
}

float ShaderNodeBase::getInputFloat(int i) const
{
    const uint32_t bits = static_cast<uint32_t>(m_inputs[i]);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void ShaderNodeBase::setInputFloat(int i, float value)
{
    // The float's bits go in the low half of the slot and the high half becomes zero: 1.0f is
    // stored as 0x3F800000.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    m_inputs[i] = bits;
}

void ShaderNodeBase::serialize(Tarnel::StreamBase& stream) const
{
    stream.write(&m_shaderNodeType, sizeof(m_shaderNodeType));
    stream.write(m_inputs, sizeof(m_inputs));
}

void ShaderNodeBase::deserialize(Tarnel::StreamBase& stream)
{
    uint32_t type = 0;
    stream.read(&type, sizeof(type));
    stream.read(m_inputs, sizeof(m_inputs));
}

bool isUvLookUp(const ShaderNodeBase* node)
{
    // The type is tested before the code because slot 0 of another kind may hold a pointer.
    return node && node->m_shaderNodeType == NODE_INPUT_LOOKUP && node->getInputCode(0) == INPUT_UV;
}

// Adds up the two fields as written, not the object's layout, where alignment may put padding
// between them.
static_assert(sizeof(ShaderNodeBase::m_shaderNodeType) + sizeof(ShaderNodeBase::m_inputs) == ShaderNodeBase::kRecordSize);
static_assert(ShaderNodeBase::kRecordSize == 84);
} // namespace TarnelNext
