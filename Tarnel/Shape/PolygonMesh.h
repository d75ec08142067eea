#pragma once

// The first engine's triangle-and-quad mesh (shape kind 0): positions as
// float4, normals, uvs and tangents as half4, faces as 36-byte records with
// their uv indices and area lights beside them, held only where a face has
// one (scene streams and the device scene buffers take 80-byte records built
// from the three); per-face materials, subdivision and displacement settings,
// a portal light, and the cached render mesh that the worlds actually read.
#include "Base/Array.h"
#include "Shape/Face.h"
#include "Shape/RenderMeshState.h"
#include "Shape/ShapeBase.h"

#include <memory>
#include <string>

namespace Tarnel
{
class PolygonMesh : public ShapeBase
{
public:
    // The {min, max} value range of one uv channel.
    struct UvRange
    {
        float4 m_min = {0.f, 0.f, 0.f, 0.f};
        float4 m_max = {1.f, 1.f, 1.f, 1.f};
    };

    PolygonMesh();
    // Drops the render mesh, releases the portal and the displacement shader
    // and deletes the face BVH.
    ~PolygonMesh() override;
    PolygonMesh(const PolygonMesh&) = delete;
    PolygonMesh& operator=(const PolygonMesh&) = delete;

    // Shape interface.
    int getNElements() const override { return static_cast<int>(m_faces.getSize()); }
    const void* getElement(int i) const override { return m_faces.getPtr() + i; }
    const FaceUvs* getElementUvs(int i) const override { return &getFaceUvs(i); }
    int32_t getElementLight(int i) const override { return getFaceLight(i); }
    bool setElementLight(int i, int32_t light) override;
    void clearElementLights() override { m_faceLights.clear(); }
    // The area light of face i: none past the held entries.
    int32_t getFaceLight(int i) const
    {
        return static_cast<uint64_t>(i) < m_faceLights.getSize() ? m_faceLights[static_cast<uint64_t>(i)]
                                                                  : Face::kNone;
    }
    // The uv entries of face i: none past the held entries.
    const FaceUvs& getFaceUvs(int i) const
    {
        return static_cast<uint64_t>(i) < m_faceUvs.getSize() ? m_faceUvs[static_cast<uint64_t>(i)] : kNoFaceUvs;
    }
    // The uv entries of every face for writing, held from now on (faces
    // without held entries get none); false when they could not be stored.
    bool holdFaceUvs();
    // The faces as streams store them, and back (uv indices held only when
    // some corner has one).
    Array<FullFace, 0> getFullFaces() const;
    bool setFullFaces(const FullFace* faces, uint64_t n);
    // Appends one face with its uvs and light; false (and nothing added)
    // when it could not be stored.
    bool pushFullFace(const FullFace& face);
    int getNVtx() const override { return static_cast<int>(m_vtx.getSize()); }
    const float4* getVtxPtr() const override { return m_vtx.getPtr(); }
    int getNNormal() const override { return static_cast<int>(m_n.getSize()); }
    const half4* getNormalPtr() const override { return m_n.getPtr(); }
    int getNTangent() const override { return static_cast<int>(m_tangents.getSize()); }
    const half4* getTangentPtr() const override { return m_tangents.getPtr(); }
    int getNUv(int channel) const override
    {
        return static_cast<int>(channel != 0 ? m_uv1.getSize() : m_uv.getSize());
    }
    bool hasUv1() const override { return !m_uv1.isEmpty(); }
    const half4* getUvPtr(int channel) const override
    {
        return channel == 1 && !m_uv1.isEmpty() ? m_uv1.getPtr() : m_uv.getPtr();
    }
    const float4* getUvRangePtr(int channel) const override
    {
        return &m_uvRange[channel != 0 ? 1 : 0].m_min;
    }
    // min + h * (max - min) per component, h the stored entry of the channel
    // (channel 1 of a mesh without it reads channel 0's entries). An index
    // outside the stored entries, -1 among them, is "no uv": (0, 0, 0).
    float3 getUv(int index, int channel) const override;
    bool hasPerFaceMaterial() const override { return m_materials.getSize() != 1; }
    const MaterialNode* getMaterial(int i) const override;
    const Aabb* getAabbsForElements() const override;
    unsigned getSubdiv() const override { return m_subdiv; }
    const LightBase* getPortal() const override { return m_portal; }
    const AccBase* getAccStructure() const override;
    // The mesh the worlds render in place of this one: derived once
    // (adaptive or uniform subdivision, displacement on a separate mesh),
    // cached until a setter drops it, and on every call brought up to date
    // with this mesh's placement, boxes, tangents and BVH. This mesh itself
    // when nothing is derived; never null.
    const ShapeBase* getRenderMesh(const MaterialSystemBase* materials, const TextureSystemBase* textures,
                                   const DataBufferManager* buffers) const override;

