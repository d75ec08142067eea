#include "RayCast/HostLeafTrees.h"

#include "Core/KernelLibrary.h"
#include "RayCast/FatBVH.h"

#include <Base/NodeType.h>

#include <cstring>
#include <map>
#include <new>
#include <tuple>

#include <sys/mman.h>

namespace TarnelNext
{
namespace
{
constexpr uint64_t kUnit = BVH_UNIT;

// One tree's copy, written into out: each box node on a 64-byte line, its
// leaves right after it, then its box children's subtrees.
struct HltCopier
{
    const u8* tree;     // the tree's first byte in the pool
    uint64_t treeBytes; // bytes from there to the pool's end
    const u8* vtx;      // the shape's positions
    uint64_t vtxBytes;  // bytes from there to the pool's end
    const u8* faces;    // the shape's face block, read as the shading reads it
    std::vector<u8>& out;

    bool position(u32 index, float* p) const
    {
        const uint64_t at = 12 * uint64_t(index);
        if (at + 12 > vtxBytes) return false;
        std::memcpy(p, vtx + at, 12);
        return true;
    }

    bool leaf(u32 word, u32& moved)
    {
        const uint64_t at = uint64_t(word & BVH_OFFSET_MASK) * kUnit;
        if (at + sizeof(FatBVH::LeafNode) > treeBytes) return false;
        FatBVH::LeafNode l;
        std::memcpy(&l, tree + at, sizeof(l));
        HostLeafTrees::Leaf c;
        std::memset(&c, 0, sizeof(c));
        c.m_leafData = l.m_leafData;
        if (!position(l.idx0, c.m_v0) || !position(l.idx1, c.m_v1) || !position(l.idx2, c.m_v2)) return false;
        const u32 face = l.m_leafData & ~(BVH_LEAF_FLAG | BVH_SECOND_TRI);
        c.m_faceType = Scene_getFaceType(face, faces);
        const int4 corners = Scene_decompressIdx(face, Scene_loadU32(faces + 4), faces);
        c.m_faceCorners[0] = corners.x, c.m_faceCorners[1] = corners.y;
        c.m_faceCorners[2] = corners.z, c.m_faceCorners[3] = corners.w;
        const uint64_t pos = out.size();
        if (pos / kUnit > BVH_OFFSET_MASK) return false;
        out.resize(pos + sizeof(c));
        std::memcpy(out.data() + pos, &c, sizeof(c));
        moved = u32(pos / kUnit) | (word & ~BVH_OFFSET_MASK);
        return true;
    }

    bool node(u32 unit, int depth, u32& moved)
    {
        const uint64_t at = uint64_t(unit) * kUnit;
        if (depth > HostLeafTrees::kMaxDepth || at + sizeof(BoxNodeF32) > treeBytes) return false;
        BoxNodeF32 n;
        std::memcpy(&n, tree + at, sizeof(n));
        out.resize((out.size() + 63) / 64 * 64);
        const uint64_t pos = out.size();
        if (pos / kUnit > BVH_OFFSET_MASK) return false;
        out.resize(pos + sizeof(n));
        for (u32& w : n.m_child)
            if (w != BVH_INVALID_IDX && (w & BVH_LEAF_FLAG) && !leaf(w, w)) return false;
        for (u32& w : n.m_child)
        {
            if (w == BVH_INVALID_IDX || (w & BVH_LEAF_FLAG)) continue;
            u32 child = 0;
            if (!node(w & BVH_OFFSET_MASK, depth + 1, child)) return false;
            w = child | (w & ~BVH_OFFSET_MASK);
        }
        std::memcpy(out.data() + pos, &n, sizeof(n));
        moved = u32(pos / kUnit);
        return true;
    }
};
// Whether the walk enters a tree at a top-level leaf of this header (lights
// hold other data in the shape fields).
bool hltHasTree(const XformNodeHeader& h)
{
    return h.m_type != Tarnel::NODE_LIGHT && h.u.m_shapeData.m_bvhOffset != TN_INVALID_IDX;
}
} // namespace

HostLeafTrees::~HostLeafTrees() { clear(); }

void HostLeafTrees::clear()
{
    if (m_block) munmap(m_block, m_blockBytes);
    m_block = nullptr;
    m_blockBytes = 0;
    m_table.clear();
}

bool HostLeafTrees::build(const XformNodeHeader* headers, const std::vector<u32>& uids, const u8* bvh,
                          uint64_t bvhBytes, const u8* vtx, uint64_t vtxBytes, const u8* faces, uint64_t faceBytes)
{
    clear();
    if (!headers || !bvh || !vtx || !faces) return false;
    try
    {
        // Every copy into one array, each on its own line; then into a block
        // of whole 2 MiB pages, which the kernel may back with huge pages: the
        // walk's reads are scattered over the copies, and a table entry per
        // 4 KiB page would miss often.
        std::vector<u8> out;
        std::map<std::tuple<u32, u32, u32>, uint64_t> starts;
        for (const u32 uid : uids)
        {
            if (!hltHasTree(headers[uid])) continue;
            const XformShapeData& d = headers[uid].u.m_shapeData;
            const std::tuple<u32, u32, u32> key(d.m_bvhOffset, d.m_vtxOffsets[0], d.m_faceOffset);
            if (starts.count(key)) continue;
            const uint64_t treeAt = uint64_t(d.m_bvhOffset) * CACHE_ALIGNMENT;
            const uint64_t vtxAt = uint64_t(d.m_vtxOffsets[0]) * CACHE_ALIGNMENT;
            const uint64_t faceAt = uint64_t(d.m_faceOffset) * CACHE_ALIGNMENT;
            if (treeAt >= bvhBytes || vtxAt >= vtxBytes || faceAt + 16 > faceBytes) return false;
            std::vector<u8> tree;
            HltCopier c{bvh + treeAt, bvhBytes - treeAt, vtx + vtxAt, vtxBytes - vtxAt, faces + faceAt, tree};
            u32 root = 0;
            if (!c.node(0, 0, root)) return false;
            out.resize((out.size() + 63) / 64 * 64);
            starts[key] = out.size();
            out.insert(out.end(), tree.begin(), tree.end());
        }
        if (out.empty()) return true;
        const size_t page = size_t(2) << 20;
        const size_t bytes = (out.size() + page - 1) / page * page;
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return false;
        madvise(block, bytes, MADV_HUGEPAGE);
        m_block = static_cast<u8*>(block);
        m_blockBytes = bytes;
        std::memcpy(m_block, out.data(), out.size());
        u32 top = 0;
        for (const u32 uid : uids) top = uid > top ? uid : top;
        m_table.assign(size_t(top) + 1, nullptr);
        for (const u32 uid : uids)
        {
            if (!hltHasTree(headers[uid])) continue;
            const XformShapeData& d = headers[uid].u.m_shapeData;
            m_table[uid] = m_block + starts.at({d.m_bvhOffset, d.m_vtxOffsets[0], d.m_faceOffset});
        }
    }
    catch (const std::bad_alloc&)
    {
        clear();
        return false;
    }
    return true;
}
} // namespace TarnelNext
