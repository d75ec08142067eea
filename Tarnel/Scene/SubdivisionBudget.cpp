#include "Scene/SubdivisionBudget.h"

#include <algorithm>

#include "Base/Error.h"
#include "Scene/Scene.h"
#include "Shape/OsdUtils.h"
#include "Shape/PolygonMesh.h"
#include "Shape/RenderMeshState.h"

namespace Tarnel
{
uint64_t uniformSubdivisionFaces(const PolygonMesh& mesh)
{
    // A mesh with screen-space parameters is tessellated adaptively instead.
    if (mesh.getSubdiv() == 0 || mesh.m_renderMeshState->m_pixelArea != 0.f)
        return 0;
    const unsigned level = std::min<unsigned>(mesh.getSubdiv(), OsdUtils::kMaxUniformLevel);
    return OsdUtils::uniformFaceCount(mesh, static_cast<int>(level));
}

void checkSubdivisionBudget(const Scene& scene, uint64_t budgetBytes)
{
    uint64_t bytes = 0;
    for (const ShapeBase* shape : scene.getShapes())
    {
        const auto* mesh = dynamic_cast<const PolygonMesh*>(shape);
        if (!mesh)
            continue;
        const uint64_t faces = uniformSubdivisionFaces(*mesh);
        TN_ASSERT(faces <= OsdUtils::kMaxUniformFaces, "subdivision gives a mesh too many faces", 4);
        // Each step adds at most 2^24 faces of a few hundred bytes, and the
        // sum stops at the first step past the budget: no overflow.
        bytes += faces * OsdUtils::kBytesPerSubdividedFace;
        TN_ASSERT(bytes <= budgetBytes, "subdivision needs more memory than the scene's budget", 4);
    }
}
} // namespace Tarnel
