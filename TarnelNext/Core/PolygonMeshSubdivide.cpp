// The subdivision hand-off of mesh compilation. Until the subdivision
// library is wired in here, every request takes the failed-subdivision path:
// compile logs it and compiles the mesh unsubdivided.
#include "Core/PolygonMesh.h"

namespace TarnelNext
{
PolygonMesh* subdivideMeshForCompile(PolygonMesh* /*mesh*/, int /*level*/)
{
    return nullptr;
}
} // namespace TarnelNext
