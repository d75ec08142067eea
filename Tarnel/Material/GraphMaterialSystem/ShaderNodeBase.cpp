/*
 * Keeps the inputs of a material graph node in raw 64-bit slots, where links, texture addresses,
 * floats and codes share one storage. The virtual answers of getNConnections(), connectable() and
 * isTexturePointer() tell which kind a slot holds. New links go through connectInput(), which
 * tests followed slots for cycles. Loading takes two steps: deserialize() fills the slots with the
 * writer's addresses, and fixPointer() must run before a link is followed. Slots do not own what
 * they point to.
 */
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"

#include "Base/LogWriter.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Notify/PointerTranslator.h"

#include <cstring>

namespace Tarnel::gm
{
namespace
{
bool inSlotRange(int slot) { return slot >= 0 && slot < ShaderNodeBase::kSlots; }
} // namespace

ShaderNodeBase::ShaderNodeBase(uint32_t type, const char* typeName)
    : m_type(type), m_typeName(typeName), m_order(newNodeOrder())
{
    // The qualifier is needed because the shader type m_type hides the node kind of the same name
    // in Node.
    Node::m_type = NODE_MATERIAL;
}

void ShaderNodeBase::serialize(StreamBase& stream) const
{
    stream.write(&m_type, sizeof(m_type));
    stream.write(m_inputs, sizeof(m_inputs));
}

void ShaderNodeBase::deserialize(StreamBase& stream)
{
    uint32_t storedType = 0;
    stream.read(&storedType, sizeof(storedType));
    stream.read(m_inputs, sizeof(m_inputs));
}

void ShaderNodeBase::fixPointer(const PointerTranslator* translator)
{
    for (int i = 0; i < kSlots; ++i)
    {
        if (i >= getNConnections())
        {
            // Past N nothing reads the slot; an address kept there would
            // point into the process that wrote the stream.
            m_inputs[i] = 0;
            continue;
        }
        // The operation code in slot 4 of Arithmetic, for example, must skip translation, which
        // would take it for an address.
        if (!isTexturePointer(i) && !connectable(i)) continue; // a value slot
        if (m_inputs[i] == 0) continue;
        setInputPointer(i, translator ? translator->translate(m_inputs[i]) : nullptr);
    }
}

bool ShaderNodeBase::connectable(int, const ShaderNodeBase*) const { return true; }
bool ShaderNodeBase::connectable(int) const { return true; }
int ShaderNodeBase::getNConnections() const { return 3; }
bool ShaderNodeBase::isTexturePointer(int) const { return false; }

bool ShaderNodeBase::connectInput(int slot, const ShaderNodeBase* node)
{
    // The range test comes first because the slot accessors index m_inputs unchecked. A null node
    // passes these tests and skips the cycle check.
    if (!inSlotRange(slot) || !connectable(slot, node) || node == this) return false;
    // A link from a node that already depends on this one would close a
    // cycle, and no walk over the graph could end.
    if (node && slot < getNConnections() && connectable(slot) && linkClosesCycle(this, node))
    {
        LogWriter::getInstance().print(LOG_ERROR, "%s input %d refused: the link would close a cycle\n",
                                       getNodeName(), slot);
        return false;
    }
    setInputPointer(slot, node);
    return true;
}

bool ShaderNodeBase::disconnectInput(int slot)
{
    if (!inSlotRange(slot)) return false;
    // Dropping a link cannot upset the ordering kept in m_order, so no place has to change.
    m_inputs[slot] = 0;
    return true;
}

void* ShaderNodeBase::getInputPointer(int slot) const
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(m_inputs[slot]));
}

float ShaderNodeBase::getInputFloat(int slot) const
{
    const uint32_t bits = static_cast<uint32_t>(m_inputs[slot]);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t ShaderNodeBase::getInputCode(int slot) const { return static_cast<uint32_t>(m_inputs[slot]); }

void ShaderNodeBase::setInputPointer(int slot, const void* pointer)
{
    m_inputs[slot] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

void ShaderNodeBase::setInputFloat(int slot, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // Widening to 64 bits zeroes the upper half: 1.0f is stored as 0x000000003F800000.
    m_inputs[slot] = bits;
}

void ShaderNodeBase::setInputCode(int slot, uint32_t code) { m_inputs[slot] = code; }
} // namespace Tarnel::gm
