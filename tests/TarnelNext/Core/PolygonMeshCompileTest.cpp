// Mesh compilation: triangle boxes and leaves of quads, skipping unchanged
// meshes, the hardware BVH, the build cache around 10000 faces and its key,
// displacement (once per vertex, never accumulating, along flat normals for
// a mesh without normals, shared and failing textures on a thread pool),
// the adaptive subdivision level and the OBJ export.
#include "Base/TestSupport.h"
#include "Common/CacheIo.h"
#include "Common/LogWriter.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Core/PolygonMesh.h"
#include "Material/MaterialBackendFixture.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialSystem/ShaderNodeKinds.h"
#include "Material/ShaderGraphFixture.h"
#include "Material/Texture/TextureBase.h"
#include "RayCast/Bvh4.h"
#include "RayCast/FatBVH.h"

#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace meshcompiletest
{
using namespace TarnelNext;

// Fills small meshes, compiles them with varying options and reads back boxes, trees, cache files,
// moved vertices, log text and OBJ output. A MeshRef owns the mesh, makeStrip or makeTriangles
// usually fills it, and compile() leaves its results in the mesh for the getters. Options decide
// whether a hardware BVH is made, where trees are cached and which thread pool is used. Vertices
// written directly between two compiles need the change counter raised, or the second compile
// keeps the old tree. The fixtures own what meshes only point to, such as materials, graph nodes
// and the log folder.
struct MeshRef
{
    PolygonMesh* mesh;
    MeshRef() : mesh(new PolygonMesh(3)) {}
    ~MeshRef() { mesh->removeReference(); }
    PolygonMesh* operator->() const { return mesh; }
};

// A strip of n unit quads along x (or 2n triangles when `triangles`):
// bottom vertices 0..n, top vertices n+1..2n+1, one normal (0, 0, 1) per
// vertex unless `withNormals` is false.
void makeStrip(PolygonMesh* m, int n, bool triangles = false, bool withNormals = true)
{
    // n quads in a row need n + 1 vertices along the bottom and as many along the top.
    const int nv = 2 * (n + 1);
    ASSERT_TRUE(m->vertices().setSize(3 * uint64_t(nv)));
    for (int i = 0; i <= n; ++i)
        for (int row = 0; row < 2; ++row)
        {
            // For n = 2 the top row starts at vertex 3, so its floats begin at 9 and hold (0, 1,
            // 0).
            float* p = m->vertices().getPtr() + 3 * uint64_t(row * (n + 1) + i);
            p[0] = float(i), p[1] = float(row), p[2] = 0.f;
        }
    std::vector<int32_t> idx, counts;
    for (int i = 0; i < n; ++i)
    {
        // Counterclockwise seen from +z: bottom left, bottom right, top right, top left. For n = 2
        // the second quad is 1, 2, 5, 4.
        const int a = i, b = i + 1, c = n + 2 + i, d = n + 1 + i;
        if (triangles)
        {
            idx.insert(idx.end(), {a, b, c, a, c, d});
            counts.insert(counts.end(), {3, 3});
        }
        else
        {
            idx.insert(idx.end(), {a, b, c, d});
            counts.push_back(4);
        }
    }
    const int faces = int(counts.size());
    m->setIndices(PolygonMesh::INDEX_VTX, idx.data(), counts.data(), faces, 4);
    // Leaves the normal array and its indices unset, so that compile has to make flat normals
    // itself.
    if (!withNormals) return;
    ASSERT_TRUE(m->normals().setSize(3 * uint64_t(nv)));
    for (int i = 0; i < nv; ++i)
    {
        m->normals()[3 * uint64_t(i)] = Tarnel::half(0.f);
        m->normals()[3 * uint64_t(i) + 1] = Tarnel::half(0.f);
        m->normals()[3 * uint64_t(i) + 2] = Tarnel::half(1.f);
    }
    // One normal per vertex in the same order, so the vertex indices serve for the normals as
    // well.
    m->setIndices(PolygonMesh::INDEX_NORMAL, idx.data(), counts.data(), faces, 4);
}

// n triangles with their own three vertices each (no sharing).
void makeTriangles(PolygonMesh* m, int n)
{
    ASSERT_TRUE(m->vertices().setSize(9 * uint64_t(n)));
    // Parentheses matter here: they give n entries of 3, where braces would give a list of two
    // values.
    std::vector<int32_t> idx, counts(uint64_t(n), 3);
    for (int i = 0; i < n; ++i)
    {
        float* p = m->vertices().getPtr() + 9 * uint64_t(i);
        const float x = float(i);
        const float tri[9] = {x, 0.f, 0.f, x + 1.f, 0.f, 0.f, x, 1.f, 0.f};
        std::copy(tri, tri + 9, p);
        // Triangle 2 uses vertices 6, 7 and 8. Without sharing, the vertex count is exactly three
        // times the face count.
        idx.insert(idx.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    m->setIndices(PolygonMesh::INDEX_VTX, idx.data(), counts.data(), n, 4);
}

// Copies the tree's nodes so that two meshes can be compared by content, whatever their addresses.
// A mesh without a tree gives an empty vector.
std::vector<uint8_t> nodeBytes(const PolygonMesh* m)
{
    const FatBVH* bvh = m->getAccStructure();
    if (!bvh) return {};
    // Two pointers in braces select the vector's range constructor, because a pointer does not
    // convert to a byte.
    return {bvh->getNodePtr(), bvh->getNodePtr() + bvh->getNodeBytes()};
}

// Exact comparison is fine for the small coordinates used here. The w of lo and hi is ignored.
void expectBox(const Aabb& box, float4 lo, float4 hi)
{
    EXPECT_EQ(box.m_min.x, lo.x);
    EXPECT_EQ(box.m_min.y, lo.y);
    EXPECT_EQ(box.m_min.z, lo.z);
    EXPECT_EQ(box.m_max.x, hi.x);
    EXPECT_EQ(box.m_max.y, hi.y);
    EXPECT_EQ(box.m_max.z, hi.z);
    // Points grow a box in x, y and z only, so w keeps the values of an empty box: the minimum at
    // FLT_MAX and the maximum at -FLT_MAX.
    EXPECT_EQ(box.m_max.w, -FLT_MAX);
    EXPECT_EQ(box.m_min.w, FLT_MAX);
}

TEST(MeshCompile, QuadsGiveTwoLeavesAndBoxesInFaceOrder)
{
    MeshRef m;
    makeStrip(m.mesh, 3);
    Options options;
    options.m_useRtHw = 1;
    EXPECT_EQ(m->compile(&options), 0);
    ASSERT_NE(m->getAccStructure(), nullptr);
    const auto* bvh4 = static_cast<const Bvh4<FatBVH>*>(m->getHWIAccStructure());
    ASSERT_NE(bvh4, nullptr);
    // Three quads with two triangles each make six leaves.
    EXPECT_EQ(bvh4->getLeafCount(), 6u);
    EXPECT_EQ(m->getHWIAccStructureSize(), uint64_t(bvh4->getTotalNodes()) * 64);
    // Boxes 0..2: the first triangles (0, 1, 2); 3..5: the second (2, 3, 0).
    const Aabb* boxes = m->getAabbsForElements();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const float x = float(i);
        // Either half of a unit quad spans the whole square, so both boxes are equal here. The
        // next test pulls them apart.
        expectBox(boxes[i], {x, 0.f, 0.f, 0.f}, {x + 1.f, 1.f, 0.f, 0.f});
        expectBox(boxes[3 + i], {x, 0.f, 0.f, 0.f}, {x + 1.f, 1.f, 0.f, 0.f});
    }
    const Aabb local = m->getLocalAabb();
    expectBox(local, {0.f, 0.f, 0.f, 0.f}, {3.f, 1.f, 0.f, 0.f});
}

TEST(MeshCompile, SecondTriangleBoxesAreTheirOwn)
{
    // A quad whose fourth corner stands out: only the second box holds it.
    MeshRef m;
    makeStrip(m.mesh, 1);
    // With one quad the corners are vertices 0, 1, 3, 2, so vertex 2 is used by the second
    // triangle and not by the first. Float 3 * 2 + 2 = 8 is its z.
    m->vertices()[3 * 2 + 2] = 5.f; // vertex 2 (top of x = 0), corner 3
    Options options;
    m->compile(&options);
    const Aabb* boxes = m->getAabbsForElements();
    expectBox(boxes[0], {0.f, 0.f, 0.f, 0.f}, {1.f, 1.f, 0.f, 0.f});
    // Second boxes follow after all first boxes; with one face that is index 1.
    expectBox(boxes[1], {0.f, 0.f, 0.f, 0.f}, {1.f, 1.f, 5.f, 0.f});
    // The default options do not ask for hardware intersection, so no second BVH is made.
    EXPECT_EQ(m->getHWIAccStructure(), nullptr);
}

TEST(MeshCompile, UnchangedMeshIsNotRebuilt)
{
    MeshRef m;
    makeStrip(m.mesh, 4);
    Options options;
    m->compile(&options);
    const FatBVH* first = m->getAccStructure();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m->compile(&options), 0);
    // The same pointer shows that the tree was kept. The call still returns 0, as after a real
    // build.
    EXPECT_EQ(m->getAccStructure(), first);

    // A change of the counter rebuilds, and hardware intersection now asked
    // for gives the second BVH.
    m->vertices()[0] = -1.f;
    // The write above goes straight into the array; raising the counter is what tells compile that
    // the mesh changed.
    ++*m->getState().m_changeCounter;
    options.m_useRtHw = 1;
    m->compile(&options);
    // Not compared with the earlier pointer, because a new tree may be placed at the freed
    // address. The moved box below proves the rebuild.
    ASSERT_NE(m->getAccStructure(), nullptr);
    EXPECT_EQ(m->getAabbsForElements()[0].m_min.x, -1.f);
    EXPECT_NE(m->getHWIAccStructure(), nullptr);
}

TEST(MeshCompile, MeshWithoutNormalsGetsFlatOnes)
{
    MeshRef m;
    makeStrip(m.mesh, 2, false, false);
    Options options;
    m->compile(&options);
    // One normal per face, not per vertex: 2 for the strip's 6 vertices.
    ASSERT_EQ(m->getNNormal(), 2);
    // All corners of face 1 share normal 1, the fourth corner included.
    EXPECT_EQ(m->getIndices(PolygonMesh::INDEX_NORMAL, 1).w, 1);
    EXPECT_EQ(m->getNormal(0).z, 1.f);
}

TEST(MeshCompile, EmptyMeshCompilesToAnEmptyBvh)
{
    MeshRef m;
    Options options;
    options.m_useRtHw = 1;
    EXPECT_EQ(m->compile(&options), 0);
    // An empty mesh still gets a tree object, of size zero. The hardware BVH stays null although
    // it was asked for.
    ASSERT_NE(m->getAccStructure(), nullptr);
    EXPECT_EQ(m->getAccStructureSize(), 0u);
    EXPECT_EQ(m->getHWIAccStructure(), nullptr);
}

class MeshCache : public ::testing::Test
{
protected:
    // Sends cache files to the fixture's own folder, so each test starts with an empty cache and
    // can count what it stored.
    void SetUp() override { m_options.m_cacheIo->setCustomCacheLocation(m_dir.path().c_str()); }

    // The order of directory entries is unspecified, so tests rely on the count and read a name
    // only when there is a single file.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
            out.push_back(e.path().filename().string());
        return out;
    }

    TarnelTest::TempDir m_dir;
    Options m_options;
};

