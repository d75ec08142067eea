// The GPU integrators' entries in the integrator registry, filled when the
// engine's code is loaded: the scene makes "gpudebug", "gpudiffuse" and
// "gpuraycasttest" through them.
#include "Common/DeviceExt.h"
#include "Core/IntegratorRegistry.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDiffuse.h"
#include "Integrator/IntegratorGpu/IntegratorGpuRayCastTest.h"

#include <new>

namespace TarnelNext::IntegratorGpuFactories
{
namespace
{
// The preview renders on the wrapper's device.
IntegratorBase* makeGpuDebug(NodeFactory* factory, void* deviceEntry)
{
    auto* entry = static_cast<DeviceExt*>(deviceEntry);
    return new (std::nothrow) IntegratorGpuDebug(factory, entry ? entry->getDevice() : nullptr);
}

// The diffuse preview renders on the wrapper's device.
IntegratorBase* makeGpuDiffuse(NodeFactory* factory, void* deviceEntry)
{
    auto* entry = static_cast<DeviceExt*>(deviceEntry);
    return new (std::nothrow) IntegratorGpuDiffuse(factory, entry ? entry->getDevice() : nullptr);
}

// The ray-cast test renders on the wrapper's device.
IntegratorBase* makeGpuRayCastTest(NodeFactory* factory, void* deviceEntry)
{
    auto* entry = static_cast<DeviceExt*>(deviceEntry);
    return new (std::nothrow) IntegratorGpuRayCastTest(factory, entry ? entry->getDevice() : nullptr);
}

[[maybe_unused]] const bool s_registered = [] {
    IntegratorRegistry::registerFactory(IntegratorRegistry::Debug, makeGpuDebug);
    IntegratorRegistry::registerFactory(IntegratorRegistry::Diffuse, makeGpuDiffuse);
    IntegratorRegistry::registerFactory(IntegratorRegistry::RayCast, makeGpuRayCastTest);
    return true;
}();
} // namespace
} // namespace TarnelNext::IntegratorGpuFactories
