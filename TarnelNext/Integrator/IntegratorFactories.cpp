// The integrator registry's factories, one table filled when the engine's
// code is loaded: the scene makes its integrators by name through it.
#include "Common/DeviceExt.h"
#include "Core/IntegratorRegistry.h"
#include "Integrator/IntegratorGpu/IntegratorGpuContour.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDiffuse.h"
#include "Integrator/IntegratorGpu/IntegratorGpuRayCastTest.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"

#include <new>

namespace TarnelNext
{
// The preview renders on the wrapper's device.
IntegratorBase* IntegratorBase::createDebug(NodeFactory* factory, void* device)
{
    // A null wrapper is accepted and passes on a null device. The pointer must really be a
    // DeviceExt, since a cast from void* checks nothing.
    auto* entry = static_cast<DeviceExt*>(device);
    return new (std::nothrow) IntegratorGpuDebug(factory, entry ? entry->getDevice() : nullptr);
}

// The diffuse preview and the ray-cast test render on the wrapper's device.
IntegratorBase* IntegratorBase::createDiffuse(NodeFactory* factory, void* device)
{
    // The wrapper is unpacked here, so the integrator sees only the inner device and not the
    // DeviceExt.
    auto* entry = static_cast<DeviceExt*>(device);
    return new (std::nothrow) IntegratorGpuDiffuse(factory, entry ? entry->getDevice() : nullptr);
}

// A failed allocation gives null rather than an exception, here as in the other factories, so the
// caller has to test the result.
IntegratorBase* IntegratorBase::createRayCast(NodeFactory* factory, void* device)
{
    auto* entry = static_cast<DeviceExt*>(device);
    return new (std::nothrow) IntegratorGpuRayCastTest(factory, entry ? entry->getDevice() : nullptr);
}

IntegratorBase* IntegratorBase::createSimple(NodeFactory* factory, void* device)
{
    // This integrator takes the wrapper itself, not its inner device, so null goes straight
    // through to the constructor.
    return new (std::nothrow) IntegratorGpuSimple(factory, static_cast<DeviceExt*>(device));
}

IntegratorBase* IntegratorBase::createContour(NodeFactory* factory, void* device)
{
    // As for createSimple, the whole wrapper is handed over.
    return new (std::nothrow) IntegratorGpuContour(factory, static_cast<DeviceExt*>(device));
}

namespace IntegratorFactories
{
namespace
{
// Pairs a registry kind with the function that makes it.
struct FactoryRow
{
    IntegratorRegistry::Kind kind;
    IntegratorRegistry::Factory factory;
};

// The table is a compile-time constant, so it is complete before the initializer below walks it. A
// further kind needs only a row here.
constexpr FactoryRow kFactoryRows[] = {
    {IntegratorRegistry::Debug, &IntegratorBase::createDebug},
    {IntegratorRegistry::Diffuse, &IntegratorBase::createDiffuse},
    {IntegratorRegistry::RayCast, &IntegratorBase::createRayCast},
    {IntegratorRegistry::Simple, &IntegratorBase::createSimple},
    {IntegratorRegistry::Contour, &IntegratorBase::createContour},
    {IntegratorRegistry::CpuShared, &IntegratorBase::createCpuShared},
    {IntegratorRegistry::CpuCurve, &IntegratorBase::createCpuCurve},
};

// The lambda runs during static initialization, for its side effect alone. Nothing reads the flag,
// hence maybe_unused.
[[maybe_unused]] const bool s_registered = [] {
    for (const FactoryRow& row : kFactoryRows)
        IntegratorRegistry::registerFactory(row.kind, row.factory);
    return true;
}();
} // namespace
} // namespace IntegratorFactories
} // namespace TarnelNext
