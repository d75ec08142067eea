/*
 * Packs a mesh's faces and its tree into byte vectors that can be copied to a device as they
 * stand. faceBlock computes the offsets first, then allocates once and copies the header, types
 * and tables to them; faceBlockSize repeats the same sums without building anything, so the two
 * must change together. meshTree copies the node array and adds a box node on top only when the
 * tree is a lone leaf.
 */
#include "RayCast/MeshBlocks.h"

#include "Core/PolygonMesh.h"
#include "RayCast/FatBVH.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace TarnelNext
{
namespace MeshBlocks
{
std::vector<uint8_t> faceBlock(const PolygonMesh& mesh)
{
    const uint64_t n = uint64_t(std::max(mesh.getNElements(), 0));
    const Tarnel::Array<uint8_t>& types = mesh.getElemTypeBuffer();
    const Tarnel::Array<uint8_t>* tables[3] = {&mesh.getRawIndexBuffer(PolygonMesh::INDEX_VTX),
                                               &mesh.getRawIndexBuffer(PolygonMesh::INDEX_NORMAL),
                                               &mesh.getRawIndexBuffer(PolygonMesh::INDEX_UV)};
    FaceHeader fh;
    fh.m_typeOffset = 16;
    // Type bytes are rounded up to whole 4-byte words: 5 elements take 8 bytes, so the vertex
    // table starts at 16 + 8 = 24.
    fh.m_vtxOffset = u32(16 + 4 * ((n + 3) / 4));
    const uint64_t s0 = tables[0]->getSize(), s1 = tables[1]->getSize(), s2 = tables[2]->getSize();
    fh.m_nOffset = s1 ? u32(fh.m_vtxOffset + s0) : TN_INVALID_IDX;
    fh.m_uvOffset = s2 ? u32(fh.m_vtxOffset + s0 + s1) : TN_INVALID_IDX;
    // The zero fill also defines the padding after the type bytes, which no later copy writes.
    std::vector<uint8_t> block(fh.m_vtxOffset + s0 + s1 + s2, 0);
    std::memcpy(block.data(), &fh, sizeof(fh));
    if (types.getSize()) std::memcpy(block.data() + 16, types.getPtr(), std::min<uint64_t>(n, types.getSize()));
    uint64_t at = fh.m_vtxOffset;
    for (const Tarnel::Array<uint8_t>* t : tables)
    {
        if (t->getSize()) std::memcpy(block.data() + at, t->getPtr(), t->getSize());
        at += t->getSize();
    }
    return block;
}

uint64_t faceBlockSize(const PolygonMesh& mesh)
{
    const uint64_t n = uint64_t(std::max(mesh.getNElements(), 0));
    return 16 + 4 * ((n + 3) / 4) + mesh.getRawIndexBuffer(PolygonMesh::INDEX_VTX).getSize() +
           mesh.getRawIndexBuffer(PolygonMesh::INDEX_NORMAL).getSize() +
           mesh.getRawIndexBuffer(PolygonMesh::INDEX_UV).getSize();
}

std::vector<uint8_t> meshTree(const FatBVH& bvh)
{
    std::vector<uint8_t> bytes(bvh.getNodePtr(), bvh.getNodePtr() + bvh.getNodeBytes());
    if (!(bvh.getRootOffset() & BVH_LEAF_FLAG) || bytes.size() != sizeof(FatBVH::LeafNode)) return bytes;
    BoxNodeF32 root;
    for (int s = 0; s < 4; ++s)
    {
        root.m_child[s] = BVH_INVALID_IDX;
        for (int a = 0; a < 3; ++a)
        {
            // Slot 0 spans the whole float range; the other three get inverted boxes, minimum
            // above maximum, besides their invalid child word.
            root.m_box[s][a] = s == 0 ? -FLT_MAX : FLT_MAX;
            root.m_box[s][3 + a] = s == 0 ? FLT_MAX : -FLT_MAX;
        }
    }
    // The leaf is appended right behind the new node, so its offset is the node's size in units:
    // 128 / 16 = 8.
    root.m_child[0] = u32(sizeof(BoxNodeF32) / BVH_UNIT) | BVH_LEAF_FLAG;
    std::memset(root.m_padding, 0, sizeof(root.m_padding));
    std::vector<uint8_t> out(sizeof(root) + bytes.size());
    std::memcpy(out.data(), &root, sizeof(root));
    std::memcpy(out.data() + sizeof(root), bytes.data(), bytes.size());
    return out;
}
} // namespace MeshBlocks
} // namespace TarnelNext
