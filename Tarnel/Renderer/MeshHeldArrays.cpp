/*
 * Finds out which mesh arrays the engine mesh can reproduce, drops those and copies the rest.
 * settleBorrowedMeshArrays compares element by element once the engine mesh exists, and stores the
 * outcome as bits under kHeldArraysKey. Later heldMeshArraySize and writeHeldMeshArray test those
 * bits and rebuild a dropped array from the engine's vertices and face records. This works only
 * while the engine mesh keeps the contents that were compared, so the writer checks the counts
 * again and throws when they differ.
 */
#include "Renderer/MeshHeldArrays.h"

#include <cstring>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Shape/PolygonMesh.h"

namespace Tarnel
{
namespace
{
// The stride is in bytes, so a host array may be interleaved or padded; elements are reached by
// address and not by typed indexing.
const unsigned char* elementAt(const MeshArray& array, uint64_t i)
{
    return array.begin() + i * array.stride;
}

bool holdsPositions(const PolygonMesh& mesh, const MeshArray& positions)
{
    // The sizes must match before the loop, which reads positions.count engine vertices.
    if (mesh.m_vtx.getSize() != positions.count)
        return false;
    const float4* vtx = mesh.m_vtx.getPtr();
    // Compares bits and not float values: -0.0 against 0.0 counts as different, and a NaN with the
    // same bits counts as equal. That is what lets the array be given back unchanged.
    for (uint64_t i = 0; i < positions.count; ++i)
        if (std::memcmp(&vtx[i].x, elementAt(positions, i), 3 * sizeof(float)) != 0)
            return false;
    return true;
}

// Face f's indices of one index slot (0 positions, 1 normals, 2 and 3 the
// texture layers).
const int32_t* faceIndices(const PolygonMesh& mesh, uint64_t f, uint32_t kind)
{
    const Face& face = mesh.m_faces[f];
    switch (kind)
    {
    case 0: return face.m_v;
    case 1: return face.m_n;
    case 2: return mesh.getFaceUvs(static_cast<int>(f)).m_t;
    default: return mesh.getFaceUvs(static_cast<int>(f)).m_t1;
    }
}

// Walks the faces while corner runs through the flat index array. With face counts {3, 4}, face 0
// is compared with elements 0 to 2 and face 1 with elements 3 to 6, so the array must have exactly
// 7 elements.
bool holdsIndices(const PolygonMesh& mesh, const MeshArray& indices, const int32_t* faceCounts, uint64_t faceCount)
{
    if (!faceCounts || mesh.m_faces.getSize() != faceCount)
        return false;
    uint64_t corner = 0;
    for (uint64_t f = 0; f < faceCount; ++f)
    {
        const Face& face = mesh.m_faces[f];
        const int32_t corners = faceCounts[f];
        // The bound is tested before the face's corners are read, so an array shorter than the
        // counts imply is rejected and not overrun.
        if (corners != face.getNCorners() || corner + uint64_t(corners) > indices.count)
            return false;
        const int32_t* held = faceIndices(mesh, f, indices.kind);
        for (int32_t c = 0; c < corners; ++c, ++corner)
        {
            // Copied out by memcpy because a byte stride need not leave the element aligned for an
            // int32_t.
            int32_t given = 0;
            std::memcpy(&given, elementAt(indices, corner), sizeof given);
            if (given != held[c])
                return false;
        }
    }
    // Left-over elements mean the faces don't cover the whole array, and it could not be given
    // back in full.
    return corner == indices.count;
}

// Null stands for each reason the engine can't answer: no node, another node type, no engine node
// yet, or an engine node that is not a PolygonMesh.
const PolygonMesh* engineMeshOf(SGNode* node)
{
    if (!node || node->type != NodeTypes::Mesh || !node->properties.HasProperty(kEngineNodeKey))
        return nullptr;
    return dynamic_cast<const PolygonMesh*>(engineNodeOf(node));
}

// Bits of kHeldArraysKey: the arrays the engine mesh answers for.
constexpr uint32_t kHeldPositions = 1u << 0;
// Slots 0 to 3 take the bits 0x2, 0x4, 0x8 and 0x10, which is why the counts start at bit 5. A
// mesh holding positions, slots 0 and 1 and the counts stores 0x1 + 0x2 + 0x4 + 0x20 = 0x27.
constexpr uint32_t kHeldIndices = 1u << 1; // shifted by the index slot
constexpr uint32_t kHeldCounts = 1u << 5;

uint32_t heldBit(uint32_t key)
{
    switch (key)
    {
    case KZR_MESH_VERTEX_ARRAY: return kHeldPositions;
    case KZR_MESH_VERTEX_INDEX_ARRAY: return kHeldIndices << 0;
    case KZR_MESH_NORMAL_INDEX_ARRAY: return kHeldIndices << 1;
    case KZR_MESH_UV_INDEX_ARRAY: return kHeldIndices << 2;
    case KZR_MESH_UV2_INDEX_ARRAY: return kHeldIndices << 3;
    case KZR_MESH_NUM_FACE_VERTICES_ARRAY: return kHeldCounts;
    default: return 0;
    }
}

// A key outside the six arrays has bit 0 and is never reported as released, so normals and texture
// coordinates stay with the core.
bool released(const SGPropertySet& p, uint32_t key)
{
    const uint32_t bit = heldBit(key);
    return bit && p.HasProperty(kHeldArraysKey) && (p.GetProperty<SGUInt>(kHeldArraysKey) & bit) != 0;
}

// Must agree with the shifts in heldBit. The default also covers the vertex index array, so
// callers pass index keys only.
uint32_t indexSlot(uint32_t key)
{
    switch (key)
    {
    case KZR_MESH_NORMAL_INDEX_ARRAY: return 1;
    case KZR_MESH_UV_INDEX_ARRAY: return 2;
    case KZR_MESH_UV2_INDEX_ARRAY: return 3;
    default: return 0;
    }
}

// The corners of face f: from the face corner counts while the node keeps
// them, else from the face record (which then holds them).
int32_t cornersOf(const int32_t* counts, const PolygonMesh& mesh, uint64_t f)
{
    return counts ? counts[f] : mesh.m_faces[f].getNCorners();
}

uint64_t cornerCount(const SGPropertySet& p, const PolygonMesh& mesh)
{
    const int32_t* counts = p.GetProperty<SGIntPtr>(KZR_MESH_NUM_FACE_VERTICES_ARRAY);
    const uint64_t faces = p.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT);
    // Without the node's counts the face records are the only source, and they can be indexed by
    // polygon only if there is one per polygon. Returning 0 makes the array size 0.
    if (!counts && mesh.m_faces.getSize() != faces)
        return 0;
    uint64_t total = 0;
    for (uint64_t f = 0; f < faces; ++f)
        total += uint64_t(cornersOf(counts, mesh, f));
    return total;
}
} // namespace

