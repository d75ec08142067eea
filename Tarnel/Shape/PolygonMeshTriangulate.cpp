// Splitting the quads of a polygon mesh into triangles.
#include "Shape/InstancedShape.h"
#include "Shape/PolygonMesh.h"

#include <new>
#include <vector>

namespace Tarnel
{
namespace
{
// Triangle of corners (a, b, c) of a face, with no material slot or light.
FullFace cornerTriangle(const FullFace& q, int a, int b, int c)
{
    FullFace t;
    const int corners[3] = {a, b, c};
    for (int j = 0; j < 4; ++j) t.m_v[j] = t.m_n[j] = t.m_t[j] = t.m_t1[j] = Face::kNone;
    for (int j = 0; j < 3; ++j)
    {
        t.m_v[j] = q.m_v[corners[j]];
        t.m_n[j] = q.m_n[corners[j]];
        t.m_t[j] = q.m_t[corners[j]];
        t.m_t1[j] = q.m_t1[corners[j]];
    }
    t.m_v[3] = t.m_v[2];
    t.m_m = 0;
    t.m_type = FACE_TRIANGLE;
    t.m_lightIdx = -1;
    t.m_padding = 0;
    return t;
}
} // namespace

void PolygonMesh::triangulate(Array<ShapeBase*>& instances)
{
    bool anyOther = false;
    for (const Face& f : m_faces) anyOther = anyOther || f.m_type != FACE_TRIANGLE;
    if (!anyOther) return;

    const bool perFace = hasPerFaceMaterial();
    Array<FullFace, 0> oldFaces;
    try
    {
        oldFaces = getFullFaces();
    }
    catch (const std::bad_alloc&)
    {
        return; // no room for the copies: the mesh stays as it was
    }
    const Array<const void*, 0> oldMaterials = m_materials;
    if (oldMaterials.getSize() != m_materials.getSize()) return;
    Array<FullFace, 0> faces;
    if (perFace) m_materials.clear();
    std::vector<InstancedShape*> shown;
    for (ShapeBase* s : instances)
        if (auto* instance = dynamic_cast<InstancedShape*>(s)) shown.push_back(instance);
    std::vector<std::vector<const void*>> instanceMaterials(shown.size());
    // Out of memory on the way, the mesh keeps its faces and materials.
    const auto keepOld = [&] {
        m_materials = oldMaterials;
        setFullFaces(oldFaces.getPtr(), oldFaces.getSize());
    };

    bool stored = true;
    for (uint64_t j = 0; j < oldFaces.getSize(); ++j)
    {
        const FullFace& f = oldFaces[j];
        const int pieces = f.m_type == FACE_QUAD ? 2 : 1;
        if (f.m_type == FACE_QUAD)
        {
            stored = faces.pushBack(cornerTriangle(f, 0, 1, 2)) && stored;
            stored = faces.pushBack(cornerTriangle(f, 0, 2, 3)) && stored;
        }
        else
        {
            FullFace kept = f;
            if (kept.m_type == FACE_TRIANGLE) kept.m_v[3] = kept.m_v[2];
            stored = faces.pushBack(kept) && stored;
        }
        if (!perFace) continue;
        // An empty mesh list stays empty; a short one reads as null.
        if (!oldMaterials.isEmpty())
            for (int k = 0; k < pieces; ++k)
                stored = m_materials.pushBack(j < oldMaterials.getSize() ? oldMaterials[j] : nullptr) && stored;
        for (size_t s = 0; s < shown.size(); ++s)
            instanceMaterials[s].insert(instanceMaterials[s].end(), pieces,
                                        shown[s]->getMaterial(static_cast<int>(j)));
    }
    if (!stored || !setFullFaces(faces.getPtr(), faces.getSize()))
    {
        keepOld();
        return;
    }
    if (perFace)
        for (size_t s = 0; s < shown.size(); ++s) shown[s]->setAllMaterialFace(instanceMaterials[s]);

    m_renderMeshState->m_facesFinished = false;
    computeAabbsForElements();
    {
        std::lock_guard<std::mutex> lock(m_renderMeshState->m_accLock);
        m_renderMeshState->m_accStructure.reset();
        m_renderMeshState->m_accPending = false;
    }
}
} // namespace Tarnel
