#include "Shape/OsdUtils.h"

#include "Math/OsdBoundaryRule.h"
#include "Math/OsdVertex.h"
#include "Shape/PolygonMesh.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace Tarnel
{
namespace OsdUtils
{
namespace
{
using OpenSubdiv::Far::PrimvarRefiner;
using OpenSubdiv::Far::TopologyDescriptor;
using OpenSubdiv::Far::TopologyLevel;
using OpenSubdiv::Far::TopologyRefiner;
using OpenSubdiv::Far::TopologyRefinerFactory;
using OpenSubdiv::Sdc::Options;

template <typename T>
void resizeOrThrow(Array<T, 0>& a, uint64_t n)
{
    if (!a.setSize(n, false)) throw std::bad_alloc();
}

bool hasQuad(const PolygonMesh& mesh)
{
    for (uint64_t f = 0; f < mesh.m_faces.getSize(); ++f)
        if (mesh.m_faces[f].m_type == FACE_QUAD) return true;
    return false;
}

Options::FVarLinearInterpolation fvarRule(unsigned rule)
{
    static constexpr Options::FVarLinearInterpolation kRules[] = {
        Options::FVAR_LINEAR_NONE,        Options::FVAR_LINEAR_CORNERS_ONLY,
        Options::FVAR_LINEAR_CORNERS_PLUS1, Options::FVAR_LINEAR_CORNERS_PLUS2,
        Options::FVAR_LINEAR_BOUNDARIES,  Options::FVAR_LINEAR_ALL,
    };
    return kRules[std::min<unsigned>(rule, 5)];
}

// The last level's limit normal of every vertex: dPdu x dPdv normalised; a
// zero product stays zero.
void storeLimitNormals(const TopologyRefiner& refiner, const OsdVertex* lastLevel, int n,
                       Array<half4, 0>& normals)
{
    std::vector<OsdVertex> pos(n), du(n), dv(n);
    OsdVertex* dstPos = pos.data();
    OsdVertex* dstDu = du.data();
    OsdVertex* dstDv = dv.data();
    PrimvarRefiner(refiner).Limit(lastLevel, dstPos, dstDu, dstDv);
    resizeOrThrow(normals, static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const float4 nrm = limitNormal(du[i], dv[i]);
        normals[i] = make_half4(nrm.x, nrm.y, nrm.z, 0.f);
    }
}
bool inRange(int i, int n) { return i >= 0 && i < n; }

// OpenSubdiv trusts every tag: each crease pair, corner and hole must name
// an existing vertex or face, and each crease weight must have its pair.
bool tagsValid(const PolygonMesh& mesh)
{
    const int nVtx = mesh.getNVtx();
    if (mesh.m_creaseVertexIndexPairs.getSize() < mesh.m_creaseWeights.getSize() ||
        mesh.m_cornerIndices.getSize() < mesh.m_cornerWeights.getSize())
        return false;
    for (int i = 0; i < mesh.getNCreaseTags(); ++i)
        if (!inRange(mesh.m_creaseVertexIndexPairs[i].x, nVtx) ||
            !inRange(mesh.m_creaseVertexIndexPairs[i].y, nVtx))
            return false;
    for (int i = 0; i < mesh.getNCornerTags(); ++i)
        if (!inRange(mesh.m_cornerIndices[i], nVtx)) return false;
    for (int i = 0; i < mesh.getNHoleTags(); ++i)
        if (!inRange(mesh.m_holeIndices[i], mesh.getNElements())) return false;
    return true;
}
} // namespace

Options schemeOptions(const PolygonMesh& mesh, SubdivisionScheme scheme)
{
    Options options;
    options.SetVtxBoundaryInterpolation(osdBoundaryRule(mesh.getBoundaryInterpolation()));
    options.SetCreasingMethod(mesh.getCreaseMethod() == "chaikin" ? Options::CREASE_CHAIKIN
                                                                  : Options::CREASE_UNIFORM);
    options.SetFVarLinearInterpolation(fvarRule(mesh.getFVarLinearInterpolationRule()));
    const bool smooth =
        scheme == SCHEME_CATMARK && mesh.getTriangleSubdivisionRule() == "smooth";
    options.SetTriangleSubdivision(smooth ? Options::TRI_SUB_SMOOTH : Options::TRI_SUB_CATMARK);
    return options;
}

TopologyRefiner* createTopologyRefiner(const PolygonMesh* mesh, SubdivisionScheme scheme)
{
    const int nFaces = mesh->getNElements();
    const int nVtx = mesh->getNVtx();
    const int nUv = mesh->getNUv(0);
    std::vector<int> counts(static_cast<size_t>(nFaces));
    std::vector<OpenSubdiv::Far::Index> vtxIdx, uvIdx;
    vtxIdx.reserve(static_cast<size_t>(nFaces) * 4);
    uvIdx.reserve(static_cast<size_t>(nFaces) * 4);
    for (int f = 0; f < nFaces; ++f)
    {
        const Face& face = *static_cast<const Face*>(mesh->getElement(f));
        const int n = face.m_type == FACE_QUAD ? 4 : 3;
        counts[f] = n;
        for (int j = 0; j < n; ++j)
        {
            if (!inRange(face.m_v[j], nVtx)) return nullptr;
            vtxIdx.push_back(face.m_v[j]);
            // A corner without a uv ("no data") reads the first entry.
            uvIdx.push_back(face.m_t[j] >= 0 && face.m_t[j] < nUv ? face.m_t[j] : 0);
        }
    }

    if (!tagsValid(*mesh)) return nullptr;

    TopologyDescriptor desc;
    desc.numVertices = nVtx;
    desc.numFaces = nFaces;
    desc.numVertsPerFace = counts.data();
    desc.vertIndicesPerFace = vtxIdx.data();
    desc.isLeftHanded = mesh->isLeftHanded();
    if (mesh->getNCreaseTags() > 0 && mesh->getCreaseVertexIndexPairs() && mesh->getCreaseWeights())
    {
        desc.numCreases = mesh->getNCreaseTags();
        desc.creaseVertexIndexPairs = &mesh->getCreaseVertexIndexPairs()[0].x;
        desc.creaseWeights = mesh->getCreaseWeights();
    }
    if (mesh->getNCornerTags() > 0 && mesh->getCornerIndices() && mesh->getCornerWeights())
    {
        desc.numCorners = mesh->getNCornerTags();
        desc.cornerVertexIndices = mesh->getCornerIndices();
        desc.cornerWeights = mesh->getCornerWeights();
    }
    if (mesh->getNHoleTags() > 0 && mesh->getHoleIndices())
    {
        desc.numHoles = mesh->getNHoleTags();
        desc.holeIndices = mesh->getHoleIndices();
    }
    TopologyDescriptor::FVarChannel channel;
    if (nUv > 0)
    {
        channel.numValues = nUv;
        channel.valueIndices = uvIdx.data();
        desc.numFVarChannels = 1;
        desc.fvarChannels = &channel;
    }

    using Factory = TopologyRefinerFactory<TopologyDescriptor>;
    Factory::Options options(static_cast<OpenSubdiv::Sdc::SchemeType>(scheme),
                             schemeOptions(*mesh, scheme));
    options.validateFullTopology = false;
    return Factory::Create(desc, options);
}

void setupCrease(PolygonMesh* mesh)
{
    if (mesh->m_creaseWeight == 0.f)
    {
        mesh->m_creaseVertexIndexPairs.clear();
        mesh->m_creaseWeights.clear();
        return;
    }
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    edges.reserve(mesh->m_faces.getSize() * 4);
    for (uint64_t f = 0; f < mesh->m_faces.getSize(); ++f)
    {
        const Face& face = mesh->m_faces[f];
        const int n = face.m_type == FACE_TRIANGLE ? 3 : 4;
        for (int i = 1; i <= n; ++i)
        {
            const uint32_t a = static_cast<uint32_t>(face.m_v[i - 1]);
            const uint32_t b = static_cast<uint32_t>(face.m_v[i % n]);
            edges.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    resizeOrThrow(mesh->m_creaseVertexIndexPairs, edges.size());
    resizeOrThrow(mesh->m_creaseWeights, edges.size());
    for (size_t i = 0; i < edges.size(); ++i)
    {
        mesh->m_creaseVertexIndexPairs[i] = {static_cast<int>(edges[i].first),
                                             static_cast<int>(edges[i].second)};
        mesh->m_creaseWeights[i] = mesh->m_creaseWeight;
    }
}

void copyPlacement(const PolygonMesh& from, PolygonMesh* to)
{
    to->m_translation = from.m_translation;
    to->m_quaternion = from.m_quaternion;
    to->m_scale = from.m_scale;
    to->m_linearMotion = from.m_linearMotion;
    to->m_angularMotion = from.m_angularMotion;
    to->m_scaleMotion = from.m_scaleMotion;
    to->m_objectGroupId = from.m_objectGroupId;
}

uint64_t uniformFaceCount(const PolygonMesh& mesh, int level)
{
    uint64_t corners = 0;
    for (uint64_t f = 0; f < mesh.m_faces.getSize(); ++f)
        corners += mesh.m_faces[f].m_type == FACE_QUAD ? 4 : 3;
    // Loop splits a triangle in four already at level 1.
    const uint64_t first = hasQuad(mesh) ? corners : mesh.m_faces.getSize() * 4;
    const int shift = 2 * (std::max(level, 1) - 1);
    if (shift >= 64 || first > (UINT64_MAX >> shift)) return UINT64_MAX;
    return first << shift;
}

PolygonMesh* subdivideUniform(const PolygonMesh* mesh, int level)
{
    level = std::clamp(level, kMinUniformLevel, kMaxUniformLevel);
    if (uniformFaceCount(*mesh, level) > kMaxUniformFaces) return nullptr;
    auto out = std::make_unique<PolygonMesh>();
    copyPlacement(*mesh, out.get());

    std::unique_ptr<TopologyRefiner> refiner(
        createTopologyRefiner(mesh, hasQuad(*mesh) ? SCHEME_CATMARK : SCHEME_LOOP));
    if (!refiner) return nullptr;
    TopologyRefiner::UniformOptions options(level);
    options.fullTopologyInLastLevel = true;
    options.orderVerticesFromFacesFirst = false;
    refiner->RefineUniform(options);

    const int nVtx = mesh->getNVtx();
    const int nUv = mesh->getNUv(0);
    const bool hasUv = nUv > 0;
    std::vector<OsdVertex> pos(static_cast<size_t>(refiner->GetNumVerticesTotal()));
    for (int i = 0; i < nVtx; ++i)
        pos[i] = {mesh->m_vtx[i].x, mesh->m_vtx[i].y, mesh->m_vtx[i].z};
    std::vector<OsdVertex> uv(hasUv ? static_cast<size_t>(refiner->GetNumFVarValuesTotal(0)) : 0);
    for (int i = 0; i < nUv; ++i)
        uv[i] = {float(mesh->m_uv[i].x), float(mesh->m_uv[i].y), 0.f};

    PrimvarRefiner primvar(*refiner);
    OsdVertex* srcPos = pos.data();
    OsdVertex* srcUv = uv.data();
    for (int l = 1; l <= level; ++l)
    {
        OsdVertex* dstPos = srcPos + refiner->GetLevel(l - 1).GetNumVertices();
        primvar.Interpolate(l, srcPos, dstPos);
        srcPos = dstPos;
        if (hasUv)
        {
            OsdVertex* dstUv = srcUv + refiner->GetLevel(l - 1).GetNumFVarValues(0);
            primvar.InterpolateFaceVarying(l, srcUv, dstUv, 0);
            srcUv = dstUv;
        }
    }

    const TopologyLevel& last = refiner->GetLevel(level);
    const int n = last.GetNumVertices();
    resizeOrThrow(out->m_vtx, static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i) out->m_vtx[i] = {srcPos[i].x, srcPos[i].y, srcPos[i].z, 0.f};
    if (!mesh->m_materials.isEmpty())
    {
        out->m_materials.clear();
        out->m_materials.pushBack(mesh->m_materials[0]);
    }
    if (hasUv)
    {
        const int nv = last.GetNumFVarValues(0);
        resizeOrThrow(out->m_uv, static_cast<uint64_t>(nv));
        for (int i = 0; i < nv; ++i) out->m_uv[i] = make_half4(srcUv[i].x, srcUv[i].y, srcUv[i].z, 0.f);
        const float4* range = mesh->getUvRangePtr(0);
        out->setUvRange(range[0], range[1], 0);
    }
    storeLimitNormals(*refiner, srcPos, n, out->m_n);

    // At most two triangles per face; the count is trimmed to those made.
    resizeOrThrow(out->m_faces, 2 * static_cast<uint64_t>(last.GetNumFaces()));
    uint64_t made = 0;
    for (int f = 0; f < last.GetNumFaces(); ++f)
    {
        if (last.IsFaceHole(f)) continue;
        const auto v = last.GetFaceVertices(f);
        if (v.size() != 3 && v.size() != 4) continue;
        const auto t = hasUv ? last.GetFaceFVarValues(f, 0) : v;
        static constexpr int kCorners[2][3] = {{0, 1, 2}, {2, 3, 0}};
        for (int tri = 0; tri < v.size() - 2; ++tri)
        {
            Face& face = out->m_faces[made++];
            face = Face{};
            for (int j = 0; j < 3; ++j)
            {
                face.m_v[j] = face.m_n[j] = v[kCorners[tri][j]];
                face.m_t[j] = hasUv ? t[kCorners[tri][j]] : 0;
            }
            face.m_type = FACE_TRIANGLE;
        }
    }
    out->m_faces.setSize(made);
    return out.release();
}
} // namespace OsdUtils
} // namespace Tarnel
