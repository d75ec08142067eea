#pragma once

// TarnelNext::LightExitanceEstimatorBase: the radiant exitance of one side
// of one emitting face, which the light-tree builder multiplies by the face
// area to get a leaf's power. This base takes it from the material's
// emission setting without running a shader.
#include "Core/KernelTypes.h"

namespace TarnelNext
{
class ShapeBase;

class LightExitanceEstimatorBase
{
public:
    LightExitanceEstimatorBase() = default;
    virtual ~LightExitanceEstimatorBase() = default;

    float operator()(const ShapeBase* shape, int faceIdx, bool backSide, unsigned gridSize) const
    {
        return estimate(shape, faceIdx, backSide, gridSize);
    }

    // The largest channel of the emission colour; 0 for the back side.
    virtual float estimate(const ShapeBase* shape, int faceIdx, bool backSide, unsigned gridSize) const;

    // World-space corners of a face of a mesh or of an instance's parent
    // mesh (corner 3 only for a quad); zero for other shapes.
    void getShapeVtxs(const ShapeBase* shape, int faceIdx, float4 out[4]) const;
    // UV set 0 of a face, zero when the mesh has none.
    void getShapeUvs(const ShapeBase* shape, int faceIdx, float3 out[4]) const;
    // Low-distortion square-to-triangle map: barycentric weights of p.
    float2 square2triangleBcrd(float2 p) const;
};
} // namespace TarnelNext
