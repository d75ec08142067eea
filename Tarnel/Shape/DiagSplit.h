#pragma once

// The adaptive tessellator: diagonal-split dicing of a quad mesh on its
// Catmull-Clark limit surface. The surface is set up once on OpenSubdiv
// (adaptive refinement, patch table and patch map, the refined and
// local-point positions and channel-0 uvs). Each face is then split in its
// own parameter space until every edge's segment count on screen is known,
// every piece is diced into a grid with a stitched rim, and the faces' points
// become shared output vertices, each evaluated once.
//
// Corners of a face: (0,0) vertex 0, (1,0) vertex 1, (1,1) vertex 2, (0,1)
// vertex 3. A piece of a face lists its corners in grid order instead: 0
// bottom-left, 1 bottom-right, 2 top-left, 3 top-right; its edges are 0
// bottom (corners 0-1), 1 left (0-2), 2 top (2-3) and 3 right (1-3). An
// element is a quad, or a triangle marked by a fourth index of -1.
#include "Base/Array.h"
#include "Math/VectorTypes.h"
#include "Shape/Face.h"
#include "Math/OsdVertex.h"
#include <HashMap.h>

#include <opensubdiv/far/patchMap.h>
#include <opensubdiv/far/patchTable.h>

#include <array>
#include <climits>
#include <cstdint>
#include <forward_list>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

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

    // A piece of a face: its corners in face parameter space (grid order)
    // and one segment count per edge, -1 while undetermined.
    using Corners = std::array<float2, 4>;
    using Counts = std::array<int, 4>;
    using Points = std::vector<float2>;
    using Elements = std::vector<int4>;
    using PointLists = std::forward_list<Points>;
    using ElementLists = std::forward_list<Elements>;
    // Output vertices on mesh edges and corners, keyed by the edge's vertex
    // pair (smaller index low, larger high; a corner is (0, vertex)): pairs
    // of (parameter from the smaller vertex, vertex) sorted by parameter.
    using BoundaryMap = std::map<uint64_t, std::vector<std::tuple<float, int>>>;
    // Output vertices inside one face. Their search order is by the product
    // s * t, a new entry going before those of an equal product; the entries
    // are kept in insertion order and indexed by a grid of the parameter
    // square whose cells are at least as wide as the tolerance of nearly
    // equal coordinates, so a point's matches are found in a few cells, and
    // by exact product, which settles the order between them.
    struct InnerList
    {
        struct Entry
        {
            float2 point;
            float product;
            int index;
            // The entry before it in its grid cell, or kNoEntry.
            uint32_t previousInCell;
        };
        static constexpr uint32_t kNoEntry = UINT32_MAX;

        size_t size() const { return entries.size(); }

        std::vector<Entry> entries;
        // Grid cell -> the newest entry in it.
        ObrinSG::FlatHashMap<uint64_t, uint32_t> cells;
        // Bits of a product -> the newest entry with exactly that product.
        ObrinSG::FlatHashMap<uint32_t, uint32_t> newestOfProduct;
    };

    // The depth after which a piece is diced with counts (2, 2, 2, 2)
    // whatever its edges need.
    static constexpr int kMaxSplitDepth = 31;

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

    // Segment count of one edge of a piece from eight samples along it: a
    // power of two, 0 (callers make it 1), or -1 when the samples disagree
    // too much and the edge must be cut first.
    int calcEdgeSegmentLevel(int face, int edge, const Corners& corners,
                             const Parameters& parameters) const;
    // Appends a piece's points (corners, inner grid, rim rows) and elements
    // (inner quads, rim triangles stitched to the edge counts).
    void dice(int face, const Corners& corners, const Counts& counts, const Parameters& parameters,
              Points* points, Elements* elements) const;
    // Zips two rows of point indices into triangles, taking the shorter
    // world-space diagonal at each step.
    void stitchTriangles(int face, const Points& points, const std::vector<int>& outer,
                         const std::vector<int>& inner, const Parameters& parameters,
                         Elements* elements) const;

    // Replaces both vectors with the face's tessellation in its parameter
    // space.
    void splitQuad(int face, const Parameters& parameters, Points* points,
                   Elements* elements) const;
    // Cuts a piece until its counts are known, then dices it; each diced
    // piece goes to the front of both lists.
    void split(int face, const Corners& corners, const Counts& counts, const Parameters& parameters,
               PointLists* pointLists, ElementLists* elementLists, int depth) const;
    // Cuts one edge of a piece into A's and B's parts: at the midpoint while
    // its count is unknown, else at segment floor(count / 2).
    void partitionEdge(int face, int edge, const Parameters& parameters, Corners* cornersA,
                       Corners* cornersB, Counts* countsA, Counts* countsB) const;

    // Fills the empty mesh out with the tessellation of every face; leaves it
    // empty when the source has a triangle or a face naming a missing vertex.
    void splitMesh(PolygonMesh* out, const Parameters& parameters) const;
    // The output faces and vertex arrays (object space) from all faces'
    // points and elements.
    void mergeFaceData(const std::vector<Points>& points, const std::vector<Elements>& elements,
                       std::vector<FullFace>* faces, std::vector<float4>* positions,
                       std::vector<float3>* uvs, std::vector<float4>* normals) const;
    // One output vertex per point of the face, shared with other faces on
    // mesh edges and corners and with equal points inside the face; new
    // vertices are evaluated and appended.
    std::vector<int> makeVertexMap(int face, const Points& points, BoundaryMap* boundary,
                                   std::vector<float4>* positions, std::vector<float3>* uvs,
                                   std::vector<float4>* normals) const;
    // The vertex registered under key at a parameter nearly equal to x, or
    // index after registering it.
    int registerBoundaryVertex(BoundaryMap& boundary, unsigned long long key, float parameter,
                               int index) const;
    // The vertex registered at a point nearly equal to p, or index after
    // registering it.
    int registerInnerVertex(InnerList& inner, const float2& point, int index) const;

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

namespace DiagSplitImpl
{
// x and y within a relative 2^-20 of each other, or closer than the smallest
// normal float.
bool nearlyEqual(float x, float y);
// Stores a piece as the single quad (0, 1, 3, 2) over its four corners, at
// the front of both lists.
void setSinglePatch(const DiagSplit::Corners& corners, DiagSplit::PointLists* pointLists,
                    DiagSplit::ElementLists* elementLists);
// Appends the pieces, front to back, to one point and one element list,
// offsetting each piece's indices by the points before it.
void joinPieces(const DiagSplit::PointLists& pointLists, const DiagSplit::ElementLists& elementLists,
                DiagSplit::Points* points, DiagSplit::Elements* elements);
} // namespace DiagSplitImpl
} // namespace Tarnel
