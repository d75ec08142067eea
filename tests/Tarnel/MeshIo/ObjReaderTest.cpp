// Reading OBJ text: which meshes the statements make, how corner words and
// vertex numbers resolve, subdivision tags, and hostile input.
#include "MeshIo/ObjReader.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <Base/Node.h>
#include <Math/VectorMath.h>

using namespace Tarnel;

namespace
{
struct OrMesh
{
    ObjMeshArrays arrays;
    Node* material;
    std::string name;
};

// Records what the reader hands on; meshes are identified by stand-in nodes.
class OrTarget : public ObjReaderTarget
{
public:
    void readMaterialLibrary(std::string_view fileName) override { libraries.emplace_back(fileName); }
    Node* findMaterial(const char* name) override
    {
        const auto it = name ? materials.find(name) : materials.end();
        return it == materials.end() ? nullptr : &it->second;
    }
    Node* makeMesh(const ObjMeshArrays& arrays, Node* material, const std::string& name) override
    {
        meshes.push_back({arrays, material, name});
        return &handles.emplace_back();
    }
    void setSubdivision(Node* mesh, const ObjSubdivision& s) override
    {
        for (size_t i = 0; i < handles.size(); ++i)
            if (&handles[i] == mesh)
                subdivided = static_cast<int>(i);
        subdivision = s;
    }

    std::vector<std::string> libraries;
    std::map<std::string, Node> materials;
    std::vector<OrMesh> meshes;
    std::deque<Node> handles;
    int subdivided = -1;
    ObjSubdivision subdivision;
};

void orRead(OrTarget& target, const std::string& text, bool split = true, float scale = 0.f)
{
    ObjReader reader(target, scale, split);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        reader.readLine(line);
    reader.finish();
}

const char* const kOrSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// Corner c of face f as (position, uv, normal) values read back through
// the mesh's indices; absent parts read as -9.
struct OrCorner
{
    float4 p, n;
    float2 t;
};
OrCorner orCorner(const ObjMeshArrays& m, size_t corner)
{
    OrCorner c{m.positions[m.positionIndices[corner]], {-9, -9, -9, -9}, {-9, -9}};
    if (!m.normalIndices.empty())
        c.n = m.normals[m.normalIndices[corner]];
    if (!m.uvIndices.empty())
        c.t = m.uvs[m.uvIndices[corner]];
    return c;
}
} // namespace

TEST(ObjReader, GroupsAndMaterialChangesSplitMeshes)
{
    const std::string text = std::string(kOrSquare) +
                             "usemtl m0\n"      // no faces pending: no mesh
                             "g a\n"            // still nothing pending
                             "f 1 2 3\n"
                             "usemtl m1\n"
                             "f 1 3 4\n"
                             "g b\n"
                             "f 2 3 4\n";
    {
        OrTarget t;
        t.materials["m0"];
        t.materials["m1"];
        orRead(t, text);
        ASSERT_EQ(t.meshes.size(), 3u);
        const char* names[] = {"a", "a", "b"};
        Node* materials[] = {&t.materials["m0"], &t.materials["m1"], &t.materials["m1"]};
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(t.meshes[i].name, names[i]) << i;
            EXPECT_EQ(t.meshes[i].material, materials[i]) << i;
            EXPECT_EQ(t.meshes[i].arrays.corners, std::vector<int32_t>{3}) << i;
        }
    }
    {
        // Without splitting: one unnamed mesh with the first face's material.
        OrTarget t;
        t.materials["m1"];
        orRead(t, text, false);
        ASSERT_EQ(t.meshes.size(), 1u);
        EXPECT_EQ(t.meshes[0].name, "");
        EXPECT_EQ(t.meshes[0].material, nullptr);
        EXPECT_EQ(t.meshes[0].arrays.corners.size(), 3u);
    }
    {
        // No group statement; an unknown material and a bare usemtl give none.
        OrTarget t;
        orRead(t, std::string(kOrSquare) + "o thing\ns 1\n# f 1 2 3\nusemtl nowhere\nf 1 2 3\nusemtl\nf 2 3 4\n");
        ASSERT_EQ(t.meshes.size(), 2u);
        EXPECT_EQ(t.meshes[0].name, "");
        EXPECT_EQ(t.meshes[0].material, nullptr);
        EXPECT_EQ(t.meshes[1].material, nullptr);
    }
}

