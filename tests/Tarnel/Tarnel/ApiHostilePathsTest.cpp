// The engine interface's calls that read a host path (meshes and scenes from
// OBJ files, textures from image files, serialized scenes) given paths that
// are no readable regular file: each fails as for a missing file, at once.
#include <functional>
#include <string>

#include "ApiTestSupport.h"
#include "HostilePaths.h"
#include "Scene/Scene.h"

namespace
{
using HostilePaths::Row;
using ApiHostilePaths = tarneltest::ApiCpuFixture;

TEST_F(ApiHostilePaths, EveryPathTakingCallFailsAsForAMissingFile)
{
    struct Entry
    {
        const char* name;
        const char* extension;
        std::function<bool(const char* path)> call; // true when something was made
    };
    const Entry entries[] = {
        {"createMesh", ".obj", [&](const char* path) { return m_api->createMesh("m", path, 1.0f) != nullptr; }},
        {"createMeshWithMaterial", ".obj",
         [&](const char* path) {
             m_api->createMeshWithMaterial("m", path, 1.0f);
             return false;
         }},
        {"loadScene", ".obj",
         [&](const char* path) {
             m_api->loadScene(path);
             return false;
         }},
        {"createTexture", ".png",
         [&](const char* path) { return m_api->createTexture("t", path, 4, 4, 4) != nullptr; }},
        {"createTexture (IES)", ".ies",
         [&](const char* path) { return m_api->createTexture("t", path, 4, 4, 4) != nullptr; }},
        {"deserialize", ".bin",
         [&](const char* path) {
             m_api->deserialize(path, m_context);
             return false;
         }},
    };
    HostilePaths::Folder folder;
    for (const Entry& entry : entries)
    {
        EXPECT_FALSE(entry.call(folder.Missing(entry.extension).c_str())) << entry.name;
        const int missing = Tarnel::Api::getError();
        for (const Row& row : folder.Rows(entry.extension))
        {
            EXPECT_FALSE(entry.call(row.path.c_str())) << entry.name << ", " << row.what;
            EXPECT_EQ(Tarnel::Api::getError(), missing) << entry.name << ", " << row.what;
        }
    }
    // Nothing was added to the scene on the way.
    EXPECT_TRUE(dynamic_cast<Tarnel::Scene*>(m_scene)->getShapes().empty());
}
} // namespace
