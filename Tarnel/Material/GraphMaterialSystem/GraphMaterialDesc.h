#pragma once

// A graph material description (node kind material description): the
// material's name and the roots of its graphs.
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Serialization/MaterialNode.h"

#include <cstdint>

namespace Tarnel::gm
{
class GraphMaterialDesc : public MaterialNode
{
public:
    // Stream versions up to this one carry no heterogeneous-volume link.
    static constexpr unsigned kLastVersionWithoutHeteroVolume = 12;

    // Takes the next running identifier of the graph material system.
    GraphMaterialDesc();
    explicit GraphMaterialDesc(const char* name);
    GraphMaterialDesc(const GraphMaterialDesc&) = delete;
    // Copies the name, the four links and the identifier.
    GraphMaterialDesc& operator=(const GraphMaterialDesc& o);
    ~GraphMaterialDesc() override = default;

    // The four links as raw 8-byte values in field order (32 bytes); the
    // name and identifier are not written.
    void serialize(StreamBase& stream) const override;
    // Reads surface, emissive and volume, and the heterogeneous volume only
    // when version is past 12 (24 or 32 bytes).
    void deserialize(StreamBase& stream, unsigned version) override;
    // Translates each non-null link; a link without translation becomes null.
    void fixPointer(const PointerTranslator* translator) override;

    ShaderNodeBase* m_surface = nullptr;
    ShaderNodeBase* m_emissive = nullptr;
    Node* m_volume = nullptr;
    Node* m_heteroVolume = nullptr;
    // Running identifier (the node's own id is Node::m_id).
    int32_t m_id;
};
static_assert(sizeof(void*) == 8, "stored links are 8 bytes");
} // namespace Tarnel::gm
