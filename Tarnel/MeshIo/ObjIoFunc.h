#pragma once

// The OBJ reader of the mesh reader registry: reads a Wavefront OBJ file and
// the material libraries it names into a scene, creating meshes, materials
// and textures through the engine interface.
#include <Base/Allocator.h>

#include "MeshIo/MeshIoFuncBase.h"

namespace Tarnel
{
class ObjIoFunc : public MeshIoFuncBase
{
public:
    TN_DECLARE_ALLOCATOR(ObjIoFunc)

    // 0 after reading the file, 1 when ".obj" does not occur in the path, 3
    // when the file does not open. `flags` is not used.
    int load(const char* path, Api* api, Scene* scene, float scale, unsigned flags) const override;

    // Reads a material library into the scene's material system; its
    // textures are looked for through the search paths, then in the
    // library's own folder.
    static void loadMtl(const char* path, Api* api, Scene* scene);

    // Start a new mesh at every group statement and material change.
    static bool s_splitMesh;
};
} // namespace Tarnel
