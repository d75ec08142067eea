/*
 * Keeps one table row per composite node type and the untyped slot storage that the nodes share.
 * The writers put a child address, an outside object's address or 32 raw bits into the same 64-bit
 * slot, checking its range but not its kind. Readers therefore consult the type's traits, through
 * connectable and isPointer, before choosing getChild, getPointer or getLow32. Program building
 * walks the slots this way, and slotOf turns input names into slot numbers.
 */
#include "Composite/CompositeNode.h"

#include <Base/NodeType.h>

#include <cstring>

namespace Tarnel
{
namespace
{
// {names, connections, child slots, pointer slots}; a slot below the
// connection count that is neither holds a value or a float.
// Indexed by CompNodeType 0..15.
constexpr CompositeNodeTraits kTraits[] = {
    {{"color0", "color1", "color2", "color3", "op", ""}, 5, 0x2F, 0},        // arithmetic: 4 is the op
    {{"weight", "color0", "color1", "", "", ""}, 3, 0x3F, 0},               // lerp
    {{"color", "", "", "", "", ""}, 3, 0x3F, 0},                            // inverse
    {{"color", "aovtype", "", "", "", ""}, 3, 0x3D, 0},                     // normalise: 1 is the AOV
    {{"color", "gamma", "", "", "", ""}, 3, 0x3F, 0},                       // gamma
    {{"", "", "", "", "", ""}, 0, 0, 0},                                    // exposure: no class
    {{"", "", "", "", "", ""}, 0, 0, 0},                                    // contrast: no class
    {{"color0", "color1", "", "", "", ""}, 3, 0x3F, 0},                     // side by side
    {{"color", "colorspace", "white", "", "", ""}, 3, 0x3F, 0},             // colour space
    {{"color", "fov", "pow", "", "", ""}, 3, 0x3F, 0},                      // vignette
    {{"color", "", "", "", "", ""}, 3, 0x3F, 0},                            // ACES
    {{"color", "burn", "", "", "", ""}, 3, 0x3F, 0},                        // Reinhard
    {{"color", "exposure", "sensitivity", "fstop", "gamma", ""}, 5, 0x3F, 0}, // linear
    {{"lut", "color", "", "", "", ""}, 2, 0x3E, 0x1},                       // table: 0 is the Lut
    {{"node", "uv", "", "", "", ""}, 2, 0x3E, 0x1},                         // frame buffer: 0 is the input
    {{"", "", "", "", "", ""}, 3, 0, 0},                                    // constant: four floats
};
// Ties the row count to the last type, since the lookup below indexes by type with no other bound.
// Row order is not checked here.
static_assert(sizeof(kTraits) / sizeof(kTraits[0]) == CNODE_CONSTANT + 1);
} // namespace

const CompositeNodeTraits* compositeNodeTraits(int type)
{
    // For example, type 0 has child mask 0x2F, binary 101111: bit 4 is clear, so slot 4 is read as
    // a raw value.
    return type >= 0 && type <= CNODE_CONSTANT ? &kTraits[type] : nullptr;
}

CompositeNodeBase::CompositeNodeBase(CompNodeType type) : m_nodeType(type) { setType(NODE_COMPOSITOR); }

bool CompositeNodeBase::connectable(int) const { return true; }

int CompositeNodeBase::getNConnections() const { return 3; }

bool CompositeNodeBase::isPointer(int) const { return false; }

bool CompositeNodeBase::connectInput(int slot, CompositeNodeBase* child)
{
    // Only direct self-links are refused here; a longer loop is accepted and stops processChild
    // later.
    if (!validSlot(slot) || child == this) return false;
    m_slots[slot] = reinterpret_cast<uint64_t>(child);
    return true;
}

bool CompositeNodeBase::disconnectInput(int slot)
{
    if (!validSlot(slot)) return false;
    m_slots[slot] = 0;
    return true;
}

void CompositeNodeBase::setValue(int slot, uint32_t value)
{
    // Widening to 64 bits clears the upper half, so nothing of an earlier address remains.
    if (validSlot(slot)) m_slots[slot] = value;
}

void CompositeNodeBase::setFloat(int slot, float value)
{
    uint32_t bits;
    // Copies the bit pattern instead of converting: 1.0f is stored as 0x3F800000, not as 1.
    std::memcpy(&bits, &value, sizeof bits);
    setValue(slot, bits);
}

void CompositeNodeBase::setPointer(int slot, const void* object)
{
    if (validSlot(slot)) m_slots[slot] = reinterpret_cast<uint64_t>(object);
}

CompositeNodeBase* CompositeNodeBase::getChild(int slot) const
{
    return validSlot(slot) ? reinterpret_cast<CompositeNodeBase*>(m_slots[slot]) : nullptr;
}

const void* CompositeNodeBase::getPointer(int slot) const
{
    return validSlot(slot) ? reinterpret_cast<const void*>(m_slots[slot]) : nullptr;
}

uint32_t CompositeNodeBase::getLow32(int slot) const
{
    return validSlot(slot) ? static_cast<uint32_t>(m_slots[slot]) : 0u;
}

int CompParamNames::slotOf(const char* name) const
{
    // Unused entries are empty strings, so an empty name would otherwise match the first of them.
    if (!name || !name[0]) return -1;
    for (int s = 0; s < CompositeNodeBase::kNumSlots; ++s)
        if (std::strcmp(m_names[s], name) == 0) return s;
    return -1;
}
} // namespace Tarnel
