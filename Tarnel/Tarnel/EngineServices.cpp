// The services whose subsystems are not part of the build yet: the material
// system is absent (null), and every operation on an absent service does
// nothing. Each subsystem replaces its functions here when it lands.
#include "Tarnel/EngineServices.h"

#include "DataBuffer/DataBufferManager.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace Tarnel
{
int TextureLoadFormats::s_hdr = 0;
int TextureLoadFormats::s_ldr = 0;

MaterialSystemBase* GraphMaterialSystem::create(const DeviceList&) { return nullptr; }
MaterialSystemBase* DefaultMaterialSystem::create(const DeviceList&) { return nullptr; }

namespace EngineServices
{
DefaultTextureSystem* createTextureSystem() { return new DefaultTextureSystem; }
DataBufferManager* createDataBufferManager() { return new DataBufferManager; }
void release(MaterialSystemBase*) {}
void release(DefaultTextureSystem* system)
{
    if (system)
        system->removeReference();
}
void release(DataBufferManager* manager)
{
    if (manager)
        manager->removeReference();
}
bool hasEmissive(MaterialSystemBase*, Node*) { return false; }
void notify(MaterialSystemBase*, unsigned) {}
uint64_t textureCount(const DefaultTextureSystem* system) { return system ? system->getSize() : 0; }
Node* createMaterial(MaterialSystemBase*, const char*, int) { return nullptr; }
} // namespace EngineServices
} // namespace Tarnel
