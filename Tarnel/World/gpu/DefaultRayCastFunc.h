#pragma once

// The two-level ray caster: bottom trees of the meshes copied from their own
// InplaceBVH, a top tree over boxes that cover every shape's motion during the
// shutter, all in one buffer of 48-byte nodes walked without a stack by the
// kernels of RayTraceWorldGpuKernels_RayCastTwoLevel.cl.
#include "World/gpu/RayCastFunc.h"

#include <cstdint>

namespace Tarnel
{
class TwoLevelAccBase;

class DefaultRayCastFunc : public RayCastFuncBase
{
public:
    // Program of the traversal, clearing and hit-normal kernels, below the
    // kernel root.
    static constexpr const char* kProgram = "Tarnel/ClKernels/RayTraceWorldGpuKernels_RayCastTwoLevel";
    static constexpr const char* kProgramFile = "RayTraceWorldGpuKernels_RayCastTwoLevel.cl";

    // 0, or 2 when the node buffer (or the host array) cannot be had; the
    // root index then keeps its value.
    int compile(const SceneProcessingInputs* in, const WorldBase* world, BindedShapes* bound, ThreadPool* pool,
                const kvn::Device* device, RayCastAccelBase*& accel) override;
    // Rebuilds the top tree in place in the device buffer over the shapes'
    // current placement; the bottom trees are not touched. shapes must be
    // the list of the last compile.
    void updateTransform(const Array<ShapeBase*>& shapes, RayCastAccelBase* accel, float shutterInterval) override;
    int castRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                  kvn::Buffer<HitNormal>* hitNormals, kvn::Buffer<int>* rayCount, kvn::ThreadsToExec& launch,
                  const Option& option, kvn::Buffer<int>* rayFlags) const override;
    int castRaysIndexed(const WorldRTGpu* world, kvn::Buffer<int>* indexMap, kvn::Buffer<Ray>* rays,
                         kvn::Buffer<Hit>* hits, kvn::Buffer<int>* rayCount, kvn::ThreadsToExec& launch,
                         const Option& option, kvn::Buffer<int>* rayFlags) const override;
    int castShadowRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                        kvn::Buffer<int>* rayCount, kvn::ThreadsToExec& launch, const Option& option) const override;

    // Whether the last successful compile produced any node.
    bool hasNodes() const { return m_hasNodes; }

private:
    bool m_hasNodes = false;
};

namespace DefaultRayCastFuncImpl
{
// Appends the top tree over the records whose m_rootIdx names a bottom
// tree, each boxed by the sweep of its bottom root's box over the shutter.
void buildTopTree(const ShapeData* shapes, int count, TwoLevelAccBase* bvh, float shutterInterval);

// One cast through the world's structure: the traversal kernel (two-level or
// flat), then the hit normals when asked for. A world without nodes clears
// every hit. Returns CL_SUCCESS or the first launch error.
int castRays(const WorldRTGpu* world, const DefaultRayCastFunc* caster, kvn::Buffer<Ray>* rays,
             kvn::Buffer<Hit>* hits, kvn::Buffer<HitNormal>* hitNormals, kvn::Buffer<int>* rayCount,
             kvn::Buffer<int>* flags, const kvn::ThreadsToExec& launch, int shadow, int rayDepth,
             const float4& clipPlane, int maxHits, uint32_t layerMask, kvn::Buffer<int>* indexMap);

// The two-level program's "ClearHitKernel": every ray of the batch gets a
// cleared hit (the cast of a world without a structure, for either caster).
int clearHits(const WorldRTGpu* world, kvn::Buffer<Hit>* hits, kvn::Buffer<int>* rayCount,
              const kvn::ThreadsToExec& launch);

// The two-level program's "FillHitNormalKernel" with the cast's option text:
// the hit normal, texture coordinates and material of every mesh hit.
int fillHitNormals(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                   kvn::Buffer<int>* rayCount, kvn::Buffer<HitNormal>* hitNormals, const kvn::ThreadsToExec& launch,
                   const char* options);
} // namespace DefaultRayCastFuncImpl
} // namespace Tarnel
