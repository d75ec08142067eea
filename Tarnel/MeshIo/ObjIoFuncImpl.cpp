/*
 * Parses a material library into a scene and turns finished mesh arrays into an engine mesh node.
 * parseMtlFile opens the stream and hands it to MtlReader together with a target object, which
 * MtlReader calls back to look up or create textures and to store materials. Textures and
 * materials land in the scene's own systems, so both must exist before reading starts. createMesh
 * is independent of that path and touches no scene.
 */
#include "MeshIo/ObjIoFuncImpl.h"

#include <climits>
#include <cstdio>
#include <memory>

#include <Base/LogWriter.h>
#include <HostFile.h>
#include <Util/PathManager.h>

#include "EngineBase/ApiCalls.h"
#include "Material/MaterialSystemBase.h"
#include "MeshIo/MtlReader.h"
#include "MeshIo/ObjMeshBuilder.h"
#include "Scene/Scene.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

namespace Tarnel
{
namespace
{
constexpr uint32_t kNotFound = 0xFFFFFFFFu;

bool opens(const std::string& path)
{
    return HostFile(path).IsOpen();
}

// The file a texture name stands for: the name itself when the search paths
// find it, else the name in the library's folder when that file exists.
// Either way the interface resolves the returned text through the search
// paths, whose first entry takes names as given.
std::string textureFile(const std::string& name, const std::string& folder)
{
    char found[PathManager::kPathSize];
    // The resolved path in `found` is dropped: only whether the lookup succeeded matters, since
    // the plain name is what gets returned. An empty folder leaves no second place to try, so the
    // lookup is skipped.
    if (folder.empty() || PathManager::getInstance()->getFullPath(name.c_str(), found, sizeof found))
        return name;
    const std::string local = folder + name;
    // The length must stay below kPathSize to leave room for the terminating zero in a path buffer
    // of that size.
    return local.size() < PathManager::kPathSize && opens(local) ? local : name;
}

class MaterialLibraryTarget : public MtlReaderTarget
{
public:
    MaterialLibraryTarget(Api& api, Scene& scene, const std::string& folder)
        : m_api(api), m_scene(scene), m_folder(folder)
    {
    }

    const TextureBase* findTexture(const std::string& name, bool load) override
    {
        TextureSystemBase* textures = m_scene.getTextureSystem();
        // A name the texture system already knows is answered from there, so a texture shared by
        // several materials is not created again. With `load` false nothing is created, and the
        // query result is returned as it comes.
        if (!load || textures->indexOf(name.c_str()) != kNotFound)
            return textures->query(name.c_str());
        Node* node = ApiCalls::createTexture(m_api, name.c_str(), textureFile(name, m_folder).c_str(), 0, 0, 4);
        if (!node)
            return nullptr; // the interface's error record tells why
        ApiCalls::addToScene(m_api, &m_scene, node);
        ApiCalls::removeReference(node); // the scene's texture system holds it
        return dynamic_cast<const TextureBase*>(node);
    }

    void addMaterial(Material& material) override
    {
        m_scene.getMaterialSystem()->pushBack(&material, m_scene.getTextureSystem());
    }

private:
    Api& m_api;
    Scene& m_scene;
    // Held by reference: the string must outlive this object. parseMtlFile keeps to this by using
    // the target only within its own call.
    const std::string& m_folder;
};

template <class T>
const float* floats(const std::vector<T>& v)
{
    // front() on an empty vector is undefined, so an empty list becomes a null pointer, which
    // createMesh passes along with a count of 0.
    return v.empty() ? nullptr : &v.front().x;
}

const int* ints(const std::vector<int32_t>& v)
{
    return v.empty() ? nullptr : v.data();
}
} // namespace

void ObjIoFuncImpl::parseMtlFile(const char* path, Api* api, Scene* scene, const std::string& folder)
{
    if (!path || !api || !scene || !scene->getTextureSystem() || !scene->getMaterialSystem())
        return;
    // From here the unique_ptr owns the stream and closes it on each way out; its deleter does not
    // run for a null stream.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(HostFile(path).ReleaseToStream(), &std::fclose);
    if (!file)
    {
        LogWriter::getInstance().print(LOG_IO, "%s file not found\n", path);
        return;
    }
    MaterialLibraryTarget target(*api, *scene, folder);
    MtlReader(target).read(file.get());
}

Node* ObjIoFuncImpl::createMesh(Api& api, const ObjMeshArrays& m)
{
    constexpr size_t kMax = INT_MAX;
    // The interface takes counts as int. Checking before the casts below keeps a larger list from
    // turning into a negative or truncated count.
    if (m.positions.size() > kMax || m.normals.size() > kMax || m.uvs.size() > kMax || m.corners.size() > kMax)
        return nullptr;
    const int stride = sizeof(int32_t);
    return ApiCalls::createMesh(api, "", floats(m.positions), static_cast<int>(m.positions.size()), sizeof(float4),
                                floats(m.normals), static_cast<int>(m.normals.size()), sizeof(float4), floats(m.uvs),
                                static_cast<int>(m.uvs.size()), sizeof(float2), ints(m.positionIndices), stride,
                                ints(m.normalIndices), stride, ints(m.uvIndices), stride, nullptr, 0,
                                ints(m.corners), static_cast<int>(m.corners.size()), nullptr, 2);
}
} // namespace Tarnel
