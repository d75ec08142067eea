#pragma once

// The GPU world's ray casters: the interface both casters implement, the
// per-cast options, and the accel object that holds a compiled structure's
// node bytes on one device.
#include "Base/ReferencedObject.h"
#include "World/gpu/RayCastBinder.h"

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
class InplaceBVH;
class SoaBuffer;
class ThreadPool;
class WorldRTGpu;

// A compiled acceleration structure on one device.
class RayCastAccelBase
{
public:
    virtual ~RayCastAccelBase() = default;
    virtual uint64_t getGpuMemoryUsage() const = 0;
    virtual RayCastAccelBase* copy(const kvn::Device* device) const = 0;
};

// The one implementation: an owned buffer of node bytes under memory tag 5.
class DefaultRayCastAccel : public RayCastAccelBase
{
public:
    static constexpr int32_t kMemoryTag = 5;

    explicit DefaultRayCastAccel(kvn::Device* device);
    ~DefaultRayCastAccel() override;

    uint64_t getGpuMemoryUsage() const override;
    // A new accel on device holding the same bytes; null when the copy's
    // memory cannot be had.
    RayCastAccelBase* copy(const kvn::Device* device) const override;

    kvn::Buffer<char>& getBuffer() { return *m_buffer; }
    const kvn::Buffer<char>& getBuffer() const { return *m_buffer; }

    // Copies bytes host to device and waits. A buffer smaller than bytes is
    // allocated anew (its old content is dropped); a larger one is kept.
    // Nothing happens for 0 bytes. Returns 0, or 2 when the buffer cannot
    // be had; a failed re-allocation of a buffer that had storage is logged.
    int upload(const void* bytes, int64_t count);

private:
    std::unique_ptr<kvn::Buffer<char>> m_buffer;
};

// The world's slot for its accel: casters' compile fills it through ref(),
// the slot deletes what it holds.
class RayCastAccelSlot
{
public:
    RayCastAccelSlot() = default;
    ~RayCastAccelSlot() { delete m_accel; }
    RayCastAccelSlot(const RayCastAccelSlot&) = delete;
    RayCastAccelSlot& operator=(const RayCastAccelSlot&) = delete;

    RayCastAccelBase*& ref() { return m_accel; }
    RayCastAccelBase* get() const { return m_accel; }

private:
    RayCastAccelBase* m_accel = nullptr;
};

class RayCastFuncBase : public ReferencedObject
{
public:
    // Option::m_rayDepth of a cast of shadow rays.
    static constexpr int kShadowRayDepth = -123;

    struct Option
    {
        int m_rayDepth = 0;
        float4 m_clippingPlane = {0.f, 0.f, 0.f, 0.f}; // a, b, c all 0: no plane
        int m_maxHitCount = 1;
        uint32_t m_renderLayerMask = 0xFFFFFFFFu;
        // Per-ray visibility masks, then the caster's scratch.
        kvn::Buffer<unsigned int>* m_workBuffer = nullptr;
    };

    ~RayCastFuncBase() override = default;

    // Statuses of the casts: a traversal program that cannot be had or a
    // launch that fails, scratch memory that cannot be had, a cast the
    // caster has no form for.
    static constexpr int kOk = 0;
    static constexpr int kKernelMissing = 1;
    static constexpr int kAllocationFailed = 2;
    static constexpr int kNotSupported = 4;

    // Builds the structure over the bound shapes into accel (made when null).
    // 0 on success, 2 when memory cannot be had.
    virtual int compile(const SceneProcessingInputs* in, const WorldBase* world, BindedShapes* bound,
                        ThreadPool* pool, const kvn::Device* device, RayCastAccelBase*& accel) = 0;
    virtual void updateTransform(const Array<ShapeBase*>& shapes, RayCastAccelBase* accel,
                                 float shutterInterval) = 0;
    // The casts return kOk or one of the failure statuses above; a caller
    // passes a failure on instead of shading hits the cast did not write.
    virtual int castRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                         kvn::Buffer<HitNormal>* hitNormals, kvn::Buffer<int>* rayCount,
                         kvn::ThreadsToExec& launch, const Option& option,
                         kvn::Buffer<int>* rayFlags) const = 0;
    // A caster without an indexed form refuses the cast.
    virtual int castRaysIndexed(const WorldRTGpu*, kvn::Buffer<int>*, kvn::Buffer<Ray>*, kvn::Buffer<Hit>*,
                                kvn::Buffer<int>*, kvn::ThreadsToExec&, const Option&,
                                kvn::Buffer<int>*) const
    {
        return kNotSupported;
    }
    virtual int castShadowRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                               kvn::Buffer<int>* rayCount, kvn::ThreadsToExec& launch,
                               const Option& option) const = 0;
    // The shadow rays of a light connection in a world whose surfaces all
    // block light and that holds no medium, taken in one launch through what
    // the active list, an indexed cast and the segment step would do to them:
    // each ends dead, its throughput cleared where its path ray hit nothing
    // and its light blocked (rgb 0, pdf kept) where the cast hit anything;
    // a live one keeps the mean of its throughput in its image-pixel slot and
    // -1 (no medium) in its tile-pixel slot. The shadow generation's rays and
    // shading data are structure-of-arrays buffers (their kernel takes their
    // headers by value); rayCount holds the path rays' count. A caster without
    // this form refuses it (kNotSupported) before a frame chooses it, and the
    // frame then takes the general steps; once the sampling kernel was built
    // for this form, any answer other than kOk is the frame's failure.
    struct OpaqueShadowCast
    {
        SoaBuffer* m_shadowRays;
        kvn::Buffer<Hit>* m_pathHits;
        SoaBuffer* m_shadowShadingData;
        kvn::Buffer<int>* m_rayCount;
    };
    virtual int castOpaqueShadowRays(const WorldRTGpu*, const OpaqueShadowCast&, kvn::ThreadsToExec&,
                                     const Option&) const
    {
        return kNotSupported;
    }
    // True when castOpaqueShadowRays would take this world's shadow rays
    // rather than refuse them (a caller may then prepare them beforehand).
    virtual bool takesOpaqueShadowCasts(const WorldRTGpu*) const { return false; }
    virtual unsigned getTempDataSizeInByte() const { return 0; }
    // The caster for another device, with one reference for the caller
    // (a new object has count 0; the base shares itself between devices and
    // takes a reference for the caller).
    virtual RayCastFuncBase* copy(const kvn::Device*) const
    {
        auto* self = const_cast<RayCastFuncBase*>(this);
        self->addReference();
        return self;
    }

    uint32_t getRootIdx() const { return m_rootIdx; }

    // Fills the empty bvh with the two-level structure: the meshes' bottom
    // trees copied in list order (one pool job each; inline without pool),
    // then, for more than one shape, every shape's m_rootIdx in bound and
    // the top tree over the swept boxes. Returns 0, or 2 when the host node
    // array cannot be had (or, for more than one shape, bound holds fewer
    // records than the list has shapes).
    static int compileStatic(const SceneProcessingInputs* in, BindedShapes* bound, ThreadPool* pool, InplaceBVH* bvh,
                             const WorldBase* world);

protected:
    uint32_t m_rootIdx = 0;
};
} // namespace Tarnel
