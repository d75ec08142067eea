/*
 * Subdivides polygon meshes through OpenSubdiv. A mesh is flattened into corner counts and index
 * lists, a topology refiner is built from them, and the points of the last refined level are
 * written into a new triangle mesh with positions, normals and optional texture coordinates.
 * Creases travel through the mesh itself: setupCrease stores them there and createTopologyRefiner
 * reads them, so it has to run first for a crease weight to take effect.
 */
#include "Core/OsdUtils.h"

#include "Common/LogWriter.h"
#include "Core/PolygonMesh.h"

#include <Base/Error.h>
#include <Math/Half.h>
#include <Math/OsdAdapter.h>
#include <Math/OsdBoundaryRule.h>
#include <Math/VectorMath.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace TarnelNext
{
namespace
{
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

// True for a mesh without faces as well, which therefore takes the triangle scheme.
bool osdAllTriangles(const PolygonMesh& mesh, int faces)
{
    for (int f = 0; f < faces; ++f)
        if (osdCorners(mesh, f) == 4) return false;
    return true;
}

// The face list as OpenSubdiv reads it: corner counts and corner vertices.
void osdFaces(const PolygonMesh& mesh, int faces, std::vector<int>& counts, std::vector<int>& corners)
{
    counts.resize(uint64_t(std::max(faces, 0)));
    // Four per face is the upper bound; triangles add only three.
    corners.reserve(counts.size() * 4);
    for (int f = 0; f < faces; ++f)
    {
        const int n = osdCorners(mesh, f);
        counts[uint64_t(f)] = n;
        const int4 v = mesh.getIndices(PolygonMesh::INDEX_VTX, f);
        for (int k = 0; k < n; ++k)
            corners.push_back(osdCornerIndex(v, k));
    }
}

Tarnel::half osdHalf(float v) { return Tarnel::half(v); }
} // namespace

int OsdUtils::faceCount(const PolygonMesh& mesh) { return static_cast<int>(mesh.m_elemTypes.getSize()); }

int OsdUtils::vertexCount(const PolygonMesh& mesh) { return static_cast<int>(mesh.m_vtx.getSize() / 3); }

int OsdUtils::uvCount(const PolygonMesh& mesh) { return static_cast<int>(mesh.m_uvs.getSize() / 3); }

// Gives every distinct edge the mesh's one crease weight, replacing earlier creases; a weight of 0
// leaves none. An edge shared by two faces is listed once. Running out of memory is thrown to the
// caller, with both arrays emptied.
void OsdUtils::setupCrease(PolygonMesh* mesh)
{
    const float w = mesh->getCreaseWeight();
    mesh->m_creaseEdges.clear();
    mesh->m_creaseWeights.clear();
    if (w == 0.f) return;
    std::vector<int> counts, corners;
    osdFaces(*mesh, faceCount(*mesh), counts, corners);
    const auto edges = Tarnel::Osd::distinctEdges(counts, corners);
    // Edges and weights are parallel arrays, so either both get their full size or both are
    // cleared.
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

// The topology borrows the mesh's crease arrays by pointer instead of copying them, so the mesh
// must not change during this call.
TopologyRefiner* OsdUtils::createTopologyRefiner(const PolygonMesh* mesh)
{
    const int faces = faceCount(*mesh);
    Tarnel::Osd::Topology topology;
    topology.numVertices = vertexCount(*mesh);
    topology.numUvs = uvCount(*mesh);
    osdFaces(*mesh, faces, topology.cornerCounts, topology.vertexIndices);
    // One quad is enough to select Catmull-Clark for the whole mesh; Loop handles only triangles.
    const bool anyQuad = !osdAllTriangles(*mesh, faces);
    if (topology.numUvs >= 1)
    {
        topology.uvIndices.reserve(topology.cornerCounts.size() * 4);
        for (int f = 0; f < faces; ++f)
        {
            const int4 t = mesh->getIndices(PolygonMesh::INDEX_UV, f);
            // A face the coordinate indices do not cover reads entry 0: the
            // library trusts every index it is given.
            for (int k = 0; k < topology.cornerCounts[uint64_t(f)]; ++k)
            {
                const int i = osdCornerIndex(t, k);
                topology.uvIndices.push_back(i >= 0 && i < topology.numUvs ? i : 0);
            }
        }
    }
    if (!mesh->m_creaseEdges.isEmpty() && !mesh->m_creaseWeights.isEmpty())
    {
        topology.numCreases = static_cast<int>(mesh->m_creaseWeights.getSize());
        // The library wants a flat list of vertex numbers, two per crease, which is how
        // consecutive int2 entries lie in memory.
        topology.creaseVertexPairs = &mesh->m_creaseEdges[0].x;
        topology.creaseWeights = mesh->m_creaseWeights.getPtr();
    }

    SdcOptions sdc;
    sdc.SetVtxBoundaryInterpolation(Tarnel::osdBoundaryRule(mesh->getBoundaryInterpolation()));
    // Texture coordinates are interpolated linearly everywhere, so they do not follow the
    // smoothing applied to positions.
    sdc.SetFVarLinearInterpolation(SdcOptions::FVAR_LINEAR_ALL);
    sdc.SetCreasingMethod(SdcOptions::CREASE_UNIFORM);
    // Affects only triangles refined by Catmull-Clark, that is, those in a mesh that also has
    // quads.
    sdc.SetTriangleSubdivision(SdcOptions::TRI_SUB_CATMARK);
    return Tarnel::Osd::createRefiner(topology, anyQuad ? OpenSubdiv::Sdc::SCHEME_CATMARK : OpenSubdiv::Sdc::SCHEME_LOOP,
                                      sdc);
}

// Returns a new mesh whose one reference passes to the caller, or null after a logged failure or
// when no refiner could be made; the source mesh is left unchanged. A level that is too high is
// clamped with a message, a negative one becomes 0.
PolygonMesh* OsdUtils::subdivideUniform(const PolygonMesh* mesh, int32_t level)
{
    if (level > kMaxUniformLevel)
    {
        LogWriter::getInstance().print(LOG_ERROR, "subdivision level %d clamped to %d\n", level, kMaxUniformLevel);
        level = kMaxUniformLevel;
    }
    level = std::max(level, 0);
    const int faces = faceCount(*mesh);
    uint64_t corners = 0;
    for (int f = 0; f < faces; ++f)
        corners += uint64_t(osdCorners(*mesh, f));
    // The size is worked out before anything is refined, so an excessive request costs no memory.
    // Corners matter because Catmull-Clark first splits a face into one quad per corner and then
    // each quad into four: a quad and a triangle (7 corners) make 7 faces at level 1 and 28 at
    // level 2.
    const uint64_t lastFaces =
        Tarnel::Osd::uniformFaceCount(uint64_t(std::max(faces, 0)), corners, !osdAllTriangles(*mesh, faces), level);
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

        // The result holds one reference from here on; released on failure.
        auto refinedOwner = std::unique_ptr<PolygonMesh, void (*)(PolygonMesh*)>(
            new PolygonMesh(0), [](PolygonMesh* m) { m->removeReference(); });
        PolygonMesh* r = refinedOwner.get();
        for (int step = 0; step < 2; ++step)
        {
            // Both transform steps are copied, since the refined points stay in the source mesh's
            // object space.
            r->setTranslation(mesh->getTranslation(step), step);
            r->setQuaternion(mesh->getQuaternion(step), step);
            r->setScale(mesh->getScale(step), step);
        }
        r->setSerializedWord(mesh->getSerializedWord());

        const int nVtx = vertexCount(*mesh);
        const int nUv = uvCount(*mesh);
        std::vector<OsdVertex> positions(uint64_t(std::max(nVtx, 0)));
        for (int i = 0; i < nVtx; ++i)
        {
            const Tarnel::float3 p = mesh->getVtx(i);
            positions[uint64_t(i)] = OsdVertex{p.x, p.y, p.z};
        }
        std::vector<OsdVertex> uvs(uint64_t(std::max(nUv, 0)));
        for (int i = 0; i < nUv; ++i)
        {
            const Tarnel::float3 t = mesh->getUv(i);
            // Only two coordinates are carried over; the third is written as 0.
            uvs[uint64_t(i)] = OsdVertex{t.x, t.y, 0.f};
        }
        // The point lists are moved in and must not be used afterwards. The levels object has to
        // live until the normals are done, because they are computed from it.
        const Tarnel::Osd::UniformLevels levels =
            Tarnel::Osd::refineUniform(*refiner, level, std::move(positions), std::move(uvs));
        const OsdVertex* srcPos = levels.lastPositions();
        const OsdVertex* srcUv = levels.lastUvs();

        // This must be the clamped level that was just refined; at level 0 it is the base mesh.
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
            // These three counts describe the array filled by hand above and must agree with its
            // size.
            r->m_nUvs = values;
            r->m_requestedUvs = values;
            r->m_uvCounts[0] = values;
        }

        Tarnel::Array<Tarnel::half, 0>& normals = r->normals();
        if (!normals.setSize(3 * uint64_t(n), false)) throw std::bad_alloc();
        // The callback receives a vertex number, so normals line up with the positions and can
        // share their indices.
        Tarnel::Osd::limitNormals(*refiner, levels, [&](int i, const float4& nrm) {
            normals[3 * uint64_t(i)] = osdHalf(nrm.x);
            normals[3 * uint64_t(i) + 1] = osdHalf(nrm.y);
            normals[3 * uint64_t(i) + 2] = osdHalf(nrm.z);
        });

        std::vector<int32_t> vertexList, uvList;
        // A quad yields two triangles, or six indices, so this suffices for quads and triangles
        // alike.
        vertexList.reserve(uint64_t(last.GetNumFaces()) * 6);
        if (nUv > 0) uvList.reserve(vertexList.capacity());
        // Both lists grow by three entries per triangle in the same order, which keeps coordinate
        // triangle i matched to vertex triangle i.
        Tarnel::Osd::forEachTriangle(last, nUv > 0, [&](const int (&v)[3], const int (&t)[3]) {
            vertexList.insert(vertexList.end(), v, v + 3);
            if (nUv > 0) uvList.insert(uvList.end(), t, t + 3);
        });
        const auto triangleCount = static_cast<int32_t>(vertexList.size() / 3);
        // After triangulation every face has three corners, whatever the source faces were.
        const std::vector<int32_t> corners(uint64_t(triangleCount), 3);
        r->setIndices(PolygonMesh::INDEX_VTX, vertexList.data(), corners.data(), triangleCount, 4);
        // Normals are per vertex: their index buffer is the vertices' one.
        r->m_indexBuffers[PolygonMesh::INDEX_NORMAL] = r->m_indexBuffers[PolygonMesh::INDEX_VTX];
        // A size that differs after the assignment means the copy did not get its storage; this
        // turns it into the same failure as the other allocations.
        if (r->m_indexBuffers[PolygonMesh::INDEX_NORMAL].getSize() != r->m_indexBuffers[PolygonMesh::INDEX_VTX].getSize())
            throw std::bad_alloc();
        if (!uvList.empty())
            r->setIndices(PolygonMesh::INDEX_UV, uvList.data(), corners.data(), triangleCount, 4);
        // Giving up ownership here keeps the deleter from dropping the reference that the caller
        // receives.
        return refinedOwner.release();
    }
    catch (const std::bad_alloc&)
    {
        // By now unwinding has released the partly filled mesh and the refiner, so only the
        // message and the null result remain.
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
