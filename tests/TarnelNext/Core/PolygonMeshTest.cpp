// The polygon mesh: the block-compressed index buffers, the refusals of bad
// faces, the settings and their change counting, per-face materials, the
// texture-coordinate sets, flat normals and the refined-mesh delegation.
#include "Core/PolygonMesh.h"
#include "Core/PolygonMeshImpl.h"

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace polygonmeshtest
{
using TarnelNext::int4;
using TarnelNext::PolygonMesh;

// Holds the creator's reference to one mesh and gives it back on destruction, so a test that stops
// at an ASSERT still releases the mesh. It must not be copied, because a copy would release the
// same reference twice.
struct MeshRef
{
    PolygonMesh* mesh;
    explicit MeshRef(uint32_t id = 0) : mesh(new PolygonMesh(id)) {}
    ~MeshRef() { mesh->removeReference(); }
    PolygonMesh* operator->() const { return mesh; }
};

// Fills n vertices with rising numbers: vertex k is (3k, 3k + 1, 3k + 2), so vertex 2 is (6, 7, 8)
// and vertex 4 is (12, 13, 14). Later expectations on positions and boxes rely on this. A failed
// ASSERT here returns from the helper only, and the calling test goes on.
void setVertices(PolygonMesh* mesh, int n)
{
    auto& v = mesh->vertices();
    ASSERT_TRUE(v.setSize(3 * uint64_t(n)));
    for (int i = 0; i < 3 * n; ++i) v[uint64_t(i)] = float(i);
}

// Reads a header entry from the raw bytes. The copy avoids the alignment and aliasing trouble of a
// cast to an int32_t pointer.
int32_t readInt(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Random triangles and quads over a vertex count; each face's indices as
// given, the fourth -1 for a triangle.
struct RandomFaces
{
    // One corner count per face, and the indices packed without padding: a triangle followed by a
    // quad takes 7 entries, not 8.
    std::vector<int32_t> corners, indices;
    std::vector<int4> expected;
};

// Makes the same faces on each run, since the generator gets a fixed seed and its output is
// reduced with plain arithmetic. Corners are drawn independently, so a face may name one vertex
// twice; such faces have to be accepted and returned unchanged.
RandomFaces makeFaces(int faces, int vertices, unsigned seed)
{
    std::mt19937 rng(seed);
    RandomFaces r;
    for (int f = 0; f < faces; ++f)
    {
        const int n = (rng() & 1) ? 4 : 3;
        r.corners.push_back(n);
        int32_t v[4] = {-1, -1, -1, -1};
        for (int c = 0; c < n; ++c)
        {
            v[c] = int32_t(rng() % uint32_t(vertices));
            r.indices.push_back(v[c]);
        }
        // A triangle leaves v[3] at its initial -1, which is the form getIndices has to return.
        r.expected.push_back({v[0], v[1], v[2], v[3]});
    }
    return r;
}

TEST(PolygonMeshIndices, RandomMeshesRoundTrip)
{
    // Face counts around the block size; vertex counts from heavily shared
    // (few distinct values per block) to nearly all distinct (up to 256).
    const struct
    {
        // 63, 64 and 65 sit just below, at and just above one block of 64 faces, and 129 is two
        // blocks plus one face. With 64 faces over 100000 vertices a block can approach its limit
        // of 64 * 4 = 256 distinct values.
        int faces, vertices;
    } cases[] = {{1, 3}, {63, 10}, {64, 100000}, {65, 7}, {129, 100000}, {1000, 500}, {5000, 100000}};
    unsigned seed = 1;
    for (const auto& c : cases)
    {
        MeshRef mesh;
        // The vertices have to come first, because setIndices refuses an index that is not below
        // the vertex count.
        setVertices(mesh.mesh, c.vertices);
        const RandomFaces r = makeFaces(c.faces, c.vertices, seed++);
        // The stride of 4 bytes means tightly packed int32 indices.
        mesh->setIndices(PolygonMesh::INDEX_VTX, r.indices.data(), r.corners.data(), c.faces, 4);
        ASSERT_EQ(mesh->getNElements(), c.faces);
        for (int f = 0; f < c.faces; ++f)
        {
            const int4 got = mesh->getIndices(PolygonMesh::INDEX_VTX, f);
            const int4& want = r.expected[size_t(f)];
            // ASSERT rather than EXPECT: one wrong offset would spoil a whole block and report
            // thousands of faces.
            ASSERT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
                << c.faces << " faces, face " << f;
            // Element type 0 is a triangle and 2 a quad.
            EXPECT_EQ(mesh->getElemType(f), r.corners[size_t(f)] == 3 ? 0u : 2u);
        }
        // Faces the buffer does not hold decode as -1.
        const int4 past = mesh->getIndices(PolygonMesh::INDEX_VTX, c.faces + 64);
        // Adding a whole block of 64 lands beyond the last block for any face count. With 63 faces
        // there is one block, and face 127 would lie in the second.
        EXPECT_EQ(past.x, -1);
        EXPECT_EQ(mesh->getIndices(PolygonMesh::INDEX_VTX, -1).x, -1);
    }
}

TEST(PolygonMeshIndices, SixtyFiveTrianglesMakeTwoBlocks)
{
    MeshRef mesh;
    setVertices(mesh.mesh, 200);
    // Triangle f uses f, f + 1 and f + 2, so neighbours share two vertices and the number of
    // distinct values in a block can be counted by hand.
    std::vector<int32_t> corners(65, 3), indices;
    for (int f = 0; f < 65; ++f)
        for (int c = 0; c < 3; ++c) indices.push_back(f + c); // block 0: 0..65, block 1: 64..66
    mesh->setIndices(PolygonMesh::INDEX_VTX, indices.data(), corners.data(), 65, 4);
    const auto& buffer = mesh->getRawIndexBuffer(PolygonMesh::INDEX_VTX);
    const uint8_t* b = buffer.getPtr();
    // Header of B + 1 = 3 entries; block 0 at 12 with 66 + 1 (the -1) values.
    EXPECT_EQ(readInt(b), 12);
    // The second offset is 12 + 256 + 268 = 536. The 256 bytes match 64 faces of 4 corners at one
    // byte each, and the 67 distinct values follow as int32.
    EXPECT_EQ(readInt(b + 4), 12 + 256 + 4 * 67);
    // Block 1 holds one face but still takes the full 256 bytes, followed by its 4 values 64, 65,
    // 66 and -1. That gives 536 + 256 + 16 = 808 bytes.
    EXPECT_EQ(buffer.getSize(), uint64_t(12 + 256 + 4 * 67 + 256 + 4 * 4));
    for (int f = 0; f < 65; ++f) EXPECT_EQ(mesh->getIndices(PolygonMesh::INDEX_VTX, f).w, -1) << f;
    const int4 last = mesh->getIndices(PolygonMesh::INDEX_VTX, 64);
    // Face 64 is the first face of block 1, so this fails if the second offset or the position
    // within the block is wrong.
    EXPECT_EQ(last.x, 64);
    EXPECT_EQ(last.z, 66);
    // Face buffer: the one index buffer plus 65 element types rounded to 68.
    EXPECT_EQ(mesh->getFaceBufferSize(), uint32_t(buffer.getSize() + 68));
}

// Tells a mesh that never got indices, with 0 bytes, from one given zero faces, with a header of B
// + 1 = 1 entry and so 4 bytes. Null pointers are accepted here because there is nothing to read.
TEST(PolygonMeshIndices, NoFacesLeaveTheHeaderAlone)
{
    MeshRef mesh;
    EXPECT_EQ(mesh->getFaceBufferSize(), 0u);
    EXPECT_EQ(mesh->getRawIndexBuffer(PolygonMesh::INDEX_VTX).getSize(), 0u);
    mesh->setIndices(PolygonMesh::INDEX_VTX, nullptr, nullptr, 0, 4);
    EXPECT_EQ(mesh->getRawIndexBuffer(PolygonMesh::INDEX_VTX).getSize(), 4u);
    EXPECT_EQ(mesh->getFaceBufferSize(), 4u);
    EXPECT_EQ(mesh->getIndices(PolygonMesh::INDEX_VTX, 0).x, -1);
}

TEST(PolygonMeshIndices, StrideIsInBytes)
{
    MeshRef mesh;
    setVertices(mesh.mesh, 10);
    // Indices interleaved with other values: every second int32 is one.
    const int32_t interleaved[] = {1, 99, 2, 99, 3, 99, 4, 99, 5, 99, 6, 99, 7, 99};
    const int32_t corners[] = {4, 3};
    // 8 bytes step over one int32 to the next index. The filler 99 is not below the 10 vertices,
    // so reading one as an index would be refused rather than pass unnoticed.
    mesh->setIndices(PolygonMesh::INDEX_VTX, interleaved, corners, 2, 8);
    const int4 a = mesh->getIndices(PolygonMesh::INDEX_VTX, 0), b = mesh->getIndices(PolygonMesh::INDEX_VTX, 1);
    EXPECT_TRUE(a.x == 1 && a.y == 2 && a.z == 3 && a.w == 4);
    EXPECT_TRUE(b.x == 5 && b.y == 6 && b.z == 7 && b.w == -1);
}

// Each case starts from a mesh with 4 vertices and one valid triangle, then makes a single bad
// call. The checks after it show that the refusal came before any stored state was replaced.
TEST(PolygonMeshIndices, BadFacesAreRefusedAndChangeNothing)
{
    const int32_t good[] = {0, 1, 2};
    const int32_t three[] = {3};
    const struct
    {
        const char* what;
        PolygonMesh::IndexType type;
        // The face count and stride are kept apart from the vectors so that they can be negative
        // while the arrays stay readable.
        std::vector<int32_t> indices, corners;
        int32_t faces, stride;
    } cases[] = {
        {"two corners", PolygonMesh::INDEX_VTX, {0, 1, 2}, {2}, 1, 4},
        {"five corners", PolygonMesh::INDEX_VTX, {0, 1, 2, 3, 0}, {5}, 1, 4},
        {"negative index", PolygonMesh::INDEX_VTX, {0, -1, 2}, {3}, 1, 4},
        {"index past the vertices", PolygonMesh::INDEX_VTX, {0, 1, 4}, {3}, 1, 4},
        {"normal index past the normals", PolygonMesh::INDEX_NORMAL, {0, 1, 2}, {3}, 1, 4},
        {"uv index without coordinates", PolygonMesh::INDEX_UV, {0, 0, 0}, {3}, 1, 4},
        {"negative face count", PolygonMesh::INDEX_VTX, {0, 1, 2}, {3}, -1, 4},
        {"negative stride", PolygonMesh::INDEX_VTX, {0, 1, 2}, {3}, 1, -4},
        {"unknown type", PolygonMesh::IndexType(3), {0, 1, 2}, {3}, 1, 4},
    };
    for (const auto& c : cases)
    {
        MeshRef mesh;
        // With 4 vertices, index 4 is the first one out of range. The mesh has no normals and no
        // coordinate sets, so even index 0 is out of range for those two types.
        setVertices(mesh.mesh, 4);
        mesh->setIndices(PolygonMesh::INDEX_VTX, good, three, 1, 4);
        const uint32_t before = mesh->getFaceBufferSize();
        try
        {
            mesh->setIndices(c.type, c.indices.data(), c.corners.data(), c.faces, c.stride);
            // This failure is not fatal, so the state checks below still run for a face that was
            // wrongly accepted.
            ADD_FAILURE() << c.what << " was accepted";
        }
        catch (const Tarnel::Exception& e)
        {
            EXPECT_EQ(e.getCode(), -12) << c.what;
        }
        EXPECT_EQ(mesh->getNElements(), 1) << c.what;
        EXPECT_EQ(mesh->getFaceBufferSize(), before) << c.what;
        EXPECT_EQ(mesh->getIndices(PolygonMesh::INDEX_VTX, 0).z, 2) << c.what;
    }
    MeshRef mesh;
    // Null indices were fine with zero faces; with one face they have to throw.
    EXPECT_THROW(mesh->setIndices(PolygonMesh::INDEX_VTX, nullptr, three, 1, 4), Tarnel::Exception);
}

// The change counter has to move by exactly one when a stored value changes, and stay put when a
// call stores what is already there or is ignored.
TEST(PolygonMeshSettings, OnlyChangesCountAndReleaseTheRefinedMesh)
{
    MeshRef mesh;
    uint32_t counter = mesh->getShapeChangeCounter();
    // Compares with the count at the previous check and then moves on to the current one, so each
    // call covers just the setters since the last and one wrong count does not upset the later
    // checks.
    auto expectCount = [&](bool counted, const char* what) {
        const uint32_t now = mesh->getShapeChangeCounter();
        EXPECT_EQ(now, counter + (counted ? 1u : 0u)) << what;
        counter = now;
    };
    mesh->setSubdLevel(2);
    expectCount(true, "level 2");
    mesh->setSubdLevel(2);
    expectCount(false, "level 2 again");
    // The comparison uses the clamped value: going from 2 to -3 stores 0 and counts, while the
    // following -1 also becomes 0 and does not.
    mesh->setSubdLevel(-3);
    EXPECT_EQ(mesh->getSubdLevel(), 0);
    expectCount(true, "negative level stores 0");
    mesh->setSubdLevel(-1);
    expectCount(false, "another negative level is still 0");
    mesh->setCreaseWeight(0.5f);
    expectCount(true, "crease");
    mesh->setCreaseWeight(0.5f);
    expectCount(false, "same crease");
    // An out-of-range mode is dropped, not clamped, and the 2 read back is the value the mesh
    // started with.
    mesh->setBoundaryInterpolation(3);
    EXPECT_EQ(mesh->getBoundaryInterpolation(), 2u);
    expectCount(false, "boundary 3 ignored");
    mesh->setBoundaryInterpolation(1);
    expectCount(true, "boundary 1");
    mesh->setDisplacementScaleRange(0.f, 1.f);
    expectCount(false, "default displacement range");
    mesh->setDisplacementScaleRange(-1.f, 2.f);
    expectCount(true, "displacement range");
    float lo, hi;
    mesh->getDisplacementScaleRange(lo, hi);
    EXPECT_EQ(lo, -1.f);
    EXPECT_EQ(hi, 2.f);

    // A change drops the refined mesh (ASan sees a leak or a double release).
    mesh->setRefinedMesh(new PolygonMesh(1));
    // The mesh has taken over the reference from new, so the test does not release the refined
    // mesh itself. The check below expects one step for attaching it and changing the level
    // together.
    mesh->setSubdLevel(3);
    EXPECT_EQ(mesh->getRefinedMesh(), nullptr);
    expectCount(true, "level with a refined mesh");
}

// The ratio is held within 0.001 to 1. NaN needs its own row because every ordered comparison with
// it is false, so a careless clamp could let it through; it has to end at the lower bound.
TEST(PolygonMeshSettings, AutoCapRatioIsKeptInRange)
{
    const struct
    {
        float in, out;
    } cases[] = {{5.f, 1.f}, {1.f, 1.f}, {0.5f, 0.5f}, {0.001f, 0.001f}, {0.f, 0.001f}, {-2.f, 0.001f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.001f}};
    MeshRef mesh;
    EXPECT_FLOAT_EQ(mesh->getSubdivAutoCapRatio(), 1.f / 216.f);
    const uint32_t counter = mesh->getShapeChangeCounter();
    for (const auto& c : cases)
    {
        mesh->setSubdivAutoCapRatio(c.in);
        // Exact comparison works because the limits and the passed values are the same float
        // constants.
        EXPECT_EQ(mesh->getSubdivAutoCapRatio(), c.out) << c.in;
    }
    // Unlike the settings above, this one leaves the change counter alone even when its value
    // changes.
    EXPECT_EQ(mesh->getShapeChangeCounter(), counter);
}

TEST(PolygonMeshSettings, DisplacementRangeWalksTheRefinedChain)
{
    MeshRef mesh;
    auto* refined = new PolygonMesh(1);
    // Both outer meshes get their range before they are linked. Once linked, a change at an outer
    // mesh would drop the refined mesh below it.
    mesh->setDisplacementScaleRange(0.f, 2.f);
    refined->setDisplacementScaleRange(0.f, 2.f);
    auto* inner = new PolygonMesh(2);
    refined->setRefinedMesh(inner);
    mesh->setRefinedMesh(refined);
    // The outer two hold the pair already: the innermost takes it.
    const uint32_t counter = mesh->getShapeChangeCounter();
    // The innermost mesh still has the default range 0 to 1, so it is the only one of the three
    // that changes.
    mesh->setDisplacementScaleRange(0.f, 2.f);
    float lo, hi;
    inner->getDisplacementScaleRange(lo, hi);
    EXPECT_EQ(hi, 2.f);
    // The outer two changed nothing themselves, so they have to keep their refined meshes.
    EXPECT_EQ(refined->getRefinedMesh(), inner);
    EXPECT_EQ(mesh->getRefinedMesh(), refined);
    // The refined chain shares the counter.
    EXPECT_EQ(mesh->getShapeChangeCounter(), counter + 1);
}

TEST(PolygonMeshMaterials, PerFaceAssignmentKeepsTheBaseElsewhere)
{
    MeshRef mesh;
    setVertices(mesh.mesh, 4);
    const int32_t indices[] = {0, 1, 2, 0, 2, 3, 1, 2, 3};
    const int32_t corners[] = {3, 3, 3};
    mesh->setIndices(PolygonMesh::INDEX_VTX, indices, corners, 3, 4);
    // Materials are opaque pointers to the mesh; the addresses of two local ints are enough to
    // tell them apart.
    int base = 0, other = 0;
    mesh->setMaterial(&base);
    EXPECT_FALSE(mesh->hasPerFaceMaterial());
    mesh->setMaterialFace(&other, 1);
    EXPECT_TRUE(mesh->hasPerFaceMaterial());
    EXPECT_EQ(mesh->getMaterial(0), &base);
    EXPECT_EQ(mesh->getMaterial(1), &other);
    EXPECT_EQ(mesh->getMaterial(2), &base);
    const uint8_t* idx = mesh->getLocalMaterialIdx();
    ASSERT_NE(idx, nullptr);
    // 255 marks a face without a material of its own, which falls back to the base material.
    EXPECT_EQ(idx[0], 255);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(idx[2], 255);
    // The nearest face numbers on either side of the valid range 0 to 2.
    for (int face : {-1, 3})
    {
        try
        {
            mesh->setMaterialFace(&other, face);
            ADD_FAILURE() << face;
        }
        catch (const Tarnel::Exception& e)
        {
            EXPECT_EQ(e.getCode(), -12);
        }
    }
    // Setting the base material drops the per-face assignments, even though it is the same pointer
    // as before.
    mesh->setMaterial(&base);
    EXPECT_FALSE(mesh->hasPerFaceMaterial());
    EXPECT_EQ(mesh->getLocalMaterialIdx(), nullptr);
}

TEST(PolygonMeshMaterials, UsedMaterialsStopAt24)
{
    MeshRef mesh;
    setVertices(mesh.mesh, 3);
    std::vector<int32_t> indices, corners(30, 3);
    for (int f = 0; f < 30; ++f)
        for (int c = 0; c < 3; ++c) indices.push_back(c);
    mesh->setIndices(PolygonMesh::INDEX_VTX, indices.data(), corners.data(), 30, 4);
    std::set<const void*> used, textures;
    mesh->getUsedMaterials(used, textures);
    EXPECT_TRUE(used.empty());
    // The values are never set because the test needs just 30 distinct addresses.
    int materials[30];
    mesh->setMaterial(&materials[0]);
    // Face 0 keeps the base material, so there are 1 + 29 = 30 different ones. Collection stops
    // after the first 24, numbers 0 to 23, which is why 23 is in and 24 is not.
    for (int f = 1; f < 30; ++f) mesh->setMaterialFace(&materials[f], f);
    mesh->getUsedMaterials(used, textures);
    EXPECT_EQ(used.size(), 24u);
    EXPECT_TRUE(used.count(&materials[23]));
    EXPECT_FALSE(used.count(&materials[24]));
    EXPECT_TRUE(textures.empty());
}

// All sets share one stride, the longest count. With 4 entries first and 6 second, adding set 1
// widens the stride and set 0 must survive that; the other order leaves set 1 with unused entries.
TEST(PolygonMeshUvs, SetsOfDifferentCountsKeepTheirOwnEntries)
{
    for (bool longerFirst : {true, false})
    {
        MeshRef mesh;
        const uint32_t n0 = longerFirst ? 6 : 4, n1 = longerFirst ? 4 : 6;
        mesh->setNUvs(n0);
        for (uint32_t j = 0; j < n0; ++j) mesh->setUv(float(j), 0.5f, 0.f, j, 0);
        // A second call adds a new set and does not resize the first.
        mesh->setNUvs(n1);
        for (uint32_t j = 0; j < n1; ++j) mesh->setUv(float(100 + j), 0.25f, 0.f, j, 1);
        EXPECT_EQ(mesh->getNUvSets(), 2);
        // 6 entries of 3 halves at 2 bytes each make 36 bytes per set, whichever set is the
        // longer.
        EXPECT_EQ(mesh->getUVBufferStride(), 6u * 6u);
        EXPECT_EQ(mesh->getUvSetCount(0), n0);
        EXPECT_EQ(mesh->getUvSetCount(1), n1);
        // Set 1 starts at entry 6, which is half number 18, also when set 0 has just 4 entries.
        // Whole numbers this small are exact in a half, so they can be compared directly.
        const TarnelNext::half* uv = mesh->getUvPtr(0);
        const uint32_t stride = 6;
        for (uint32_t j = 0; j < n0; ++j) EXPECT_EQ(float(uv[3 * j]), float(j)) << longerFirst << " set 0 " << j;
        for (uint32_t j = 0; j < n1; ++j)
            EXPECT_EQ(float(uv[3 * (stride + j)]), float(100 + j)) << longerFirst << " set 1 " << j;
        // Entries beyond a set's own count read 0.
        for (uint32_t j = n1; j < stride; ++j) EXPECT_EQ(float(uv[3 * (stride + j)]), 0.f);
    }
    MeshRef mesh;
    mesh->setNUvs(2);
    // Entry 2 is the first past a set of two, and the next line names a set that does not exist.
    EXPECT_THROW(mesh->setUv(0.f, 0.f, 0.f, 2, 0), Tarnel::Exception);
    EXPECT_THROW(mesh->setUv(0.f, 0.f, 0.f, 0, 2), Tarnel::Exception);
    // Conversion rounds to nearest even: 1 + 2^-11 lies halfway to 1 + 2^-10.
    mesh->setUv(1.f + 1.f / 2048.f, 1.f + 3.f / 2048.f, 0.f, 0, 0);
    // The two values need each other: truncation would pass this one and fail the next, while
    // rounding halves up would fail this one. 1 + 3/2048 lies between 1 + 1/1024 and 1 + 2/1024,
    // and the second has the even mantissa.
    EXPECT_EQ(float(mesh->getUvPtr(0)[0]), 1.f);
    EXPECT_EQ(float(mesh->getUvPtr(0)[1]), 1.f + 2.f / 1024.f);
}

TEST(PolygonMeshNormals, FlatNormalsFollowExistingOnes)
{
    MeshRef mesh;
    auto& v = mesh->vertices();
    const float p[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 2};
    ASSERT_TRUE(v.setSize(15));
    std::memcpy(v.getPtr(), p, sizeof p);
    // One normal already present stays at index 0.
    mesh->normals().pushBack(TarnelNext::half(0.f));
    // Normals are stored as three halves each, so the three pushes make the single normal (0, 0,
    // 1).
    mesh->normals().pushBack(TarnelNext::half(0.f));
    mesh->normals().pushBack(TarnelNext::half(1.f));
    const int32_t indices[] = {0, 1, 2, 3, 0, 4, 1};
    const int32_t corners[] = {4, 3};
    mesh->setIndices(PolygonMesh::INDEX_VTX, indices, corners, 2, 4);
    // Adds one normal per face behind those present and points all corners of the face at it: the
    // quad gets 1 and the triangle 2. The vertex indices have to be set before, as they supply the
    // corners.
    TarnelNext::PolygonMeshImpl::computeNormal(mesh.mesh);
    EXPECT_EQ(mesh->getNNormal(), 3);
    const int4 quad = mesh->getIndices(PolygonMesh::INDEX_NORMAL, 0);
    const int4 tri = mesh->getIndices(PolygonMesh::INDEX_NORMAL, 1);
    EXPECT_TRUE(quad.x == 1 && quad.y == 1 && quad.z == 1 && quad.w == 1);
    EXPECT_TRUE(tri.x == 2 && tri.y == 2 && tri.z == 2 && tri.w == -1);
    TarnelNext::float4 a, b, c, d;
    mesh->getN4(0, a, b, c, d);
    // The quad lies in the z = 0 plane and runs counter-clockwise seen from +z, so its normal is
    // (0, 0, 1), here read at the fourth corner.
    EXPECT_EQ(d.z, 1.f);
    // Triangle (0,0,0) (0,0,2) (1,0,0): cross((0,0,2), (1,0,0)) = (0,2,0).
    mesh->getN(1, a, b, c);
    EXPECT_EQ(a.x, 0.f);
    // The cross product (0, 2, 0) has length 2 and is stored normalised, as (0, 1, 0).
    EXPECT_EQ(a.y, 1.f);
    EXPECT_EQ(a.z, 0.f);
    // The element types are those of the vertex indices.
    EXPECT_EQ(mesh->getElemType(0), 2u);
    EXPECT_EQ(mesh->getElemType(1), 0u);
}

// The two meshes differ in face and vertex counts, so each result shows which of them answered.
TEST(PolygonMeshRefined, QueriesDelegateAndOwnOnesDoNot)
{
    MeshRef mesh;
    setVertices(mesh.mesh, 3);
    const int32_t tri[] = {0, 1, 2};
    const int32_t three[] = {3};
    mesh->setIndices(PolygonMesh::INDEX_VTX, tri, three, 1, 4);
    auto* refined = new PolygonMesh(1);
    setVertices(refined, 5);
    const int32_t two[] = {0, 1, 2, 2, 3, 4};
    const int32_t threes[] = {3, 3};
    refined->setIndices(PolygonMesh::INDEX_VTX, two, threes, 2, 4);
    // Hands over the reference from new; the plain pointer stays usable for as long as the mesh
    // keeps its refined mesh.
    mesh->setRefinedMesh(refined);
    EXPECT_EQ(mesh->getNElements(), 2);
    EXPECT_EQ(mesh->getNVtx(), 5);
    EXPECT_EQ(mesh->getVtxPtr(), refined->getVtxPtr());
    EXPECT_EQ(mesh->getFaceBufferSize(), refined->getFaceBufferSize());
    // Compares addresses: the outer mesh has to return the refined mesh's buffer itself, not a
    // copy.
    EXPECT_EQ(&mesh->getRawIndexBuffer(PolygonMesh::INDEX_VTX), &refined->getRawIndexBuffer(PolygonMesh::INDEX_VTX));
    // Own: the mesh's own index buffer.
    EXPECT_EQ(mesh->getIndices(PolygonMesh::INDEX_VTX, 1).x, -1);
    // Innermost: corner positions of the refined face 1 (vertices 2, 3, 4).
    TarnelNext::float4 a, b, c;
    mesh->getVtx(1, a, b, c);
    // Vertex 2 is (6, 7, 8) and vertex 4 is (12, 13, 14), which gives 6 for the first x and 14 for
    // the last z.
    EXPECT_EQ(a.x, 6.f);
    EXPECT_EQ(c.z, 14.f);
    // The box is the refined mesh's.
    mesh->computeLocalAabb();
    EXPECT_EQ(mesh->getLocalAabb().m_max.z, 14.f);
    // Only x, y and z grow with the vertices; w keeps the value of an empty box's maximum.
    EXPECT_EQ(mesh->getLocalAabb().m_max.w, -FLT_MAX);
    // setMaterial reaches the refined mesh.
    int m = 0;
    mesh->setMaterial(&m);
    EXPECT_EQ(refined->getMaterial(0), &m);
    EXPECT_EQ(mesh->getShapeChangeCounter(), refined->getShapeChangeCounter());
}
} // namespace polygonmeshtest
