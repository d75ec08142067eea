// The render mesh of a polygon mesh: which mesh the worlds render in its
// place, derived once and cached on the source, refreshed on every hand-out.
#include "Shape/MeshDisplacement.h"
#include "Shape/OsdUtils.h"
#include "Shape/PolygonMesh.h"

#include <algorithm>

namespace Tarnel
{
const ShapeBase* PolygonMesh::getRenderMesh(const MaterialSystemBase* materials, const TextureSystemBase* textures,
                                            const DataBufferManager* buffers) const
{
    // The shape interface hands render meshes out of const shapes; the cache
    // and the derived data are this mesh's own, and only the job preparing
    // this mesh touches them.
    return const_cast<PolygonMesh*>(this)->prepareRenderMesh(materials, textures, buffers);
}

PolygonMesh* PolygonMesh::deriveRenderMesh()
{
    const RenderMeshState& state = *m_renderMeshState;
    PolygonMesh* derived = nullptr;
    bool subdivided = false;
    if (state.m_pixelArea != 0.f)
    {
        OsdUtils::setupCrease(this);
        derived = OsdUtils::subdivideAdaptive(this, state.m_cameraPos, state.m_pixelArea, state.m_subdivisionFactor);
        subdivided = true;
    }
    else if (m_subdiv != 0)
    {
        OsdUtils::setupCrease(this);
        // Levels past the deepest one are that level (no wrap to a negative int).
        const unsigned level = std::min<unsigned>(m_subdiv, OsdUtils::kMaxUniformLevel);
        derived = OsdUtils::subdivideUniform(this, static_cast<int>(level));
        subdivided = true;
    }
    if (derived) return derived;
    // Subdivision that gives nothing leaves an undivided copy; displacement
    // always works on a copy so that the source's vertices never move.
    if (subdivided || state.m_displacementShader) return copy();
    return this;
}

PolygonMesh* PolygonMesh::prepareRenderMesh(const MaterialSystemBase* materials, const TextureSystemBase* textures,
                                            const DataBufferManager* buffers)
{
    if (!m_renderMesh) m_renderMesh = deriveRenderMesh();
    PolygonMesh& r = *m_renderMesh;

    if (!r.m_renderMeshState->m_processed)
    {
        try
        {
            MeshDisplacement::apply(r, *this, materials, textures, buffers);
        }
        catch (...)
        {
            // A displacement that failed half way has moved some vertices:
            // the next call derives the mesh afresh instead of displacing
            // those again.
            clearRenderMesh();
            throw;
        }
        r.m_renderMeshState->m_processed = true;
    }

    if (&r != this)
    {
        ShapeBase::copy(&r);
        r.m_sortedIdx = m_sortedIdx;
    }
    // The local box now; the face boxes only once something reads them.
    r.finishAndDeferAabbs();
    r.compile();
    return &r;
}
} // namespace Tarnel
