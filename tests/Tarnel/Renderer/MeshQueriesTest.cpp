// The mesh query through the core with the built engine loaded: every
// mesh-data key answers the arrays the host gave, packed, whether the engine
// keeps a copy of them or answers from its own mesh (positions, index arrays
// and corner counts), for meshes of mixed face sizes, strided and
// interleaved arrays, normals that reverse the windings, texture coordinates
// and uv indices without them, and after a transform.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <Kaltor.h>

#include "LoadedLibrary.h"

namespace
{
// A mesh as the host hands it over: each array with its element width in
// floats or ints and its stride in bytes.
struct HostMesh
{
    const char* name;
    std::vector<float> vertices;
    int vertexStride;
    std::vector<float> normals;
    int normalStride;
    std::vector<float> uvs;
    int uvStride;
    std::vector<int> indices; // vertex, normal and uv indices, interleaved by the strides below
    int vertexIndexStride, normalIndexStride, uvIndexStride;
    int normalIndexOffset, uvIndexOffset; // ints from the start of `indices`; -1: none
    std::vector<int> faceSizes;
};

size_t countOf(const std::vector<float>& data, int stride, int width)
{
    if (data.empty())
        return 0;
    const size_t step = size_t(stride) / sizeof(float);
    return (data.size() - size_t(width)) / step + 1;
}

// `count` elements of `width` 4-byte values read at a byte stride, packed.
template <class T>
std::vector<unsigned char> packed(const T* data, size_t count, int width, int stride)
{
    std::vector<unsigned char> out(count * size_t(width) * 4);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(out.data() + i * size_t(width) * 4, reinterpret_cast<const unsigned char*>(data) + i * size_t(stride),
                    size_t(width) * 4);
    return out;
}

template <class T>
std::vector<unsigned char> bytesOf(T value)
{
    std::vector<unsigned char> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// What the mesh query answers for each mesh-data key: the host's arrays,
// packed, and the counts and strides as given.
std::vector<std::pair<kzr_mesh_info, std::vector<unsigned char>>> expectedAnswers(const HostMesh& m)
{
    const size_t nv = countOf(m.vertices, m.vertexStride, 3), nn = countOf(m.normals, m.normalStride, 3),
                 nuv = countOf(m.uvs, m.uvStride, 2);
    size_t corners = 0;
    for (int n : m.faceSizes)
        corners += size_t(n);
    const bool hasNormals = !m.normals.empty(), hasUvs = !m.uvs.empty();
    const bool hasNormalIndices = m.normalIndexOffset >= 0, hasUvIndices = m.uvIndexOffset >= 0;
    const std::vector<unsigned char> none;
    return {
        {KZR_MESH_POLYGON_COUNT, bytesOf(uint64_t(m.faceSizes.size()))},
        {KZR_MESH_VERTEX_COUNT, bytesOf(uint64_t(nv))},
        {KZR_MESH_NORMAL_COUNT, bytesOf(uint64_t(nn))},
        {KZR_MESH_UV_COUNT, bytesOf(uint64_t(nuv))},
        {KZR_MESH_VERTEX_ARRAY, packed(m.vertices.data(), nv, 3, m.vertexStride)},
        {KZR_MESH_NORMAL_ARRAY, hasNormals ? packed(m.normals.data(), nn, 3, m.normalStride) : none},
        {KZR_MESH_UV_ARRAY, hasUvs ? packed(m.uvs.data(), nuv, 2, m.uvStride) : none},
        {KZR_MESH_VERTEX_INDEX_ARRAY, packed(m.indices.data(), corners, 1, m.vertexIndexStride)},
        {KZR_MESH_NORMAL_INDEX_ARRAY,
         hasNormalIndices ? packed(m.indices.data() + m.normalIndexOffset, corners, 1, m.normalIndexStride) : none},
        {KZR_MESH_UV_INDEX_ARRAY,
         hasUvIndices ? packed(m.indices.data() + m.uvIndexOffset, corners, 1, m.uvIndexStride) : none},
        {KZR_MESH_VERTEX_STRIDE, bytesOf(uint64_t(m.vertexStride))},
        {KZR_MESH_NORMAL_STRIDE, bytesOf(uint64_t(hasNormals ? m.normalStride : 0))},
        {KZR_MESH_UV_STRIDE, bytesOf(uint64_t(hasUvs ? m.uvStride : 0))},
        {KZR_MESH_VERTEX_INDEX_STRIDE, bytesOf(uint64_t(m.vertexIndexStride))},
        {KZR_MESH_NORMAL_INDEX_STRIDE, bytesOf(uint64_t(hasNormalIndices ? m.normalIndexStride : 0))},
        {KZR_MESH_UV_INDEX_STRIDE, bytesOf(uint64_t(hasUvIndices ? m.uvIndexStride : 0))},
        {KZR_MESH_NUM_FACE_VERTICES_ARRAY, packed(m.faceSizes.data(), m.faceSizes.size(), 1, 4)},
        {KZR_MESH_UV2_COUNT, bytesOf(uint64_t(0))},
        {KZR_MESH_UV2_ARRAY, none},
        {KZR_MESH_UV2_INDEX_ARRAY, none},
        {KZR_MESH_UV2_STRIDE, bytesOf(uint64_t(0))},
        {KZR_MESH_UV2_INDEX_STRIDE, bytesOf(uint64_t(0))},
        {KZR_MESH_UV_DIM, bytesOf(uint32_t(2))},
    };
}

std::vector<HostMesh> hostMeshes()
{
    std::vector<HostMesh> meshes;
    // Two triangles and a quad; positions at a 16-byte stride with a w the
    // query skips (a -0 among the positions, kept bit for bit); vertex,
    // normal and uv indices interleaved in one array of 12-byte records.
    meshes.push_back({"mixed faces, interleaved indices",
                      {0, 0, 0, 9, 1, 0, 0, 9, 1, 1, -0.f, 9, 0, 1, 0, 9, 2, 0, 0.25f, 9, 2, 1, 0, 9},
                      16,
                      {0, 0, 1, 0, 0, 1},
                      12,
                      {0, 0, 1, 0, 1, 1, 0, 1},
                      8,
                      {0, 0, 0, 1, 0, 1, 2, 1, 2, /**/ 0, 0, 0, 2, 1, 2, 3, 0, 3, /**/ 1, 0, 1, 4, 1, 0, 5, 0, 2,
                       2, 1, 3},
                      12,
                      12,
                      12,
                      1,
                      2,
                      {3, 3, 4}});
    // Normals against the winding: the engine turns both triangles round,
    // and the query still answers the corners (positions and uvs) in the
    // host's order.
    meshes.push_back({"normals against the winding",
                      {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0},
                      12,
                      {0, 0, -1},
                      12,
                      {0, 0, 1, 0, 0, 1, 1, 1},
                      8,
                      {0, 1, 2, 1, 3, 2, /**/ 0, 0, 0, 0, 0, 0, /**/ 3, 2, 1, 0, 1, 2},
                      4,
                      4,
                      4,
                      6,
                      12,
                      {3, 3}});
    // Positions and indices alone, the indices at an 8-byte stride, with uv
    // indices (between them) but no uvs, which the engine does not store.
    meshes.push_back({"positions and indices only",
                      {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
                      12,
                      {},
                      0,
                      {},
                      0,
                      {0, -7, 1, 5, 2, -7, 3, 9},
                      8,
                      0,
                      8,
                      -1,
                      1,
                      {4}});
    return meshes;
}

TEST(MeshQueries, EveryMeshKeyAnswersTheHostArrays)
{
    tarneltest::LoadedLibrary core(KALTOR64_PATH);
    ASSERT_TRUE(core) << dlerror();
    HOST_ENTRY(kzrRegisterPlugin);
    HOST_ENTRY(kzrCreateContext);
    HOST_ENTRY(kzrContextCreateMesh);
    HOST_ENTRY(kzrMeshGetInfo);
    HOST_ENTRY(kzrShapeSetTransform);
    HOST_ENTRY(kzrObjectDelete);

    const int id = kzrRegisterPlugin(TARNEL64_PATH);
    ASSERT_GE(id, 0);
    kzr_context_t context = nullptr;
    ASSERT_EQ(kzrCreateContext(KZR_API_VERSION, &id, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, &context),
              KZR_SUCCESS);

    for (const HostMesh& m : hostMeshes())
    {
        SCOPED_TRACE(m.name);
        const bool hasNormals = !m.normals.empty(), hasUvs = !m.uvs.empty();
        kzr_shape_t mesh = nullptr;
        ASSERT_EQ(kzrContextCreateMesh(context, m.vertices.data(), countOf(m.vertices, m.vertexStride, 3),
                                       m.vertexStride, hasNormals ? m.normals.data() : nullptr,
                                       countOf(m.normals, m.normalStride, 3), m.normalStride,
                                       hasUvs ? m.uvs.data() : nullptr, countOf(m.uvs, m.uvStride, 2), m.uvStride,
                                       m.indices.data(), m.vertexIndexStride,
                                       m.normalIndexOffset >= 0 ? m.indices.data() + m.normalIndexOffset : nullptr,
                                       m.normalIndexStride,
                                       m.uvIndexOffset >= 0 ? m.indices.data() + m.uvIndexOffset : nullptr,
                                       m.uvIndexStride, m.faceSizes.data(), m.faceSizes.size(), &mesh),
                  KZR_SUCCESS);
        const float moved[16] = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1};
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(pass == 0 ? "as made" : "after a transform");
            for (const auto& [key, expected] : expectedAnswers(m))
            {
                SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << key);
                size_t size = 7;
                ASSERT_EQ(kzrMeshGetInfo(mesh, key, 0, nullptr, &size), KZR_SUCCESS);
                ASSERT_EQ(size, expected.size());
                std::vector<unsigned char> answer(size + 4, 0xAB);
                size_t written = 0;
                ASSERT_EQ(kzrMeshGetInfo(mesh, key, answer.size(), answer.data(), &written), KZR_SUCCESS);
                EXPECT_EQ(written, expected.size());
                EXPECT_EQ(std::vector<unsigned char>(answer.begin(), answer.begin() + long(size)), expected);
                EXPECT_EQ(answer[size], 0xAB) << "written past the answer";
                if (size > 0)
                {
                    EXPECT_EQ(kzrMeshGetInfo(mesh, key, size - 1, answer.data(), nullptr),
                              KZR_ERROR_INVALID_PARAMETER);
                }
            }
            EXPECT_EQ(kzrMeshGetInfo(mesh, 0x50B, 0, nullptr, nullptr), KZR_ERROR_UNSUPPORTED);
            ASSERT_EQ(kzrShapeSetTransform(mesh, 0, moved), KZR_SUCCESS);
        }
        EXPECT_EQ(kzrObjectDelete(mesh), KZR_SUCCESS);
    }
    EXPECT_EQ(kzrObjectDelete(context), KZR_SUCCESS);
}
} // namespace
