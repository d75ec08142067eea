#include "Material/MaterialSystem.h"

#include "Common/LogWriter.h"
#include "Material/Texture/TextureBase.h"

#include <algorithm>

namespace TarnelNext
{
MaterialSystem::MaterialSystem(NodeFactory* nodeFactory, KzrBackend* backend)
    : m_nodeFactory(nodeFactory)
    , m_backend(backend)
{
}

MaterialSystem::~MaterialSystem() = default;

void MaterialSystem::init(const std::vector<DeviceExt*>& devices)
{
    m_devices = devices;
}

uint32_t MaterialSystem::getMatId(const void*) const
{
    return 0;
}

bool MaterialSystem::hasEmissive(const void*) const
{
    return false;
}

bool MaterialSystem::hasCaustics(const void*) const
{
    return false;
}

float4 MaterialSystem::estimateTransmission(const void*, bool* needsEvaluation, bool* exact) const
{
    if (needsEvaluation) *needsEvaluation = false;
    if (exact) *exact = true;
    return {0.f, 0.f, 0.f, 0.f};
}

void MaterialSystem::sortMaterialById(const void** materials, int count) const
{
    if (!materials || count <= 1) return;
    std::sort(materials, materials + count,
              [this](const void* a, const void* b) { return (a ? getMatId(a) : 0u) < (b ? getMatId(b) : 0u); });
}

void MaterialSystem::sortTextureById(TextureBase** textures, int count)
{
    if (!textures || count <= 1) return;
    std::sort(textures, textures + count,
              [](const TextureBase* a, const TextureBase* b) { return a->getTextureId() < b->getTextureId(); });
}

bool MaterialSystem::compileTexture(const kvn::Device*, const NodeFactory*, Tarnel::DeviceMemManager*,
                                    Tarnel::ObjToMemSegment<Node>&, const Tarnel::Array<TextureBase*>& textures,
                                    FileCache*, bool)
{
    if (textures.isEmpty()) return true;
    LogWriter::getInstance().print(LOG_ERROR, "texture upload is not available: %d textures not uploaded\n",
                                   int(textures.getSize()));
    return false;
}

kvn::BufferBase* MaterialSystem::getTextureNodeHeader(const kvn::Device*) const
{
    return nullptr;
}

kvn::BufferBase* MaterialSystem::getTextureData(const kvn::Device*) const
{
    return nullptr;
}
} // namespace TarnelNext
