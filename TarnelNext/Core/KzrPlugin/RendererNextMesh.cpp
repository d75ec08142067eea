// Mesh creation: the caller's arrays are copied (arrays that share memory
// once, so interleaved data stay interleaved), the core mesh node is made
// with the copies in its mesh keys so that node creation hands them to the
// engine, and then the copies are released and the array keys cleared: the
// mesh data live in the engine only.
#include "Core/KzrPlugin/CoreNodeProperties.h"
#include "Core/KzrPlugin/RendererErrors.h"
#include "Core/KzrPlugin/RendererNext.h"

#include <engineplugin/InputChecks.h>
#include <engineplugin/MeshArrays.h>

#include <Kaltor.h>
#include <ObrinSG.h>

#include <climits>
#include <cstring>

namespace RendererTarnelNext
{
namespace
{
// The copies of one CreateMesh call, released when it returns.
struct MeshCopies
{
    MeshCopies() = default;
    // The destructor frees the arrays, so a copy of this object would free them a second time.
    MeshCopies(const MeshCopies&) = delete;
    MeshCopies& operator=(const MeshCopies&) = delete;
    // Runs on each way out of CreateMesh, exceptions included, so a failure in node creation leaks
    // no copy.
    ~MeshCopies()
    {
        Tarnel::freeMeshArrays(vertexData);
        Tarnel::freeMeshArrays(indices);
    }

    std::vector<Tarnel::MeshArray> vertexData;
    std::vector<Tarnel::MeshArray> indices;
    std::vector<int32_t> faceCounts;
};

// Keeps the sign through the widening: 12 stays 12, and -4 becomes 2^64 - 4, which createMesh
// narrows back to -4.
uint64_t widen(int32_t stride)
{
    return static_cast<uint64_t>(static_cast<int64_t>(stride));
}
} // namespace

// The work goes in a fixed order: check the input, copy the arrays, create the node with pointers
// to the copies, then clear those pointers. The per-vertex flag arguments are ignored.
ObRenderer::Node* RendererNext::CreateMesh(const float* vertices, size_t numVertices, int32_t vertexStride,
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
        fail(KZR_ERROR_INVALID_OBJECT, "the renderer is not initialized");
    // The node has keys for two texture coordinate layers, and the fixed arrays below have two
    // slots, so a third layer would write past their end.
    if (numTexcoordLayers > 2)
        fail(KZR_ERROR_INVALID_PARAMETER, "", context);
    const uint32_t dimension = Tarnel::meshTexcoordDimension(meshProperties, context);
    // Unused layers stay null with a count of 0, so both can be passed on below without a special
    // case.
    const float* layer[2] = {nullptr, nullptr};
    uint64_t layerCount[2] = {0, 0};
    uint64_t layerStride[2] = {0, 0};
    const int32_t* layerIndices[2] = {nullptr, nullptr};
    uint64_t layerIndexStride[2] = {0, 0};
    for (int32_t i = 0; i < numTexcoordLayers; ++i)
    {
        // The outer arrays may themselves be null, so each is tested before it is indexed.
        layer[i] = texcoords ? texcoords[i] : nullptr;
        layerCount[i] = numTexcoords ? numTexcoords[i] : 0;
        layerStride[i] = texcoordStrides ? widen(texcoordStrides[i]) : 0;
        layerIndices[i] = texcoordIndices ? texcoordIndices[i] : nullptr;
        layerIndexStride[i] = texcoordIndexStrides ? widen(texcoordIndexStrides[i]) : 0;
    }
    // The engine's mesh takes triangles and quads, at most INT32_MAX of each
    // count (the first engine's limits): anything else is refused before a
    // copy or a node exists.
    const uint64_t s = Tarnel::checkMeshInput(vertices, vertexIndices, numFaceVertices, numFaces,
                                              {numVertices, numNormals, layerCount[0], layerCount[1]}, context);

    MeshCopies copies;
    // Each row gives address, element size in bytes, stride, element count and kind. Positions and
    // normals are three floats, 12 bytes; a texture coordinate of dimension 2 is 8 bytes. The kind
    // later picks the property keys.
    copies.vertexData = Tarnel::copyMeshArrays(
        {
            {vertices, 12, widen(vertexStride), numVertices, 0},
            {normals, 12, widen(normalStride), numNormals, 1},
            {layer[0], 4ull * dimension, layerStride[0], layerCount[0], 2},
            {layer[1], 4ull * dimension, layerStride[1], layerCount[1], 3},
        },
        context);
    // Every index array has s elements of 4 bytes, one for each face corner, whichever attribute
    // it indexes.
    copies.indices = Tarnel::copyMeshArrays(
        {
            {vertexIndices, 4, widen(vertexIndexStride), s, 0},
            {normalIndices, 4, widen(normalIndexStride), s, 1},
            {layerIndices[0], 4, layerIndexStride[0], s, 2},
            {layerIndices[1], 4, layerIndexStride[1], s, 3},
        },
        context);
    copies.faceCounts.assign(numFaceVertices, numFaceVertices + numFaces);

    SGPropertySet& contextProperties = context->properties;
    const SGraphPtr graph = contextProperties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH);
    const SGRendererHolder plugin = contextProperties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
    // A failure here comes after the copies were made; the destructor of copies releases them.
    if (!graph)
        fail(KZR_ERROR_INTERNAL_ERROR, "the context has no scene graph", context);

