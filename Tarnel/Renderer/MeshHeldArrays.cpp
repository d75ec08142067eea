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
const unsigned char* elementAt(const MeshArray& array, uint64_t i)
{
    return array.begin() + i * array.stride;
}

bool holdsPositions(const PolygonMesh& mesh, const MeshArray& positions)
{
    if (mesh.m_vtx.getSize() != positions.count)
        return false;
    const float4* vtx = mesh.m_vtx.getPtr();
    for (uint64_t i = 0; i < positions.count; ++i)
        if (std::memcmp(&vtx[i].x, elementAt(positions, i), 3 * sizeof(float)) != 0)
            return false;
    return true;
}

bool holdsVertexIndices(const PolygonMesh& mesh, const MeshArray& indices, const int32_t* faceCounts,
                        uint64_t faceCount)
{
    if (!faceCounts || mesh.m_faces.getSize() != faceCount)
        return false;
    uint64_t corner = 0;
    for (uint64_t f = 0; f < faceCount; ++f)
    {
        const Face& face = mesh.m_faces[f];
        const int32_t corners = faceCounts[f];
        if (corners != face.getNCorners() || corner + uint64_t(corners) > indices.count)
            return false;
        for (int32_t c = 0; c < corners; ++c, ++corner)
        {
            int32_t given = 0;
            std::memcpy(&given, elementAt(indices, corner), sizeof given);
            if (given != face.m_v[c])
                return false;
        }
    }
    return corner == indices.count;
}

const PolygonMesh* engineMeshOf(SGNode* node)
{
    if (!node || node->type != NodeTypes::Mesh || !node->properties.HasProperty(kEngineNodeKey))
        return nullptr;
    return dynamic_cast<const PolygonMesh*>(engineNodeOf(node));
}

// The key's array is answered by the engine mesh: no copy of it was kept,
// which leaves the pointer key null while the mesh has elements.
bool released(const SGPropertySet& p, uint32_t key)
{
    if (key == KZR_MESH_VERTEX_ARRAY)
        return !p.GetProperty<SGFloatPtr>(key) && p.GetProperty<SGUInt64>(KZR_MESH_VERTEX_COUNT) != 0;
    if (key == KZR_MESH_VERTEX_INDEX_ARRAY || key == KZR_MESH_NUM_FACE_VERTICES_ARRAY)
        return !p.GetProperty<SGIntPtr>(key) && p.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT) != 0;
    return false;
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
    if (!counts && mesh.m_faces.getSize() != faces)
        return 0;
    uint64_t total = 0;
    for (uint64_t f = 0; f < faces; ++f)
        total += uint64_t(cornersOf(counts, mesh, f));
    return total;
}
} // namespace

void settleBorrowedMeshArrays(SGNode* node, const MeshArray& positions, const MeshArray& vertexIndices,
                              int32_t* faceCounts, uint64_t faceCount, bool countsBorrowed)
{
    SGPropertySet& p = node->properties;
    const PolygonMesh* mesh = engineMeshOf(node);
    const bool positionsHeld = mesh && holdsPositions(*mesh, positions);
    const bool indicesHeld = mesh && holdsVertexIndices(*mesh, vertexIndices, faceCounts, faceCount);
    // The face records hold the corner counts as well (3 or 4, which the
    // vertex-index check compared); the node needs its own only to measure
    // the index arrays it keeps.
    const bool countsHeld = indicesHeld && !p.GetProperty<SGIntPtr>(KZR_MESH_NORMAL_INDEX_ARRAY) &&
                            !p.GetProperty<SGIntPtr>(KZR_MESH_UV_INDEX_ARRAY) &&
                            !p.GetProperty<SGIntPtr>(KZR_MESH_UV2_INDEX_ARRAY);
    void* copies[3] = {nullptr, nullptr, nullptr};
    try
    {
        if (!positionsHeld && positions.data)
            copies[0] = const_cast<void*>(copyMeshArrays({positions}, node).front().data);
        if (!indicesHeld && vertexIndices.data)
            copies[1] = const_cast<void*>(copyMeshArrays({vertexIndices}, node).front().data);
        if (countsBorrowed && !countsHeld)
        {
            copies[2] = allocateMeshBlock(faceCount * sizeof(int32_t));
            if (faceCount)
                std::memcpy(copies[2], faceCounts, faceCount * sizeof(int32_t));
        }
    }
    catch (...)
    {
        for (void* copy : copies)
            if (copy)
                releaseMeshBlock(copy);
        forgetBorrowedMeshArrays(node, countsBorrowed);
        throw;
    }
    p.SetProperty(KZR_MESH_VERTEX_ARRAY, static_cast<SGFloatPtr>(copies[0]));
    p.SetProperty(KZR_MESH_VERTEX_INDEX_ARRAY, static_cast<SGIntPtr>(copies[1]));
    const bool countsChange = countsBorrowed || countsHeld;
    if (countsChange)
        p.SetProperty(KZR_MESH_NUM_FACE_VERTICES_ARRAY, static_cast<SGIntPtr>(copies[2]));
    if (countsHeld && !countsBorrowed)
        releaseMeshBlock(faceCounts);
    node->NotifyPropertyChanged(KZR_MESH_VERTEX_ARRAY, nullptr);
    node->NotifyPropertyChanged(KZR_MESH_VERTEX_INDEX_ARRAY, nullptr);
    if (countsChange)
        node->NotifyPropertyChanged(KZR_MESH_NUM_FACE_VERTICES_ARRAY, nullptr);
}

void forgetBorrowedMeshArrays(SGNode* node, bool countsBorrowed) noexcept
{
    SGPropertySet& p = node->properties;
    p.SetProperty(KZR_MESH_VERTEX_ARRAY, SGFloatPtr(nullptr));
    p.SetProperty(KZR_MESH_VERTEX_INDEX_ARRAY, SGIntPtr(nullptr));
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
    else if (key == KZR_MESH_VERTEX_INDEX_ARRAY)
        count = cornerCount(p, *mesh);
    else
        count = p.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT);
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, element, &bytes))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "mesh array size overflows", node);
    return bytes;
}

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
        for (uint64_t i = 0; i < count; ++i)
            std::memcpy(out + 12 * i, &vtx[i].x, 3 * sizeof(float));
        return;
    }
    const int32_t* counts = p.GetProperty<SGIntPtr>(KZR_MESH_NUM_FACE_VERTICES_ARRAY);
    const uint64_t faces = p.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT);
    if (mesh.m_faces.getSize() != faces)
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "Tarnel: the mesh's faces changed", node);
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
        if (size_t(out - static_cast<unsigned char*>(data)) + bytes > needed)
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "Tarnel: the mesh's faces changed", node);
        std::memcpy(out, face.m_v, bytes);
        out += bytes;
    }
}
} // namespace Tarnel
