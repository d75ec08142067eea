/*
 * Loads an OBJ file into a scene. ObjIoFunc::load checks the path, opens the file and runs an
 * ObjReader over it; the reader calls back into SceneTarget, which reads material libraries, looks
 * up materials by name, creates meshes and copies subdivision data onto them. Library names are
 * resolved against the folder of the OBJ file. loadMtl reads a material library on its own,
 * without a mesh.
 */
#include "MeshIo/ObjIoFunc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <Base/LogWriter.h>
#include <HostFile.h>
#include <Util/PathManager.h>

#include "EngineBase/ApiCalls.h"
#include "Material/MaterialSystemBase.h"
#include "MeshIo/ObjIoFuncImpl.h"
#include "MeshIo/ObjReader.h"
#include "Scene/Scene.h"
#include "Shape/PolygonMesh.h"

namespace Tarnel
{
// Shared by all loads and handed to the ObjReader when a load starts.
bool ObjIoFunc::s_splitMesh = true;

namespace
{
// Longest material library path, terminator excluded.
constexpr size_t kMaxLibraryPath = 1023;
// Entries reserved per list: one per 512 bytes of file, at most this many.
constexpr size_t kMaxReserve = size_t{1} << 20;

struct FileClose
{
    // unique_ptr skips its deleter for a null pointer, so fclose is not reached when the open
    // failed.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

template <class T>
void assignArray(Array<T, 0>& to, const std::vector<T>& from)
{
    // The array must have its full size before the copy, which writes through begin() without
    // growing it; a failed resize throws instead.
    if (!to.setSize(from.size(), false))
        throw std::bad_alloc();
    std::copy(from.begin(), from.end(), to.begin());
}

// The reader's statements turned into engine objects of one scene.
class SceneTarget : public ObjReaderTarget
{
public:
    // Keeps references to the interface, the scene and the folder string, so all three must
    // outlive the target.
    SceneTarget(Api& api, Scene& scene, const std::string& folder, bool folderUsable)
        : m_api(api), m_scene(scene), m_folder(folder), m_folderUsable(folderUsable)
    {
    }

    void readMaterialLibrary(std::string_view fileName) override
    {
        const std::string path = m_folder + std::string(fileName);
        // An unusable folder arrives as an empty string, which would make the library name
        // relative to the working directory; the statement is refused instead, and the mesh is
        // read on without that library.
        if (!m_folderUsable || path.size() > kMaxLibraryPath)
        {
            LogWriter::getInstance().print(LOG_ERROR, "material library path too long (%.64s...)\n", path.c_str());
            return;
        }
        ObjIoFuncImpl::parseMtlFile(path.c_str(), &m_api, &m_scene, m_folder);
    }

    Node* findMaterial(const char* name) override
    {
        MaterialSystemBase* materials = m_scene.getMaterialSystem();
        // Null stands for a missing name, a scene without a material system and a failed query
        // alike; makeMesh then leaves the material unset.
        return name && materials ? materials->query(name) : nullptr;
    }

    Node* makeMesh(const ObjMeshArrays& arrays, Node* material, const std::string& name) override
    {
        Node* mesh = ObjIoFuncImpl::createMesh(m_api, arrays);
        if (!mesh)
            return nullptr;
        mesh->setName(name.c_str());
        // Setting no material would only record an error.
        if (material)
            ApiCalls::set(m_api, mesh, material);
        // The scene must take the mesh before the creating reference is released, or nothing would
        // hold it in between. The returned pointer is borrowed from the scene.
        m_scene.pushBack(mesh);
        ApiCalls::removeReference(mesh); // the scene holds the mesh now
        return mesh;
    }

    void setSubdivision(Node* node, const ObjSubdivision& s) override
    {
        // A null node or one that is not a polygon mesh gives null here and is skipped.
        auto* mesh = dynamic_cast<PolygonMesh*>(node);
        if (!mesh)
            return;
        // Edges and weights are replaced together, with the weights deciding for both; an empty
        // list leaves the mesh's own arrays untouched. The rules further down are written in every
        // case.
        if (!s.creaseWeights.empty())
        {
            assignArray(mesh->m_creaseVertexIndexPairs, s.creaseEdges);
            assignArray(mesh->m_creaseWeights, s.creaseWeights);
        }
        if (!s.cornerWeights.empty())
        {
            assignArray(mesh->m_cornerIndices, s.cornerVertices);
            assignArray(mesh->m_cornerWeights, s.cornerWeights);
        }
        if (!s.holeFaces.empty())
            assignArray(mesh->m_holeIndices, s.holeFaces);
        mesh->m_creaseMethod = s.creaseMethod;
        mesh->m_triangleSubdivisionRule = s.triangleRule;
        mesh->m_fvarLinearInterpolationRule = static_cast<unsigned>(s.faceVaryingInterpolation);
        mesh->setBoundaryInterpolation(s.boundaryInterpolation);
    }

private:
    Api& m_api;
    Scene& m_scene;
    const std::string& m_folder;
    bool m_folderUsable;
};

// The folder part of a path (up to and including its last slash); false
// when it does not fit a search path.
bool folderOf(const char* path, std::string& folder)
{
    // For "models/box.obj" the folder is "models/". When the buffer is too small the folder
    // becomes empty and the result tells the caller not to rely on it.
    char buffer[PathManager::kPathSize];
    const bool fits = PathManager::stripDirectoryName(path, "/", buffer, sizeof buffer);
    folder = fits ? buffer : "";
    return fits;
}
} // namespace

int ObjIoFunc::load(const char* path, Api* api, Scene* scene, float scale, unsigned) const
{
    // Checked here as well, whatever pattern the reader was registered under.
    if (!path || !std::strstr(path, ".obj"))
        return 1;
    std::string folder;
    const bool folderUsable = folderOf(path, folder);
    // Only a regular file is read: a FIFO or a device is refused as missing.
    File file(HostFile(path).ReleaseToStream());
    if (!file)
    {
        LogWriter::getInstance().print(LOG_ERROR, "Obj Not Found (%s)\n", path);
        return 3;
    }
    // Comes after the open, so a missing file reports 3 even without an interface or a scene; the
    // file closes itself on this return.
    if (!api || !scene)
        return 1;
    LogWriter::getInstance().print(LOG_IO, "Obj Loaded (%s)\n", path);
    SceneTarget target(*api, *scene, folder, folderUsable);
    ObjReader reader(target, scale, s_splitMesh);
    struct stat info;
    // Only a hint to cut down on regrowth: a 1 MiB file reserves 2048 entries and the cap is
    // reached at 512 MiB. If the size is unknown or zero, reading starts without a reserve.
    if (fstat(fileno(file.get()), &info) == 0 && info.st_size > 0)
        reader.reserve(std::min(static_cast<size_t>(info.st_size) / 512, kMaxReserve));
    reader.read(file.get());
    return 0;
}

void ObjIoFunc::loadMtl(const char* path, Api* api, Scene* scene)
{
    if (!path)
        return;
    std::string folder;
    folderOf(path, folder);
    // The folder passed on is that of the library itself, whereas readMaterialLibrary passes the
    // folder of the OBJ file.
    ObjIoFuncImpl::parseMtlFile(path, api, scene, folder);
}
} // namespace Tarnel
