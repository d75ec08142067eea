// The engine-wide services. The graph material system is built; the default
// material system and the texture system are not part of the build yet and
// stay absent (null): every operation on an absent service does nothing. Each
// subsystem replaces its functions here when it lands.
#include "Tarnel/EngineServices.h"

#include "DataBuffer/DataBufferManager.h"

namespace Tarnel
{
int TextureLoadFormats::s_hdr = 0;
int TextureLoadFormats::s_ldr = 0;

MaterialSystemBase* DefaultMaterialSystem::create(const DeviceList&) { return nullptr; }

namespace EngineServices
{
DefaultTextureSystem* createTextureSystem() { return nullptr; }
DataBufferManager* createDataBufferManager() { return new DataBufferManager; }
void release(MaterialSystemBase* system)
{
    if (system)
        system->removeReference();
}
void release(DefaultTextureSystem*) {}
void release(DataBufferManager* manager)
{
    if (manager)
        manager->removeReference();
}
bool hasEmissive(MaterialSystemBase* system, Node* material)
{
    return system && material && system->hasEmissive(material);
}
void notify(MaterialSystemBase* system, unsigned code)
{
    if (system)
        system->notify(code);
}
uint64_t textureCount(const DefaultTextureSystem*) { return 0; }
Node* createMaterial(MaterialSystemBase* system, const char* name, int brdfType)
{
    return system ? system->createMaterial(name, static_cast<BrdfType>(brdfType)) : nullptr;
}
} // namespace EngineServices
} // namespace Tarnel
