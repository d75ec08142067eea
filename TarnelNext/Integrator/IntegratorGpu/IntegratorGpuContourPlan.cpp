#include "Integrator/IntegratorGpu/IntegratorGpuContourPlan.h"

#include "Core/ClKernels/Camera.h"

#include <algorithm>
#include <cmath>

namespace TarnelNext::ContourPlan
{
uint32_t chooseSplit(uint32_t previous, int64_t memorySize, int64_t usedMemory, int64_t maxAllocation,
                     uint32_t samplesPerPass)
{
    const uint64_t memory = memorySize > 0 ? uint64_t(memorySize) : 0;
    const uint64_t used = usedMemory > 0 ? uint64_t(usedMemory) : 0;
    const uint64_t allocation = maxAllocation >= 0 ? uint64_t(maxAllocation) : UINT64_MAX;
    const uint64_t free = memory > used ? memory - used : 0;
    const uint64_t avail = std::min(allocation, free);
    const uint64_t grown = uint64_t(previous) + avail / (uint64_t(kPathStateSize) * kPathsPerSplit);
    // Four splits per 10^9 bytes; memory / 250,000,000 is the same integer
    // without the product that could wrap.
    const uint64_t cap = memory / 250000000u;
    uint64_t split = std::max<uint64_t>(std::min(grown, cap), kInitialSplit);
    const uint64_t served = allocation / (uint64_t(kLargestBytesPerPath) * kPathsPerSplit);
    split = std::min(split, std::max<uint64_t>(served, 1));
    split = std::min<uint64_t>(split, kMaxSplit);
    return uint32_t(std::min<uint64_t>(split, samplesPerPass));
}

float pixelSpreadAngle(float fieldOfView, int2 frameSize)
{
    float angle = std::atan2(2.0f * std::tan(0.5f * fieldOfView), float(frameSize.y));
    if (frameSize.y > 0 && frameSize.y < frameSize.x)
        angle *= float(frameSize.x / frameSize.y);
    return angle;
}

float4 viewVector(float4 quaternion) { return Camera_axes(quaternion).view; }

uint32_t overrideSampleCounter(int32_t overrideIndex, uint32_t samplesPerPass, uint32_t done)
{
    return uint32_t(overrideIndex) * samplesPerPass + done;
}
} // namespace TarnelNext::ContourPlan
