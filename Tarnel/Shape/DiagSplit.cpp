/*
 * Builds the limit surface once, in the constructor, and then answers point queries on it by face
 * and (s, t). initMeshData refines the mesh, fills the position and uv arrays in the index order
 * the patch table expects, and creates the patch map last. evalVertex calls evalVertexOsd, which
 * finds the patch and sums weighted control points, or hands over to evalVertexLinear when there
 * is no patch. The queries only read the tables, so the mesh has to stay as it was at
 * construction.
 */
#include "Shape/DiagSplit.h"

#include "Shape/OsdUtils.h"
#include "Shape/PolygonMesh.h"

#include <opensubdiv/far/patchTableFactory.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/stencilTable.h>

#include <cstring>
#include <new>

namespace Tarnel
{
namespace
{
using namespace OpenSubdiv;

void allocateZeroed(DiagSplit::ValueArray& a, uint64_t n)
{
    // A failed allocation throws, which ends the construction of the tessellator rather than
    // leaving it with short arrays.
    if (!a.setSize(n, false)) throw std::bad_alloc();
    std::memset(static_cast<void*>(a.getPtr()), 0, n * sizeof(OsdVertex));
}

// Bilinear blend over the face's corners in the (s, t) convention.
template <typename T>
T blend(const T& c0, const T& c1, const T& c2, const T& c3, float s, float t)
{
    return (c0 * (1.f - s) + c1 * s) * (1.f - t) + (c2 * s + c3 * (1.f - s)) * t;
}
} // namespace

DiagSplit::DiagSplit(const PolygonMesh* mesh) : m_mesh(mesh) { initMeshData(); }

DiagSplit::~DiagSplit() = default;

void DiagSplit::initMeshData()
{
    // Needed only during setup; the queries work from the patch table, the patch map and the two
    // value arrays.
    std::unique_ptr<Far::TopologyRefiner> refiner(
        OsdUtils::createTopologyRefiner(m_mesh, OsdUtils::SCHEME_CATMARK));
    if (!refiner) return; // not describable: every face evaluates bilinearly
    m_hasFVar = refiner->GetNumFVarChannels() > 0;

    // Irregular features are isolated down to level 2. The secondary level of 15 lies above that,
    // so it sets no earlier stop for the smooth ones.
    Far::TopologyRefiner::AdaptiveOptions adaptive(2);
    adaptive.secondaryLevel = 15;
    adaptive.useSingleCreasePatch = false;
    adaptive.useInfSharpPatch = false;
    adaptive.considerFVarChannels = m_hasFVar;
    refiner->RefineAdaptive(adaptive);

    Far::PatchTableFactory::Options options(10);
    options.SetEndCapType(Far::PatchTableFactory::Options::ENDCAP_GREGORY_BASIS);
    options.shareEndCapPatchPoints = true;
    // The options keep only the address of this index, so it must stay alive until Create has
    // returned.
    const int channel0 = 0;
    options.generateFVarTables = m_hasFVar;
    options.numFVarChannels = m_hasFVar ? 1 : 0;
    options.fvarChannelIndices = m_hasFVar ? &channel0 : nullptr;
    // Uv patches are then not reduced to linear ones and can have as many control points as
    // position patches, which is why evalVertexOsd sizes their weights alike.
    options.generateFVarLegacyLinearPatches = false;
    options.useSingleCreasePatch = false;
    options.useInfSharpPatch = false;
    options.triangulateQuads = false;
    options.generateAllLevels = true;
    m_patchTable.reset(Far::PatchTableFactory::Create(*refiner, options));

    Far::PrimvarRefiner primvar(*refiner);
    const int maxLevel = refiner->GetMaxLevel();

    // Positions: base, refined levels, local points.
    const int nRefined = refiner->GetNumVerticesTotal();
    // One array holds all levels back to back, then the local points, because patch vertex indices
    // count through them in that order.
    allocateZeroed(m_vertices, uint64_t(nRefined) + m_patchTable->GetNumLocalPoints());
    const float4* vtx = m_mesh->getVtxPtr();
    for (int i = 0; i < m_mesh->getNVtx(); ++i) m_vertices[i] = {vtx[i].x, vtx[i].y, vtx[i].z};
    OsdVertex* src = m_vertices.getPtr();
    for (int l = 1; l <= maxLevel; ++l)
    {
        // Each level starts where the one before ends and is interpolated from it: with 8 base and
        // 26 level-1 vertices, level 1 starts at index 8 and level 2 at 34.
        OsdVertex* dst = src + refiner->GetLevel(l - 1).GetNumVertices();
        primvar.Interpolate(l, src, dst);
        src = dst;
    }
    // Local points are combinations of the refined vertices, so this has to follow the last level;
    // they are written right behind those vertices.
    if (const Far::StencilTableReal<float>* st = m_patchTable->GetLocalPointStencilTable<float>())
        st->UpdateValues(m_vertices.getPtr(), m_vertices.getPtr() + nRefined);

    // Channel-0 uvs: base entries, refined levels, local points.
    if (m_hasFVar)
    {
        // Same layout as the positions but with its own counts, since a vertex on a uv seam has
        // several uv values.
        const int nFVar = refiner->GetNumFVarValuesTotal(0);
        allocateZeroed(m_fvarValues, uint64_t(nFVar) + m_patchTable->GetNumLocalPointsFaceVarying(0));
        const half4* uv = m_mesh->getUvPtr(0);
        for (int i = 0; i < m_mesh->getNUv(0); ++i) m_fvarValues[i] = {float(uv[i].x), float(uv[i].y), 0.f};
        OsdVertex* fsrc = m_fvarValues.getPtr();
        for (int l = 1; l <= maxLevel; ++l)
        {
            OsdVertex* dst = fsrc + refiner->GetLevel(l - 1).GetNumFVarValues(0);
            primvar.InterpolateFaceVarying(l, fsrc, dst, 0);
            fsrc = dst;
        }
        if (const Far::StencilTableReal<float>* st =
                m_patchTable->GetLocalPointFaceVaryingStencilTable<float>(0))
            st->UpdateValues(m_fvarValues.getPtr(), m_fvarValues.getPtr() + nFVar);
    }
    m_patchMap = std::make_unique<Far::PatchMap>(*m_patchTable);
}

float4 DiagSplit::evalVertexLinear(int face, const float2& st, float3* uv, float4* normal) const
{
    if (face < 0 || face >= m_mesh->getNElements())
    {
        // Not a face of the mesh: no data.
        if (uv) *uv = {0.f, 0.f, 0.f};
        if (normal) *normal = {0.f, 0.f, 0.f, 0.f};
        return {0.f, 0.f, 0.f, 0.f};
    }
    // Corners run around the face, so on the side t = 1 the blend goes from corner 3 to corner 2
    // as s grows. At (0.25, 0.5) the weights of corners 0 to 3 are 0.375, 0.125, 0.125 and 0.375.
    const float s = st.x, t = st.y;
    float4 p[4];
    m_mesh->getVtx4(face, p[0], p[1], p[2], p[3]);
    // The blended normal is not rescaled to unit length.
    if (normal)
    {
        // All four halves of each corner's normal entry; none reads 0.
        const Face& f = *static_cast<const Face*>(m_mesh->getElement(face));
        const half4* normals = m_mesh->getNormalPtr();
        float4 n[4];
        for (int j = 0; j < 4; ++j)
        {
            const int k = f.m_n[j];
            n[j] = k >= 0 && k < m_mesh->getNNormal()
                       ? float4{float(normals[k].x), float(normals[k].y), float(normals[k].z),
                                float(normals[k].w)}
                       : float4{0.f, 0.f, 0.f, 0.f};
        }
        *normal = blend(n[0], n[1], n[2], n[3], s, t);
    }
    if (uv)
    {
        float3 u[4];
        m_mesh->getUv4(face, u[0], u[1], u[2], u[3]);
        *uv = blend(u[0], u[1], u[2], u[3], s, t);
    }
    return blend(p[0], p[1], p[2], p[3], s, t);
}

float4 DiagSplit::evalVertexOsd(int face, const float2& st, float3* uv, float4* normal) const
{
    // The patch map looks faces up by ptex index, which equals the mesh's face index as long as
    // all faces are quads.
    const Far::PatchTable::PatchHandle* handle =
        m_patchMap && face >= 0 && face < m_mesh->getNElements()
            ? m_patchMap->FindPatch(face, st.x, st.y)
            : nullptr;
    // Also takes face indices outside the mesh, for which the bilinear path returns zeros.
    if (!handle) return evalVertexLinear(face, st, uv, normal);

    // Gregory basis patches have 20 control points, the most of any patch.
    float wP[20], wDs[20], wDt[20];
    m_patchTable->EvaluateBasis(*handle, st.x, st.y, wP, wDs, wDt);
    const Far::ConstIndexArray cvs = m_patchTable->GetPatchVertices(*handle);
    OsdVertex p, ds, dt;
    for (int i = 0; i < cvs.size(); ++i)
    {
        // The index may name a base vertex, a refined vertex or a local point; the shared array
        // serves all three.
        const OsdVertex& v = m_vertices[cvs[i]];
        p.AddWithWeight(v, wP[i]);
        ds.AddWithWeight(v, wDs[i]);
        dt.AddWithWeight(v, wDt[i]);
    }
    // Derived from the two surface tangents; the mesh's stored normals are read only on the
    // bilinear path.
    if (normal)
    {
        *normal = limitNormal(ds, dt);
    }
    if (uv)
    {
        *uv = {0.f, 0.f, 0.f};
        // Without uvs the result stays at the zeros just set.
        if (m_hasFVar)
        {
            float wU[20];
            // The position's patch handle also selects the uv patch, which has its own weights and
            // control values. Derivatives are not needed, hence the null outputs.
            m_patchTable->EvaluateBasisFaceVarying(*handle, st.x, st.y, wU, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, 0);
            const Far::ConstIndexArray values = m_patchTable->GetPatchFVarValues(*handle, 0);
            OsdVertex u;
            for (int i = 0; i < values.size(); ++i) u.AddWithWeight(m_fvarValues[values[i]], wU[i]);
            *uv = {u.x, u.y, 0.f};
        }
    }
    return {p.x, p.y, p.z, 0.f};
}

float4 DiagSplit::evalVertex(int face, const float2& st, float3* uv, float4* normal,
                             bool toWorld) const
{
    const float4 p = evalVertexOsd(face, st, uv, normal);
    // Only the position is transformed; the normal stays in object space.
    return toWorld ? m_mesh->transform(p) : p;
}
} // namespace Tarnel
