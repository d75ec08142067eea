/*
 * Supplies the flat emission value, transformed corners, texture coordinates and barycentric
 * weights from which a leaf's power can be worked out. The corner and coordinate readers zero
 * their output before looking up the mesh, so a shape without one, or a face index out of range,
 * yields zeros and no error. Nothing is stored between calls.
 */
#include "Integrator/IntegratorCpu/LightExitanceEstimatorBase.h"

#include "Core/PolygonMesh.h"
#include "Core/ShapeBase.h"
#include "Material/MaterialSystem.h"

#include <algorithm>

namespace TarnelNext
{
namespace
{
// The mesh whose corners a shape shows: its own, or its instance parent's.
const PolygonMesh* exitanceMesh(const ShapeBase* shape)
{
    if (!shape) return nullptr;
    if (shape->getShapeType() == Tarnel::ShapeType(0)) return dynamic_cast<const PolygonMesh*>(shape);
    if (shape->getShapeType() == Tarnel::ShapeType(2)) return dynamic_cast<const PolygonMesh*>(shape->getParent());
    return nullptr;
}
} // namespace

float LightExitanceEstimatorBase::estimate(const ShapeBase* shape, int faceIdx, bool backSide, unsigned) const
{
    if (backSide || !shape) return 0.f;
    const float4 c = MaterialSystem::estimateEmissive(shape->getMaterial(faceIdx), float2{0.f, 0.f},
                                                      float2{0.f, 0.f}, float2{0.f, 0.f}, float2{0.f, 0.f});
    return std::max(c.x, std::max(c.y, c.z));
}

void LightExitanceEstimatorBase::getShapeVtxs(const ShapeBase* shape, int faceIdx, float4 out[4]) const
{
    for (int i = 0; i < 4; ++i) out[i] = float4{0.f, 0.f, 0.f, 0.f};
    const PolygonMesh* mesh = exitanceMesh(shape);
    if (!mesh || faceIdx < 0 || faceIdx >= mesh->getNElements()) return;
    float4 c[4];
    mesh->getVtx4(faceIdx, c[0], c[1], c[2], c[3]);
    // The corners come from the mesh but the transform from the shape itself, so an instance is
    // placed by its own transform, not its parent's.
    for (int i = 0; i < 3; ++i) out[i] = shape->transform(c[i]);
    if (shape->getElemType(faceIdx) == 2) out[3] = shape->transform(c[3]);
}

void LightExitanceEstimatorBase::getShapeUvs(const ShapeBase* shape, int faceIdx, float3 out[4]) const
{
    for (int i = 0; i < 4; ++i) out[i] = float3{0.f, 0.f, 0.f};
    const PolygonMesh* mesh = exitanceMesh(shape);
    if (!mesh || mesh->getNUv(0) == 0 || faceIdx < 0 || faceIdx >= mesh->getNElements()) return;
    mesh->getUv4(faceIdx, out[0], out[1], out[2], out[3]);
}

float2 LightExitanceEstimatorBase::square2triangleBcrd(float2 p) const
{
    // Both branches give weights summing to max(x, y), so the third, one minus that sum, is not
    // negative for p in the unit square: (0.2, 0.6) gives 0.1 and 0.5, leaving 0.4.
    if (p.y > p.x) return float2{p.x * 0.5f, p.y - p.x * 0.5f};
    return float2{p.x - p.y * 0.5f, p.y * 0.5f};
}
} // namespace TarnelNext
