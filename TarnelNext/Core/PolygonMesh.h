#pragma once

// TarnelNext::PolygonMesh: the engine's triangle and quad mesh. Positions are
// 32-bit floats, normals and texture coordinates half floats; each vertex
// attribute has its own block-compressed index buffer (PolygonMeshImpl.h),
// which the devices receive unchanged. A compile may put a refined mesh (made
// by subdivision) behind the mesh: the queries marked "delegates" then answer
// from it, so every reader sees the refined data through the mesh it holds.
// The refined mesh shares the change counter of the mesh it was made from.
#include "Core/ShapeBase.h"

#include <Base/ReferencedObject.h>

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

namespace TarnelNext
{
class Camera;
class MaterialSystem;
class Options;
class PolygonMesh;

// The refined mesh of `mesh` at subdivision level `level` (creases set up
// first), holding one reference for the caller; null when the mesh could not
// be subdivided, which compile then logs before compiling the mesh as it is.
PolygonMesh* subdivideMeshForCompile(PolygonMesh* mesh, int level);

// Settings and compiled state of one mesh.
struct PolygonMeshState
{
    // Acceleration structures made by compile; each holds one reference.
    FatBVH* m_bvh = nullptr;
    Tarnel::ReferencedObject* m_bvh4 = nullptr;
    uint64_t m_bvh4Nodes = 0;
    std::unordered_map<uint32_t, uint32_t> m_bvh2Bvh4NodesIdxMap;
    std::shared_ptr<uint32_t> m_changeCounter = std::make_shared<uint32_t>(0);
    uint32_t m_compiledCounter = 0xFFFFFFFFu;
    // Holds one reference.
    PolygonMesh* m_refinedMesh = nullptr;
    uint32_t m_subdLevel = 0;
    float m_creaseWeight = 0.f;
    uint32_t m_boundaryInterpolation = 2;
    float m_displacementScaleMin = 0.f;
    float m_displacementScaleMax = 1.f;
    const Camera* m_camera = nullptr;
    float m_subdivAutoCapRatio = 1.f / 216.f;
};

class PolygonMesh : public ShapeBase
{
public:
    TN_DECLARE_ALLOCATOR(PolygonMesh)

    enum IndexType : int32_t
    {
        INDEX_VTX = 0,
        INDEX_NORMAL = 1,
        INDEX_UV = 2,
    };
    static constexpr int kIndexTypeCount = 3;
    // Element types of m_elemTypes.
    static constexpr uint8_t kTriangle = 0;
    static constexpr uint8_t kQuad = 2;
    // A per-face index byte that selects the base material.
    static constexpr uint8_t kBaseMaterial = 0xFF;
    static constexpr uint64_t kMaxPerFaceMaterials = 24;

    explicit PolygonMesh(uint32_t id);
    ~PolygonMesh() override;

    // Building. Positions and normals are written straight into the arrays.
    Tarnel::Array<float, 0>& vertices() { return m_vtx; }
    Tarnel::Array<Tarnel::half, 0>& normals() { return m_normals; }
    // Reads face-count faces: corner counts 3 or 4, each index a 32-bit value
    // read at `stride` bytes from the previous one, in range of the
    // attribute's array (positions, normals, the entries of one texture
    // coordinate set). Anything else is refused with code -12 and nothing
    // changes. The element types follow the corner counts for type 0.
    void setIndices(IndexType type, const int32_t* indices, const int32_t* cornerCounts, int32_t faceCount,
                    int32_t stride);
    // The entry count of the set that the following setUv calls write.
    void setNUvs(uint32_t n) { m_requestedUvs = n; }
    // Stores half(u), half(v), half(w) as entry index of the set (0 or 1).
    // The sets lie back to back, m_nUvs entries apart: m_nUvs is the largest
    // count of the sets, and each set keeps its own count (entries beyond it
    // read 0). A set beyond the second or an index outside the set's count
    // is refused with code -12.
    void setUv(float u, float v, float w, uint32_t index, uint32_t set);
    static constexpr uint32_t kMaxUvSets = 2;
    uint32_t getUvSetCount(uint32_t set) const { return set < kMaxUvSets ? m_uvCounts[set] : 0; }

    // Settings: a change releases the refined mesh and counts; a value equal
    // to the stored one changes nothing.
    void setSubdLevel(int level) override;
    int getSubdLevel() const override { return static_cast<int>(m_state->m_subdLevel); }
    void setCreaseWeight(float w);
    float getCreaseWeight() const { return m_state->m_creaseWeight; }
    // Values above 2 are ignored.
    void setBoundaryInterpolation(uint32_t b);
    uint32_t getBoundaryInterpolation() const { return m_state->m_boundaryInterpolation; }
    // Stored by the first mesh of the refined chain whose pair differs.
    void setDisplacementScaleRange(float minimum, float maximum);
    void getDisplacementScaleRange(float& minimum, float& maximum) const;
    // Kept within [0.001, 1] (NaN gives 0.001); neither releases nor counts.
    void setSubdivAutoCapRatio(float r) override;
    float getSubdivAutoCapRatio() const override { return m_state->m_subdivAutoCapRatio; }
    void setMaterialSystemForDisplacement(MaterialSystem* system);
    MaterialSystem* getMaterialSystem() const { return m_materialSystem; }
    bool setCameraPos(const Camera* camera) override;
    const Camera* getCamera() const { return m_state->m_camera; }

    // Materials.
    void setMaterial(const void* material) override;
    // Face outside [0, getNElements()) or a 256th material: refused, -12.
    void setMaterialFace(const void* material, int face) override;
    bool hasPerFaceMaterial() const override { return m_materials.getSize() > 1; }
    const void* getMaterial(int face) const override;
    void getUsedMaterials(std::set<const void*>& materials, std::set<const void*>& textures) const override;

