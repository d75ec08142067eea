/*
 * Turns a polygon mesh into an OpenSubdiv refiner and builds a uniformly refined triangle mesh
 * from it. subdivideUniform clamps the level, refuses results that are too large, gets a refiner
 * from createTopologyRefiner, interpolates positions and uvs, and writes the last level as
 * triangles with limit normals. A mesh with a quad is refined as Catmull-Clark, one without as
 * Loop, and the size estimate makes the same choice. The refiner reads the crease tables and not
 * the mesh-wide weight, so setupCrease must run before it for that weight to count.
 */
#include "Shape/OsdUtils.h"

#include "Math/OsdAdapter.h"
#include "Math/OsdBoundaryRule.h"
#include "Shape/PolygonMesh.h"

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
using OpenSubdiv::Far::TopologyLevel;
using OpenSubdiv::Far::TopologyRefiner;
using OpenSubdiv::Sdc::Options;

// Turns a failed resize into an exception, so code after the call can index up to n without a
// check, and unique_ptr owners free their objects on the way out.
template <typename T>
void resizeOrThrow(Array<T, 0>& a, uint64_t n)
{
    if (!a.setSize(n, false)) throw std::bad_alloc();
}

// One quad is enough to put the whole mesh under Catmull-Clark, as Loop refines triangles only.
bool hasQuad(const PolygonMesh& mesh)
{
    for (uint64_t f = 0; f < mesh.m_faces.getSize(); ++f)
        if (mesh.m_faces[f].m_type == FACE_QUAD) return true;
    return false;
}

Options::FVarLinearInterpolation fvarRule(unsigned rule)
{
    // The rule number is the index into this table, so the order of the entries matters. Numbers
    // above 5 read the last entry: 9 selects FVAR_LINEAR_ALL.
    static constexpr Options::FVarLinearInterpolation kRules[] = {
        Options::FVAR_LINEAR_NONE,        Options::FVAR_LINEAR_CORNERS_ONLY,
        Options::FVAR_LINEAR_CORNERS_PLUS1, Options::FVAR_LINEAR_CORNERS_PLUS2,
        Options::FVAR_LINEAR_BOUNDARIES,  Options::FVAR_LINEAR_ALL,
    };
    return kRules[std::min<unsigned>(rule, 5)];
}

// A crease weight needs its vertex pair, a corner weight its vertex.
bool tagsPaired(const PolygonMesh& mesh)
{
    // Spare pairs or indices are accepted, missing ones are not: 3 weights with 4 pairs pass, 4
    // weights with 3 pairs fail.
    return mesh.m_creaseVertexIndexPairs.getSize() >= mesh.m_creaseWeights.getSize() &&
           mesh.m_cornerIndices.getSize() >= mesh.m_cornerWeights.getSize();
}
} // namespace

Options schemeOptions(const PolygonMesh& mesh, SubdivisionScheme scheme)
{
    Options options;
    options.SetVtxBoundaryInterpolation(osdBoundaryRule(mesh.getBoundaryInterpolation()));
    options.SetCreasingMethod(mesh.getCreaseMethod() == "chaikin" ? Options::CREASE_CHAIKIN
                                                                  : Options::CREASE_UNIFORM);
    options.SetFVarLinearInterpolation(fvarRule(mesh.getFVarLinearInterpolationRule()));
    // The smooth rule is about triangles inside a Catmull-Clark mesh, so under another scheme the
    // mesh's request for it is ignored.
    const bool smooth =
        scheme == SCHEME_CATMARK && mesh.getTriangleSubdivisionRule() == "smooth";
    options.SetTriangleSubdivision(smooth ? Options::TRI_SUB_SMOOTH : Options::TRI_SUB_CATMARK);
    return options;
}

