#pragma once

// TarnelNext::MaterialXSupport: the MaterialX math nodes (arithmetic,
// adjustment, blending, conditionals and noise) that the engine runs as
// custom textures. It keeps category -> {custom-texture id, function name,
// device source, host function} and copies the records, keyed by id, into
// the material system's custom-texture map, from which the CPU shading takes
// the host functions and the GPU programs the sources.
#include "Material/MaterialSystem.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace TarnelNext
{
class MaterialXSupport
{
public:
    using CustomTextureFunc = MaterialSystem::CustomTextureFunction;
    using MaterialXNodeType = uint32_t;

    // The first id; category k of the registry has id kFirstId + k.
    static constexpr MaterialXNodeType kFirstId = 0xf0000000u;
    static constexpr uint32_t kNodeCount = 51;

    struct MaterialXNode
    {
        MaterialXNodeType m_type = 0;
        std::string m_name;
        std::string m_source;
        CustomTextureFunc m_function = nullptr;
    };

    // Fills the registry and the system's custom-texture map (a repeated
    // call writes the same records again), then sets the initialized flag.
    void initialize(MaterialSystem* system);
    bool isInitialized() const { return m_initialized; }

    static MaterialXNode initNode(MaterialXNodeType type, const char* name, std::string source,
                                  CustomTextureFunc function);

    // The record of a category; a default record (id 0) for one that is not
    // registered.
    MaterialXNode lookup(const std::string& category) const;
    MaterialXNodeType typeOf(const std::string& category) const;
    const std::unordered_map<std::string, MaterialXNode>& getRegistry() const { return m_registry; }

private:
    bool m_initialized = false;
    std::unordered_map<std::string, MaterialXNode> m_registry;
};
} // namespace TarnelNext
