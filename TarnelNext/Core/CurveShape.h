#pragma once

// TarnelNext::CurveShape (shape kind 3): hair and other strands as cubic
// Bezier segments with a radius at each end, one material for the whole
// shape and one (u, v) pair per strand. Compiling fills every segment's
// bounding cylinder and builds the curve BVH over the segments, and, when
// ray-intersection hardware is in use (or TNN_HWI_DEBUG is set), its
// four-wide copy for the hardware curve kernels.
#include "Core/KernelTypes.h"
#include "Core/ShapeBase.h"

#include <Base/Array.h>

#include <cstdint>
#include <set>

namespace TarnelNext
{
class CurveBVH;
class CurveBVH4;
class CurveBVHBuffer;

class CurveShape : public ShapeBase
{
public:
    TN_DECLARE_ALLOCATOR(CurveShape)

    explicit CurveShape(uint32_t id);
    ~CurveShape() override;
    CurveShape(const CurveShape&) = delete;
    CurveShape& operator=(const CurveShape&) = delete;

    // Building: the segment records and the strand attributes (two floats
    // per strand, indexed by 2 * m_strandid), written by the facade.
    Tarnel::Array<Curve>& curves() { return m_curves; }
    const Tarnel::Array<Curve>& curves() const { return m_curves; }
    Tarnel::Array<float>& strandAttributes() { return m_strandAttributes; }
    const Tarnel::Array<float>& strandAttributes() const { return m_strandAttributes; }

    bool needCompile() const override { return true; }
    // Without records the local box becomes empty and the trees stay as they
    // were. Otherwise the cylinders, a new curve BVH and the local box from
    // it; the four-wide tree when the options report ray-intersection
    // hardware or TNN_HWI_DEBUG is set. Returns 0, or -1 when memory ran out
    // (the shape then has no trees and an empty box).
    int compile(const Options* options) override;

    void getUsedMaterials(std::set<const void*>& materials, std::set<const void*>& textures) const override;
    void setMaterial(const void* material) override { m_material = material; }
    const void* getMaterial(int) const override { return m_material; }
    void setMaterialFace(const void*, int) override {}
    bool hasPerFaceMaterial() const override { return false; }
    int getNElements() const override { return static_cast<int>(m_curves.getSize()); }
    uint32_t getElemType(int) const override { return 0; }
    void fixPointer(const Tarnel::PointerTranslator*) override {}

    // The trees of the last compile (null before the first, and the
    // four-wide one without hardware intersection).
    const CurveBVH* getCurveBVH() const { return m_bvh; }
    const CurveBVH4* getCurveBVH4() const { return m_bvh4; }
    const CurveBVHBuffer* getCurveBVHBuffer() const;
    const CurveBVHBuffer* getCurveBVH4Buffer() const;

private:
    void dropTrees();

    Tarnel::Array<Curve> m_curves;
    Tarnel::Array<float> m_strandAttributes;
    const void* m_material = nullptr;
    CurveBVH* m_bvh = nullptr;
    CurveBVH4* m_bvh4 = nullptr;
};
} // namespace TarnelNext
