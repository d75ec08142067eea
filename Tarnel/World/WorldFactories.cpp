#include "World/WorldFactories.h"

#include <Base/LogWriter.h>

#include "Renderer/Option.h"
#include "World/cpu/RtEmbree.h"

namespace Tarnel
{
namespace
{
int notBuilt(const char* world)
{
    LogWriter::getInstance().print(LOG_ERROR, "%s is not part of this build\n", world);
    return kWorldNotImplemented;
}
} // namespace

int WorldRTMGpusFactory::create(const Scene*, Array<WorldBase*>&, GlobalOption& options)
{
    options.m_multiDevice = 1;
    return notBuilt("Multi-device world");
}

int WorldRTMGpusFactory::hasChanged(uint32_t, const Scene*, Array<WorldBase*>&, GlobalOption&)
{
    return notBuilt("Multi-device world");
}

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
