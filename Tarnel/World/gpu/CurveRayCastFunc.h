#pragma once

// Tarnel::CurveRayCastFunc: ray casting against the scene's curve shapes on
// one device. All curves live in one device buffer: a float4 header per shape
// of the list (the curve's position offset and its shape index), the 40-byte
// half-precision segments of every curve shape, one bottom BVH per curve over
// its segments and a top BVH over the curves. The fat-node caster owns one,
// compiles it after its own tree, refits its top tree on transform changes
// and lets it add curve hits (m_idx -2) after its own traversal.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Base/ReferencedObject.h"
#include "Bvh/InplaceBVH.h"
#include "Math/Aabb.h"
#include "EngineBase/KernelSettings.h"
#include "Shape/RayCastRecords.h"

#include <cstdint>
#include <memory>

namespace kvn
{
class Device;
template <typename T>
class Buffer;
struct ThreadsToExec;
} // namespace kvn

namespace Tarnel
{
class RayCastAccelBase;
class ShapeBase;
class ThreadPool;
class WorldBase;
class WorldRTGpu;
struct BindedShapes;
struct SceneProcessingInputs;

class CurveRayCastFunc : public ReferencedObject
{
public:
    TN_DECLARE_ALLOCATOR(CurveRayCastFunc)

    // Byte sizes of the parts of the curve data buffer.
    static constexpr uint64_t kHeaderBytes = 16;
    static constexpr uint64_t kSegmentBytes = 40;
    static constexpr uint64_t kNodeBytes = sizeof(InplaceBVH::Node);
    // Memory tag of the ray-cast trees.
    static constexpr int32_t kMemoryTag = 5;

    // Statuses of compile and castRays.
    static constexpr int kOk = 0;
    static constexpr int kAllocationFailed = 2;
    static constexpr int kKernelMissing = 3;

    // Byte offset of the bottom trees: headers and segments rounded up to 16.
    static uint64_t treeOffset(uint64_t nHeaders, uint64_t nSegs)
    {
        return (nHeaders * kHeaderBytes + nSegs * kSegmentBytes + 15) & ~uint64_t(15);
    }

    CurveRayCastFunc();
    // Copies other's counts and curve data onto device.
    CurveRayCastFunc(const CurveRayCastFunc& other, const kvn::Device* device);
    ~CurveRayCastFunc() override;
    CurveRayCastFunc& operator=(const CurveRayCastFunc&) = delete;

    CurveRayCastFunc* copy(const kvn::Device* device) const;

    // Builds and uploads the curve data of the shape list and writes each
    // curve shape's m_rootIdx into bound. The buffer is made on the device
    // of accel's node buffer (device when accel has none). world and pool
    // are not read. Returns kOk, or kAllocationFailed when host or device
    // memory could not be had (the caster then casts nothing).
    int compile(const SceneProcessingInputs* inputs, const WorldBase* world, BindedShapes* bound, ThreadPool* pool,
                const kvn::Device* device, RayCastAccelBase* accel);

    // Rebuilds the top tree for the shapes' current placement and writes it
    // where compile put it. A list whose curves no longer match the compiled
    // ones leaves the buffer untouched.
    void updateTransform(const Array<ShapeBase*>& shapes, RayCastAccelBase* accel);

    // Adds curve hits to hits for the rays of the world's device. hitNormals,
    // rayFlags (then every shape visibility bit counts) and indexMap may be
    // null; unused is not read. options is the caller's option text and gets
    // the hit-normal define appended. Returns kOk (also when there is
    // nothing to cast against) or kKernelMissing.
    int castRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                 kvn::Buffer<HitNormal>* hitNormals, kvn::Buffer<int>* nRays, kvn::Buffer<int>* rayFlags,
                 kvn::Buffer<unsigned int>* unused, const kvn::ThreadsToExec& exec, kvn::Buffer<int>* indexMap,
                 char (&options)[KernelSettings::kCompileOptionSize], uint32_t renderLayerMask) const;

    uint32_t getNHeaders() const { return m_nHeaders; }
    uint32_t getNSegs() const { return m_nSegs; }
    uint32_t getRoot() const { return m_root; }
    // Null when the scene has no curve segment.
    const kvn::Buffer<char>* getData() const { return m_data.get(); }

    // The world box of a local box under a shape's placement.
    static Aabb placeBox(const Aabb& local, const ShapeBase& shape);

private:
    void release();
    // Top-tree items of the list's curves (shapes with at least one
    // segment); false when memory could not be had.
    static bool topItems(const Array<ShapeBase*>& shapes, Array<unsigned, 0>& keys, Array<Aabb, 0>& boxes);

    std::unique_ptr<kvn::Buffer<char>> m_data;
    uint32_t m_nHeaders = 0;
    uint32_t m_nSegs = 0;
    uint32_t m_root = 0;
    // Leaves of the compiled top tree, so that a refit writes exactly the
    // node range compile reserved.
    uint32_t m_topItems = 0;
};
} // namespace Tarnel
