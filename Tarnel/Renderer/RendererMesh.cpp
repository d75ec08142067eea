// Mesh creation: the application's arrays are copied into blocks the mesh
// node owns (see MeshArrays.h) and the core mesh node is made with an
// initialiser that records the copies, counts and strides as its properties.
// The engine mesh itself is made by the node-created callback from those.
// The positions, index arrays and face corner counts are not copied where
// the engine mesh holds them exactly (see MeshHeldArrays.h).
#include <climits>
#include <cstdint>
#include <cstring>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "engineplugin/InputChecks.h"
#include "engineplugin/MeshArrays.h"
#include "Renderer/MeshHeldArrays.h"
#include "Renderer/Renderer.h"

namespace Tarnel
{
namespace
{
// Stores `value` under `key`, replacing a property of another type, then
// sends the node's change notice.
template <class T>
void storeAndNotify(SGNode* node, SGKey key, T value)
{
    SGPropertySet& p = node->properties;
    ObrinSG::IProperty& stored = p.GetIProperty(key);
    if (stored.GetTypeId() != ObrinSG::TypeIdOf<T>())
        stored.replaceable = true;
    p.SetProperty(key, std::move(value));
    node->NotifyPropertyChanged(key, nullptr);
}

// Owns copied blocks until the mesh node takes them.
class CopiedArrays
{
public:
    CopiedArrays() = default;
    CopiedArrays(const CopiedArrays&) = delete;
    CopiedArrays& operator=(const CopiedArrays&) = delete;
    ~CopiedArrays()
    {
        freeMeshArrays(vertexData);
        if (faceCounts)
            releaseMeshBlock(faceCounts);
    }
    void release()
    {
        vertexData.clear();
        faceCounts = nullptr;
    }

