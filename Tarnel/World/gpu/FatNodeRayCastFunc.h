#pragma once

// Tarnel::FatNodeRayCastFunc: the ray caster over 64-byte fat nodes. Compile
// builds the bottom trees of the meshes and a top tree over the shapes into
// one node array, collapses every tree to four children a node and uploads
// the result into the world's accel; a transform change
// refits the top tree in place; casts launch the traversal kernels of the
// program "Tarnel/ClKernels/RayCastFatNodeKernels".
#include "EngineBase/KernelSettings.h"
#include "World/gpu/RayCastFunc.h"

#include <memory>

namespace Tarnel
{
struct FnRcImpl;

class FatNodeRayCastFunc : public RayCastFuncBase
{
public:
    // Stack entries per work-item in local memory; deeper entries spill into
    // the work buffer.
    static constexpr unsigned kLocalStackEntries = 16;
    // Spill entries per ray of a tree of ordinary depth.
    static constexpr unsigned kMinSpillEntries = 16;
    // Largest work-group width of the traversal kernels.
    static constexpr unsigned kMaxGroupWidth = 64;

    FatNodeRayCastFunc();
    ~FatNodeRayCastFunc() override;

    // 0, or 2 when the nodes cannot be had in host or device memory (the
    // accel then holds no structure and every cast clears its hits).
    int compile(const SceneProcessingInputs* in, const WorldBase* world, BindedShapes* bound, ThreadPool* pool,
                const kvn::Device* device, RayCastAccelBase*& accel) override;
    void updateTransform(const Array<ShapeBase*>& shapes, RayCastAccelBase* accel, float shutterInterval) override;
    int castRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                  kvn::Buffer<HitNormal>* hitNormals, kvn::Buffer<int>* rayCount, kvn::ThreadsToExec& launch,
                  const Option& option, kvn::Buffer<int>* rayFlags) const override;
    int castRaysIndexed(const WorldRTGpu* world, kvn::Buffer<int>* indexMap, kvn::Buffer<Ray>* rays,
                         kvn::Buffer<Hit>* hits, kvn::Buffer<int>* rayCount, kvn::ThreadsToExec& launch,
                         const Option& option, kvn::Buffer<int>* rayFlags) const override;
    int castShadowRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                        kvn::Buffer<int>* rayCount, kvn::ThreadsToExec& launch, const Option& option) const override;
    // The one-launch opaque shadow step; refused with curves (their hits come
    // from a caster of their own) or without a tree to walk.
    int castOpaqueShadowRays(const WorldRTGpu* world, const OpaqueShadowCast& cast, kvn::ThreadsToExec& launch,
                             const Option& option) const override;
    bool takesOpaqueShadowCasts(const WorldRTGpu* world) const override;
    // Spill bytes per ray: 64, more when the compiled tree is deep enough to
    // need it.
    unsigned getTempDataSizeInByte() const override;
    RayCastFuncBase* copy(const kvn::Device* device) const override;

    // Spill entries per ray the current structure needs.
    unsigned getSpillEntries() const;

private:
    // The opaque shadow kernel's options into `options`; false when this
    // world's tree cannot take the opaque form.
    bool opaqueShadowOptions(const WorldRTGpu* world, char (&options)[KernelSettings::kCompileOptionSize]) const;

    std::unique_ptr<FnRcImpl> m_impl;
};
} // namespace Tarnel
