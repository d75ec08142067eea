// Building one mesh's arrays from OBJ faces: the index ranges passed, and
// fitting the mesh into a size.
#include "MeshIo/ObjMeshBuilder.h"

#include <gtest/gtest.h>

#include <Math/VectorMath.h>

#include "ExpectFloat4.h"

using namespace Tarnel;

namespace
{
ObjFace mbTriangle(int32_t v0, int32_t v1, int32_t v2, int32_t n = ObjFace::kAbsent, int32_t t = ObjFace::kAbsent)
{
    ObjFace f{};
    const int32_t v[3] = {v0, v1, v2};
    for (int c = 0; c < 4; ++c)
    {
        f.v[c] = v[c < 3 ? c : 2];
        f.n[c] = c < 3 ? n : ObjFace::kAbsent;
        f.t[c] = c < 3 ? t : ObjFace::kAbsent;
    }
    f.count = 3;
    return f;
}

std::vector<float4> mbPoints(int n)
{
    std::vector<float4> p;
    for (int i = 0; i < n; ++i)
        p.push_back({float(i), float(i * i), 0.f, 0.f});
    return p;
}
} // namespace

TEST(ObjMeshBuilder, PassesTheUsedRangeOfEachList)
{
    const std::vector<float4> positions = mbPoints(10);
    const std::vector<float4> normals = mbPoints(10);
    std::vector<float2> uvs(10, float2{0.25f, 0.75f});
    uvs[5] = {0.5f, 0.125f};
    // Normals 2 and 7 only: six normals from the third on, indices 0 and 5.
    // Every corner uses uv 5: that one uv is passed.
    const std::vector<ObjFace> faces = {mbTriangle(3, 4, 5, 2, 5), mbTriangle(5, 4, 6, 7, 5)};
    ObjMeshArrays m;
    ASSERT_TRUE(buildObjMesh(positions, normals, uvs, faces, 0.f, m));
    EXPECT_EQ(m.positions, std::vector<float4>(positions.begin() + 3, positions.begin() + 7));
    EXPECT_EQ(m.positionIndices, (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(m.normals, std::vector<float4>(normals.begin() + 2, normals.begin() + 8));
    EXPECT_EQ(m.normalIndices, (std::vector<int32_t>{0, 0, 0, 5, 5, 5}));
    ASSERT_EQ(m.uvs.size(), 1u);
    EXPECT_EQ(m.uvs[0], uvs[5]);
    EXPECT_EQ(m.uvIndices, std::vector<int32_t>(6, 0));
    EXPECT_EQ(m.corners, (std::vector<int32_t>{3, 3}));

    // A list the file has no entries of is never passed.
    ASSERT_TRUE(buildObjMesh(positions, {}, {}, faces, 0.f, m));
    EXPECT_TRUE(m.normals.empty() && m.normalIndices.empty() && m.uvs.empty() && m.uvIndices.empty());
    // No usable face: no mesh.
    EXPECT_FALSE(buildObjMesh(positions, normals, uvs, {mbTriangle(1, 2, 10)}, 0.f, m));
    EXPECT_FALSE(buildObjMesh(positions, normals, uvs, {}, 0.f, m));
}

TEST(ObjMeshBuilder, FitsEachMeshIntoTheSize)
{
    const std::vector<float4> box = {{0, 0, 0, 0}, {10, 4, 1, 0}, {10, 0, 0, 0}};
    ObjMeshArrays m;
    ASSERT_TRUE(buildObjMesh(box, {}, {}, {mbTriangle(0, 1, 2)}, 2.f, m));
    TarnelTest::expectNear(m.positions[0], {-1.f, -0.4f, -0.1f, 0.f});
    TarnelTest::expectNear(m.positions[1], {1.f, 0.4f, 0.1f, 0.f});

    // All points in one place: no extent to fit, the points stay.
    const std::vector<float4> point(3, float4{3.f, 2.f, 1.f, 0.f});
    ASSERT_TRUE(buildObjMesh(point, {}, {}, {mbTriangle(0, 1, 2)}, 2.f, m));
    for (const float4& p : m.positions)
        EXPECT_EQ(p, point[0]);
}