TEST_F(MeshCache, TenThousandFacesAreBuiltAndOneMoreIsCached)
{
    {
        MeshRef m;
        makeTriangles(m.mesh, PolygonMesh::kCacheFaceCount);
        m->compile(&m_options);
        // The limit is exclusive: a mesh of exactly kCacheFaceCount faces is built without
        // touching the cache.
        EXPECT_TRUE(files().empty());
    }
    MeshRef a;
    makeTriangles(a.mesh, PolygonMesh::kCacheFaceCount + 1);
    a->compile(&m_options);
    const std::vector<std::string> stored = files();
    ASSERT_EQ(stored.size(), 1u);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(stored[0].rfind("geo_", 0), 0u);
    EXPECT_NE(stored[0].find(".zq.bin"), std::string::npos);

    // The same mesh again loads the entry: the same tree, no new file.
    MeshRef b;
    makeTriangles(b.mesh, PolygonMesh::kCacheFaceCount + 1);
    b->compile(&m_options);
    EXPECT_EQ(files().size(), 1u);
    EXPECT_EQ(nodeBytes(b.mesh), nodeBytes(a.mesh));

    // A damaged entry is a miss: the tree is built again, unchanged.
    const std::string path = m_dir.file(stored[0]);
    std::string bytes = TarnelTest::readFile(path);
    // Makes sure the entry is long enough for the damage below to reach well into it.
    ASSERT_GT(bytes.size(), 64u);
    // Flips bits in every seventh byte and leaves the first eight as they are, so the start of the
    // entry still looks right. XOR with a nonzero value changes each byte it touches.
    for (size_t i = 8; i < bytes.size(); i += 7) bytes[i] = char(bytes[i] ^ 0x5A);
    TarnelTest::writeFile(path, bytes);
    MeshRef c;
    makeTriangles(c.mesh, PolygonMesh::kCacheFaceCount + 1);
    c->compile(&m_options);
    EXPECT_EQ(nodeBytes(c.mesh), nodeBytes(a.mesh));
    // The second kind of damage: an entry that ends after ten bytes. It too must lead to a rebuild
    // with the same nodes.
    TarnelTest::writeFile(path, bytes.substr(0, 10));
    MeshRef d;
    makeTriangles(d.mesh, PolygonMesh::kCacheFaceCount + 1);
    d->compile(&m_options);
    EXPECT_EQ(nodeBytes(d.mesh), nodeBytes(a.mesh));
}