    // Payload: base payload, faces, positions, normals, channel-0 uvs,
    // material identities and the portal's identity. Older stream versions
    // stored normals as float4 and uvs as two or three floats.
    void serialize(StreamBase& stream) const override;
    void deserialize(StreamBase& stream, unsigned version) override;
    // Replaces the material and portal identities by the loaded objects
    // (null when unknown) and references the portal.
    void fixPointer(const PointerTranslator* translator) override;
    // An independent mesh with the same geometry, uvs, materials and portal
    // (one more reference), undivided and undisplaced; owned by the caller.
    PolygonMesh* copy() const override;
    using ShapeBase::copy;
    // Splits every quad into triangles (0, 1, 2) and (0, 2, 3), keeping the
    // per-face materials of this mesh and of the instances (shapes of kind 2
    // showing it) aligned with the new faces; drops the BVH.
    void triangulate(Array<ShapeBase*>& instances);

    // Builds tangents if missing, then the face BVH if missing; returns 0.
    int compile() override;
    // Per-face boxes and the local box from them.
    void computeAabbsForElements() override;
    // The local box now and the per-face boxes when they are first read.
    void deferAabbsForElements();
    // Makes faces, normals and uv indices consistent: a face normal for faces
    // without normals, windings that agree with the supplied normals, uv
    // indices past the stored uvs cleared to -1. Idempotent.
    void finishLoading() override;
    // finishLoading and deferAabbsForElements in one pass over the faces;
    // when the faces were finished so and nothing changed since, only the
    // local box is set again (to the box found then).
    void finishAndDeferAabbs();

    // Setters; those that change how the render mesh is derived drop it.
    void setSubdiv(unsigned level) override;
    void setBoundaryInterpolation(unsigned rule);
    void setCreaseWeight(float weight);
    void setDisplacementScaleRange(float minValue, float maxValue) override;
    void setAdaptiveSubdParams(const float4& cameraPos, float pixelArea, int subdivisionFactor);
    void setDisplacementShader(MaterialNode* node) override;
    void setPortal(const LightBase* light) override;
    // One material for the whole mesh.
    void setMaterial(const void* material) override;
    // A material for face i; a single mesh material first becomes every
    // face's. Fails with code 4 when i is not a face.
    void setMaterialFace(const void* material, int i) override;
    // One uv (0.5, 0.5) that every corner of every face uses.
    void setDefaultUv();

    // Stores count items read at a byte stride (components 1 to 3 of float,
    // the rest 0) into uv channel 0 or 1 (channel != 0), normalised to the
    // items' range, which becomes the channel's range.
    void setUvs(const void* data, int count, int strideBytes, int components, int channel);
    void setUvRange(const float4& minValue, const float4& maxValue, int channel);
    // Records whether the three normals of one face all point against the
    // face's winding.
    void setLeftHanded(const int32_t* vtxIdx, const int32_t* nIdx);
    // Moves and scales the mesh uniformly into the box, centred.
    void fit(const Aabb& box);

    // Computes one tangent per normal entry, once, when the mesh has
    // channel-0 uvs and no tangents yet.
    void calculateTangentsIfNeeded();

    // Releases a separate render mesh and marks this mesh unprocessed.
    void clearRenderMesh();

