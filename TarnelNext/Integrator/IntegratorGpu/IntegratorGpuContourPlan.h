#pragma once

// What the contour integrator decides before it launches anything: its path
// buffers (a subset of the wavefront tracer's keyed buffers, the same device
// objects), the split count of a pass, the pixel spread angle of the ray
// cones, the view vector of the AOV kernels and the seed of the per-pixel
// sample counters. Pure functions, so that every rule is checked without a
// device.
#include "Common/VectorTypes.h"
#include "Integrator/IntegratorGpu/GpuPathBuffers.h"

#include <cstdint>

namespace TarnelNext::ContourPlan
{
struct PathRow
{
    GpuPathBuffers::Key m_key;
    uint32_t m_bytesPerPath;
    // The shading data adds its 32-byte header once.
    uint32_t m_fixedBytes;
};

// The keyed buffers the contour integrator requests, in request order: no
// shadow shading data, shadow ray data, visibility offsets or light path
// expression buffers.
constexpr PathRow kPathRows[] = {
    {GpuPathBuffers::KEY_PATH_INDEX_A, 4, 0},  {GpuPathBuffers::KEY_PATH_INDEX_B, 4, 0},
    {GpuPathBuffers::KEY_PREFIX_SUM, 4, 0},    {GpuPathBuffers::KEY_ACTIVE_FLAGS, 4, 0},
    {GpuPathBuffers::KEY_SHADING_DATA, 112, 32}, {GpuPathBuffers::KEY_RAYS, 32, 0},
    {GpuPathBuffers::KEY_TRANSMISSION, 16, 0}, {GpuPathBuffers::KEY_RAY_FLAGS, 4, 0},
    {GpuPathBuffers::KEY_PATH_DATA, 80, 0},    {GpuPathBuffers::KEY_CLOSURES, 144, 0},
    {GpuPathBuffers::KEY_MATERIAL_INDEX, 4, 0}, {GpuPathBuffers::KEY_SORTED_INDEX, 4, 0},
};
constexpr int kPathRowCount = int(sizeof(kPathRows) / sizeof(kPathRows[0]));

constexpr uint32_t sumBytesPerPath()
{
    uint32_t sum = 0;
    for (const PathRow& row : kPathRows)
        sum += row.m_bytesPerPath;
    return sum;
}
// Device bytes per path.
constexpr uint32_t kPathStateSize = sumBytesPerPath();
static_assert(kPathStateSize == 412);
// The largest per-path buffer (the closures), which bounds the paths one
// allocation can serve.
constexpr uint32_t kLargestBytesPerPath = 144;

constexpr uint32_t kPathsPerSplit = GpuPathBuffers::kPathsPerSplit;
constexpr uint32_t kInitialSplit = 8;
constexpr uint32_t kInitialPaths = kInitialSplit * kPathsPerSplit;
// Paths of a batch must fit the shading header's 24-bit count.
constexpr uint32_t kMaxSplit = 255;
static_assert(uint64_t(kMaxSplit) * kPathsPerSplit < (1u << 24));

// The split count of a pass: free = memory - used (0 when used exceeds it),
// avail = min(free, one allocation), grown = previous + avail / (412 x
// 65,536), cap = memory x 32 / 8 x 10^9; min(grown, cap), at least 8, then
// at most what one allocation of the closures serves (at least 1) and 255,
// and at most the samples of the pass (0 samples: 0). Sizes are 64-bit; a
// negative size (unknown) counts as 0, an unknown allocation limit as none.
uint32_t chooseSplit(uint32_t previous, int64_t memorySize, int64_t usedMemory, int64_t maxAllocation,
                     uint32_t samplesPerPass);

// atan2(2 tan(fov / 2), height), times the whole number width / height when
// the frame is wider than high (1920 x 1080: times 1).
float pixelSpreadAngle(float fieldOfView, int2 frameSize);

// (0, 0, -1, 0) rotated by the camera's rotation quaternion (x, y, z, w).
float4 viewVector(float4 quaternion);

// What every per-pixel sample counter is set to before batch `done` (the
// samples of the pass already traced) when the override names a sample
// index: index x samples per pass + done, so batches of one pass never
// repeat a sample. Wraps modulo 2^32 like the kernels' counters.
uint32_t overrideSampleCounter(int32_t overrideIndex, uint32_t samplesPerPass, uint32_t done);
} // namespace TarnelNext::ContourPlan
