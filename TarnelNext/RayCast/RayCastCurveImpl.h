#pragma once

// The state of a curve ray caster: the curve shapes of the last compile,
// three pools (BVH blocks, Curve records, strand texture coordinates) with
// the one segment each holds, the program settings, the bytes between the
// host BVH pool's start and its first 256-byte boundary, and the top-level
// block's start node.
#include "Core/KernelTypes.h"

#include <Base/Array.h>
#include <kvn/DeviceMemManager.h>

#include <kvn/CompileOptions.h>
#include <kvn/KernelPrefixPath.h>

#include <cstdint>

namespace kvn
{
class Device;
}

namespace TarnelNext
{
class CurveShape;

class RayCastCurveImpl
{
public:
    // Memory tags of the BVH, curve and strand pools.
    static constexpr unsigned kPoolTags[3] = {5, 4, 4};

    explicit RayCastCurveImpl(const kvn::Device* device);
    ~RayCastCurveImpl();
    RayCastCurveImpl(const RayCastCurveImpl&) = delete;
    RayCastCurveImpl& operator=(const RayCastCurveImpl&) = delete;

    // Returns the segments of the last compile to their pools.
    void releaseSegments();

    const kvn::Device* m_device;
    Tarnel::Array<CurveShape*, 128u, Tarnel::DefaultAllocator> m_shapes;
    Tarnel::DeviceMemManager* m_pools[3];
    Tarnel::MemSegment m_segments[3];
    kvn::KernelPrefixPath m_kernelPrefix;
    kvn::CompileOptions m_compileOptions;
    u32 m_cpuBvhAlignmentOffset = 0;
    u32 m_startNode = 0;
    // The BVH data's place in the BVH pool in 16-byte units (a 256-byte
    // boundary inside the BVH segment).
    u32 m_bvhRootOffset = 0;
};
} // namespace TarnelNext