TEST_F(MeshCache, KeyCoversTheSecondTriangleBoxes)
{
    // Two quad meshes that differ only in one quad's second triangle must
    // not share an entry.
    MeshRef a, b;
    makeStrip(a.mesh, PolygonMesh::kCacheFaceCount + 1);
    makeStrip(b.mesh, PolygonMesh::kCacheFaceCount + 1);
    // With n = kCacheFaceCount + 1 the top row starts at n + 1, which is this vertex. It is the
    // fourth corner of quad 0, so the boxes of the first triangles are identical in both meshes
    // and a key made from those alone would collide.
    b->vertices()[3 * uint64_t(PolygonMesh::kCacheFaceCount + 2) + 2] = 2.f; // top vertex of x = 0
    a->compile(&m_options);
    b->compile(&m_options);
    // Two files mean two keys. With a shared key the second mesh would have loaded the first one's
    // tree.
    EXPECT_EQ(files().size(), 2u);
    EXPECT_NE(nodeBytes(a.mesh), nodeBytes(b.mesh));
}

// Displacement by a constant or by one image texture.
class CountingTexture : public TextureBase
{
public:
    explicit CountingTexture(uint32_t id, bool fail = false) : TextureBase(TEX_RGBA8, id), m_fail(fail)
    {
        setRes({1, 1});
    }
    int compile(const Options*) override
    {
        // Counted before the throw, so a failing attempt shows up in the count as well.
        ++m_compiles;
        if (m_fail) throw std::runtime_error("texture compile failed");
        return 0;
    }
    uint64_t getNativeSize() override { return 0; }
    void getNativeData(uint8_t*, uint64_t) override {}
    uint32_t getRawSize() const override { return 0; }
    const void* begin() const override { return nullptr; }
    // The same colour at any texel, so a displacement through this texture is 0.25 wherever it is
    // looked up.
    float4 get(int, int, int) const override { return {0.25f, 0.25f, 0.25f, 1.f}; }

