#pragma once

// Common base of every shape (polygon meshes, instances, curves): the kind of
// shape, placement, local box, visibility flags, group ids and the shape's
// position in the scene's sorted shape order, and per-vertex scalar channels
// stored as halves. The scene and the worlds read any shape through this
// interface, and every shape's payload starts with the part written here.
#include "Base/Array.h"
#include "Base/ShapeType.h"
#include "Math/Aabb.h"
#include "Math/Half.h"
#include "Shape/Face.h"
#include <Base/NodeType.h>
#include "Volume/TransformNode.h"

#include <atomic>
#include <cstdint>

namespace Tarnel
{
class AccBase;
class DataBufferManager;
class LightBase;
class MaterialNode;
class MaterialSystemBase;
class TextureSystemBase;

class ShapeBase : public TransformNode
{
public:
    // Change kind sent for notify(0xFFFFFFFF).
    static constexpr unsigned kChangeKind = 1;
    static constexpr uint32_t kVisibleAll = 0xFFFF;

    // Bytes of the common payload written by serialize.
    static constexpr unsigned long long kPayloadBytes = 140;

    explicit ShapeBase(ShapeType type);
    ~ShapeBase() override = default;

    // The common payload: local box, translation, quaternion, linear,
    // angular and scale motion, scale, flags, object group and layer mask.
    void serialize(StreamBase& stream) const override;
    // Reads what the stream version carries (older versions lack the scale
    // motion and the layer mask); fields it does not carry keep their values.
    void deserialize(StreamBase& stream, unsigned version) override;

    // Materials: per shape and per face. Base: ignored / none.
    virtual void setMaterial(const void*) {}
    virtual void setMaterialFace(const void*, int) {}
    virtual bool hasPerFaceMaterial() const { return true; }
    virtual const MaterialNode* getMaterial(int) const { return nullptr; }
    // The shape an instance refers to; null for other shapes.
    virtual const ShapeBase* getParent() const { return nullptr; }
    virtual int getNElements() const = 0;
    virtual uint32_t getSortedParentIdx() const { return m_sortedIdx; }
    // An instance stores the sorted position of the shape it refers to.
    virtual void setSortedParentIdx(const uint32_t&) {}
    virtual void setPortal(const LightBase*) {}
    virtual const LightBase* getPortal() const { return nullptr; }
    // The shape whose geometry is rendered (a subdivided or displaced mesh,
    // or the shape itself).
    virtual const ShapeBase* getRenderMesh(const MaterialSystemBase*, const TextureSystemBase*,
                                           const DataBufferManager*) const
    {
        return this;
    }
    // The local box turned, scaled and moved into world space (each rotated
    // axis contributes its extent).
    virtual Aabb getWorldAabb() const;
    virtual Aabb getLocalAabb() const { return m_aabb; }

    // Geometry reads; the base has none.
    virtual const Aabb* getAabbsForElements() const { return nullptr; }
    virtual int getNVtx() const { return 0; }
    virtual int getNNormal() const { return 0; }
    virtual int getNTangent() const { return 0; }
    virtual int getNUv(int /*channel*/) const { return 0; }
    virtual bool hasUv1() const { return false; }
    virtual const float4* getVtxPtr() const { return nullptr; }
    virtual const half4* getNormalPtr() const { return nullptr; }
    virtual const half4* getTangentPtr() const { return nullptr; }
    virtual const half4* getUvPtr(int /*channel*/) const { return nullptr; }
    // The {min, max} value range of a uv channel.
    virtual const float4* getUvRangePtr(int /*channel*/) const { return nullptr; }
    // Texture coordinate i of a channel; the base has none and gives 0.
    virtual float3 getUv(int /*index*/, int /*channel*/) const { return {0.f, 0.f, 0.f}; }
    virtual const void* getElement(int) const { return nullptr; }
    // The uv entries of element i's corners (a mesh face's); every corner
    // without one when the shape holds none for it. Never null.
    virtual const FaceUvs* getElementUvs(int) const { return &kNoFaceUvs; }
    // The area light made from element i (registration numbers them when it
    // builds the lights); Face::kNone for none.
    virtual int32_t getElementLight(int) const { return Face::kNone; }
    // Records element i's light; false when it could not be stored (never
    // for Face::kNone).
    virtual bool setElementLight(int, int32_t light) { return light == Face::kNone; }
    // Every element without a light.
    virtual void clearElementLights() {}
    virtual void computeAabbsForElements() {}
    virtual void finishLoading() {}
    virtual void setSubdiv(unsigned) {}
    virtual unsigned getSubdiv() const { return 0; }
    virtual void setDisplacementScaleRange(float, float) {}
    virtual void setDisplacementShader(MaterialNode*) {}
    // A new shape of the same kind with the same data; the base makes none.
    virtual ShapeBase* copy() const { return nullptr; }
    virtual const AccBase* getAccStructure() const { return nullptr; }

    // Copies placement, local box, flags, object group, light group, layer
    // mask and the per-vertex values into dst; dst keeps its kind, shape id,
    // sorted indices, node name, id and observers.
    void copy(ShapeBase* dst) const;

    // Per-vertex values, channel-major: channel c of vertex v at v + c * n,
    // n = getNVtx(). Setting grows the array to whole channels (new values
    // 0); a negative channel or a vertex outside [0, n) is ignored.
    void setVertexValue(int channel, int vertex, float value);
    // The stored value, or 0 past the stored values.
    float getVertexValue(int channel, int vertex) const;
    // Values stored over all channels (channels times the vertex count).
    uint32_t getNVertexValue() const { return static_cast<uint32_t>(m_vtxValues.getSize()); }
    const half* getVertexValuePtr() const { return m_vtxValues.getPtr(); }

    ShapeType getShapeType() const { return m_shapeType; }

    // Sequence number of the next shape constructed. Render meshes are
    // derived in parallel jobs, so shapes are constructed on several threads.
    static std::atomic<uint32_t> s_shapeCount;

    ShapeType m_shapeType;
    Aabb m_aabb;
    uint32_t m_flags = kVisibleAll;
    uint32_t m_objectGroupId = 0;
    uint32_t m_lightGroupIdx = 0xFFFFFFFFu;
    uint32_t m_renderLayerMask = 0xFFFFFFFFu;
    uint16_t m_shapeId = 0xFFFF;
    uint32_t m_sortedIdx;
    uint32_t m_sortedParentIdx = 0xFFFFFFFFu;
    Array<half, 0> m_vtxValues;
};
} // namespace Tarnel