TEST(ObjReader, CornerWordsAndVertexNumbers)
{
    const std::string lists = std::string(kOrSquare) + "vt 0.1 0.2\nvt 0.3 0.4 0.9\nvt 0.5\n"
                                                       "vn 0 0 1\nvn 0 1 0\nvn 1 0\n";
    const float4 none{-9, -9, -9, -9};
    struct Case
    {
        const char* face;
        std::vector<int32_t> corners;
        std::vector<float4> p;
        std::vector<float4> n;
        std::vector<float2> t; // empty: no uvs passed
    } cases[] = {
        {"f 1//2 2//2 3//2", {3}, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}}, {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}}, {}},
        {"f 1/2 2/3 3/1", {3}, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}}, {none, none, none}, {{0.3f, 0.4f}, {0.5f, 0}, {0.1f, 0.2f}}},
        {"f 1/2/3 2/1/1 4/3/2", {3}, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}}, {{0.3f, 0.4f}, {0.1f, 0.2f}, {0.5f, 0}}},
        {"f -3 -2 -1", {3}, {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}}, {none, none, none}, {}},
        {"f -1//-3 -2//-1 -3//-2", {3}, {{0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}}, {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, {}},
        {"f 1 2 3 4 1", {4}, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}}, {none, none, none, none}, {}},
        {"f\t4\t3  2\r", {3}, {{0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}}, {none, none, none}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.face);
        OrTarget t;
        orRead(t, lists + c.face + "\n");
        ASSERT_EQ(t.meshes.size(), 1u);
        const ObjMeshArrays& m = t.meshes[0].arrays;
        EXPECT_EQ(m.corners, c.corners);
        EXPECT_EQ(m.uvIndices.empty(), c.t.empty());
        for (size_t k = 0; k < c.p.size(); ++k)
        {
            const OrCorner got = orCorner(m, k);
            EXPECT_EQ(got.p, c.p[k]) << k;
            EXPECT_EQ(got.n, c.n[k]) << k;
            if (!c.t.empty())
            {
                EXPECT_EQ(got.t, c.t[k]) << k;
            }
        }
    }
}

TEST(ObjReader, NumbersReadAsFarAsTheyGo)
{
    OrTarget t;
    orRead(t, "v 1.5abc junk\nv 2\nv -1e1 +3 .5\nvn 7\nvt 0.25\nf 1 2 3\n");
    ASSERT_EQ(t.meshes.size(), 1u);
    const ObjMeshArrays& m = t.meshes[0].arrays;
    const std::vector<float4> expected = {{1.5f, 0, 0, 0}, {2, 0, 0, 0}, {-10, 3, 0.5f, 0}};
    EXPECT_EQ(m.positions, expected);
}

TEST(ObjReader, FacesNamingNoEntryAreLeftOut)
{
    struct Case
    {
        const char* faces;
        size_t meshFaces; // 0: no mesh
        bool normals;
    } cases[] = {
        {"f 1 2 5\n", 0, false},                                  // past the positions
        {"f 0 1 2\n", 0, false},                                  // vertex number 0
        {"f -5 1 2\n", 0, false},                                 // before the first position
        {"f 99999999999999999999 1 2\nf 1 2 3\n", 1, false},      // beyond any number
        {"f 1 2\nf 1\nf\n", 0, false},                            // fewer than three corners
        {"f 1//1 2//1 3//1\nf 1//1 2//1 4\n", 2, false},          // a corner without normal
        {"f 1//1 2//1 3//1\nf 1//9 3//1 4//1\n", 2, false},       // a normal past the list
        {"f 1//1 2//1 3//1\nf 1 2 9\nf 1//1 3//1 4//1\n", 2, true} // the bad face alone goes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.faces);
        OrTarget t;
        orRead(t, std::string(kOrSquare) + "vn 0 0 1\n" + c.faces);
        ASSERT_EQ(t.meshes.size(), c.meshFaces ? 1u : 0u);
        if (!c.meshFaces)
            continue;
        const ObjMeshArrays& m = t.meshes[0].arrays;
        EXPECT_EQ(m.corners.size(), c.meshFaces);
        EXPECT_EQ(!m.normalIndices.empty(), c.normals);
        for (int32_t i : m.positionIndices)
            EXPECT_TRUE(i >= 0 && static_cast<size_t>(i) < m.positions.size());
    }
}