TopologyRefiner* createTopologyRefiner(const PolygonMesh* mesh, SubdivisionScheme scheme)
{
    const int nFaces = mesh->getNElements();
    Osd::Topology topology;
    topology.numVertices = mesh->getNVtx();
    topology.numUvs = mesh->getNUv(0);
    topology.cornerCounts.resize(static_cast<size_t>(nFaces));
    topology.vertexIndices.reserve(static_cast<size_t>(nFaces) * 4);
    topology.uvIndices.reserve(static_cast<size_t>(nFaces) * 4);
    for (int f = 0; f < nFaces; ++f)
    {
        const Face& face = *static_cast<const Face*>(mesh->getElement(f));
        const FaceUvs& uvs = *mesh->getElementUvs(f);
        // uniformFaceCount counts corners by the same rule; the two must agree or the size limit
        // is tested against the wrong number.
        const int n = face.m_type == FACE_QUAD ? 4 : 3;
        topology.cornerCounts[f] = n;
        for (int j = 0; j < n; ++j)
        {
            topology.vertexIndices.push_back(face.m_v[j]);
            // A corner without a uv ("no data") reads the first entry.
            topology.uvIndices.push_back(uvs.m_t[j] >= 0 && uvs.m_t[j] < topology.numUvs ? uvs.m_t[j] : 0);
        }
    }
    // A weight without its vertices could make the refiner read past the shorter array, so the
    // mesh is refused before any tag pointer is handed over.
    if (!tagsPaired(*mesh)) return nullptr;
    if (mesh->getCreaseVertexIndexPairs() && mesh->getCreaseWeights())
    {
        topology.numCreases = mesh->getNCreaseTags();
        // The pairs go over as one flat list of ints, two per crease, starting at the first pair's
        // x. The topology borrows the mesh's arrays, so they must stay unchanged until the refiner
        // is built.
        topology.creaseVertexPairs = &mesh->getCreaseVertexIndexPairs()[0].x;
        topology.creaseWeights = mesh->getCreaseWeights();
    }
    if (mesh->getCornerIndices() && mesh->getCornerWeights())
    {
        topology.numCorners = mesh->getNCornerTags();
        topology.cornerVertices = mesh->getCornerIndices();
        topology.cornerWeights = mesh->getCornerWeights();
    }
    if (mesh->getHoleIndices())
    {
        topology.numHoles = mesh->getNHoleTags();
        topology.holeFaces = mesh->getHoleIndices();
    }
    topology.leftHanded = mesh->isLeftHanded();
    return Osd::createRefiner(topology, static_cast<OpenSubdiv::Sdc::SchemeType>(scheme),
                              schemeOptions(*mesh, scheme));
}

void setupCrease(PolygonMesh* mesh)
{
    // A weight of 0 also drops whatever tags the tables held before.
    if (mesh->m_creaseWeight == 0.f)
    {
        mesh->m_creaseVertexIndexPairs.clear();
        mesh->m_creaseWeights.clear();
        return;
    }
    std::vector<int> counts, corners;
    counts.reserve(mesh->m_faces.getSize());
    corners.reserve(mesh->m_faces.getSize() * 4);
    for (uint64_t f = 0; f < mesh->m_faces.getSize(); ++f)
    {
        const Face& face = mesh->m_faces[f];
        const int n = face.m_type == FACE_TRIANGLE ? 3 : 4;
        counts.push_back(n);
        corners.insert(corners.end(), face.m_v, face.m_v + n);
    }
    // An edge shared by two faces is listed once: triangles (0, 1, 2) and (0, 2, 3) give the 5
    // edges (0, 1), (0, 2), (0, 3), (1, 2) and (2, 3), not 6.
    const auto edges = Osd::distinctEdges(counts, corners);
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
    // The first refinement splits a Catmull-Clark face by its corners, so faces alone are not
    // enough. A cube has 6 faces and 24 corners: 24 quads at level 1, 96 at level 2. Levels below
    // 1 count as 1.
    uint64_t corners = 0;
    for (uint64_t f = 0; f < mesh.m_faces.getSize(); ++f)
        corners += mesh.m_faces[f].m_type == FACE_QUAD ? 4 : 3;
    return Osd::uniformFaceCount(mesh.m_faces.getSize(), corners, hasQuad(mesh), std::max(level, 1));
}

