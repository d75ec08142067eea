#pragma once

// Common base of every shape (polygon meshes, instances, curves): the kind of
// shape, placement, local box, visibility flags, group ids and the shape's
// position in the scene's sorted shape order. The scene and the worlds read
// any shape through this interface.
#include "Math/Aabb.h"
#include "Tarnel/NodeType.h"
#include "Volume/TransformNode.h"

#include <cstdint>

namespace Tarnel
{
class DataBufferManager;
class LightBase;
class MaterialNode;
class MaterialSystemBase;
class TextureSystemBase;

enum ShapeType : uint32_t
{
    SHAPE_POLYGON_MESH = 0,
    SHAPE_INSTANCE = 2,
    SHAPE_CURVE = 3,
};

class ShapeBase : public TransformNode
{
public:
    // Change kind sent for notify(0xFFFFFFFF).
    static constexpr unsigned kChangeKind = 1;
    static constexpr uint32_t kVisibleAll = 0xFFFF;

    explicit ShapeBase(ShapeType type);
    ~ShapeBase() override = default;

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

    ShapeType getShapeType() const { return m_shapeType; }

    // Sequence number of the next shape constructed.
    static uint32_t s_shapeCount;

    ShapeType m_shapeType;
    Aabb m_aabb;
    uint32_t m_flags = kVisibleAll;
    uint32_t m_objectGroupId = 0;
    uint32_t m_lightGroupIdx = 0xFFFFFFFFu;
    uint32_t m_renderLayerMask = 0xFFFFFFFFu;
    uint16_t m_shapeId = 0xFFFF;
    uint32_t m_sortedIdx;
    uint32_t m_sortedParentIdx = 0xFFFFFFFFu;
};
} // namespace Tarnel
