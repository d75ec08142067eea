#include "RayCast/HostLeafTrees.h"

#include "Core/KernelLibrary.h"
#include "RayCast/FatBVH.h"
#include "RayCast/HitFillHost.h"
#include "RayCast/PlaneNodes.h"

#include <Base/NodeType.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include <sys/mman.h>

namespace TarnelNext
{
namespace
{
constexpr uint64_t kUnit = BVH_UNIT;

// A placement that Scene_isUnplaced accepts: translation +0, the rotation
// (0, 0, 0, 1), unit scale, no second transform. Scene_cornersToWorld moves
// corners by it as by every placement Scene_isUnplaced accepts, which
// differ from it only in the w lanes of translation and scale (the moved
// corners' w is +0 whatever they hold).
XformNodeHeader hltIdentityPlacement()
{
    XformNodeHeader h;
    std::memset(&h, 0, sizeof(h));
    h.m_quaternion = Tarnel::make_float4(0.f, 0.f, 0.f, 1.f);
    h.m_scale = Tarnel::make_float4(1.f, 1.f, 1.f, 1.f);
    const u32 unset = 0xffffffffu;
    std::memcpy(&h.m_translation1.x, &unset, 4);
    std::memcpy(&h.m_quaternion1.x, &unset, 4);
    std::memcpy(&h.m_scale1.x, &unset, 4);
    return h;
}

// One tree's copy, written into out: each box node on a 64-byte line, its
// leaves right after it, then its box children's subtrees; a node of
// leaves only as a block where it can be one. The faces of its leaves go
// into faces, by face index.
struct HltCopier
{
    const u8* tree;                  // the tree's first byte in the pool
    uint64_t treeBytes;              // bytes from there to the pool's end
    const u8* vtx;                   // the shape's positions
    uint64_t vtxBytes;               // bytes from there to the pool's end
    const u8* normals;               // the shape's normal halves; null where it has none
    uint64_t normalBytes;            // bytes from there to the pool's end
    const u8* faces;                 // the shape's face block, read as the shading reads it
    uint64_t faceBytes;              // bytes from there to the pool's end
    const XformNodeHeader& identity; // hltIdentityPlacement()
    std::vector<u8>& out;
    std::vector<HostLeafTrees::Face>& faceRecords;
    size_t blocks = 0;

    bool position(u32 index, float* p) const
    {
        const uint64_t at = 12 * uint64_t(index);
        if (at + 12 > vtxBytes) return false;
        std::memcpy(p, vtx + at, 12);
        return true;
    }

    // Whether every byte Scene_decompressIdx reads of a face's compressed
    // indices at attr of the face block (the block's word, the face's code
    // word and the four table entries it names) lies in the face block.
    bool indicesInPool(u32 face, uint64_t attr) const
    {
        const auto in = [&](uint64_t at, uint64_t n) { return at + n <= faceBytes; };
        const uint64_t blockWord = attr + 4 * uint64_t(face / INDEX_BUFFER_BLOCK_SIZE);
        if (!in(blockWord, 4)) return false;
        const uint64_t block = attr + Scene_loadU32(faces + blockWord);
        const uint64_t codesAt = block + 4 * uint64_t(face % INDEX_BUFFER_BLOCK_SIZE);
        if (!in(codesAt, 4)) return false;
        const u32 codes = Scene_loadU32(faces + codesAt);
        const u32 widest = std::max(std::max(codes & 0xffu, (codes >> 8) & 0xffu),
                                    std::max((codes >> 16) & 0xffu, codes >> 24));
        return in(block + 4 * uint64_t(INDEX_BUFFER_BLOCK_SIZE) + 4 * uint64_t(widest), 4);
    }

    // Whether the type byte of a face lies in the block's type table, which
    // ends where the index tables start, and its corner indices in the block.
    bool faceInPool(u32 face) const
    {
        const uint64_t typeAt = uint64_t(Scene_loadU32(faces)) + face;
        const uint64_t attr = Scene_loadU32(faces + 4);
        return typeAt < attr && typeAt < faceBytes && indicesInPool(face, attr);
    }

