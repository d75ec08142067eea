#pragma once

// TarnelNext::InstancedShape: another shape (its parent) placed a second
// time with the instance's own transform and, optionally, its own materials.
// Geometry queries go to the parent (through any chain of instances); with
// no parent set they answer 0 or null and the box is empty. The instance
// holds one counted reference on its parent.
#include "Core/ShapeBase.h"

namespace TarnelNext
{
class InstancedShape : public ShapeBase
{
public:
    // A material index byte of 255 marks the base material, so an index
    // list addresses at most 255 materials.
    static constexpr uint64_t kMaxIndexedMaterials = 255;

    explicit InstancedShape(uint32_t id) : ShapeBase(Tarnel::SHAPE_INSTANCE, id) {}
    ~InstancedShape() override;

    // Takes a reference on the new parent, then releases the old one.
    // Refuses (code -12) a parent whose chain of instances leads back here.
    void setParent(const ShapeBase* parent);

    bool needCompile() const override { return false; }
    // The parent's local box under the instance's step-0 transform.
    Aabb getWorldAabb() const override;
    // Own per-face materials (at most 24), else the first material.
    void getUsedMaterials(std::set<const void*>& materials, std::set<const void*>& textures) const override;
    // The own list becomes [material], the own indices are emptied.
    void setMaterial(const void* material) override;
    // Copies the parent's indices and materials on first use, then points
    // the face at the material (appended when new). A face outside
    // [0, getNElements()) or a 256th material is refused with code -12.
    void setMaterialFace(const void* material, int face) override;
    bool hasPerFaceMaterial() const override;
    bool hasOwnPerFaceMaterial() const override { return !m_localMaterialIdx.isEmpty(); }
    const Aabb* getAabbsForElements() const override { return m_parent ? m_parent->getAabbsForElements() : nullptr; }
    const ShapeBase* getParent() const override { return m_parent; }
    int getNElements() const override { return m_parent ? m_parent->getNElements() : 0; }
    int getNVtx() const override { return m_parent ? m_parent->getNVtx() : 0; }
    int getNNormal() const override { return m_parent ? m_parent->getNNormal() : 0; }
    int getNUv(int set) const override { return m_parent ? m_parent->getNUv(set) : 0; }
    int getNUvSets() const override { return 1; }
    uint32_t getUVBufferStride() const override { return 0; }
    const float* getVtxPtr() const override { return m_parent ? m_parent->getVtxPtr() : nullptr; }
    const Tarnel::half* getNormalPtr() const override { return m_parent ? m_parent->getNormalPtr() : nullptr; }
    const Tarnel::half* getUvPtr(int set) const override { return m_parent ? m_parent->getUvPtr(set) : nullptr; }
    uint32_t getVtxBufferSize() const override { return m_parent ? m_parent->getVtxBufferSize() : 0; }
    uint32_t getNormalBufferSize() const override { return m_parent ? m_parent->getNormalBufferSize() : 0; }
    uint32_t getUvBufferSize() const override { return m_parent ? m_parent->getUvBufferSize() : 0; }
    const float* get3UvPtr(int) const override { return nullptr; }
    const void* getMaterial(int element) const override;
    uint32_t getElemType(int element) const override { return m_parent ? m_parent->getElemType(element) : 0; }
    Aabb getLocalAabb() const override { return m_parent ? m_parent->getLocalAabb() : Aabb(); }
    const FatBVH* getAccStructure() const override { return m_parent ? m_parent->getAccStructure() : nullptr; }
    const void* getHWIAccStructure() const override { return m_parent ? m_parent->getHWIAccStructure() : nullptr; }
    uint64_t getAccStructureSize() const override { return m_parent ? m_parent->getAccStructureSize() : 0; }
    uint64_t getHWIAccStructureSize() const override { return m_parent ? m_parent->getHWIAccStructureSize() : 0; }
    void serialize(Tarnel::StreamBase&) const override {}
    void deserialize(Tarnel::StreamBase&, uint32_t) override {}
    void computeLocalAabb() override {}
    void fixPointer(const Tarnel::PointerTranslator*) override {}

private:
    const ShapeBase* m_parent = nullptr;
};
} // namespace TarnelNext
