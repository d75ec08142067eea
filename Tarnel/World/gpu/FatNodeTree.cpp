#include "World/gpu/FatNodeTree.h"

#include "Bvh/InplaceBVH.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "Sort/RadixSort.h"
#include "World/gpu/RayCastMotion.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <new>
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

// The box of a leaf's corners (the fourth one for a quad).
Aabb fatLeafBox(const FatNode& leaf)
{
    Aabb box;
    const int corners = leaf.getPrimType() == 2u ? 4 : 3;
    for (int c = 0; c < corners; ++c)
    {
        const float* p = leaf.getCorner(c);
        box.grow(float4{p[0], p[1], p[2], 0.f});
    }
    return box;
}

// Which binary nodes of a tree become four-child nodes. A node's box is
// tested by its parent and, when the segment meets it, the node tests its
// children's boxes; the chance of a visit goes with the box's surface area, so
// the collapse that needs the fewest node tests on average is the one with
// the least total area of its wide nodes. A subtree handed to its parent as at
// most i entries (i = 1..4) is either kept whole (one entry; an internal node
// then becomes a wide node of its own, whose four entries its children share
// out) or opened (its children share the i entries out). m_open[k][i - 1] is
// the least area below binary node k when it is opened with i entries
// (infinite when it cannot be: two children need two entries at least);
// leaves are one entry and cost nothing. Children follow their parent, so one
// backward pass fills it; the choices are worked out again as the tree is
// written, from the same numbers.
class FatCollapse
{
public:
    FatCollapse(const FatNode* src, uint64_t count) : m_src(src), m_count(count), m_open(count)
    {
        Aabb root;
        if (count > 0 && !src[0].m_isLeaf)
            for (int j = 0; j < 2; ++j) root.grow(src[0].getChildBox(j));
        // A small part of the root's area on every wide node: where areas tie
        // (flat boxes), fewer nodes win.
        m_perNode = 1e-6f * root.getSurfaceArea() + 1e-30f;
        for (uint64_t k = count; k-- > 0;)
            for (int i = 1; i <= 4; ++i) m_open[k][static_cast<size_t>(i - 1)] = split(static_cast<uint32_t>(k), i).cost;
    }

    struct Split
    {
        float cost = kNone;
        int first = -1; // entries of child 0 (child 1 has the rest); -1: no way to share i
    };
    // The cheapest share of i entries between the children of binary node k,
    // each present child getting one at least.
    Split split(uint32_t k, int i) const
    {
        Split best;
        const FatNode& f = m_src[k];
        if (f.m_isLeaf) return best;
        const bool has0 = valid(k, f.m_child0), has1 = valid(k, f.m_child1);
        for (int j = has0 ? 1 : 0; j <= (has1 ? i - 1 : (has0 ? i : 0)); ++j)
        {
            const float c = (has0 ? entries(f.m_child0, f.getChildBox(0), j) : 0.f) +
                            (has1 ? entries(f.m_child1, f.getChildBox(1), i - j) : 0.f);
            if (best.first < 0 || c < best.cost) best = {c, j};
        }
        return best;
    }
    // Whether node c (whose parent holds box for it) is handed on whole when it
    // may give i entries.
    bool whole(uint32_t c, const Aabb& box, int i) const
    {
        if (m_src[c].m_isLeaf) return true;
        const float open = m_open[c][static_cast<size_t>(i - 1)];
        return open == kNone || wholeCost(c, box) < open;
    }
    bool valid(uint32_t parent, uint32_t c) const { return c > parent && c < m_count; }

private:
    static constexpr float kNone = INFINITY;
    float wholeCost(uint32_t c, const Aabb& box) const
    {
        const float wide = m_open[c][3];
        return box.getSurfaceArea() + m_perNode + (wide == kNone ? 0.f : wide);
    }
    // The least area below node c handed on as at most i entries (i >= 1).
    float entries(uint32_t c, const Aabb& box, int i) const
    {
        if (m_src[c].m_isLeaf) return 0.f;
        return whole(c, box, i) ? wholeCost(c, box) : m_open[c][static_cast<size_t>(i - 1)];
    }

    const FatNode* m_src;
    uint64_t m_count;
    std::vector<std::array<float, 4>> m_open;
    float m_perNode = 0.f;
};

