// The subdivision hand-off of mesh compilation: the mesh's creases from its
// crease weight, then uniform subdivision through OsdUtils. A null result
// takes the failed-subdivision path: compile logs it and compiles the mesh
// unsubdivided.
#include "Core/OsdUtils.h"
#include "Core/PolygonMesh.h"

#include <new>

namespace TarnelNext
{
PolygonMesh* subdivideMeshForCompile(PolygonMesh* mesh, int level)
{
    try
    {
        OsdUtils::setupCrease(mesh);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return OsdUtils::subdivideUniform(mesh, level);
}
} // namespace TarnelNext
