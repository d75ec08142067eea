#include "World/gpu/FatNodeTree.h"

#include "Bvh/InplaceBVH.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "Sort/RadixSort.h"
#include "World/gpu/RayCastMotion.h"

#include <algorithm>
#include <vector>

namespace Tarnel
{
namespace
{
const InplaceBVH* fatBottomTree(const ShapeBase& s)
{
    const InplaceBVH* bvh = dynamic_cast<const InplaceBVH*>(s.getAccStructure());
    return bvh && bvh->getNodeCount() > 0 ? bvh : nullptr;
}

void fatSetCorner(float* dst, const float4& p)
{
    dst[0] = p.x, dst[1] = p.y, dst[2] = p.z;
}
} // namespace

namespace FatNodeTree
{
void copyBottom(const InplaceBVH& bvh, const ShapeBase& mesh, FatNode* dst)
{
    const Array<InplaceBVH::Node, 0>& src = bvh.getNodes();
    const float4* vtx = mesh.getVtxPtr();
    const int nVtx = mesh.getNVtx();
    const int nFaces = mesh.getNElements();
    auto corner = [&](int v) { return v >= 0 && v < nVtx ? vtx[v] : float4{0.f, 0.f, 0.f, 0.f}; };
    for (uint64_t k = 0; k < src.getSize(); ++k)
    {
        const InplaceBVH::Node& n = src[k];
        FatNode& f = dst[k];
        f = FatNode{};
        if (n.isLeaf())
        {
            const uint32_t face = n.getLeafData();
            f.m_child0 = face;
            f.m_isLeaf = 1;
            const Face* e = face < static_cast<uint32_t>(nFaces) ? static_cast<const Face*>(mesh.getElement(
                                                                       static_cast<int>(face)))
                                                                 : nullptr;
            if (!e || !vtx) continue; // a leaf without geometry is never hit
            fatSetCorner(f.m_mi0, corner(e->m_v[0]));
            fatSetCorner(f.m_ma0, corner(e->m_v[1]));
            fatSetCorner(f.m_mi1, corner(e->m_v[2]));
            if (e->m_v[3] != -1) fatSetCorner(f.m_ma1, corner(e->m_v[3]));
            f.m_child1 = static_cast<uint32_t>(e->m_type);
        }
        else
        {
            f.m_child0 = n.getChild(0);
            f.m_child1 = n.getChild(1);
            f.setChildBox(0, src[n.getChild(0)].getVolume());
            f.setChildBox(1, src[n.getChild(1)].getVolume());
        }
    }
}

uint32_t maxPending(const FatNode* nodes, uint32_t offset, uint64_t count)
{
    // Children follow their parent in pre-order, so one forward pass gives
    // every node's depth.
    std::vector<uint32_t> depth(count, 0);
    uint32_t deepest = 0;
    for (uint64_t k = 0; k < count; ++k)
    {
        const FatNode& f = nodes[k];
        if (f.m_isLeaf) continue;
        for (uint32_t c : {f.m_child0 - offset, f.m_child1 - offset})
            if (c > k && c < count) depth[c] = depth[k] + 1;
        deepest = std::max(deepest, depth[k] + 1);
    }
    return deepest;
}

Aabb updateBox(const ShapeBase& shape, float shutterInterval)
{
    const Aabb local = shape.getLocalAabb();
    Aabb box;
    if (!local.isEmpty())
        box = RayCastMotion::transformBox(RayCastMotion::rotationMatrix(shape.m_quaternion),
                                          local.m_min * shape.m_scale, local.m_max * shape.m_scale,
                                          shape.m_translation);
    applyMotion(&shape, shutterInterval, box);
    return box;
}

int build(const Array<ShapeBase*>& shapes, ShapeData* shapeData, float shutterInterval, Array<FatNode, 0>& nodes,
          Layout& layout)
{
    layout = Layout{};
    const uint64_t n = shapes.getSize();
    if (n == 0)
    {
        nodes.clear();
        return 0;
    }
    std::vector<uint32_t> offset(n, kNoTree);
    uint64_t total = 0;
    for (uint64_t i = 0; i < n; ++i)
        if (const InplaceBVH* bvh = fatBottomTree(*shapes[i]))
        {
            offset[i] = static_cast<uint32_t>(total);
            total += bvh->getNodeCount();
        }
    // Node indices are 32-bit, with the top bit pattern kept for the marker.
    if (total + 2 * n >= kNoTree || !nodes.setSize(total + 2 * n, false))
    {
        nodes.clear();
        return 2;
    }
    layout.m_root = static_cast<uint32_t>(total);
    FatNode* out = nodes.getPtr();

    // Copy the bottom trees, smallest mesh first.
    std::vector<SortData> order;
    for (uint64_t i = 0; i < n; ++i)
        if (offset[i] != kNoTree)
            order.push_back({static_cast<unsigned>(shapes[i]->getNElements()), static_cast<unsigned>(i)});
    RadixSort::sort(order.data(), static_cast<int>(order.size()));
    const int jobs = static_cast<int>(order.size());
#pragma omp parallel for schedule(dynamic)
    for (int j = 0; j < jobs; ++j)
    {
        const uint32_t i = order[j].m_value;
        copyBottom(*fatBottomTree(*shapes[i]), *shapes[i], out + offset[i]);
    }
    uint32_t deepestBottom = 0;
    for (uint64_t i = 0; i < n; ++i)
        if (offset[i] != kNoTree)
            deepestBottom = std::max(deepestBottom, maxPending(out + offset[i], 0, fatBottomTree(*shapes[i])->getNodeCount()));

    // Instances share their parent's tree.
    for (uint64_t i = 0; i < n; ++i)
    {
        const ShapeBase& s = *shapes[i];
        const uint32_t p = s.getSortedParentIdx();
        if (s.getShapeType() == SHAPE_INSTANCE && p != 0xFFFFFFFFu)
            offset[i] = p < n && p != i ? offset[p] : kNoTree;
        if (shapeData) shapeData[i].m_rootIdx = offset[i];
    }

    // Top tree over the swept boxes of the shapes with a tree.
    std::vector<unsigned> ids;
    std::vector<Aabb> boxes;
    for (uint64_t i = 0; i < n; ++i)
    {
        const ShapeBase& s = *shapes[i];
        if (s.getShapeType() == SHAPE_CURVE || offset[i] == kNoTree) continue;
        ShapeData rec{};
        rec.m_translation = s.m_translation;
        rec.m_quaternion = s.m_quaternion;
        rec.m_scale = s.m_scale;
        rec.m_linearMotion = s.m_linearMotion;
        rec.m_angularMotion = s.m_angularMotion;
        rec.m_scaleMotion = s.m_scaleMotion;
        if (shapeData) rec = shapeData[i];
        ids.push_back(static_cast<unsigned>(i));
        boxes.push_back(RayCastMotion::sweep(s.getLocalAabb(), rec, shutterInterval));
    }
    layout.m_topItems = static_cast<uint32_t>(ids.size());
    if (ids.empty()) return 0;
    InplaceBVH top;
    top.build(ids.data(), boxes.data(), static_cast<int>(ids.size()));
    const Array<InplaceBVH::Node, 0>& tn = top.getNodes();
    if (tn.getSize() != 2 * ids.size() - 1)
    {
        nodes.clear();
        layout = Layout{};
        return 2;
    }
    const uint32_t r = layout.m_root;
    for (uint64_t j = 0; j < tn.getSize(); ++j)
    {
        FatNode& f = out[r + j];
        f = FatNode{};
        if (tn[j].isLeaf())
        {
            f.m_isLeaf = 1;
            f.m_child0 = tn[j].getLeafData();
            continue;
        }
        f.m_child0 = tn[j].getChild(0) + r;
        f.m_child1 = tn[j].getChild(1) + r;
        f.setChildBox(0, tn[tn[j].getChild(0)].getVolume());
        f.setChildBox(1, tn[tn[j].getChild(1)].getVolume());
    }
    layout.m_maxPending = maxPending(out + r, r, tn.getSize()) + deepestBottom;
    return 0;
}

Aabb refitTop(FatNode* nodes, const Layout& layout, const Aabb* boxes, uint64_t boxCount)
{
    if (layout.m_topItems == 0) return Aabb();
    const uint32_t r = layout.m_root;
    const uint64_t count = 2ull * layout.m_topItems - 1;
    // Children follow their parent, so a backward pass sees both children of
    // a node before the node itself: no recursion, whatever the depth.
    std::vector<Aabb> box(count);
    for (uint64_t k = count; k-- > 0;)
    {
        FatNode& f = nodes[r + k];
        if (f.m_isLeaf)
        {
            if (f.m_child0 < boxCount) box[k] = boxes[f.m_child0];
            continue;
        }
        const uint64_t c0 = f.m_child0 - r, c1 = f.m_child1 - r;
        if (c0 <= k || c1 <= k || c0 >= count || c1 >= count) continue;
        f.setChildBox(0, box[c0]);
        f.setChildBox(1, box[c1]);
        box[k] = box[c0];
        box[k].grow(box[c1]);
    }
    return box[0];
}
} // namespace FatNodeTree
} // namespace Tarnel
