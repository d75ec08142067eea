#pragma once

// A second placement of another shape (its parent) with its own transform and
// optionally its own materials. Every geometry query is answered by the
// parent; the instance holds one reference on it.
#include "Shape/ShapeBase.h"

#include <vector>

namespace Tarnel
{
class InstancedShape : public ShapeBase
{
public:
    // Takes one reference on parent. The scene loader passes null and links
    // the parent in fixPointer.
    explicit InstancedShape(const ShapeBase* parent);
    // Releases the reference on the parent; the last owner destroys it.
    ~InstancedShape() override;
    InstancedShape(const InstancedShape&) = delete;
    InstancedShape& operator=(const InstancedShape&) = delete;

    // Base payload, then the parent's identity (8 bytes), the override flag
    // (1 byte) and the material's identity (8 bytes).
    void serialize(StreamBase& stream) const override;
    void deserialize(StreamBase& stream, unsigned version) override;
    void fixPointer(const PointerTranslator* translator) override;

    // The per-face table becomes materials; the override flag is unchanged.
    void setAllMaterialFace(const std::vector<const void*>& materials);

    void setMaterial(const void* material) override;
    // Fails with code 4 when the table must be built from a parent that is
    // not a polygon mesh, or when i names no face of the parent.
    void setMaterialFace(const void* material, int i) override;
    bool hasPerFaceMaterial() const override;
    const MaterialNode* getMaterial(int i) const override;
    const ShapeBase* getParent() const override { return m_parent; }
    uint32_t getSortedParentIdx() const override { return m_sortedParentIdx; }
    void setSortedParentIdx(const uint32_t& i) override { m_sortedParentIdx = i; }
    bool hasMaterialOverride() const { return m_materialOverride; }
    uint64_t getNPerFaceMaterials() const { return m_perFaceMaterials.getSize(); }

    // Forwarded to the parent; without one: nothing, null and empty boxes.
    const void* getElement(int i) const override;
    const FaceUvs* getElementUvs(int i) const override;
    // The parent's faces' lights.
    int32_t getElementLight(int i) const override;
    bool setElementLight(int i, int32_t light) override;
    void clearElementLights() override;
    const Aabb* getAabbsForElements() const override;
    int getNElements() const override;
    int getNVtx() const override;
    int getNNormal() const override;
    int getNUv(int channel) const override;
    bool hasUv1() const override;
    const float4* getVtxPtr() const override;
    const half4* getNormalPtr() const override;
    const half4* getUvPtr(int channel) const override;
    const float4* getUvRangePtr(int channel) const override;
    float3 getUv(int index, int channel) const override;
    Aabb getWorldAabb() const override;
    Aabb getLocalAabb() const override;

private:
    const ShapeBase* m_parent = nullptr;
    // The parent's identity as read from a stream, until fixPointer.
    uint64_t m_storedParent = 0;
    bool m_materialOverride = false;
    const void* m_material = nullptr;
    Array<const void*> m_perFaceMaterials;
};
} // namespace Tarnel
