// libFuzzer target: a heterogeneous volume record of a scene stream (the
// transform, three grids in their device layout and three remap curves)
// read into a fresh volume, then sampled, remapped, edited and written back.
#include "Volume/GridBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "Volume/RemapFunction.h"

#include "FuzzInputStream.h"

#include <Base/Error.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tarnel::HeteroVolumeNode volume;
    fuzz::InputStream in(data, size);
    try
    {
        volume.deserialize(in, 13);
    }
    catch (const std::out_of_range&)
    {
    }
    catch (const Tarnel::Exception&)
    {
    }
    const float probes[] = {-1.f, -0.5f, 0.f, 0.25f, 0.5f, 1.f, 7.f, 1e30f};
    for (int t = 0; t < Tarnel::HeteroVolumeNode::GRID_TYPE_COUNT; ++t)
    {
        const auto channel = static_cast<Tarnel::HeteroVolumeNode::GridType>(t);
        for (float x : probes)
            volume.getMap(channel)->map(x);
        Tarnel::GridBase* grid = volume.get(channel);
        if (!grid)
            continue;
        Tarnel::half h(0.f);
        for (float x : probes)
            for (float y : probes)
                grid->sample({x, y, 0.5f * x, 0.f}, &h);
        const int xyz[3] = {-5, 70, 1};
        grid->insert(xyz, &h);
    }
    try
    {
        volume.serialize(in);
    }
    catch (const Tarnel::Exception&)
    {
    }
    return 0;
}