    // Atomic because compile may run on a pool thread while the test reads the count from its own.
    std::atomic<int> m_compiles{0};
    bool m_fail;
};

// Adapter that lets a thread pool compile a mesh. An exception from compile leaves run() and so
// reaches the pool.
struct MeshCompileJob
{
    void run(PolygonMesh* mesh, const Options* options) { mesh->compile(options); }
};

class MeshDisplacement : public ::testing::Test
{
protected:
    // The fixture keeps the material, and the pointer returned stays valid as the vector grows
    // because the vector holds owning pointers. Ids count up from 1. A null displacement gives a
    // material that moves nothing.
    GraphMaterialDesc* material(ShaderNodeBase* displacement)
    {
        auto desc = std::make_unique<GraphMaterialDesc>(uint32_t(m_materials.size() + 1), nullptr);
        desc->m_displacement = displacement;
        m_materials.push_back(std::move(desc));
        return m_materials.back().get();
    }
    ImageTexture* image(const TextureBase* texture)
    {
        auto* n = m_graph.make<ImageTexture>();
        n->setTexture(texture);
        return n;
    }
    // Displacement needs all three: a material, the system that evaluates it and a range. The
    // default range of 0 to 1 uses the value as it is.
    void attach(PolygonMesh* m, const void* mat, float lo = 0.f, float hi = 1.f)
    {
        m->setMaterial(mat);
        m->setMaterialSystemForDisplacement(&m_backend.m_system);
        m->setDisplacementScaleRange(lo, hi);
    }

