// The shape, mesh and instance queries: sizes, blocks byte for byte, the
// packed mesh arrays, the engine's answers first, and the refusals.

#include "ShapeTestSupport.h"

namespace {

using Kaltor::float3;

// Reads shapes back through the info queries and compares the answers byte for byte with expected
// blocks. Most reads go through one helper that asks for the size first and then fetches the data,
// which also checks that both calls agree. For mesh keys the engine may supply the answer;
// otherwise it is built from the stored properties, with strided arrays packed on the way out. The
// failing calls are made directly, so that status, message and the reported size can be checked.
class ShapeQuery : public ShapeTest
{
protected:
    // The size a query reports, or the status when it fails.
    std::vector<unsigned char> Query(kzr_status (*query)(kzr_shape_t, kzr_uint, size_t, void*, size_t*),
                                     kzr_shape_t shape, uint32_t key)
    {
        size_t size = 0;
        // Size 0 and a null buffer ask for the size alone. EXPECT is used because the ASSERT
        // macros return without a value and cannot stand in a function that returns one.
        EXPECT_EQ(query(shape, key, 0, nullptr, &size), KZR_SUCCESS);
        std::vector<unsigned char> data(size);
        size_t written = 0;
        // For an empty answer data.data() may be null, so this call may be a second size query;
        // written must then be 0 as well.
        EXPECT_EQ(query(shape, key, data.size(), data.data(), &written), KZR_SUCCESS);
        EXPECT_EQ(written, size);
        return data;
    }
    std::vector<unsigned char> ShapeInfo(kzr_shape_t shape, uint32_t key) { return Query(kzrShapeGetInfo, shape, key); }
    std::vector<unsigned char> MeshInfo(kzr_shape_t shape, uint32_t key) { return Query(kzrMeshGetInfo, shape, key); }
};

TEST_F(ShapeQuery, TypeLinearMotionShadowFlagAndMotionTransforms)
{
    kzr_shape_t mesh = MakeMesh();
    kzr_shape_t instance = MakeInstance(mesh);
    EXPECT_EQ(ShapeInfo(mesh, KZR_SHAPE_TYPE), (Bytes() << SGUInt(1)).data);
    EXPECT_EQ(ShapeInfo(instance, KZR_SHAPE_TYPE), (Bytes() << SGUInt(2)).data);

    ASSERT_EQ(kzrShapeSetLinearMotion(instance, 1, 2, 3), KZR_SUCCESS);
    // Three values go in and four floats come out. The added fourth is 0 for linear motion and 1
    // for scale motion, as the next check shows.
    EXPECT_EQ(ShapeInfo(instance, KZR_SHAPE_LINEAR_MOTION), (Bytes() << 1.0f << 2.0f << 3.0f << 0.0f).data);
    ASSERT_EQ(kzrShapeSetScaleMotion(instance, 4, 5, 6), KZR_SUCCESS);
    EXPECT_EQ(ShapeInfo(instance, KZR_SHAPE_SCALE_MOTION), (Bytes() << 4.0f << 5.0f << 6.0f << 1.0f).data);

    ASSERT_EQ(kzrShapeSetVisibilityFlag(mesh, KZR_SHAPE_VISIBILITY_SHADOW, 0), KZR_SUCCESS);
    // The flag was set through the visibility call and is read here under a key of its own.
    EXPECT_EQ(ShapeInfo(mesh, KZR_SHAPE_SHADOW_FLAG), (Bytes() << SGInt(0)).data);

    // Without transforms the query succeeds with 0 bytes; it is not an error.
    EXPECT_TRUE(ShapeInfo(mesh, KZR_SHAPE_MOTION_TRANSFORMS).empty());
    float m[16] = {};
    // A single non-zero element away from the start would reveal a transposed or shifted matrix
    // only by its position, so the full 64 bytes, 16 floats, are compared.
    m[5] = 7;
    ASSERT_EQ(kzrShapeSetMotionTransform(mesh, 0, m, 1), KZR_SUCCESS);
    const std::vector<unsigned char> transforms = ShapeInfo(mesh, KZR_SHAPE_MOTION_TRANSFORMS);
    ASSERT_EQ(transforms.size(), 64u);
    EXPECT_EQ(std::memcmp(transforms.data(), m, 64), 0);

    // The next three are defaults of a mesh on which these keys were not set. A missing material
    // is still answered, as a null pointer of full size.
    EXPECT_EQ(ShapeInfo(mesh, KZR_SHAPE_LAYER_MASK), (Bytes() << SGUInt(0xFFFFFFFFu)).data);
    EXPECT_EQ(ShapeInfo(mesh, KZR_SHAPE_DISPLACEMENT_SCALE), (Bytes() << 0.0f << 1.0f).data);
    EXPECT_EQ(ShapeInfo(mesh, KZR_SHAPE_MATERIAL), (Bytes() << static_cast<SGNode*>(nullptr)).data);

    Prop<SGString>(mesh, KZR_OBJECT_NAME) = "box";
    // The closing zero counts: three letters give four bytes.
    EXPECT_EQ(ShapeInfo(mesh, KZR_OBJECT_NAME), (std::vector<unsigned char>{'b', 'o', 'x', 0}));
}

TEST_F(ShapeQuery, PerFaceBlockOfAFourFaceMesh)
{
    kzr_shape_t mesh = MakeMesh({3, 3, 4, 4});
    kzr_material_node_t A = MakeMaterial();
    kzr_material_node_t B = MakeMaterial();
    // Listed in descending order, while the block below gives the faces of A as 0, 2.
    const int onA[] = {2, 0};
    const int onB[] = {3};
    ASSERT_EQ(kzrShapeSetMaterialFaces(mesh, A, onA, 2), KZR_SUCCESS);
    ASSERT_EQ(kzrShapeSetMaterialFaces(mesh, B, onB, 1), KZR_SUCCESS); // (A, null, A, B)

    size_t size = 0;
    ASSERT_EQ(kzrShapeGetInfo(mesh, KZR_SHAPE_MATERIALS_PER_FACE, 0, nullptr, &size), KZR_SUCCESS);
    // 16 bytes of header, two groups of 16 bytes (material and face count) and three face indices
    // of 4 bytes: 16 + 32 + 12 = 60. Face 1 has no material and takes no space.
    EXPECT_EQ(size, 60u);
    // The second header value is the number of groups. All groups come before the first index, so
    // a reader needs the counts to cut the index list: two for A, then one for B.
    const Bytes expected = Bytes() << uint64_t(101) << uint64_t(2) << A << uint64_t(2) << B << uint64_t(1)
                                   << int32_t(0) << int32_t(2) << int32_t(3);
    EXPECT_EQ(ShapeInfo(mesh, KZR_SHAPE_MATERIALS_PER_FACE), expected.data);
    EXPECT_EQ(MeshInfo(mesh, KZR_SHAPE_MATERIALS_PER_FACE), expected.data);

    // A fresh mesh and an instance without per-face materials: the header alone.
    const std::vector<unsigned char> header = (Bytes() << uint64_t(101) << uint64_t(0)).data;
    EXPECT_EQ(ShapeInfo(MakeMesh(), KZR_SHAPE_MATERIALS_PER_FACE), header);
    // The base has per-face materials, but the query answers for the instance alone and does not
    // look through to it.
    EXPECT_EQ(ShapeInfo(MakeInstance(mesh), KZR_SHAPE_MATERIALS_PER_FACE), header);
}

TEST_F(ShapeQuery, PerVertexBlock)
{
    kzr_shape_t mesh = MakeMesh();
    const int one[] = {7};
    const float value[] = {2.5f};
    ASSERT_EQ(kzrShapeSetVertexValue(mesh, 0, one, value, 1), KZR_SUCCESS);
    EXPECT_EQ(ShapeInfo(mesh, KZR_SHAPE_PER_VERTEX_VALUE0),
              (Bytes() << uint64_t(101) << uint64_t(1) << int32_t(7) << 2.5f).data);

    // Several entries: each value sits in the position of its index.
    const int indices[] = {4, 9, 1};
    // Each value is ten times its index, so the pairs can be checked in whatever order the map
    // yields them.
    const float values[] = {40.0f, 90.0f, 10.0f};
    ASSERT_EQ(kzrShapeSetVertexValue(mesh, 3, indices, values, 3), KZR_SUCCESS);
    const std::vector<unsigned char> block = ShapeInfo(mesh, KZR_SHAPE_PER_VERTEX_VALUE3);
    ASSERT_EQ(block.size(), 16u + 8 * 3);
    for (int i = 0; i < 3; ++i) {
        int32_t index;
        float stored;
        // Indices and values are two separate runs, not pairs: three indices from byte 16, then
        // three values from byte 16 + 4 * 3 = 28.
        std::memcpy(&index, block.data() + 16 + 4 * i, 4);
        std::memcpy(&stored, block.data() + 28 + 4 * i, 4);
        EXPECT_EQ(stored, 10.0f * index);
    }

    size_t size = 0;
    // No empty header here, unlike the per-face key: an instance does not hold the vertex values
    // at all.
    EXPECT_EQ(kzrShapeGetInfo(MakeInstance(mesh), KZR_SHAPE_PER_VERTEX_VALUE0, 0, nullptr, &size),
              KZR_ERROR_UNSUPPORTED);
}

TEST_F(ShapeQuery, KeysHeldButNotAnsweredAndKeysNotHeld)
{
    kzr_shape_t mesh = MakeMesh();
    size_t size = 0;
    EXPECT_EQ(kzrShapeGetInfo(mesh, 0x402, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");

    ASSERT_EQ(kzrShapeGetInfo(mesh, KZR_OBJECT_UNIQUE_ID, 0, nullptr, &size), KZR_SUCCESS);
    // This key has a size of 4 but its data is not handed out: even the 64-byte buffer below is
    // refused.
    EXPECT_EQ(size, 4u);
    unsigned char buffer[64];
    // A marker no answer here would produce; finding it again shows that a failed call did not
    // touch the size.
    size = 99;
    EXPECT_EQ(kzrShapeGetInfo(mesh, KZR_OBJECT_UNIQUE_ID, sizeof buffer, buffer, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    EXPECT_EQ(size, 99u); // written on success only

    // A buffer too small for a key that is answered.
    EXPECT_EQ(kzrShapeGetInfo(mesh, KZR_SHAPE_TRANSFORM, 63, buffer, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(kzrMeshGetInfo(mesh, KZR_OBJECT_UNIQUE_ID, sizeof buffer, buffer, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");

    auto camera = reinterpret_cast<kzr_shape_t>(MakeNode(NodeTypes::Camera));
    EXPECT_EQ(kzrShapeGetInfo(camera, KZR_SHAPE_TYPE, 0, nullptr, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

TEST_F(ShapeQuery, MeshArraysArePackedWhateverTheStride)
{
    // Two triangles and a quad; vertices every 16 bytes, texture coordinates
    // every 12, indices every 8.
    const float vertices[] = {0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1};
    // The -1 entries are padding between elements. They would turn up in the answers if a stride
    // were ignored.
    const float uvs[] = {0.5f, 0.25f, -1, 1, 2, -1};
    // Every second entry counts, giving 3 + 3 + 4 = 10 corners.
    const int indices[] = {0, -1, 1, -1, 2, -1, 1, -1, 2, -1, 3, -1,
                           0, -1, 1, -1, 2, -1, 3, -1};
    const int uvIndices[] = {0, 1, 0, 1, 1, 0, 0, 1, 1, 0};
    const int corners[] = {3, 3, 4};
    kzr_shape_t mesh = nullptr;
    ASSERT_EQ(kzrContextCreateMesh(context, vertices, 4, 16, nullptr, 0, 0, uvs, 2, 12, indices, 8, nullptr, 0,
                                   uvIndices, 4, corners, 3, &mesh),
              KZR_SUCCESS);
    // The mesh keeps the host's stride, so the packing checked below happens in the query.
    ASSERT_EQ(Prop<SGUInt64>(mesh, KZR_MESH_VERTEX_STRIDE), 16u);

    // Four vertices of three floats, 48 bytes, with the fourth float of each dropped.
    EXPECT_EQ(MeshInfo(mesh, KZR_MESH_VERTEX_ARRAY),
              (Bytes() << 0.f << 1.f << 2.f << 3.f << 4.f << 5.f << 6.f << 7.f << 8.f << 9.f << 10.f << 11.f).data);
    std::vector<unsigned char> expectedIndices;
    // Appends the four bytes of each index, since the answer is compared as raw bytes.
    for (int i : {0, 1, 2, 1, 2, 3, 0, 1, 2, 3})
        expectedIndices.insert(expectedIndices.end(), reinterpret_cast<unsigned char*>(&i),
                               reinterpret_cast<unsigned char*>(&i) + 4);
    EXPECT_EQ(MeshInfo(mesh, KZR_MESH_VERTEX_INDEX_ARRAY), expectedIndices);
    EXPECT_EQ(MeshInfo(mesh, KZR_MESH_UV_ARRAY), (Bytes() << 0.5f << 0.25f << 1.f << 2.f).data);
    // Ten corners of 4 bytes each, the same number as the vertex indices.
    EXPECT_EQ(MeshInfo(mesh, KZR_MESH_UV_INDEX_ARRAY).size(), 40u);
    EXPECT_EQ(MeshInfo(mesh, KZR_MESH_NUM_FACE_VERTICES_ARRAY), (Bytes() << 3 << 3 << 4).data);
    // Still 16, the stride of the stored array. It does not describe the packed answer above,
    // whose vertices are 12 bytes apart.
    EXPECT_EQ(MeshInfo(mesh, KZR_MESH_VERTEX_STRIDE), (Bytes() << uint64_t(16)).data);
    EXPECT_EQ(MeshInfo(mesh, KZR_MESH_POLYGON_COUNT), (Bytes() << uint64_t(3)).data);
    EXPECT_EQ(MeshInfo(mesh, KZR_MESH_UV_DIM), (Bytes() << SGUInt(2)).data);
    EXPECT_TRUE(MeshInfo(mesh, KZR_MESH_NORMAL_ARRAY).empty());

    size_t size = 0;
    EXPECT_EQ(kzrMeshGetInfo(mesh, 0x50B, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED);
    unsigned char small[8];
    // Eight bytes against the 48 of the packed array.
    EXPECT_EQ(kzrMeshGetInfo(mesh, KZR_MESH_VERTEX_ARRAY, sizeof small, small, &size), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
}

// An array the mesh does not hold has no elements, whatever its count: the
// size query and the read answer alike, with 0 bytes.
TEST_F(ShapeQuery, AMeshArrayMissingBehindItsCountIsEmpty)
{
    kzr_shape_t mesh = MakeMesh({3});
    // Made without normals: the engine keeps no normal indices.
    ASSERT_EQ(Prop<SGIntPtr>(mesh, KZR_MESH_NORMAL_INDEX_ARRAY), nullptr);
    size_t size = 99;
    ASSERT_EQ(kzrMeshGetInfo(mesh, KZR_MESH_NORMAL_INDEX_ARRAY, 0, nullptr, &size), KZR_SUCCESS);
    EXPECT_EQ(size, 0u);
    // Large enough for three corner indices of 4 bytes. The fill pattern shows afterwards that
    // nothing was written.
    std::vector<unsigned char> buffer(12, 0xAB);
    size = 99;
    ASSERT_EQ(kzrMeshGetInfo(mesh, KZR_MESH_NORMAL_INDEX_ARRAY, buffer.size(), buffer.data(), &size), KZR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer, std::vector<unsigned char>(12, 0xAB));
}

TEST_F(ShapeQuery, TheEngineAnswersFirst)
{
    kzr_shape_t mesh = MakeMesh();
    // Five bytes are no whole number of floats, so this answer cannot have come from the stored
    // vertices.
    const unsigned char answer[5] = {1, 2, 3, 4, 5};
    engineA.SetNodeInfo(KZR_MESH_VERTEX_ARRAY, answer, sizeof answer);
    EXPECT_EQ(MeshInfo(mesh, KZR_MESH_VERTEX_ARRAY), std::vector<unsigned char>(answer, answer + 5));

    // The size is reported before the buffer is judged.
    unsigned char small[4];
    size_t size = 0;
    EXPECT_EQ(kzrMeshGetInfo(mesh, KZR_MESH_VERTEX_ARRAY, sizeof small, small, &size), KZR_ERROR_INVALID_PARAMETER);
    // Differs from the answers built from properties, where a failed call leaves the size as it
    // was.
    EXPECT_EQ(size, 5u);

    // Even on an instance and for keys no mesh holds.
    kzr_shape_t instance = MakeInstance(mesh);
    // The same query on an instance is refused when the engine has no answer, so the engine must
    // be asked before the type of the node matters.
    EXPECT_EQ(MeshInfo(instance, KZR_MESH_VERTEX_ARRAY), std::vector<unsigned char>(answer, answer + 5));
}

TEST_F(ShapeQuery, AnInstanceHasNoMeshData)
{
    kzr_shape_t mesh = MakeMesh();
    kzr_shape_t instance = MakeInstance(mesh);
    size_t size = 0;
    // The last two are shape keys, and kzrShapeGetInfo does answer the type of an instance. The
    // mesh query refuses them all the same, so it is the node that decides, not the key.
    for (uint32_t key : {KZR_MESH_VERTEX_COUNT, KZR_MESH_UV_DIM, KZR_SHAPE_TRANSFORM, KZR_SHAPE_TYPE}) {
        EXPECT_EQ(kzrMeshGetInfo(instance, key, 0, nullptr, &size), KZR_ERROR_UNSUPPORTED) << std::hex << key;
        EXPECT_EQ(LastMessage(), "Property not found");
    }
}

TEST_F(ShapeQuery, BaseShapeOfAnInstance)
{
    kzr_shape_t mesh = MakeMesh();
    kzr_shape_t instance = MakeInstance(mesh);
    kzr_shape_t base = nullptr;
    ASSERT_EQ(kzrInstanceGetBaseShape(instance, &base), KZR_SUCCESS);
    // The very handle the instance was made from, not a new one for the same node.
    EXPECT_EQ(base, mesh);
    EXPECT_EQ(kzrInstanceGetBaseShape(mesh, &base), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
    // The instance is a valid one, which leaves the null result pointer as the only reason to
    // fail.
    EXPECT_EQ(kzrInstanceGetBaseShape(instance, nullptr), KZR_ERROR_INVALID_PARAMETER);
}

} // namespace
