#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"

#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Notify/PointerTranslator.h"

#include <algorithm>
#include <atomic>

namespace Tarnel::gm
{
namespace
{
int32_t takeDescriptionId()
{
    // Descriptions are also made in parallel jobs (displacement of render
    // meshes); atomic increments wrap and never overflow.
    std::atomic_ref<int32_t> counter(GraphMaterialSystem::s_materialDescCounter);
    return std::max(counter.fetch_add(1, std::memory_order_relaxed), 0);
}

template <typename T>
void readLink(StreamBase& stream, T*& link)
{
    uint64_t raw = 0;
    stream.read(&raw, sizeof(raw));
    link = reinterpret_cast<T*>(static_cast<uintptr_t>(raw));
}

template <typename T>
void writeLink(StreamBase& stream, const T* link)
{
    const uint64_t raw = reinterpret_cast<uintptr_t>(link);
    stream.write(&raw, sizeof(raw));
}

template <typename T>
void translateLink(const PointerTranslator* translator, T*& link)
{
    if (link) link = translator ? translator->translate(link) : nullptr;
}
} // namespace

GraphMaterialDesc::GraphMaterialDesc() : m_id(takeDescriptionId()) { Node::m_type = NODE_MATERIAL_DESC; }

GraphMaterialDesc::GraphMaterialDesc(const char* name) : GraphMaterialDesc() { setName(name); }

GraphMaterialDesc& GraphMaterialDesc::operator=(const GraphMaterialDesc& o)
{
    if (this != &o)
    {
        setName(o.getName());
        m_surface = o.m_surface;
        m_emissive = o.m_emissive;
        m_volume = o.m_volume;
        m_heteroVolume = o.m_heteroVolume;
        m_id = o.m_id;
    }
    return *this;
}

void GraphMaterialDesc::serialize(StreamBase& stream) const
{
    writeLink(stream, m_surface);
    writeLink(stream, m_emissive);
    writeLink(stream, m_volume);
    writeLink(stream, m_heteroVolume);
}

void GraphMaterialDesc::deserialize(StreamBase& stream, unsigned version)
{
    readLink(stream, m_surface);
    readLink(stream, m_emissive);
    readLink(stream, m_volume);
    if (version > kLastVersionWithoutHeteroVolume)
        readLink(stream, m_heteroVolume);
    else
        m_heteroVolume = nullptr;
}

void GraphMaterialDesc::fixPointer(const PointerTranslator* translator)
{
    translateLink(translator, m_surface);
    translateLink(translator, m_emissive);
    translateLink(translator, m_volume);
    translateLink(translator, m_heteroVolume);
}
} // namespace Tarnel::gm