    // Queries that delegate to the refined mesh.
    int getNElements() const override;
    int getNVtx() const override;
    int getNNormal() const override;
    int getNUv(int set) const override;
    const float* getVtxPtr() const override;
    const Tarnel::half* getNormalPtr() const override;
    const Tarnel::half* getUvPtr(int set) const override;
    uint32_t getVtxBufferSize() const override;
    uint32_t getNormalBufferSize() const override;
    uint32_t getUvBufferSize() const override;
    uint32_t getFaceBufferSize() const override;
    const Aabb* getAabbsForElements() const override;
    const FatBVH* getAccStructure() const override;
    uint64_t getAccStructureSize() const override;
    const void* getHWIAccStructure() const override;
    uint64_t getHWIAccStructureSize() const override;
    const std::unordered_map<uint32_t, uint32_t>& getBvh2Bvh4NodesIdxMap() const;
    void computeLocalAabb() override;

    // Queries on the mesh's own data.
    int getNUvSets() const override;
    uint32_t getUVBufferStride() const override { return m_nUvs * 6; }
    uint32_t getElemType(int face) const override;
    uint32_t getShapeChangeCounter() const override { return *m_state->m_changeCounter; }
    bool needCompile() const override { return true; }
    // The face's four indices; -1 in the fourth for a triangle, all -1 for a
    // face the buffer does not hold.
    int4 getIndices(IndexType type, int face) const;
    Tarnel::float3 getVtx(int vertex) const;
    Tarnel::float3 getNormal(int n) const;
    Tarnel::float3 getUv(int n) const;
    void getVtx4(int face, float4& a, float4& b, float4& c, float4& d) const;
    void getN(int face, float4& a, float4& b, float4& c) const;
    void getN4(int face, float4& a, float4& b, float4& c, float4& d) const;
    void getUv4(int face, Tarnel::float3& a, Tarnel::float3& b, Tarnel::float3& c, Tarnel::float3& d) const;
    // On the innermost mesh of the refined chain.
    void getVtx(int face, float4& a, float4& b, float4& c) const;
    const Tarnel::Array<uint8_t>& getElemTypeBuffer() const;
    const Tarnel::Array<uint8_t>& getRawIndexBuffer(IndexType type) const;

    void fixPointer(const Tarnel::PointerTranslator*) override {}

    // Compilation (scene compiler, one job per mesh): subdivision when a
    // level is set, displacement by the first material, flat normals for a
    // mesh without normals, one box per triangle, the BVH (through the
    // build cache above kCacheFaceCount faces) and, when the options ask
    // for hardware intersection, the four-wide hardware BVH. An unchanged
    // mesh returns at once. Returns 0, or the refined mesh's result.
    using ShapeBase::compile;
    int compile(const Options* options) override;
    // Displaces the positions from the saved undisplaced ones (so displacing
    // again never accumulates) along the corner normals by the first
    // material's displacement graph, then recomputes smooth normals. Nothing
    // for per-face materials, no material or a material without a
    // displacement graph. A texture that fails to compile fails the call.
    void applyDisplacement(const Options* options);
    // Writes the mesh as Wavefront OBJ text; flag bit 0: positions and
    // normals in world space. Nothing when the file cannot be opened.
    void saveAsObj(const char* path, uint32_t flags) const;
    // The level compile subdivides with when the camera chooses it: at most
    // the stored level, 0 or less for none (the mesh is not refined).
    int adaptiveSubdLevel() const;
    // Meshes of more faces than this keep their BVH in the build cache.
    static constexpr int kCacheFaceCount = 10000;

    // Compiled state, for compile and subdivision.
    PolygonMeshState& getState() { return *m_state; }
    const PolygonMeshState& getState() const { return *m_state; }
    // Puts refined behind this mesh (taking over the caller's reference),
    // releasing the one before; refined shares this mesh's change counter.
    void setRefinedMesh(PolygonMesh* refined);
    PolygonMesh* getRefinedMesh() const { return m_state->m_refinedMesh; }

private:
    const PolygonMesh* innermost() const;
    void releaseRefinedMesh();
    void countChange() { ++*m_state->m_changeCounter; }
    // The number of entries an index of the type may address.
    uint64_t indexLimit(IndexType type) const;
    // Lays the coordinate sets out for `sets` sets at the largest count.
    void layoutUvSets(uint32_t sets);
    // Compile steps: the triangle boxes and the local box; the BVH from the
    // build cache or built (and stored); the hardware BVH.
    void computeTriangleBoxes();
    void buildBvh(const Options* options);
    void buildHardwareBvh();

    Tarnel::Array<float, 0> m_vtx;
    Tarnel::Array<Tarnel::half, 0> m_normals;
    Tarnel::Array<Tarnel::half, 0> m_uvs;
    uint32_t m_nUvs = 0;
    uint32_t m_requestedUvs = 0;
    uint32_t m_uvCounts[kMaxUvSets] = {0, 0};
    Tarnel::Array<Aabb, 0> m_aabbs;
    Tarnel::Array<int2, 0> m_creaseEdges;
    Tarnel::Array<float, 0> m_creaseWeights;
    Tarnel::Array<float, 0> m_origVtx;
    Tarnel::Array<float, 0> m_origNormals;
    Tarnel::Array<uint8_t> m_elemTypes;
    Tarnel::Array<uint8_t> m_indexBuffers[kIndexTypeCount];
    std::unique_ptr<PolygonMeshState> m_state;
    MaterialSystem* m_materialSystem = nullptr;
};
} // namespace TarnelNext