// Writes one binary tree (count nodes at src, root first, children after
// their parent, indices relative to src) at the end of dst as a four-child
// tree: each wide node takes the entries of the cheapest collapse below its
// binary node (fatPlanCollapse). References are
// relative to the tree's first slot, plus shift. A root that is a leaf gets
// a wide node above it, whose one box is the leaf's corners in a bottom tree
// and everything in the top tree (whose leaves hold no corners; a refit
// gives it the shape's box). Returns the largest number of entries a walk of
// the new tree leaves pending.
uint32_t fatWidenTree(const FatNode* src, uint64_t count, std::vector<FatNode>& dst, uint32_t shift, bool top)
{
    constexpr uint32_t kLeaf = FatWideNode::kWideLeafBit;
    const uint64_t base = dst.size();
    struct Entry
    {
        uint32_t node;
        Aabb box;
    };
    // A wide node still to be written: the binary node it opens, where its
    // reference goes, and the entries the walk holds when it gets there.
    struct Work
    {
        uint32_t node;
        uint64_t parent;
        int position;
        uint32_t pending;
    };
    auto isLeaf = [&](uint32_t k) { return src[k].m_isLeaf != 0u; };
    auto children = [&](uint32_t k, Entry* out) {
        int n = 0;
        const uint32_t c[2] = {src[k].m_child0, src[k].m_child1};
        for (int j = 0; j < 2; ++j)
            if (c[j] > k && c[j] < count) out[n++] = {c[j], src[k].getChildBox(j)};
        return n;
    };
    auto emit = [&](const Entry* entries, int n, uint32_t pending, std::vector<Work>& work) {
        const uint64_t at = dst.size();
        FatWideNode wide{};
        for (int j = 0; j < 4; ++j) wide.m_child[j] = FatWideNode::kWideEmpty;
        dst.resize(at + 2);
        for (int j = 0; j < n; ++j)
        {
            wide.setChildBox(j, entries[j].box);
            if (isLeaf(entries[j].node))
            {
                wide.m_child[j] = (static_cast<uint32_t>(dst.size() - base) + shift) | kLeaf;
                dst.push_back(src[entries[j].node]);
            }
            else
                work.push_back({entries[j].node, at, j, pending + static_cast<uint32_t>(n) - 1u});
        }
        std::memcpy(static_cast<void*>(dst.data() + at), &wide, sizeof wide);
        return at;
    };

    std::vector<Work> work;
    uint32_t deepest = 0;
    if (count == 0) return 0;
    if (isLeaf(0))
    {
        const Aabb everything({FLT_MAX, FLT_MAX, FLT_MAX, 0.f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.f});
        const Entry only{0, top ? everything : fatLeafBox(src[0])};
        emit(&only, 1, 0, work);
        return 0;
    }
    const FatCollapse plan(src, count);
    // Appends the entries binary node e.node gives when it may give at most
    // i: itself (a leaf, or an internal node kept whole, with the box its
    // parent holds for it), or its children's.
    // A node with one child hands on what the child gives, without a call
    // per node of such a chain; only a split of the entries between two
    // children calls itself, each with fewer of them.
    auto collect = [&](Entry e, int i, Entry* out, int& n, auto& self) -> void {
        for (;;)
        {
            const FatCollapse::Split share =
                plan.whole(e.node, e.box, i) ? FatCollapse::Split{} : plan.split(e.node, i);
            if (share.first < 0)
            {
                if (n < 4) out[n++] = e;
                return;
            }
            Entry parts[2];
            const int m = children(e.node, parts);
            if (m == 1)
            {
                e = parts[0];
                continue;
            }
            for (int j = 0; j < m; ++j)
            {
                const int give = parts[j].node == src[e.node].m_child0 ? share.first : i - share.first;
                if (give > 0) self(parts[j], give, out, n, self);
            }
            return;
        }
    };
    work.push_back({0, ~0ull, 0, 0});
    while (!work.empty())
    {
        const Work w = work.back();
        work.pop_back();
        Entry entries[4];
        Entry parts[2];
        int n = 0;
        const int m = children(w.node, parts);
        const int first = std::max(plan.split(w.node, 4).first, 0);
        for (int j = 0; j < m; ++j)
        {
            const int give = parts[j].node == src[w.node].m_child0 ? first : 4 - first;
            if (give > 0) collect(parts[j], give, entries, n, collect);
        }
        deepest = std::max(deepest, w.pending + (n > 0 ? static_cast<uint32_t>(n) - 1u : 0u));
        const uint64_t at = emit(entries, n, w.pending, work);
        if (w.parent != ~0ull)
        {
            const uint32_t ref = static_cast<uint32_t>(at - base) + shift;
            std::memcpy(reinterpret_cast<unsigned char*>(dst.data() + w.parent) + offsetof(FatWideNode, m_child) +
                            sizeof(uint32_t) * static_cast<size_t>(w.position),
                        &ref, sizeof ref);
        }
    }
    return deepest;
}
FatWideNode fatWideAt(const FatNode* nodes, uint64_t slot)
{
    FatWideNode w;
    std::memcpy(&w, static_cast<const void*>(nodes + slot), sizeof w);
    return w;
}

