#pragma once

// The adaptive tessellator's surface: the Catmull-Clark limit surface of a
// quad mesh, set up once on OpenSubdiv (adaptive refinement, patch table and
// patch map, the refined and local-point positions and channel-0 uvs), and
// the evaluation of one point (s, t) of a source face on it. Corners of a
// face: (0,0) vertex 0, (1,0) vertex 1, (1,1) vertex 2, (0,1) vertex 3.
#include "Base/Array.h"
#include "Math/VectorTypes.h"
#include "Shape/OsdVertex.h"

#include <opensubdiv/far/patchMap.h>
#include <opensubdiv/far/patchTable.h>

#include <memory>

namespace Tarnel
{
class PolygonMesh;

class DiagSplit
{
public:
    // What the tessellation is measured against: the camera position in
    // world space and the area of one pixel at unit distance.
    struct Parameters
    {
        Parameters(const float4& cameraPosition, float pixelArea)
            : m_cameraPos(cameraPosition), m_pixelArea(pixelArea)
        {
        }
        float4 getCameraPosition() const { return m_cameraPos; }
        float getPixelArea() const { return m_pixelArea; }

        int32_t m_subdivisionFactor = 0;
        int32_t m_maxSegments = 1024;
        float4 m_cameraPos;
        float m_pixelArea;
    };

    using ValueArray = Array<OsdVertex, 128u, DefaultAllocator>;

    // Does all refinement up front; the mesh must outlive the tessellator
    // and stay unchanged.
    explicit DiagSplit(const PolygonMesh* mesh);
    ~DiagSplit();
    DiagSplit(const DiagSplit&) = delete;
    DiagSplit& operator=(const DiagSplit&) = delete;

    // Bilinear blend of the face's corner positions (returned), normals and
    // uvs; a corner without a normal or uv contributes 0. Null outputs are
    // skipped; a face index outside the mesh gives zeros.
    float4 evalVertexLinear(int face, const float2& st, float3* uv, float4* normal) const;
    // The limit surface point (w 0), its unit normal and its uv (third
    // component 0); bilinear where the face has no patch (holes, faces the
    // patch map does not cover).
    float4 evalVertexOsd(int face, const float2& st, float3* uv, float4* normal) const;
    // evalVertexOsd, the position then placed in world space when toWorld.
    float4 evalVertex(int face, const float2& st, float3* uv, float4* normal, bool toWorld) const;

    const ValueArray& getVertices() const { return m_vertices; }
    const ValueArray& getFVarValues() const { return m_fvarValues; }

private:
    void initMeshData();

    const PolygonMesh* m_mesh;
    std::unique_ptr<OpenSubdiv::Far::PatchTable> m_patchTable;
    std::unique_ptr<OpenSubdiv::Far::PatchMap> m_patchMap;
    ValueArray m_vertices;
    ValueArray m_fvarValues;
    // Whether the patch table carries channel-0 face-varying patches (the
    // mesh has uvs).
    bool m_hasFVar = false;
};
} // namespace Tarnel
