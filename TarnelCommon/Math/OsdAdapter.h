#pragma once

// The bridge from the engines' polygon meshes to OpenSubdiv, one for both
// engines: a mesh's faces and subdivision tags as a topology refiner, the
// distinct edges that carry a mesh-wide crease, and uniform refinement with
// the interpolated positions and texture coordinates, the limit normals and
// the triangles of the last level. Each engine reads and writes its own mesh
// layout around it.
#include "Math/OsdVertex.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyRefiner.h>
#include <opensubdiv/sdc/options.h>
#include <opensubdiv/sdc/types.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Tarnel::Osd
{
// A mesh as OpenSubdiv reads it. The tag arrays are the mesh's own (null
// with a count of 0 for none) and must outlive the refiner's creation.
struct Topology
{
    int numVertices = 0;
    std::vector<int> cornerCounts; // per face
    std::vector<int> vertexIndices; // the faces' corners, face after face
    // The first face-varying channel (texture coordinates): none when
    // numUvs is 0; otherwise one index per corner, each in [0, numUvs).
    int numUvs = 0;
    std::vector<int> uvIndices;

    int numCreases = 0;
    const int* creaseVertexPairs = nullptr; // two vertices a crease
    const float* creaseWeights = nullptr;
    int numCorners = 0;
    const int* cornerVertices = nullptr;
    const float* cornerWeights = nullptr;
    int numHoles = 0;
    const int* holeFaces = nullptr;
    bool leftHanded = false;

    int faceCount() const { return static_cast<int>(cornerCounts.size()); }
};

// A new refiner of the topology under the scheme and its options, owned by
// the caller. Null when a corner, crease, corner tag or hole names a vertex
// or face that does not exist: OpenSubdiv trusts every index it is given.
OpenSubdiv::Far::TopologyRefiner* createRefiner(const Topology& topology, OpenSubdiv::Sdc::SchemeType scheme,
                                                const OpenSubdiv::Sdc::Options& options);

// Every distinct edge of the faces (corner counts and corner vertices as in
// Topology), as (smaller, larger) vertex pairs in ascending order.
std::vector<std::pair<uint32_t, uint32_t>> distinctEdges(const std::vector<int>& cornerCounts,
                                                         const std::vector<int>& vertexIndices);

// Faces of the last level of a uniform subdivision to `level` of a mesh of
// `faces` faces with `corners` corners in all: the base faces at level 0; at
// level 1 every corner of a base face gives a quad under Catmull-Clark, and
// every triangle four under Loop (a mesh without quads); each further level
// splits every face in four. UINT64_MAX when the count overflows.
uint64_t uniformFaceCount(uint64_t faces, uint64_t corners, bool anyQuad, int level);

// The values of every level of a uniform refinement, level after level.
struct UniformLevels
{
    std::vector<OsdVertex> positions;
    std::vector<OsdVertex> uvs; // empty without texture coordinates
    size_t lastPosition = 0;    // where the last level starts
    size_t lastUv = 0;

    const OsdVertex* lastPositions() const { return positions.data() + lastPosition; }
    const OsdVertex* lastUvs() const { return uvs.data() + lastUv; }
};

// Refines uniformly to `level` (the full topology in the last level) and
// interpolates the base positions and, when uvs is not empty, the base
// values of the first face-varying channel through every level.
UniformLevels refineUniform(OpenSubdiv::Far::TopologyRefiner& refiner, int level, std::vector<OsdVertex> positions,
                            std::vector<OsdVertex> uvs);

// The limit normal of each vertex of the refined last level, passed to
// store(index, normal): the cross product of the limit derivatives made unit
// length (a zero product stays zero).
template <typename Store>
void limitNormals(const OpenSubdiv::Far::TopologyRefiner& refiner, const UniformLevels& levels, Store store)
{
    const int n = refiner.GetLevel(refiner.GetMaxLevel()).GetNumVertices();
    const auto count = static_cast<size_t>(n);
    std::vector<OsdVertex> limit(count), du(count), dv(count);
    OsdVertex* limitPos = limit.data();
    OsdVertex* limitDu = du.data();
    OsdVertex* limitDv = dv.data();
    OpenSubdiv::Far::PrimvarRefiner(refiner).Limit(levels.lastPositions(), limitPos, limitDu, limitDv);
    for (int i = 0; i < n; ++i)
        store(i, limitNormal(du[static_cast<size_t>(i)], dv[static_cast<size_t>(i)]));
}

// The triangles of a refined level, passed to emit(vertices, uvs) as three
// corner indices each: corners (0, 1, 2) of a triangle, (0, 1, 2) and
// (2, 3, 0) of a quad; holes and faces of other sizes are dropped. Without
// texture coordinates the uv corners are the vertex corners.
template <typename Emit>
void forEachTriangle(const OpenSubdiv::Far::TopologyLevel& level, bool withUvs, Emit emit)
{
    static constexpr int kCorners[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (int f = 0; f < level.GetNumFaces(); ++f)
    {
        if (level.IsFaceHole(f)) continue;
        const auto v = level.GetFaceVertices(f);
        if (v.size() != 3 && v.size() != 4) continue;
        const auto t = withUvs ? level.GetFaceFVarValues(f, 0) : v;
        for (int tri = 0; tri < v.size() - 2; ++tri)
        {
            const int vertices[3] = {v[kCorners[tri][0]], v[kCorners[tri][1]], v[kCorners[tri][2]]};
            const int uvs[3] = {t[kCorners[tri][0]], t[kCorners[tri][1]], t[kCorners[tri][2]]};
            emit(vertices, uvs);
        }
    }
}
} // namespace Tarnel::Osd
