#pragma once

// The engine side of OBJ and MTL reading: meshes, materials and textures
// made through the interface in the target scene.
#include <string>

namespace Tarnel
{
class Api;
class Node;
class Scene;
struct ObjMeshArrays;

struct ObjIoFuncImpl
{
    // Reads the library at `path` (opened as given) into the scene; nothing
    // unless the scene has a texture and a material system. A texture file is
    // looked for through the search paths, then in `folder` (a directory
    // prefix ending in its separator, or empty) -- and nowhere else: the
    // folder is not added to the process-wide search paths.
    static void parseMtlFile(const char* path, Api* api, Scene* scene, const std::string& folder);

    // Creates an unnamed mesh from the arrays; null when the interface
    // refuses it.
    static Node* createMesh(Api& api, const ObjMeshArrays& mesh);
};
} // namespace Tarnel