    materialtest::MaterialBackend m_backend;
    shadergraphtest::ShaderGraph m_graph;
    std::vector<std::unique_ptr<GraphMaterialDesc>> m_materials;
    Options m_options;
};

TEST_F(MeshDisplacement, HalfAlongTheNormalOncePerVertexAndNeverAccumulating)
{
    MeshRef m;
    makeStrip(m.mesh, 2);
    attach(m.mesh, material(m_graph.constant(0.5f, 0.5f, 0.5f)));
    // The second pass must find the same heights. Adding to vertices that have already moved would
    // give 1.0.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        m->compile(&m_options);
        for (int v = 0; v < m->getNVtx(); ++v)
        {
            // Vertices 1 and 4 belong to both quads; moving them once per face corner would put
            // them at 1.0 instead of 0.5.
            EXPECT_FLOAT_EQ(m->getVtx(v).z, 0.5f) << v;
            // Rows hold three vertices, so v % 3 is the x position: vertex 4 lies at 1. It must
            // not change, as the normal points along z.
            EXPECT_EQ(m->getVtx(v).x, float(v % 3));
        }
        EXPECT_EQ(m->getAabbsForElements()[0].m_max.z, 0.5f);
        EXPECT_EQ(m->getNormal(0).z, 1.f);
    }
    // The range scales the value: (1 - d) min + d max.
    m->setDisplacementScaleRange(-1.f, 3.f);
    m->compile(&m_options);
    // (1 - 0.5) * -1 + 0.5 * 3 = 1, measured from the undisplaced position; from the old height it
    // would be 1.5. Changing the range is enough for compile to act, without raising the counter.
    EXPECT_FLOAT_EQ(m->getVtx(4).z, 1.f);
}

TEST_F(MeshDisplacement, MeshWithoutNormalsMovesAlongItsFlatNormals)
{
    MeshRef m;
    makeStrip(m.mesh, 1, true, false);
    attach(m.mesh, material(m_graph.constant(0.5f, 0.5f, 0.5f)));
    m->compile(&m_options);
    // Vertices 0 and 3 are shared by both triangles. The flat normals agree there, and each vertex
    // still moves 0.5 once.
    for (int v = 0; v < m->getNVtx(); ++v) EXPECT_FLOAT_EQ(m->getVtx(v).z, 0.5f) << v;
}

TEST_F(MeshDisplacement, NoDisplacementGraphOrPerFaceMaterialsLeaveTheMesh)
{
    MeshRef plain, perFace;
    makeStrip(plain.mesh, 1);
    makeStrip(perFace.mesh, 2);
    attach(plain.mesh, material(nullptr));
    GraphMaterialDesc* displacing = material(m_graph.constant(0.5f, 0.5f, 0.5f));
    attach(perFace.mesh, displacing);
    // The mesh's own material displaces, but a material on a single face is enough to switch
    // displacement off for the whole mesh.
    perFace->setMaterialFace(material(nullptr), 1);
    plain->compile(&m_options);
    perFace->compile(&m_options);
    EXPECT_EQ(plain->getVtx(1).z, 0.f);
    EXPECT_EQ(perFace->getVtx(1).z, 0.f);
    const FatBVH* bvh = plain->getAccStructure();
    plain->compile(&m_options);
    // A material without a displacement graph does not force a rebuild: the second compile keeps
    // the tree.
    EXPECT_EQ(plain->getAccStructure(), bvh);
}