    // CreateNode is given this to fill the node, and createMesh later reads what it stored. It
    // captures by reference, so the copies must stay alive and unmoved until CreateNode returns.
    auto init = [&](SGNode* mesh) {
        storeAndNotify(mesh, KZR_NODE_CONTEXT, context);
        for (const Tarnel::MeshArray& array : copies.vertexData)
        {
            // An absent array, such as the normals of a mesh without them, leaves its keys as the
            // node already has them.
            if (!array.data)
                continue;
            // The kind from the copy table is the index into the key table, so the two must keep
            // the same order.
            const Tarnel::MeshArrayKeys& keys = Tarnel::kMeshVertexDataKeys[array.kind];
            storeAndNotify(mesh, keys.data, static_cast<SGFloatPtr>(const_cast<void*>(array.data)));
            storeAndNotify(mesh, keys.stride, SGUInt64(array.stride));
            storeAndNotify(mesh, keys.count, SGUInt64(array.count));
        }
        for (const Tarnel::MeshArray& array : copies.indices)
        {
            if (!array.data)
                continue;
            // No element count is stored for indices: createMesh works it out from the face
            // counts. Two triangles and a quad give 3 + 3 + 4 = 10.
            const Tarnel::MeshArrayKeys& keys = Tarnel::kMeshIndexKeys[array.kind];
            storeAndNotify(mesh, keys.data, static_cast<SGIntPtr>(const_cast<void*>(array.data)));
            storeAndNotify(mesh, keys.stride, SGUInt64(array.stride));
        }
        // Points into the vector's own buffer, so faceCounts must not be resized while the node
        // holds this pointer.
        storeAndNotify(mesh, KZR_MESH_NUM_FACE_VERTICES_ARRAY, static_cast<SGIntPtr>(copies.faceCounts.data()));
        storeAndNotify(mesh, KZR_MESH_POLYGON_COUNT, SGUInt64(numFaces));
        mesh->properties.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(graph));
        mesh->properties.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder(plugin));
        storeAndNotify(mesh, KZR_MESH_UV_DIM, SGUInt(dimension));
        // The id is taken inside the callback, so a call refused by the checks above uses none up.
        storeAndNotify(mesh, KZR_OBJECT_UNIQUE_ID, SGUInt(graph->TakeNextUniqueId()));
    };
    SGNode* mesh = graph->CreateNode(NodeTypes::Mesh, init, context->context);

    // The engine holds its own copies now: the node keeps no array.
    static constexpr SGKey kFloatKeys[] = {KZR_MESH_VERTEX_ARRAY, KZR_MESH_NORMAL_ARRAY, KZR_MESH_UV_ARRAY,
                                           KZR_MESH_UV2_ARRAY};
    // The face count array is cleared with the others because its memory also ends with this call.
    // Counts and strides are left on the node.
    static constexpr SGKey kIntKeys[] = {KZR_MESH_VERTEX_INDEX_ARRAY, KZR_MESH_NORMAL_INDEX_ARRAY,
                                         KZR_MESH_UV_INDEX_ARRAY, KZR_MESH_UV2_INDEX_ARRAY,
                                         KZR_MESH_NUM_FACE_VERTICES_ARRAY};
    // Must happen before the return: the destructor of copies then frees the memory, and a pointer
    // left on the node would dangle. Clearing a key that was not filled above does no harm.
    for (const SGKey key : kFloatKeys)
        storeAndNotify(mesh, key, SGFloatPtr(nullptr));
    for (const SGKey key : kIntKeys)
        storeAndNotify(mesh, key, SGIntPtr(nullptr));
    return mesh;
}
} // namespace RendererTarnelNext
