#pragma once

// The device state of a triangle ray caster: three pools (faces, vertices,
// BVH nodes) sub-allocated per shape, the segment maps that free a shape's
// segments when it is deleted, the change counters the shapes had when they
// were uploaded, the root word of the top-level BVH, the program settings
// and the first-pass hit buffer.
#include "Common/KernelMemo.h"
#include "Common/ObjToMemSegment.h"
#include "Core/KernelTypes.h"
#include "RayCast/HostLeafTrees.h"
#include "RayCast/RayCastBase.h"

#include <kvn/DeviceMemManager.h>

#include <kvn/Buffer.h>
#include <kvn/CompileOptions.h>
#include <kvn/KernelPrefixPath.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace TarnelNext
{
class ShapeBase;

class RayCastImpl
{
public:
    // Memory tags of the pools.
    static constexpr unsigned kFaceTag = 4;
    static constexpr unsigned kVtxTag = 4;
    static constexpr unsigned kBvhTag = 5;
    // Bytes of the first-pass hit buffer at creation: 128 records.
    static constexpr int64_t kInitialHitBytes = 1536;

    explicit RayCastImpl(const kvn::Device* device);
    ~RayCastImpl();
    RayCastImpl(const RayCastImpl&) = delete;
    RayCastImpl& operator=(const RayCastImpl&) = delete;

    // The device memory of one pool, as the casters' getBuffer answers it.
    const kvn::Buffer<char>* poolBuffer(RayCastBase::BufferType type) const;

    const kvn::Device* m_device;
    Tarnel::DeviceMemManager* m_faceMem;
    Tarnel::DeviceMemManager* m_vtxMem;
    Tarnel::DeviceMemManager* m_bvhMem;
    ObjToMemSegment<ShapeBase> m_faceSegments;
    ObjToMemSegment<ShapeBase> m_vtxSegments;
    ObjToMemSegment<ShapeBase> m_bvhSegments;
    u32 m_bvhRoot = TN_INVALID_IDX;
    std::unordered_map<const ShapeBase*, u32> m_changeCounters;
    kvn::CompileOptions m_compileOptions;
    kvn::KernelPrefixPath m_kernelPaths;
    // Bytes uploaded into each pool by the latest compile (64-bit: the pools
    // may pass 4 GiB before their offsets run out).
    uint64_t m_faceBytes = 0;
    uint64_t m_vtxBytes = 0;
    uint64_t m_bvhBytes = 0;
    std::unique_ptr<kvn::Buffer<HitMin>> m_hits;
    // The cast program's kernels by name and option text (a pass casts many
    // times).
    KernelMemo m_kernels;
    // On the host device: the host walk's copies of the shape trees, made
    // from the pools at the end of each compile.
    HostLeafTrees m_hostTrees;
};
} // namespace TarnelNext