    // The half bits of the face's corner normals as Scene_getNormalOfType
    // reads them (the fourth only for a quad); false where a read lies
    // outside its pool. Left +0 where the face block has no normal indices
    // or the shape no normal data.
    bool normalHalves(u32 face, HostLeafTrees::Face& f) const
    {
        const u32 attr = Scene_loadU32(faces + 8);
        if (attr == TN_INVALID_IDX || !normals) return true;
        if (!indicesInPool(face, attr)) return false;
        const int4 c = Scene_decompressIdx(face, attr, faces);
        const int idx[4] = {c.x, c.y, c.z, c.w};
        for (int k = 0; k < (f.m_faceType == FACE_QUAD ? 4 : 3); ++k)
        {
            const uint64_t at = 6 * uint64_t(u32(idx[k]));
            if (at + 6 > normalBytes) return false;
            std::memcpy(f.m_normal[k], normals + at, 6);
        }
        return true;
    }

    // The geometric normals the fill computes for the face's two triangles
    // on a shape without placement.
    void unplacedNormals(HostLeafTrees::Face& f) const
    {
        float4 v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = Tarnel::make_float4(f.m_corner[k][0], f.m_corner[k][1], f.m_corner[k][2], 0.f);
        Scene_cornersToWorld(f.m_faceType, &v[0], &v[1], &v[2], &v[3], &identity, 0.f);
        f.m_unplacedNg[0] = hitFillGeometricNormal(v[0], v[1], v[2]);
        f.m_unplacedNg[1] = hitFillGeometricNormal(v[0], v[2], v[3]);
    }

    // The pool leaf of a leaf word and its corners; its face recorded.
    bool poolLeaf(u32 word, FatBVH::LeafNode& l, float v[3][3])
    {
        const uint64_t at = uint64_t(word & BVH_OFFSET_MASK) * kUnit;
        if (at + sizeof(FatBVH::LeafNode) > treeBytes) return false;
        std::memcpy(&l, tree + at, sizeof(l));
        if (!position(l.idx0, v[0]) || !position(l.idx1, v[1]) || !position(l.idx2, v[2])) return false;
        const u32 face = l.m_leafData & ~(BVH_LEAF_FLAG | BVH_SECOND_TRI);
        if (!faceInPool(face)) return false;
        if (face >= faceRecords.size()) faceRecords.resize(size_t(face) + 1);
        HostLeafTrees::Face& f = faceRecords[face];
        std::memset(&f, 0, sizeof(f));
        f.m_faceType = Scene_getFaceType(face, faces);
        const int4 c = Scene_decompressIdx(face, Scene_loadU32(faces + 4), faces);
        if (!(position(u32(c.x), f.m_corner[0]) && position(u32(c.y), f.m_corner[1]) &&
              position(u32(c.z), f.m_corner[2]) && (f.m_faceType != FACE_QUAD || position(u32(c.w), f.m_corner[3]))))
            return false;
        unplacedNormals(f);
        return normalHalves(face, f);
    }

    bool leaf(u32 word, u32& moved)
    {
        FatBVH::LeafNode l;
        float v[3][3];
        if (!poolLeaf(word, l, v)) return false;
        HostLeafTrees::Leaf c;
        std::memset(&c, 0, sizeof(c));
        c.m_leafData = l.m_leafData;
        std::memcpy(c.m_v0, v[0], 12);
        std::memcpy(c.m_v1, v[1], 12);
        std::memcpy(c.m_v2, v[2], 12);
        const uint64_t pos = out.size();
        if (pos / kUnit > BVH_OFFSET_MASK) return false;
        out.resize(pos + sizeof(c));
        std::memcpy(out.data() + pos, &c, sizeof(c));
        moved = u32(pos / kUnit) | (word & ~BVH_OFFSET_MASK);
        return true;
    }