TEST(ObjReader, SubdivisionTags)
{
    const std::string tags = "t crease 2/1/0 1 2 0.5\n"
                             "t crease 2/1/0 1 2\n"          // weight missing
                             "t crease 1/1/0 1 2 0.5\n"      // wrong prefix
                             "t corner 1/1/0 3 1.5\n"
                             "t hole 1/0/0 4\n"
                             "t hole 1/0/0 4 0.5\n"          // a hole has no weight
                             "t interpolateboundary 1/0/0 3\n"
                             "t facevaryinginterpolateboundary 1/0/0 3\n"
                             "t facevaryinginterpolateboundary 1/0/0 6\n"
                             "t creasemethod 0/0/1 chaikin\n"
                             "t smoothtriangles 0/0/1 loop\n"
                             "t smoothtriangles 0/0/1 smooth\n"
                             "t smoothtriangles\n"
                             "t\n"
                             "t unknown 1/0/0 1\n"
                             "t creasemethod 0/0/1 " + std::string(2000, 'n') + "\n";
    OrTarget t;
    orRead(t, std::string(kOrSquare) + tags + "g a\nf 1 2 3\ng b\nf 2 3 4\nt crease\t2/1/0 7 8 2\n");
    ASSERT_EQ(t.meshes.size(), 2u);
    EXPECT_EQ(t.subdivided, 1); // the last mesh only
    const ObjSubdivision& s = t.subdivision;
    ASSERT_EQ(s.creaseWeights, (std::vector<float>{0.5f, 2.f}));
    ASSERT_EQ(s.creaseEdges.size(), 2u);
    EXPECT_TRUE(s.creaseEdges[0].x == 1 && s.creaseEdges[0].y == 2);
    EXPECT_TRUE(s.creaseEdges[1].x == 7 && s.creaseEdges[1].y == 8);
    EXPECT_EQ(s.cornerVertices, std::vector<int32_t>{3});
    EXPECT_EQ(s.cornerWeights, std::vector<float>{1.5f});
    EXPECT_EQ(s.holeFaces, std::vector<int32_t>{4});
    EXPECT_EQ(s.boundaryInterpolation, 2u);
    EXPECT_EQ(s.faceVaryingInterpolation, 3);
    EXPECT_EQ(s.creaseMethod, "chaikin");
    EXPECT_EQ(s.triangleRule, "smooth");

    // A group statement after the last face: the settings still reach the
    // last mesh made.
    OrTarget late;
    orRead(late, std::string(kOrSquare) + "t interpolateboundary 1/0/0 0\nf 1 2 3\ng trailing\n");
    EXPECT_EQ(late.subdivided, 0);
    EXPECT_EQ(late.subdivision.boundaryInterpolation, 0u);
}

TEST(ObjReader, LongNamesAndLinesStayBounded)
{
    OrTarget t;
    const std::string longName(5000, 'g');
    // A comment longer than a line: its tail is not read as a statement.
    const std::string longComment = "#" + std::string(ObjReader::kMaxLine, ' ') + "v 9 9 9";
    ObjReader reader(t, 0.f, true);
    std::string text = std::string(kOrSquare) + "g " + longName + "\n" + longComment + "\nmtllib " +
                       std::string(3000, 'm') + ".mtl extra.mtl\nf 1 2 3 4 " + std::string(20000, '5') + "\n";
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(file, nullptr);
    reader.read(file);
    std::fclose(file);
    EXPECT_EQ(reader.getPositionCount(), 4u);
    ASSERT_EQ(t.meshes.size(), 1u);
    EXPECT_EQ(t.meshes[0].name, std::string(ObjReader::kMaxGroupName, 'g'));
    EXPECT_EQ(t.meshes[0].arrays.corners, std::vector<int32_t>{4});
    ASSERT_EQ(t.libraries.size(), 1u); // the first file name only
    EXPECT_EQ(t.libraries[0].size(), 3004u);
}