TEST_F(MeshDisplacement, SharedTextureCompilesOnceOnThePool)
{
    CountingTexture texture(7);
    GraphMaterialDesc* mat = material(image(&texture));
    MeshRef a, b;
    makeStrip(a.mesh, 2);
    makeStrip(b.mesh, 3);
    attach(a.mesh, mat);
    attach(b.mesh, mat);
    Tarnel::ThreadPool pool(3);
    // The options carry the pool, so a mesh job running on it can hand its texture's compile to
    // the same pool.
    m_options.m_threadPool = &pool;
    // Both jobs are queued before the pool starts, so the two meshes may ask for the texture at
    // the same time. The cast gives the argument the const pointer type that run() takes.
    pool.pushBack(Tarnel::makeJob<MeshCompileJob>(a.mesh, static_cast<const Options*>(&m_options)));
    pool.pushBack(Tarnel::makeJob<MeshCompileJob>(b.mesh, static_cast<const Options*>(&m_options)));
    pool.start();
    pool.waitForCompletion();
    // Whichever mesh comes first, the texture compiles once, and both meshes still read its 0.25.
    EXPECT_EQ(texture.m_compiles.load(), 1);
    EXPECT_FLOAT_EQ(a->getVtx(0).z, 0.25f);
    EXPECT_FLOAT_EQ(b->getVtx(0).z, 0.25f);
}

TEST_F(MeshDisplacement, FailingTextureFailsTheCompile)
{
    CountingTexture texture(9, true);
    GraphMaterialDesc* mat = material(image(&texture));
    MeshRef direct, pooled;
    makeStrip(direct.mesh, 1);
    makeStrip(pooled.mesh, 1);
    attach(direct.mesh, mat);
    attach(pooled.mesh, mat);
    // Without a pool the texture's exception passes through compile to the caller, and no tree is
    // left behind.
    EXPECT_ANY_THROW(direct->compile(&m_options));
    EXPECT_EQ(direct->getAccStructure(), nullptr);

    // On the pool the texture job fails, the mesh's job fails with it, and
    // the wait ends.
    Options options;
    Tarnel::ThreadPool pool(2);
    options.m_threadPool = &pool;
    pool.pushBack(Tarnel::makeJob<MeshCompileJob>(pooled.mesh, static_cast<const Options*>(&options)));
    pool.start();
    // The failure surfaces in the waiting thread. A wait that never ended would hang the test
    // here.
    EXPECT_ANY_THROW(pool.waitForCompletion());
    EXPECT_EQ(pooled->getAccStructure(), nullptr);
}

class MeshLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogWriter& log = LogWriter::getInstance();
        log.reset();
        ASSERT_TRUE(log.setLogPath(m_dir.path().c_str()));
        // Sets every filter bit, so messages of any level reach the file.
        log.addFilter(~0u);
    }
    // Resets the shared writer while the folder still exists, since the fixture's members are
    // destroyed after TearDown.
    void TearDown() override { LogWriter::getInstance().reset(); }
    // Reads the whole file again on each call, so the text holds everything logged since SetUp.
    std::string text() const { return TarnelTest::readFile(LogWriter::getInstance().getLogPath()); }

    TarnelTest::TempDir m_dir;
};

