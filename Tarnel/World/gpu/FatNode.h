#pragma once

// The 64-byte node of the fat-node caster as the tree is built. An internal
// node holds the boxes of both children; a leaf holds the corners of one
// triangle or quad (bottom trees, in the mesh's own space) or the index of one
// shape (top tree). The device gets the trees collapsed to four children a
// node (FatWideNode below), with leaves of this layout.
//
//   offset  internal   leaf
//   0       m_mi0[3]   corner 0
//   12      m_child0   leaf data (face index or shape index)
//   16      m_ma0[3]   corner 1
//   28      m_child1   face type (0 triangle, 2 quad)
//   32      m_mi1[3]   corner 2
//   44      unused
//   48      m_ma1[3]   corner 3 of a quad
//   60      m_isLeaf   0 internal, 1 leaf
// A leaf of the device's top tree holds no corners; its words 28 and 44 link
// it to a shape's tree of one leaf (FatNodeTree::widen).
#include "Math/Aabb.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
struct alignas(16) FatNode
{
    float m_mi0[3];
    uint32_t m_child0;
    float m_ma0[3];
    uint32_t m_child1;
    float m_mi1[3];
    uint32_t m_xx2;
    float m_ma1[3];
    uint32_t m_isLeaf;

    // Leaf reading of the same words.
    uint32_t getLeafData() const { return m_child0; }
    uint32_t getPrimType() const { return m_child1; }
    const float* getCorner(int i) const
    {
        return i == 0 ? m_mi0 : i == 1 ? m_ma0 : i == 2 ? m_mi1 : m_ma1;
    }

    void setChildBox(int child, const Aabb& b)
    {
        float* lo = child == 0 ? m_mi0 : m_mi1;
        float* hi = child == 0 ? m_ma0 : m_ma1;
        lo[0] = b.m_min.x, lo[1] = b.m_min.y, lo[2] = b.m_min.z;
        hi[0] = b.m_max.x, hi[1] = b.m_max.y, hi[2] = b.m_max.z;
    }
    Aabb getChildBox(int child) const
    {
        const float* lo = child == 0 ? m_mi0 : m_mi1;
        const float* hi = child == 0 ? m_ma0 : m_ma1;
        return Aabb({hi[0], hi[1], hi[2], 0.f}, {lo[0], lo[1], lo[2], 0.f});
    }
};
static_assert(sizeof(FatNode) == 64);

// The four-child node of the bottom trees as the device walks them: two node
// slots, the children's boxes plane by plane (row r holds one bound of all
// four children: min x, max x, min y, max y, min z, max z) so that one node
// test is a few four-wide operations, then the children's references. A
// reference is a slot index relative to the tree's first slot, with
// kWideLeafBit set when the slot holds a leaf (a FatNode leaf); kWideEmpty
// marks an unused child.
struct alignas(16) FatWideNode
{
    static constexpr uint32_t kWideLeafBit = 0x80000000u;
    static constexpr uint32_t kWideEmpty = 0xFFFFFFFFu;

    float m_box[6][4];
    uint32_t m_child[4];
    uint32_t m_unused[4];

    void setChildBox(int child, const Aabb& b)
    {
        m_box[0][child] = b.m_min.x, m_box[1][child] = b.m_max.x;
        m_box[2][child] = b.m_min.y, m_box[3][child] = b.m_max.y;
        m_box[4][child] = b.m_min.z, m_box[5][child] = b.m_max.z;
    }
    Aabb getChildBox(int child) const
    {
        return Aabb({m_box[1][child], m_box[3][child], m_box[5][child], 0.f},
                    {m_box[0][child], m_box[2][child], m_box[4][child], 0.f});
    }
};
static_assert(sizeof(FatWideNode) == 2 * sizeof(FatNode));
static_assert(offsetof(FatWideNode, m_child) == 96);
static_assert(offsetof(FatNode, m_child0) == 12);
static_assert(offsetof(FatNode, m_child1) == 28);
static_assert(offsetof(FatNode, m_isLeaf) == 60);
} // namespace Tarnel
