#pragma once

// Host side of the fat-node caster's structure: the node array holds the
// bottom trees of the meshes (node 0 up to the root index R), then room for a
// top tree of 2n - 1 nodes over the n shapes, at R. Bottom trees use child
// indices relative to their first node, so instances share their parent's
// tree; the top tree uses absolute indices.
#include "Base/Array.h"
#include "World/gpu/FatNode.h"
#include "Shape/RayCastRecords.h"

#include <cstdint>

namespace Tarnel
{
class InplaceBVH;
class ShapeBase;

namespace FatNodeTree
{
constexpr uint32_t kNoTree = 0xFFFFFFFFu;

// The result of a build.
struct Layout
{
    uint32_t m_root = 0;      // R: nodes of all bottom trees
    uint32_t m_topItems = 0;  // leaves of the top tree
    // Largest number of pending nodes a walk through the top tree and one
    // bottom tree can hold: the depth of the top tree plus the deepest
    // bottom tree.
    uint32_t m_maxPending = 0;
    // Slots of a four-child top tree at R (widen); 0 for the binary top
    // tree of build, 2 m_topItems - 1 nodes.
    uint32_t m_topSlots = 0;
};

// Slots the top tree takes at R.
uint64_t topSlots(const Layout& layout);

// Writes a mesh's bottom tree into dst (one fat node per tree node).
void copyBottom(const InplaceBVH& bvh, const ShapeBase& mesh, FatNode* dst);

// Builds the whole array: bottom trees of the shapes that have one, in list
// order, every shape's m_rootIdx, then the top tree over the swept boxes of
// the non-curve shapes that have a tree. Returns 0, or 2 when memory cannot
// be had (the array is then empty).
int build(const Array<ShapeBase*>& shapes, ShapeData* shapeData, float shutterInterval,
          Array<FatNode, 0>& nodes, Layout& layout);

// Turns the array of build into the one the device walks: every bottom tree
// as a four-child tree (FatWideNode internal nodes, FatNode leaves, child
// references relative to the tree's first slot), then the top tree, four
// children a node too (absolute references), at the new root. Renames the shapes' m_rootIdx in shapeData
// and sets layout.m_root and layout.m_maxPending for the walk of the new
// array. A top leaf whose shape's tree is one leaf under its root, and to
// which the top tree gives that root's one box bit for bit, names the leaf
// in its word m_child1 (0 otherwise; m_xx2 keeps the shape's root slot, or
// kNoTree, so that a refit can link or unlink it again). Returns 0, or 2 when
// memory cannot be had (out is then empty).
int widen(const Array<ShapeBase*>& shapes, ShapeData* shapeData, const Array<FatNode, 0>& nodes, Layout& layout,
          Array<FatNode, 0>& out);

// Refits the top tree at R (binary or four-child, as the layout says) to new
// per-shape boxes without changing its shape, and renews the links of its
// leaves (widen); returns the root box. Leaves naming a shape outside boxes
// add nothing to their ancestors.
Aabb refitTop(FatNode* nodes, const Layout& layout, const Aabb* boxes, uint64_t boxCount);

// World box of a shape for a transform update: its local box placed by its
// transform and grown over its motion.
Aabb updateBox(const ShapeBase& shape, float shutterInterval);

// Pending-node depth of the tree at root (relative indices plus offset).
uint32_t maxPending(const FatNode* nodes, uint32_t offset, uint64_t count);
} // namespace FatNodeTree
} // namespace Tarnel