// The wide nodes of the four-child top tree of count slots at r in walk
// order (children after their parent, which the widening guarantees and the
// check enforces), as offsets from r.
std::vector<uint64_t> fatTopOrder(const FatNode* nodes, uint32_t r, uint64_t count)
{
    constexpr uint32_t kLeaf = FatWideNode::kWideLeafBit;
    std::vector<uint64_t> order;
    if (count < 2) return order;
    order.push_back(0);
    for (size_t o = 0; o < order.size(); ++o)
    {
        const FatWideNode w = fatWideAt(nodes, r + order[o]);
        for (uint32_t c : w.m_child)
            if (c != FatWideNode::kWideEmpty && !(c & kLeaf) && c >= r && c - r > order[o] && c - r + 1 < count)
                order.push_back(c - r);
    }
    return order;
}

// Links the leaves of the four-child top tree of count slots at r to the
// trees they name where such a tree is one leaf under its root node (a top
// leaf holds a shape index and no corners: its word m_xx2 keeps the root
// slot of that tree, kNoTree for none, and m_child1 the leaf's reference).
// The link holds only while the box the top tree gives the shape is, bit for
// bit, the root's one box: a walk that enters the shape with the segment
// unmoved may then go straight to the leaf, as the root's test of that box
// would pass. Other top leaves get 0.
void fatLinkLoneLeaves(FatNode* nodes, uint32_t r, uint64_t count)
{
    constexpr uint32_t kLeaf = FatWideNode::kWideLeafBit;
    for (const uint64_t k : fatTopOrder(nodes, r, count))
    {
        const FatWideNode w = fatWideAt(nodes, r + k);
        for (int j = 0; j < 4; ++j)
        {
            const uint32_t c = w.m_child[j];
            if (c == FatWideNode::kWideEmpty || !(c & kLeaf)) continue;
            const uint64_t slot = static_cast<uint64_t>(c & ~kLeaf);
            if (slot < r || slot - r >= count) continue;
            FatNode& leaf = nodes[slot];
            leaf.m_child1 = 0u;
            const uint32_t root = leaf.m_xx2;
            if (root == FatNodeTree::kNoTree || uint64_t(root) + 1 >= r) continue;
            const FatWideNode lone = fatWideAt(nodes, root);
            const uint32_t only = lone.m_child[0];
            if (only == FatWideNode::kWideEmpty || !(only & kLeaf) || lone.m_child[1] != FatWideNode::kWideEmpty ||
                lone.m_child[2] != FatWideNode::kWideEmpty || lone.m_child[3] != FatWideNode::kWideEmpty)
                continue;
            bool same = true;
            for (int row = 0; row < 6; ++row)
                same = same && std::memcmp(&w.m_box[row][j], &lone.m_box[row][0], sizeof(float)) == 0;
            // References below the root index stay below the leaf bit.
            if (same) leaf.m_child1 = only + root;
        }
    }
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

int widen(const Array<ShapeBase*>& shapes, ShapeData* shapeData, const Array<FatNode, 0>& nodes, Layout& layout,
          Array<FatNode, 0>& out)
{
    out.clear();
    const uint64_t n = shapes.getSize();
    const uint32_t r = layout.m_root;
    const uint64_t topCount = layout.m_topItems ? 2ull * layout.m_topItems - 1 : 0;
    if (nodes.getSize() < r + topCount) return 2;
    try
    {
        // The binary trees lie where build put them: in list order of the
        // shapes that have one.
        std::vector<std::pair<uint32_t, uint32_t>> moved; // old first node, new first slot
        std::vector<FatNode> bottom;
        uint32_t deepestBottom = 0;
        uint64_t total = 0;
        for (uint64_t i = 0; i < n; ++i)
            if (const InplaceBVH* bvh = fatBottomTree(*shapes[i]))
            {
                const uint64_t count = bvh->getNodeCount();
                if (total + count > r) return 2;
                moved.emplace_back(static_cast<uint32_t>(total), static_cast<uint32_t>(bottom.size()));
                deepestBottom = std::max(deepestBottom, fatWidenTree(nodes.getPtr() + total, count, bottom, 0u, false));
                total += count;
                // Slot indices keep the top bit for the leaf mark.
                if (bottom.size() >= FatWideNode::kWideLeafBit) return 2;
            }
        const uint64_t newRoot = bottom.size();
        // The top tree, its indices made relative for the widening and its
        // references absolute again.
        uint32_t deepestTop = 0;
        if (topCount)
        {
            std::vector<FatNode> top(nodes.getPtr() + r, nodes.getPtr() + r + topCount);
            for (FatNode& f : top)
                if (!f.m_isLeaf) f.m_child0 -= r, f.m_child1 -= r;
            deepestTop = fatWidenTree(top.data(), topCount, bottom, static_cast<uint32_t>(newRoot), true);
            if (bottom.size() >= FatWideNode::kWideLeafBit) return 2;
        }
        if (!out.setSize(bottom.size(), false))
        {
            out.clear();
            return 2;
        }
        if (!bottom.empty())
            std::memcpy(static_cast<void*>(out.getPtr()), bottom.data(), bottom.size() * sizeof(FatNode));
        const uint32_t r2 = static_cast<uint32_t>(newRoot);
        if (shapeData)
            for (uint64_t i = 0; i < n; ++i)
            {
                uint32_t& root = shapeData[i].m_rootIdx;
                if (root == kNoTree || root >= r) continue;
                const auto it = std::lower_bound(moved.begin(), moved.end(), std::make_pair(root, 0u));
                root = it != moved.end() && it->first == root ? it->second : kNoTree;
            }
        layout.m_root = r2;
        layout.m_topSlots = topCount ? static_cast<uint32_t>(bottom.size() - newRoot) : 0u;
        // Each top leaf keeps the root of its shape's tree for the links to
        // lone leaves (none without the shape records).
        constexpr uint32_t kLeaf = FatWideNode::kWideLeafBit;
        for (const uint64_t k : fatTopOrder(out.getPtr(), r2, layout.m_topSlots))
        {
            const FatWideNode w = fatWideAt(out.getPtr(), r2 + k);
            for (const uint32_t c : w.m_child)
            {
                const uint64_t slot = static_cast<uint64_t>(c & ~kLeaf);
                if (c == FatWideNode::kWideEmpty || !(c & kLeaf) || slot < r2 || slot >= out.getSize()) continue;
                FatNode& leaf = out[slot];
                leaf.m_xx2 = shapeData && leaf.m_child0 < n ? shapeData[leaf.m_child0].m_rootIdx : kNoTree;
            }
        }
        fatLinkLoneLeaves(out.getPtr(), r2, layout.m_topSlots);
        layout.m_maxPending = deepestTop + deepestBottom;
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        out.clear();
        return 2;
    }
}

uint64_t topSlots(const Layout& layout)
{
    if (layout.m_topItems == 0) return 0;
    return layout.m_topSlots ? layout.m_topSlots : 2ull * layout.m_topItems - 1;
}

namespace
{
// refitTop of a four-child top tree.
Aabb fatRefitWideTop(FatNode* nodes, const Layout& layout, const Aabb* boxes, uint64_t boxCount)
{
    constexpr uint32_t kLeaf = FatWideNode::kWideLeafBit;
    const uint32_t r = layout.m_root;
    const uint64_t count = layout.m_topSlots;
    auto wideAt = [&](uint64_t k) { return fatWideAt(nodes, r + k); };
    // The wide nodes in walk order, refitted backwards.
    std::vector<uint64_t> order = fatTopOrder(nodes, r, count);
    if (order.empty()) return Aabb();
    std::vector<Aabb> box(count);
    for (size_t o = order.size(); o-- > 0;)
    {
        const uint64_t k = order[o];
        if (k + 1 >= count) continue;
        FatWideNode w = wideAt(k);
        Aabb all;
        for (int j = 0; j < 4; ++j)
        {
            const uint32_t c = w.m_child[j];
            if (c == FatWideNode::kWideEmpty) continue;
            const uint64_t slot = static_cast<uint64_t>(c & ~kLeaf);
            if (slot < r || slot - r >= count) continue;
            Aabb b;
            if (c & kLeaf)
            {
                const uint32_t shape = nodes[slot].m_child0;
                if (shape < boxCount) b = boxes[shape];
            }
            else if (slot - r > k)
                b = box[slot - r];
            w.setChildBox(j, b);
            all.grow(b);
        }
        std::memcpy(static_cast<void*>(nodes + r + k), &w, sizeof w);
        box[k] = all;
    }
    fatLinkLoneLeaves(nodes, r, count);
    return box[0];
}
} // namespace

Aabb refitTop(FatNode* nodes, const Layout& layout, const Aabb* boxes, uint64_t boxCount)
{
    if (layout.m_topItems == 0) return Aabb();
    if (layout.m_topSlots) return fatRefitWideTop(nodes, layout, boxes, boxCount);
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