    // The node n as a block, when its children are all leaves and each
    // child's box is the one the walk computes from the leaf's corners, bit
    // for bit; false (out unchanged) otherwise.
    bool block(const BoxNodeF32& n, u32& moved, bool& failed)
    {
        HostLeafTrees::Block b;
        std::memset(&b, 0, sizeof(b));
        int used = 0;
        for (int k = 0; k < 4; ++k)
        {
            const u32 w = n.m_child[k];
            b.m_child[k] = BVH_INVALID_IDX;
            if (w == BVH_INVALID_IDX) continue;
            if (!(w & BVH_LEAF_FLAG)) return false;
            FatBVH::LeafNode l;
            float v[3][3];
            if (!poolLeaf(w, l, v))
            {
                failed = true;
                return false;
            }
            b.m_leafData[k] = l.m_leafData;
            for (int c = 0; c < 9; ++c) b.m_corner[c][k] = v[c / 3][c % 3];
            const HostLeafTrees::Face& f = faceRecords[l.m_leafData & ~(BVH_LEAF_FLAG | BVH_SECOND_TRI)];
            b.m_faceType[k] = f.m_faceType;
            if (f.m_faceType != FACE_QUAD && std::memcmp(f.m_corner, v, sizeof(v)) == 0)
                b.m_faceType[k] |= HostLeafTrees::kOwnCorners;
            float box[6];
            HostLeafTrees::laneBox(b, k, box);
            if (std::memcmp(box, n.m_box[k], sizeof(box)) != 0) return false;
            ++used;
        }
        if (used == 0) return false;
        out.resize((out.size() + 63) / 64 * 64);
        const uint64_t pos = out.size();
        if (pos / kUnit + 3 > BVH_OFFSET_MASK)
        {
            failed = true;
            return false;
        }
        for (int k = 0; k < 4; ++k)
            if (n.m_child[k] != BVH_INVALID_IDX)
                b.m_child[k] = BVH_LEAF_FLAG | HostLeafTrees::kBlockFlag | u32(pos / kUnit + u32(k));
        out.resize(pos + sizeof(b));
        std::memcpy(out.data() + pos, &b, sizeof(b));
        moved = u32(pos / kUnit) | HostLeafTrees::kBlockFlag;
        ++blocks;
        return true;
    }

    // A box node of the copy, its boxes plane by plane.
    void writeNode(uint64_t pos, const BoxNodeF32& n)
    {
        HostLeafTrees::Node c;
        std::memset(&c, 0, sizeof(c));
        std::memcpy(c.m_child, n.m_child, sizeof(c.m_child));
        PlaneNodes::boxPlanes(n, c.m_plane);
        std::memcpy(out.data() + pos, &c, sizeof(c));
    }

    // The record of the node at unit: a block, or the box node (its box
    // children's words still the pool's) followed by its leaves. pos is
    // where a box node's record goes once its children's words are known.
    bool record(u32 unit, int depth, u32& moved, BoxNodeF32& n, uint64_t& pos, bool& isBlock)
    {
        const uint64_t at = uint64_t(unit) * kUnit;
        if (depth > HostLeafTrees::kMaxDepth || at + sizeof(BoxNodeF32) > treeBytes) return false;
        std::memcpy(&n, tree + at, sizeof(n));
        for (const u32 w : n.m_child)
            if (w != BVH_INVALID_IDX && (w & (BVH_TOP_FLAG | HostLeafTrees::kBlockFlag))) return false;
        // The walk enters a tree at its first node as a box node.
        bool failed = false;
        isBlock = depth > 0 && block(n, moved, failed);
        if (isBlock || failed) return !failed;
        out.resize((out.size() + 63) / 64 * 64);
        pos = out.size();
        if (pos / kUnit > BVH_OFFSET_MASK) return false;
        out.resize(pos + sizeof(n));
        for (u32& w : n.m_child)
            if (w != BVH_INVALID_IDX && (w & BVH_LEAF_FLAG) && !leaf(w, w)) return false;
        moved = u32(pos / kUnit);
        return true;
    }

    // The number of box nodes below the node at unit on its longest path
    // (0 for a node of leaves only); -1 for a record outside the tree or a
    // tree too deep.
    std::unordered_map<u32, int> heights{}; // by unit, of the nodes met so far
    int height(u32 unit, int depth)
    {
        const uint64_t at = uint64_t(unit) * kUnit;
        if (depth > HostLeafTrees::kMaxDepth || at + sizeof(BoxNodeF32) > treeBytes) return -1;
        const auto known = heights.find(unit);
        if (known != heights.end()) return known->second;
        BoxNodeF32 n;
        std::memcpy(&n, tree + at, sizeof(n));
        int h = 0;
        for (const u32 w : n.m_child)
        {
            if (w == BVH_INVALID_IDX || (w & BVH_LEAF_FLAG)) continue;
            const int c = height(w & BVH_OFFSET_MASK, depth + 1);
            if (c < 0) return -1;
            h = std::max(h, c + 1);
        }
        heights.emplace(unit, h);
        return h;
    }

