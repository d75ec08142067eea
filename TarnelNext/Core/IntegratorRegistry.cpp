/*
 * Turns an integrator name into a kind, and a kind into an object through the factory registered
 * for it. The choose functions end in a usable kind whatever the name, so a missing integrator
 * shows up only as null from create. The factory table is shared by the whole process and read or
 * written under one mutex, while the name tables are constant and need no lock.
 */
#include "Core/IntegratorRegistry.h"

#include "Common/EnvVariable.h"
#include "Common/KeyHash.h"
#include "Common/LogWriter.h"

#include <mutex>

namespace TarnelNext
{
namespace
{
struct Entry
{
    const char* m_name;
    IntegratorRegistry::Kind m_kind;
};

constexpr Entry kGpuTable[] = {
    {"gpudebug", IntegratorRegistry::Debug},     {"gpudiffuse", IntegratorRegistry::Diffuse},
    {"gpuraycasttest", IntegratorRegistry::RayCast}, {"gpusimple", IntegratorRegistry::Simple},
    {"gpucontour", IntegratorRegistry::Contour},
};
constexpr Entry kCpuTable[] = {
    {"cpu", IntegratorRegistry::CpuShared},
    {"cpucurve", IntegratorRegistry::CpuCurve},
};

// Compares key hashes rather than text, so names within a table must hash differently or the first
// one wins. A null name is looked up as an empty one, and kind is left untouched on a miss.
template <size_t N>
bool lookUp(const Entry (&table)[N], const char* name, IntegratorRegistry::Kind* kind)
{
    const uint32_t key = keyHash(name ? name : "");
    for (const Entry& entry : table)
        if (keyHash(entry.m_name) == key)
        {
            *kind = entry.m_kind;
            return true;
        }
    return false;
}

// A function-local static is built on first use, so factories can be registered from static
// initialisers of other source files, whatever their order.
std::mutex& factoryLock()
{
    static std::mutex lock;
    return lock;
}

IntegratorRegistry::Factory* factories()
{
    static IntegratorRegistry::Factory table[IntegratorRegistry::KindCount] = {};
    return table;
}
} // namespace

IntegratorRegistry::Kind IntegratorRegistry::chooseGpu(const char* name, bool geomDebug, bool contour)
{
    Kind kind = RayCast;
    // With geomDebug set the lookup is skipped and kind keeps RayCast: "gpusimple" then gives
    // RayCast, or Contour if contour is set too.
    if (!geomDebug && !lookUp(kGpuTable, name, &kind))
        kind = RayCast;
    return contour ? Contour : kind;
}

IntegratorRegistry::Kind IntegratorRegistry::chooseGpu(const char* name)
{
    return chooseGpu(name, EnvVariable::isDefined("TNN_GEOM_DEBUG"), EnvVariable::isDefined("TNN_INTEGRATOR_CONTOUR"));
}

IntegratorRegistry::Kind IntegratorRegistry::chooseCpu(const char* name)
{
    Kind kind = CpuShared;
    if (!lookUp(kCpuTable, name, &kind))
    {
        // A device integrator cannot run on the host device.
        LogWriter::getInstance().print(LOG_BASE, "unknown cpu integrator \"%s\", using \"cpu\"\n", name ? name : "");
        kind = CpuShared;
    }
    return kind;
}

void IntegratorRegistry::registerFactory(Kind kind, Factory factory)
{
    // KindCount is itself a value of the enum, and any out-of-range kind would index past the
    // table.
    if (kind < 0 || kind >= KindCount)
        return;
    std::lock_guard<std::mutex> guard(factoryLock());
    factories()[kind] = factory;
}

IntegratorRegistry::Factory IntegratorRegistry::getFactory(Kind kind)
{
    if (kind < 0 || kind >= KindCount)
        return nullptr;
    std::lock_guard<std::mutex> guard(factoryLock());
    return factories()[kind];
}

IntegratorBase* IntegratorRegistry::create(Kind kind, NodeFactory* factory, void* deviceEntry)
{
    // getFactory releases the lock before the factory runs, so a factory may call the registry
    // itself without deadlocking on the non-recursive mutex.
    Factory make = getFactory(kind);
    return make ? make(factory, deviceEntry) : nullptr;
}
} // namespace TarnelNext