    // Reads of the subdivision set-up.
    const int2* getCreaseVertexIndexPairs() const { return m_creaseVertexIndexPairs.getPtr(); }
    const float* getCreaseWeights() const { return m_creaseWeights.getPtr(); }
    int getNCreaseTags() const { return static_cast<int>(m_creaseWeights.getSize()); }
    const int* getCornerIndices() const { return m_cornerIndices.getPtr(); }
    const float* getCornerWeights() const { return m_cornerWeights.getPtr(); }
    int getNCornerTags() const { return static_cast<int>(m_cornerWeights.getSize()); }
    const int* getHoleIndices() const { return m_holeIndices.getPtr(); }
    int getNHoleTags() const { return static_cast<int>(m_holeIndices.getSize()); }
    const std::string& getCreaseMethod() const { return m_creaseMethod; }
    const std::string& getTriangleSubdivisionRule() const { return m_triangleSubdivisionRule; }
    unsigned getFVarLinearInterpolationRule() const { return m_fvarLinearInterpolationRule; }
    unsigned getBoundaryInterpolation() const { return m_boundaryInterpolation; }
    bool isLeftHanded() const { return m_leftHanded; }

    // Corner fetches of face i: positions, normals as float4 (an absent
    // normal reads as 0), stored normalised channel-0 uvs (absent: 0).
    void getVtx(int i, float4& a, float4& b, float4& c) const;
    void getVtx4(int i, float4& a, float4& b, float4& c, float4& d) const;
    void getN(int i, float4& a, float4& b, float4& c) const;
    void getN4(int i, float4& a, float4& b, float4& c, float4& d) const;
    void getUv4(int i, float3& a, float3& b, float3& c, float3& d) const;

    // The geometric normal direction (p1 - p0) x (p2 - p0) of a face with
    // those first three corners, normalised unless its length is 0.
    static float4 faceNormal(const float4& p0, const float4& p1, const float4& p2);
    // Normal entry k as a float4 (w 0); fallback when k names no entry.
    float4 getNormal(int k, const float4& fallback) const;

    Array<Face, 0> m_faces;
    // Per face, from the first; faces past them have no uvs (none are held
    // when no corner of any face has one).
    Array<FaceUvs, 0> m_faceUvs;
    // Per face, from the first, the area light made from it; faces past
    // them have none (no entry is held while no face is a light).
    Array<int32_t, 0> m_faceLights;
    Array<float4, 0> m_vtx;
    Array<half4, 0> m_n;
    Array<half4, 0> m_uv;
    Array<half4, 0> m_uv1;
    Array<half4, 0> m_tangents;
    UvRange m_uvRange[2];
    Array<int2, 0> m_creaseVertexIndexPairs;
    Array<float, 0> m_creaseWeights;
    std::string m_creaseMethod = "normal";
    Array<int, 0> m_cornerIndices;
    Array<float, 0> m_cornerWeights;
    Array<int, 0> m_holeIndices;
    unsigned m_boundaryInterpolation = 2;
    std::string m_triangleSubdivisionRule = "catmark";
    unsigned m_fvarLinearInterpolationRule = 5;
    bool m_leftHanded = false;
    float m_creaseWeight = 0.f;
    Array<const void*, 0> m_materials;
    Array<Aabb, 0> m_aabbsForElements;
    // The per-face boxes alone (fillFaceBoxes) or the local box alone.
    void fillFaceBoxes();
    void computeBounds();
    // finishLoading; with bounds, also the box of the faces' corners. False
    // when the normals of faces without them could not be stored (those
    // faces are left unfinished).
    bool finishFaces(Aabb* bounds);
    // Null, this mesh itself, or a separate mesh held through one reference.
    PolygonMesh* m_renderMesh = nullptr;
    unsigned m_subdiv = 0;
    float m_dispScaleMin = 0.f;
    float m_dispScaleMax = 1.f;
    const LightBase* m_portal = nullptr;
    // The portal's identity as read from a stream, until fixPointer.
    uint64_t m_storedPortal = 0;
    std::unique_ptr<RenderMeshState> m_renderMeshState = std::make_unique<RenderMeshState>();

private:
    // The render mesh chosen for the current settings: the tessellated or
    // subdivided mesh, a copy, or this mesh; owned as m_renderMesh is.
    PolygonMesh* deriveRenderMesh();
    PolygonMesh* prepareRenderMesh(const MaterialSystemBase* materials, const TextureSystemBase* textures,
                                   const DataBufferManager* buffers);
};
} // namespace Tarnel
