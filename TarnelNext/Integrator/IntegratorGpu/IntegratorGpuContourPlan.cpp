/*
 * Turns the camera, frame and device memory figures into plain numbers for a contour pass, holding
 * no state, so the functions can be called in any order. The split rule itself lives in
 * IntegratorGpuSimple, and this code feeds it cleaned-up sizes.
 */
#include "Integrator/IntegratorGpu/IntegratorGpuContourPlan.h"

#include "Core/ClKernels/Camera.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"

#include <cmath>

namespace TarnelNext::ContourPlan
{
uint32_t chooseSplit(uint32_t previous, int64_t memorySize, int64_t usedMemory, int64_t maxAllocation,
                     uint32_t samplesPerPass)
{
    // The wavefront tracer's rule with this integrator's bytes per path.
    const uint64_t memory = memorySize > 0 ? uint64_t(memorySize) : 0;
    const uint64_t used = usedMemory > 0 ? uint64_t(usedMemory) : 0;
    // Zero stays a real limit of 0 bytes here; only a negative value lifts the limit.
    const uint64_t allocation = maxAllocation >= 0 ? uint64_t(maxAllocation) : UINT64_MAX;
    return IntegratorGpuSimple::chooseSplit(previous, kPathStateSize, kLargestBytesPerPath, memory, used, allocation,
                                            samplesPerPass);
}

float pixelSpreadAngle(float fieldOfView, int2 frameSize)
{
    float angle = std::atan2(2.0f * std::tan(0.5f * fieldOfView), float(frameSize.y));
    // The division is between integers: 2560 x 1080 multiplies by 2.
    if (frameSize.y > 0 && frameSize.y < frameSize.x)
        angle *= float(frameSize.x / frameSize.y);
    return angle;
}

float4 viewVector(float4 quaternion) { return Camera_axes(quaternion).view; }

uint32_t overrideSampleCounter(int32_t overrideIndex, uint32_t samplesPerPass, uint32_t done)
{
    // Index 2 with 4 samples per pass and 3 done gives 11.
    return uint32_t(overrideIndex) * samplesPerPass + done;
}
} // namespace TarnelNext::ContourPlan
