#pragma once

// TarnelNext::OsdUtils: uniform subdivision of a polygon mesh through
// OpenSubdiv (Sdc, Vtr, Far) into a triangle mesh with limit normals. Loop
// refines meshes made only of triangles, Catmull-Clark any mesh with a quad.
// Every function is static and keeps no state between calls.
#include "Common/VectorTypes.h"

#include <Math/OsdVertex.h>

#include <opensubdiv/far/topologyRefiner.h>

#include <cstdint>


namespace TarnelNext
{
class PolygonMesh;

// Positions and texture coordinates handed to the primvar refiner.
using Tarnel::OsdVertex;

class OsdUtils
{
public:
    // The refinement level travels in a 4-bit field of the library: deeper
    // requests are clamped to it.
    static constexpr int kMaxUniformLevel = 15;
    // The most faces the last level of a uniform subdivision may hold; a
    // deeper request gives null instead of exhausting memory.
    static constexpr uint64_t kMaxUniformFaces = uint64_t(1) << 24;

    // With a crease weight of 0 both crease arrays are emptied; otherwise
    // every distinct edge of the mesh, ascending by (smaller, larger) vertex
    // index, creased with that weight.
    static void setupCrease(PolygonMesh* mesh);
    // A new refiner of the mesh (the caller owns it), or null when the
    // library refuses the topology.
    static OpenSubdiv::Far::TopologyRefiner* createTopologyRefiner(const PolygonMesh* mesh);
    // A new triangle mesh (the caller holds its only reference): the mesh
    // refined uniformly to level (clamped to 0..15, a clamp is logged),
    // limit normals per vertex, refined texture coordinates. Null when the
    // refiner cannot be made, the last level would exceed kMaxUniformFaces
    // faces, or memory runs out.
    static PolygonMesh* subdivideUniform(const PolygonMesh* mesh, int32_t level);
    // Not provided: always null.
    static PolygonMesh* subdivideAdaptive(const PolygonMesh* mesh, float4 cameraPosition, float pixelArea,
                                          int32_t subdivisionFactor);

private:
    // The mesh's own faces, vertices and texture-coordinate entries, never
    // those of a refined mesh behind it.
    static int faceCount(const PolygonMesh& mesh);
    static int vertexCount(const PolygonMesh& mesh);
    static int uvCount(const PolygonMesh& mesh);
};
} // namespace TarnelNext
