#pragma once

// Which of the optional shading-input fields (ShaderInputGroup) a surface
// hit must fill, per material record: what the material's closure programs
// read, plus what the emission programs of the scene's mesh lights read,
// since the light connection runs those on the inputs of the point it lights.
#include <cstdint>
#include <vector>

namespace Tarnel
{
class GraphMaterialSystem;
class RtEmbree;

namespace RtEmbreePtImpl
{
class SurfaceInputNeeds
{
public:
    // From the renderer's compiled programs and records and its light list.
    SurfaceInputNeeds(const RtEmbree& rt, const GraphMaterialSystem* materials);

    // The bits for a hit on material record index; an index past the
    // records shades as material 0, and so reads as it.
    uint32_t of(uint32_t index) const
    {
        if (m_materials.empty()) return m_lights;
        return m_lights | m_materials[index < m_materials.size() ? index : 0];
    }

    // The bits the emission programs of the mesh lights read.
    uint32_t lights() const { return m_lights; }

    // The bits any hit reads, whatever its material.
    uint32_t any() const { return m_any; }

private:
    std::vector<uint32_t> m_materials;
    uint32_t m_lights = 0;
    uint32_t m_any = 0;
};
} // namespace RtEmbreePtImpl
} // namespace Tarnel
