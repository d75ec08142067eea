#include "Core/OsdUtils.h"

#include "Common/LogWriter.h"
#include "Core/PolygonMesh.h"

#include <Base/Error.h>
#include <Math/Half.h>
#include <Math/OsdBoundaryRule.h>
#include <Math/VectorMath.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>
#include <opensubdiv/sdc/options.h>
#include <opensubdiv/sdc/types.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace TarnelNext
{
namespace
{
using OpenSubdiv::Far::PrimvarRefiner;
using OpenSubdiv::Far::TopologyDescriptor;
using OpenSubdiv::Far::TopologyLevel;
using OpenSubdiv::Far::TopologyRefiner;
using SdcOptions = OpenSubdiv::Sdc::Options;

int osdCorners(const PolygonMesh& mesh, int face) { return mesh.getElemType(face) == PolygonMesh::kQuad ? 4 : 3; }

int osdCornerIndex(const int4& v, int corner)
{
    switch (corner)
    {
    case 0: return v.x;
    case 1: return v.y;
    case 2: return v.z;
    default: return v.w;
    }
}

bool osdAllTriangles(const PolygonMesh& mesh, int faces)
{
    for (int f = 0; f < faces; ++f)
        if (osdCorners(mesh, f) == 4) return false;
    return true;
}

// Faces of the last level: at level 1 every corner of a base face gives a
// quad under Catmull-Clark and every triangle four under Loop; each further
// level splits every face in four. UINT64_MAX when the count overflows.
uint64_t osdLastLevelFaces(const PolygonMesh& mesh, int faces, int level, bool loop)
{
    uint64_t first = 0;
    for (int f = 0; f < faces; ++f)
        first += loop ? 4 : uint64_t(osdCorners(mesh, f));
    if (level == 0) return uint64_t(faces);
    const int shift = 2 * (level - 1);
    if (first > (UINT64_MAX >> shift)) return UINT64_MAX;
    return first << shift;
}

Tarnel::half osdHalf(float v) { return Tarnel::half(v); }
} // namespace

int OsdUtils::faceCount(const PolygonMesh& mesh) { return static_cast<int>(mesh.m_elemTypes.getSize()); }

int OsdUtils::vertexCount(const PolygonMesh& mesh) { return static_cast<int>(mesh.m_vtx.getSize() / 3); }

int OsdUtils::uvCount(const PolygonMesh& mesh) { return static_cast<int>(mesh.m_uvs.getSize() / 3); }

void OsdUtils::setupCrease(PolygonMesh* mesh)
{
    const float w = mesh->getCreaseWeight();
    mesh->m_creaseEdges.clear();
    mesh->m_creaseWeights.clear();
    if (w == 0.f) return;
    const int faces = faceCount(*mesh);
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    edges.reserve(uint64_t(std::max(faces, 0)) * 4);
    for (int f = 0; f < faces; ++f)
    {
        const int n = osdCorners(*mesh, f);
        const int4 v = mesh->getIndices(PolygonMesh::INDEX_VTX, f);
        for (int k = 0; k < n; ++k)
        {
            const auto a = static_cast<uint32_t>(osdCornerIndex(v, k));
            const auto b = static_cast<uint32_t>(osdCornerIndex(v, (k + 1) % n));
            edges.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    if (!mesh->m_creaseEdges.setSize(edges.size(), false) || !mesh->m_creaseWeights.setSize(edges.size(), false))
    {
        mesh->m_creaseEdges.clear();
        mesh->m_creaseWeights.clear();
        throw std::bad_alloc();
    }
    for (uint64_t i = 0; i < edges.size(); ++i)
    {
        mesh->m_creaseEdges[i] = int2{static_cast<int32_t>(edges[i].first), static_cast<int32_t>(edges[i].second)};
        mesh->m_creaseWeights[i] = w;
    }
}

TopologyRefiner* OsdUtils::createTopologyRefiner(const PolygonMesh* mesh)
{
    const int faces = faceCount(*mesh);
    const int nUv = uvCount(*mesh);
    std::vector<int> counts(uint64_t(std::max(faces, 0)));
    std::vector<OpenSubdiv::Far::Index> vertexIndices, uvIndices;
    vertexIndices.reserve(counts.size() * 4);
    if (nUv >= 1) uvIndices.reserve(counts.size() * 4);
    bool anyQuad = false;
    for (int f = 0; f < faces; ++f)
    {
        const int n = osdCorners(*mesh, f);
        anyQuad |= n == 4;
        counts[uint64_t(f)] = n;
        const int4 v = mesh->getIndices(PolygonMesh::INDEX_VTX, f);
        for (int k = 0; k < n; ++k)
            vertexIndices.push_back(osdCornerIndex(v, k));
        if (nUv >= 1)
        {
            const int4 t = mesh->getIndices(PolygonMesh::INDEX_UV, f);
            // A face the coordinate indices do not cover reads entry 0: the
            // library trusts every index it is given.
            for (int k = 0; k < n; ++k)
            {
                const int i = osdCornerIndex(t, k);
                uvIndices.push_back(i >= 0 && i < nUv ? i : 0);
            }
        }
    }

    TopologyDescriptor desc;
    desc.numVertices = vertexCount(*mesh);
    desc.numFaces = faces;
    desc.numVertsPerFace = counts.data();
    desc.vertIndicesPerFace = vertexIndices.data();
    desc.isLeftHanded = false;
    if (!mesh->m_creaseEdges.isEmpty() && !mesh->m_creaseWeights.isEmpty())
    {
        desc.numCreases = static_cast<int>(mesh->m_creaseWeights.getSize());
        desc.creaseVertexIndexPairs = &mesh->m_creaseEdges[0].x;
        desc.creaseWeights = mesh->m_creaseWeights.getPtr();
    }
    TopologyDescriptor::FVarChannel channel;
    if (nUv > 0)
    {
        channel.numValues = nUv;
        channel.valueIndices = uvIndices.data();
        desc.numFVarChannels = 1;
        desc.fvarChannels = &channel;
    }

    SdcOptions sdc;
    sdc.SetVtxBoundaryInterpolation(Tarnel::osdBoundaryRule(mesh->getBoundaryInterpolation()));
    sdc.SetFVarLinearInterpolation(SdcOptions::FVAR_LINEAR_ALL);
    sdc.SetCreasingMethod(SdcOptions::CREASE_UNIFORM);
    sdc.SetTriangleSubdivision(SdcOptions::TRI_SUB_CATMARK);
    using Factory = OpenSubdiv::Far::TopologyRefinerFactory<TopologyDescriptor>;
    Factory::Options options(anyQuad ? OpenSubdiv::Sdc::SCHEME_CATMARK : OpenSubdiv::Sdc::SCHEME_LOOP, sdc);
    options.validateFullTopology = false;
    return Factory::Create(desc, options);
}

PolygonMesh* OsdUtils::subdivideUniform(const PolygonMesh* mesh, int32_t level)
{
    if (level > kMaxUniformLevel)
    {
        LogWriter::getInstance().print(LOG_ERROR, "subdivision level %d clamped to %d\n", level, kMaxUniformLevel);
        level = kMaxUniformLevel;
    }
    level = std::max(level, 0);
    const int faces = faceCount(*mesh);
    const bool loop = osdAllTriangles(*mesh, faces);
    const uint64_t lastFaces = osdLastLevelFaces(*mesh, faces, level, loop);
    if (lastFaces > kMaxUniformFaces)
    {
        LogWriter::getInstance().print(LOG_ERROR, "subdivision to level %d would make %llu faces (at most %llu)\n",
                                       level, static_cast<unsigned long long>(lastFaces),
                                       static_cast<unsigned long long>(kMaxUniformFaces));
        return nullptr;
    }
    try
    {
        std::unique_ptr<TopologyRefiner> refiner(createTopologyRefiner(mesh));
        if (!refiner) return nullptr;
        TopologyRefiner::UniformOptions uniform(level);
        uniform.fullTopologyInLastLevel = true;
        refiner->RefineUniform(uniform);

        // The result holds one reference from here on; released on failure.
        auto refinedOwner = std::unique_ptr<PolygonMesh, void (*)(PolygonMesh*)>(
            new PolygonMesh(0), [](PolygonMesh* m) { m->removeReference(); });
        PolygonMesh* r = refinedOwner.get();
        for (int step = 0; step < 2; ++step)
        {
            r->setTranslation(mesh->getTranslation(step), step);
            r->setQuaternion(mesh->getQuaternion(step), step);
            r->setScale(mesh->getScale(step), step);
        }
        r->setSerializedWord(mesh->getSerializedWord());

        // Every level's values in one buffer: level k reads level k - 1 and
        // writes level k in place.
        const int nVtx = vertexCount(*mesh);
        const int nUv = uvCount(*mesh);
        std::vector<OsdVertex> positions(uint64_t(refiner->GetNumVerticesTotal()));
        for (int i = 0; i < nVtx; ++i)
        {
            const Tarnel::float3 p = mesh->getVtx(i);
            positions[uint64_t(i)] = OsdVertex{p.x, p.y, p.z};
        }
        std::vector<OsdVertex> uvs(nUv > 0 ? uint64_t(refiner->GetNumFVarValuesTotal(0)) : 0);
        for (int i = 0; i < nUv; ++i)
        {
            const Tarnel::float3 t = mesh->getUv(i);
            uvs[uint64_t(i)] = OsdVertex{t.x, t.y, 0.f};
        }
        PrimvarRefiner primvar(*refiner);
        OsdVertex* srcPos = positions.data();
        OsdVertex* srcUv = uvs.data();
        for (int l = 1; l <= level; ++l)
        {
            OsdVertex* dstPos = srcPos + refiner->GetLevel(l - 1).GetNumVertices();
            primvar.Interpolate(l, srcPos, dstPos);
            srcPos = dstPos;
            if (nUv > 0)
            {
                OsdVertex* dstUv = srcUv + refiner->GetLevel(l - 1).GetNumFVarValues(0);
                primvar.InterpolateFaceVarying(l, srcUv, dstUv, 0);
                srcUv = dstUv;
            }
        }

        const TopologyLevel& last = refiner->GetLevel(level);
        const int n = last.GetNumVertices();
        Tarnel::Array<float, 0>& vertices = r->vertices();
        if (!vertices.setSize(3 * uint64_t(n), false)) throw std::bad_alloc();
        for (int i = 0; i < n; ++i)
        {
            vertices[3 * uint64_t(i)] = srcPos[i].x;
            vertices[3 * uint64_t(i) + 1] = srcPos[i].y;
            vertices[3 * uint64_t(i) + 2] = srcPos[i].z;
        }
        if (nUv > 0)
        {
            // One set of `values` entries, written as setUv would lay it out.
            const auto values = static_cast<uint32_t>(last.GetNumFVarValues(0));
            if (!r->m_uvs.setSize(3 * uint64_t(values), false)) throw std::bad_alloc();
            for (uint32_t i = 0; i < values; ++i)
            {
                r->m_uvs[3 * uint64_t(i)] = osdHalf(srcUv[i].x);
                r->m_uvs[3 * uint64_t(i) + 1] = osdHalf(srcUv[i].y);
                r->m_uvs[3 * uint64_t(i) + 2] = osdHalf(srcUv[i].z);
            }
            r->m_nUvs = values;
            r->m_requestedUvs = values;
            r->m_uvCounts[0] = values;
        }

        // Limit derivatives at the last level's vertices; the normal is
        // their cross product, made unit length (a zero product stays zero).
        const auto count = static_cast<uint64_t>(n);
        std::vector<OsdVertex> limit(count), du(count), dv(count);
        OsdVertex* limitPos = limit.data();
        OsdVertex* limitDu = du.data();
        OsdVertex* limitDv = dv.data();
        primvar.Limit(srcPos, limitPos, limitDu, limitDv);
        Tarnel::Array<Tarnel::half, 0>& normals = r->normals();
        if (!normals.setSize(3 * uint64_t(n), false)) throw std::bad_alloc();
        for (int i = 0; i < n; ++i)
        {
            const float4 nrm = Tarnel::limitNormal(du[uint64_t(i)], dv[uint64_t(i)]);
            normals[3 * uint64_t(i)] = osdHalf(nrm.x);
            normals[3 * uint64_t(i) + 1] = osdHalf(nrm.y);
            normals[3 * uint64_t(i) + 2] = osdHalf(nrm.z);
        }

        // Triangles: corners (0, 1, 2) of a triangle; (0, 1, 2) and
        // (2, 3, 0) of a quad; holes and other sizes are dropped.
        static constexpr int kCorners[2][3] = {{0, 1, 2}, {2, 3, 0}};
        std::vector<int32_t> vertexList, uvList;
        vertexList.reserve(uint64_t(last.GetNumFaces()) * 6);
        if (nUv > 0) uvList.reserve(vertexList.capacity());
        for (int f = 0; f < last.GetNumFaces(); ++f)
        {
            if (last.IsFaceHole(f)) continue;
            const auto v = last.GetFaceVertices(f);
            if (v.size() != 3 && v.size() != 4) continue;
            const int triangles = v.size() - 2;
            for (int t = 0; t < triangles; ++t)
                for (int k = 0; k < 3; ++k)
                    vertexList.push_back(v[kCorners[t][k]]);
            if (nUv > 0)
            {
                const auto u = last.GetFaceFVarValues(f, 0);
                for (int t = 0; t < triangles; ++t)
                    for (int k = 0; k < 3; ++k)
                        uvList.push_back(u[kCorners[t][k]]);
            }
        }
        const auto triangleCount = static_cast<int32_t>(vertexList.size() / 3);
        const std::vector<int32_t> corners(uint64_t(triangleCount), 3);
        r->setIndices(PolygonMesh::INDEX_VTX, vertexList.data(), corners.data(), triangleCount, 4);
        // Normals are per vertex: their index buffer is the vertices' one.
        r->m_indexBuffers[PolygonMesh::INDEX_NORMAL] = r->m_indexBuffers[PolygonMesh::INDEX_VTX];
        if (r->m_indexBuffers[PolygonMesh::INDEX_NORMAL].getSize() != r->m_indexBuffers[PolygonMesh::INDEX_VTX].getSize())
            throw std::bad_alloc();
        if (!uvList.empty())
            r->setIndices(PolygonMesh::INDEX_UV, uvList.data(), corners.data(), triangleCount, 4);
        return refinedOwner.release();
    }
    catch (const std::bad_alloc&)
    {
        LogWriter::getInstance().print(LOG_ERROR, "subdivision: out of memory\n");
        return nullptr;
    }
    catch (const Tarnel::Exception& e)
    {
        LogWriter::getInstance().print(LOG_ERROR, "subdivision failed (%d)\n", e.getCode());
        return nullptr;
    }
}

PolygonMesh* OsdUtils::subdivideAdaptive(const PolygonMesh*, float4, float, int32_t)
{
    return nullptr;
}
} // namespace TarnelNext