PolygonMesh* subdivideUniform(const PolygonMesh* mesh, int level)
{
    level = std::clamp(level, kMinUniformLevel, kMaxUniformLevel);
    // Tested before anything is allocated. A cube at level 10 gives 24 * 4^9 = 6291456 faces and
    // passes; level 11 gives 25165824, above 2^24 = 16777216, and returns null.
    if (uniformFaceCount(*mesh, level) > kMaxUniformFaces) return nullptr;
    // Held here until the release at the end, so a null return or an exception below frees the
    // partly built mesh.
    auto out = std::make_unique<PolygonMesh>();
    copyPlacement(*mesh, out.get());

    std::unique_ptr<TopologyRefiner> refiner(
        createTopologyRefiner(mesh, hasQuad(*mesh) ? SCHEME_CATMARK : SCHEME_LOOP));
    if (!refiner) return nullptr;

    const int nVtx = mesh->getNVtx();
    const int nUv = mesh->getNUv(0);
    const bool hasUv = nUv > 0;
    std::vector<OsdVertex> pos(static_cast<size_t>(nVtx));
    for (int i = 0; i < nVtx; ++i)
        pos[i] = {mesh->m_vtx[i].x, mesh->m_vtx[i].y, mesh->m_vtx[i].z};
    std::vector<OsdVertex> uv(static_cast<size_t>(nUv));
    for (int i = 0; i < nUv; ++i)
        uv[i] = {float(mesh->m_uv[i].x), float(mesh->m_uv[i].y), 0.f};
    // Must come before GetLevel below, since a newly created refiner holds just the base level.
    const Osd::UniformLevels levels = Osd::refineUniform(*refiner, level, std::move(pos), std::move(uv));
    const OsdVertex* srcPos = levels.lastPositions();
    const OsdVertex* srcUv = levels.lastUvs();

    const TopologyLevel& last = refiner->GetLevel(level);
    const int n = last.GetNumVertices();
    resizeOrThrow(out->m_vtx, static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i) out->m_vtx[i] = {srcPos[i].x, srcPos[i].y, srcPos[i].z, 0.f};
    if (!mesh->m_materials.isEmpty())
    {
        out->m_materials.clear();
        // The result carries one material: of a source with several, the first.
        out->m_materials.pushBack(mesh->m_materials[0]);
    }
    if (hasUv)
    {
        // Uvs have a count of their own, because a vertex on a uv seam has more than one value.
        const int nv = last.GetNumFVarValues(0);
        resizeOrThrow(out->m_uv, static_cast<uint64_t>(nv));
        for (int i = 0; i < nv; ++i) out->m_uv[i] = make_half4(srcUv[i].x, srcUv[i].y, srcUv[i].z, 0.f);
        // The stored uv values were refined as they are, without applying the range, so the
        // source's range still belongs to them and is copied unchanged.
        const float4* range = mesh->getUvRangePtr(0);
        out->setUvRange(range[0], range[1], 0);
    }
    resizeOrThrow(out->m_n, static_cast<uint64_t>(n));
    Osd::limitNormals(*refiner, levels,
                      [&](int i, const float4& nrm) { out->m_n[i] = make_half4(nrm.x, nrm.y, nrm.z, 0.f); });

    // At most two triangles per face; the count is trimmed to those made.
    resizeOrThrow(out->m_faces, 2 * static_cast<uint64_t>(last.GetNumFaces()));
    resizeOrThrow(out->m_faceUvs, out->m_faces.getSize());
    uint64_t made = 0;
    Osd::forEachTriangle(last, hasUv, [&](const int (&v)[3], const int (&t)[3]) {
        // The uv record is taken before made is incremented on the next line, so that both records
        // have the same index.
        FaceUvs& uvs = out->m_faceUvs[made];
        Face& face = out->m_faces[made++];
        face = Face{};
        uvs = FaceUvs{};
        for (int j = 0; j < 3; ++j)
        {
            // Normals were written one per vertex above, so the vertex index names both.
            face.m_v[j] = face.m_n[j] = v[j];
            uvs.m_t[j] = hasUv ? t[j] : 0;
        }
        face.m_type = FACE_TRIANGLE;
    });
    // Under Loop the faces are triangles that give one triangle each, so 96 faces reserve 192
    // records and keep 96. Both arrays are cut to the same length to stay parallel.
    out->m_faces.setSize(made);
    out->m_faceUvs.setSize(made);
    return out.release();
}
} // namespace OsdUtils
} // namespace Tarnel
