#pragma once

// The launch steps both triangle casters share: the compile definitions of
// the first-hit statistics render modes, and the cast of a ray list
// followed by the pass that fills the shading data of the rays that hit.
#include <cstdint>

namespace kvn
{
class BufferBase;
class CompileOptions;
class Device;
class Kernel;
} // namespace kvn

namespace TarnelNext::RayCastLaunch
{
// Render modes 10-12 count traversal steps, stack depth or intersection
// trials instead of shading.
void addRenderModeDefinitions(kvn::CompileOptions& options, uint32_t renderMode);

// The buffers of the cast kernel, in its argument order; the fill kernel
// takes the same ones without the tree and the transmission. A kernel that
// fills also takes, after them, the table of the materials whose hits it may
// fill with the lighting fields alone and, after the constants, their count
// (RayCastSimpleKernels; 0 and a null table: every hit filled whole).
struct CastArguments
{
    const kvn::BufferBase* bvh;
    const kvn::BufferBase* faces;
    const kvn::BufferBase* vertices;
    const kvn::BufferBase* auxData;
    const kvn::BufferBase* xformHeaders;
    const kvn::BufferBase* rayIndices;
    const kvn::BufferBase* rays;
    const kvn::BufferBase* rayCount;
    const kvn::BufferBase* rayFlags;
    const kvn::BufferBase* shadingData;
    const kvn::BufferBase* hits;
    const kvn::BufferBase* transmission;
    const kvn::BufferBase* lightingOnly = nullptr;
    uint32_t lightingOnlyCount = 0;
};

// Launches `cast` from `root` over `rays` ray indices, then `fill`; the hit
// buffer holds `capacity` records. A launch that fails raises `code`.
void castAndFill(kvn::Device* device, const kvn::Kernel* cast, const kvn::Kernel* fill, const CastArguments& a,
                 uint32_t root, int rays, int32_t capacity, int code);

// Launches one kernel that casts and fills in the same work item; it takes
// the cast kernel's arguments and the fill's table.
void castFilled(kvn::Device* device, const kvn::Kernel* castAndFillKernel, const CastArguments& a, uint32_t root,
                int rays, int32_t capacity, int code);
} // namespace TarnelNext::RayCastLaunch
