#include "RayCast/RayCastLaunch.h"

#include <Base/Error.h>

#include <kvn/CompileOptions.h>
#include <kvn/Device.h>
#include <kvn/Launcher.h>

namespace TarnelNext::RayCastLaunch
{
void addRenderModeDefinitions(kvn::CompileOptions& options, uint32_t renderMode)
{
    if (renderMode == 10) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT=1");
    if (renderMode == 11) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE=1");
    if (renderMode == 12) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT=1");
    if (renderMode >= 10 && renderMode <= 12) options.addDefinition("RENDER_MODE_FIRST_HIT_BVH_COUNT=1");
}

void castAndFill(kvn::Device* device, const kvn::Kernel* cast, const kvn::Kernel* fill, const CastArguments& a,
                 uint32_t root, int rays, int32_t capacity, int code)
{
    auto buffer = [](const kvn::BufferBase* b) { return kvn::BufferInfo{const_cast<kvn::BufferBase*>(b), 0}; };
    float ms = 0.f;
    {
        kvn::Launcher launcher(device, cast);
        const kvn::BufferInfo args[] = {buffer(a.bvh),         buffer(a.faces),      buffer(a.vertices),
                                        buffer(a.auxData),     buffer(a.xformHeaders), buffer(a.rayIndices),
                                        buffer(a.rays),        buffer(a.rayCount),   buffer(a.rayFlags),
                                        buffer(a.shadingData), buffer(a.hits),       buffer(a.transmission)};
        launcher.setBuffers(args, 12);
        launcher.setConst(root);
        launcher.setConst(rays);
        launcher.setConst(capacity);
        TN_ASSERT(launcher.launch2D(rays, 1, 64, 1, nullptr, ms) == 0, "RayCastKernel cannot be launched", code);
    }
    {
        kvn::Launcher launcher(device, fill);
        const kvn::BufferInfo args[] = {buffer(a.faces),      buffer(a.vertices), buffer(a.auxData),
                                        buffer(a.xformHeaders), buffer(a.rayIndices), buffer(a.rays),
                                        buffer(a.rayCount),   buffer(a.rayFlags), buffer(a.shadingData),
                                        buffer(a.hits)};
        launcher.setBuffers(args, 10);
        launcher.setConst(rays);
        launcher.setConst(capacity);
        TN_ASSERT(launcher.launch2D(rays, 1, 64, 1, nullptr, ms) == 0, "FillHitsKernel cannot be launched", code);
    }
}
} // namespace TarnelNext::RayCastLaunch
