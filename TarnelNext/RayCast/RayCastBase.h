#pragma once

// TarnelNext::RayCastBase: the interface every ray caster of the second
// engine implements. The integrators hand it the scene after each change
// (compile) and cast batches of rays on its device (castRays); the pools it
// keeps for the scene are reachable through getBuffer.
#include "Core/KernelTypes.h"

#include <Base/Array.h>

#include <kvn/Buffer.h>

#include <cstdint>

namespace kvn
{
class Device;
}

namespace TarnelNext
{
class NodeFactory;
class TransformNode;

class RayCastBase
{
public:
    enum BufferType : uint32_t
    {
        BUFFER_FACE = 0,
        BUFFER_VTX = 1,
        BUFFER_BVH = 2,
    };

    virtual ~RayCastBase() = default;

    // Makes the device data match nodes; writes the shape-data part of the
    // headers of the shapes it uploads. Failures raise an engine error.
    virtual void compile(const kvn::Device* device, NodeFactory* factory, XformNodeHeader* headers,
                         const Tarnel::Array<const TransformNode*, 128>& nodes) = 0;
    // The pool of the type; null for any other value.
    virtual const kvn::Buffer<char>* getBuffer(BufferType type) const = 0;
    virtual void castRays(const kvn::Buffer<u32>* rayIndices, int maxRays, const kvn::Buffer<u32>* rayCount,
                          const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                          const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                          const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                          float motionBlur, u32 renderMode) = 0;
    // The same cast for rays of which only the shape hit (TN_INVALID_IDX for
    // a miss) and the ray's direction are read back from the shading record,
    // as of shadow rays when nothing transmits; a caster may leave the rest
    // of the record as it was. By default the full cast.
    virtual void castOcclusionRays(const kvn::Buffer<u32>* rayIndices, int maxRays, const kvn::Buffer<u32>* rayCount,
                                   const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                                   const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                                   const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                                   float motionBlur, u32 renderMode)
    {
        castRays(rayIndices, maxRays, rayCount, rayFlags, xformHeaders, auxData, rays, shadingData, transmission,
                 motionBlur, renderMode);
    }
    // Which closest hits the casts that follow may fill with the lighting
    // fields alone (HitFill, RayCast/RayCastSimple.h): those on a material m
    // below count whose byte m of the table is not zero. The table stays the
    // caller's and must outlive those casts; a count of 0 has every hit filled
    // whole, as has a caster that ignores the table (the default).
    virtual void setLightingOnlyMaterials(const kvn::BufferBase* table, uint32_t count)
    {
        (void)table;
        (void)count;
    }
    virtual bool hasOoc() const { return false; }
};
} // namespace TarnelNext