// Works in two stages: whatever can throw, the copies and the new property, comes first, and only
// then are the node's data keys switched. A failure thus can't leave some keys on copies and
// others on the host's arrays.
void settleBorrowedMeshArrays(SGNode* node, const MeshArray& positions, const std::vector<MeshArray>& indices,
                              int32_t* faceCounts, uint64_t faceCount, bool countsBorrowed)
{
    SGPropertySet& p = node->properties;
    const PolygonMesh* mesh = engineMeshOf(node);
    uint32_t held = 0;
    if (mesh && positions.data && positions.count && holdsPositions(*mesh, positions))
        held |= kHeldPositions;
    // The face records hold the corner counts as well (3 or 4, which the
    // index checks compared); the node needs its own only to measure an
    // index array it keeps.
    bool countsHeld = mesh && faceCount != 0;
    // A single index array that is empty or doesn't match clears countsHeld, since the copy kept
    // of it can be measured only with the node's own counts.
    for (const MeshArray& array : indices)
    {
        if (mesh && array.count && holdsIndices(*mesh, array, faceCounts, faceCount))
            held |= kHeldIndices << array.kind;
        else
            countsHeld = false;
    }
    if (countsHeld)
        held |= kHeldCounts;

    // Copies of what the engine mesh does not reproduce: [0] the positions,
    // [1 + slot] the index arrays, [5] the counts.
    void* copies[6] = {};
    try
    {
        if (positions.data && !(held & kHeldPositions))
            copies[0] = const_cast<void*>(copyMeshArrays({positions}, node).front().data);
        for (const MeshArray& array : indices)
            if (!(held & (kHeldIndices << array.kind)))
                copies[1 + array.kind] = const_cast<void*>(copyMeshArrays({array}, node).front().data);
        // Counts the node already owns stay where they are when not held; only borrowed ones need
        // a copy.
        if (countsBorrowed && !countsHeld)
        {
            copies[5] = allocateMeshBlock(faceCount * sizeof(int32_t));
            if (faceCount)
                std::memcpy(copies[5], faceCounts, faceCount * sizeof(int32_t));
        }
        p.AddProperty(kHeldArraysKey, SGUInt(held));
    }
    catch (...)
    {
        // No key points at the copies yet, so they are released here. Clearing the borrowed keys
        // afterwards keeps the node from freeing the host's memory.
        for (void* copy : copies)
            if (copy)
                releaseMeshBlock(copy);
        forgetBorrowedMeshArrays(node, countsBorrowed);
        throw;
    }
    // A held array has no copy, so its entry is still null and the key becomes null.
    p.SetProperty(KZR_MESH_VERTEX_ARRAY, static_cast<SGFloatPtr>(copies[0]));
    for (const MeshArray& array : indices)
        p.SetProperty(kMeshIndexKeys[array.kind].data, static_cast<SGIntPtr>(copies[1 + array.kind]));
    // Borrowed counts must leave the key whether held or not; owned counts leave it only when
    // held. Owned and not held is the one case in which the key is untouched.
    const bool countsChange = countsBorrowed || countsHeld;
    if (countsChange)
        p.SetProperty(KZR_MESH_NUM_FACE_VERTICES_ARRAY, static_cast<SGIntPtr>(copies[5]));
    // Freed only after the key was changed above, so the node never points at a released block.
    if (countsHeld && !countsBorrowed)
        releaseMeshBlock(faceCounts);
    // Notifications wait until the keys are all in place, so a listener that reads a neighbouring
    // array finds it settled.
    node->NotifyPropertyChanged(KZR_MESH_VERTEX_ARRAY, nullptr);
    for (const MeshArray& array : indices)
        node->NotifyPropertyChanged(kMeshIndexKeys[array.kind].data, nullptr);
    if (countsChange)
        node->NotifyPropertyChanged(KZR_MESH_NUM_FACE_VERTICES_ARRAY, nullptr);
}

