/*
 * Launches ray-cast kernels over a list of ray indices, either as a cast followed by a separate
 * fill or as one kernel that does both. Both routes bind the cast arguments through one helper. In
 * the two-pass route the hit buffer carries the result from the cast to the fill, so the cast has
 * to be launched first. The order of buffers and constants must match the kernels' parameter
 * lists.
 */
#include "RayCast/RayCastLaunch.h"

#include <Base/Error.h>

#include <kvn/CompileOptions.h>
#include <kvn/Device.h>
#include <kvn/Launcher.h>

namespace TarnelNext::RayCastLaunch
{
void addRenderModeDefinitions(kvn::CompileOptions& options, uint32_t renderMode)
{
    // Each of the three modes adds its own definition and the shared count definition: mode 11
    // ends up with two, mode 9 with none.
    if (renderMode == 10) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT=1");
    if (renderMode == 11) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE=1");
    if (renderMode == 12) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT=1");
    if (renderMode >= 10 && renderMode <= 12) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_COUNT=1");
}

namespace
{
// BufferInfo takes a non-const pointer, so constness is dropped here for read-only arguments too.
kvn::BufferInfo bufferArg(const kvn::BufferBase* b) { return kvn::BufferInfo{const_cast<kvn::BufferBase*>(b), 0}; }

// The count of the lighting fill's table, 0 without a table.
uint32_t lightingOnlyCount(const CastArguments& a) { return a.lightingOnly ? a.lightingOnlyCount : 0u; }

// A kernel of the cast kernel's arguments over `rays` ray indices, with the
// fill's table where it fills.
void launchCastKernel(kvn::Device* device, const kvn::Kernel* kernel, const CastArguments& a, uint32_t root, int rays,
                      int32_t capacity, int code, const char* what, bool fills)
{
    float ms = 0.f;
    kvn::Launcher launcher(device, kernel);
    const kvn::BufferInfo args[] = {bufferArg(a.bvh),         bufferArg(a.faces),        bufferArg(a.vertices),
                                    bufferArg(a.auxData),     bufferArg(a.xformHeaders), bufferArg(a.rayIndices),
                                    bufferArg(a.rays),        bufferArg(a.rayCount),     bufferArg(a.rayFlags),
                                    bufferArg(a.shadingData), bufferArg(a.hits),         bufferArg(a.transmission),
                                    bufferArg(a.lightingOnly)};
    // The lighting table is last in the array, so a kernel that does not fill simply takes the
    // first 12 entries. Its count is likewise the last constant and is left out together with the
    // table.
    launcher.setBuffers(args, fills ? 13 : 12);
    launcher.setConst(root);
    launcher.setConst(rays);
    launcher.setConst(capacity);
    if (fills) launcher.setConst(lightingOnlyCount(a));
    // Work groups are 64 items wide. A nonzero launch result raises the caller's code with the
    // caller's message.
    TN_ASSERT(launcher.launch2D(rays, 1, 64, 1, nullptr, ms) == 0, what, code);
}
} // namespace

void castAndFill(kvn::Device* device, const kvn::Kernel* cast, const kvn::Kernel* fill, const CastArguments& a,
                 uint32_t root, int rays, int32_t capacity, int code)
{
    launchCastKernel(device, cast, a, root, rays, capacity, code, "RayCastKernel cannot be launched", false);
    float ms = 0.f;
    kvn::Launcher launcher(device, fill);
    const kvn::BufferInfo args[] = {bufferArg(a.faces),      bufferArg(a.vertices),   bufferArg(a.auxData),
                                    bufferArg(a.xformHeaders), bufferArg(a.rayIndices), bufferArg(a.rays),
                                    bufferArg(a.rayCount),   bufferArg(a.rayFlags),   bufferArg(a.shadingData),
                                    bufferArg(a.hits),       bufferArg(a.lightingOnly)};
    // The fill has no tree and no transmission buffer, which leaves 11 of the 13 buffers, and it
    // takes no root constant.
    launcher.setBuffers(args, 11);
    launcher.setConst(rays);
    launcher.setConst(capacity);
    launcher.setConst(lightingOnlyCount(a));
    TN_ASSERT(launcher.launch2D(rays, 1, 64, 1, nullptr, ms) == 0, "FillHitsKernel cannot be launched", code);
}

void castFilled(kvn::Device* device, const kvn::Kernel* castAndFillKernel, const CastArguments& a, uint32_t root,
                int rays, int32_t capacity, int code)
{
    launchCastKernel(device, castAndFillKernel, a, root, rays, capacity, code,
                     "the cast and hit fill kernel cannot be launched", true);
}
} // namespace TarnelNext::RayCastLaunch
