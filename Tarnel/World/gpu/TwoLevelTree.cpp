/*
 * Packs a whole scene into one node array: the bottom tree of each mesh that has one is copied in,
 * and a top tree over the shapes follows behind the copies. compileStatic runs the steps in a
 * fixed order: it turns node counts into offsets, sizes the array, has LowerBuildJob copy and
 * rebase the trees, waits for the jobs, then builds the top tree. treeOwner decides which shapes
 * take part at every step, so offsets, root indices and the final count check agree.
 */
#include "World/gpu/TwoLevelTree.h"

#include "Base/LogWriter.h"
#include "Base/Thread/ThreadPool.h"
#include "Camera/Camera.h"
#include "Profiling/ProfLogger.h"
#include "Shape/ShapeBase.h"
#include "World/WorldBase.h"
#include "World/gpu/DefaultRayCastFunc.h"

#include <algorithm>

namespace Tarnel
{
namespace
{
// Null covers a shape that is no mesh, a mesh with no structure or one of another type, and a tree
// without nodes, so callers need one test.
const InplaceBVH* tltBottomTree(const ShapeBase& s)
{
    if (s.getShapeType() != SHAPE_POLYGON_MESH) return nullptr;
    const InplaceBVH* bvh = dynamic_cast<const InplaceBVH*>(s.getAccStructure());
    return bvh && bvh->getNodeCount() > 0 ? bvh : nullptr;
}

ProfData* tltProfile(const WorldBase* world) { return world ? world->getProfile() : nullptr; }
} // namespace

namespace TwoLevelTree
{
// For a mesh with a tree, an instance whose sorted parent is 0 and a curve, the results are 0, 0
// and -1. An owner is always a mesh.
int64_t treeOwner(const Array<ShapeBase*>& shapes, uint64_t i)
{
    const ShapeBase& s = *shapes[i];
    if (s.getShapeType() == SHAPE_POLYGON_MESH) return tltBottomTree(s) ? static_cast<int64_t>(i) : -1;
    if (s.getShapeType() != SHAPE_INSTANCE) return -1;
    const uint64_t p = s.getSortedParentIdx();
    if (p >= shapes.getSize() || p == i || !tltBottomTree(*shapes[p])) return -1;
    return static_cast<int64_t>(p);
}

std::vector<unsigned> topItems(const Array<ShapeBase*>& shapes)
{
    std::vector<unsigned> items;
    for (uint64_t i = 0; i < shapes.getSize(); ++i)
        if (treeOwner(shapes, i) >= 0) items.push_back(static_cast<unsigned>(i));
    return items;
}

void copyRebased(const InplaceBVH& tree, InplaceBVH::Node* dst, uint32_t offset)
{
    const Array<InplaceBVH::Node, 0>& src = tree.getNodes();
    const uint64_t n = src.getSize();
    std::copy(src.getPtr(), src.getPtr() + n, dst);
    if (offset == 0) return;
    for (uint64_t k = 0; k < n; ++k)
    {
        InplaceBVH::Node& node = dst[k];
        // A leaf keeps face data in place of child indices, so only inner nodes are moved: with
        // offset 100, children 1 and 2 become 101 and 102.
        if (!node.isLeaf())
        {
            node.m_child[0] += offset;
            node.m_child[1] += offset;
        }
        // Leaves have a next index too. The end mark must stay unchanged, or it would no longer
        // stop a traversal.
        if (node.m_next != InplaceBVH::kEndMark) node.m_next += offset;
    }
}

// Writes only the range starting at its own offset, so jobs need no lock among themselves. The
// node array must have its size before any job runs.
void LowerBuildJob::run()
{
    ProfLogger scope(tltProfile(m_world), "buildJob");
    if (const InplaceBVH* tree = tltBottomTree(*m_mesh))
        copyRebased(*tree, m_bvh->getNodes().getPtr() + m_offset, m_offset);
}
} // namespace TwoLevelTree

int RayCastFuncBase::compileStatic(const SceneProcessingInputs* in, BindedShapes* bound, ThreadPool* pool,
                                   InplaceBVH* bvh, const WorldBase* world)
{
    if (!in || !in->m_shapes || in->m_shapes->isEmpty() || !bvh) return 0;
    const Array<ShapeBase*>& shapes = *in->m_shapes;
    const uint64_t n = shapes.getSize();
    // The top tree reads the bound placement of every shape.
    if (n > 1 && (!bound || bound->m_shapeData.getSize() < n)) return 2;
    ProfData* prof = tltProfile(world);
    ProfLogger scope(prof, "BvhBuild");

    Aabb worldBox;
    for (uint64_t i = 0; i < n; ++i)
        if (shapes[i]->getShapeType() != SHAPE_CURVE)
        {
            worldBox.grow(shapes[i]->getWorldAabb());
            worldBox.grow(shapes[i]->getLocalAabb());
        }
    if (!worldBox.isEmpty())
    {
        // Adds 5% of the extent on each side: 0 to 10 becomes -0.5 to 10.5. The constructor call
        // passes the maximum first.
        const float4 margin = (worldBox.m_max - worldBox.m_min) * 0.05f;
        bvh->setWorldAabb(Aabb(worldBox.m_max + margin, worldBox.m_min - margin));
    }

    // Every bottom tree's first node, the running node count S.
    std::vector<uint32_t> offset(n, TwoLevelTree::kNoTree);
    {
        ProfLogger alloc(prof, "alloc");
        uint64_t elements = n;
        for (uint64_t i = 0; i < n; ++i)
        {
            const ShapeBase& s = *shapes[i];
            if (s.getShapeType() == SHAPE_CURVE || (s.getShapeType() == SHAPE_INSTANCE && !s.hasPerFaceMaterial()))
                continue;
            elements += static_cast<uint64_t>(std::max(s.getNElements(), 0));
        }
        uint64_t total = 0;
        for (uint64_t i = 0; i < n; ++i)
            if (TwoLevelTree::treeOwner(shapes, i) == static_cast<int64_t>(i))
            {
                // Meshes of 100 and 40 nodes get offsets 0 and 100, and total ends at 140. The
                // check below keeps total under the end mark, so no copied node's index can equal
                // it.
                offset[i] = static_cast<uint32_t>(total);
                total += dynamic_cast<const InplaceBVH*>(shapes[i]->getAccStructure())->getNodeCount();
                if (total >= InplaceBVH::kEndMark) return 2;
            }
        // Room for the copies and the top tree, so that neither reallocates.
        Array<InplaceBVH::Node, 0>& nodes = bvh->getNodes();
        const uint64_t room = std::min<uint64_t>(std::max(2 * elements, total + 2 * n), InplaceBVH::kEndMark);
        if (!nodes.setSize(room, false)) return 2;
        if (total > 0)
            nodes.setSize(total, false);
        else
            nodes.clear();
    }

    // The copies, one job per mesh.
    for (uint64_t i = 0; i < n; ++i)
    {
        if (offset[i] == TwoLevelTree::kNoTree || TwoLevelTree::treeOwner(shapes, i) != static_cast<int64_t>(i))
            continue;
        if (pool)
            pool->pushBack(new TwoLevelTree::LowerBuildJob(world, bvh, offset[i], shapes[i]), ThreadPool::kAnyQueue);
        else
            TwoLevelTree::LowerBuildJob(world, bvh, offset[i], shapes[i]).run();
    }
    if (pool)
    {
        pool->start(ThreadPool::kAnyQueue);
        pool->waitForCompletion();
    }

    // A single shape gets no top tree, which is why bound may be null for it.
    if (n == 1)
        bvh->completeBuild();
    else
    {
        ProfLogger upper(prof, "BuildUpperTree");
        for (uint64_t i = 0; i < n; ++i)
        {
            const int64_t owner = TwoLevelTree::treeOwner(shapes, i);
            const uint32_t root = owner < 0 ? TwoLevelTree::kNoTree : offset[static_cast<uint64_t>(owner)];
            bound->m_shapeData[i].m_rootIdx = root;
        }
        const float interval = in->m_camera ? in->m_camera->getShutterInterval() : 0.f;
        DefaultRayCastFuncImpl::buildTopTree(bound->m_shapeData.getPtr(), static_cast<int>(n), bvh, interval);
        const uint64_t items = TwoLevelTree::topItems(shapes).size();
        // A binary tree with k leaves has 2k - 1 nodes, so root key 140 and 3 items give 145. A
        // negative key needs its own test because the cast turns it into a huge number.
        const uint64_t expected = static_cast<uint64_t>(bvh->getRootKey()) + (items ? 2 * items - 1 : 0);
        if (bvh->getRootKey() < 0 || bvh->getNodeCount() != expected) return 2;
    }
    const double count = static_cast<double>(bvh->getNodeCount());
    LogWriter::getInstance().print(LOG_GPU, "%3.2fMB\t: BVH (%3.2fM nodes)\n",
                                   count * sizeof(InplaceBVH::Node) / 1048576.0, count / 1048576.0);
    return 0;
}
} // namespace Tarnel