// Goes through the whole key table and not a list of given arrays, because it can be called while
// the mesh is still being made.
void forgetBorrowedMeshArrays(SGNode* node, bool countsBorrowed) noexcept
{
    SGPropertySet& p = node->properties;
    p.SetProperty(KZR_MESH_VERTEX_ARRAY, SGFloatPtr(nullptr));
    for (const MeshArrayKeys& keys : kMeshIndexKeys)
        p.SetProperty(keys.data, SGIntPtr(nullptr));
    if (countsBorrowed)
        p.SetProperty(KZR_MESH_NUM_FACE_VERTICES_ARRAY, SGIntPtr(nullptr));
}

size_t heldMeshArraySize(SGNode* node, uint32_t key)
{
    const PolygonMesh* mesh = engineMeshOf(node);
    if (!mesh || !released(node->properties, key))
        return 0;
    const SGPropertySet& p = node->properties;
    uint64_t count = 0;
    size_t element = sizeof(int32_t);
    if (key == KZR_MESH_VERTEX_ARRAY)
    {
        count = p.GetProperty<SGUInt64>(KZR_MESH_VERTEX_COUNT);
        element = 3 * sizeof(float);
    }
    else if (key == KZR_MESH_NUM_FACE_VERTICES_ARRAY)
        count = p.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT);
    else
        count = cornerCount(p, *mesh);
    // Example: a cube of 8 vertices and 6 quads gives 8 * 12 = 96 bytes of positions, 24 * 4 = 96
    // bytes per index array and 6 * 4 = 24 bytes of counts.
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, element, &bytes))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "mesh array size overflows", node);
    return bytes;
}

// A size of 0, a null target or a target that is too small returns with nothing written and no
// error, so the caller checks the size first.
void writeHeldMeshArray(SGNode* node, uint32_t key, void* data, size_t size)
{
    const size_t needed = heldMeshArraySize(node, key);
    if (!needed || !data || size < needed)
        return;
    const PolygonMesh& mesh = *engineMeshOf(node);
    const SGPropertySet& p = node->properties;
    auto* out = static_cast<unsigned char*>(data);
    if (key == KZR_MESH_VERTEX_ARRAY)
    {
        const uint64_t count = needed / (3 * sizeof(float));
        if (mesh.m_vtx.getSize() != count)
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "Tarnel: the mesh's vertices changed", node);
        const float4* vtx = mesh.m_vtx.getPtr();
        // The engine's vertices are float4, so three floats of each are copied and the fourth is
        // skipped to pack the output at 12 bytes per vertex.
        for (uint64_t i = 0; i < count; ++i)
            std::memcpy(out + 12 * i, &vtx[i].x, 3 * sizeof(float));
        return;
    }
    const int32_t* counts = p.GetProperty<SGIntPtr>(KZR_MESH_NUM_FACE_VERTICES_ARRAY);
    const uint64_t faces = p.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT);
    if (mesh.m_faces.getSize() != faces)
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "Tarnel: the mesh's faces changed", node);
    // Counts are written at a fixed offset of 4 * f with out left in place, while index arrays
    // move out forward by each face's corners.
    for (uint64_t f = 0; f < faces; ++f)
    {
        const Face& face = mesh.m_faces[f];
        const int32_t corners = cornersOf(counts, mesh, f);
        if (corners != face.getNCorners())
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "Tarnel: the mesh's faces changed", node);
        if (key == KZR_MESH_NUM_FACE_VERTICES_ARRAY)
        {
            std::memcpy(out + 4 * f, &corners, sizeof corners);
            continue;
        }
        const size_t bytes = size_t(corners) * sizeof(int32_t);
        // Bytes written so far plus this face must stay within the measured size; the check comes
        // before the copy, so the target is not overrun.
        if (size_t(out - static_cast<unsigned char*>(data)) + bytes > needed)
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "Tarnel: the mesh's faces changed", node);
        std::memcpy(out, faceIndices(mesh, f, indexSlot(key)), bytes);
        out += bytes;
    }
}
} // namespace Tarnel
