/*
 * Chooses the factory by the length of the list alone, null entries counted, and allocates a new
 * one on every call.
 */
#include "World/WorldFactories.h"

#include "World/cpu/RtEmbree.h"

namespace Tarnel
{
WorldFactoryBase* world_rtm_gpus_factory_new(const DeviceList& devices)
{
    switch (devices.getSize())
    {
    case 0:
        return new WorldRTEmbreeFactory(RtEmbree::create);
    case 1:
        return new WorldRTGpuFactory(devices[0]);
    default:
        return new WorldRTMGpusFactory(devices);
    }
}
} // namespace Tarnel
