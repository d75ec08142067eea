#pragma once

// TarnelNext::GraphMaterialDesc: a graph material (node kind material
// description). It links the roots of its surface, volume and displacement
// graphs without owning them, and carries its material id and user id. The
// objects registered as dependents (the nodes and textures of an imported
// material) are deleted through the back end with the description.
#include <Serialization/MaterialNode.h>

#include <cstdint>
#include <memory>
#include <unordered_set>

class KzrBackend;

namespace TarnelNext
{
class ShaderNodeBase;
class TextureBase;

class GraphMaterialDesc : public Tarnel::MaterialNode
{
public:
    struct Dependents
    {
        std::unordered_set<const ShaderNodeBase*> m_dependentNodes;
        std::unordered_set<const TextureBase*> m_dependentTextures;
        KzrBackend* m_backend = nullptr;
    };

    GraphMaterialDesc(uint32_t id, KzrBackend* backend);
    ~GraphMaterialDesc() override;
    GraphMaterialDesc(const GraphMaterialDesc&) = delete;
    // Copies the name, the four graph links and the material id; the user
    // id, the dependents and the node id stay.
    GraphMaterialDesc& operator=(const GraphMaterialDesc& other);

    void addDependent(const ShaderNodeBase* node);
    void addDependent(const TextureBase* texture);
    const Dependents& getDependents() const { return *m_dependents; }

    const ShaderNodeBase* m_surface = nullptr;
    const ShaderNodeBase* m_volume = nullptr;
    const ShaderNodeBase* m_displacement = nullptr;
    std::unique_ptr<Dependents> m_dependents;
    uint32_t m_matId = 0;
    uint32_t m_userId = 0;
};
} // namespace TarnelNext
