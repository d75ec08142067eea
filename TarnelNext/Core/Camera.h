#pragma once

// TarnelNext::Camera: the engine's camera node. It owns the camera record
// that the shading kernels read (Core/ClKernels/Camera.h), answers the
// facade's keyed reads and writes, and generates primary rays for the CPU
// integrators with the kernels' formulas. There is no compiled copy: every
// reader sees the current record.
#include "Common/TransformNode.h"
#include "Core/ClKernels/Camera.h"

#include <Base/Allocator.h>

#include <cstdint>

namespace TarnelNext
{
class Camera : public TransformNode
{
public:
    TN_DECLARE_ALLOCATOR(Camera)

    // Node type 2, no name, the record at its defaults.
    explicit Camera(uint32_t id);

    // The transform node's setters, then the value is mirrored into the
    // record's position (rotation) of that step.
    void setTranslation(const float4& v, int step) override;
    void setQuaternion(const float4& q, int step) override;

    // The keyed parameters ("type", "fov", "near", ..., "position"), chosen
    // by key hash. Unknown and empty keys are ignored by setF4; getF4 then
    // writes (0, 0, 0, 0). Keys read back as one value write out.x only.
    void setF4(const char* key, const float4& v);
    void getF4(const char* key, float4& out) const;

    // The primary-ray direction of film position `pixel` for rotation q;
    // origin comes in as the camera position and is moved where the type
    // requires.
    float4 getRay(float2 pixel, int2 res, float4 q, float4* origin) const
    {
        return Camera_getRay(&m_data, pixel, res, q, origin);
    }
    // The ray-parameter range between the clipping planes.
    void getClipMinMaxT(float* tMin, float* tMax, float4 q, float4 dir) const
    {
        Camera_getClipMinMaxT(&m_data, tMin, tMax, q, dir);
    }
    // The legacy perspective direction, with the node's own step-0 rotation.
    float4 getRayDir(float i, float j, int2 res) const
    {
        return Camera_getPerspDirOld(&m_data, i, j, res, getQuaternion(0));
    }

    const CameraDataType& getData() const { return m_data; }

private:
    CameraDataType m_data;
};
} // namespace TarnelNext
