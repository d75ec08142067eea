// The engine-wide services: the material systems, the texture system and the
// data-buffer manager. Every operation on an absent service does nothing.
#include "Tarnel/EngineServices.h"

#include "DataBuffer/DataBufferManager.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace Tarnel
{
namespace EngineServices
{
DefaultTextureSystem* createTextureSystem() { return new DefaultTextureSystem; }
DataBufferManager* createDataBufferManager() { return new DataBufferManager; }
void release(MaterialSystemBase* system)
{
    if (system)
        system->removeReference();
}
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
bool hasEmissive(MaterialSystemBase* system, Node* material)
{
    return system && material && system->hasEmissive(material);
}
void notify(MaterialSystemBase* system, unsigned code)
{
    if (system)
        system->notify(code);
}
uint64_t textureCount(const DefaultTextureSystem* system) { return system ? system->getSize() : 0; }
Node* createMaterial(MaterialSystemBase* system, const char* name, int brdfType)
{
    return system ? system->createMaterial(name, static_cast<BrdfType>(brdfType)) : nullptr;
}
} // namespace EngineServices
} // namespace Tarnel
