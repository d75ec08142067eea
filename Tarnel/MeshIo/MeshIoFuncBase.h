#pragma once

// A reader (and optionally writer) of one mesh file format, registered with
// the mesh reader registry (MeshIo) under a file-name pattern.
#include <Base/ReferencedObject.h>

namespace Tarnel
{
class Api;
class Scene;

class MeshIoFuncBase : public ReferencedObject
{
public:
    ~MeshIoFuncBase() override = default;

    // Reads the file into the scene, creating its objects through the
    // interface. `scale` > 0 fits each created mesh into a box of that size.
    // Returns 0 on success, 1 when the reader does not take the path, 3 when
    // the file does not open.
    virtual int load(const char* path, Api* api, Scene* scene, float scale, unsigned flags) const = 0;

    // Writes the scene; 1 (not supported) unless a reader overrides it.
    virtual int save(const char* /*path*/, const Scene* /*scene*/, int /*option*/, const Scene* /*other*/) const
    {
        return 1;
    }
};
} // namespace Tarnel