    // The subtree of the node at unit. A node of odd height (and the root)
    // has right after its record the records of its box children, then their
    // children's subtrees; the walk starts loading the children's records
    // with the node's own: the word's two low offset bits (a box node lies on
    // a 64-byte line) say how many groups of four lines follow the node's
    // two. The nodes just above the blocks are of height 1, so that a block
    // loads with its parent. Other nodes have their subtrees after them.
    bool node(u32 unit, int depth, u32& moved)
    {
        BoxNodeF32 n;
        uint64_t pos = 0;
        bool isBlock = false;
        const int h = height(unit, depth);
        if (h < 0 || !record(unit, depth, moved, n, pos, isBlock)) return false;
        if (isBlock) return true;
        if (depth > 0 && h % 2 == 0)
        {
            for (u32& w : n.m_child)
            {
                if (w == BVH_INVALID_IDX || (w & BVH_LEAF_FLAG)) continue;
                u32 child = 0;
                if (!node(w & BVH_OFFSET_MASK, depth + 1, child)) return false;
                w = child | (w & ~BVH_OFFSET_MASK);
            }
            writeNode(pos, n);
            return true;
        }
        struct Kid
        {
            BoxNodeF32 n;
            uint64_t pos = 0;
            bool isBlock = false;
        };
        Kid kids[4];
        for (int k = 0; k < 4; ++k)
        {
            u32& w = n.m_child[k];
            if (w == BVH_INVALID_IDX || (w & BVH_LEAF_FLAG)) continue;
            u32 child = 0;
            if (!record(w & BVH_OFFSET_MASK, depth + 1, child, kids[k].n, kids[k].pos, kids[k].isBlock)) return false;
            w = child | (w & ~BVH_OFFSET_MASK);
        }
        const uint64_t end = out.size();
        for (int k = 0; k < 4; ++k)
        {
            const u32 w = n.m_child[k];
            if (w == BVH_INVALID_IDX || (w & BVH_LEAF_FLAG) || kids[k].isBlock) continue;
            for (u32& g : kids[k].n.m_child)
            {
                if (g == BVH_INVALID_IDX || (g & BVH_LEAF_FLAG)) continue;
                u32 child = 0;
                if (!node(g & BVH_OFFSET_MASK, depth + 2, child)) return false;
                g = child | (g & ~BVH_OFFSET_MASK);
            }
            writeNode(kids[k].pos, kids[k].n);
        }
        writeNode(pos, n);
        const uint64_t following = (end - pos - sizeof(n) + 63) / 64;
        moved |= u32(std::min<uint64_t>(3, (following + 3) / 4));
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
    m_faces.clear();
    m_blockCount = 0;
    m_top.clear();
    m_topRoot = TN_INVALID_IDX;
}

bool HostLeafTrees::copyTop(const XformNodeHeader* headers, const u8* bvh, uint64_t bvhBytes, u32 rootWord,
                            uint64_t treeBytes)
{
    m_top.clear();
    m_topRoot = TN_INVALID_IDX;
    if (!bvh || rootWord == TN_INVALID_IDX || (rootWord & BVH_LEAF_FLAG)) return false;
    const uint64_t start = uint64_t(rootWord & BVH_OFFSET_MASK) * CACHE_ALIGNMENT;
    if (start > bvhBytes || treeBytes > bvhBytes - start) return false;
    const u8* tree = bvh + start;
    try
    {
        m_top.resize(size_t((treeBytes + 15) / 16));
        u8* out = reinterpret_cast<u8*>(m_top.data());
        std::memset(out, 0, m_top.size() * 16);
        struct Entry
        {
            u32 word;
            int depth;
        };
        std::vector<Entry> todo{{0u, 0}};
        while (!todo.empty())
        {
            const Entry e = todo.back();
            todo.pop_back();
            const uint64_t at = uint64_t(e.word & BVH_OFFSET_MASK) * CACHE_ALIGNMENT;
            if (e.word & BVH_LEAF_FLAG)
            {
                if (at + sizeof(FatBVH::LeafNode) > treeBytes) throw std::out_of_range("leaf");
                FatBVH::LeafNode l;
                std::memcpy(&l, tree + at, sizeof(l));
                const u32 uid = l.m_leafData & ~BVH_LEAF_FLAG;
                l.idx0 = headers && uid < m_table.size() && m_table[uid] && Scene_isUnplaced(headers + uid)
                             ? kTopUnplaced
                             : 0u;
                std::memcpy(out + at, &l, sizeof(l));
                continue;
            }
            if (at + sizeof(Node) > treeBytes || e.depth >= kMaxDepth) throw std::out_of_range("node");
            BoxNodeF32 n;
            std::memcpy(&n, tree + at, sizeof(n));
            Node c;
            std::memset(&c, 0, sizeof(c));
            std::memcpy(c.m_child, n.m_child, sizeof(c.m_child));
            PlaneNodes::boxPlanes(n, c.m_plane);
            for (const u32 child : n.m_child)
                if (child != TN_INVALID_IDX) todo.push_back({child, e.depth + 1});
            std::memcpy(out + at, &c, sizeof(c));
        }
    }
    catch (const std::exception&)
    {
        m_top.clear();
        return false;
    }
    m_topRoot = rootWord;
    return true;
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
        std::vector<std::vector<Face>> faceRecords; // per copy
        using Key = std::tuple<u32, u32, u32, u32>;
        const auto keyOf = [](const XformShapeData& d) {
            return Key(d.m_bvhOffset, d.m_vtxOffsets[0], d.m_vtxOffsets[1], d.m_faceOffset);
        };
        std::map<Key, std::pair<uint64_t, size_t>> starts; // start, face records
        const XformNodeHeader identity = hltIdentityPlacement();
        for (const u32 uid : uids)
        {
            if (!hltHasTree(headers[uid])) continue;
            const XformShapeData& d = headers[uid].u.m_shapeData;
            const Key key = keyOf(d);
            if (starts.count(key)) continue;
            const uint64_t treeAt = uint64_t(d.m_bvhOffset) * CACHE_ALIGNMENT;
            const uint64_t vtxAt = uint64_t(d.m_vtxOffsets[0]) * CACHE_ALIGNMENT;
            const bool hasNormals = d.m_vtxOffsets[1] != TN_INVALID_IDX;
            const uint64_t normalAt = hasNormals ? uint64_t(d.m_vtxOffsets[1]) * CACHE_ALIGNMENT : 0;
            const uint64_t faceAt = uint64_t(d.m_faceOffset) * CACHE_ALIGNMENT;
            if (treeAt >= bvhBytes || vtxAt >= vtxBytes || normalAt >= vtxBytes || faceAt + 16 > faceBytes)
            {
                clear();
                return false;
            }
            std::vector<u8> tree;
            faceRecords.emplace_back();
            HltCopier c{bvh + treeAt,
                        bvhBytes - treeAt,
                        vtx + vtxAt,
                        vtxBytes - vtxAt,
                        hasNormals ? vtx + normalAt : nullptr,
                        vtxBytes - normalAt,
                        faces + faceAt,
                        faceBytes - faceAt,
                        identity,
                        tree,
                        faceRecords.back()};
            u32 root = 0;
            if (!c.node(0, 0, root))
            {
                clear();
                return false;
            }
            m_blockCount += c.blocks;
            out.resize((out.size() + 63) / 64 * 64);
            starts[key] = {out.size(), faceRecords.size() - 1};
            out.insert(out.end(), tree.begin(), tree.end());
        }
        // The faces after the trees, copied straight into the block.
        std::vector<uint64_t> faceStarts;
        std::vector<size_t> faceCounts;
        uint64_t end = (out.size() + 63) / 64 * 64;
        for (const std::vector<Face>& f : faceRecords)
        {
            faceStarts.push_back(end);
            faceCounts.push_back(f.size());
            end += f.size() * sizeof(Face);
        }
        if (end == 0)
        {
            clear();
            return true;
        }
        const size_t page = size_t(2) << 20;
        const size_t bytes = (end + page - 1) / page * page;
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
        {
            clear();
            return false;
        }
        madvise(block, bytes, MADV_HUGEPAGE);
        m_block = static_cast<u8*>(block);
        m_blockBytes = bytes;
        std::memcpy(m_block, out.data(), out.size());
        std::vector<u8>().swap(out);
        for (size_t i = 0; i < faceRecords.size(); ++i)
        {
            if (faceCounts[i]) std::memcpy(m_block + faceStarts[i], faceRecords[i].data(), faceCounts[i] * sizeof(Face));
            std::vector<Face>().swap(faceRecords[i]);
        }
        u32 top = 0;
        for (const u32 uid : uids) top = uid > top ? uid : top;
        m_table.assign(size_t(top) + 1, nullptr);
        m_faces.assign(size_t(top) + 1, FaceRun{nullptr, 0});
        for (const u32 uid : uids)
        {
            if (!hltHasTree(headers[uid])) continue;
            const XformShapeData& d = headers[uid].u.m_shapeData;
            const auto& start = starts.at(keyOf(d));
            m_table[uid] = m_block + start.first;
            m_faces[uid] = {reinterpret_cast<const Face*>(m_block + faceStarts[start.second]), faceCounts[start.second]};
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
