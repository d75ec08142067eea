#pragma once

// The engine-wide services an interface implementation owns besides its
// devices and thread pool: the material system, the texture system and the
// data-buffer manager. Their classes come with their own subsystems; the
// implementation object reaches them only through the functions below, so
// that it is complete before they are.
#include <Base/ReferencedObject.h>

#include "Material/DefaultMaterialSystem/DefaultMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "EngineBase/DeviceLayer.h"
#include "Texture/TextureLoadFormats.h"

namespace Tarnel
{
class MaterialSystemBase;
class DefaultTextureSystem;
class DataBufferManager;
class Node;

// Makes a material system for a device list.
using MaterialSystemCreationFunc = MaterialSystemBase* (*)(const DeviceList& devices);

namespace EngineServices
{
DefaultTextureSystem* createTextureSystem();
DataBufferManager* createDataBufferManager();

// Drop the creating reference; null is ignored.
void release(MaterialSystemBase* system);
void release(DefaultTextureSystem* system);
void release(DataBufferManager* manager);

// Whether a material or material description emits light.
bool hasEmissive(MaterialSystemBase* system, Node* material);
// Tells the material system that its materials changed.
void notify(MaterialSystemBase* system, unsigned code);
// Number of textures of the texture system.
uint64_t textureCount(const DefaultTextureSystem* system);
// A new material of the system, or null when there is no material system.
Node* createMaterial(MaterialSystemBase* system, const char* name, int brdfType);
} // namespace EngineServices
} // namespace Tarnel
