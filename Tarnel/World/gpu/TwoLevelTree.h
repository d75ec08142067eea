#pragma once

// Host side of the two-level caster's structure: one flat array of 48-byte
// InplaceBVH nodes holding the bottom trees of the meshes, one after another
// from node 0, then a top tree over every shape that has a bottom tree, rooted
// at R (the node count of all bottom trees). Indices are absolute, so a
// bottom tree copied to offset o has o added to its child and next indices.
#include "Base/Array.h"
#include "Base/Thread/Job.h"
#include "Bvh/InplaceBVH.h"
#include "Shape/RayCastRecords.h"

#include <cstdint>
#include <vector>

namespace Tarnel
{
class ShapeBase;
class WorldBase;

namespace TwoLevelTree
{
constexpr uint32_t kNoTree = ShapeData::kNoRoot;

// The mesh whose bottom tree shape i is traced through: itself for a mesh
// with a non-empty tree, the sorted parent for an instance of such a mesh;
// -1 for everything else (curves, meshes without faces, orphan instances).
// Compile and transform update both take their top-level items from here,
// so the top tree they build always has the same node count.
int64_t treeOwner(const Array<ShapeBase*>& shapes, uint64_t i);

// The indices of the shapes that are top-level items, in list order.
std::vector<unsigned> topItems(const Array<ShapeBase*>& shapes);

// Copies a mesh's bottom tree to dst, moving every child index and every
// next index other than the end mark by offset. Leaf data (face indices)
// stay as they are.
void copyRebased(const InplaceBVH& tree, InplaceBVH::Node* dst, uint32_t offset);

// Copies one mesh's bottom tree into the shared array at its offset.
class LowerBuildJob : public JobBase
{
public:
    LowerBuildJob(const WorldBase* world, InplaceBVH* bvh, uint32_t offset, const ShapeBase* mesh)
        : m_world(world), m_bvh(bvh), m_offset(offset), m_mesh(mesh)
    {
    }
    void run() override;

private:
    const WorldBase* m_world;
    InplaceBVH* m_bvh;
    uint32_t m_offset;
    const ShapeBase* m_mesh;
};
} // namespace TwoLevelTree
} // namespace Tarnel
