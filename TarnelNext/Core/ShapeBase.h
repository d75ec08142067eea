#pragma once

// TarnelNext::ShapeBase: the common base of the engine's geometry (polygon
// meshes, curve shapes, instances). It fixes the virtual interface through
// which the scene compiler, the worlds, the ray casters and the integrators
// read any shape, keeps the material list and the per-face material indices
// (one byte per element: element i uses materials[indices[i]]; without index
// bytes the whole shape uses the first material), and computes the world box
// with motion blur.
#include "Common/TransformNode.h"

#include <Base/Allocator.h>
#include <Base/Array.h>
#include <Base/ShapeType.h>
#include <Math/Aabb.h>
#include <Math/Half.h>

#include <cstdint>

namespace Tarnel
{
class PointerTranslator;
class StreamBase;
} // namespace Tarnel

namespace TarnelNext
{
using Tarnel::Aabb;
class FatBVH;

class ShapeBase : public TransformNode
{
public:
    TN_DECLARE_ALLOCATOR(ShapeBase)

    // Bytes written by serialize: local box, step-0 translation, rotation and
    // scale, the serialised word.
    static constexpr uint64_t kSerializedBytes = 84;

    ShapeBase(Tarnel::ShapeType kind, uint32_t id);

    Tarnel::ShapeType getShapeType() const { return static_cast<Tarnel::ShapeType>(getKind()); }

    // The local box under the step-0 transform, grown by eight samples of
    // the motion to shutter close when the node moves (slerp of rotations).
    Aabb getWorldAabb() const override;

    virtual void notify(uint32_t) {}
    virtual void setMaterial(const void*) {}
    virtual void setMaterialFace(const void*, int) {}
    virtual bool hasPerFaceMaterial() const { return true; }
    virtual bool hasOwnPerFaceMaterial() const { return true; }
    virtual const Aabb* getAabbsForElements() const { return nullptr; }
    virtual const ShapeBase* getParent() const { return nullptr; }
    virtual int getNElements() const = 0;
    virtual int getNVtx() const { return 0; }
    virtual int getNNormal() const { return 0; }
    virtual int getNUv(int) const { return 0; }
    virtual int getNUvSets() const { return 1; }
    virtual uint32_t getUVBufferStride() const { return 0; }
    virtual const float* getVtxPtr() const { return nullptr; }
    virtual const Tarnel::half* getNormalPtr() const { return nullptr; }
    virtual const Tarnel::half* getUvPtr(int) const { return nullptr; }
    virtual uint32_t getVtxBufferSize() const { return 0; }
    virtual uint32_t getNormalBufferSize() const { return 0; }
    virtual uint32_t getUvBufferSize() const { return 0; }
    virtual const float* get3UvPtr(int) const { return nullptr; }
    virtual const void* getMaterial(int) const { return nullptr; }
    // The index bytes when there are any, else null.
    virtual const uint8_t* getLocalMaterialIdx() const;
    virtual void setSubdLevel(int) {}
    virtual int getSubdLevel() const { return 0; }
    virtual uint32_t getElemType(int element) const = 0;
    virtual uint32_t getFaceBufferSize() const { return 0; }
    virtual uint32_t getShapeChangeCounter() const { return 0; }
    virtual void setSubdivAutoCapRatio(float) {}
    virtual float getSubdivAutoCapRatio() const { return 1.f; }
    virtual Aabb getLocalAabb() const { return m_localAabb; }
    // The shape's bottom-level BVH (four-wide layout), null when none.
    virtual const FatBVH* getAccStructure() const { return nullptr; }
    virtual const void* getHWIAccStructure() const { return nullptr; }
    virtual uint64_t getAccStructureSize() const { return 0; }
    virtual uint64_t getHWIAccStructureSize() const { return 0; }
    virtual void serialize(Tarnel::StreamBase& stream) const;
    virtual void deserialize(Tarnel::StreamBase& stream, uint32_t version);
    // Brings an invalid local box up to date; the base has nothing to do.
    virtual void computeLocalAabb() {}
    virtual void fixPointer(const Tarnel::PointerTranslator*) = 0;

    // Integer parameters by key hash: "subd" (setSubdLevel), "id" (the low
    // 16 bits become the user id). Any other key is logged once per XOR of
    // its characters.
    void setI(const char* key, int value);

    // The material list and the per-face index bytes.
    const Tarnel::Array<const void*>& getMaterials() const { return m_materials; }
    uint64_t getNLocalMaterialIdx() const { return m_localMaterialIdx.getSize(); }
    uint32_t getSerializedWord() const { return m_serializedWord; }
    void setSerializedWord(uint32_t word) { m_serializedWord = word; }

protected:
    Aabb m_localAabb;
    uint32_t m_serializedWord = 0;
    Tarnel::Array<const void*> m_materials;
    Tarnel::Array<uint8_t, 0> m_localMaterialIdx;
};

// The rotation from q0 to q1 at time u: both normalised (a zero-length one
// is left as it is), q1 negated when the dot product is negative, normalised
// linear interpolation above a dot product of 0.9995, else the spherical
// interpolation, in double precision.
float4 quaternionSlerp(const float4& q0, const float4& q1, float u);
} // namespace TarnelNext
