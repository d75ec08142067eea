#pragma once

// Composite nodes: the engine objects of a composite, a small tree of image
// operations that the compositor flattens into a program and evaluates per
// pixel. Every node has six 64-bit slots; per node type each slot is a child
// (another composite node), a pointer to an outside object (slot 0 of a
// frame-buffer node holds the input's FrameBufferBase, slot 0 of a table node
// its Lut), a 32-bit value or a 32-bit float (both in the low half).
//
// What a slot is, how many slots take part in the program and the input names
// the front end binds by come from one table per type (CompositeNodeTraits).
#include "ClKernels/CompTypes.h"

#include <Base/Allocator.h>
#include <Base/Node.h>

#include <cstdint>

namespace Tarnel
{
class CompositeNodeBase : public Node
{
public:
    TN_DECLARE_ALLOCATOR(CompositeNodeBase)

    static constexpr int kNumSlots = 6;

    explicit CompositeNodeBase(CompNodeType type);
    ~CompositeNodeBase() override = default;

    // True when the slot holds a child node (base: every slot).
    virtual bool connectable(int slot) const;
    // Slots 0 .. n-1 take part in program building (base: 3). A node takes
    // one program word when this is at most 3, two otherwise.
    virtual int getNConnections() const;
    // True when the slot holds a pointer to an outside object (base: none).
    virtual bool isPointer(int slot) const;

    // Stores the child in the slot (null disconnects). False, with nothing
    // changed, for a slot outside 0..5 or the node itself. No reference is
    // taken; cycles through other nodes are found when a program is built.
    bool connectInput(int slot, CompositeNodeBase* child);
    // Zeroes the slot; false for a slot outside 0..5.
    bool disconnectInput(int slot);

    // Direct slot writes of the front end; slots outside 0..5 are ignored.
    void setValue(int slot, uint32_t value);
    void setFloat(int slot, float value);
    void setPointer(int slot, const void* object);

    CompositeNodeBase* getChild(int slot) const;
    const void* getPointer(int slot) const;
    // The low 32 bits of the slot; 0 outside 0..5.
    uint32_t getLow32(int slot) const;
    CompNodeType getNodeType() const { return m_nodeType; }

    CompNodeType m_nodeType;
    uint64_t m_slots[kNumSlots] = {};

protected:
    static bool validSlot(int slot) { return slot >= 0 && slot < kNumSlots; }
};

// What the slots of one node type are.
struct CompositeNodeTraits
{
    const char* m_names[CompositeNodeBase::kNumSlots]; // input names; "" where there is none
    int m_nConnections;
    uint8_t m_childMask;   // bit s: slot s is a child
    uint8_t m_pointerMask; // bit s: slot s points to an outside object
};

// The traits of a type 0..15 (types 5 and 6 have no slots and no names);
// null for any other value.
const CompositeNodeTraits* compositeNodeTraits(int type);

// The node class of every type with a class of its own.
template <CompNodeType Type>
class CompositeNode final : public CompositeNodeBase
{
public:
    CompositeNode() : CompositeNodeBase(Type) {}

    bool connectable(int slot) const override
    {
        return validSlot(slot) && (compositeNodeTraits(Type)->m_childMask >> slot & 1u) != 0;
    }
    int getNConnections() const override { return compositeNodeTraits(Type)->m_nConnections; }
    bool isPointer(int slot) const override
    {
        return validSlot(slot) && (compositeNodeTraits(Type)->m_pointerMask >> slot & 1u) != 0;
    }

    // A new node of this type (reference count 0: the caller owns it).
    static CompositeNodeBase* create() { return new CompositeNode<Type>(); }
};

using CNodeArithmetic = CompositeNode<CNODE_ARITHMETIC>;
using CLerpValue = CompositeNode<CNODE_LERP_VALUE>;
using CInverse = CompositeNode<CNODE_INVERSE>;
using CNormalize = CompositeNode<CNODE_NORMALIZE>;
using CGammaCorrection = CompositeNode<CNODE_GAMMA_CORRECTION>;
using CNodeSideBySide = CompositeNode<CNODE_SIDE_BY_SIDE>;
using CNodeColorSpace = CompositeNode<CNODE_COLOR_SPACE>;
using CNodeVignette = CompositeNode<CNODE_VIGNETTE>;
using CNodeToneMapAces = CompositeNode<CNODE_TONEMAP_ACES>;
using CNodeToneMapReinhard = CompositeNode<CNODE_TONEMAP_REINHARD>;
using CNodeToneMapLinear = CompositeNode<CNODE_TONEMAP_LINEAR>;
using CNodeLut = CompositeNode<CNODE_LUT>;
using CNodeFrameBuffer = CompositeNode<CNODE_FRAMEBUFFER>;
using CNodeConstant = CompositeNode<CNODE_CONSTANT>;

// One entry of the factory table: the input names in slot order and the
// creating function.
struct CompParamNames
{
    const char* m_names[CompositeNodeBase::kNumSlots];
    CompositeNodeBase* (*m_create)();

    // The slot bound by that name; -1 when the type has no such input.
    int slotOf(const char* name) const;
};
} // namespace Tarnel
