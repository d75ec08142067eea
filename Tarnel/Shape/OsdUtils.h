#pragma once

// The bridge between polygon meshes and OpenSubdiv: the mesh's topology and
// subdivision rules as a topology refiner, the mesh-wide crease weight as
// crease tags on every edge, and uniform subdivision into a triangle mesh.
#include "Math/VectorTypes.h"

#include <opensubdiv/far/topologyRefiner.h>
#include <opensubdiv/sdc/options.h>

#include <cstdint>

namespace Tarnel
{
class PolygonMesh;

namespace OsdUtils
{
// Passed unchanged as OpenSubdiv's scheme type.
enum SubdivisionScheme
{
    SCHEME_BILINEAR = 0,
    SCHEME_CATMARK = 1,
    SCHEME_LOOP = 2,
};

// Uniform levels are clamped to this range, so the refinement depth and the
// levels interpolated always agree.
constexpr int kMinUniformLevel = 1;
constexpr int kMaxUniformLevel = 15;
// Most faces a uniform subdivision may produce in its last level; a deeper
// request is refused (null) instead of exhausting memory.
constexpr uint64_t kMaxUniformFaces = uint64_t(1) << 24;

// What one face of the last level of a uniform subdivision costs while the
// refiner, its levels, the interpolated values and the output mesh are
// alive together (a quad at level 12, 2^24 faces, peaks near 11.6 GB).
constexpr uint64_t kBytesPerSubdividedFace = 704;

// Faces of the last level of a uniform subdivision: every corner of a base
// face becomes a quad (a triangle under Loop) at level 1, and each level
// after splits every face in four.
uint64_t uniformFaceCount(const PolygonMesh& mesh, int level);

// The scheme options that the mesh's boundary, crease, face-varying and
// triangle rules select.
OpenSubdiv::Sdc::Options schemeOptions(const PolygonMesh& mesh, SubdivisionScheme scheme);

// A new refiner of the mesh, owned by the caller. Null when a face or a
// crease, corner or hole tag names a vertex or face that does not exist (the
// mesh cannot be described). A uv index outside the stored uvs reads uv
// entry 0.
OpenSubdiv::Far::TopologyRefiner* createTopologyRefiner(const PolygonMesh* mesh,
                                                        SubdivisionScheme scheme);

// Writes the mesh's crease tables from m_creaseWeight: every distinct edge,
// in ascending (smaller, larger) vertex order, with that weight; none for a
// weight of 0.
void setupCrease(PolygonMesh* mesh);

// Copies what places a mesh in the scene, for a mesh derived from it: the
// translation, rotation, scale, the three motions and the object group.
void copyPlacement(const PolygonMesh& from, PolygonMesh* to);

// A new triangle mesh, owned by the caller: the mesh refined uniformly to
// level (clamped to 1..15), limit normals per vertex, the refined uvs. Null
// when the mesh cannot be described to OpenSubdiv or the result would exceed
// kMaxUniformFaces.
PolygonMesh* subdivideUniform(const PolygonMesh* mesh, int level);

// A new mesh of quads and triangles on the limit surface, owned by the
// caller, its edges sized for a camera at cameraPosition (world space) whose
// pixels cover pixelArea at unit distance; subdivisionFactor scales the
// density by 2^(factor - 4). Null when nothing was produced: a mesh with a
// triangle face or without faces.
PolygonMesh* subdivideAdaptive(const PolygonMesh* mesh, float4 cameraPosition, float pixelArea,
                               int subdivisionFactor);
} // namespace OsdUtils
} // namespace Tarnel