TEST_F(MeshLog, AdaptiveLevelAndFailedSubdivision)
{
    MeshRef m;
    makeStrip(m.mesh, 2);
    m->setName("strip");
    m->setSubdLevel(3);
    m->setSubdivAutoCapRatio(0.5f);
    Camera camera(0);
    camera.setF4("fov", {0.8f, 0.f, 0.f, 0.f});
    // Looking down -z from z = -5: the whole mesh lies behind.
    camera.setTranslation({1.f, 0.5f, -5.f, 0.f}, 0);
    // The mesh follows this camera object: moving the camera later changes the level without
    // another call here. The camera must therefore stay alive while the mesh uses it.
    m->setCameraPos(&camera);
    EXPECT_EQ(m->adaptiveSubdLevel(), 0);
    Options options;
    m->compile(&options);
    EXPECT_NE(m->getAccStructure(), nullptr);
    EXPECT_NE(text().find("SubdivLevel adjusted to 0 from 3\n"), std::string::npos) << text();
    // Has to be checked before the second compile, whose failure message goes into the same log.
    EXPECT_EQ(text().find("subdivideUniform() failed"), std::string::npos);

    // In front of the camera the level stays at most the stored one, and a
    // subdivision that fails compiles the mesh as it is.
    camera.setTranslation({1.f, 0.5f, 1.2f, 0.f}, 0);
    const int level = m->adaptiveSubdLevel();
    EXPECT_LE(level, 3);
    EXPECT_GT(level, 0);
    // Without a raised counter the second compile could keep the first tree and never try to
    // subdivide.
    ++*m->getState().m_changeCounter;
    m->compile(&options);
    // No refined mesh is kept after the failure, so the tree checked next was built from the base
    // mesh.
    EXPECT_EQ(m->getRefinedMesh(), nullptr);
    EXPECT_NE(m->getAccStructure(), nullptr);
    EXPECT_NE(text().find("OsdUtils::subdivideUniform() failed : strip\n"), std::string::npos) << text();
}

TEST(MeshObj, OneTriangleWithNormals)
{
    TarnelTest::TempDir dir;
    MeshRef m;
    ASSERT_TRUE(m->vertices().setSize(9));
    const float v[9] = {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f};
    std::copy(v, v + 9, m->vertices().getPtr());
    ASSERT_TRUE(m->normals().setSize(9));
    // Every third value is a z component, which makes each of the three normals (0, 0, 1).
    for (int i = 0; i < 9; ++i) m->normals()[uint64_t(i)] = Tarnel::half(i % 3 == 2 ? 1.f : 0.f);
    const int32_t idx[3] = {0, 1, 2}, counts[1] = {3};
    m->setIndices(PolygonMesh::INDEX_VTX, idx, counts, 1, 4);
    m->setIndices(PolygonMesh::INDEX_NORMAL, idx, counts, 1, 4);
    // A last argument of 0 writes the stored coordinates, 1 applies the mesh's scale and
    // translation. OBJ indices start at 1, and the gap between the slashes stands for the missing
    // texture coordinate.
    m->saveAsObj(dir.file("t.obj").c_str(), 0);
    EXPECT_EQ(TarnelTest::readFile(dir.file("t.obj")),
              "v 0.0000000000 0.0000000000 0.0000000000\n"
              "v 1.0000000000 0.0000000000 0.0000000000\n"
              "v 0.0000000000 1.0000000000 0.0000000000\n"
              "vn 0.0000000000 0.0000000000 1.0000000000\n"
              "vn 0.0000000000 0.0000000000 1.0000000000\n"
              "vn 0.0000000000 0.0000000000 1.0000000000\n"
              "f 1//1 2//2 3//3 \n");

    // World space: scaled by 2, moved by (1, 0, 0); a folder is no file.
    m->setScale({2.f, 2.f, 2.f, 1.f}, 0);
    m->setTranslation({1.f, 0.f, 0.f, 0.f}, 0);
    m->saveAsObj(dir.file("w.obj").c_str(), 1);
    const std::string world = TarnelTest::readFile(dir.file("w.obj"));
    // Scale comes before translation: x = 1 becomes 1 * 2 + 1 = 3, where the other order would
    // give 4. Only the start of the text is compared.
    EXPECT_EQ(world.rfind("v 1.0000000000 0.0000000000 0.0000000000\nv 3.0000000000 0.0000000000", 0), 0u) << world;
    // Neither a folder nor a null path can be written to; both calls just have to return.
    m->saveAsObj(dir.path().c_str(), 0);
    m->saveAsObj(nullptr, 0);
}
} // namespace meshcompiletest