    std::vector<MeshArray> vertexData;
    int* faceCounts = nullptr;
};
} // namespace

Renderer::Node* Renderer::CreateMesh(const float* vertices, size_t numVertices, int32_t vertexStride,
                                     const float* normals, size_t numNormals, int32_t normalStride,
                                     const int32_t* /*perVertexFlag*/, size_t /*numPerVertexFlag*/,
                                     int32_t /*perVertexFlagStride*/, int32_t numTexcoordLayers,
                                     const float* const* texcoords, const size_t* numTexcoords,
                                     const int32_t* texcoordStrides, const int32_t* vertexIndices,
                                     int32_t vertexIndexStride, const int32_t* normalIndices,
                                     int32_t normalIndexStride, const int32_t* const* texcoordIndices,
                                     const int32_t* texcoordIndexStrides, const int32_t* numFaceVertices,
                                     size_t numFaces, const kzr_mesh_info* meshProperties)
{
    SGNode* context = m_contextNode;
    if (!context)
        KZR_THROW(KZR_ERROR_INVALID_OBJECT, "Tarnel: the renderer has no context", nullptr);
    if (numTexcoordLayers > 2)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", context);
    const uint32_t dimension = meshTexcoordDimension(meshProperties, context);

    const float* layerData[2] = {nullptr, nullptr};
    uint64_t layerCount[2] = {0, 0};
    uint64_t layerStride[2] = {0, 0};
    const int32_t* layerIndices[2] = {nullptr, nullptr};
    uint64_t layerIndexStride[2] = {0, 0};
    for (int32_t i = 0; i < numTexcoordLayers; ++i)
    {
        layerData[i] = texcoords ? texcoords[i] : nullptr;
        layerCount[i] = numTexcoords ? numTexcoords[i] : 0;
        layerStride[i] = texcoordStrides ? static_cast<uint64_t>(static_cast<int64_t>(texcoordStrides[i])) : 0;
        layerIndices[i] = texcoordIndices ? texcoordIndices[i] : nullptr;
        layerIndexStride[i] =
            texcoordIndexStrides ? static_cast<uint64_t>(static_cast<int64_t>(texcoordIndexStrides[i])) : 0;
    }

    const uint64_t indexCount = checkMeshInput(vertices, vertexIndices, numFaceVertices, numFaces,
                                               {numVertices, numNormals, layerCount[0], layerCount[1]}, context);
    auto stride = [](int32_t s) { return static_cast<uint64_t>(static_cast<int64_t>(s)); };

    // The positions, the index arrays and the face corner counts are read
    // from the host's arrays while the engine mesh is made, and copied
    // afterwards only if it does not reproduce them (MeshHeldArrays.h); the
    // normals and texture coordinates are copied.
    const MeshArray positions{vertices, 12, stride(vertexStride), numVertices, 0};
    meshArrayExtent(positions, context);
    CopiedArrays copies;
    copies.vertexData = copyMeshArrays(
        {
            {normals, 12, stride(normalStride), numNormals, 1},
            {layerData[0], 4ull * dimension, layerStride[0], layerCount[0], 2},
            {layerData[1], 4ull * dimension, layerStride[1], layerCount[1], 3},
        },
        context);
    std::vector<MeshArray> indexArrays;
    for (const MeshArray& array : {MeshArray{vertexIndices, 4, stride(vertexIndexStride), indexCount, 0},
                                   MeshArray{normalIndices, 4, stride(normalIndexStride), indexCount, 1},
                                   MeshArray{layerIndices[0], 4, layerIndexStride[0], indexCount, 2},
                                   MeshArray{layerIndices[1], 4, layerIndexStride[1], indexCount, 3}})
    {
        meshArrayExtent(array, context);
        if (array.data)
            indexArrays.push_back(array);
    }
    if (numFaces > (SIZE_MAX / sizeof(int32_t)))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", context);
    const bool borrowCounts = numFaceVertices != nullptr;
    if (!borrowCounts)
        copies.faceCounts = static_cast<int*>(allocateMeshBlock(numFaces * sizeof(int32_t)));
    int* const faceCounts = borrowCounts ? const_cast<int*>(numFaceVertices) : copies.faceCounts;

    SGPropertySet& contextProperties = context->properties;
    const SGraphPtr graph = contextProperties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH);
    const SGRendererHolder plugin = contextProperties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
    if (!graph)
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "Tarnel: the context has no scene graph", context);

    auto init = [&](SGNode* mesh) {
        storeAndNotify(mesh, KZR_NODE_CONTEXT, context);
        storeAndNotify(mesh, KZR_MESH_VERTEX_ARRAY, static_cast<SGFloatPtr>(const_cast<float*>(vertices)));
        storeAndNotify(mesh, KZR_MESH_VERTEX_STRIDE, SGUInt64(positions.stride));
        storeAndNotify(mesh, KZR_MESH_VERTEX_COUNT, SGUInt64(positions.count));
        for (const MeshArray& array : copies.vertexData)
        {
            const MeshArrayKeys& keys = kMeshVertexDataKeys[array.kind];
            storeAndNotify(mesh, keys.data, static_cast<SGFloatPtr>(const_cast<void*>(array.data)));
            storeAndNotify(mesh, keys.stride, SGUInt64(array.stride));
            storeAndNotify(mesh, keys.count, SGUInt64(array.count));
        }
        for (const MeshArray& array : indexArrays)
        {
            const MeshArrayKeys& keys = kMeshIndexKeys[array.kind];
            storeAndNotify(mesh, keys.data, static_cast<SGIntPtr>(const_cast<void*>(array.data)));
            storeAndNotify(mesh, keys.stride, SGUInt64(array.stride));
        }
        storeAndNotify(mesh, KZR_MESH_NUM_FACE_VERTICES_ARRAY, static_cast<SGIntPtr>(faceCounts));
        storeAndNotify(mesh, KZR_MESH_POLYGON_COUNT, SGUInt64(numFaces));
        mesh->properties.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(graph));
        mesh->properties.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder(plugin));
        storeAndNotify(mesh, KZR_MESH_UV_DIM, SGUInt(dimension));
        storeAndNotify(mesh, KZR_OBJECT_UNIQUE_ID, SGUInt(graph->TakeNextUniqueId()));
    };
    // A listener that fails after ours took the node makes the graph send the
    // deleted callbacks, and ours frees the copies then; it clears the marker.
    m_meshInCreation = faceCounts;
    m_meshCountsBorrowed = borrowCounts;
    SGNode* mesh = nullptr;
    try
    {
        mesh = graph->CreateNode(NodeTypes::Mesh, init, context->context);
    }
    catch (...)
    {
        if (!m_meshInCreation)
            copies.release();
        m_meshInCreation = nullptr;
        throw;
    }
    m_meshInCreation = nullptr;
    copies.release();
    try
    {
        settleBorrowedMeshArrays(mesh, positions, indexArrays, faceCounts, numFaces, borrowCounts);
    }
    catch (...)
    {
        graph->DeleteNode(mesh);
        throw;
    }
    return mesh;
}
} // namespace Tarnel
