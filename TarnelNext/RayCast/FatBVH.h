#pragma once

// TarnelNext::FatBVH: the second engine's host-built BVH. A binary tree of
// 64-byte nodes (each holding the boxes of its two children) with the 16-byte
// leaf records stored inline, in depth-first pre-order in one byte array; or
// the same tree converted to 128-byte four-wide nodes. Both layouts are read
// by the device kernels after a plain byte copy, so they are binary formats:
// every position is counted in 16-byte units, and a child word carries
// LEAF_FLAG when it names a leaf record.
#include <Base/Array.h>
#include <Base/ReferencedObject.h>
#include <Math/Aabb.h>

#include "Common/VectorTypes.h"

#include <cstddef>
#include <cstdint>

namespace TarnelNext
{
using Tarnel::Aabb;

// Bits of a child word, a root word and a leaf's first word.
constexpr uint32_t BVH_OFFSET_MASK = 0x1FFFFFFFu; // offset in 16-byte units
constexpr uint32_t BVH_SECOND_TRI = 1u << 29;     // mesh leaf: second triangle of a quad
constexpr uint32_t BVH_LEAF_FLAG = 1u << 30;      // the target is a leaf record
constexpr uint32_t BVH_TOP_FLAG = 1u << 31;       // traversal only: a top-level reference
constexpr uint32_t BVH_INVALID_IDX = 0xFFFFFFFFu; // empty four-wide slot
constexpr uint32_t BVH_UNIT = 16;                 // bytes per offset unit

// Four-wide box node (128 bytes): four child words, then the box of each
// child (minimum x, y, z, maximum x, y, z), then four zero words. An empty
// slot has child word BVH_INVALID_IDX and the empty box.
struct BoxNodeF32
{
    uint32_t m_child[4];
    float m_box[4][6];
    uint32_t m_padding[4];
};
static_assert(sizeof(BoxNodeF32) == 128);

class FatBVH : public Tarnel::ReferencedObject
{
public:
    TN_DECLARE_ALLOCATOR(FatBVH)

    // Leaf record (16 bytes), copied byte for byte from the caller.
    struct LeafNode
    {
        uint32_t m_leafData;
        uint32_t idx0;
        uint32_t idx1;
        uint32_t idx2;
    };
    // Binary node (64 bytes): the boxes of its two children.
    struct Node
    {
        uint32_t m_isLeaf;
        float m_mi0[3];
        uint32_t m_child0;
        float m_ma0[3];
        uint32_t m_child1;
        float m_mi1[3];
        uint32_t m_xx2;
        float m_ma1[3];
    };

    // The most leaves one tree takes: its nodes must stay addressable by the
    // 29-bit offsets of the device format.
    static constexpr int64_t kMaxLeaves = 64 * 1024 * 1024;

    FatBVH();
    ~FatBVH() override;
    FatBVH(const FatBVH&) = delete;
    FatBVH& operator=(const FatBVH&) = delete;

    // Builds over n leaf records and their boxes (leaf i has box i), binary
    // or four-wide. Returns false, and leaves an empty BVH with root
    // BVH_INVALID_IDX, when n is below 1 or above kMaxLeaves or when memory
    // runs out.
    virtual bool build(const LeafNode* leaves, const Aabb* boxes, int n, bool toFourWide);
    virtual uint32_t getRootOffset() const { return m_rootOffset; }
    // The box of the node named by a child word or root word: the union of
    // its children's boxes (empty four-wide slots do not count). A leaf word,
    // or a word outside the array, gives the empty box.
    virtual Aabb getVolume(uint32_t node) const;

    // Appends the binary tree over n >= 1 leaves to nodes and sets the root
    // offset. False when the array cannot grow.
    bool buildImpl(Tarnel::Array<uint8_t>& nodes, const LeafNode* leaves, const Aabb* boxes, int n);

    // Replaces the node array by length bytes of a stored node array and
    // sets the root offset to 0. The block is checked first: a length in
    // whole 16-byte units, an internal root node at 0 (or, binary only, a
    // lone leaf record), and every child word naming a record that lies
    // inside the block after its parent. A block that fails (or is empty)
    // leaves an empty BVH with root BVH_INVALID_IDX and returns false; the
    // caller then builds.
    bool load(const void* block, uint64_t length, bool fourWide);

    const Tarnel::Array<uint8_t>& getNodes() const { return m_nodes; }
    uint64_t getNodeBytes() const { return m_nodes.getSize(); }
    const uint8_t* getNodePtr() const { return m_nodes.getPtr(); }
    bool isFourWide() const { return m_fourWide; }

    // Build steps, public for FatBVHImpl.
    void setRootOffset(uint32_t root) { m_rootOffset = root; }

private:
    void makeEmpty();

    Tarnel::Array<uint8_t> m_nodes;
    uint32_t m_rootOffset = BVH_INVALID_IDX;
    bool m_fourWide = false;
};
static_assert(sizeof(FatBVH::LeafNode) == 16);
static_assert(sizeof(FatBVH::Node) == 64);
static_assert(offsetof(FatBVH::Node, m_child0) == 16 && offsetof(FatBVH::Node, m_child1) == 32);
static_assert(offsetof(FatBVH::Node, m_mi1) == 36 && offsetof(FatBVH::Node, m_ma1) == 52);
} // namespace TarnelNext
