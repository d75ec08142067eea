// The mesh reader registry, and OBJ/MTL files read through the engine
// interface: meshes, materials and textures in the scene, the OBJ file's
// folder, failures, and files written in the styles of other exporters.
#include "MeshIo/MeshIo.h"
#include "MeshIo/ObjIoFunc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <Image/ImageIo.h>
#include <Math/VectorMath.h>
#include <Util/PathManager.h>

#include "ExpectFloat4.h"
#include "Material/MaterialSystemBase.h"
#include "Scene/Scene.h"
#include "Shape/PolygonMesh.h"
#include "Tarnel/ApiNodes.h"
#include "Tarnel/ApiTestSupport.h"
#include "TarnelTestSupport.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

using namespace Tarnel;

namespace
{
// Tests the reader registry first with a fake reader that records the paths it is given, then with
// real OBJ and MTL files loaded into scenes. The registry is a single shared object: the first
// test needs it absent and creates and releases it itself, while the fixture's tests find it
// already there. Most fixture tests write small files into a temporary folder, load them through
// the registry or the engine interface, and inspect the meshes, materials and textures that
// result. The last one reads stored sample files instead.
class MiReader : public MeshIoFuncBase
{
public:
    MiReader(int result, bool& deleted) : m_result(result), m_deleted(deleted) {}
    ~MiReader() override { m_deleted = true; }
    int load(const char* path, Api*, Scene*, float, unsigned) const override
    {
        // The path becomes a std::string, so it must not be null here.
        m_paths.push_back(path);
        return m_result;
    }
    // Mutable because load() is const but has to record its calls.
    mutable std::vector<std::string> m_paths;

private:
    int m_result;
    // Belongs to the test and must outlive the reader, since the destructor writes to it.
    bool& m_deleted;
};

void miWrite(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps line ends as written. The temporary stream closes at the end of the
    // statement, so the file is complete when a test loads it.
    std::ofstream(path, std::ios::binary) << text;
}

// A 2 x 2 PNG.
void miWritePng(const std::filesystem::path& path)
{
    const float4 pixels[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    ImageIo::getInstance()->write(path.string().c_str(), pixels, int2{2, 2});
}

bool miSearched(const std::filesystem::path& folder)
{
    // The comparison is on exact text, so a folder counts as searched only if it is stored in this
    // spelling with the trailing slash.
    const std::string prefix = folder.string() + "/";
    PathManager* paths = PathManager::getInstance();
    for (uint64_t i = 0; i < paths->getPathCount(); ++i)
        if (prefix == paths->getPath(i))
            return true;
    return false;
}
} // namespace

TEST(MeshIoRegistry, ChoosesTheFirstPatternInThePath)
{
    // The counts below start from an empty registry, so none may be left over from an earlier
    // test.
    ASSERT_EQ(MeshIo::s_manager, nullptr);
    MeshIo::init();
    MeshIo* io = MeshIo::getInstance();
    bool objGone = false;
    bool fbxGone = false;
    auto* obj = new MiReader(7, objGone);
    auto* fbx = new MiReader(9, fbxGone);
    // registerFunc() returns the number of entries after the call. The null pattern adds none, so
    // the count stays at 3.
    EXPECT_EQ(io->registerFunc(".obj", obj), 1);
    EXPECT_EQ(io->registerFunc(".fbx", fbx), 2);
    EXPECT_EQ(io->registerFunc(".obj", fbx), 3); // no duplicate check; the first entry wins
    EXPECT_EQ(io->registerFunc(nullptr, fbx), 3);
    // The registry holds its own references, so both readers outlive these releases and the raw
    // pointers stay usable until the last quit().
    obj->removeReference();
    fbx->removeReference();

    // A pattern may match anywhere in the path, and case counts. "a.obj/b.fbx" contains both
    // patterns; ".obj" was registered first, so it wins although the name ends in ".fbx".
    const struct
    {
        const char* path;
        const MeshIoFuncBase* reader;
    } cases[] = {{"box.obj", obj},     {"box.obj.bak", obj}, {"a.obj/b.fbx", obj},
                 {"b.fbx", fbx},       {"BOX.OBJ", nullptr}, {nullptr, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(io->find(c.path), c.reader) << (c.path ? c.path : "null");
    // The reader's own result is passed through (7 or 9); 1 means that no reader matched.
    EXPECT_EQ(io->load("x.obj", nullptr, nullptr, 0.f, 0), 7);
    EXPECT_EQ(io->load("x.fbx", nullptr, nullptr, 0.f, 0), 9);
    EXPECT_EQ(io->load("BOX.OBJ", nullptr, nullptr, 0.f, 0), 1);
    EXPECT_EQ(io->save("x.obj", nullptr, 0, nullptr), 1); // readers that cannot write
    EXPECT_EQ(io->save("x.abc", nullptr, 0, nullptr), 1);
    // Just one path was recorded: find() does not load, and "BOX.OBJ" reached no reader.
    EXPECT_EQ(obj->m_paths, (std::vector<std::string>{"x.obj"}));

    // A second owner keeps the registry; the last release frees the readers.
    MeshIo::init();
    MeshIo::quit();
    EXPECT_EQ(MeshIo::s_manager, io);
    EXPECT_FALSE(objGone || fbxGone);
    MeshIo::quit();
    EXPECT_EQ(MeshIo::s_manager, nullptr);
    EXPECT_TRUE(objGone && fbxGone);
}

class MeshFiles : public tarneltest::ApiCpuFixture
{
protected:
    // Only builds the path; nothing is created on disk.
    std::filesystem::path file(const std::string& name) const { return m_dir.path() / name; }

    // A scene with the interface's systems, as mesh creation from files uses.
    NodeRef<Scene> loadingScene()
    {
        // Each call makes a new scene, but the material and texture systems are those of m_api, so
        // scenes made within one test share them.
        NodeRef<Scene> scene(new Scene);
        scene->set(DevApi::getMaterialSystem(m_api.get()));
        scene->set(static_cast<TextureSystemBase*>(DevApi::getTextureSystem(m_api.get())));
        return scene;
    }

    // The pointers are borrowed: no reference is taken here, so they are good only while the scene
    // keeps its shapes. Shapes of other types are skipped.
    static std::vector<PolygonMesh*> meshes(const Scene& scene)
    {
        std::vector<PolygonMesh*> out;
        for (ShapeBase* shape : scene.getShapes())
            if (auto* mesh = dynamic_cast<PolygonMesh*>(shape))
                out.push_back(mesh);
        return out;
    }

    tarneltest::TempDir m_dir;
};

TEST_F(MeshFiles, StartUpRegistersTheObjReader)
{
    ASSERT_NE(MeshIo::s_manager, nullptr);
    ASSERT_EQ(MeshIo::s_manager->getEntryCount(), 1u);
    EXPECT_STREQ(MeshIo::s_manager->getEntry(0).pattern, ".obj");
    EXPECT_NE(dynamic_cast<const ObjIoFunc*>(MeshIo::s_manager->getEntry(0).reader), nullptr);

    // Readers can be added through the developer hooks.
    bool gone = false;
    auto* reader = new MiReader(0, gone);
    // A null interface or a null pattern is ignored, so the count below is still 1.
    DevApi::addMeshIoFuncBase(nullptr, ".abc", reader);
    DevApi::addMeshIoFuncBase(m_api.get(), nullptr, reader);
    EXPECT_EQ(MeshIo::s_manager->getEntryCount(), 1u);
    DevApi::addMeshIoFuncBase(m_api.get(), ".abc", reader);
    reader->removeReference();
    // No such file is written: the fake reader is chosen by the pattern and only records the path.
    m_api->loadScene("scene.abc");
    EXPECT_EQ(reader->m_paths, std::vector<std::string>{"scene.abc"});
}

TEST_F(MeshFiles, CreateMeshFromAFile)
{
    // The first group is one quad and the second one triangle. One element in the result therefore
    // means that the groups were not merged and the quad was not split.
    miWrite(file("box.obj"), "v 0 0 0\nv 10 0 0\nv 10 4 1\nv 0 4 1\ng first\nf 1 2 3 4\ng second\nf 1 2 3\n");
    // The copy makes the upper-case name exist, so its failure below comes from the pattern and
    // not from a missing file.
    std::filesystem::copy_file(file("box.obj"), file("BOX.OBJ"));
    Node* node = m_api->createMesh("box", file("box.obj").c_str(), 2.f);
    tarneltest::expectError(0);
    auto* mesh = dynamic_cast<PolygonMesh*>(node);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->getName(), "box");
    EXPECT_EQ(mesh->getNElements(), 1); // the first shape of the file
    // Either group spans x 0..10, y 0..4, z 0..1: fitted into 2 around the origin.
    float4 lo = mesh->m_vtx[0], hi = mesh->m_vtx[0];
    // The longest side is 10, so the scale is 2 / 10 = 0.2. Half sizes of 5, 2 and 0.5 become 1,
    // 0.4 and 0.1.
    for (const float4& p : mesh->m_vtx)
    {
        lo = min(lo, p);
        hi = max(hi, p);
    }
    TarnelTest::expectNear(lo, {-1.f, -0.4f, -0.1f, 0.f});
    TarnelTest::expectNear(hi, {1.f, 0.4f, 0.1f, 0.f});
    // createMesh() leaves the caller with a reference to release.
    Api::removeReference(node);

    // Code 3 is a file that cannot be found although a reader matches its name; code 1 is a name
    // without a reader.
    const struct
    {
        std::string path;
        int code;
    } failures[] = {{file("missing.obj").string(), 3}, {file("BOX.OBJ").string(), 1}, {"box.fbx", 1}};
    for (const auto& f : failures)
    {
        EXPECT_EQ(m_api->createMesh("m", f.path.c_str(), 1.f), nullptr) << f.path;
        tarneltest::expectError(f.code);
    }
}

TEST_F(MeshFiles, MaterialsAndTexturesComeFromTheObjFolder)
{
    tarneltest::TempDir other;
    miWritePng(file("tex.png"));
    miWritePng(file("only_here.png"));
    miWrite(file("scene.mtl"), "newmtl red\nKd 1 0 0\nmap_Kd tex.png\nnewmtl green\nKd 0 1 0\nmap_Kd tex.png\n");
    // Group b changes material halfway, and its second material is not in the library. Each change
    // starts a new mesh, so the three faces become meshes a, b and b.
    miWrite(file("scene.obj"), "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                               "g a\nusemtl red\nf 1 2 3\ng b\nusemtl green\nf 1 3 4\nusemtl none\nf 2 3 4\n");
    miWrite(other.path() / "other.mtl", "newmtl blue\nKd 0 0 1\nmap_Kd only_here.png\n");
    miWrite(other.path() / "other.obj", "mtllib other.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl blue\nf 1 2 3\n");

    NodeRef<Scene> scene = loadingScene();
    ASSERT_EQ(MeshIo::getInstance()->load(file("scene.obj").c_str(), m_api.get(), scene.get(), 0.f, ~0u), 0);
    TextureSystemBase* textures = scene->getTextureSystem();
    MaterialSystemBase* materials = scene->getMaterialSystem();
    // Two materials name the texture; it is loaded once.
    ASSERT_NE(textures->indexOf("tex.png"), 0xFFFFFFFFu);
    EXPECT_EQ(textures->getSize(), 1u);
    ASSERT_NE(materials->query("red"), nullptr);
    ASSERT_NE(materials->query("green"), nullptr);

    const std::vector<PolygonMesh*> made = meshes(*scene);
    ASSERT_EQ(made.size(), 3u);
    std::vector<std::string> names;
    for (PolygonMesh* mesh : made)
        names.push_back(mesh->getName());
    // Sorted so that the test does not depend on the order of the shapes.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "b"}));

    // The folder served that file only: it is not a search path afterwards,
    // and a file elsewhere does not find textures in it.
    EXPECT_FALSE(miSearched(m_dir.path()));
    ASSERT_EQ(MeshIo::getInstance()->load((other.path() / "other.obj").c_str(), m_api.get(), scene.get(), 0.f, ~0u),
              0);
    EXPECT_NE(materials->query("blue"), nullptr);
    // The file lies in the first folder, not beside other.obj. The material is still created, but
    // no texture is added.
    EXPECT_EQ(textures->indexOf("only_here.png"), 0xFFFFFFFFu);
    EXPECT_EQ(textures->getSize(), 1u);
    // A second load adds to the scene: 3 + 1 meshes.
    EXPECT_EQ(meshes(*scene).size(), 4u);

    // Through the interface: the meshes join the current scene.
    m_api->createMeshWithMaterial("unused", file("scene.obj").c_str(), 1.f);
    tarneltest::expectError(0);
    auto* current = dynamic_cast<Scene*>(m_scene);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(meshes(*current).size(), 3u);
    m_api->loadScene((other.path() / "other.obj").c_str());
    // loadScene() also adds to the current scene and keeps the three meshes already there.
    EXPECT_EQ(meshes(*current).size(), 4u);
}

TEST_F(MeshFiles, LongNamesInFilesAreSafe)
{
    const std::string longName(3000, 'x');
    miWrite(file("long.mtl"), "newmtl " + longName + "\nmap_Kd " + longName + ".png\nmap_d " + longName + "\n");
    // The second mtllib names a library that was never written; the load must still return 0.
    miWrite(file("long.obj"), "mtllib long.mtl\nmtllib " + longName + ".mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                              "usemtl " + longName + "\ng " + longName + "\nf 1 2 3\nt creasemethod 0/0/1 " +
                              longName + "\n");
    NodeRef<Scene> scene = loadingScene();
    ASSERT_EQ(MeshIo::getInstance()->load(file("long.obj").c_str(), m_api.get(), scene.get(), 0.f, ~0u), 0);
    const std::vector<PolygonMesh*> made = meshes(*scene);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_LT(std::strlen(made[0]->getName()), 256u); // the node name rule replaced it
    // The overlong crease argument is not taken over.
    EXPECT_EQ(made[0]->getCreaseMethod(), "normal");
}

TEST_F(MeshFiles, FilesOfOtherExporters)
{
    const struct
    {
        const char* file;
        std::vector<std::pair<std::string, int>> meshes; // name, faces
        std::vector<const char*> materials;
        size_t positions; // of all meshes together
        bool normals;
    } cases[] = {
        {"object_style.obj", {{"", 6}, {"", 1}}, {"Red", "Checker"}, 12, true},
        {"group_style.obj", {{"Box01", 12}, {"Box02", 4}}, {"wire_box", "glass"}, 16, false},
        {"relative_style.obj", {{"strip", 4}}, {}, 10, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The shapes start empty for each case; the material system is still the one of m_api.
        NodeRef<Scene> scene = loadingScene();
        const std::string path = std::string(MESHIO_FIXTURES) + "/" + c.file;
        ASSERT_EQ(MeshIo::getInstance()->load(path.c_str(), m_api.get(), scene.get(), 0.f, ~0u), 0);
        std::vector<std::pair<std::string, int>> got;
        size_t positions = 0;
        for (PolygonMesh* mesh : meshes(*scene))
        {
            got.emplace_back(mesh->getName(), mesh->getNElements());
            // Summed over the meshes, so a vertex used by two meshes counts in both.
            positions += mesh->m_vtx.getSize();
            // Without normals in the file, each face has its own, made
            // when the mesh was finished.
            if (c.normals)
                EXPECT_GT(mesh->m_n.getSize(), 0u);
            else
                EXPECT_EQ(mesh->m_n.getSize(), size_t(mesh->getNElements()));
        }
        // Both lists are sorted, so order is ignored while repeated entries still count.
        std::sort(got.begin(), got.end());
        auto expected = c.meshes;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(positions, c.positions);
        for (const char* name : c.materials)
            EXPECT_NE(scene->getMaterialSystem()->query(name), nullptr) << name;
    }
}
